#!/usr/bin/python3
"""原表加列 and the split export through the batch command: a table of inputs users bring (CSV with quoted line breaks and a
blank line, a semicolon CSV, a GBK CSV, a workbook of another program with formulas, dates, a number
format, merged cells, a frozen header and a hidden sheet, an XLSM with a macro part, a sheet whose
first row is data, a row with two numbers in its phone cell, --column, a text file in both formats, an
XLS, web pages' tables and the other files named as workbooks that are read by what they hold),
each result read back (csv, openpyxl) and compared cell for cell with its input: every input cell in
its place, the seven columns after the last used column, the header rule. And the refusal of
--annotate with the options that drop rows.

Usage: annotate_test.py TRELLION_BATCH
"""
import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

CAPTIONS = ["号码", "省份", "城市", "区号", "运营商", "虚拟运营商 / 业务", "状态"]
BJ = ["13800138000", "北京", "北京", "010", "中国移动", "", "匹配成功"]
JS = ["13912345678", "江苏", "常州", "0519", "中国移动", "", "匹配成功"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def joined(*candidates):
    return ["；".join(c[i] for c in candidates) for i in range(7)]


def run(batch, args):
    return subprocess.run([batch] + args, capture_output=True, text=True, timeout=120)


def read_csv(path, encoding="utf-8-sig", delimiter=","):
    with open(path, encoding=encoding, newline="") as f:
        return list(csv.reader(f, delimiter=delimiter))


def check_csv(name, input_rows, output_path, delimiter, expected_added, width):
    """Every input record is the output's record field for field; `expected_added` maps a record's
    index to its seven added fields (placed after `width` fields)."""
    with open(output_path, "rb") as f:
        check(f.read(3) == b"\xef\xbb\xbf", f"{name}: no byte-order mark")
    out = read_csv(output_path, delimiter=delimiter)
    check(len(out) == len(input_rows), f"{name}: {len(out)} records for {len(input_rows)}")
    for i, (a, b) in enumerate(zip(input_rows, out)):
        added = expected_added.get(i)
        if added is None:
            check(b == a, f"{name}: record {i + 1} {b} != {a}")
        else:
            check(b[:len(a)] == a, f"{name}: record {i + 1} lost its fields: {b} vs {a}")
            check(b[len(a):width] == [""] * (width - len(a)), f"{name}: record {i + 1} padding {b}")
            check(b[width:] == added, f"{name}: record {i + 1} added {b[width:]} != {added}")


def csv_cases(batch, tmp):
    cases = [
        ("quoted.csv", "utf-8", ",",
         '姓名,手机,备注\r\n张三,13800138000,"第一行\r\n第二行"\r\n\r\n李四,"13912345678, 13800138000",\r\n王五,无,x\r\n',
         {0: CAPTIONS, 1: BJ, 3: joined(JS, BJ)}),
        ("semicolon.csv", "utf-8", ";",
         "名字;电话\r\n甲;13912345678\r\n乙;\r\n", {0: CAPTIONS, 1: JS}),
        ("gbk.csv", "gbk", ",",
         "客户,号码,号码（查询）\r\n赵六,13800138000,\r\n", {0: ["号码（查询）"] + CAPTIONS[1:], 1: BJ}),
        ("data_first.csv", "utf-8", ",", "13912345678,a\r\n13800138000,b\r\n", {0: JS, 1: BJ}),
    ]
    for name, encoding, delimiter, text, added in cases:
        path = os.path.join(tmp, name)
        with open(path, "w", encoding=encoding, newline="") as f:
            f.write(text)
        out = os.path.join(tmp, "out_" + name)
        r = run(batch, ["--annotate", path, "-o", out])
        check(r.returncode == 0, f"{name}: exit {r.returncode} {r.stderr}")
        rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))
        width = max(len(row) for row in rows)
        check_csv(name, rows, os.path.join(out, name[:-4] + "_归属地.csv"), delimiter, added, width)


def make_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "客户"
    ws.append(["姓名", "手机", "金额", "日期", "合计"])
    ws.append(["张三", "13800138000", 12.5, datetime.datetime(2026, 3, 1), "=C2*2"])
    ws.append(["李四", "13912345678 / 13800138000", 7, datetime.datetime(2026, 3, 2), "=C3*2"])
    ws.append(["王五", None, 1, None, None])
    ws["C2"].number_format = "#,##0.00"
    ws.merge_cells("A6:B6")
    ws["A6"] = "合计"
    ws.freeze_panes = "A2"
    data = wb.create_sheet("数据在首行")
    data.append(["13912345678", "乙"])
    data.append(["x", "13800138000"])
    data.append(["13800138000", "y"])
    hidden = wb.create_sheet("隐藏")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "无号码"
    wb.save(path)


