#!/usr/bin/env python3
"""Validates every JSON file under the examples folder against the JSON Schemas, and
shows that the schemas refuse what the engine warns of or refuses while taking every
form the engine reads.

    validate_examples.py SCHEMA_DIR EXAMPLES_DIR [--engine PROGRAM]

A file whose name ends in "config.json" is a configuration; every other ".json" file is
a job. With --engine, each case of the table also runs through the engine program, which
must warn of or refuse exactly the cases the schemas refuse. Exit code 0 when all holds,
1 otherwise, 77 when python3-jsonschema is missing.
"""
import copy
import json
import os
import pathlib
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/setup.sh installs it)")
    sys.exit(77)


def validator(schema_dir, name, root=None):
    """The validator of a schema file, or of one of its definitions (root)."""
    schema = json.loads((schema_dir / name).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    if root:
        schema["$ref"] = "#/$defs/" + root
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
    "materials": [{"id": 1, "kind": "1d", "width": 60, "thickness": 40, "deviceId": 1, "kerf": 3}],
    "stock": [{"id": 1, "materialId": 1, "length": 6000, "quantity": 4}],
    "pieces": [{"id": 1, "materialId": 1, "length": 1200, "quantity": 3, "shapeType": "linear",
                "shape": {"leftAngle": 45, "rightAngle": 0}}],
}
BASE_CONFIG = {
    "version": 2,
    "defaultUnits": {"time": "s"},
    "profiles": [{"name": "Quick", "active": True, "algorithms": {"fast": True},
                  "limits": {"maxTime": {"enabled": True, "limit": "10s"}}}],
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
    # Lengths, angles, times, shares.
    *[(f"the length {v!r}", "job", changed(BASE_JOB, PIECE + ["length"], v), True)
      for v in [720, 72.5, "720", "720mm", "72cm", "28.35in", " 720mm", "7.2e2mm", "+720"]],
    *[(f"the length {v!r}", "job", changed(BASE_JOB, PIECE + ["length"], v), False)
      for v in ["3/4in", "8ft", "96\"", "23 3/4in", "720 mm", "720mm ", "720.mm", ".5mm", "", "mm", -5, "-5mm",
                True, [720]]],
    *[(f"the angle {v!r}", "job", changed(BASE_BARS, PIECE + ["shape"], {"leftAngle": v, "rightAngle": 0}), True)
      for v in [45, -45, "45deg", "45 deg", "-0.5rad", ".5rad", "+30deg", "30"]],
    *[(f"the angle {v!r}", "job", changed(BASE_BARS, PIECE + ["shape"], {"leftAngle": v, "rightAngle": 0}), False)
      for v in [" 45deg", "45deg ", "45°", "45grad", "deg", True]],
    ("a shape as a text", "job", changed(BASE_BARS, PIECE + ["shape"], "{\"leftAngle\": 45, \"rightAngle\": 0}"), True),
    ("a shape's older spelling", "job", changed(BASE_BARS, PIECE + ["shape"], {"LeftAngle": 0.5, "RightAngle": 0}),
     True),
    ("a misspelt shape angle", "job", changed(BASE_BARS, PIECE + ["shape"], {"leftangle": 45}), False),
    *[(f"the time {v!r}", "config", changed(BASE_CONFIG, PROFILE + ["limits", "maxTime", "limit"], v), True)
      for v in [10, 2.5, "10s", "2m", "1h", "1d"]],
    *[(f"the time {v!r}", "config", changed(BASE_CONFIG, PROFILE + ["limits", "maxTime", "limit"], v), False)
      for v in ["10 s", "10sec", "10min", -1, "ten"]],
    *[(f"the share {v!r}", "config", changed(BASE_CONFIG, PROFILE + ["limits", "goodEnoughWaste"],
                                               {"enabled": True, "limit": v}), True)
      for v in [0, 8, 100, "8%", "8"]],
    *[(f"the share {v!r}", "config", changed(BASE_CONFIG, PROFILE + ["limits", "goodEnoughWaste"],
                                               {"enabled": True, "limit": v}), False)
      for v in [101, -1, "8 %", "8pc"]],
    # Enumerations: names in any case of letters, aliases exactly as written.
    *[(f"the stock priority {v!r}", "job", changed(BASE_JOB, STOCK + ["priority"], v), True)
      for v in ["normal", "low", "spNormal", "SPLOW", "splow"]],
    *[(f"the stock priority {v!r}", "job", changed(BASE_JOB, STOCK + ["priority"], v), False)
      for v in ["high", "Normal", "LOW", "urgent", 1]],
    *[(f"the piece priority {v!r}", "job", changed(BASE_JOB, PIECE + ["priority"], v), True)
      for v in [0, 5, 100, "high", "critical", "auto", "normal", "ppHigh", "PPCRITICAL"]],
    *[(f"the piece priority {v!r}", "job", changed(BASE_JOB, PIECE + ["priority"], v), False)
      for v in [-1, 2.5, "High", "urgent", True]],
    *[(f"the material kind {v!r}", "job", changed(BASE_BARS, MATERIAL + ["kind"], v), True)
      for v in ["1d", "mk1D", "MK1d"]],
    *[(f"the material kind {v!r}", "job", changed(BASE_JOB, MATERIAL + ["kind"], v), True)
      for v in ["2d", "mk2D", "MK2D"]],
    *[(f"the material kind {v!r}", "job", changed(BASE_JOB, MATERIAL + ["kind"], v), False)
      for v in ["1D", "2D", "bar", "3d"]],
    *[(f"the grain set {v!r}", "job", changed(BASE_JOB, PIECE + ["structure"], v), True)
      for v in [["byLength"], ["none", "oByWidth"], "byLength,byWidth", "oByLength"]],
    *[(f"the grain set {v!r}", "job", changed(BASE_JOB, PIECE + ["structure"], v), False)
      for v in [["ByLength"], "byLength, byWidth", "onone", ["lengthwise"]]],
    *[(f"the length unit {v!r}", "job", changed(BASE_JOB, ["defaultUnits", "length"], v), True)
      for v in ["mm", "cm", "in", "luInches", "LUMILLIMETERS"]],
    *[(f"the length unit {v!r}", "job", changed(BASE_JOB, ["defaultUnits", "length"], v), False)
      for v in ["inch", "MM", "ft"]],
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
      for k, v in [("cmd", "cmdListJobs"), ("id", -1), ("id", "1"), ("allowOverstock", "yes"),
                   ("bestSolutionCriterion", "SmallestWasteArea"), ("imput", {})]],
    ("a job message whose job has a misspelt member", "message",
     changed(BASE_MESSAGE, ["input", "pieces", 0, "lenght"], 5), False),
    # The layout follows "version".
    ("version 1 in the flat layout", "config", changed(BASE_FLAT, ["version"], 1), True),
    ("version 3", "config", changed(BASE_CONFIG, ["version"], 3), False),
]


