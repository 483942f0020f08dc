#!/usr/bin/python3
"""Soak driver for scripts/soak.sh: the console window (headless, through its test hook)
connected to a simulated LXTR700 for a given time, with faults at random times.

Standard library only. Exits 0 when every check held, 1 when one failed, 2 on bad use.
"""

import os
import queue
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HOOK_LIMIT = 30.0  # a hook command not answered by then counts as a hung console
WATCHDOG_PERIOD = 2.0  # the console's connection check runs this often
WATCHDOG_LIMIT = 40.0  # a lost link must be dropped by the console itself within this
RECOVER_LIMIT = 120.0  # fault cleared -> connected with new DATA rows, reconnect included
CONNECT_TRIES = 4  # Connect presses per reconnect before it counts as failed
# A fault is injected only while the link is healthy, so the logs must have lines this
# close before it: a measurement cycle is six requests, a COMS line every request.
DATA_GAP_BEFORE_FAULT = 5.0
COMS_GAP_BEFORE_FAULT = 2.0

# The series store keeps at most about 2 x kMaxPoints points (src/measurement/
# Measurementlog.h: a read halves it above 1000), i.e. under 0.1 MB for an LXTR700's
# handful of series. So once the window has warmed up (first connects, every tab
# drawn, a few reconnects), RSS should plateau. Allowed: the warm-up peak plus a clear
# margin for allocator slack and Qt caches; a leak of a few hundred bytes per request
# (tens of MB an hour) passes it.
RSS_MARGIN_MB = 24.0
RSS_MARGIN_FRACTION = 0.25
WARMUP_FRACTION = 0.2  # of the run, at least 60 s: the baseline window

# A remote client's exchange ends in "Client = ADDRESS ".
COMS_RE = re.compile(r"^Timestamp = (-?[0-9]+\.[0-9]{3}) Sent = 0x([0-9A-F]{8,}) Received = 0x([0-9A-F]{8,}) (?:Client = \S+ )?$")
DATA_RE = re.compile(r"^Timestamp = (-?[0-9]+\.[0-9]{3}) (?:.+ = \S+ )?$")

FAILED_READ = 1 << 32


def checksum_ok(word):
    b0, b1, b2, b3 = (word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF
    x = (b0 & 0x0F) ^ b1 ^ b2 ^ b3
    return ((x >> 4) ^ x) & 0x0F == b0 >> 4


def now():
    return time.monotonic()


class Failure(Exception):
    pass


class Log:
    """Timestamped progress lines, to stdout and the work folder."""

    def __init__(self, path, start):
        self.file = open(path, "a", buffering=1)
        self.start = start

    def __call__(self, text):
        line = "[%7.1f] %s" % (now() - self.start, text)
        self.file.write(line + "\n")
        print(line, flush=True)


class Sim:
    """lorvex-sim --stdin-control; one process per port (a vanished port is not served again)."""

    def __init__(self, exe, args, errfile, env):
        self.proc = subprocess.Popen([exe, "--stdin-control"] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=errfile, env=env, text=True, bufsize=1)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else ""
        if not line.startswith("PORT "):
            self.proc.kill()
            raise Failure("the simulator did not start: %r" % line)
        self.port = line.split(" ", 1)[1].strip()

    @property
    def pid(self):
        return self.proc.pid

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.send("quit")
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Console:
    """lorvex-gui --test-hook; a reader thread keeps every line, console lines go to a file."""

    def __init__(self, exe, workdir, env, transcript):
        self.proc = subprocess.Popen([exe, "--test-hook"], cwd=workdir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True,
                                     bufsize=1)
        self.lines = queue.Queue()
        self.transcript = transcript
        threading.Thread(target=self._read, daemon=True).start()

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.transcript.write(line + "\n")
            self.transcript.flush()
            self.lines.put(line)
        self.lines.put(None)

    def wait_ready(self, limit=60):
        deadline = now() + limit
        while now() < deadline:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - now()))
            except queue.Empty:
                break
            if line is None:
                raise Failure("the console ended before its hook was ready (exit %s)" % self.proc.poll())
            if line == "hook: ready":
                return
        raise Failure("the console's hook did not come up within %d s" % limit)

    def command(self, line, limit=HOOK_LIMIT):
        """(ok, lines, error); raises Failure when the console has gone or does not answer."""
        if self.proc.poll() is not None:
            raise Failure("the console ended (exit %s) before '%s'" % (self.proc.returncode, line))
        sent = now()
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except OSError as e:
            raise Failure("cannot reach the console's hook: %s" % e)
        body = []
        deadline = sent + limit
        while True:
            try:
                got = self.lines.get(timeout=max(0.05, deadline - now()))
            except queue.Empty:
                raise Failure("the console's hook did not answer '%s' within %d s (hung)" % (line, limit))
            if got is None:
                raise Failure("the console ended (exit %s) while answering '%s'" % (self.proc.wait(), line))
            if not got.startswith("hook: "):
                continue
            got = got[6:]
            if got == "ok":
                return True, body, ""
            if got == "error" or got.startswith("error "):
                return False, body, got[6:]
            body.append(got)

    def state(self):
        ok, body, error = self.command("state")
        if not ok:
            raise Failure("state failed: " + error)
        return dict(l.split("=", 1) for l in body if "=" in l)

    def close(self, limit=20):
        try:
            self.proc.stdin.write("close\n")
            self.proc.stdin.flush()
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


