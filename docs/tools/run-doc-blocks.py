#!/usr/bin/env python3
"""Runs the runnable blocks of the documentation pages.

    docs/tools/run-doc-blocks.py [--build DIR] [--schema-dir DIR] [--timeout SECONDS] [--list] [PAGE...]

Without pages it reads README.md and every docs/**/*.md of the source tree but the pages
of the tests of this tooling (docs/tests/). A page may have Windows line ends. A fenced
block is runnable when its opening fence says so after the block's language:

    ```sh runnable           a shell block: runs with bash -e -o pipefail in a fresh
                             temporary folder and must exit 0
    ```json runnable         a job: must be JSON and pass docs/schema/job.schema.json
    ```json runnable config  a configuration: JSON passing docs/schema/config.schema.json

A shell block sees QFA (the engine program of the build tree), EXAMPLES (the examples
folder of the source tree) and PATH with the build tree's bin/ folder first. Its home,
data, configuration, cache and runtime folders are inside its temporary folder, so a
block writes nowhere else. Each block has SECONDS to run (default 300); a block that
takes longer is stopped and fails.

JSON blocks are checked against the schemas when Python's jsonschema package and the
schema files are there, and only parsed otherwise (the run says so).

The exit code is 0 when every block passed, 1 when one failed (each failure is shown
with its page, its line and what the block printed), 2 for a page that cannot be read.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
# The pages of the tests of this tooling: pages that fail on purpose, not the
# documentation's.
OWN_TESTS = SOURCE / "docs" / "tests"

# The output of a failed block shown at most (its end, where the error is).
SHOWN_OUTPUT_CHARS = 20000

FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^`\s]*)(.*)$")


@dataclass
class Block:
    page: Path
    line: int  # of the opening fence, from 1
    language: str
    options: list
    text: str

    def where(self):
        try:
            page = self.page.resolve().relative_to(SOURCE)
        except ValueError:
            page = self.page
        return f"{page}:{self.line}"


def find_blocks(page):
    """The runnable blocks of one page, in page order."""
    # Read as bytes: a page written with Windows line ends has its "\r" taken off here, so
    # that no line of a block ends in one (bash would read "exit 0\r" as no number).
    lines = page.read_bytes().decode("utf-8").replace("\r\n", "\n").split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, language, rest = len(m.group(1)), m.group(2), m.group(3), m.group(4).split()
        start = i
        body = []
        i += 1
        closing = re.compile(r"^\s*" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$")
        while i < len(lines) and not closing.match(lines[i]):
            line = lines[i]
            # Lines of a block in a list item are indented like its fence.
            strip = min(indent, len(line) - len(line.lstrip(" ")))
            body.append(line[strip:])
            i += 1
        i += 1  # past the closing fence
        if rest and rest[0] == "runnable":
            blocks.append(Block(page, start + 1, language, rest[1:], "\n".join(body) + "\n"))
    return blocks


def pages_of_source():
    pages = []
    readme = SOURCE / "README.md"
    if readme.exists():
        pages.append(readme)
    docs = SOURCE / "docs"
    if docs.is_dir():
        pages.extend(sorted(p for p in docs.rglob("*.md") if OWN_TESTS not in p.parents))
    return pages


def shown(output):
    output = output.rstrip("\n")
    if len(output) > SHOWN_OUTPUT_CHARS:
        output = "[...]\n" + output[-SHOWN_OUTPUT_CHARS:]
    return "\n".join("    " + line for line in output.split("\n")) if output else "    (no output)"


def run_sh(block, engine, examples, bin_dir, timeout):
    """None when the block passed, else what went wrong."""
    folder = Path(tempfile.mkdtemp(prefix="docblock-"))
    try:
        work = folder / "work"
        env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run"), ("VM_APPDATA", "appdata"),
                          ("VM_RUNTIME_DIR", "run"), ("TMPDIR", "tmp"), ("", "work")):
            (folder / sub).mkdir(mode=0o700, exist_ok=True)
            if name:
                env[name] = str(folder / sub)
        env["QFA"] = str(engine)
        env["EXAMPLES"] = str(examples)
        env["PATH"] = str(bin_dir) + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        script = folder / "block.sh"
        script.write_text(block.text, encoding="utf-8")
        with open(folder / "output.txt", "w+b") as out:
            child = subprocess.Popen(["bash", "-e", "-o", "pipefail", str(script)], cwd=work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
            try:
                code = child.wait(timeout=timeout)
                problem = None if code == 0 else f"exit code {code}"
            except subprocess.TimeoutExpired:
                problem = f"still running after {timeout:g} s: stopped"
            # The block's own children go with it, whether it ended or was stopped.
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait()
            out.seek(0)
            output = out.read().decode("utf-8", errors="replace")
        return None if problem is None else f"{problem}\n{shown(output)}"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Schemas:
    def __init__(self, folder):
        self.folder = folder
        self.validators = {}
        self.missing = set()
        try:
            import jsonschema  # noqa: F401 (Debian's python3-jsonschema)
            self.jsonschema = jsonschema
        except ImportError:
            self.jsonschema = None

    def validator(self, kind):
        """The validator of "job" or "config"; None when there is none to use, a text when
        its schema is broken."""
        if self.jsonschema is None:
            self.missing.add("the Python package jsonschema (Debian: python3-jsonschema)")
            return None
        if kind not in self.validators:
            path = self.folder / f"{kind}.schema.json"
            if not path.exists():
                self.missing.add(str(path))
                self.validators[kind] = None
            else:
                try:
                    schema = json.loads(path.read_text(encoding="utf-8"))
                    cls = self.jsonschema.validators.validator_for(schema,
                                                                   default=self.jsonschema.Draft202012Validator)
                    cls.check_schema(schema)
                    self.validators[kind] = cls(schema)
                except (OSError, ValueError, self.jsonschema.exceptions.SchemaError) as e:
                    reason = str(getattr(e, "message", e))[:300]
                    self.validators[kind] = f"the schema {path} cannot be used: {reason}"
        return self.validators[kind]


def check_json(block, schemas):
    try:
        document = json.loads(block.text)
    except json.JSONDecodeError as e:
        return f"not JSON: {e.msg} at line {e.lineno}, column {e.colno} of the block"
    kind = "config" if "config" in block.options else "job"
    validator = schemas.validator(kind)
    if validator is None:
        return None
    if isinstance(validator, str):
        return validator
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    if not errors:
        return None
    lines = []
    for e in errors[:10]:
        path = "/".join(str(p) for p in e.absolute_path) or "(the document)"
        lines.append(f"    {path}: {e.message[:300]}")
    if len(errors) > 10:
        lines.append(f"    ... and {len(errors) - 10} more")
    return f"does not pass the {kind} schema:\n" + "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description="Runs the runnable blocks of the documentation pages.")
    parser.add_argument("pages", nargs="*", type=Path, help="pages to read (default: README.md and docs/**/*.md)")
    parser.add_argument("--build", type=Path, default=SOURCE / "build", help="the build tree (default: build/)")
    parser.add_argument("--schema-dir", type=Path, default=SOURCE / "docs" / "schema",
                        help="the folder of job.schema.json and config.schema.json (default: docs/schema/)")
    parser.add_argument("--timeout", type=float, default=300, help="seconds each shell block may take (default 300)")
    parser.add_argument("--list", action="store_true", help="list the runnable blocks and run none")
    args = parser.parse_args()

    pages = args.pages or pages_of_source()
    blocks = []
    for page in pages:
        try:
            blocks.extend(find_blocks(page))
        except (OSError, UnicodeDecodeError) as e:
            print(f"{page}: cannot be read: {e}", file=sys.stderr)
            return 2
    if args.list:
        for b in blocks:
            print(f"{b.where()}: {b.language} {' '.join(['runnable'] + b.options)}")
        return 0

    bin_dir = args.build.resolve() / "bin"
    engine = bin_dir / "QuorvelForAutomation"
    examples = SOURCE / "examples"
    schemas = Schemas(args.schema_dir.resolve())
    failed = 0
    for b in blocks:
        began = time.monotonic()
        if b.language in ("sh", "bash", "shell"):
            problem = (f"the engine {engine} is not built" if not os.access(engine, os.X_OK)
                       else run_sh(b, engine, examples, bin_dir, args.timeout))
        elif b.language == "json":
            problem = check_json(b, schemas)
        else:
            problem = f"a block of language \"{b.language}\" cannot be run (sh or json)"
        seconds = time.monotonic() - began
        if problem:
            failed += 1
            print(f"FAILED {b.where()}: {b.language} block: {problem}", flush=True)
        else:
            print(f"passed {b.where()}: {b.language} block ({seconds:.1f} s)", flush=True)
    for what in sorted(schemas.missing):
        print(f"note: JSON blocks were parsed but not validated: no {what}")
    print(f"{len(blocks) - failed} of {len(blocks)} runnable blocks passed" + (f", {failed} failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
