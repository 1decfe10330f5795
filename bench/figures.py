#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The door's costs as a caller and a sysop see them, each beside a yardstick measured
in the same run, as min/median/max over several rounds. Everything is taken from
outside the door: times on the caller's pty, memory from /proc/PID/status and smaps,
CPU from /proc/PID/schedstat (or the kernel's account of an ended child), waits from
voluntary_ctxt_switches, writes from /proc/PID/io or strace.

    python3 bench/figures.py [section ...]

Sections: startup startupcalls startupcpu memory keys visit idle many display playerdat console
paths info output interpreter startupbefore
(default: all but startupbefore; output and interpreter run the Google Benchmark programs of
bench/). BUILD_DIR names the build (default build-bench, made by `cmake --preset bench`);
startupbefore sets its door beside BEFORE_DIR's, a build of an earlier tree, and startupcpu and
startupcalls add that door when BEFORE_DIR is set.
"""
import os, pty, re, select, shutil, signal, statistics, subprocess, sys, tempfile, time, tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build-bench"))
DOOR = os.path.join(BUILD, "hestra")
MKNODE = os.path.join(BUILD, "hestra-mknode")
TRIVIAL = os.path.join(BUILD, "bench", "trivial_door")
SHOW_FILE = os.path.join(BUILD, "bench", "show_file")
PAGE_REPLAY = os.path.join(BUILD, "bench", "page_replay")
PTY_CALLER = os.path.join(BUILD, "bench", "pty_caller")
KEY_FLOOR = os.path.join(BUILD, "bench", "key_floor")
PAUSES = 2.0  # the door's own: the banner pause and the first second of terminal detection


def spread(values, unit="", scale=1.0, digits=3):
    values = sorted(v * scale for v in values)
    fmt = "%%.%df" % digits
    return "%s / %s / %s%s" % (fmt % values[0], fmt % statistics.median(values),
                               fmt % values[-1], unit)


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise SystemExit("no %s for %d" % (name, pid))


def settle_binaries():
    """A freshly linked binary's pages count as private dirty until the kernel has written
    them out; written out first, they count as what every door shares."""
    for path in (DOOR, TRIVIAL):
        with open(path, "rb") as f:
            os.fsync(f.fileno())


def private_kb(pid):
    """Pages written by this process alone: what one more door costs. (Clean pages of the
    binary count as private only while no other process maps it, so they are left out.)"""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1])
    return 0


def write_calls(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    return 0


class Caller:
    """The caller's end of a pty: reads, answers the cursor request, sends keys."""

    def __init__(self, fd):
        self.fd = fd
        self.output = bytearray()
        self.seen = 0

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        if b"\x1b[6n" in chunk:
            os.write(self.fd, b"\x1b[1;1R")
        self.output += chunk
        return True

    def wait_for(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while self.output.find(text, self.seen) < 0:
            left = deadline - time.monotonic()
            if left <= 0 or not self.read(left):
                raise SystemExit("timed out waiting for %r" % text)
        self.seen = self.output.find(text, self.seen) + len(text)

    def key_to_first_byte(self, key):
        """Sends a key and returns the seconds until the first byte of the answer."""
        start = time.perf_counter()
        os.write(self.fd, key)
        select.select([self.fd], [], [], 20.0)
        took = time.perf_counter() - start
        self.read(0)
        return took

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(max(0.0, end - time.monotonic()))


def callgrind(profile):
    """The wrap that runs a program under callgrind, its profile kept in profile."""
    return ["valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + profile]


def callgrind_total(profile):
    """The user instructions a callgrind profile counted."""
    totals = subprocess.run(["callgrind_annotate", profile], check=True, capture_output=True,
                            text=True).stdout
    return int(re.search(r"([\d,]+) +\(100.0%\) +PROGRAM TOTALS", totals).group(1).replace(",", ""))


def make_node(directory, records=1):
    players = ["Gwen,level=3,gold=45,hp=7,maxhp=31,turns=10"]
    players += ["Extra%d" % n for n in range(2, records + 1)]
    arguments = [MKNODE, directory, "--port", "1", "--time", "60"]
    for player in players:
        arguments += ["--player", player]
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)


def spawn(argv, cwd=None, raw=False, env=None, wrap=None):
    master, slave = pty.openpty()
    if raw:
        tty.setraw(slave)
    command = (wrap or []) + argv
    child = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave,
                             stderr=slave, start_new_session=True)
    os.close(slave)
    return child, Caller(master)


def door_env():
    return dict(os.environ, HESTRA_LINE="stdio", HESTRA_CONSOLE="none")


def spawn_door(directory, wrap=None, door=None):
    return spawn([door or DOOR, "/CP" + directory, "/N1"], cwd=directory, env=door_env(),
                 wrap=wrap)


def finish(child, caller):
    try:
        child.kill()
    except ProcessLookupError:
        pass
    child.wait()
    os.close(caller.fd)


def to_title_prompt(directory, records=1, program=None):
    make_node(directory, records)
    start = time.perf_counter()
    door, caller = spawn_door(directory, door=program)
    caller.wait_for(b"Press a key ...")
    return time.perf_counter() - start, door, caller


def trivial_at_prompt(pauses=False):
    start = time.perf_counter()
    child, caller = spawn([TRIVIAL] + (["--pauses"] if pauses else []), raw=True)
    caller.wait_for(b"Press a key ...")
    return time.perf_counter() - start, child, caller


def section_startup(rounds, records=1, label="start-up", paused=False):
    door_times, trivial_times, paused_times = [], [], []
    for _ in range(rounds):
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            took, door, caller = to_title_prompt(directory, records)
            door_times.append(took - PAUSES)
            finish(door, caller)
        took, child, caller = trivial_at_prompt()
        trivial_times.append(took)
        finish(child, caller)
        if paused:
            took, child, caller = trivial_at_prompt(pauses=True)
            paused_times.append(took - PAUSES)
            finish(child, caller)
    print("%s to the title prompt beyond the door's 2 s of pauses (%d records), ms: %s" %
          (label, records, spread(door_times, scale=1e3, digits=2)))
    print("  yardstick, a trivial program on the same libraries to its prompt, ms: %s; "
          "ratio of the medians %.2f" % (spread(trivial_times, scale=1e3, digits=2),
                                          statistics.median(door_times) /
                                          statistics.median(trivial_times)))
    if paused:
        print("  yardstick, the trivial program sleeping 2 s as two 1 s pauses first, beyond "
              "them, ms: %s; ratio of the medians %.2f" %
              (spread(paused_times, scale=1e3, digits=2),
               statistics.median(door_times) / statistics.median(paused_times)))


def text_bytes(program):
    sizes = subprocess.run(["size", program], check=True, capture_output=True, text=True).stdout
    return int(sizes.splitlines()[1].split()[0])


def section_startup_before(rounds):
    """This tree's door beside the door of an earlier tree's build (BEFORE_DIR), by turns in
    each round, with the trivial program: start-up and the size of the program's code."""
    before = os.environ.get("BEFORE_DIR")
    if not before:
        raise SystemExit("startupbefore needs BEFORE_DIR, a build of the earlier tree")
    doors = [("this tree", DOOR), ("the tree before", os.path.join(ROOT, before, "hestra"))]
    times = {name: [] for name, _ in doors}
    trivial_times = []
    for _ in range(rounds):
        for name, program in doors:
            with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
                took, door, caller = to_title_prompt(directory, program=program)
                times[name].append(took - PAUSES)
                finish(door, caller)
        took, child, caller = trivial_at_prompt()
        trivial_times.append(took)
        finish(child, caller)
    for name, program in doors:
        print("%s: start-up beyond the 2 s of pauses, ms: %s (%.2fx the trivial program); "
              "code %d bytes, file %d bytes" %
              (name, spread(times[name], scale=1e3, digits=2),
               statistics.median(times[name]) / statistics.median(trivial_times),
               text_bytes(program), os.path.getsize(program)))
    print("  yardstick, the trivial program to its prompt, ms: %s" %
          spread(trivial_times, scale=1e3, digits=2))


def calls_to_prompt(argv, directory, **options):
    """The system calls a program makes from its exec to the write of its prompt, under
    strace -f, counted by name."""
    log = os.path.join(directory, "calls.strace")
    child, caller = spawn(["strace", "-qq", "-f", "-s", "65536", "-o", log] + argv, **options)
    caller.wait_for(b"Press a key ...")
    os.killpg(child.pid, signal.SIGKILL)  # the program too, which would outlive strace
    finish(child, caller)
    calls = {}
    with open(log) as f:
        for line in f:
            called = re.match(r"\d+ +([a-z_0-9]+)\(", line)
            if called:
                calls[called.group(1)] = calls.get(called.group(1), 0) + 1
            if "Press a key ..." in line:
                break
    return calls


def doors_to_measure():
    """This tree's door, and the earlier tree's beside it when BEFORE_DIR names its build."""
    doors = [("this tree", DOOR)]
    before = os.environ.get("BEFORE_DIR")
    if before:
        doors.append(("the tree before", os.path.join(ROOT, before, "hestra")))
    return doors


def section_startup_calls():
    """System calls from exec to the title prompt, the door's beside the trivial program's on
    the same libraries (whose loader makes the same ones); by name where they differ."""
    with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
        trivial = calls_to_prompt([TRIVIAL], directory, raw=True)
    for name, program in doors_to_measure():
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            make_node(directory)
            door = calls_to_prompt([program, "/CP" + directory, "/N1"], directory,
                                   cwd=directory, env=door_env())
        print("%s: system calls from exec to the title prompt (strace -f): %d" %
              (name, sum(door.values())))
        differing = sorted(set(door) | set(trivial),
                           key=lambda call: trivial.get(call, 0) - door.get(call, 0))
        print("  by name, the door's beside the yardstick's: " +
              ", ".join("%s %d/%d" % (call, door.get(call, 0), trivial.get(call, 0))
                        for call in differing if door.get(call, 0) != trivial.get(call, 0)))
    print("  yardstick, the trivial program on the same libraries to its prompt: %d" %
          sum(trivial.values()))


def section_startup_cpu(rounds):
    """CPU from exec to the title prompt (/proc/PID/schedstat once the prompt has come), the
    door beside the trivial program on the same libraries, by turns in each round; the load
    average before and after, since other work on the machine moves it."""
    doors = doors_to_measure()
    cpu = {name: [] for name, _ in doors}
    trivial = []
    load_before = os.getloadavg()[0]
    for _ in range(rounds):
        for name, program in doors:
            with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
                _, door, caller = to_title_prompt(directory, program=program)
                cpu[name].append(cpu_ns(door.pid))
                finish(door, caller)
        _, child, caller = trivial_at_prompt()
        trivial.append(cpu_ns(child.pid))
        finish(child, caller)
    for name, _ in doors:
        ratios = [door / yardstick for door, yardstick in zip(cpu[name], trivial)]
        print("%s: CPU to the title prompt (%d rounds), ms: %s; %.2fx the trivial program at "
              "the medians, per round %s" %
              (name, rounds, spread(cpu[name], scale=1e-6, digits=2),
               statistics.median(cpu[name]) / statistics.median(trivial),
               spread(ratios, digits=2)))
    print("  yardstick, the trivial program to its prompt, ms: %s; load average %.2f before, "
          "%.2f after" % (spread(trivial, scale=1e-6, digits=2), load_before,
                          os.getloadavg()[0]))


def section_memory(rounds):
    settle_binaries()
    peaks, privates, trivial_peaks, trivial_privates = [], [], [], []
    for _ in range(rounds):
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            _, door, caller = to_title_prompt(directory)
            caller.drain(0.2)
            peaks.append(status_field(door.pid, "VmHWM"))
            privates.append(private_kb(door.pid))
            finish(door, caller)
        _, child, caller = trivial_at_prompt()
        trivial_peaks.append(status_field(child.pid, "VmHWM"))
        trivial_privates.append(private_kb(child.pid))
        finish(child, caller)
    print("peak memory (VmHWM) at the title prompt, no console, kB: %s" %
          spread(peaks, digits=0))
    print("  yardstick, the trivial program at its prompt, kB: %s" %
          spread(trivial_peaks, digits=0))
    print("private dirty memory at the title prompt, kB: %s" % spread(privates, digits=0))
    print("  yardstick, the trivial program, kB: %s" % spread(trivial_privates, digits=0))


MENU_PROMPT = b"]o Thanks. I was just on my way out."


def into_the_tavern(caller):
    """From the title prompt to the after-serving menu, through the stats screen."""
    caller.key_to_first_byte(b"x")
    for wait, key in [(b"]o, head back home.", b"y"), (b"Press a key ...", b"x"),
                      (b"way out.", b"y"), (b"Press a key ...", b"x")]:
        caller.wait_for(wait)
        caller.key_to_first_byte(key)
    caller.wait_for(MENU_PROMPT)


def started(child):
    """Returns once the child has used no CPU for 50 ms: its start-up is over and it waits
    for its first key, so that what is counted after is the keys' alone."""
    last = -1
    while cpu_ns(child.pid) != last:
        last = cpu_ns(child.pid)
        time.sleep(0.05)


def menu_key(n):
    """The stats screen from the menu, the menu from the stats screen."""
    return (b"y", b"Press a key ...") if n % 2 == 0 else (b"x", MENU_PROMPT)


def cpu_per_key(child, caller, keys, screens=None):
    """CPU per key of the child over keys at the menus; screens, when given, gets the bytes
    of the first two answers."""
    cpu_before = cpu_ns(child.pid)
    firsts = []
    for n in range(keys):
        key, prompt = menu_key(n)
        start = len(caller.output)
        firsts.append(caller.key_to_first_byte(key))
        caller.wait_for(prompt)
        if screens is not None and len(screens) < 2:
            caller.drain(0.05)  # the answer's last bytes, after its prompt
            screens.append(bytes(caller.output[start:]))
    return (cpu_ns(child.pid) - cpu_before) / keys / 1e9, firsts


def section_keys(rounds, keys):
    """The door beside the floor (its four calls a key with the door's own screens, captured
    in the round) and cat, each round the three in turn."""
    firsts, door_cpu, writes_per_screen = [], [], []
    floor_cpu, cat_firsts, cat_cpu = [], [], []
    for _ in range(rounds):
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            _, door, caller = to_title_prompt(directory)
            into_the_tavern(caller)
            screens = []
            writes_before = write_calls(door.pid)
            cpu, door_firsts = cpu_per_key(door, caller, keys, screens)
            door_cpu.append(cpu)
            firsts += door_firsts
            writes_per_screen.append((write_calls(door.pid) - writes_before) / keys)
            finish(door, caller)
            paths = []
            for n, screen in enumerate(screens):
                paths.append(os.path.join(directory, "screen%d" % n))
                with open(paths[-1], "wb") as f:
                    f.write(screen)
            floor, caller = spawn([KEY_FLOOR] + paths, raw=True)
            started(floor)
            floor_cpu.append(cpu_per_key(floor, caller, keys)[0])
            finish(floor, caller)
        cat, caller = spawn(["cat"], raw=True)
        started(cat)
        cpu_before = cpu_ns(cat.pid)
        for n in range(keys):
            cat_firsts.append(caller.key_to_first_byte(b"y"))
            caller.wait_for(b"y")
        cat_cpu.append((cpu_ns(cat.pid) - cpu_before) / keys / 1e9)
        finish(cat, caller)
    print("key to the first byte of the answer (%d keys x %d rounds), ms: %s" %
          (keys, rounds, spread(firsts, scale=1e3)))
    print("  yardstick, cat on a pty, ms: %s" % spread(cat_firsts, scale=1e3))
    print("CPU per key, no console (per round), us: %s" % spread(door_cpu, scale=1e6, digits=1))
    print("  yardstick, the floor: the door's calls and screens alone, us: %s" %
          spread(floor_cpu, scale=1e6, digits=1))
    print("  yardstick, cat on a pty, us: %s" % spread(cat_cpu, scale=1e6, digits=1))
    print("  door / floor, door / cat (per round): %s, %s" %
          (spread([d / f for d, f in zip(door_cpu, floor_cpu)], digits=2),
           spread([d / c for d, c in zip(door_cpu, cat_cpu)], digits=2)))
    print("write calls per screen at the menus (per round): %s" %
          spread(writes_per_screen, digits=2))
    door_calls, cat_calls = calls_per_key(keys=40)
    print("system calls per key at the menus (strace, 40 keys): %.2f" % door_calls)
    print("  yardstick, cat on a pty: %.2f" % cat_calls)


def traced_calls(log, after):
    """The system calls strace logged past the byte offset after."""
    with open(log) as f:
        f.seek(after)
        return sum(1 for line in f if re.match(r"\d+ +[a-z_0-9]+\(", line))


def calls_per_key(keys):
    """System calls the door makes per key at the menus, and cat per key, under strace; each
    key is sent once the door is waiting for it."""
    with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
        make_node(directory)
        log = os.path.join(directory, "door.strace")
        door, caller = spawn_door(directory, wrap=["strace", "-qq", "-f", "-o", log])
        caller.wait_for(b"Press a key ...")
        into_the_tavern(caller)
        caller.drain(0.2)
        mark = os.path.getsize(log)
        for n in range(keys):
            key, prompt = menu_key(n)
            caller.key_to_first_byte(key)
            caller.wait_for(prompt)
            caller.drain(0.03)  # the door, slowed by strace, back in its key wait
        door_calls = traced_calls(log, mark) / keys
        finish(door, caller)
        log = os.path.join(directory, "cat.strace")
        cat, caller = spawn(["strace", "-qq", "-f", "-o", log, "cat"], raw=True)
        caller.drain(0.3)
        mark = os.path.getsize(log)
        for n in range(keys):
            caller.key_to_first_byte(b"y")
            caller.wait_for(b"y")
            caller.drain(0.03)
        cat_calls = traced_calls(log, mark) / keys
        finish(cat, caller)
    return door_calls, cat_calls


VISIT_KEYS = [(b"]o, head back home.", b"y"), (b"Press a key ...", b"x"),
              (b"way out.", b"a"), (b"Press a key ...", b"x"), (b"way out.", b"o"),
              (b"in the mood.", b"1"), (b"Press a key ...", b"x"), (b"way out.", b"y"),
              (b"Press a key ...", b"x"), (b"way out.", b"n"), (b"Press a key ...", b"x"),
              (b"Press a key ...", b"x")]


def play_traced_visit(directory, strace_options, drain=False):
    """The paid visit played whole under strace with these options; drain reads what the
    caller was still sent before the line is closed. The caller, with all it got."""
    door, caller = spawn_door(directory, wrap=["strace", "-qq", "-f"] + strace_options)
    caller.wait_for(b"Press a key ...")
    caller.key_to_first_byte(b"x")
    for wait, key in VISIT_KEYS:
        caller.wait_for(wait)
        caller.key_to_first_byte(key)
    door.wait()
    while drain and caller.read(0.2):
        pass
    os.close(caller.fd)
    return caller


def section_visit(rounds):
    per_screen, totals, screens_seen = [], [], []
    for _ in range(rounds):
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            make_node(directory)
            log = os.path.join(directory, "strace.log")
            caller = play_traced_visit(directory, ["-e", "trace=write,writev", "-o", log],
                                       drain=True)
            writes = 0
            with open(log) as f:
                for line in f:
                    if re.search(r"\bwritev?\(1,", line):
                        writes += 1
            screens = caller.output.count(b"\x1b[2J")
            totals.append(writes)
            screens_seen.append(screens)
            per_screen.append(writes / screens)
    print("a whole visit (title, tavern, meal, drink, stats, farewell): write calls to the "
          "line %s, screens %s, per screen %s" %
          (spread(totals, digits=0), spread(screens_seen, digits=0), spread(per_screen, digits=2)))


def idle_doors(count, seconds):
    """count doors at their title prompt; each one's CPU and waits begun over seconds."""
    with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
        running = []
        for n in range(count):
            node = os.path.join(directory, "n%d" % n)
            make_node(node)
            running.append(spawn_door(node))
        for _, caller in running:
            caller.wait_for(b"Press a key ...")
        cat, cat_caller = spawn(["cat"], raw=True)
        for _, caller in running:
            caller.drain(0.05)
        before = [(cpu_ns(d.pid), status_field(d.pid, "voluntary_ctxt_switches"))
                  for d, _ in running]
        cat_before = (cpu_ns(cat.pid), status_field(cat.pid, "voluntary_ctxt_switches"))
        time.sleep(seconds)
        after = [(cpu_ns(d.pid), status_field(d.pid, "voluntary_ctxt_switches"))
                 for d, _ in running]
        cat_after = (cpu_ns(cat.pid), status_field(cat.pid, "voluntary_ctxt_switches"))
        for door, caller in running:
            finish(door, caller)
        finish(cat, cat_caller)
    cpu = [(a[0] - b[0]) / 1e9 for a, b in zip(after, before)]
    waits = [a[1] - b[1] for a, b in zip(after, before)]
    return cpu, waits, (cat_after[0] - cat_before[0]) / 1e9, cat_after[1] - cat_before[1]


def section_idle(rounds, seconds=20):
    cpu, waits, cat_cpu, cat_waits = [], [], [], []
    for _ in range(rounds):
        c, w, cc, cw = idle_doors(1, seconds)
        cpu += c
        waits += w
        cat_cpu.append(cc)
        cat_waits.append(cw)
    print("one door idle at a prompt for %d s (%d rounds): CPU ms %s, waits begun %s" %
          (seconds, rounds, spread(cpu, scale=1e3), spread(waits, digits=0)))
    print("  yardstick, cat idle on a pty: CPU ms %s, waits begun %s" %
          (spread(cat_cpu, scale=1e3), spread(cat_waits, digits=0)))


def section_many(doors=50, seconds=20):
    cpu, waits, cat_cpu, cat_waits = idle_doors(doors, seconds)
    print("%d doors idle at a prompt for %d s: CPU of all %.4f s; per door CPU ms %s, "
          "waits begun %s" % (doors, seconds, sum(cpu), spread(cpu, scale=1e3),
                              spread(waits, digits=0)))
    print("  yardstick, one cat idle beside them: CPU ms %.3f, waits begun %d" %
          (cat_cpu * 1e3, cat_waits))


def screen_file(path, megabytes=10):
    line = ("The tavern's long tale, line %07d: Hestra pours another round for the "
            "guests.")
    with open(path, "w") as f:
        written, n = 0, 0
        while written < megabytes * 1000 * 1000:
            text = (line % n)[:79] + "\r\n"
            f.write(text)
            written += len(text)
            n += 1
    return n


def show(argv, env=None, answer_more=False, keep=None):
    """Seconds from the first byte to the last, the child's CPU seconds, the <More>
    prompts answered, and the seconds the caller waited between a key and its page.
    keep names a file for the bytes received."""
    child, caller = spawn(argv, raw=True, env=env)
    first = None
    last = None
    answered = 0
    waited = 0.0
    key_sent = None
    while True:
        if not caller.read(5.0):
            break
        now = time.perf_counter()
        first = first or now
        last = now
        if answer_more and caller.output.find(b"<More>", caller.seen) >= 0:
            caller.seen = caller.output.rfind(b"<More>") + 6
            if key_sent is not None:
                waited += now - key_sent
            key_sent = time.perf_counter()
            os.write(caller.fd, b" ")
            answered += 1
    _, _, usage = os.wait4(child.pid, 0)
    os.close(caller.fd)
    if keep:
        with open(keep, "wb") as f:
            f.write(caller.output)
    return last - first, usage.ru_utime + usage.ru_stime, answered, waited


def show_by_pty_caller(argv, env=None, answer_more=False):
    """As show, with bench/pty_caller, a caller in C++, in the Python caller's place."""
    arguments = [PTY_CALLER] + (["--answer"] if answer_more else []) + argv
    result = subprocess.run(arguments, env=env, check=True, capture_output=True, text=True)
    wall, cpu, answered, waited = result.stdout.split()
    return float(wall), float(cpu), int(answered), float(waited)


def section_display(rounds):
    with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
        path = os.path.join(directory, "BIG.CLR")
        received = os.path.join(directory, "received.bin")
        lines = screen_file(path)
        prompts = os.path.join(directory, "prompts.bin")
        door = [SHOW_FILE, path]
        replay = [PAGE_REPLAY, received]
        trips = [PAGE_REPLAY, prompts]
        cases = [("door", show, door, door_env(), True), ("replay", show, replay, None, True),
                 ("trips", show, trips, None, True), ("cat", show, ["cat", path], None, False),
                 ("door C", show_by_pty_caller, door, door_env(), True),
                 ("replay C", show_by_pty_caller, replay, None, True),
                 ("trips C", show_by_pty_caller, trips, None, True),
                 ("cat C", show_by_pty_caller, ["cat", path], None, False)]
        # The replay's pages are the door's very bytes, as the caller got them.
        _, _, pages, _ = show(door, env=door_env(), answer_more=True, keep=received)
        with open(prompts, "wb") as f:
            f.write(b"<More>\r\x1b[K" * pages)
        runs = {name: [] for name, _, _, _, _ in cases}
        for _ in range(rounds):
            for name, how, argv, env, answer in cases:
                runs[name].append(how(argv, env=env, answer_more=answer))
        size = os.path.getsize(path) / 1e6

    def walls(name):
        return spread([run[0] for run in runs[name]])

    def cpus(name):
        return spread([run[1] for run in runs[name]])

    print("a %.0f MB screen file of %d lines shown (first byte to last, %d <More> answered), "
          "s: %s; its CPU s: %s" % (size, lines, runs["door"][0][2], walls("door"), cpus("door")))
    print("  of which the caller waited from a key to the <More> after its page, s: %s" %
          spread([run[3] for run in runs["door"]]))
    print("  floor, the door's bytes replayed page by page by a program doing nothing else, "
          "s: %s; its CPU s: %s" % (walls("replay"), cpus("replay")))
    print("  the round trips alone, as many prompts of 6 bytes and nothing between them, "
          "s: %s; its CPU s: %s" % (walls("trips"), cpus("trips")))
    print("  yardstick, cat of the file to the same pty, s: %s; its CPU s: %s" %
          (walls("cat"), cpus("cat")))
    print("  the same four with a caller in C++ (bench/pty_caller): door s: %s, floor s: %s, "
          "round trips s: %s, cat s: %s" %
          (walls("door C"), walls("replay C"), walls("trips C"), walls("cat C")))
    print("  their CPU, s: door %s, floor %s" % (cpus("door C"), cpus("replay C")))

    def cpu_ratios(door, floor):
        return spread([d[1] / f[1] for d, f in zip(runs[door], runs[floor])], digits=2)

    print("  door / floor CPU (per round): %s; with the caller in C++: %s" %
          (cpu_ratios("door", "replay"), cpu_ratios("door C", "replay C")))


def key_to_exit(child, caller, key):
    start = time.perf_counter()
    os.write(caller.fd, key)
    child.wait()
    took = time.perf_counter() - start
    os.close(caller.fd)
    return took


def door_in_a_tmux_pane(directory, server):
    """The door with the sysop's console in a tmux pane of its own, the caller on a pty."""
    make_node(directory)
    master, slave = pty.openpty()
    slave_path = os.ttyname(slave)
    command = ("env TERM=screen-256color HESTRA_LINE=%s HESTRA_CONSOLE=tty %s /CP%s /N1" %
               (slave_path, DOOR, directory))
    subprocess.run(["tmux", "-L", server, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                    "-y", "25", "-c", directory, command], check=True,
                   env={k: v for k, v in os.environ.items() if k != "TMUX"})
    caller = Caller(master)
    caller.wait_for(b"Press a key ...")
    os.close(slave)
    pid = int(subprocess.run(["tmux", "-L", server, "list-panes", "-F", "#{pane_pid}"],
                             check=True, capture_output=True, text=True).stdout.split()[0])
    with open("/proc/%d/comm" % pid) as f:
        if f.read().strip() != "hestra":
            raise SystemExit("the pane's process is not the door")
    return pid, caller


def section_console(rounds, seconds=20):
    settle_binaries()
    peaks, privates, cpu, waits, cat_cpu, cat_waits = [], [], [], [], [], []
    for n in range(rounds):
        server = "hestra-figures-%d-%d" % (os.getpid(), n)
        pid = 0
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            try:
                pid, caller = door_in_a_tmux_pane(directory, server)
                caller.drain(0.2)
                peaks.append(status_field(pid, "VmHWM"))
                privates.append(private_kb(pid))
                cat, cat_caller = spawn(["cat"], raw=True)
                cat_caller.drain(0.05)  # past its start, to its wait for input
                before = (cpu_ns(pid), status_field(pid, "voluntary_ctxt_switches"))
                cat_before = (cpu_ns(cat.pid), status_field(cat.pid, "voluntary_ctxt_switches"))
                time.sleep(seconds)
                after = (cpu_ns(pid), status_field(pid, "voluntary_ctxt_switches"))
                cat_after = (cpu_ns(cat.pid), status_field(cat.pid, "voluntary_ctxt_switches"))
                finish(cat, cat_caller)
                cpu.append((after[0] - before[0]) / 1e9)
                waits.append(after[1] - before[1])
                cat_cpu.append((cat_after[0] - cat_before[0]) / 1e9)
                cat_waits.append(cat_after[1] - cat_before[1])
                os.close(caller.fd)
            finally:
                subprocess.run(["tmux", "-L", server, "kill-server"], stderr=subprocess.DEVNULL)
                while os.path.exists("/proc/%d" % pid):
                    time.sleep(0.01)
    print("with the sysop's console in a tmux pane: peak memory at the title prompt kB %s, "
          "private dirty kB %s" % (spread(peaks, digits=0), spread(privates, digits=0)))
    print("  idle at the prompt for %d s: CPU ms %s, waits begun %s" %
          (seconds, spread(cpu, scale=1e3), spread(waits, digits=0)))
    print("  yardstick, cat idle on a pty in the same seconds: CPU ms %s, waits begun %s" %
          (spread(cat_cpu, scale=1e3), spread(cat_waits, digits=0)))


def section_playerdat(rounds):
    for records in (10, 30000):
        section_startup(rounds, records, "start-up")
        ends, trivial_ends = [], []
        for _ in range(rounds):
            with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
                _, door, caller = to_title_prompt(directory, records)
                caller.key_to_first_byte(b"x")
                for wait, key in [(b"]o, head back home.", b"n"), (b"Press a key ...", b"x")]:
                    caller.wait_for(wait)
                    caller.key_to_first_byte(key)
                caller.wait_for(b"Press a key ...")
                ends.append(key_to_exit(door, caller, b"x"))
            _, child, caller = trivial_at_prompt()
            trivial_ends.append(key_to_exit(child, caller, b"x"))
        print("the last key to the door's exit, the record saved (%d records), ms: %s" %
              (records, spread(ends, scale=1e3, digits=2)))
        print("  yardstick, the trivial program's key to its exit, ms: %s" %
              spread(trivial_ends, scale=1e3, digits=2))


def section_info(rounds):
    """The INFO file's write-back at the end of a visit, under strace: the write calls to
    the new file and every call on it from its open to its close, beside its lines."""
    writes, calls, lines = [], [], []
    for _ in range(rounds):
        with tempfile.TemporaryDirectory(prefix="hestra-bench-") as directory:
            make_node(directory)
            log = os.path.join(directory, "strace.log")
            play_traced_visit(directory, ["-y", "-o", log])
            on_file = re.compile(r"\d+<[^>]*/INFO\$[^/>]*\.1>")  # the temporary, not INFO.1
            traced = [line for line in open(log) if on_file.search(line)]
            writes.append(sum(1 for line in traced if re.search(r"\bwritev?\(", line)))
            calls.append(len(traced))
            with open(os.path.join(directory, "INFO.1"), "rb") as f:
                lines.append(f.read().count(b"\r\n"))
    print("the INFO file written back at the end of a visit (%d rounds): write calls %s, "
          "all calls on the new file from its open to its close %s" %
          (rounds, spread(writes, digits=0), spread(calls, digits=0)))
    print("  yardstick, the lines it holds (a write a line): %s" % spread(lines, digits=0))


def section_paths(rounds, entries=(10, 50000)):
    """CPU to the title prompt with the node's directory in a parent of 10 entries and in
    one of 50,000 (the node's directory counted), every name on the /CP path lower case on
    disk (the door upper-cases the command tail); then the node's directory in mixed case,
    which only a listing of the parent finds. Rounds alternate."""
    low, high = entries[0], entries[-1]
    kinds = [(low, "node1"), (high, "node1"), (high, "Node1")]
    cpu = {kind: [] for kind in kinds}
    with tempfile.TemporaryDirectory(prefix="hb-", dir="/tmp") as scratch:
        for count in entries:
            parent = os.path.join(scratch, "p%d" % count)
            os.mkdir(parent)
            for n in range(count - 1):
                open(os.path.join(parent, "entry%05d" % n), "w").close()
        for _ in range(rounds):
            for kind in kinds:
                node = os.path.join(scratch, "p%d" % kind[0], kind[1])
                _, door, caller = to_title_prompt(node)
                cpu[kind].append(cpu_ns(door.pid))
                finish(door, caller)
                shutil.rmtree(node)
    print("CPU to the title prompt, the node's parent holding %d entries (%d rounds), ms: %s" %
          (high, rounds, spread(cpu[kinds[1]], scale=1e-6, digits=2)))
    print("  yardstick, the same with %d entries, ms: %s; ratio of the medians %.2f" %
          (low, spread(cpu[kinds[0]], scale=1e-6, digits=2),
           statistics.median(cpu[kinds[1]]) / statistics.median(cpu[kinds[0]])))
    print("  the node's directory named in mixed case on disk (Node1), read once a run, ms: %s; "
          "ratio %.2f" % (spread(cpu[kinds[2]], scale=1e-6, digits=2),
                          statistics.median(cpu[kinds[2]]) / statistics.median(cpu[kinds[0]])))


def google_benchmark(program, rounds):
    """Each benchmark's time per iteration, min/median/max over the repetitions."""
    result = subprocess.run([os.path.join(BUILD, "bench", program), "--benchmark_min_time=0.3",
                             "--benchmark_repetitions=%d" % rounds, "--benchmark_format=json"],
                            check=True, capture_output=True, text=True)
    import json
    times = {}
    for run in json.loads(result.stdout)["benchmarks"]:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"], []).append(run["real_time"] / 1e3)
    for name, values in times.items():
        print("%s (%d repetitions), us per iteration: %s" % (name, rounds, spread(values)))


def main():
    if any(arg in ("-h", "--help") for arg in sys.argv[1:]):
        print(__doc__)
        return
    if any(arg.startswith("-") for arg in sys.argv[1:]):
        raise SystemExit(__doc__)
    sections = sys.argv[1:] or ["startup", "startupcalls", "startupcpu", "memory", "keys", "visit",
                                "idle", "many", "display", "playerdat", "console", "paths", "info",
                                "output", "interpreter"]
    print("door %s; %s" % (DOOR, os.uname().release))
    for name in sections:
        if name == "startup":
            section_startup(9, paused=True)
        elif name == "startupcalls":
            section_startup_calls()
        elif name == "startupcpu":
            section_startup_cpu(60)
        elif name == "startupbefore":
            section_startup_before(30)
        elif name == "memory":
            section_memory(5)
        elif name == "keys":
            section_keys(5, 200)
        elif name == "visit":
            section_visit(5)
        elif name == "idle":
            section_idle(3)
        elif name == "many":
            section_many()
        elif name == "display":
            section_display(5)
        elif name == "playerdat":
            section_playerdat(5)
        elif name == "console":
            section_console(3)
        elif name == "info":
            section_info(3)
        elif name == "paths":
            section_paths(9)
        elif name == "output":
            google_benchmark("output_path", 5)
        elif name == "interpreter":
            google_benchmark("interpreter_vs_libvterm", 5)
        else:
            raise SystemExit("no section %s" % name)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