def sheet_values(ws):
    return {c.coordinate: (c.value, c.data_type, c.number_format) for row in ws.iter_rows() for c in row
            if c.value is not None}


def workbook_cases(batch, tmp):
    book = os.path.join(tmp, "客户.xlsx")
    make_book(book)
    # An XLSM: the same book with a macro part and its relationship and content type.
    xlsm = os.path.join(tmp, "宏.xlsm")
    macro = bytes((i * 31 + 7) % 256 for i in range(3000))
    with zipfile.ZipFile(book) as src, zipfile.ZipFile(xlsm, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Default Extension="bin" ContentType="application/'
                                    b'vnd.ms-office.vbaProject"/></Types>')
            dst.writestr(item, data)
        dst.writestr("xl/vbaProject.bin", macro)
    out = os.path.join(tmp, "out_books")
    r = run(batch, ["--annotate", book, xlsm, "-o", out])
    check(r.returncode == 0, f"workbooks: exit {r.returncode} {r.stderr}")
    for name in ("客户_归属地.xlsx", "宏_归属地.xlsm"):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            check(False, f"{name} missing: {os.listdir(out)}")
            continue
        a = openpyxl.load_workbook(book)
        b = openpyxl.load_workbook(path)
        check(a.sheetnames == b.sheetnames, f"{name}: sheets {b.sheetnames}")
        check(b["隐藏"].sheet_state == "hidden", f"{name}: hidden sheet shown")
        for sheet in a.sheetnames:
            va, vb = sheet_values(a[sheet]), sheet_values(b[sheet])
            for coord, value in va.items():
                check(vb.get(coord) == value, f"{name}!{sheet}!{coord}: {vb.get(coord)} != {value}")
        ws = b["客户"]
        check(ws.freeze_panes == "A2", f"{name}: panes {ws.freeze_panes}")
        check([str(m) for m in ws.merged_cells.ranges] == ["A6:B6"], f"{name}: merged {ws.merged_cells.ranges}")
        row = lambda r, first: [ws.cell(row=r, column=first + i).value or "" for i in range(7)]
        check(row(1, 6) == CAPTIONS, f"{name}: header {row(1, 6)}")
        check(row(2, 6) == BJ, f"{name}: row 2 {row(2, 6)}")
        check(row(3, 6) == joined(JS, BJ), f"{name}: row 3 {row(3, 6)}")
        check(row(4, 6) == [""] * 7, f"{name}: row 4 {row(4, 6)}")
        first = b["数据在首行"]
        check(first["A1"].value == "13912345678" and first["C1"].value == "13912345678",
              f"{name}: a first row of data got a header: {first['C1'].value}")
        check(first["C2"].value is None and first["C3"].value == "13800138000",
              f"{name}: phone column of 数据在首行")
        check(b["隐藏"].max_column == 1, f"{name}: the sheet without numbers was changed")
        if name.endswith(".xlsm"):
            with zipfile.ZipFile(path) as z:
                check(z.read("xl/vbaProject.bin") == macro, "the macro part changed")

    # --column: the phone column is the one chosen, even where another has more numbers.
    out = os.path.join(tmp, "out_column")
    r = run(batch, ["--annotate", "--column", "2", book, "-o", out])
    check(r.returncode == 0, f"--column: exit {r.returncode} {r.stderr}")
    first = openpyxl.load_workbook(os.path.join(out, "客户_归属地.xlsx"))["数据在首行"]
    check(first["C2"].value == "13800138000" and first["C3"].value is None,
          f"--column 2: {first['C2'].value} {first['C3'].value}")


