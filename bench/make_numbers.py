#!/usr/bin/env python3
"""Writes benchmark inputs for trellion-batch: COUNT mobile numbers, one per line (txt) or one per
record in the third column of a three-column CSV (csv). Prefixes are drawn from many allocated
ranges, so lookups see a realistic spread; with "valid" as a fourth argument, numbers are drawn
evenly from every number the mobile-number rule accepts instead. The output is the same for the same
arguments."""
import random
import re
import sys

PREFIXES = ["130", "131", "132", "133", "134", "135", "136", "137", "138", "139", "147", "150",
            "151", "152", "153", "155", "156", "157", "158", "159", "166", "170", "171", "173",
            "175", "176", "177", "178", "180", "181", "182", "183", "184", "185", "186", "187",
            "188", "189", "191", "193", "195", "198", "199"]

# The mobile-number rule, for ASCII digits.
MOBILE = re.compile(r"1(?:3\d|4[57]|5[0-35-9]|6[25-7]|7[0-35-8]|8\d|9[0-35-9])\d{8}|1610\d{7}|1740[0-5]\d{6}")


def any_valid(rng):
    while True:
        number = "%d%04d" % (rng.randrange(1300000, 2000000), rng.randrange(10000))
        if MOBILE.fullmatch(number):
            return number


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[3] not in ("txt", "csv") or sys.argv[4:] not in ([], ["valid"]):
        sys.exit("usage: make_numbers.py COUNT PATH txt|csv [valid]")
    count, path, kind = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    every_valid = len(sys.argv) == 5
    rng = random.Random(20240501)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        if kind == "csv":
            out.write("序号,姓名,手机\n")
        lines = []
        for i in range(count):
            number = any_valid(rng) if every_valid else rng.choice(PREFIXES) + "%08d" % rng.randrange(100000000)
            lines.append(number if kind == "txt" else "%d,客户%d,%s" % (i + 1, i + 1, number))
            if len(lines) == 100000:
                out.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