def engine_objects(program, folder, job, config):
    """What the engine program says of a job and a configuration before it starts the
    search (its warnings), and of a failed run; empty when it takes both in silence."""
    (folder / "job.json").write_text(json.dumps(job), encoding="utf-8")
    (folder / "config.json").write_text(json.dumps(config), encoding="utf-8")
    env = dict(os.environ, VM_APPDATA=str(folder), VM_RUNTIME_DIR=str(folder),
               VM_RUN_NAME_SUFFIX=f"s{os.getpid()}")
    run = subprocess.run([program, "-c", "config.json", "-i", "job.json", "-o", "plan.json"], cwd=folder,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env, timeout=600)
    said = []
    # The first line names the program; the warnings come before the search starts.
    for line in run.stdout.splitlines()[1:]:
        if line.startswith("Optimizing"):
            break
        said.append(line)
    said += [line for line in run.stderr.splitlines() if line.strip()]
    if run.returncode != 0:
        said.append(f"exit code {run.returncode}")
    return said


def main():
    args = sys.argv[1:]
    program = None
    if "--engine" in args:
        at = args.index("--engine")
        program = os.path.abspath(args[at + 1]) if at + 1 < len(args) else None
        del args[at:at + 2]
        if not program:
            print(__doc__)
            return 2
    if len(args) != 2:
        print(__doc__)
        return 2
    schema_dir, examples_dir = pathlib.Path(args[0]), pathlib.Path(args[1])
    schemas = {"job": validator(schema_dir, "job.schema.json"), "config": validator(schema_dir, "config.schema.json"),
               "message": validator(schema_dir, "job.schema.json", "jobMessage")}
    failures = []

    examples = sorted(examples_dir.rglob("*.json"))
    if not examples:
        failures.append(f"no JSON file under {examples_dir}")
    for path in examples:
        kind = "config" if path.name.endswith("config.json") else "job"
        try:
            document = json.loads(path.read_text(encoding="utf-8-sig"))
        except ValueError as e:
            failures.append(f"{path}: not JSON: {e}")
            continue
        for error in errors_of(schemas[kind], document):
            failures.append(f"{path.relative_to(examples_dir)} ({kind} schema): {describe(error)}")

    for what, kind, document, taken in CASES:
        errors = errors_of(schemas[kind], document)
        if taken and errors:
            failures.append(f"{what}: refused by the {kind} schema: " + "; ".join(describe(e) for e in errors))
        elif not taken and not errors:
            failures.append(f"{what}: taken by the {kind} schema, which should refuse it")

    if program:
        with tempfile.TemporaryDirectory() as folder:
            for what, kind, document, taken in CASES:
                if kind == "message":
                    continue  # the job server's, not the command line's
                job, config = (document, BASE_CONFIG) if kind == "job" else (BASE_JOB, document)
                said = engine_objects(program, pathlib.Path(folder), job, config)
                if taken and said:
                    failures.append(f"{what}: taken by the {kind} schema, but the engine says: " + " | ".join(said))
                elif not taken and not said:
                    failures.append(f"{what}: refused by the {kind} schema, but the engine takes it in silence")

    for failure in failures:
        print(failure)
    print(f"{len(examples)} example(s) and {len(CASES)} case(s) checked" + (" with the engine" if program else "") +
          f", {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