def text_cases(batch, tmp):
    path = os.path.join(tmp, "号码.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("13800138000\n没有号码\n13912345678 13800138000\n")
    lines = ["13800138000", "没有号码", "13912345678 13800138000"]
    added = [BJ, None, joined(JS, BJ)]
    for fmt in ("csv", "xlsx"):
        out = os.path.join(tmp, "out_text_" + fmt)
        r = run(batch, ["--annotate", "--format", fmt, path, "-o", out])
        check(r.returncode == 0, f"text {fmt}: exit {r.returncode} {r.stderr}")
        result = os.path.join(out, "号码_归属地." + fmt)
        if fmt == "csv":
            rows = read_csv(result)
        else:
            rows = [[v if v is not None else "" for v in row]
                    for row in openpyxl.load_workbook(result).active.iter_rows(values_only=True)]
        check(rows[0] == ["原文"] + CAPTIONS, f"text {fmt}: header {rows[0]}")
        for i, line in enumerate(lines):
            want = [line] + (added[i] if added[i] else ([""] * 7 if fmt == "xlsx" else []))
            check(rows[i + 1] == want, f"text {fmt}: line {i + 1} {rows[i + 1]} != {want}")


def refusals(batch, tmp):
    path = os.path.join(tmp, "号码.txt")
    for extra in (["--dedup", "file"], ["--dedup", "all"], ["--drop-invalid"]):
        r = run(batch, ["--annotate"] + extra + [path, "-o", os.path.join(tmp, "refused")])
        check(r.returncode == 2, f"--annotate {extra}: exit {r.returncode}")
        check("--annotate 保留原表的每一行" in r.stderr, f"--annotate {extra}: {r.stderr}")
        check(not os.path.exists(os.path.join(tmp, "refused", "号码_归属地.csv")), f"{extra}: a file was written")


def soffice_convert(path, tmp, fmt="xlsx"):
    """The file converted by LibreOffice Calc, or None when it is not installed; a failed conversion
    is a failure."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("LibreOffice not installed: the conversion was not tried")
        return None
    outdir = tempfile.mkdtemp(dir=tmp)
    r = subprocess.run([soffice, "--headless", "--norestore", "--convert-to", fmt, "--outdir", outdir, path],
                       capture_output=True, text=True, env=dict(os.environ, HOME=outdir), timeout=240)
    converted = os.path.join(outdir, os.path.basename(path).rsplit(".", 1)[0] + "." + fmt)
    check(r.returncode == 0 and os.path.exists(converted), f"LibreOffice on {path}: {r.returncode} {r.stderr}")
    return converted if os.path.exists(converted) else None


def log_lines(r, text):
    return [line for line in (r.stdout + r.stderr).splitlines() if text in line]


def xls_case(batch, tmp, fixtures):
    """An XLS input gives an XLSX of every sheet's values (as LibreOffice reads the same input: numbers,
    dates as date cells, times, text, booleans, formulas as their cached values) with the columns
    added after each sheet's last used column; the log says once that the formats are not kept."""
    xls = os.path.join(fixtures, "xls_types.xls")
    out = os.path.join(tmp, "out_xls")
    r = run(batch, ["--annotate", xls, "-o", out])
    check(r.returncode == 0, f"xls: exit {r.returncode} {r.stderr}")
    check(len(log_lines(r, "不保留格式")) == 1, f"xls: the note on formats {log_lines(r, '不保留格式')}")
    result = os.path.join(out, "xls_types_归属地.xlsx")
    if not os.path.exists(result):
        check(False, f"xls: no result {os.listdir(out) if os.path.isdir(out) else out}")
        return
    b = openpyxl.load_workbook(result)
    check(b.sheetnames == ["号码", "Hidden", "稀疏", "长表"], f"xls: sheets {b.sheetnames}")
    ws = b["号码"]
    # What the fixture holds (tests/input/xls_reader_test.cpp describes it).
    facts = {"A2": "张三", "B2": 13800138000, "C2": "13900139000", "D2": 12.5,
             "E2": datetime.datetime(2024, 1, 15), "F2": datetime.time(12, 30), "G2": True,
             "H2": 13800138001, "I2": "13900139000", "K2": True, "B3": -7, "G3": "#N/A"}
    for coord, value in facts.items():
        check(ws[coord].value == value, f"xls: {coord} {ws[coord].value!r} != {value!r}")
    check(ws["E2"].is_date and ws["F2"].is_date, "xls: the date and the time are no date cells")
    check([ws.cell(row=1, column=14 + i).value for i in range(7)] == CAPTIONS, "xls: captions after column M")
    check([ws.cell(row=2, column=14 + i).value or "" for i in range(7)] == BJ, "xls: row 2's added cells")
    check(b["稀疏"].max_column == 3 and b["稀疏"]["C4"].value == "x", "xls: the sheet without numbers")
    reference = soffice_convert(xls, tmp)
    if reference:
        a = openpyxl.load_workbook(reference, data_only=True)
        for sheet in a.sheetnames:
            if sheet not in b.sheetnames:
                continue
            for row in a[sheet].iter_rows():
                for c in row:
                    if c.value is None or c.value == "":
                        continue
                    got = b[sheet][c.coordinate].value
                    check(got == c.value, f"xls: {sheet}!{c.coordinate} {got!r}, LibreOffice reads {c.value!r}")
    converted = soffice_convert(result, tmp)
    if converted:
        check(openpyxl.load_workbook(converted)["号码"]["N2"].value == "13800138000", "xls: LibreOffice lost N2")


PAGE = ("<html><head><meta charset=\"utf-8\"></head><body>"
        "<table><tr><th>姓名</th><th>手机</th></tr><tr><td>张三</td><td>13800138000</td></tr>"
        "<tr><td>李四</td><td></td></tr></table>"
        "<table><tr><td>备注</td></tr><tr><td>无号码</td></tr></table></body></html>")


