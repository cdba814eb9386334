#!/usr/bin/env python3
"""Estimates the wall time of a cold build on a machine with fewer cores.

Usage: build-schedule.py BUILD_DIR CPU_SECONDS [CORES]

Reads the step times of the last build from BUILD_DIR/.ninja_log, scales them so that
they add up to CPU_SECONDS (the processor time the build measured, which is more
faithful than step times taken on a busy machine), and plays the build graph
(`ninja -t graph`) on CORES workers, each step started as soon as its inputs are there
and a worker is free. Prints the longest chain of steps and the estimated wall time.
"""
import collections
import heapq
import re
import subprocess
import sys


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    build_dir, cpu = sys.argv[1], float(sys.argv[2])
    cores = int(sys.argv[3]) if len(sys.argv) == 4 else 2

    step_time = {}
    with open(f"{build_dir}/.ninja_log") as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, output, _ = line.rstrip("\n").split("\t")
            step_time[output] = (int(end) - int(start)) / 1000.0
    total = sum(step_time.values()) or 1.0
    scale = cpu / total

    graph = subprocess.run(["ninja", "-C", build_dir, "-t", "graph"], check=True,
                           capture_output=True, text=True).stdout
    label = dict(re.findall(r'"(0x[0-9a-f]+)" \[label="([^"]*)"', graph))
    succ, pred = collections.defaultdict(set), collections.defaultdict(set)
    for a, b in re.findall(r'"(0x[0-9a-f]+)" -> "(0x[0-9a-f]+)"', graph):
        succ[a].add(b)
        pred[b].add(a)
    nodes = set(label) | set(succ) | set(pred)

    def cost(node):
        return step_time.get(label.get(node, ""), 0.0) * scale

    # Topological order without recursion (the graph has thousands of nodes).
    indegree = {n: len(pred[n]) for n in nodes}
    order, stack = [], [n for n in nodes if indegree[n] == 0]
    while stack:
        n = stack.pop()
        order.append(n)
        for m in succ[n]:
            indegree[m] -= 1
            if indegree[m] == 0:
                stack.append(m)
    finish = {}
    for n in order:
        finish[n] = max((finish[p] for p in pred[n]), default=0.0) + cost(n)
    chain, n = [], max(finish, key=finish.get)
    while n is not None:
        if cost(n) > 0:
            chain.append((cost(n), label.get(n, n)))
        n = max(pred[n], key=finish.get) if pred[n] else None
    print(f"{build_dir}: {cpu:.0f} s of processor time, longest chain {max(finish.values()):.0f} s")
    for seconds, name in chain[:6]:
        print(f"  {seconds:6.1f} s  {name}")

    # Steps start in the order they become ready, as ninja starts them.
    indegree = {n: len(pred[n]) for n in nodes}
    ready = collections.deque(n for n in nodes if indegree[n] == 0)
    running, now = [], 0.0
    while ready or running:
        while ready and len(running) < cores:
            n = ready.popleft()
            heapq.heappush(running, (now + cost(n), id(n), n))
        now, _, n = heapq.heappop(running)
        for m in succ[n]:
            indegree[m] -= 1
            if indegree[m] == 0:
                ready.append(m)
    print(f"  estimated wall time on {cores} cores: {now:.0f} s ({now / 60:.1f} min)")


if __name__ == "__main__":
    main()
