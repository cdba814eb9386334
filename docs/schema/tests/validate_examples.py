#!/usr/bin/env python3
"""Validates every JSON file under the examples folder against the JSON Schemas, and
shows that the schemas take what the engine takes and refuse what it refuses.

    validate_examples.py SCHEMA_DIR EXAMPLES_DIR [--engine PROGRAM] [--jobs N] [--shown N] [--every N]

A file whose name ends in "config.json" is a configuration; every other ".json" file is
a job. The pages beside the schemas (SCHEMA_DIR/..) give two tables that are checked
too: the forms of values of job.md (each form taken or refused as the table says) and
what the schemas leave to the engine on schemas.md (each with its example).

With --engine every case also runs through the engine program: the table of cases
below, the forms of job.md, the examples of what is left to the engine, and documents
made by mutating every example (members dropped, added and renamed, values of the wrong
type, out of range and in every form), some thousands of them. A document the schema
takes must be read by the engine without a word, one it refuses must be warned of or
refused; where they differ, the difference must be one schemas.md lists. --jobs: how many
programs run at a time (default 4); --shown: how many disagreements are shown (default 60);
--every: run only every Nth mutated document through the engine (default 1: all of them;
the sanitizer build, whose runs are slow, takes every eighth).

Exit code 0 when all holds, 1 otherwise, 77 when python3-jsonschema is missing.
"""
import concurrent.futures
import copy
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import threading

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import mutations  # noqa: E402 (beside this file)


def load_schema(schema_dir, name):
    schema = json.loads((schema_dir / name).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema


def validator(schema, root=None):
    """The validator of a schema, or of one of its definitions (root)."""
    if root:
        schema = dict(schema, **{"$ref": "#/$defs/" + root})
    return jsonschema.Draft202012Validator(schema)


def errors_of(v, document):
    return sorted(v.iter_errors(document), key=lambda e: list(e.absolute_path))


def describe(error):
    path = "/".join(str(p) for p in error.absolute_path) or "(top)"
    return f"{path}: {error.message[:300]}"


# A small job and a small configuration that the cases below change one member of.
BASE_JOB = {
    "defaultUnits": {"length": "mm", "angle": "deg"},
    "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"}],
    "veneers": [{"id": 1, "width": 22, "thickness": 0.8}],
    "materials": [{"id": 1, "kind": "2d", "thickness": 18, "deviceId": 1, "kerf": 4.4, "canHaveStructure": True,
                   "canBeVeneered": True, "cuttingDimensions": "gross",
                   "reuseWaste": {"enabled": True, "minShorterLength": 100}}],
    "stock": [{"id": 1, "materialId": 1, "length": 2800, "width": 2070, "quantity": 5,
               "priority": "normal", "structure": "byLength", "edging": {"left": 10, "right": 10}}],
    "pieces": [{"id": 1, "materialId": 1, "length": 720, "width": 560, "quantity": 4,
                "veneers": {"leftVeneerId": 1}}],
}
BASE_BARS = {
    "defaultUnits": {"length": "mm", "angle": "deg"},
    "devices": [{"id": 1, "title": "Bar saw", "materialKind": "1d", "slants": {"supported": True}}],
    "materials": [{"id": 1, "kind": "1d", "width": 60, "thickness": 40, "deviceId": 1, "kerf": 3,
                   "reuseWaste": {"minShorterLength": 60}}],
    "stock": [{"id": 1, "materialId": 1, "length": 6000, "quantity": 4}],
    "pieces": [{"id": 1, "materialId": 1, "length": 1200, "quantity": 3, "shapeType": "linear",
                "shape": {"leftAngle": 45, "rightAngle": 0}}],
}
BASE_CONFIG = {
    "version": 2,
    "defaultUnits": {"time": "s"},
    "profiles": [{"name": "Quick", "active": True, "algorithms": {"fast": True},
                  "limits": {"maxCombinations": {"enabled": True, "limit": 2000},
                             "maxTime": {"enabled": True, "limit": "10s"}}}],
}
BASE_FLAT = {"TryConfigs": [{"Name": "Old", "Active": True, "MaxTime": 10, "MaxTimeOn": True,
                             "OptimizationLevels": ["olPredict", "olOnlyFastMethod"]}]}


