#!/usr/bin/env python3
"""The check of the benchmark page's figures refuses a page whose table is not the one its
kept output gives, and one without a table: run on edited copies of docs/benchmarks.md.
Exit code 0 when it does, 1 otherwise."""
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIGURES = ROOT / "bench" / "figures.py"
page = (ROOT / "docs" / "benchmarks.md").read_text(encoding="utf-8")


def check(text):
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "benchmarks.md"
        path.write_text(text, encoding="utf-8")
        run = subprocess.run([sys.executable, str(FIGURES), "check", "--page", str(path)], capture_output=True,
                             text=True)
        return run.returncode, run.stdout


failures = []
first = re.search(r"<!-- figures: ([a-z0-9-]+) -->\n\| (.*)", page)
if not first:
    failures.append("docs/benchmarks.md has no table of figures")
else:
    name = first.group(1)
    # A figure changed by hand: the table is no longer the one its kept output gives.
    edited = page.replace(first.group(0), first.group(0).replace("| ", "| edited ", 1), 1)
    code, out = check(edited)
    if code != 1 or f"{name}: the page's table is not the one its kept output gives" not in out:
        failures.append(f"an edited table of {name} is not refused: {out}")
    # A table taken off the page.
    start = page.index(f"<!-- figures: {name} -->")
    end = page.index("<!-- end of figures -->", start) + len("<!-- end of figures -->")
    code, out = check(page[:start] + page[end:])
    if code != 1 or f"has no table {name}" not in out:
        failures.append(f"a page without the table {name} is not refused: {out}")
for failure in failures:
    print(failure)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