class LogTail:
    """Follows one of the console's log files (DATA_* or COMS_*) as it grows.

    Timestamps restart near zero at each connection (the session origin is reset),
    so lines fall into runs of non-decreasing timestamps; for each run the origin on
    our clock is estimated from when lines showed up (a line cannot be older than
    when we read it, so the smallest read time minus timestamp is a close upper bound).
    """

    def __init__(self, folder, prefix, coms):
        self.folder = folder
        self.prefix = prefix
        self.coms = coms
        self.path = None
        self.offset = 0
        self.rest = ""
        self.times = []  # timestamp of every line
        self.run_of = []  # the run index of every line
        self.origin = []  # per run: estimated origin on time.monotonic()
        self.bad = []  # malformed lines (text)
        self.count = 0
        self.failed_no_reply = 0
        self.failed_checksum = 0
        self.status = {"OK": 0, "XE": 0, "AEA": 0, "CP": 0}
        self.last_words = []  # COMS: (sent, received) of the newest lines
        self.files = []

    def _find(self):
        folder = os.path.join(self.folder, "Logfiles")
        try:
            names = sorted(n for n in os.listdir(folder) if n.startswith(self.prefix + "_") and n.endswith(".txt"))
        except FileNotFoundError:
            return
        self.files = names
        if names:
            self.path = os.path.join(folder, names[0])

    def _line(self, line):
        if line == "":
            return
        m = (COMS_RE if self.coms else DATA_RE).match(line)
        if not m:
            self.bad.append(line)
            return
        x = float(m.group(1))
        if self.times and x < self.times[-1]:
            self.origin.append(None)
        elif not self.times:
            self.origin.append(None)
        self.times.append(x)
        self.run_of.append(len(self.origin) - 1)
        self.count += 1
        if self.coms:
            sent, received = int(m.group(2), 16), int(m.group(3), 16)
            self.last_words.append((sent, received))
            if len(self.last_words) > 64:
                del self.last_words[:32]
            if received >= FAILED_READ:
                self.failed_no_reply += 1
            elif not checksum_ok(received):
                self.failed_checksum += 1
            else:
                self.status[("OK", "XE", "AEA", "CP")[(received >> 24) & 3]] += 1

    def poll(self, final=False):
        """Reads what is new. DATA rows lead with their line end, so the text after
        the last one is a whole row only once the file is final."""
        if self.path is None:
            self._find()
            if self.path is None:
                return
        read_at = now()
        with open(self.path, "r", errors="replace") as f:
            f.seek(self.offset)
            chunk = f.read()
            self.offset = f.tell()
        text = self.rest + chunk
        parts = text.split("\n")
        self.rest = parts.pop()
        first_new = len(self.times)
        for p in parts:
            self._line(p)
        if final and self.rest:
            self._line(self.rest)
            self.rest = ""
        if len(self.times) > first_new:
            # Lines up to the newest read: each gives an upper bound for its run's origin.
            newest = {}
            for i in range(first_new, len(self.times)):
                newest[self.run_of[i]] = self.times[i]
            for run, x in newest.items():
                bound = read_at - x
                if self.origin[run] is None or bound < self.origin[run]:
                    self.origin[run] = bound

    def latest_before(self, moment):
        """The timestamp of the newest line written before `moment` (our clock) in the
        run current then, and that run's origin; None when the run is unknown."""
        if not self.times:
            return None
        # The run in effect: the newest run whose origin is before the moment.
        run = None
        for r in range(len(self.origin) - 1, -1, -1):
            if self.origin[r] is not None and self.origin[r] <= moment:
                run = r
                break
        if run is None:
            return None
        limit = moment - self.origin[run] + 0.05
        best = None
        for i in range(len(self.times) - 1, -1, -1):
            if self.run_of[i] < run:
                break
            if self.run_of[i] == run and self.times[i] <= limit:
                best = self.times[i]
                break
        return best, moment - self.origin[run]


