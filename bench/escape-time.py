#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How a terminal's key sequences and a person's Esc and then a key arrive at the door's end of
the line through real clients over a slow link: what the door's escape time rests on.

    sudo python3 bench/escape-time.py [rounds [links, as their numbers from 0: 0,2]]

Two network namespaces of its own, joined by vde_switch and vde-wirefilter (the kernel here has
no netem), carry each client's connection over each link below; the link's round trip, by
ping in the same run, is the yardstick. The script is the caller's terminal: it writes each
key's bytes to the client's pty in one write, as a terminal does, and the door's end records
when each read brought which bytes (CLOCK_MONOTONIC, one clock for both ends). Per client and
link it prints how many of the sequences came in one read and the largest gap within one,
and, for an Esc key and then x written 100 ms later, the gap between them as written and as
they came. Needs root, vde-switch, vde-wirefilter, iputils-ping, inetutils-telnet, busybox,
putty-tools, openssh-client and -server, netcat-openbsd and socat; it removes what it made.
"""
import json
import os
import pty
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# What a terminal sends: cursor up, F1 (VT), F1 (Linux console), F5, Shift-F1, a cursor report.
SEQUENCES = [b"\x1b[A", b"\x1bOP", b"\x1b[[A", b"\x1b[15~", b"\x1b[1;2P", b"\x1b[24;80R"]
PERSON_GAP = 0.100  # an Esc key and then x, a tenth of a second apart
LINKS = [  # name, wirefilter's arguments (each way)
    ("direct", []),
    ("60 ms +-10 ms each way", ["-d", "60+10"]),
    ("150 ms +-20 ms each way", ["-d", "150+20"]),
    ("2400 bit/s, 60 ms each way", ["-d", "60", "-b", "300"]),
]
DOOR_ADDRESS = "10.77.0.2"  # inside this script's own namespaces only
CALLER_ADDRESS = "10.77.0.1"


def run(*arguments, check=True):
    return subprocess.run(list(arguments), check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout


def receive(port, mode, log_path):
    """The door's end: takes one call and records each read; in telnet mode it asks for
    character mode as the door does and leaves the commands out."""
    log = open(log_path, "w", buffering=1)
    if port == "pty":
        import tty
        tty.setraw(0)
        source = 0
    else:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((DOOR_ADDRESS, int(port)))
        listener.listen(1)
        log.write(json.dumps({"listening": True}) + "\n")
        call, _ = listener.accept()
        if mode == "telnet":
            call.sendall(b"\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03")  # WILL ECHO, WILL SGA, DO SGA
        source = call.fileno()
    log.write(json.dumps({"connected": True}) + "\n")
    state = "data"
    while True:
        data = os.read(source, 4096)
        now = time.monotonic_ns()
        if not data:
            break
        kept = bytearray()
        for byte in data:
            if mode != "telnet":
                kept.append(byte)
            elif state == "data":
                state = "iac" if byte == 0xFF else "data"
                if state == "data":
                    kept.append(byte)
            elif state == "iac":
                state = {0xFA: "sb", 0xFB: "opt", 0xFC: "opt", 0xFD: "opt", 0xFE: "opt"}.get(
                    byte, "data")
                if byte == 0xFF:
                    kept.append(byte)
            elif state == "opt":
                state = "data"
            elif state == "sb":
                state = "sbiac" if byte == 0xFF else "sb"
            elif state == "sbiac":
                state = "data" if byte == 0xF0 else "sb"
        if kept:
            log.write(json.dumps({"t": now, "b": kept.hex()}) + "\n")


class Link:
    def __init__(self, work, filter_arguments):
        self.work = work
        self.tag = str(os.getpid())
        self.caller, self.door = "hc" + self.tag, "hd" + self.tag
        self.group = None
        try:
            self.open(filter_arguments)
        except BaseException:
            self.close()
            raise

    def open(self, filter_arguments):
        work = self.work = tempfile.mkdtemp(dir=self.work)
        for ns in (self.caller, self.door):
            run("ip", "netns", "add", ns)
        for ns, address, tap in ((self.caller, CALLER_ADDRESS, "tc"),
                                 (self.door, DOOR_ADDRESS, "td")):
            run("ip", "netns", "exec", ns, "vde_switch", "--daemon", "--hub", "--tap", tap,
                "--sock", f"{work}/{tap}.sock", "--pidfile", f"{work}/{tap}.pid")
            run("ip", "netns", "exec", ns, "ip", "addr", "add", address + "/24", "dev", tap)
            run("ip", "netns", "exec", ns, "ip", "link", "set", tap, "up")
            run("ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up")
        command = " ".join(["wirefilter", "-v", f"{work}/tc.sock:{work}/td.sock"] +
                           filter_arguments)
        # wirefilter ends when its standard input does.
        self.group = subprocess.Popen(["sh", "-c", f"sleep infinity | {command}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
        for _ in range(100):
            if "0% packet loss" in run("ip", "netns", "exec", self.caller, "ping", "-c", "1",
                                       "-W", "2", DOOR_ADDRESS, check=False):
                break
        else:
            raise RuntimeError("the link does not carry ping")

    def round_trip(self):
        # A second apart, so that no ping waits behind another on the slow link.
        out = run("ip", "netns", "exec", self.caller, "ping", "-c", "5", "-i", "1",
                  DOOR_ADDRESS)
        return [float(part.split("=")[1].split()[0]) for part in out.split()
                if part.startswith("time=")]

    def close(self):
        if self.group is not None:
            os.killpg(self.group.pid, signal.SIGTERM)
            self.group.wait()
        for tap in ("tc", "td"):
            try:
                os.kill(int(open(f"{self.work}/{tap}.pid").read()), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        for ns in (self.caller, self.door):
            run("ip", "netns", "delete", ns, check=False)


def start_sshd(link, work):
    os.makedirs("/run/sshd", exist_ok=True)
    key = f"{work}/caller_key"
    if not os.path.exists(key):
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key)
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{work}/host_key")
        os.rename(key + ".pub", f"{work}/authorized_keys")
    with open(f"{work}/sshd_config", "w") as config:
        config.write(f"""Port 2222
