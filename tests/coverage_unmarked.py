#!/usr/bin/env python3
"""Coverage with every exclusion marker ignored, and the markers checked.

Runs gcovr with the arguments given after --, with --no-markers, prints
the figures of lines and branches, and fails below the bars given. Then
checks each marker in the sources that gcovr reported on: a line marker
(_EXCL_LINE, _EXCL_START to _EXCL_STOP) may stand only on lines that no
test runs, and a branch marker (_EXCL_BR_LINE, _EXCL_BR_START to
_EXCL_BR_STOP) only where some branch is never taken. A marker that
hides what the tests run is an exclusion nobody needs, or a false one.
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile


def figures(report):
    lines = covered_lines = branches = covered_branches = 0
    for source in report["files"]:
        for line in source["lines"]:
            if line.get("gcovr/noncode"):
                continue
            lines += 1
            covered_lines += line["count"] > 0
            for branch in line["branches"]:
                branches += 1
                covered_branches += branch["count"] > 0
    return covered_lines, lines, covered_branches, branches


def marked_regions(text, prefix):
    """Yields (kind, first, last) for each marker: kind is "line" or
    "branch", first and last the lines it covers, from 1."""
    marker = re.compile(r"\b(" + prefix + r")_EXCL_(BR_)?(LINE|START|STOP)\b")
    open_at = {}
    for number, line in enumerate(text.splitlines(), start=1):
        for found in marker.finditer(line):
            kind = "branch" if found.group(2) else "line"
            where = found.group(3)
            if where == "LINE":
                yield kind, number, number
            elif where == "START":
                open_at[kind] = number
            elif kind in open_at:
                yield kind, open_at.pop(kind), number
    for kind, number in open_at.items():
        yield kind, number, number


def false_markers(report, root, prefix):
    problems = []
    for source in report["files"]:
        name = source["file"]
        with open(f"{root}/{name}", encoding="utf-8") as file:
            text = file.read()
        counted = {
            line["line_number"]: line
            for line in source["lines"]
            if not line.get("gcovr/noncode")
        }
        for kind, first, last in marked_regions(text, prefix):
            covered = [counted[n] for n in range(first, last + 1) if n in counted]
            if kind == "line":
                for line in covered:
                    if line["count"] > 0:
                        problems.append(
                            f"{name}:{line['line_number']}: a line marker "
                            f"stands on a line that the tests run"
                        )
            elif not any(
                branch["count"] == 0
                for line in covered
                for branch in line["branches"]
            ):
                problems.append(
                    f"{name}:{first}: a branch marker where the tests take "
                    f"every branch"
                )
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--marker-prefix", default="GCOVR")
    parser.add_argument("--fail-under-line", type=float, default=0)
    parser.add_argument("--fail-under-branch", type=float, default=0)
    parser.add_argument("gcovr", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = [word for word in options.gcovr if word != "--"]
    with tempfile.NamedTemporaryFile(suffix=".json") as output:
        subprocess.run(
            command + ["--no-markers", "--json", output.name], check=True
        )
        report = json.load(open(output.name, encoding="utf-8"))
    covered_lines, lines, covered_branches, branches = figures(report)
    line_rate = 100.0 * covered_lines / lines if lines else 100.0
    branch_rate = 100.0 * covered_branches / branches if branches else 100.0
    print(f"with every marker ignored:")
    print(f"lines: {line_rate:.1f}% ({covered_lines} out of {lines})")
    print(f"branches: {branch_rate:.1f}% ({covered_branches} out of {branches})")
    failed = False
    if line_rate < options.fail_under_line:
        print(f"lines below {options.fail_under_line}%", file=sys.stderr)
        failed = True
    if branch_rate < options.fail_under_branch:
        print(f"branches below {options.fail_under_branch}%", file=sys.stderr)
        failed = True
    for problem in false_markers(report, options.root, options.marker_prefix):
        print(problem, file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
