#!/usr/bin/python3
"""Checks that every relative link of README.md and docs/**/*.md (but the pages of the
tests of the pages' tooling, docs/tests/) names a file of the
repository and, for a page, one of its headings (in the form the page viewers make of a
heading: lower case, spaces to "-", punctuation other than "-" and "_" dropped).
Exit code 0 when every link holds, 1 otherwise (each broken link named with its page
and line)."""
import glob
import os
import re
import sys


def anchors(path):
    found = set()
    in_code = False
    with open(path, encoding="utf-8") as page:
        for line in page:
            if line.startswith("```"):
                in_code = not in_code
            if in_code:
                continue
            heading = re.match(r"#+\s+(.*)", line)
            if heading:
                text = heading.group(1).strip().lower()
                found.add(re.sub(r"[^\w\- ]", "", text).replace(" ", "-"))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    root = os.path.abspath(root)
    own_tests = os.path.join(root, "docs", "tests") + os.sep
    pages = [os.path.join(root, "README.md")] + sorted(
        p for p in glob.glob(os.path.join(root, "docs", "**", "*.md"), recursive=True) if not p.startswith(own_tests))
    broken = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            for match in re.finditer(r"\]\(([^)\s]+)\)", line):
                link = match.group(1)
                if re.match(r"[a-z]+:", link):
                    continue
                target, _, anchor = link.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(page), target)) if target else page
                where = f"{os.path.relpath(page, root)}:{number}"
                if not os.path.exists(path):
                    print(f"{where}: {link}: no such file")
                    broken += 1
                elif anchor and path.endswith(".md") and anchor not in anchors(path):
                    print(f"{where}: {link}: no such heading in {os.path.relpath(path, root)}")
                    broken += 1
    print(f"{len(pages)} pages, {broken} broken link(s)")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