def changed(base, path, value):
    """base with the member at path (a list of keys and indexes) set to value."""
    document = copy.deepcopy(base)
    target = document
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = value
    return document


def without(base, path):
    document = copy.deepcopy(base)
    target = document
    for step in path[:-1]:
        target = target[step]
    del target[path[-1]]
    return document


def removed_and_added(base, path, old, new, value):
    document = copy.deepcopy(base)
    target = document
    for step in path:
        target = target[step]
    target.pop(old, None)
    target[new] = value
    return document


BASE_MESSAGE = {"id": 1, "cmd": "cmdAddJob", "input": BASE_JOB, "config": BASE_CONFIG}

PIECE = ["pieces", 0]
STOCK = ["stock", 0]
MATERIAL = ["materials", 0]
PROFILE = ["profiles", 0]

# (what, schema, document, taken)
CASES = [
    ("the small job", "job", BASE_JOB, True),
    ("the small configuration", "config", BASE_CONFIG, True),
    ("the small flat configuration", "config", BASE_FLAT, True),
    ("the small bar job", "job", BASE_BARS, True),
    # Members no reader reads.
    ("a misspelt piece member", "job", removed_and_added(BASE_JOB, PIECE, "materialId", "materialID", 1), False),
    ("a misspelt document member", "job", changed(BASE_JOB, ["piece"], []), False),
    ("a misspelt nested member", "job", changed(BASE_JOB, MATERIAL + ["reuseWaste", "minShortLength"], 5), False),
    ("a misspelt trim side", "job", changed(BASE_JOB, STOCK + ["edging", "front"], 5), False),
    ("a misspelt band side", "job", changed(BASE_JOB, PIECE + ["veneers", "leftBandId"], 1), False),
    ("a \"$schema\" member (the engine warns of it)", "job",
     changed(BASE_JOB, ["$schema"], "../docs/schema/job.schema.json"), False),
    ("a misspelt profile member", "config", changed(BASE_CONFIG, PROFILE + ["limits", "maxTme"], {}), False),
    ("a misspelt document member of the configuration", "config", changed(BASE_CONFIG, ["profile"], []), False),
    ("a current member in the flat layout", "config", changed(BASE_FLAT, ["profiles"], []), False),
    ("a flat member in a current profile", "config", changed(BASE_CONFIG, PROFILE + ["MaxTime"], 10), False),
    ("an unknown internal", "config", changed(BASE_CONFIG, ["internals"], {"grouping": {"big": 1}}), False),
    # Members without which the engine leaves something out, or runs what was not asked for.
    ("a piece without its material", "job", without(BASE_JOB, PIECE + ["materialId"]), False),
    ("a piece without an id", "job", without(BASE_JOB, PIECE + ["id"]), False),
    ("a stock item without its material", "job", without(BASE_JOB, STOCK + ["materialId"]), False),
    ("a material without its saw", "job", without(BASE_JOB, MATERIAL + ["deviceId"]), False),
    ("a linear piece without a shape", "job", without(BASE_BARS, PIECE + ["shape"]), False),
    ("a linear piece whose shape is null", "job", changed(BASE_BARS, PIECE + ["shape"], None), False),
    ("a shape without its right angle", "job", changed(BASE_BARS, PIECE + ["shape"], {"leftAngle": 45}), False),
    ("a current layout without profiles", "config", without(BASE_CONFIG, ["profiles"]), False),
    ("an empty list of profiles", "config", changed(BASE_CONFIG, ["profiles"], []), False),
    ("a flat layout without profiles", "config", {"ImportDir": {}}, False),
    # Ids and counts beyond the range of their readers.
    ("a piece id of 1e308", "job", changed(BASE_JOB, PIECE + ["id"], 1e308), False),
    ("a piece id of 2**63", "job", changed(BASE_JOB, PIECE + ["id"], 2 ** 63), False),
    ("a piece id of -2**63", "job", changed(BASE_JOB, PIECE + ["id"], -2 ** 63), True),
    ("a combination limit of 2**32", "config",
     changed(BASE_CONFIG, PROFILE + ["limits", "maxCombinations", "limit"], 2 ** 32), False),
    ("a combination limit of 2**31", "config",
     changed(BASE_CONFIG, PROFILE + ["limits", "maxCombinations", "limit"], 2 ** 31), False),
    # A combination limit switched on is at least 1 (the schemas refuse it below 0, and leave
    # 0 to the engine); switched off, its limit is not looked at.
    *[(f"a combination limit of {limit} {'on' if on else 'off'}", "config",
       changed(changed(BASE_CONFIG, PROFILE + ["limits", "maxCombinations", "enabled"], on),
               PROFILE + ["limits", "maxCombinations", "limit"], limit), taken)
      for on, limit, taken in [(True, -1, False), (True, -2 ** 31, False), (False, -1, True), (False, 0, True)]],
    *[(f"a flat combination limit of {limit} with {switch}", "config",
       changed(BASE_FLAT, ["TryConfigs", 0], dict(BASE_FLAT["TryConfigs"][0], MaxCombs=limit, **switch)), taken)
      for switch, limit, taken in [({"MaxCombsOn": True}, -1, False), ({"MaxCombsOn": False}, -1, True),
                                   ({}, -1, True)]],
    ("a piece quantity of a million", "job", changed(BASE_JOB, PIECE + ["quantity"], 1000000), True),
    ("a piece quantity above a million", "job", changed(BASE_JOB, PIECE + ["quantity"], 1000001), False),
    # Shapes: the older spelling stands in for the angles, a text is read by the engine.
    ("a shape as a text", "job", changed(BASE_BARS, PIECE + ["shape"], "{\"leftAngle\": 45, \"rightAngle\": 0}"), True),
    ("a shape's older spelling", "job", changed(BASE_BARS, PIECE + ["shape"], {"LeftAngle": 0.5, "RightAngle": 0}),
     True),
    ("a misspelt shape angle", "job", changed(BASE_BARS, PIECE + ["shape"], {"leftangle": 45}), False),
    # Enumerations: names in any case of letters, aliases exactly as written.
    *[(f"the stock priority {v!r}", "job", changed(BASE_JOB, STOCK + ["priority"], v), True)
      for v in ["normal", "low", "spNormal", "SPLOW", "splow"]],
    *[(f"the stock priority {v!r}", "job", changed(BASE_JOB, STOCK + ["priority"], v), False)
      for v in ["high", "Normal", "LOW", "urgent", 1, "normal\n"]],
    *[(f"the piece priority {v!r}", "job", changed(BASE_JOB, PIECE + ["priority"], v), True)
      for v in [0, 5, 100, "high", "critical", "auto", "normal", "ppHigh", "PPCRITICAL"]],
    *[(f"the piece priority {v!r}", "job", changed(BASE_JOB, PIECE + ["priority"], v), False)
      for v in [-1, 2.5, "High", "urgent", True, 2 ** 31]],
    *[(f"the material kind {v!r}", "job", changed(BASE_BARS, MATERIAL + ["kind"], v), True)
      for v in ["1d", "mk1D", "MK1d"]],
    *[(f"the material kind {v!r}", "job", changed(BASE_JOB, MATERIAL + ["kind"], v), True)
      for v in ["2d", "mk2D", "MK2D"]],
    *[(f"the material kind {v!r}", "job", changed(BASE_JOB, MATERIAL + ["kind"], v), False)
      for v in ["1D", "2D", "bar", "3d", "2d\n"]],
    *[(f"the grain set {v!r}", "job", changed(BASE_JOB, PIECE + ["structure"], v), True)
      for v in [["byLength"], ["none", "oByWidth"], "byLength,byWidth", "oByLength"]],
    *[(f"the grain set {v!r}", "job", changed(BASE_JOB, PIECE + ["structure"], v), False)
      for v in [["ByLength"], "byLength, byWidth", "onone", ["lengthwise"], "byLength\n"]],
    *[(f"the length unit {v!r}", "job", changed(BASE_JOB, ["defaultUnits", "length"], v), True)
      for v in ["mm", "cm", "in", "luInches", "LUMILLIMETERS"]],
    *[(f"the length unit {v!r}", "job", changed(BASE_JOB, ["defaultUnits", "length"], v), False)
      for v in ["inch", "MM", "ft", "mm\n"]],
    *[(f"the stock order {v!r}", "config", changed(BASE_CONFIG, PROFILE + ["stockOrder"],
                                                    {"order": {"direction": v}}), True)
      for v in ["fromLarge", "fromSmall", "soRandom", "SOFROMSMALL"]],
    *[(f"the stock order {v!r}", "config", changed(BASE_CONFIG, PROFILE + ["stockOrder"],
                                                    {"order": {"direction": v}}), False)
      for v in ["FromLarge", "largest"]],
    # A job sent to the job server.
    ("the small job message", "message", BASE_MESSAGE, True),
    *[(f"a job message with {k} {v!r}", "message", changed(BASE_MESSAGE, [k], v), True)
      for k, v in [("cmd", "CMDADDJOB"), ("allowOverstock", True), ("bestSolutionCriterion", "smallestWasteArea"),
                   ("bestSolutionCriterion", "bscProductionTime"), ("config", None)]],
    *[(f"a job message with {k} {v!r}", "message", changed(BASE_MESSAGE, [k], v), False)
      for k, v in [("cmd", "cmdListJobs"), ("cmd", "cmdAddJob\n"), ("id", -1), ("id", "1"),
                   ("allowOverstock", "yes"), ("bestSolutionCriterion", "SmallestWasteArea"), ("imput", {})]],
    *[(f"a job message without {k}", "message", without(BASE_MESSAGE, [k]), False) for k in ["id", "cmd", "input"]],
    ("a job message whose job has a misspelt member", "message",
     changed(BASE_MESSAGE, ["input", "pieces", 0, "lenght"], 5), False),
    # A null "enabled" is no answer, and a time limit switched on gives its limit; an
    # object of either layout is an object; a number is a text's text.
    ("a switch whose \"enabled\" is null", "config",
     changed(BASE_CONFIG, PROFILE + ["limits", "maxTime", "enabled"], None), False),
    ("a saw's switch whose \"enabled\" is null", "job",
     changed(BASE_JOB, ["devices", 0, "maxCutDepth"], {"enabled": None, "limit": 50}), False),
    ("a time limit on without its limit", "config", without(BASE_CONFIG, PROFILE + ["limits", "maxTime", "limit"]),
     False),
    ("a time limit on whose limit is null", "config",
     changed(BASE_CONFIG, PROFILE + ["limits", "maxTime", "limit"], None), False),
    ("a time limit on of 0", "config", changed(BASE_CONFIG, PROFILE + ["limits", "maxTime", "limit"], 0), True),
    ("a flat time limit on without its limit", "config", without(BASE_FLAT, ["TryConfigs", 0, "MaxTime"]), False),
    ("a flat time limit on whose limit is null", "config", changed(BASE_FLAT, ["TryConfigs", 0, "MaxTime"], None),
     False),
    *[(f"the flat member {k} given as {v!r}", "config", changed(BASE_FLAT, [k], v), False)
      for k, v in [("Config", 5), ("AcceptActions", "x"), ("StartOptions", None), ("ImportDir", []),
                   ("SaveLeftStocksDir", True)]],
    ("the flat member Config given as an object", "config", changed(BASE_FLAT, ["Config"], {}), True),
    ("a profile's name given as a number", "config", changed(BASE_CONFIG, PROFILE + ["name"], 5), True),
    # The layout follows "version".
    ("version 1 in the flat layout", "config", changed(BASE_FLAT, ["version"], 1), True),
    ("version 3", "config", changed(BASE_CONFIG, ["version"], 3), False),
]