def proc_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, IndexError, ValueError):
        return None


def proc_rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Sampler(threading.Thread):
    """RSS of the console every 5 s; CPU of the console and of the simulators each minute."""

    def __init__(self, console_pid):
        super().__init__(daemon=True)
        self.console_pid = console_pid
        self.lock = threading.Lock()
        self.sim_pid = None
        self.sim_done_ticks = 0  # of simulators already stopped
        self.rss = []  # (t, kB)
        self.cpu = []  # per minute: (console %, sim %)
        self.stop_flag = threading.Event()
        self.hz = os.sysconf("SC_CLK_TCK")

    def sim_ticks(self):
        with self.lock:
            t = proc_ticks(self.sim_pid) if self.sim_pid else 0
            return self.sim_done_ticks + (t or 0)

    def set_sim(self, pid):
        with self.lock:
            self.sim_pid = pid

    def retire_sim(self):
        """Before a simulator is stopped: keep what it used."""
        with self.lock:
            t = proc_ticks(self.sim_pid) if self.sim_pid else None
            self.sim_done_ticks += t or 0
            self.sim_pid = None

    def run(self):
        t0 = now()
        c0, s0 = proc_ticks(self.console_pid) or 0, self.sim_ticks()
        minute_start = t0
        while True:
            stopping = self.stop_flag.wait(5.0)
            t = now()
            if stopping:
                # The last part-minute, when long enough to say something.
                c1, s1 = proc_ticks(self.console_pid), self.sim_ticks()
                if c1 is not None and t - minute_start >= 20.0:
                    span = t - minute_start
                    self.cpu.append((100.0 * (c1 - c0) / self.hz / span, 100.0 * (s1 - s0) / self.hz / span))
                return
            kb = proc_rss_kb(self.console_pid)
            if kb is not None:
                self.rss.append((t, kb))
            if t - minute_start >= 60.0:
                c1, s1 = proc_ticks(self.console_pid), self.sim_ticks()
                if c1 is None:
                    continue
                span = t - minute_start
                self.cpu.append((100.0 * (c1 - c0) / self.hz / span, 100.0 * (s1 - s0) / self.hz / span))
                c0, s0, minute_start = c1, s1, t


