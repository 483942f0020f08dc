#!/usr/bin/python3
"""lorvexctl.exe as a lab PC runs it, under Wine against lorvex-sim: the simulator's
pseudo-terminal is the prefix's COM5 (a link in its dosdevices folder).

    ctl_under_wine.py --prefix DIR --ctl lorvexctl.exe --sim lorvex-sim --work DIR

Exits 0 when every check held, 1 when one failed.
"""

import argparse
import os
import signal
import subprocess
import sys

from winestage import Checks, Sim, Wine, read_text, wait_for, windows_path

PORT = "COM5"
ON = "Status: Pending flags dropped. Laser is on."
STOPPED = "Upgrade stopped by the operator; the laser keeps its old firmware."
AT_OLD_RATE = "value: 4 (0x0004)"  # IOCap at 9600 baud: code 0 now, 4 (115200) the fastest

# Checked on Linux, not here, for a limit of Wine 8 (not of the console):
SKIPPED = [
    ("a port in use is refused", "Wine opens a COM port twice although it was opened without sharing"),
]


def step(args, exit_code, says=(), never=()):
    return {"args": args, "exit": exit_code, "says": says, "never": never}


def cases(ray):
    """(name, lorvex-sim's options or None for no device, the steps against it in order)."""
    return [
        ("--help", None, [step(["--help"], 0, ["usage: lorvexctl ports\n", "poll [--seconds N] [--csv]\n",
                                                "exit: 0 answered"])]),
        # COM5 is in the prefix's registry, as a driver's port is in Windows'.
        ("ports lists COM5", None, [step(["ports"], 0, ["COM5\tCOM5 (\\Device\\Serial"])]),
        ("read 0x42", ["--steady"], [
            step(["read", "0x42"], 0, ["value: 1350 (0x0546)", "status: 0 ITLA_NOERROR", "sent: 0x60420000",
                                       "received: 0x10420546"]),
            step(["read", "0xC7"], 4, ["status: 1 ITLA_EXERROR"]),
        ]),
        ("write", ["--steady"], [
            step(["write", "0x32", "8"], 0, ["sent: 0x81320008", "status: 0 ITLA_NOERROR"]),
            step(["read", "0x32"], 0, ["value: 8 (0x0008)"]),
        ]),
        ("connect finds the rate", ["--baud", "57600"], [
            step(["connect"], 0, ["register device on %s at 57600 baud" % PORT, "status: 0 ITLA_NOERROR"]),
        ]),
        ("connect finds a text device", ["--profile", "text"], [
            step(["connect"], 0, ["text (SCPI) device on %s at 9600 baud" % PORT]),
            step(["scpi", ":SYSTEM:CONFIG:SERIAL ?;"], 0, ['reply: "SERIAL LXAM10004321;"']),
        ]),
        ("identify", [], [
            step(["identify"], 0, ["Model = LXTR700\n", "DeviceType = LXTR700\n", "FWTimeStamp = 10363\n"]),
        ]),
        ("poll", ["--steady"], [
            step(["poll", "--seconds", "2"], 0, ["row 1: power(dBm) = 13.5", "data log Logfiles\\DATA_LX70000123_"]),
            step(["poll", "--seconds", "1", "--csv"], 0, ["# console_version: ", "time_iso,elapsed_s,power(dBm) [dBm],NOP,"]),
        ]),
        ("laser on and off", ["--pending-ms", "1500"], [
            step(["laser", "on"], 0, ["Status: Laser status pending. Turning on\n" + ON + "\n", "laser on after "]),
            step(["read", "0x32"], 0, ["value: 8 (0x0008)"]),
            step(["laser", "off"], 0, ["Status: Turned Laser off.\nlaser off\n"]),
            step(["read", "0x32"], 0, ["value: 0 (0x0000)"]),
        ]),
        ("firmware", [], [
            step(["firmware", windows_path(ray)], 0,
                 ["(8192 words) to the laser on %s at 115200 baud (found at 9600 baud, set back at the end)\n" % PORT,
                  "100 percent, ", "Upgrade complete: the laser runs the new image.\n"]),
            step(["read", "0x0D"], 0, [AT_OLD_RATE]),
        ]),
        ("a silent device", ["--silent"], [
            step(["read", "0x42"], 3, ["status: 3 ITLA_CPERROR", "received: 0x100000000",
                                       "hint: no answer on %s at 9600 baud" % PORT]),
            step(["laser", "on"], 3, ["no answer from the laser"], [ON]),
        ]),
    ]


def run_case(wine, ctl, sim_exe, checks, name, sim_args, steps):
    sim = Sim(sim_exe, sim_args) if sim_args is not None else None
    try:
        wine.map_com(PORT, sim.port if sim else None)
        for i, s in enumerate(steps):
            code, output = wine.run(ctl, (["--port", PORT] if sim else []) + s["args"])
            label = name if len(steps) == 1 else "%s, step %d: %s" % (name, i + 1, " ".join(s["args"]))
            checks.expect(label, code, output, s["exit"], s["says"], s["never"])
    finally:
        if sim:
            sim.stop()


def missing_port(wine, ctl, checks):
    wine.map_com("COM9", None)
    code, output = wine.run(ctl, ["--port", "COM9", "read", "0x42"])
    checks.expect("a missing port", code, output, 1, ["Port COM9 does not exist"])


def ctrl_c(wine, ctl, sim_exe, checks, work, ray):
    """Wine turns SIGINT into the console's Ctrl-C event, which the C runtime hands to the
    SIGINT handler: the download stops after the word in flight."""
    sim = Sim(sim_exe, ["--pace"])  # paced, the image takes well over a minute
    out, err = os.path.join(work, "ctrl-c.out"), os.path.join(work, "ctrl-c.err")
    try:
        wine.map_com(PORT, sim.port)
        proc = wine.start(ctl, ["--port", PORT, "firmware", windows_path(ray)], out, err)
        started = wait_for(lambda: " percent, " in read_text(err), 60)
        if started:
            proc.send_signal(signal.SIGINT)
        try:
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = proc.wait()
        output = read_text(out) + read_text(err)
        if not started:
            checks.case("Ctrl-C during a download", ["the download did not start"], output)
            return
        checks.expect("Ctrl-C during a download", code, output, 7, [STOPPED], ["Firmware download done"])
        code, output = wine.run(ctl, ["--port", PORT, "read", "0x0D"])
        checks.expect("Ctrl-C during a download, then the old rate", code, output, 0, [AT_OLD_RATE])
    finally:
        sim.stop()


def make_ray(sim_exe, path, size):
    subprocess.run([sim_exe, "--make-ray", path, "--ray-bytes", str(size)], check=True, stdout=subprocess.DEVNULL)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix, made already")
    parser.add_argument("--ctl", required=True, help="lorvexctl.exe")
    parser.add_argument("--sim", required=True, help="lorvex-sim (Linux)")
    parser.add_argument("--work", required=True, help="a folder for the images, logs and Logfiles")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    wine = Wine(args.prefix, args.work)
    checks = Checks("lorvexctl.exe under Wine")
    # 16 KiB: the whole download stays within seconds.
    small = make_ray(args.sim, os.path.join(args.work, "small.ray"), 16384)
    large = make_ray(args.sim, os.path.join(args.work, "large.ray"), 131072)
    for name, sim_args, steps in cases(small):
        run_case(wine, args.ctl, args.sim, checks, name, sim_args, steps)
    missing_port(wine, args.ctl, checks)
    ctrl_c(wine, args.ctl, args.sim, checks, args.work, large)
    for name, why in SKIPPED:
        print("skip %s: %s" % (name, why))
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
