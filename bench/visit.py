#!/usr/bin/env python3
"""Times a whole visit of build/hestra with the caller on a pty and reports the time
from start to the title screen beyond the door's own pauses (the one-second banner
pause and the first second of terminal detection), and the visit's peak memory.

    python3 bench/visit.py [runs]
"""
import os, pty, select, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOOR = os.path.join(ROOT, "build", "hestra")
MKNODE = os.path.join(ROOT, "build", "hestra-mknode")


class Caller:
    """The caller's side of the pty: reads, answers the cursor request, sends keys."""

    def __init__(self, fd):
        self.fd = fd
        self.output = b""
        self.seen = 0

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(self.fd, 4096)
        if b"\x1b[6n" in chunk:
            os.write(self.fd, b"\x1b[1;1R")
        self.output += chunk
        return True

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while text not in self.output[self.seen:]:
            left = deadline - time.monotonic()
            if left <= 0 or not self.read(left):
                raise SystemExit("timed out waiting for %r" % text)
        self.seen = self.output.index(text, self.seen) + len(text)

    def send_when_quiet(self, keys):
        while self.read(0.05):
            pass
        os.write(self.fd, keys)


def visit(directory):
    master, slave = pty.openpty()
    env = dict(os.environ, HESTRA_LINE="stdio", HESTRA_CONSOLE="none")
    start = time.monotonic()
    door = subprocess.Popen([DOOR, "/CP" + directory, "/N1"], cwd=directory, env=env,
                            stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    caller = Caller(master)
    caller.wait_for(b"Press a key ...")
    to_title = time.monotonic() - start
    # A paid meal and the farewell.
    caller.send_when_quiet(b"x")
    for wait, key in [(b"]o, head back home.", b"y"), (b"Press a key ...", b"x"),
                      (b"way out.", b"a"), (b"Press a key ...", b"x"), (b"way out.", b"n"),
                      (b"Press a key ...", b"x"), (b"Press a key ...", b"x")]:
        caller.wait_for(wait)
        caller.send_when_quiet(key)
    _, status, usage = os.wait4(door.pid, 0)
    os.close(master)
    return to_title, os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    times = []
    peak_kb = 0
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="hestra-bench-", dir="/tmp") as directory:
            subprocess.run([MKNODE, directory, "--port", "1", "--player",
                            "Gwen,level=3,gold=45,hp=7,maxhp=31,turns=10"],
                           check=True, stdout=subprocess.DEVNULL)
            to_title, status, rss_kb = visit(directory)
            peak_kb = max(peak_kb, rss_kb)
            if status != 0:
                raise SystemExit("the door ended with status %d" % status)
            times.append(to_title)
    pauses = 2.0  # the banner pause and the first second of terminal detection
    beyond = sorted(t - pauses for t in times)
    print("start to title screen: %.1f ms beyond the door's own 2 s of pauses (median of %d; "
          "min %.1f, max %.1f)" % (beyond[len(beyond) // 2] * 1000, runs, beyond[0] * 1000,
                                   beyond[-1] * 1000))
    print("peak memory of a visit (the door's max RSS): %d kB" % peak_kb)


if __name__ == "__main__":
    main()