class Soak:
    KINDS = ["vanish", "silent-long", "silent-short", "badsum", "stray", "partial", "slow", "operator-reconnect"]

    def __init__(self, build, minutes, seed, workdir):
        self.build = build
        self.minutes = minutes
        self.seed = seed
        self.rng = random.Random(seed)
        self.workdir = workdir
        self.start = now()
        self.log = Log(os.path.join(workdir, "soak.log"), self.start)
        self.env = dict(os.environ)
        self.env.update({"QT_QPA_PLATFORM": "offscreen", "LORVEX_UPDATE_SERVER": "https://127.0.0.1:9",
                         "LORVEX_SIM_DIR": os.path.join(workdir, "simports")})
        os.makedirs(self.env["LORVEX_SIM_DIR"], exist_ok=True)
        self.sim_err = open(os.path.join(workdir, "sim-stderr.txt"), "a")
        self.transcript = open(os.path.join(workdir, "console-output.txt"), "a")
        self.sims_started = 0
        self.faults = []  # dicts: kind, at, detail, watchdog, recovered, ok, notes
        self.problems = []
        self.reconnects = {"operator": 0, "after watchdog": 0, "after vanish": 0}
        self.connect_presses = 0
        self.connect_retries = 0
        self.ring_checks = 0
        self.gaps = {}  # log name -> the gap between its newest line and each fault
        self.data = LogTail(workdir, "DATA", coms=False)
        self.coms = LogTail(workdir, "COMS", coms=True)
        self.bag = []
        self.rss_start = self.rss_connected = self.rss_end = None

    # --- processes -------------------------------------------------------------------

    def start_sim(self):
        self.sim = Sim(os.path.join(self.build, "sim", "lorvex-sim"), [], self.sim_err, self.env)
        self.sims_started += 1
        if hasattr(self, "sampler"):
            self.sampler.set_sim(self.sim.pid)
        self.log("simulator %d on %s" % (self.sim.pid, self.sim.port))

    def stop_sim(self):
        self.sampler.retire_sim()
        self.sim.stop()

    # --- waiting on the console ------------------------------------------------------

    def poll_logs(self):
        self.data.poll()
        self.coms.poll()

    def wait_state(self, done, limit, step=0.5):
        """Polls `state` until done(state); the last state, and whether it held."""
        deadline = now() + limit
        while True:
            s = self.console.state()
            self.poll_logs()
            if done(s):
                return s, True
            if now() >= deadline:
                return s, False
            time.sleep(step)

    def connect(self, port):
        """Select + Connect through the hook until connected with a drawn graph and new
        DATA rows. True within the recovery limit; retries failed connects."""
        deadline = now() + RECOVER_LIMIT
        for attempt in range(CONNECT_TRIES):
            if attempt:
                self.connect_retries += 1
            ok, _, err = self.console.command("select " + port)
            if not ok:
                raise Failure("select failed: " + err)
            s, _ = self.wait_state(lambda s: "connect" in s.get("shown", "").split(","), 20)
            ok, _, err = self.console.command("connect")
            if not ok:
                self.log("connect refused: %s (%s)" % (err, s.get("status")))
                time.sleep(2)
                continue
            self.connect_presses += 1
            rows = self.data.count
            pressed = now()
            left = max(5.0, deadline - now())

            def settled(s):
                if s.get("connection") == "connected":
                    return int(s.get("graph-points") or 0) > 0 and self.data.count >= rows + 2
                # Back to disconnected: the sequence gave up (not the moment of the press).
                return s.get("connection") == "disconnected" and now() - pressed > 3

            s, held = self.wait_state(settled, min(90.0, left))
            if held and s.get("connection") == "connected":
                return True
            self.log("connect attempt %d did not complete: connection=%s status=%s" %
                     (attempt + 1, s.get("connection"), s.get("status")))
            if s.get("connection") == "connected":
                self.console.command("disconnect")
                self.wait_state(lambda s: s.get("connection") == "disconnected", 30)
            if now() >= deadline:
                break
        return False

    def settle(self):
        """After a fault: "flowing" when new DATA rows keep coming over a watchdog period
        and the link stays up, "disconnected" when the watchdog dropped it, else "stuck"."""
        deadline = now() + RECOVER_LIMIT
        while now() < deadline:
            rows = self.data.count
            s, _ = self.wait_state(lambda s: s.get("connection") != "connected" or self.data.count >= rows + 2,
                                   max(1.0, deadline - now()))
            if s.get("connection") == "disconnected":
                return "disconnected"
            if self.data.count < rows + 2:
                break
            # Still up one watchdog period (2 s) later, with rows still coming: recovered.
            self.resumed_at = now()
            rows = self.data.count
            time.sleep(WATCHDOG_PERIOD + 0.5)
            s = self.console.state()
            self.poll_logs()
            if s.get("connection") == "disconnected":
                return "disconnected"
            if s.get("connection") == "connected" and self.data.count > rows:
                return "flowing"
        return "stuck"

    # --- checks around a fault -----------------------------------------------------

    def lines_before(self, fault):
        """The logs must hold lines from just before the fault: the link was healthy then,
        so a gap means lines were lost (or never written)."""
        self.poll_logs()
        for tail, gap, name in ((self.data, DATA_GAP_BEFORE_FAULT, "DATA"), (self.coms, COMS_GAP_BEFORE_FAULT, "COMS")):
            found = tail.latest_before(fault["at"])
            if found is None:
                self.problem(fault, "%s: no run of lines known before the fault" % name)
                continue
            latest, session_time = found
            if latest is not None:
                fault.setdefault("gaps", {})[name] = session_time - latest
                self.gaps.setdefault(name, []).append(session_time - latest)
            if latest is None or session_time - latest > gap:
                self.problem(fault, "%s: newest line before the fault at session time %.3f is %s (more than %.1f s "
                             "before)" % (name, session_time, "%.3f" % latest if latest is not None else "none", gap))

    def ring_matches_file(self, fault):
        """With the link down, the packet ring the Communication tab shows must end in
        the same exchanges as the COMS file: a line the console logged is on disk."""
        s = self.console.state()
        tabs = [t.strip() for t in s.get("tabs", "").split(",")]
        if "Communication" not in tabs:
            return
        before = [t for t in s.get("current", "").split(",") if t]
        # The tab takes its snapshot when its notebook changes page: leave it first.
        ok, body, _ = self.console.command("tab Communication")
        current = self.console.state().get("current", "")
        for other in tabs:
            if other and other != "Communication":
                self.console.command("tab " + other)
                if self.console.state().get("current", "") != current:
                    break
        self.console.command("tab Communication")
        ok, body, _ = self.console.command("texts")
        # Back to the pages the operator had, so the run goes on with the same window.
        for t in before:
            self.console.command("tab " + t)
        if not ok:
            return
        ring = {}
        tab = ""
        for l in body:
            if l.startswith("tab "):
                tab = l[4:]
                continue
            if tab != "Communication":
                continue
            parts = l.split(" ", 3)
            if len(parts) < 4:
                continue
            m = re.match(r"r(\d+)c(\d+)$", parts[1])
            if not m or not parts[3].startswith("0x"):
                continue
            row, col = int(m.group(1)), int(m.group(2))
            if col in (0, 6):
                try:
                    ring.setdefault(row, {})[col] = int(parts[3], 16)
                except ValueError:
                    pass
        rows = sorted(r for r in ring if 0 in ring[r] and 6 in ring[r])
        if not rows:
            return
        shown = [(ring[r][0], ring[r][6]) for r in rows]  # newest first
        time.sleep(0.2)
        self.coms.poll()
        tail = list(reversed(self.coms.last_words[-len(shown):]))
        self.ring_checks += 1
        if tail != shown:
            self.problem(fault, "COMS file ends %s but the packet ring shows %s" % (
                ["%X/%X" % w for w in tail[:3]], ["%X/%X" % w for w in shown[:3]]))

    def problem(self, fault, text):
        if fault is not None:
            fault["notes"].append(text)
            fault["ok"] = False
            text = "%s at %.1f s: %s" % (fault["kind"], fault["at"] - self.start, text)
        self.problems.append(text)
        self.log("PROBLEM " + text)

    # --- faults ----------------------------------------------------------------------

    def next_kind(self):
        # Every kind once per round, in a random order, so short runs see all of them.
        if not self.bag:
            self.bag = list(self.KINDS)
            self.rng.shuffle(self.bag)
        return self.bag.pop()

    def expect_watchdog(self, fault):
        _, held = self.wait_state(lambda s: s.get("connection") == "disconnected", WATCHDOG_LIMIT)
        if not held:
            self.problem(fault, "the watchdog did not disconnect within %d s" % WATCHDOG_LIMIT)
            return False
        fault["watchdog"] = now() - fault["at"]
        return True

    def inject(self, kind):
        fault = {"kind": kind, "at": now(), "detail": "", "watchdog": None, "recovered": None, "ok": True,
                 "notes": []}
        self.faults.append(fault)
        self.poll_logs()
        sim = self.sim
        if kind == "vanish":
            if self.rng.random() < 0.5:
                sim.send("vanish")
                fault["detail"] = "now"
            else:
                n = self.rng.randint(1, 30)
                sim.send("vanish-after %d" % n)
                fault["detail"] = "after %d replies" % n
            self.expect_watchdog(fault)
            cleared = now()
            self.lines_before(fault)
            self.ring_matches_file(fault)
            self.stop_sim()
            self.start_sim()
            self.reconnects["after vanish"] += 1
            ok = self.connect(self.sim.port)
        elif kind == "silent-long":
            sim.send("silent 1")
            fault["detail"] = "until the watchdog acts"
            dropped = self.expect_watchdog(fault)
            sim.send("silent 0")
            cleared = now()
            self.lines_before(fault)
            if dropped:
                self.ring_matches_file(fault)
                self.reconnects["after watchdog"] += 1
                ok = self.connect(self.sim.port)
            else:
                ok = False
        else:
            if kind == "silent-short":
                hold = self.rng.uniform(0.3, 2.5)
                sim.send("silent 1")
                time.sleep(hold)
                sim.send("silent 0")
                fault["detail"] = "%.1f s" % hold
            elif kind == "badsum":
                if self.rng.random() < 0.5:
                    n = self.rng.randint(1, 8)
                    sim.send("badsum %d" % n)
                    fault["detail"] = "next %d replies" % n
                    time.sleep(1)
                else:
                    hold = self.rng.uniform(0.5, 3)
                    sim.send("badsum -1")
                    time.sleep(hold)
                    sim.send("badsum 0")
                    fault["detail"] = "all replies for %.1f s" % hold
            elif kind == "stray":
                n = self.rng.randint(1, 3)
                for _ in range(n):
                    sim.send("stray")
                    time.sleep(self.rng.uniform(0.05, 0.5))
                fault["detail"] = "%d byte(s)" % n
            elif kind == "partial":
                k = self.rng.randint(1, 3)
                hold = self.rng.uniform(0.5, 3)
                sim.send("partial %d" % k)
                time.sleep(hold)
                sim.send("partial 0")
                fault["detail"] = "%d bytes for %.1f s" % (k, hold)
            elif kind == "slow":
                ms = self.rng.choice([20, 50, 100, 200, 400, 800])
                hold = self.rng.uniform(2, 8)
                sim.send("slow %d" % ms)
                time.sleep(hold)
                sim.send("slow 0")
                fault["detail"] = "%d ms for %.1f s" % (ms, hold)
            elif kind == "operator-reconnect":
                ok_, _, err = self.console.command("disconnect")
                if not ok_:
                    self.problem(fault, "Disconnect refused: " + err)
                _, held = self.wait_state(lambda s: s.get("connection") == "disconnected", HOOK_LIMIT)
                if not held:
                    self.problem(fault, "not disconnected %d s after Disconnect" % HOOK_LIMIT)
                fault["detail"] = "Disconnect + Connect"
            cleared = now()
            self.lines_before(fault)
            # The failures a short fault caused may still add up to the watchdog's limit on
            # its next pass: wait for rows that keep coming past a pass, or for the disconnect.
            settled = self.settle() if kind != "operator-reconnect" else "disconnected"
            if settled == "disconnected":
                if kind != "operator-reconnect":
                    # A short fault may still add up to the watchdog's limit: then it reconnects like a long one.
                    fault["watchdog"] = now() - fault["at"]
                    self.reconnects["after watchdog"] += 1
                else:
                    self.reconnects["operator"] += 1
                self.ring_matches_file(fault)
                ok = self.connect(self.sim.port)
            else:
                ok = settled == "flowing"
        if ok:
            # Without a reconnect: from the fault's end to rows coming again.
            done = self.resumed_at if kind not in ("vanish", "silent-long") and fault["watchdog"] is None and \
                kind != "operator-reconnect" else now()
            fault["recovered"] = done - cleared
            if fault["recovered"] > RECOVER_LIMIT:
                self.problem(fault, "recovered only after %.1f s" % fault["recovered"])
        else:
            self.problem(fault, "no clean reconnect (connected with new DATA rows) within %d s" % RECOVER_LIMIT)
        self.log("fault %-18s %-24s watchdog %-7s recovered %s%s" % (
            kind, fault["detail"], "%.1fs" % fault["watchdog"] if fault["watchdog"] is not None else "-",
            "%.1fs" % fault["recovered"] if fault["recovered"] is not None else "NO",
            "" if fault["ok"] else "  <-- " + "; ".join(fault["notes"])))
        return ok

    # --- the run ---------------------------------------------------------------------

    def run(self):
        self.log("soak: %g min, seed %d, build %s, work folder %s" % (self.minutes, self.seed, self.build,
                                                                        self.workdir))
        self.start_sim()
        self.console = Console(os.path.join(self.build, "src", "gui", "lorvex-gui"), self.workdir, self.env,
                               self.transcript)
        self.sampler = Sampler(self.console.pid)
        self.sampler.set_sim(self.sim.pid)
        self.console.wait_ready()
        self.rss_start = proc_rss_kb(self.console.pid)
        self.sampler.start()
        if not self.connect(self.sim.port):
            raise Failure("the first connect did not complete")
        self.rss_connected = proc_rss_kb(self.console.pid)
        self.log("connected; RSS %.1f MB; pages shown: %s" % (self.rss_connected / 1024,
                                                              self.console.state().get("current")))
        end = self.start + self.minutes * 60
        while True:
            gap = self.rng.uniform(8, 30)
            if now() + gap >= end - 5:
                break
            wait_until = now() + gap
            while now() < wait_until:
                s = self.console.state()  # the hook must keep answering between faults
                self.poll_logs()
                if s.get("connection") != "connected":
                    self.problem(None, "the console left the connection with no fault injected: %s" %
                                 s.get("status"))
                    if not self.connect(self.sim.port):
                        raise Failure("could not reconnect after an unexpected disconnect")
                time.sleep(min(2.0, max(0.0, wait_until - now())))
            if not self.inject(self.next_kind()):
                # Without a working link the rest of the run would only repeat this.
                raise Failure("no recovery from %s" % self.faults[-1]["kind"])
        while now() < end:
            self.console.state()
            self.poll_logs()
            time.sleep(min(2.0, max(0.0, end - now())))

    def finish(self):
        self.sampler.stop_flag.set()
        if self.sampler.is_alive():
            self.sampler.join(10)
        self.rss_end = proc_rss_kb(self.console.pid)
        self.console_ticks = proc_ticks(self.console.pid)
        self.poll_logs()
        counts_open = (self.data.count, self.coms.count)
        code = self.console.close()
        if code is None:
            self.problem(None, "the console did not end within 20 s of close")
        elif code != 0:
            self.problem(None, "the console ended with exit code %s" % code)
        self.stop_sim()
        self.data.poll(final=True)
        self.coms.poll(final=True)
        return counts_open

    def summary(self, counts_open, minutes_run):
        out = []
        p = out.append
        p("")
        p("==== soak summary ====")
        p("seed %d (SOAK_SEED=%d repeats the fault schedule), %.1f min run, build %s" % (
            self.seed, self.seed, minutes_run, self.build))
        p("work folder %s" % self.workdir)
        c = self.coms
        p("requests (console side: lines of the COMS log %s; the first connect's identification precedes "
          "the log): %d" % (os.path.basename(c.path or "-"), c.count))
        p("  failed: %d (no reply %d, bad checksum %d); replies with status OK %d, XE %d, AEA %d, CP %d" % (
            c.failed_no_reply + c.failed_checksum, c.failed_no_reply, c.failed_checksum, c.status["OK"],
            c.status["XE"], c.status["AEA"], c.status["CP"]))
        p("DATA lines (rows) %d, COMS lines %d; malformed DATA %d, COMS %d; files DATA %s, COMS %s" % (
            self.data.count, c.count, len(self.data.bad), len(c.bad), self.data.files, c.files))
        p("  counted before close: DATA %d, COMS %d (after close: %d, %d; a DATA row counts once the next begins)" % (
            counts_open[0], counts_open[1], self.data.count, c.count))
        kinds = {}
        for f in self.faults:
            kinds[f["kind"]] = kinds.get(f["kind"], 0) + 1
        p("faults injected: %d: %s" % (len(self.faults), ", ".join("%s %d" % (k, kinds.get(k, 0)) for k in self.KINDS)))
        wd = [f["watchdog"] for f in self.faults if f["watchdog"] is not None and f["kind"] != "operator-reconnect"]
        rec = [f["recovered"] for f in self.faults if f["recovered"] is not None]
        p("watchdog disconnects: %d (after %s s)" % (len(wd), "%.1f..%.1f" % (min(wd), max(wd)) if wd else "-"))
        p("reconnects through the hook: %d (operator %d, after a watchdog disconnect %d, on a new port after a "
          "vanish %d); Connect presses %d, retried %d" % (
              sum(self.reconnects.values()), self.reconnects["operator"], self.reconnects["after watchdog"],
              self.reconnects["after vanish"], self.connect_presses, self.connect_retries))
        clean = sum(1 for f in self.faults if f["recovered"] is not None)
        p("faults followed by a clean recovery (connected, new DATA rows) within %d s: %d of %d; recovery %s s" % (
            RECOVER_LIMIT, clean, len(self.faults),
            "%.1f..%.1f (mean %.1f)" % (min(rec), max(rec), sum(rec) / len(rec)) if rec else "-"))
        p("newest line before each fault: %s" % ", ".join(
            "%s %.2f..%.2f s before (limit %.1f)" % (n, min(g), max(g), lim) for n, lim in (
                ("DATA", DATA_GAP_BEFORE_FAULT), ("COMS", COMS_GAP_BEFORE_FAULT)) for g in [self.gaps.get(n)] if g))
        p("packet ring (Communication tab) = COMS file tail after disconnects: %d checks" % self.ring_checks)
        p("simulators started: %d" % self.sims_started)
        rss = self.sampler.rss
        mb = lambda kb: "%.1f MB" % (kb / 1024.0) if kb is not None else "-"
        if rss:
            mx = max([kb for _, kb in rss] + [self.rss_end or 0])
            p("console RSS: at start %s, connected %s, end %s, max %s (%d samples, every 5 s)" % (
                mb(self.rss_start), mb(self.rss_connected), mb(self.rss_end or rss[-1][1]), mb(mx), len(rss)))
        cpu = self.sampler.cpu
        if cpu:
            p("CPU per minute, % of one core (console / simulator):")
            for i in range(0, len(cpu), 6):
                p("  " + "  ".join("m%-2d %5.1f/%4.1f" % (i + j + 1, a, b) for j, (a, b) in enumerate(cpu[i:i + 6])))
            ca = [a for a, _ in cpu]
            sa = [b for _, b in cpu]
            p("  console mean %.1f%% max %.1f%%; simulator mean %.1f%% max %.1f%%" % (
                sum(ca) / len(ca), max(ca), sum(sa) / len(sa), max(sa)))
        return out

    def checks(self, minutes_run):
        # Memory: the plateau rule described at RSS_MARGIN_MB.
        rss = self.sampler.rss
        if rss:
            warm = self.start + max(60.0, WARMUP_FRACTION * minutes_run * 60)
            base = [kb for t, kb in rss if t <= warm]
            later = [kb for t, kb in rss if t > warm]
            if base and later:
                b = max(base)
                allowed = b + max(RSS_MARGIN_MB * 1024, RSS_MARGIN_FRACTION * b)
                self.log("RSS rule: warm-up peak %.1f MB, allowed %.1f MB, later max %.1f MB" % (
                    b / 1024, allowed / 1024, max(later) / 1024))
                if max(later) > allowed:
                    self.problem(None, "console RSS grew to %.1f MB past the warm-up peak %.1f MB + margin" % (
                        max(later) / 1024, b / 1024))
        for tail, name in ((self.data, "DATA"), (self.coms, "COMS")):
            if tail.count == 0:
                self.problem(None, "no %s lines written" % name)
            if tail.bad:
                self.problem(None, "%d malformed %s lines, first: %r" % (len(tail.bad), name, tail.bad[0][:120]))
            if len(tail.files) > 1:
                self.problem(None, "more than one %s file: %s" % (name, tail.files))


