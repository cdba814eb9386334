#!/usr/bin/env python3
"""The figures of docs/benchmarks.md: every table is measured by one command and carries
the stamp of the sources it measured, and a check tells a table measured by another
build from one of this build.

    python3 bench/figures.py list
    python3 bench/figures.py measure TABLE... [--build DIR]    ("all": every table)
    python3 bench/figures.py check [--page PAGE]
    python3 bench/figures.py stamp TABLE

A table's stamp is a hash of the source files its benchmark runs (the libraries, the
benchmark and its inputs; their tests and the pages are not part of it): the same
sources give the same stamp on any machine. "measure" runs the benchmark on the
optimised build (default build/), keeps what it printed in bench/figures/TABLE.json
with the stamp, the machine and its load, and writes the table into the page between
its markers:

    <!-- figures: TABLE -->
    | ... the table ... |
    Measured ... build stamp `STAMP` ...
    <!-- end of figures -->

"check" runs no benchmark. For every table it checks that the page holds it, that the
page's text is the one its kept output gives (so every figure comes from that output),
that the stamp on the page is that output's, and that the sources still give that stamp:
a table whose sources changed since it was measured is named with the command that
measures it again. Exit code 0 when every table holds, 1 otherwise.
"""
import argparse
import hashlib
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
KEPT = ROOT / "bench" / "figures"
PAGE = ROOT / "docs" / "benchmarks.md"
BEGIN = re.compile(r"^<!-- figures: ([a-z0-9-]+) -->$")
END = "<!-- end of figures -->"

# The sources the figures depend on, by the code they run (folders without their tests).
BUILD = ["CMakeLists.txt", "cmake"]
BASE = BUILD + ["libsrc/VmBase", "libsrc/VmPlatform"]
DOMAIN = BASE + ["Kernel/Common/Domain"]
ENGINE = DOMAIN + ["Kernel/Engine"]
SEARCH = ENGINE + ["Kernel/Common/Optimization"]
READERS = SEARCH + ["Kernel/Common/Formats"]
PROGRAM = READERS + ["automation/engine", "nesting"]
LAYOUT = SEARCH + ["bench/LayoutBench.cpp", "bench/LayoutBenchRun.cpp", "bench/LayoutBenchRun.h",
                   "bench/layout_bench.cmake"]


def source_files(sources):
    files = set()
    for source in sources:
        path = ROOT / source
        if path.is_file():
            files.add(path)
        elif path.is_dir():
            for f in path.rglob("*"):
                parts = f.relative_to(ROOT).parts
                if f.is_file() and not ({"tests", "fuzz", "__pycache__"} & set(parts)):
                    files.add(f)
        else:
            raise SystemExit(f"figures: no source {source}")
    return sorted(files)


def stamp_of(sources):
    digest = hashlib.sha256()
    for f in source_files(sources):
        digest.update(str(f.relative_to(ROOT)).encode() + b"\0")
        digest.update(f.read_bytes().replace(b"\r\n", b"\n") + b"\0")
    return digest.hexdigest()[:12]


# ---------------------------------------------------------------------------
# Running the benchmarks.

