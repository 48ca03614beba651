#!/usr/bin/python3
"""XLSX result files read by a reader written by other people (openpyxl, Debian's python3-openpyxl):
the batch command turns the same inputs into a CSV and an XLSX result file, and every cell of the
workbook must equal the CSV file's cell after the known differences between the two forms (the CSV
form's apostrophe before formula-like texts, the characters a workbook cannot hold, the cell limit).
The inputs hold hostile texts: markup characters, control characters, texts that look like formulas
or like the workbook's escapes, a text longer than a cell holds, a field with line breaks and bytes
that are not UTF-8. The workbook's layout is checked too: sheet name, frozen header, filter, widths,
header style, the number format of every cell.

Usage: xlsx_readers_test.py TRELLION_BATCH                      (the test)
       xlsx_readers_test.py --compare RESULT.xlsx RESULT.csv    (one pair, read-only mode; for large files)
"""
import csv
import glob
import os
import re
import subprocess
import sys
import tempfile

import openpyxl

HEADERS = ["号码", "归属地", "运营商", "虚拟运营商 / 业务", "状态", "省份", "城市", "来源文件", "工作表",
           "行号", "列号", "原始号码"]
NUMBER_COLUMNS = (9, 10)
WIDTHS = [18, 22, 17, 23, 13, 12, 14, 42, 18, 10, 10, 25]
CELL_LIMIT = 32767
DROPPED = {chr(c) for c in list(range(0x00, 0x09)) + [0x0B, 0x0C] + list(range(0x0E, 0x20)) + [0xFFFE, 0xFFFF]}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def expected_text(csv_value):
    """The workbook's text for a CSV text field."""
    text = csv_value
    if text.startswith("'") and text[1:].lstrip()[:1] in ("=", "+", "-", "@"):
        text = text[1:]
    text = "".join(c for c in text if c not in DROPPED)
    return text[:CELL_LIMIT]


def expected_row(csv_row):
    row = []
    for column, value in enumerate(csv_row):
        if column in NUMBER_COLUMNS:
            row.append(int(value.lstrip("'")))
        else:
            text = expected_text(value)
            row.append(text if text != "" else None)
    return row


ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decoded(value):
    """openpyxl 3.0 leaves the _xHHHH_ escapes of a cell's own text as they are written (spreadsheet
    programs decode them): decode them as they do."""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value) if isinstance(value, str) else value


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def compare_rows(label, sheet_rows, csv_rows):
    check(len(sheet_rows) == len(csv_rows), "%s: %d rows in the workbook, %d in the CSV file"
          % (label, len(sheet_rows), len(csv_rows)))
    for n, (got, want) in enumerate(zip(sheet_rows, csv_rows)):
        expected = HEADERS if n == 0 else expected_row(want)
        got = list(got) + [None] * (len(HEADERS) - len(got))
        if got != expected:
            for column, (g, e) in enumerate(zip(got, expected)):
                if g != e:
                    check(False, "%s row %d column %d: workbook %r, expected %r"
                          % (label, n + 1, column + 1, str(g)[:80], str(e)[:80]))
            return


def compare_large(xlsx_path, csv_path):
    """Values only, streaming: for files of a million rows."""
    book = openpyxl.load_workbook(xlsx_path, read_only=True)
    sheet = book["查询结果"]
    with open(csv_path, encoding="utf-8-sig", newline="") as f:
        reader = csv.reader(f)
        rows = 0
        for n, (got, want) in enumerate(zip(sheet.iter_rows(values_only=True), reader)):
            expected = HEADERS if n == 0 else expected_row(want)
            got = [decoded(value) for value in got] + [None] * (len(HEADERS) - len(got))
            if got != expected:
                check(False, "row %d: workbook %r, expected %r" % (n + 1, got, expected))
                break
            rows += 1
        check(next(reader, None) is None, "the CSV file has rows that the workbook lacks")
    print("%d rows equal" % rows)