def main():
    if len(sys.argv) != 3:
        print("usage: soak.py BUILD MINUTES", file=sys.stderr)
        return 2
    build = sys.argv[1]
    try:
        minutes = float(sys.argv[2])
    except ValueError:
        print("soak: minutes must be a number", file=sys.stderr)
        return 2
    seed = int(os.environ.get("SOAK_SEED") or random.SystemRandom().randrange(1, 1 << 31))
    workdir = os.environ.get("SOAK_WORK") or tempfile.mkdtemp(prefix="lorvex-soak-")
    os.makedirs(workdir, exist_ok=True)
    soak = Soak(build, minutes, seed, workdir)
    fatal = None
    counts_open = (0, 0)
    try:
        soak.run()
    except Failure as e:
        fatal = str(e)
        soak.problem(None, "FATAL " + fatal)
    except KeyboardInterrupt:
        soak.problem(None, "interrupted")
    minutes_run = (now() - soak.start) / 60
    try:
        if hasattr(soak, "console"):
            counts_open = soak.finish()
    except Failure as e:
        soak.problem(None, str(e))
    finally:
        for p in (getattr(soak, "console", None), getattr(soak, "sim", None)):
            if p is not None and p.proc.poll() is None:
                p.proc.kill()
    if hasattr(soak, "sampler"):
        soak.checks(minutes_run)
        for line in soak.summary(counts_open, minutes_run):
            print(line)
            soak.log.file.write(line + "\n")
    print("checks: %s" % ("all passed" if not soak.problems else "%d FAILED:" % len(soak.problems)))
    for pr in soak.problems:
        print("  - " + pr)
    return 1 if soak.problems else 0


if __name__ == "__main__":
    sys.exit(main())