# ---------------------------------------------------------------------------
# The forms of values, as the table of job.md gives them.

FORMS_MARKER = "<!-- value forms -->"


def form_tables(page):
    """The rows of the first table after the marker: (quantity, value, verdict, message),
    the verdict "taken", "refused" (by the schema and the engine) or "refused by the
    engine" (taken by the schema: a bound schemas.md lists as left to the engine)."""
    lines = page.split("\n")
    try:
        at = next(i for i, line in enumerate(lines) if line.strip() == FORMS_MARKER)
    except StopIteration:
        return None
    rows = []
    seen_table = False
    for line in lines[at + 1:]:
        if not line.startswith("|"):
            if seen_table:
                break
            continue
        seen_table = True
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or cells[0] in ("quantity", "") or set(cells[0]) <= {"-", " "}:
            continue
        written = re.fullmatch(r"`(.*)`", cells[1])
        if not written:
            rows.append((cells[0], None, None, f"the form {cells[1]!r} is not in backticks"))
            continue
        if cells[2] not in ("taken", "refused", "refused by the engine"):
            rows.append((cells[0], None, None, f"{cells[2]!r} is neither \"taken\", \"refused\" nor "
                                               f"\"refused by the engine\""))
            continue
        rows.append((cells[0], json.loads(written.group(1)), cells[2],
                     re.sub(r"`", "", cells[3]) if len(cells) > 3 else ""))
    return rows


