#!/usr/bin/env python3
"""Writes src/character_table.cpp: the code points that a message may show
as they are, from the Unicode Character Database.

A character is shown as itself only if Unicode calls it graphic (General
Category L, M, N, P, S or Zs) and it is not Default_Ignorable_Code_Point.
Marks (M) are told apart, as a mark may join what stands before it.

Usage: make-character-table.py [UCD_DIR] > src/character_table.cpp
UCD_DIR holds UnicodeData.txt and DerivedCoreProperties.txt; Debian's
unicode-data package puts them in /usr/share/unicode, the default.
"""

import os
import re
import sys

LAST_CODE_POINT = 0x10FFFF


def code_points(field):
    """'0041' or '0041..005A' as a range."""
    first, _, last = field.strip().partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def default_ignorable(path):
    ignorable = set()
    version = None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            found = re.match(r"# DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", line)
            if found:
                version = found.group(1)
            fields = line.split("#")[0].split(";")
            if len(fields) == 2 and fields[1].strip() == "Default_Ignorable_Code_Point":
                ignorable.update(code_points(fields[0]))
    if version is None:
        sys.exit("make-character-table: no version in " + path)
    return ignorable, version


def general_categories(path):
    """The General Category of every assigned code point."""
    category = {}
    first = None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = line.split(";")
            code, name, value = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = code
                continue
            start = first if name.endswith(", Last>") else code
            for point in range(start, code + 1):
                category[point] = value
            first = None
    return category


def kind_of(category, ignorable):
    """'graphic', 'mark' or None, for one code point."""
    if category is None or ignorable:
        return None
    if category[0] == "M":
        return "mark"
    if category[0] in "LNPS" or category == "Zs":
        return "graphic"
    return None


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    ignorable, version = default_ignorable(
        os.path.join(ucd, "DerivedCoreProperties.txt"))
    category = general_categories(os.path.join(ucd, "UnicodeData.txt"))

    ranges = []  # [first, last, kind]
    for point in range(LAST_CODE_POINT + 1):
        kind = kind_of(category.get(point), point in ignorable)
        if kind is None:
            continue
        if ranges and ranges[-1][1] == point - 1 and ranges[-1][2] == kind:
            ranges[-1][1] = point
        else:
            ranges.append([point, point, kind])

    out = sys.stdout
    out.write("// Generated from the Unicode Character Database, version %s,\n"
              % version)
    out.write("// by scripts/make-character-table.py /usr/share/unicode.\n")
    out.write("// Do not edit: run the script again for a new version.\n")
    out.write('#include "character_table.h"\n\n')
    out.write("const char unicode_version[] = \"%s\";\n\n" % version)
    out.write("// First, last, and whether they are marks.\n")
    out.write("// clang-format off\n")
    out.write("const shown_range shown_ranges[] = {\n")
    cells = ["{0x%x, 0x%x, %d}," % (first, last, kind == "mark")
             for first, last, kind in ranges]
    for at in range(0, len(cells), 4):
        out.write("    " + " ".join(cells[at:at + 4]) + "\n")
    out.write("};\n")
    out.write("// clang-format on\n\n")
    out.write("const std::size_t shown_range_count =\n")
    out.write("    sizeof shown_ranges / sizeof shown_ranges[0];\n")


if __name__ == "__main__":
    main()