ListenAddress {DOOR_ADDRESS}
HostKey {work}/host_key
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AuthorizedKeysFile {work}/authorized_keys
PidFile {work}/sshd.pid
ForceCommand {sys.executable} {os.path.abspath(__file__)} --receive pty raw {work}/door.log
""")
    return subprocess.Popen(["ip", "netns", "exec", link.door, "/usr/sbin/sshd", "-D", "-e",
                             "-f", f"{work}/sshd_config"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def clients(work):
    at = f"{DOOR_ADDRESS}"
    ssh = ["ssh", "-tt", "-F", "/dev/null", "-i", f"{work}/caller_key", "-o",
           "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
           "LogLevel=ERROR", "-p", "2222", "root@" + at]
    return [  # name, command, the door's end
        ("inetutils telnet", ["telnet", at, "2323"], "telnet"),
        ("busybox telnet", ["busybox", "telnet", at, "2323"], "telnet"),
        ("plink -telnet", ["plink", "-telnet", "-P", "2323", at], "telnet"),
        ("openssh", ssh, "ssh"),
        ("nc, stty raw", ["sh", "-c", f"stty raw -echo; exec nc {at} 2323"], "raw"),
        ("socat -,raw,echo=0", ["socat", "-,raw,echo=0", f"TCP:{at}:2323"], "raw"),
    ]


def wait_for(path, key, seconds=90):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and f'"{key}"' in open(path).read():
            return True
        time.sleep(0.05)
    return False


def play(link, work, command, end, rounds):
    """One call: the terminal's writes (their bytes and times) and the door's reads."""
    log = f"{work}/door.log"
    if os.path.exists(log):
        os.remove(log)
    door = sshd = None
    if end == "ssh":
        sshd = start_sshd(link, work)
        time.sleep(0.5)
    else:
        door = subprocess.Popen(["ip", "netns", "exec", link.door, sys.executable,
                                 os.path.abspath(__file__), "--receive", "2323", end, log])
        if not wait_for(log, "listening"):
            raise RuntimeError("the door's end did not listen")
    pid, master = pty.fork()
    if pid == 0:
        os.execvp("ip", ["ip", "netns", "exec", link.caller] + command)
    shown = threading.Thread(target=drain, args=(master,), daemon=True)
    shown.start()
    if not wait_for(log, "connected"):
        raise RuntimeError("no call came: " + " ".join(command))
    time.sleep(2)  # the client's negotiation and its terminal's set-up
    writes = []
    for _ in range(rounds):
        for sequence in SEQUENCES:
            writes.append(("sequence", os.write(master, sequence) and sequence,
                           time.monotonic_ns()))
            time.sleep(0.25)
        writes.append(("esc", os.write(master, b"\x1b") and b"\x1b", time.monotonic_ns()))
        time.sleep(PERSON_GAP)
        writes.append(("key", os.write(master, b"x") and b"x", time.monotonic_ns()))
        time.sleep(0.4)
    sent = sum(len(write[1]) for write in writes)
    deadline = time.monotonic() + 180  # a slow link still carries what waited in its queue
    while received(log) < sent and time.monotonic() < deadline:
        time.sleep(0.2)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    for process in (door, sshd):
        if process is not None:
            process.terminate()
            process.wait()
    reads = [json.loads(line) for line in open(log) if '"t"' in line]
    return writes, reads


def received(log):
    return sum(len(json.loads(line)["b"]) // 2 for line in open(log) if '"t"' in line)


def drain(master):
    try:
        while select.select([master], [], [], 5)[0]:
            if not os.read(master, 65536):
                break
    except OSError:
        pass


def measure(writes, reads):
    arrived = []  # the time each byte came, in order
    for read in reads:
        arrived += [read["t"]] * len(bytes.fromhex(read["b"]))
    at, gaps, whole, person, written = 0, [], 0, [], []
    esc_written = esc_came = None
    sent = b"".join(w[1] for w in writes)
    came = b"".join(bytes.fromhex(r["b"]) for r in reads)
    if not came.startswith(sent[:len(came)]) or len(came) < len(sent):
        return None  # the client changed or lost bytes
    for kind, data, written_at in writes:
        times = arrived[at:at + len(data)]
        at += len(data)
        if kind == "sequence":
            gaps.append((times[-1] - times[0]) / 1e6)
            whole += times[-1] == times[0]
        elif kind == "esc":
            esc_written, esc_came = written_at, times[0]
        else:
            written.append((written_at - esc_written) / 1e6)
            person.append((times[0] - esc_came) / 1e6)
    return gaps, whole, written, person


def spread(values):
    return f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f}"


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--receive":
        receive(*sys.argv[2:5])
        return
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    chosen = [int(n) for n in sys.argv[2].split(",")] if len(sys.argv) > 2 else range(len(LINKS))
    work = tempfile.mkdtemp(prefix="hestra-escape-")
    print("| link | round trip, ping (ms) | client | sequences in one read | largest gap in a "
          "sequence (ms) | Esc to x, written (ms) | Esc to x, as they came (ms) | Esc and x in "
          "one read | Esc to x, the least apart (ms) |")
    print("|---|---|---|---|---|---|---|---|---|")
    try:
        for name, arguments in (LINKS[n] for n in chosen):
            link = Link(work, arguments)
            try:
                trip = spread(link.round_trip())
                for client, command, end in clients(work):
                    writes, reads = play(link, work, command, end, rounds)
                    figures = measure(writes, reads)
                    if figures is None:
                        print(f"| {name} | {trip} | {client} | bytes changed or lost | | | |")
                        continue
                    gaps, whole, written, person = figures
                    apart = [gap for gap in person if gap > 0]
                    least = f"{min(apart):.1f}" if apart else "none apart"
                    print(f"| {name} | {trip} | {client} | {whole} of {len(gaps)} | "
                          f"{max(gaps):.1f} | {spread(written)} | {spread(person)} | "
                          f"{len(person) - len(apart)} of {len(person)} | {least} |",
                          flush=True)
            finally:
                link.close()
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