class Run:
    """One measurement: its build, its folder and what it printed."""

    def __init__(self, build):
        self.build = Path(build).resolve()
        self.folder = Path(tempfile.mkdtemp(prefix="figures-"))
        self.raw = []

    def env(self, **more):
        # Every variable a run depends on is set here, whatever the caller's environment.
        env = dict(os.environ, VM_APPDATA=str(self.folder), VM_RUNTIME_DIR=str(self.folder),
                   VM_RUN_NAME_SUFFIX=f"fig{os.getpid()}")
        env.pop("VM_NUMBER_OF_CPUS", None)
        env.pop("VM_CPU_BENCHMARK_MS", None)
        env.update({k: str(v) for k, v in more.items()})
        return env

    def bench(self, name):
        path = self.build / "bench" / name
        if not os.access(path, os.X_OK):
            raise SystemExit(f"figures: {path} is not built (scripts/build.sh release)")
        return str(path)

    def program(self):
        return str(self.build / "bin" / "QuorvelForAutomation")

    def run(self, command, env=None, timeout=3600, keep=True, stdin=None):
        """The command's output and its processor seconds and peak memory (MiB)."""
        started = time.monotonic()
        child = subprocess.Popen(command, cwd=ROOT, env=env or self.env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, stdin=stdin or subprocess.DEVNULL, text=True)
        out, err = child.communicate(timeout=timeout)
        wall = time.monotonic() - started
        if child.returncode != 0:
            raise SystemExit(f"figures: {' '.join(map(str, command))} ended with {child.returncode}:\n{err[-2000:]}")
        if keep:
            self.raw.append({"command": [str(c) for c in command], "out": out[-20000:]})
        return out, wall

    def timed(self, command, env=None, timeout=3600):
        """Output, wall seconds, processor seconds and peak MiB of one command."""
        started = time.monotonic()
        child = subprocess.Popen(command, cwd=ROOT, env=env or self.env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - started
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise SystemExit(f"figures: {' '.join(map(str, command))} ended with {code}")
        text = out.decode("utf-8", "replace")
        self.raw.append({"command": [str(c) for c in command], "out": text[-4000:]})
        return text, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

    def done(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def n(value, digits=0):
    """A figure with thousands separated by commas."""
    return f"{value:,.{digits}f}"


def span(values, digits=2, unit=""):
    lo, hi = min(values), max(values)
    text = f"{lo:,.{digits}f}" if round(lo, digits) == round(hi, digits) else f"{lo:,.{digits}f}-{hi:,.{digits}f}"
    return text + unit


# --- engine_bench ------------------------------------------------------------

def engine_runs(r, filter_, runs):
    results = []
    for _ in range(runs):
        out, _ = r.run([r.bench("engine_bench"), f"--benchmark_filter={filter_}", "--benchmark_format=json"],
                       keep=False)
        data = json.loads(out)
        r.raw.append({"command": ["engine_bench", filter_], "out": json.dumps(data["benchmarks"])})
        results.append({b["name"].split("/")[0] + "/" + b["name"].split("/")[1]: b for b in data["benchmarks"]
                        if b.get("run_type", "iteration") == "iteration"})
    return results


def measure_engine(r):
    runs = engine_runs(r, "FirstLayout|Budget", 3)
    rows = []
    for kinds in (10, 30, 100):
        first = [x[f"FirstLayout/{kinds}"]["real_time"] for x in runs]
        rate = [x[f"Budget/{kinds}"]["layouts_per_cpu_s"] for x in runs]
        fill = runs[0][f"Budget/{kinds}"]["fill_ratio"]
        offered = runs[0][f"Budget/{kinds}"]["offered_ratio"]
        peak = max(x[f"Budget/{kinds}"]["peak_rss_MB"] for x in runs)
        rows.append([str(kinds), span(first, 2, " ms"), span(rate, 0), f"{fill:.3f}", f"{offered:.3g}",
                     f"{peak:.0f} MB"])
    return {"header": ["kinds", "first layout (processor time)", "layouts per processor second",
                       "fill within the budget", "area offered / sheet", "peak memory"], "rows": rows,
            "what": "release build, one thread, three runs of each"}


def measure_engine_long(r):
    long_run = engine_runs(r, "LongRun", 1)[0]["LongRun/100"]
    cancel = engine_runs(r, "CancelLatency", 1)[0]["CancelLatency/100"]
    rows = [["a long search on the 100-kind instance (3,000,000 layouts)",
             f"fill {long_run['fill_ratio']:.3f}, {n(long_run['memo_keys_seen'])} keys of the memo of opened regions "
             f"(its cap is 1,000,000)"],
            ["Cancel from another thread, 100 ms into a search on the 100-kind instance",
             f"`Start` returns {cancel['real_time']:.2f} ms after it (median of ten), the worst "
             f"{cancel['worst_ms']:.2f} ms"]]
    return {"header": ["run", "figure"], "rows": rows, "what": "release build, one run"}


# --- layout_bench --------------------------------------------------------------

def layout(r, pieces, *options, env=None):
    out, _ = r.run([r.bench("layout_bench"), *options, str(pieces)], env=env, keep=False)
    data = json.loads(out)
    summary = {k: v for k, v in data.items() if not isinstance(v, list)}
    summary["waste"] = len(data["waste"])
    summary["recyclable"] = sum(1 for w in data["waste"] if w["recyclable"])
    summary["placed"] = len(data["pieces"])
    summary["cutCount"] = len(data["cuts"])
    r.raw.append({"command": ["layout_bench", *options, Path(pieces).name], "out": json.dumps(summary)})
    return summary


def engine_instance(r, kinds):
    path = r.folder / f"engine-{kinds}.csv"
    out, _ = r.run(["bash", str(ROOT / "bench" / "engine_instance.sh"), str(kinds)], keep=False)
    path.write_text(out)
    return path


def measure_layout_instances(r):
    rows = []
    env = r.env(VM_CPU_BENCHMARK_MS=1000)
    for kinds in (10, 30, 100):
        pieces = engine_instance(r, kinds)
        offered = sum(int(line.split(",")[2]) for line in pieces.read_text().split("\n") if line.strip())
        s = layout(r, pieces, "--sheet", "28000,20700", "--kerf", "40", env=env)
        rows.append([str(kinds), f"{s['placed']} / {offered}", f"{s['fillRatio']:.4f}", n(s["combinations"]),
                     f"{s['seconds']:.2f} ({s['firstLayoutSeconds']:.3f})", f"{s['waste']} ({s['recyclable']})",
                     str(s["cutCount"])])
    return {"header": ["kinds", "placed / offered", "fill (pieces without kerf / sheet)", "layouts",
                       "seconds (first layout)", "waste rectangles (recyclable)", "cuts"], "rows": rows,
            "what": "release build, one thread, `VM_CPU_BENCHMARK_MS=1000`, sheet 28000 x 20700, kerf 40, no trims, "
                    "default profile"}


def gcut(r, *options):
    out, _ = r.run(["bash", str(ROOT / "bench" / "run_gcut.sh"), str(r.build), str(ROOT / "bench" / "instances" / "gcut"),
                    "--", *options],
                   env=r.env(VM_CPU_BENCHMARK_MS=1000))
    fills = {int(m.group(1)): (float(m.group(2)), int(m.group(3)), float(m.group(4)))
             for m in re.finditer(r"gcut(\d+)\s+\S+\s+fill ([0-9.]+)\s+combinations\s+(\d+)\s+seconds ([0-9.e-]+)", out)}
    mean = float(re.search(r"mean fill ([0-9.]+)", out).group(1))
    return mean, fills


def measure_layout_gcut(r):
    mean, fills = gcut(r)
    slowest_but_13 = max(v[2] for k, v in fills.items() if k != 13)
    within = f"below {max(slowest_but_13, 0.01):.2f} s" if slowest_but_13 < 0.01 else f"within {slowest_but_13:.2f} s"
    rows = [["default profile", f"{mean:.4f} (every instance but gcut13 {within})",
             f"{fills[13][0]:.4f} in {fills[13][2]:.1f} s, {n(fills[13][1])} layouts"],
            ["three tries on the first and the next levels", "", ""],
            ["published reference, 2 s per instance", "0.9248", "0.9540"]]
    mean3, fills3 = gcut(r, "--first-step-tries", "3", "--next-step-tries", "3")
    rows[1][1] = f"{mean3:.4f}"
    rows[1][2] = f"{fills3[13][0]:.4f} in {fills3[13][2]:.1f} s, {n(fills3[13][1])} layouts"
    return {"header": ["", "mean fill", "gcut13"], "rows": rows,
            "what": "release build, one thread, `VM_CPU_BENCHMARK_MS=1000`"}


def measure_layout_many(r):
    rows = []
    env = r.env(VM_CPU_BENCHMARK_MS=10000)
    for count in (1000, 3000, 10000, 100000):
        path = r.folder / f"many-{count}.csv"
        path.write_text(f"50,50,{count},0\n")
        options = ["--sheet", "28000,20700"] + (["--combinations", "1"] if count == 100000 else [])
        out, wall, cpu, peak = r.timed([r.bench("layout_bench"), *options, str(path)], env=env)
        data = json.loads(out)
        label = n(count) + (" (`--combinations 1`)" if count == 100000 else "")
        rows.append([label, n(data["combinations"]), n(len(data["pieces"])),
                     f"{data['seconds']:.2f} ({data['firstLayoutSeconds']:.2f})", f"{cpu:.2f}", f"{peak:.0f} MiB"])
    return {"header": ["pieces", "layouts", "placed", "seconds (first layout)", "processor seconds of the run",
                       "peak memory"], "rows": rows,
            "what": "release build, `VM_CPU_BENCHMARK_MS=10000`, pieces of 50 x 50 (5 x 5 mm), sheet 28000 x 20700, kerf 0, "
                    "default profile"}


def measure_layout_depth(r):
    path = r.folder / "gcut13.csv"
    items = (ROOT / "bench" / "instances" / "gcut" / "gcut13_items.csv").read_text().split("\n")[1:]
    path.write_text("".join(f"{int(l.split(',')[1]) * 10},{int(l.split(',')[2]) * 10},1,0\n" for l in items if l.strip()))
    sheet = (ROOT / "bench" / "instances" / "gcut" / "gcut13_bins.csv").read_text().split("\n")[1].split(",")
    size = f"{int(sheet[1]) * 10},{int(sheet[2]) * 10}"
    env = r.env(VM_CPU_BENCHMARK_MS=1000)
    rows = []
    for levels, what in (("175", "first-full-fit on (levels 175, the default)"), ("167", "without first-full-fit (levels 167)")):
        for depth in ("3", None):
            options = ["--sheet", size, "--levels", levels] + (["--max-cut-depth", depth] if depth else [])
            s = layout(r, path, *options, env=env)
            rows.append([what, depth or "none", f"{s['fillRatio']:.3f}", n(s["combinations"])])
    return {"header": ["gcut13", "cut depth", "fill", "layouts"], "rows": rows,
            "what": "release build, one thread, `VM_CPU_BENCHMARK_MS=1000`"}


# --- plan_bench ----------------------------------------------------------------

TWO_BP_REFERENCE = [313, 39, 222, 37, 279, 32, 250, 254, 693, 155]
TWO_BP_BOUND = [305, 39, 205, 37, 259, 32, 238, 241, 450, 153]


def two_bp(r, *options):
    out, _ = r.run(["bash", str(ROOT / "bench" / "run_2bp.sh"), str(r.build), "--", *options])
    bins = [int(m.group(1)) for m in re.finditer(r"^\s*\d+\s+(\d+)\s+\d+\s+\d+\s+[0-9.]+\s*$", out, re.M)]
    total = int(re.search(r"^total\s+(\d+)", out, re.M).group(1))
    assert len(bins) == 10, out
    return bins, total


def measure_plan(r):
    config = str(ROOT / "bench" / "plan_2bp_config.json")
    rows = [["reference (3-staged, 2 s)"] + [str(b) for b in TWO_BP_REFERENCE] + [str(sum(TWO_BP_REFERENCE))]]
    for label, options in (("`bench/plan_2bp_config.json` (smallest sheet area)", ["--config", config]),
                           ("the same profile, optimal criterion", ["--config", config, "--criterion", "optimal"]),
                           ("built-in profiles", [])):
        bins, total = two_bp(r, "--seconds", "2", "--threads", "8", *options)
        rows.append([label] + [str(b) for b in bins] + [str(total)])
    rows.append(["continuous lower bound"] + [str(b) for b in TWO_BP_BOUND] + [str(sum(TWO_BP_BOUND))])
    return {"header": ["class"] + [str(c) for c in range(1, 11)] + ["total"], "rows": rows,
            "what": "release build, `--seconds 2`, `--threads 8`, bins used per class of ten instances"}


# --- limit_bench ---------------------------------------------------------------

LIMIT_CASES = [
    ("example, `maxTime` 0.2 s (counts as 1 s)", "example:max=0.2"),
    ("example, `maxTime` 1 s", "example:max=1"),
    ("example, shipped limits", "example"),
    ("40,000 kinds, 4 sheets, `maxTime` 1 s", "kinds:40000:4:max=1"),
    ("100,000 kinds, 10 sheets", "kinds:100000:10"),
    ("example × 10, every profile, 1 s (2,350 pieces)", "example*10:all=1"),
    ("example × 40, every profile, 1 s (9,400 pieces)", "example*40:all=1"),
    ("example × 100, every profile, 1 s (23,500 pieces)", "example*100:all=1"),
    ("narrow strips (`strips:max=0.5`)", "strips:max=0.5"),
    ("10,000 equal pieces, three profiles at 1 s (`equal:10000`)", "equal:10000:" + "{three}"),
    ("720 long narrow strips, the same (`narrow:720`)", "narrow:720:" + "{three}"),
    ("6,000 strips of 1-2 mm without a kerf, the same (`fine:6000`)", "fine:6000:" + "{three}"),
    ("example, wall shelves as 9 x 290 mm strips, `maxTime` 0.5 s (`shelfstrips:max=0.5`)", "shelfstrips:max=0.5"),
    ("20,000 equal pieces, shipped profiles at 1 s (`equal:20000:max=1`)", "equal:20000:max=1"),
    ("10,000 long narrow strips, shipped profiles at 1 s (`narrow:10000:max=1`)", "narrow:10000:max=1"),
    ("5,000 pieces of 60 kinds on 10 stock sizes, shipped profiles at 1 s (`mixed:5000:60:10:max=1`)",
     "mixed:5000:60:10:max=1"),
]


def three_profiles(folder):
    """Quick (fast), an adaptive profile of level 5 and a genetic one of level 1, 1 s each."""
    def profile(name, algorithms):
        return {"name": name, "active": True, "algorithms": algorithms,
                "limits": {"maxTime": {"enabled": True, "limit": 1}, "maxTimeSingle": {"enabled": True, "limit": 1}}}
    path = Path(folder) / "three-config.json"
    path.write_text(json.dumps({"version": 2, "profiles": [
        profile("fast", {"deduction": True, "fast": True}),
        profile("adaptive", {"deduction": True, "adaptive": {"enabled": True, "level": 5}}),
        profile("genetic", {"ai": {"enabled": True, "level": 1}})]}))
    return str(path)


def measure_limit(r):
    sys.path.insert(0, str(ROOT / "bench"))
    import limit_bench  # noqa: E402 (beside this file)
    rows = []
    three = three_profiles(r.folder)
    for label, case in LIMIT_CASES:
        job, config = limit_bench.case_files(case.replace(":{three}", ""), str(r.folder))
        if case.endswith("{three}"):
            config = three
        # From a small process: a child forked from this one would count its memory as its own.
        result = json.loads(subprocess.run([sys.executable, str(ROOT / "bench" / "limit_bench.py"), "--run-one",
                                            r.program(), job, config, str(r.folder)],
                                           check=True, capture_output=True, text=True).stdout)
        r.raw.append({"command": ["limit_bench", case], "out": json.dumps(result)})
        placed = f"{result['Used pieces']:,} placed, {result['Left pieces']:,} left"
        rows.append([label, f"{result['wall']:.2f} = {result['read']:.2f} + {result['search']:.2f} ({result['cpu']:.1f})",
                     f"{result['peakMiB']:.0f} MiB", f"{result['Used stock items']:,} of "
                     f"{result['Used stock items'] + result['Left stock items']:,}", placed])
    return {"header": ["case", "wall s = reading + search (processor s)", "peak memory", "stock items used",
                       "pieces"], "rows": rows,
            "what": "release build, the engine program on the machine's processors"}


# --- nest_bench ----------------------------------------------------------------

def measure_nest(r):
    rows = []
    for stop in (20, 100, 500, 2000, 10000, None):
        results = []
        for _ in range(3 if stop and stop <= 2000 else 1):
            options = ["--sheet", "2800,2070", "--kerf", "4", "--edging", "10"] + (["--stop-after", str(stop)] if stop else [])
            out, _ = r.run([r.bench("nest_bench"), *options, "bench/nest_pieces.txt"], keep=False)
            head = out.split("placed ", 1)[0] if "\nplaced " not in out else out.split("\nplaced ", 1)[0]
            r.raw.append({"command": ["nest_bench", *options], "out": head})
            m = re.search(r"pieces (\d+) placed (\d+) fill ([0-9.]+) seconds ([0-9.]+) first-layout ([0-9.]+)", out)
            results.append((int(m.group(2)), float(m.group(3)), float(m.group(4)), float(m.group(5))))
        placed, fill, seconds, first = sorted(results, key=lambda x: x[1])[len(results) // 2]
        run = f"stopped after {stop} ms" if stop and stop < 1000 else (f"stopped after {stop // 1000} s" if stop else
                                                                       f"whole run ({seconds:.1f} s)")
        rows.append(["nest_pieces", run, f"{placed} / 88", f"{fill:.4f}", f"{first:.3f} s"])
    out, _ = r.run([r.bench("nest_bench"), "--sheet", "3000,2000", "--kerf", "4", "--stop-after", "26300",
                    "bench/nest_many.txt"], keep=False)
    m = re.search(r"pieces (\d+) placed (\d+) fill ([0-9.]+) seconds ([0-9.]+) first-layout ([0-9.]+)", out)
    r.raw.append({"command": ["nest_bench", "nest_many"], "out": out.split("\nplaced ", 1)[0]})
    rows.append(["nest_many", "stopped after 26.3 s", f"{int(m.group(2)):,} / 1,000", f"{float(m.group(3)):.4f}",
                 f"{float(m.group(5)):.2f} s"])
    return {"header": ["pieces", "run", "placed / offered", "fill", "first layout"], "rows": rows,
            "what": "release build, medians of three runs up to 2 s, one run of the longer ones"}


# --- server_load -----------------------------------------------------------------

def server_load(r, *options):
    # Debian's python3, with python3-websockets.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    out, _ = r.run([python, str(ROOT / "bench" / "server_load.py"), *options], env=r.env(), timeout=7200)
    def field(name):
        m = re.search(r"^" + re.escape(name) + r"\s*:\s*(.*)$", out, re.M)
        return m.group(1).strip() if m else ""
    return out, field


def measure_server_host(r):
    out, field = server_load(r, "--server", r.bench("server_load_host"))
    rate = field("jobs per second").split(" ")[0]
    wait = field("slowest client wait").split(" ")[0]
    return {"header": ["clients", "jobs per second", "slowest wait", "server peak memory", "stalled client"],
            "rows": [["200 + 1 stalled", rate, wait + " s", field("server peak memory"), field("stalled client")]],
            "what": "release build, the stand-in job runner of `build/bench/server_load_host`"}


def measure_server_engine(r):
    quick = "automation/engine/program/tests/data/quick.json"
    server = ["--server", r.program(), "-q", "-s", "-bind", "127.0.0.1", "-p", "{port}", "-c", quick]
    cases = [("12 equal pieces, 3 boards (`grouping.json`)", "100",
              ["--input", "automation/engine/program/tests/data/grouping.json"]),
             ("the same", "200", ["--input", "automation/engine/program/tests/data/grouping.json"]),
             ("the built-in job (the same pieces)", "200", []),
             ("`examples/input.json` (235 pieces, 31 stock items)", "20", ["--input", "examples/input.json"]),
             ("the built-in job, after 1,000 idle connections (250 from each of 4 addresses)", "1", ["--idle", "1000"]),
             ("the same, the 1,000 from one address", "1", ["--idle", "1000", "--idle-per-address", "1000"])]
    rows = []
    for label, clients, options in cases:
        out, field = server_load(r, "--clients", clients, *options, *server)
        idle = field("idle connections")
        rows.append([label, f"{clients} + 1 stalled", field("jobs per second").split(" ")[0] if clients != "1" else "-",
                     field("slowest client wait").split(" ")[0] + " s", field("server peak memory"),
                     field("stalled client") + (f"; idle connections: {idle}" if idle else "")])
    return {"header": ["job", "clients", "jobs per second", "slowest wait", "server peak memory", "stalled client"],
            "rows": rows, "what": "release build, the engine program with `automation/engine/program/tests/data/quick.json`"}


SOAK_SECONDS = 300


def measure_server_soak(r):
    store = r.folder / "store"
    out, field = server_load(r, "--soak", str(SOAK_SECONDS), "--store", str(store), "--server", r.program(), "-q", "-s",
                             "-bind", "127.0.0.1", "-p", "{port}", "-c", "automation/engine/program/tests/data/quick.json",
                             "-store", "{store}", "-store-max-mb", "1024")
    # The samples: the minute they were taken at, the resident memory, Log.txt, the store.
    samples = [(float(at), float(rss), float(store_mib)) for at, rss, log, store_mib, done in
               re.findall(r"^\s+([0-9.]+) \|\s+([0-9.]+) \|\s+([0-9.]+) \|\s+([0-9.]+) \|\s+(\d+)\s*$", out, re.M)]
    minutes = list(range(1, SOAK_SECONDS // 60 + 1))
    at_minute = {m: max((s for s in samples if s[0] <= m + 0.01), key=lambda s: s[0]) for m in minutes}
    rows = [["resident memory, MiB"] + [f"{at_minute[m][1]:.0f}" for m in minutes],
            ["job store, MiB"] + [f"{at_minute[m][2]:.0f}" for m in minutes]]
    return {"header": ["minute"] + [str(m) for m in minutes], "rows": rows,
            "what": f"release build, a soak of {SOAK_SECONDS // 60} minutes; good jobs: {field('good jobs')}; bad "
                    f"messages sent: {field('bad messages sent')}; resident memory: {field('resident memory')}; "
                    f"Log.txt: {field('Log.txt growth')}"}


# --- bar_bench -----------------------------------------------------------------

def measure_bar(r):
    rows = []
    for kerf in ("0", "40"):
        out, _ = r.run(["bash", str(ROOT / "bench" / "bar_families.sh"), str(r.build), kerf])
        for m in re.finditer(r"^(\d+-\d+ %)\s+(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\+\d+)\s+([0-9.]+)\s*$", out, re.M):
            rows.append([m.group(1), "square" if m.group(2) == "square" else "slanted", kerf, m.group(3), m.group(4),
                         m.group(5), m.group(6), f"{float(m.group(7)):.2f}"])
    return {"header": ["family", "ends", "kerf", "bars used", "lowerBound", "lowerBoundL2",
                       "worst bar excess over lowerBound", "seconds"], "rows": rows,
            "what": "release build, bar 60000, width 600, 50 pieces, sums over seeds 1-10"}


# --- registry_bench ----------------------------------------------------------------

def measure_registry(r):
    out, _ = r.run([r.bench("registry_bench"), "--benchmark_format=json"])
    data = json.loads(out)
    names = {"BM_ReadEveryValueOfAKey/10000": "10,000 values, each read",
             "BM_ReadEveryValueOfAKey/100000": "100,000 values, each read",
             "BM_OpenADeepKeyLevelByLevel/16": "512 levels opened, names of 16 characters",
             "BM_OpenADeepKeyLevelByLevel/1000": "512 levels opened, names of 1,000 characters",
             "BM_ReadEveryValueOfAFreshHive/2500/0": "fresh, 2,500 values, times of the writing",
             "BM_ReadEveryValueOfAFreshHive/20000/0": "fresh, 20,000 values, times of the writing",
             "BM_ReadEveryValueOfAFreshHive/2500/1": "fresh, 2,500 values, times ahead",
             "BM_ReadEveryValueOfAFreshHive/20000/1": "fresh, 20,000 values, times ahead"}
    rows = []
    for b in data["benchmarks"]:
        if b["name"] not in names:
            continue
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1000}[b.get("time_unit", "ns")]
        ms = b["real_time"] * unit
        time_text = f"{ms / 1000:.2f} s" if ms >= 1000 else f"{ms:.0f} ms"
        parses = f", {b['parses']:.0f} parse" if "parses" in b else ""
        rows.append([names[b["name"]], time_text + parses])
    return {"header": ["case", "time"], "rows": rows, "what": "release build"}


TABLES = {
    "engine": (ENGINE + ["bench/EngineBench.cpp", "bench/engine_bench.cmake"], measure_engine),
    "engine-long": (ENGINE + ["bench/EngineBench.cpp", "bench/engine_bench.cmake"], measure_engine_long),
    "layout-instances": (LAYOUT + ["bench/engine_instance.sh"], measure_layout_instances),
    "layout-gcut": (LAYOUT + ["bench/run_gcut.sh", "bench/instances/gcut"], measure_layout_gcut),
    "layout-many": (LAYOUT, measure_layout_many),
    "layout-depth": (LAYOUT + ["bench/instances/gcut"], measure_layout_depth),
    "plan-2bp": (READERS + ["bench/PlanBench.cpp", "bench/PlanInstance.cpp", "bench/PlanInstance.h",
                            "bench/plan_bench.cmake", "bench/run_2bp.sh", "bench/instances/2bp",
                            "bench/plan_2bp_config.json"], measure_plan),
    "limit": (PROGRAM + ["bench/limit_bench.py", "examples/input.json", "examples/config.json"], measure_limit),
    "nest": (BASE + ["nesting", "bench/NestBench.cpp", "bench/NestCheck.cpp", "bench/nest_bench.cmake",
                     "bench/nest_pieces.txt", "bench/nest_many.txt"], measure_nest),
    "server-host": (PROGRAM + ["bench/ServerLoadHost.cpp", "bench/server_load.cmake", "bench/server_load.py"],
                    measure_server_host),
    "server-engine": (PROGRAM + ["bench/server_load.py", "automation/engine/program/tests/data/quick.json",
                                 "automation/engine/program/tests/data/grouping.json", "examples/input.json"],
                      measure_server_engine),
    "server-soak": (PROGRAM + ["bench/server_load.py", "automation/engine/program/tests/data/quick.json"],
                    measure_server_soak),
    "bar": (SEARCH + ["bench/BarBench.cpp", "bench/bar_bench.cmake", "bench/bar_families.sh",
                      "bench/bar_instance.sh"], measure_bar),
    "registry": (BASE + ["bench/RegistryBench.cpp", "bench/registry_bench.cmake"], measure_registry),
}


# ---------------------------------------------------------------------------
# The page.

def render(name, record):
    lines = ["| " + " | ".join(record["header"]) + " |",
             "| " + " | ".join("---" for _ in record["header"]) + " |"]
    lines += ["| " + " | ".join(row) + " |" for row in record["rows"]]
    machine = record["machine"]
    lines.append("")
    lines.append(f"Measured by `python3 bench/figures.py measure {name}` ({record['what']}) on "
                 f"{machine['date']}: {machine['processors']} processors ({machine['cpu']}), load average "
                 f"{machine['loadBefore']:.1f} before and {machine['loadAfter']:.1f} after; build stamp "
                 f"`{record['stamp']}`.")
    return lines


def page_tables(text):
    """The tables of the page by name: (first line index, end line index, their lines)."""
    lines = text.split("\n")
    found, problems = {}, []
    i = 0
    while i < len(lines):
        m = BEGIN.match(lines[i].strip())
        if m:
            start = i
            while i < len(lines) and lines[i].strip() != END:
                i += 1
            if i == len(lines):
                problems.append(f"the figures of {m.group(1)} have no line {END}")
                break
            if m.group(1) in found:
                problems.append(f"the figures of {m.group(1)} are on the page twice")
            found[m.group(1)] = (start, i, lines[start + 1:i])
        i += 1
    return lines, found, problems


def machine_info():
    cpu = platform.processor() or ""
    try:
        for line in open("/proc/cpuinfo", encoding="utf-8"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {"processors": os.cpu_count(), "cpu": cpu, "date": time.strftime("%Y-%m-%d"),
            "loadBefore": os.getloadavg()[0]}


def measure(names, build):
    text = PAGE.read_text(encoding="utf-8")
    lines, found, problems = page_tables(text)
    if problems:
        raise SystemExit("figures: " + "; ".join(problems))
    KEPT.mkdir(exist_ok=True)
    for name in names:
        if name not in found:
            raise SystemExit(f"figures: {PAGE.relative_to(ROOT)} has no line <!-- figures: {name} -->")
    for name in names:
        sources, how = TABLES[name]
        print(f"measuring {name} ...", flush=True)
        r = Run(build)
        try:
            machine = machine_info()
            record = how(r)
            machine["loadAfter"] = os.getloadavg()[0]
        finally:
            r.done()
        record.update({"stamp": stamp_of(sources), "machine": machine, "output": r.raw})
        (KEPT / f"{name}.json").write_text(json.dumps(record, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
        text = PAGE.read_text(encoding="utf-8")
        lines, found, _ = page_tables(text)
        start, end, _ = found[name]
        lines[start + 1:end] = render(name, record)
        PAGE.write_text("\n".join(lines), encoding="utf-8")
        print("\n".join(render(name, record)), flush=True)


def check(page):
    text = page.read_text(encoding="utf-8")
    _, found, problems = page_tables(text)
    for name in TABLES:
        if name not in found:
            problems.append(f"{page.name} has no table {name} (a line <!-- figures: {name} -->)")
    for name, (_, _, lines) in found.items():
        if name not in TABLES:
            problems.append(f"{page.name}: no benchmark measures the table {name}")
            continue
        kept = KEPT / f"{name}.json"
        if not kept.exists():
            problems.append(f"{name}: no kept output {kept.relative_to(ROOT)}: measure it "
                            f"(python3 bench/figures.py measure {name})")
            continue
        record = json.loads(kept.read_text(encoding="utf-8"))
        if lines != render(name, record):
            problems.append(f"{name}: the page's table is not the one its kept output gives "
                            f"(python3 bench/figures.py measure {name} writes both)")
        stamp = stamp_of(TABLES[name][0])
        if record["stamp"] != stamp:
            problems.append(f"{name}: measured by the build of the sources {record['stamp']}, this build's are "
                            f"{stamp}: measure it again (python3 bench/figures.py measure {name})")
    for problem in problems:
        print(problem)
    print(f"{len(found)} table(s) of figures, {len(problems)} problem(s)")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description="The figures of docs/benchmarks.md.")
    parser.add_argument("action", choices=["list", "measure", "check", "stamp"])
    parser.add_argument("tables", nargs="*")
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--page", default=str(PAGE))
    args = parser.parse_args()
    if args.action == "list":
        for name, (sources, _) in TABLES.items():
            print(name, stamp_of(sources))
        return 0
    if args.action == "check":
        return check(Path(args.page))
    names = list(TABLES) if args.tables == ["all"] else args.tables
    for name in names:
        if name not in TABLES:
            raise SystemExit(f"figures: no table {name} (the tables: {', '.join(TABLES)})")
    if args.action == "stamp":
        for name in names:
            print(stamp_of(TABLES[name][0]))
        return 0
    measure(names, args.build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