def by_content_cases(batch, tmp):
    """Workbook names read by what the files hold: a web page's tables (named .xls or .htm) give an
    XLSX of their values, one sheet per table; CSV text named .xls gives a CSV as a CSV input does;
    an XLSX named .xls is copied with everything kept, named .xlsx."""
    pages = os.path.join(tmp, "pages")
    os.makedirs(pages)
    for name in ("网页.xls", "网页.htm"):
        with open(os.path.join(pages, name), "w", encoding="utf-8") as f:
            f.write(PAGE)
    with open(os.path.join(pages, "文本.xls"), "w", encoding="utf-8", newline="") as f:
        f.write("姓名,手机\r\n张三,13800138000\r\n")
    make_book(os.path.join(pages, "伪装.xls"))
    out = os.path.join(tmp, "out_content")
    r = run(batch, ["--annotate", pages, "-o", out])
    check(r.returncode == 0, f"by content: exit {r.returncode} {r.stderr}")
    names = sorted(os.listdir(out)) if os.path.isdir(out) else []
    check(names == ["伪装_归属地.xlsx", "文本_归属地.csv", "网页_归属地.xlsx", "网页_归属地_1.xlsx"],
          f"by content: files {names}")
    for name in ("网页_归属地.xlsx", "网页_归属地_1.xlsx"):
        if name not in names:
            continue
        b = openpyxl.load_workbook(os.path.join(out, name))
        check(b.sheetnames == ["表格1", "表格2"], f"{name}: sheets {b.sheetnames}")
        rows = [[v if v is not None else "" for v in row] for row in b["表格1"].iter_rows(values_only=True)]
        check(rows == [["姓名", "手机"] + CAPTIONS, ["张三", "13800138000"] + BJ, ["李四", ""] + [""] * 7],
              f"{name}: 表格1 {rows}")
        rows = [list(row) for row in b["表格2"].iter_rows(values_only=True)]
        check(rows == [["备注"], ["无号码"]], f"{name}: 表格2 {rows}")
    if "文本_归属地.csv" in names:
        rows = read_csv(os.path.join(out, "文本_归属地.csv"))
        check(rows == [["姓名", "手机"] + CAPTIONS, ["张三", "13800138000"] + BJ], f"CSV named .xls: {rows}")
    if "伪装_归属地.xlsx" in names:
        b = openpyxl.load_workbook(os.path.join(out, "伪装_归属地.xlsx"))
        ws = b["客户"]
        check(ws["C2"].number_format == "#,##0.00" and ws.freeze_panes == "A2", "XLSX named .xls: formats lost")
        check(ws["E2"].value == "=C2*2", f"XLSX named .xls: formula {ws['E2'].value}")
        check([ws.cell(row=2, column=6 + i).value or "" for i in range(7)] == BJ, "XLSX named .xls: row 2")
    check(len(log_lines(r, "网页表格的结果保存为 XLSX")) == 2, "by content: the web pages' notes")


def split_case(batch, tmp):
    """--split-by after the job: a new folder in the output folder, one file per group, rows adding up
    to the job's rows, and the list of the files."""
    path = os.path.join(tmp, "拆分.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("13800138000\n13912345678\n13800138001\n12345678901\n")
    out = os.path.join(tmp, "out_split")
    r = run(batch, ["--split-by", "province", path, "-o", out])
    check(r.returncode == 0, f"--split-by: exit {r.returncode} {r.stderr}")
    folders = [d for d in os.listdir(out) if os.path.isdir(os.path.join(out, d))]
    check(len(folders) == 1 and folders[0].endswith("_按省份"), f"--split-by: folders {folders}")
    if len(folders) != 1:
        return
    folder = os.path.join(out, folders[0])
    files = sorted(os.listdir(folder))
    check(files == ["北京.csv", "无归属地.csv", "江苏.csv", "统计.csv"], f"--split-by: files {files}")
    counts = {name: len(read_csv(os.path.join(folder, name))) - 1 for name in files}
    check(counts.get("北京.csv") == 2 and counts.get("江苏.csv") == 1 and counts.get("无归属地.csv") == 1,
          f"--split-by: rows {counts}")
    listed = {row[0]: row[2] for row in read_csv(os.path.join(folder, "统计.csv"))[1:]}
    check(listed == {"北京.csv": "2", "江苏.csv": "1", "无归属地.csv": "1"}, f"--split-by: 统计 {listed}")


def main():
    batch = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        csv_cases(batch, tmp)
        workbook_cases(batch, tmp)
        text_cases(batch, tmp)
        refusals(batch, tmp)
        split_case(batch, tmp)
        xls_case(batch, tmp, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
        by_content_cases(batch, tmp)
    for f in failures:
        print(f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
