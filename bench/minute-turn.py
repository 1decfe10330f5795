#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A time limit due at the next turn of the minute: how long after the wall clock's turn each
door ends, less its one-second ending pause, beside a sleeper woken for the same turn.

    python3 bench/minute-turn.py [rounds] [other door binaries to set beside it ...]

The door is BUILD_DIR's (build-bench by default), in local mode with no console on a node of
hestra-mknode with 3 minutes left; it starts a few seconds before a turn, as its first key wait
then begins less than six seconds before it. Each round waits for a turn: about a minute a
round, two when a door ends a minute late.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

build = os.environ.get("BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build-bench"))
mknode = os.path.join(build, "hestra-mknode")
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
doors = [os.path.join(build, "hestra")] + sys.argv[2:]
lead = 4.5  # seconds before the turn the doors start

work = tempfile.mkdtemp(prefix="hmt-", dir="/tmp")  # short: LORD's node file holds 30
results = {door: [] for door in doors}
slept = []
for r in range(rounds):
    nodes = [os.path.join(work, f"{r}-{n}") for n in range(len(doors))]
    for node in nodes:
        subprocess.run([mknode, node, "--port", "0", "--time", "3", "--player", "Ann"],
                       check=True, stdout=subprocess.DEVNULL)
    turn = (int(time.time() // 60) + 1) * 60
    if turn - time.time() < lead + 0.5:
        turn += 60
    time.sleep(turn - lead - time.time())
    running = {}
    for door, node in zip(doors, nodes):
        running[door] = subprocess.Popen(
            [door, "/CP" + node, "/N1"], cwd=node, env=dict(os.environ, HESTRA_CONSOLE="none"),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(max(0.0, turn - time.time()))
    slept.append(time.time() - turn)
    while running:
        for door, process in list(running.items()):
            if process.poll() is not None:
                results[door].append(time.time() - turn - 1.0)
                del running[door]
        time.sleep(0.001)
shutil.rmtree(work)


def row(name, values):
    v = sorted(values)
    print(f"{name}: {v[0] * 1000:.1f} / {v[len(v) // 2] * 1000:.1f} / {v[-1] * 1000:.1f} ms")


for door in doors:
    row(door, results[door])
row("sleep to the turn (yardstick)", slept)
