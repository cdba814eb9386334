#!/usr/bin/python3
"""Whole runs of the engine program against their time limits: how long a run takes,
how much of that is reading the job and how much the search, the peak memory, the
stock used and the pieces left.

    python3 bench/limit_bench.py [--program build/bin/QuorvelForAutomation] [--runs N] CASE ...

Each CASE is one run:
  kinds:K:S[:CONFIG]   a job of K piece kinds of two pieces each (100-599 x 50-349 mm, a
                       fixed seed) on S sheets of 2800 x 2070 mm, kerf 4
  mixed:N:K:S[:CONFIG] N pieces of K kinds (80-899 x 50-599 mm, a fixed seed) on S stock
                       sizes (1200-3099 x 600-2099 mm, 40 of each), kerf 4: stock for them all
  example[:CONFIG]     the shipped example, examples/input.json
  example*N[:CONFIG]   the example with N times the quantity of each piece and stock item
  strips[:CONFIG]      the example with its ten 562 x 290 mm wall shelves cut into strips of
                       7 mm (41 each: 410 pieces of 562 x 7 mm)
  shelfstrips[:CONFIG] the example with its ten wall shelves made strips of 9 x 290 mm,
                       narrower than its panel saw's minimum cut of 30 mm (235 pieces)
  equal:N[:CONFIG]     N equal pieces of 60 x 40 mm on sheets of 2800 x 2070 mm with 10 mm
                       trims, kerf 3 (about 1,500 on each sheet)
  tiny:N[:CONFIG]      N pieces of 5-14 mm squares (ten sizes, N/10 of each) on the same
                       sheets (every piece on one sheet)
  narrow:N[:CONFIG]    N long narrow strips (twelve sizes, N/12 of each: 2-5 mm wide,
                       2,623-2,700 mm long) on the same sheets (about 270 on each sheet)
  fine:N[:CONFIG]      N strips of 1-2 mm without a kerf (three in four 2,000 x 1 mm, the
                       others 1,500 x 2 mm) on sheets of 2800 x 2070 mm without trims, on a
                       saw without a minimum cut (about 1,400 on each sheet)
  bars:N:SEED[:CONFIG] a bar job of N pieces of 600-3000 mm (10-50 % of the bar, square ends,
                       drawn from SEED) on 6000 mm bars of a 40 mm profile, kerf 3, on a saw
                       that cuts slants (so every bar goes through the bar search)
  longbars:N:SEED[:CONFIG]  the same with pieces of 1200-4800 mm (20-80 % of the bar)
CONFIG is a settings file (default examples/config.json); "max=SECONDS" instead takes
examples/config.json with every profile's "maxTime" set to SECONDS, and "all=SECONDS"
every profile of it active, with "maxTime" and "maxTimeSingle" set to SECONDS.

For every run it prints one line: wall seconds of the whole run, of reading (until the
program prints "Optimizing...") and of the search with the writing of the plan (from
then until it exits), processor seconds, peak memory (the process's maximum resident
set; it counts the small process the program was started from, about 10 MiB), stock items
used and left, pieces used and left, and the exit code.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def many_kinds_job(path, kinds, sheets):
    rng = random.Random(1)
    job = {"defaultUnits": {"length": "mm"},
           "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"}],
           "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "deviceId": 1, "kerf": 4}],
           "stock": [{"id": 10, "materialId": 1, "length": 2800, "width": 2070, "quantity": sheets}],
           "pieces": [{"id": 1000 + k, "materialId": 1, "length": rng.randrange(100, 600),
                       "width": rng.randrange(50, 350), "quantity": 2} for k in range(kinds)]}
    with open(path, "w") as f:
        json.dump(job, f)


def mixed_job(path, count, kinds, sizes):
    rng = random.Random(3)
    stock = [{"id": 10 + k, "materialId": 1, "length": rng.randrange(1200, 3100), "width": rng.randrange(600, 2100),
              "quantity": 40} for k in range(sizes)]
    pieces = [{"id": 100 + k, "materialId": 1, "length": rng.randrange(80, 900), "width": rng.randrange(50, 600),
               "quantity": count // kinds + (1 if k < count % kinds else 0)} for k in range(kinds)]
    job = {"defaultUnits": {"length": "mm"},
           "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"}],
           "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "deviceId": 1, "kerf": 4}],
           "stock": stock, "pieces": pieces}
    with open(path, "w") as f:
        json.dump(job, f)


def scaled_example(path, times):
    with open(os.path.join(ROOT, "examples", "input.json")) as f:
        job = json.load(f)
    for entry in job["pieces"] + job["stock"]:
        entry["quantity"] = entry.get("quantity", 1) * times
    with open(path, "w") as f:
        json.dump(job, f)


def shelf_strips_example(path):
    with open(os.path.join(ROOT, "examples", "input.json")) as f:
        job = json.load(f)
    for entry in job["pieces"]:
        if entry.get("description") == "Wall shelf 562x290":
            entry["length"] = 9
    with open(path, "w") as f:
        json.dump(job, f)


def strips_example(path):
    with open(os.path.join(ROOT, "examples", "input.json")) as f:
        job = json.load(f)
    for entry in job["pieces"]:
        if entry.get("description") == "Wall shelf 562x290":
            entry["quantity"] = entry.get("quantity", 1) * (entry["width"] // 7)
            entry["width"] = 7
    with open(path, "w") as f:
        json.dump(job, f)


def small_pieces_job(path, count, shape):
    if shape == "tiny":
        kinds = [(5 + k, 5 + k) for k in range(10)]
    elif shape == "narrow":
        kinds = [(2700 - 7 * k, 2 + k % 4) for k in range(12)]
    else:
        kinds = [(60, 40)]
    job = {"defaultUnits": {"length": "mm"},
           "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"}],
           "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "deviceId": 1, "kerf": 3}],
           "stock": [{"id": 10, "materialId": 1, "length": 2800, "width": 2070, "quantity": 40,
                      "edging": {"left": 10, "right": 10, "top": 10, "bottom": 10}}],
           "pieces": [{"id": 100 + k, "materialId": 1, "length": l, "width": w, "quantity": count // len(kinds)}
                      for k, (l, w) in enumerate(kinds)]}
    with open(path, "w") as f:
        json.dump(job, f)


def fine_strips_job(path, count):
    job = {"defaultUnits": {"length": "mm"},
           "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d", "minCutWidth": 0,
                        "edgingCuts": "optimal"}],
           "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 19, "deviceId": 1, "kerf": 0}],
           "stock": [{"id": 10, "materialId": 1, "length": 2800, "width": 2070, "quantity": 40}],
           "pieces": [{"id": 1, "materialId": 1, "length": 2000, "width": 1, "quantity": count - count // 4},
                      {"id": 2, "materialId": 1, "length": 1500, "width": 2, "quantity": count // 4}]}
    with open(path, "w") as f:
        json.dump(job, f)


def bars_job(path, count, seed, low, high):
    rng = random.Random(seed)
    job = {"defaultUnits": {"length": "mm"},
           "devices": [{"id": 1, "title": "Bar saw", "materialKind": "1d", "slants": {"supported": True}}],
           "materials": [{"id": 1, "title": "Profile", "kind": "1d", "width": 40, "thickness": 20, "deviceId": 1,
                          "kerf": 3, "reuseWaste": {"enabled": False}}],
           "stock": [{"id": 10, "materialId": 1, "length": 6000, "quantity": count}],
           "pieces": [{"id": 100 + k, "materialId": 1, "length": rng.randrange(low, high + 1), "quantity": 1}
                      for k in range(count)]}
    with open(path, "w") as f:
        json.dump(job, f)


def config_path(choice, folder):
    if not choice:
        return os.path.join(ROOT, "examples", "config.json")
    if choice.startswith("max=") or choice.startswith("all="):
        with open(os.path.join(ROOT, "examples", "config.json")) as f:
            config = json.load(f)
        every = choice.startswith("all=")
        for profile in config["profiles"]:
            limits = profile.setdefault("limits", {})
            limits["maxTime"] = {"enabled": True, "limit": float(choice[4:])}
            if every:
                limits["maxTimeSingle"] = {"enabled": True, "limit": float(choice[4:])}
                profile["active"] = True
        path = os.path.join(folder, "config-%s-%s.json" % (choice[:3], choice[4:]))
        with open(path, "w") as f:
            json.dump(config, f)
        return path
    return choice


def run(program, job, config, folder):
    env = dict(os.environ, VM_APPDATA=folder, VM_RUNTIME_DIR=folder, VM_RUN_NAME_SUFFIX="lb%d" % os.getpid())
    plan = os.path.join(folder, "plan.json")
    started = time.monotonic()
    child = subprocess.Popen([program, "-c", config, "-i", job, "-o", plan], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    out = b""
    searching = None
    while True:
        chunk = os.read(child.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
        if searching is None and b"Optimizing..." in out:
            searching = time.monotonic()
    _, status, usage = os.wait4(child.pid, 0)
    ended = time.monotonic()
    child.returncode = os.waitstatus_to_exitcode(status)
    text = out.decode("utf-8", "replace")
    figures = {}
    for key in ("Used stock items", "Left stock items", "Used pieces", "Left pieces"):
        m = re.search(re.escape(key) + r"\s*:\s*(\d+)", text)
        figures[key] = int(m.group(1)) if m else None
    searching = searching or ended
    return {"wall": ended - started, "read": searching - started, "search": ended - searching,
            "cpu": usage.ru_utime + usage.ru_stime, "peakMiB": usage.ru_maxrss / 1024.0,
            "exit": child.returncode, "noResults": "No results found" in text, **figures}


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--write-job":
        many_kinds_job(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    # One run from a small process of its own, its figures as JSON (for bench/figures.py, a
    # large process: the peak memory of a child counts the process it was forked from).
    if len(sys.argv) == 6 and sys.argv[1] == "--run-one":
        print(json.dumps(run(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bin", "QuorvelForAutomation"))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("cases", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="limit-bench-") as folder:
        print("%-28s %7s %7s %7s %7s %8s %5s %5s %7s %8s %4s" %
              ("case", "wall s", "read s", "search", "cpu s", "peak MiB", "stock", "left", "pieces", "left", "exit"))
        for case in args.cases:
            job, config = case_files(case, folder)
            for _ in range(args.runs):
                r = run(args.program, job, config, folder)
                print("%-28s %7.2f %7.2f %7.2f %7.2f %8.0f %5s %5s %7s %8s %4d%s" %
                      (case, r["wall"], r["read"], r["search"], r["cpu"], r["peakMiB"], r["Used stock items"],
                       r["Left stock items"], r["Used pieces"], r["Left pieces"], r["exit"],
                       "  no results" if r["noResults"] else ""), flush=True)


def case_files(case, folder):
    """The job and the configuration of a case, written into folder where they are made."""
    parts = case.split(":")
    if parts[0] == "kinds":
        kinds, sheets = int(parts[1]), int(parts[2])
        job = os.path.join(folder, "kinds-%d-%d.json" % (kinds, sheets))
        if not os.path.exists(job):
            # Written by a child, so that this process stays small: the peak memory of
            # a run (ru_maxrss) counts the memory of the process it was forked from.
            subprocess.run([sys.executable, __file__, "--write-job", job, str(kinds), str(sheets)], check=True)
        return job, config_path(":".join(parts[3:]), folder)
    if parts[0] == "example":
        return os.path.join(ROOT, "examples", "input.json"), config_path(":".join(parts[1:]), folder)
    if parts[0].startswith("example*"):
        times = int(parts[0][8:])
        job = os.path.join(folder, "example-%d.json" % times)
        if not os.path.exists(job):
            scaled_example(job, times)
        return job, config_path(":".join(parts[1:]), folder)
    if parts[0] == "strips":
        job = os.path.join(folder, "example-strips.json")
        if not os.path.exists(job):
            strips_example(job)
        return job, config_path(":".join(parts[1:]), folder)
    if parts[0] in ("equal", "tiny", "narrow"):
        count = int(parts[1])
        job = os.path.join(folder, "%s-%d.json" % (parts[0], count))
        if not os.path.exists(job):
            small_pieces_job(job, count, parts[0])
        return job, config_path(":".join(parts[2:]), folder)
    if parts[0] == "shelfstrips":
        job = os.path.join(folder, "example-shelf-strips.json")
        if not os.path.exists(job):
            shelf_strips_example(job)
        return job, config_path(":".join(parts[1:]), folder)
    if parts[0] == "mixed":
        count, kinds, sizes = int(parts[1]), int(parts[2]), int(parts[3])
        job = os.path.join(folder, "mixed-%d-%d-%d.json" % (count, kinds, sizes))
        if not os.path.exists(job):
            mixed_job(job, count, kinds, sizes)
        return job, config_path(":".join(parts[4:]), folder)
    if parts[0] == "fine":
        count = int(parts[1])
        job = os.path.join(folder, "fine-%d.json" % count)
        if not os.path.exists(job):
            fine_strips_job(job, count)
        return job, config_path(":".join(parts[2:]), folder)
    if parts[0] in ("bars", "longbars"):
        count, seed = int(parts[1]), int(parts[2])
        job = os.path.join(folder, "%s-%d-%d.json" % (parts[0], count, seed))
        if not os.path.exists(job):
            bars_job(job, count, seed, *((600, 3000) if parts[0] == "bars" else (1200, 4800)))
        return job, config_path(":".join(parts[3:]), folder)
    sys.exit("limit_bench: unknown case %s" % case)


if __name__ == "__main__":
    main()