def check_layout(label, path):
    book = openpyxl.load_workbook(path)
    check(book.sheetnames == ["查询结果"], "%s: sheets %r" % (label, book.sheetnames))
    sheet = book["查询结果"]
    check(sheet.freeze_panes == "A2", "%s: frozen at %r" % (label, sheet.freeze_panes))
    check(sheet.auto_filter.ref == "A1:L%d" % sheet.max_row, "%s: filter %r" % (label, sheet.auto_filter.ref))
    for column, width in enumerate(WIDTHS):
        letter = chr(ord("A") + column)
        got = sheet.column_dimensions[letter].width
        check(abs(got - (width + 0.71)) < 0.01, "%s: column %s width %r" % (label, letter, got))
    for cell in sheet[1]:
        check(cell.font.b and cell.font.name == "Microsoft YaHei" and cell.font.color.rgb == "FFFFFFFF",
              "%s: header font %r" % (label, cell.font))
        check(cell.fill.fill_type == "solid" and cell.fill.fgColor.rgb == "FF2563EB",
              "%s: header fill %r" % (label, cell.fill))
    for row in sheet.iter_rows(min_row=2):
        for column, cell in enumerate(row):
            if cell.value is None:
                continue
            if column in NUMBER_COLUMNS:
                check(cell.data_type == "n" and cell.number_format == "General",
                      "%s %s: %s %s" % (label, cell.coordinate, cell.data_type, cell.number_format))
            else:
                check(cell.data_type == "s" and cell.number_format == "@" and not cell.font.b,
                      "%s %s: %s %s" % (label, cell.coordinate, cell.data_type, cell.number_format))
    return [[decoded(cell.value) for cell in row] for row in sheet.iter_rows()]


def make_inputs(folder):
    long_line = "x" * 40000 + " 13800138000"
    lines = [
        "13800138000",
        " 13900139000 <b>&amp; a<b & c>",
        "=HYPERLINK(\"http://x\") 13700137000",
        "+8613600136000",
        "-13500135000",
        "@13400134000 @",
        "_x0041_ 13300133000 _x00e9_",
        "\x01\x02 13200132000 \x0b\x0c\x1f tab\tend",
        "13100131000\x7f trailing space ",
        "\t13000130000",
        long_line,
        "中文 13800138001 全角１３８００１３８００２",
        "12345",
    ]
    with open(os.path.join(folder, "敌意 <&> 'x'.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "fields.csv"), "w", encoding="utf-8", newline="") as f:
        f.write('name,phone\r\n"a\r\nb, ""c""",13800138000\r\n"=1+1",-13900139000\r\nx\x0bz,+86 137 0013 7000\r\n')
    with open(os.path.join(folder, "bytes.txt"), "wb") as f:
        f.write(b"13800138000\n\xff\xfe\xc3 13900139000\n\xe4\xb8 13700137000\n")


def run_batch(batch, inputs, output, form, options):
    result = subprocess.run([batch] + inputs + ["-o", output, "--format", form] + options,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.returncode, result.stderr.decode("utf-8", "replace")[-600:]


def compare_outputs(batch, files, work, options):
    # The file that is not UTF-8 fails in both forms alike, leaving its "_部分" file: the job ends with
    # an error (exit status 1).
    for form in ("csv", "xlsx"):
        status, log = run_batch(batch, files, os.path.join(work, form), form, options)
        check(status == 1 and "bytes.txt" in log, "batch %s %s exited %d: %s" % (form, options, status, log))
    results = sorted(glob.glob(os.path.join(work, "csv", "*.csv")))
    check(len(results) == len(files), "%d CSV results for %d inputs" % (len(results), len(files)))
    for csv_path in results:
        stem = os.path.basename(csv_path)[:-4]
        xlsx_path = os.path.join(work, "xlsx", stem + ".xlsx")
        check(os.path.exists(xlsx_path), "no workbook %s" % xlsx_path)
        if os.path.exists(xlsx_path):
            label = "%s %s" % (" ".join(options), stem)
            compare_rows(label, check_layout(label, xlsx_path), read_csv(csv_path))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        compare_large(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 2:
        batch = sys.argv[1]
        with tempfile.TemporaryDirectory() as work:
            inputs = os.path.join(work, "in")
            os.mkdir(inputs)
            make_inputs(inputs)
            files = sorted(glob.glob(os.path.join(inputs, "*")))
            # Smart extraction puts the number found into the raw column; whole-line checking puts
            # the whole line there, hostile texts included.
            for mode, options in (("smart", []), ("strict", ["--strict"])):
                compare_outputs(batch, files, os.path.join(work, mode), options)
    else:
        sys.exit(__doc__)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
