#!/usr/bin/python3
"""The remote control's Winsock side under Wine: `lorvexctl.exe --port COM5 serve` on
loopback against lorvex-sim (its pseudo-terminal is the prefix's COM5), driven by the
PyVISA checks the Linux end-to-end test runs (Debian's /usr/bin/python3 on the Linux side
of the loopback), then lorvexctl.exe through the serving console, which it finds by the
rendezvous file in %LOCALAPPDATA%\\lorvex-remote, and a clean stop by Ctrl-C.

    remote_under_wine.py --prefix DIR --ctl lorvexctl.exe --sim lorvex-sim --pyvisa pyvisa_checks.py --work DIR

Exits 0 when every check held, 1 when one failed.
"""

import argparse
import glob
import os
import re
import signal
import subprocess
import sys

from winestage import Checks, Sim, Wine, read_text, wait_for

PORT = "COM5"
# As the Linux test's simulator: the PyVISA checks' answers are this laser's.
SIM_ARGS = ["--profile", "lxtr700", "--baud", "115200", "--pace", "--steady"]
# Checked on Linux, not here, for a limit of Wine 8 (not of the console):
SKIPPED = [
    ("poll on a served port says which console holds it",
     "Wine opens a COM port twice although the console opened it without sharing, so poll gets the port"),
]
START_LIMIT = 90  # the connect finds the rate first; only a hang runs into it
PYVISA_LIMIT = 120


def step(args, exit_code, says=(), never=()):
    return {"args": args, "exit": exit_code, "says": says, "never": never}


def through_console(address):
    """lorvexctl.exe on the served port, each command through the console. `com5`: a COM
    name stands for the same port in any case."""
    via = "through: the console that holds %s (remote control on %s)" % (PORT, address)
    return [
        ("read 0x42", step(["--port", PORT, "read", "0x42"], 0, ["value: 1350 (0x0546)", via])),
        ("write 0x31", step(["--port", PORT, "write", "0x31", "1200"], 0, [via])),
        ("read 0x31 on com5", step(["--port", "com5", "read", "0x31"], 0, ["value: 1200 (0x04B0)",
                                                                           "through: the console that holds com5"])),
        ("identify", step(["--port", PORT, "identify"], 0, ["Model = LXTR700\n", "Serial = LX70000123\n", via])),
        ("laser on", step(["--port", PORT, "laser", "on"], 0, ["laser on after ", via])),
        ("laser off", step(["--port", PORT, "laser", "off"], 0, ["laser off\n" + via])),
    ]


def rendezvous_files(prefix):
    # %LOCALAPPDATA% of the prefix's user, whatever its name.
    return glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "lorvex-remote", "console-*"))


class Serving:
    """lorvexctl.exe serve in the prefix, its output in files under `work`."""

    def __init__(self, wine, ctl, work):
        self.out, self.err = os.path.join(work, "serve.out"), os.path.join(work, "serve.err")
        self.proc = wine.start(ctl, ["--port", PORT, "serve", "--listen", "127.0.0.1:0"], self.out, self.err)

    def output(self):
        return read_text(self.out) + read_text(self.err)

    def address(self):
        found = re.search(r"^remote control on (127\.0\.0\.1:\d+)$", read_text(self.out), re.M)
        return found.group(1) if found else None

    def wait_serving(self):
        return wait_for(lambda: "\nserving %s " % PORT in "\n" + read_text(self.out) or self.proc.poll() is not None,
                        START_LIMIT) and self.proc.poll() is None

    def stop(self):
        """Ctrl-C (Wine hands SIGINT to the console's handler); its exit code, -1 when it hung."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return -1


def pyvisa(checks, script, address):
    try:
        done = subprocess.run(["/usr/bin/python3", script, address.rsplit(":", 1)[1]], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=PYVISA_LIMIT)
        code, output = done.returncode, done.stdout
    except subprocess.TimeoutExpired as e:
        code, output = -1, (e.output or b"").decode("utf-8", "replace") + "\n(ended after %d s)" % PYVISA_LIMIT
    print(output, end="", flush=True)
    checks.expect("PyVISA against lorvexctl.exe serve", code, output, 0, ["ok   pyvisa: a raw register"], ["FAIL"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix, made already")
    parser.add_argument("--ctl", required=True, help="lorvexctl.exe")
    parser.add_argument("--sim", required=True, help="lorvex-sim (Linux)")
    parser.add_argument("--pyvisa", required=True, help="the PyVISA checks (tests/e2e/pyvisa_checks.py)")
    parser.add_argument("--work", required=True, help="a folder for the console's files")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    wine = Wine(args.prefix, args.work)
    checks = Checks("remote control under Wine")
    sim = Sim(args.sim, SIM_ARGS)
    serving = None
    try:
        wine.map_com(PORT, sim.port)
        serving = Serving(wine, args.ctl, args.work)
        if not serving.wait_serving():
            checks.case("serve on COM5", ["no 'serving %s' line" % PORT], serving.output())
            return checks.summary()
        address = serving.address()
        checks.case("serve on COM5, listening on loopback", [] if address else ["no 'remote control on' line"],
                    serving.output())
        if not address:
            return checks.summary()
        files = rendezvous_files(args.prefix)
        text = read_text(files[0]) if len(files) == 1 else ""
        checks.case("the rendezvous in %LOCALAPPDATA%\\lorvex-remote",
                    [] if "port=%s\n" % PORT in text and "address=%s\n" % address in text else
                    ["not one file naming %s and %s: %r" % (PORT, address, files)], text)

        pyvisa(checks, args.pyvisa, address)
        for name, s in through_console(address):
            code, output = wine.run(args.ctl, s["args"])
            checks.expect("through the console: " + name, code, output, s["exit"], s["says"], s["never"])

        stopped = serving.stop()
        checks.expect("Ctrl-C stops serving", stopped, serving.output(), 0, [], ["stopped answering"])
        gone = rendezvous_files(args.prefix)
        checks.case("a clean stop takes the rendezvous away", ["left: %r" % gone] if gone else [], "")
        code, output = wine.run(args.ctl, ["--port", PORT, "--baud", "115200", "read", "0x42"])
        # The output power follows the power written through the console.
        checks.expect("then lorvexctl.exe opens COM5 itself", code, output, 0, ["value: 1200 (0x04B0)"],
                      ["through: "])
    finally:
        if serving:
            serving.stop()
        sim.stop()
    for name, why in SKIPPED:
        print("skip %s: %s" % (name, why))
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
