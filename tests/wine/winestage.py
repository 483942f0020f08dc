"""What the Wine stage's checks share: Windows programs run in the stage's own prefix, the
simulated device behind a COM port, and a table of checks with one summary line.

Standard library only (/usr/bin/python3).
"""

import os
import signal
import subprocess
import time

RUN_LIMIT = 120.0  # one program under Wine; only a hang runs into it


def windows_path(path):
    """A Linux path as the prefix's Windows programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """Windows programs in the prefix `prefix`: no display, no debug channels, no offer to
    install Mono or Gecko, standard output and error as one text with Unix line ends."""

    def __init__(self, prefix, cwd):
        self.prefix = prefix
        self.cwd = cwd
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def run(self, exe, args, extra_env=None, limit=RUN_LIMIT):
        env = dict(self.env, **(extra_env or {}))
        try:
            done = subprocess.run(["wine", exe] + args, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=limit)
        except subprocess.TimeoutExpired as e:
            return -1, normal(e.output or b"") + "\n(still running after %.0f s: ended)" % limit
        return done.returncode, normal(done.stdout)

    def start(self, exe, args, out, err):
        """A program left running, its standard output and error into the files `out`, `err`."""
        return subprocess.Popen(["wine", exe] + args, cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=open(out, "wb"), stderr=open(err, "wb"))

    def map_com(self, name, device):
        """COM port `name` (com5) of the prefix opens `device` (a pseudo-terminal); none: no
        such port. A port of the prefix's registry (scripts/wine-stage.sh maps COM5 so) is
        its link in lorvex-ports, any other one a bare link in dosdevices."""
        mapped = os.path.join(self.prefix, "lorvex-ports", name.lower())
        link = mapped if os.path.lexists(mapped) else os.path.join(self.prefix, "dosdevices", name.lower())
        if os.path.lexists(link):
            os.remove(link)
        if device:
            os.symlink(device, link)
        elif link == mapped:  # the registry's link stays, leading nowhere
            os.symlink(os.path.join(self.prefix, "no-such-device"), link)


def normal(data):
    # Windows' C runtime writes text with CR LF.
    return data.decode("utf-8", "replace").replace("\r\n", "\n")


def read_text(path):
    with open(path, "rb") as f:
        return normal(f.read())


def wait_for(check, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.1)
    return check()


class Sim:
    """lorvex-sim with `args` on a pseudo-terminal of its own, until stop()."""

    def __init__(self, exe, args):
        self.proc = subprocess.Popen([exe, "--no-publish"] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("lorvex-sim %s gave no port: %r" % (" ".join(args), line))
        self.port = line.split()[1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Checks:
    """Counts checks by case and prints what failed, with the output it was judged on."""

    def __init__(self, title):
        self.title = title
        self.passed = 0
        self.failed = []

    def case(self, name, problems, output):
        if problems:
            self.failed.append(name)
            print("FAIL %s: %s\n%s" % (name, "; ".join(problems), indent(output)), flush=True)
        else:
            self.passed += 1
            print("ok   %s" % name, flush=True)

    def expect(self, name, code, output, exit_code, says=(), never=()):
        problems = []
        if code != exit_code:
            problems.append("exit %d, not %d" % (code, exit_code))
        problems += ["missing %r" % s for s in says if s not in output]
        problems += ["has %r" % s for s in never if s in output]
        self.case(name, problems, output)

    def summary(self):
        print("%s: %d passed, %d failed" % (self.title, self.passed, len(self.failed)), flush=True)
        return 0 if not self.failed else 1


def indent(text):
    return "".join("    " + line + "\n" for line in text.splitlines()[-40:])
