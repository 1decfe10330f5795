#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU to the title prompt while another process holds many fcntl record locks on an
unrelated file, beside the same start with no locks held, in one run.

    python3 bench/record_locks.py [locks] [rounds]

Every shared open once read the kernel's whole list of locks (/proc/locks) to find flock
holders, so its cost grew with every lock on the machine. The door on a pty as LORD starts
it (HESTRA_LINE=stdio, no console); its CPU is read from /proc/PID/schedstat when the title
prompt arrives. A holder process takes `locks` one-byte write locks on every other byte of
a file the door never opens, so none of them merge. BUILD_DIR as for figures.py.
"""
import fcntl, os, signal, statistics, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402


def hold_locks(path, count):
    """A child holding count record locks on path; returns its pid once they are held."""
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(ready_read)
            fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
            for n in range(count):
                fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 2 * n)
            os.write(ready_write, b"y")
            while True:
                signal.pause()
        finally:
            os._exit(1)
    os.close(ready_write)
    if os.read(ready_read, 1) != b"y":
        raise SystemExit("the holder could not take its locks")
    os.close(ready_read)
    with open("/proc/locks") as listing:
        if sum(1 for _ in listing) < count:
            raise SystemExit("the kernel does not list the held locks")
    return pid


def cpu_to_title(directory):
    _, door, caller = figures.to_title_prompt(directory)
    took = figures.cpu_ns(door.pid)
    figures.finish(door, caller)
    return took


def main():
    locks = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    print("door %s; %s; %d record locks held on an unrelated file" %
          (figures.DOOR, os.uname().release, locks))
    quiet, loaded = [], []
    with tempfile.TemporaryDirectory(prefix="hestra-locks-") as scratch:
        # Rounds alternate, so both kinds see the same machine.
        for _ in range(rounds):
            with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
                quiet.append(cpu_to_title(directory))
            holder = hold_locks(os.path.join(scratch, "UNRELATED.DAT"), locks)
            try:
                with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
                    loaded.append(cpu_to_title(directory))
            finally:
                os.kill(holder, signal.SIGKILL)
                os.waitpid(holder, 0)
    print("CPU to the title prompt, ms, min / median / max of %d:" % rounds)
    print("  no locks held:          %s" % figures.spread(quiet, scale=1e-6))
    print("  %6d locks held:       %s" % (locks, figures.spread(loaded, scale=1e-6)))
    print("  ratio of the medians:   %.2f" % (statistics.median(loaded) / statistics.median(quiet)))


if __name__ == "__main__":
    main()