def form_case(quantity, value):
    """(kind, document) that carries value as a value of quantity."""
    if quantity == "length":
        return "job", changed(BASE_JOB, PIECE + ["surplus"], value)
    if quantity == "angle":
        return "job", changed(BASE_BARS, PIECE + ["shape"], {"leftAngle": value, "rightAngle": 0})
    if quantity == "time":
        return "config", changed(BASE_CONFIG, PROFILE + ["limits", "maxTime", "limit"], value)
    if quantity == "percent":
        return "config", changed(BASE_CONFIG, PROFILE + ["limits", "goodEnoughWaste"], {"enabled": True, "limit": value})
    return None, None


# ---------------------------------------------------------------------------
# The engine.

class Engine:
    """Runs the engine program on a job and a configuration, as many at a time as there
    are slots, each in a folder of its own."""

    def __init__(self, program, folder, slots):
        self.program = program
        self.slots = []
        for n in range(slots):
            slot = pathlib.Path(folder) / f"slot{n}"
            slot.mkdir()
            self.slots.append(slot)
        self.free = list(self.slots)
        self.lock = threading.Condition()

    def said(self, job, config, whole_run=False):
        """What the engine program says of a job and a configuration before it starts the
        search (its warnings), and of a run that fails before it; empty when it takes
        both in silence. The search itself is not waited for unless whole_run is set."""
        with self.lock:
            while not self.free:
                self.lock.wait()
            slot = self.free.pop()
        try:
            return self._run(slot, job, config, whole_run)
        finally:
            with self.lock:
                self.free.append(slot)
                self.lock.notify()

    def _run(self, slot, job, config, whole_run):
        (slot / "job.json").write_text(json.dumps(job), encoding="utf-8")
        (slot / "config.json").write_text(json.dumps(config), encoding="utf-8")
        env = dict(os.environ, VM_APPDATA=str(slot), VM_RUNTIME_DIR=str(slot),
                   VM_RUN_NAME_SUFFIX=f"a{os.getpid()}{slot.name}", VM_CPU_BENCHMARK_MS="300")
        child = subprocess.Popen([self.program, "-c", "config.json", "-i", "job.json", "-o", "plan.json"], cwd=slot,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                 start_new_session=True)
        out = b""
        started = False
        while True:
            chunk = os.read(child.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
            if not whole_run and b"Optimizing" in out:
                started = True
                break
        if started:
            # The reading is done: what the search finds is not the document's to answer.
            os.killpg(child.pid, signal.SIGKILL)
        child.stdout.close()
        code = child.wait(timeout=600)
        text = out.decode("utf-8", errors="replace")
        said = []
        # The first line names the program; the warnings come before the search starts.
        for line in text.split("\n")[1:]:
            if line.startswith("Optimizing"):
                if not whole_run:
                    break
                # What follows the progress on the same line is the run's own word.
                line = line.rsplit("\r", 1)[-1].split("...")[-1]
                if not line.strip() or line.strip().startswith("Done."):
                    continue
            if whole_run and (line.startswith("  ") or "Statistics:" in line):
                continue
            if line.strip():
                said.append(line.strip())
        if not started and code != 0:
            said.append(f"exit code {code}")
        return said


def engine_documents(kind, document):
    """The job and the configuration that carry a case to the engine."""
    if kind == "job":
        return document, BASE_CONFIG
    return BASE_JOB, document


# ---------------------------------------------------------------------------

def main():
    args = sys.argv[1:]
    program = None
    jobs = 4
    shown = 60
    every = 1
    for option in ("--engine", "--jobs", "--shown", "--every"):
        if option in args:
            at = args.index(option)
            if at + 1 >= len(args):
                print(__doc__)
                return 2
            if option == "--engine":
                program = os.path.abspath(args[at + 1])
            elif option == "--jobs":
                jobs = max(1, int(args[at + 1]))
            elif option == "--every":
                every = max(1, int(args[at + 1]))
            else:
                shown = max(0, int(args[at + 1]))
            del args[at:at + 2]
    if len(args) != 2:
        print(__doc__)
        return 2
    schema_dir, examples_dir = pathlib.Path(args[0]).resolve(), pathlib.Path(args[1]).resolve()
    docs_dir = schema_dir.parent
    job_schema, config_schema = load_schema(schema_dir, "job.schema.json"), load_schema(schema_dir, "config.schema.json")
    schemas = {"job": validator(job_schema), "config": validator(config_schema),
               "message": validator(job_schema, "jobMessage")}
    failures = []

    def schema_takes(kind, document):
        return not errors_of(schemas[kind], document)

    # Every example passes its schema.
    examples = []
    for path in sorted(examples_dir.rglob("*.json")):
        kind = "config" if path.name.endswith("config.json") else "job"
        try:
            document = json.loads(path.read_text(encoding="utf-8-sig"))
        except ValueError as e:
            failures.append(f"{path}: not JSON: {e}")
            continue
        examples.append((str(path.relative_to(examples_dir)), kind, document))
        for error in errors_of(schemas[kind], document):
            failures.append(f"{path.relative_to(examples_dir)} ({kind} schema): {describe(error)}")
    if not examples:
        failures.append(f"no JSON file under {examples_dir}")
    examples += mutations.page_examples(docs_dir, failures)

    # The table of cases.
    for what, kind, document, taken in CASES:
        errors = errors_of(schemas[kind], document)
        if taken and errors:
            failures.append(f"{what}: refused by the {kind} schema: " + "; ".join(describe(e) for e in errors))
        elif not taken and not errors:
            failures.append(f"{what}: taken by the {kind} schema, which should refuse it")

    # The forms of values of job.md.
    job_page = (docs_dir / "job.md").read_text(encoding="utf-8")
    forms = form_tables(job_page)
    if not forms:
        failures.append(f"docs/job.md has no table of value forms after {FORMS_MARKER}")
        forms = []
    form_cases = []
    for quantity, value, verdict, message in forms:
        if value is None:
            failures.append(f"docs/job.md, the value forms: {message}")
            continue
        kind, document = form_case(quantity, value)
        if kind is None:
            failures.append(f"docs/job.md, the value forms: no quantity {quantity!r}")
            continue
        taken = verdict == "taken"
        form_cases.append((f"the {quantity} {json.dumps(value)} of docs/job.md", kind, document, taken, message))
        if schema_takes(kind, document) != (verdict != "refused"):
            failures.append(f"the {quantity} {json.dumps(value)}: the {kind} schema "
                            f"{'takes' if verdict == 'refused' else 'refuses'} it, docs/job.md says it is {verdict}")

    # What the schemas leave to the engine: each on schemas.md with its example, which the
    # schema takes.
    schemas_page = (docs_dir / "schemas.md").read_text(encoding="utf-8")
    for rule in mutations.LEFT_TO_ENGINE:
        if rule.example_text not in schemas_page:
            failures.append(f"left to the engine, {rule.what}: docs/schemas.md does not give the example "
                            f"{rule.example_text}")
        if rule.example is not None and not schema_takes(rule.kind, rule.example):
            failures.append(f"left to the engine, {rule.what}: the {rule.kind} schema refuses its example")

    checked = len(CASES) + len(form_cases)
    if program:
        with tempfile.TemporaryDirectory() as folder, \
                concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            engine = Engine(program, folder, jobs)

            def run(kind, document, whole_run=False):
                job, config = engine_documents(kind, document)
                return pool.submit(engine.said, job, config, whole_run)

            # The cases and the forms: the engine agrees with the table.
            runs = [(what, kind, taken, "", run(kind, document)) for what, kind, document, taken in CASES
                    if kind != "message"]  # the job server's, not the command line's
            runs += [(what, kind, taken, message, run(kind, document))
                     for what, kind, document, taken, message in form_cases]
            for what, kind, taken, message, future in runs:
                said = future.result()
                if taken and said:
                    failures.append(f"{what}: taken by the table, but the engine says: " + " | ".join(said))
                elif not taken and not said:
                    failures.append(f"{what}: refused by the table, but the engine takes it in silence")
                elif not taken and message and message not in " ".join(said):
                    failures.append(f"{what}: the engine's message does not say {message!r}: " + " | ".join(said))

            # What is left to the engine: the engine refuses each example.
            runs = [(rule, run(rule.kind, rule.example, rule.whole_run)) for rule in mutations.LEFT_TO_ENGINE
                    if rule.example is not None and rule.kind != "message"]
            for rule, future in runs:
                said = future.result()
                if not rule.explains(rule.example, said):
                    failures.append(f"left to the engine, {rule.what}: the engine does not refuse its example as "
                                    f"listed: " + (" | ".join(said) or "(it takes it in silence)"))
            checked += len(runs)

            # Mutations of every example: the schema and the engine agree.
            made = mutations.mutate_all(examples, {"job": job_schema, "config": config_schema})
            runs = []
            for case in made[::every]:
                runs.append((case, schema_takes(case.kind, case.document), run(case.kind, case.document)))
            disagreements = passed_over = 0
            for case, taken, future in runs:
                said = future.result()
                if taken == (not said):
                    continue
                if taken and any(rule.explains(case.document, said) for rule in mutations.LEFT_TO_ENGINE):
                    continue
                if not taken and case.object_given_otherwise:
                    passed_over += 1
                    continue
                disagreements += 1
                if disagreements <= shown:
                    verdict = (f"taken by the {case.kind} schema, but the engine says: " + " | ".join(said)[:600]
                               if taken else
                               f"refused by the {case.kind} schema ("
                               + "; ".join(describe(e) for e in errors_of(schemas[case.kind], case.document))[:300]
                               + "), but the engine takes it in silence")
                    failures.append(f"{case.what}: {verdict}")
            if disagreements > shown:
                failures.append(f"... and {disagreements - shown} more disagreements")
            if passed_over:
                print(f"note: {passed_over} document(s) that give an object member as null or as a value of another "
                      f"type are refused by the schemas and passed over by the engine")
            if len(made) < 2000:
                failures.append(f"only {len(made)} mutated documents were made, fewer than 2000")
            checked += len(runs)

    for failure in failures:
        print(failure)
    print(f"{len(examples)} example(s) and {checked} case(s) checked" + (" with the engine" if program else "") +
          f", {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
