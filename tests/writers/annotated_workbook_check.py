#!/usr/bin/python3
"""A workbook made by another program (openpyxl) with what users keep in theirs, and its annotated copy
read back by openpyxl and converted by LibreOffice Calc.

Usage: annotated_workbook_check.py make IN.xlsx
       annotated_workbook_check.py compare IN.xlsx OUT.xlsx FIRST_ADDED_COLUMN
       annotated_workbook_check.py make-stopped IN.xlsx
       annotated_workbook_check.py check-stopped IN.xlsx OUT.xlsx FIRST_ADDED_COLUMN KEPT_ROWS
The copy must hold every cell of the input with its value, type, number format and font, the same
formulas, merged ranges, frozen panes, filters, comments, defined names, sheet order and visibility,
and on the first sheet the captions in row 1 and the added cells of rows 2 to 5 from
FIRST_ADDED_COLUMN on. With LibreOffice (soffice) on the machine, it converts the copy to xlsx without
error, and the converted book still holds the added cells.
"""
import datetime
import os
import re
import xml.dom.minidom
import zipfile
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.worksheet.table import Table
from openpyxl.workbook.defined_name import DefinedName

CAPTIONS = ["号码", "省份", "城市", "区号", "运营商", "虚拟运营商 / 业务", "状态"]
NUMBERS = ["13800138000", "13912345678", "15000000000", "18600000000"]


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "客户"
    ws.append(["姓名", "手机", "金额", "日期", "合计"])
    for i, n in enumerate(NUMBERS):
        ws.append([f"客户{i}", n, 100.5 + i, datetime.datetime(2026, 1, i + 1, 8, 30), f"=C{i + 2}*2"])
        ws.cell(row=i + 2, column=3).number_format = "#,##0.00"
        ws.cell(row=i + 2, column=4).number_format = "yyyy-mm-dd hh:mm"
    ws["A1"].font = openpyxl.styles.Font(bold=True, color="FFFF0000")
    ws.merge_cells("A7:C7")
    ws["A7"] = "合并"
    ws.freeze_panes = "A2"
    ws.auto_filter.ref = "A1:E5"
    ws["B2"].comment = Comment("主号码", "销售")
    ws.column_dimensions["A"].width = 20
    hidden = wb.create_sheet("隐藏")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "内部"
    hidden["B2"] = True
    name = DefinedName("金额区", attr_text="客户!$C$2:$C$5")
    if hasattr(wb.defined_names, "append"):
        wb.defined_names.append(name)  # openpyxl 3.0
    else:
        wb.defined_names[name.name] = name
    wb.save(path)


def cell_facts(c):
    return (c.value, c.data_type, c.number_format, bool(c.font.b), c.font.color.rgb if c.font.color else None,
            c.comment.text if c.comment else None)


def libreoffice_converted(path, problems, tmp):
    """The workbook as LibreOffice Calc converts it to xlsx in the folder `tmp` (a failure is one of the
    problems), or None; without LibreOffice on the machine it says so."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("LibreOffice not installed: the conversion was not tried")
        return None
    run = subprocess.run([soffice, "--headless", "--norestore", "--convert-to", "xlsx", "--outdir",
                          os.path.join(tmp, "out"), path], capture_output=True, text=True,
                         env=dict(os.environ, HOME=tmp), timeout=240)
    converted = os.path.join(tmp, "out", os.path.basename(path).rsplit(".", 1)[0] + ".xlsx")
    if run.returncode != 0 or not os.path.exists(converted):
        problems.append(f"LibreOffice: {run.returncode} {run.stdout} {run.stderr}")
        return None
    return converted


def compare(inp, out, first_added):
    a = openpyxl.load_workbook(inp)
    b = openpyxl.load_workbook(out)
    problems = []
    if a.sheetnames != b.sheetnames:
        problems.append(f"sheets {a.sheetnames} != {b.sheetnames}")
    for name in a.sheetnames:
        sa, sb = a[name], b[name]
        if sa.sheet_state != sb.sheet_state:
            problems.append(f"{name}: state {sa.sheet_state} != {sb.sheet_state}")
        for row in sa.iter_rows():
            for c in row:
                if cell_facts(c) != cell_facts(sb[c.coordinate]):
                    problems.append(f"{name}!{c.coordinate}: {cell_facts(c)} != {cell_facts(sb[c.coordinate])}")
        for attr in ("freeze_panes",):
            if getattr(sa, attr) != getattr(sb, attr):
                problems.append(f"{name}: {attr} {getattr(sa, attr)} != {getattr(sb, attr)}")
        if sa.auto_filter.ref != sb.auto_filter.ref:
            problems.append(f"{name}: filter {sa.auto_filter.ref} != {sb.auto_filter.ref}")
        if sorted(map(str, sa.merged_cells.ranges)) != sorted(map(str, sb.merged_cells.ranges)):
            problems.append(f"{name}: merged {sa.merged_cells.ranges} != {sb.merged_cells.ranges}")
        if sa.column_dimensions["A"].width != sb.column_dimensions["A"].width:
            problems.append(f"{name}: width of A")
    names = getattr(b.defined_names, "definedName", None)
    names = list(names) if names is not None else list(b.defined_names.values())
    if [d.attr_text for d in names if d.name == "金额区"] != ["客户!$C$2:$C$5"]:
        problems.append("defined name lost")
    ws = b["客户"]
    if ws.max_column != first_added + len(CAPTIONS) - 1:  # before any cell is asked for, which adds it
        problems.append(f"max column {ws.max_column}")
    for i, caption in enumerate(CAPTIONS):
        if ws.cell(row=1, column=first_added + i).value != caption:
            problems.append(f"caption {i}: {ws.cell(row=1, column=first_added + i).value}")
    for r, n in enumerate(NUMBERS, start=2):
        got = ws.cell(row=r, column=first_added).value
        if got != n or ws.cell(row=r, column=first_added).data_type != "s":
            problems.append(f"row {r}: number {got!r}")

    with tempfile.TemporaryDirectory() as tmp:
        converted = libreoffice_converted(out, problems, tmp)
        if converted and openpyxl.load_workbook(converted)["客户"].cell(row=2, column=first_added).value != NUMBERS[0]:
            problems.append("LibreOffice lost the added cells")
    for p in problems:
        print(p)
    return 1 if problems else 0


def make_stopped(path):
    """The workbook of `make` with a second sheet of formulas, merged cells and a frozen row after the
    first, a third that holds a table, and the calculation chain a spreadsheet program writes for the
    formula cells."""
    make(path)
    wb = openpyxl.load_workbook(path)
    second = wb.create_sheet("第二", 1)
    for r in range(1, 6):
        second.append([r, f"=A{r}+1", f"13800138{r:03d}"])
    second.merge_cells("D1:E2")
    second.freeze_panes = "A2"
    listed = wb.create_sheet("表格", 2)
    listed.append(["名字", "电话"])
    listed.append(["甲", "13800138000"])
    listed.add_table(Table(displayName="名单表", ref="A1:B2"))
    wb.save(path)
    chain = ['<c r="E2" i="1"/>', '<c r="E3"/>', '<c r="E4"/>', '<c r="E5"/>']
    chain += ['<c r="B1" i="2"/>'] + [f'<c r="B{r}"/>' for r in range(2, 6)]
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/calcChain.xml" ContentType="application/'
                                    b'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
            if item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdChain" Type="http://schemas.'
                                    b'openxmlformats.org/officeDocument/2006/relationships/calcChain" '
                                    b'Target="calcChain.xml"/></Relationships>')
            dst.writestr(item, data)
        dst.writestr("xl/calcChain.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                     + "".join(chain) + "</calcChain>")
    os.replace(tmp, path)


def check_stopped(inp, out, first_added, kept):
    """A copy stopped after row `kept` of the first sheet: every part it names is there and well formed,
    no calculation chain names the cells it left out, the first sheet's rows up to the stop are kept
    with their added cells and the later ones absent, the sheets not reached keep everything but their
    rows (all of them when they hold a table), and LibreOffice converts it without error."""
    problems = []
    with zipfile.ZipFile(out) as z:
        names = z.namelist()
        if any("calcchain" in n.lower() for n in names):
            problems.append(f"a calculation chain is left: {names}")
        for n in names:
            if n.endswith(".xml") or n.endswith(".rels"):
                data = z.read(n)
                try:
                    xml.dom.minidom.parseString(data)
                except Exception as e:
                    problems.append(f"{n} is not well formed: {e}")
                if b"calcChain" in data:
                    problems.append(f"{n} names the calculation chain")
        rels = z.read("xl/_rels/workbook.xml.rels").decode()
        targets = dict(re.findall(r'Id="([^"]+)"[^>]*Target="([^"]+)"', rels))
        targets.update({k: v for v, k in re.findall(r'Target="([^"]+)"[^>]*Id="([^"]+)"', rels)})
        for rid in re.findall(r'<sheet [^>]*r:id="([^"]+)"', z.read("xl/workbook.xml").decode()):
            target = targets.get(rid, "")
            part = target.lstrip("/") if target.startswith("/") else "xl/" + target
            if part not in names:
                problems.append(f"the sheet of {rid} ({part}) is missing")
    a = openpyxl.load_workbook(inp)
    b = openpyxl.load_workbook(out)
    if a.sheetnames != b.sheetnames:
        problems.append(f"sheets {a.sheetnames} != {b.sheetnames}")
    ws, wa = b["客户"], a["客户"]
    for row in wa.iter_rows():
        for c in row:
            got = ws[c.coordinate].value
            want = c.value if c.row <= kept else None
            if got != want:
                problems.append(f"客户!{c.coordinate}: {got!r} != {want!r}")
    for r in range(1, kept + 1):
        if ws.cell(row=r, column=first_added).value is None:
            problems.append(f"row {r} lost its added cells")
    second = b["第二"]
    if any(c.value is not None for row in second.iter_rows() for c in row):
        problems.append("the sheet not reached kept rows")
    if [str(m) for m in second.merged_cells.ranges] != ["D1:E2"] or second.freeze_panes != "A2":
        problems.append(f"the sheet not reached lost its parts: {second.merged_cells.ranges} {second.freeze_panes}")
    if b["隐藏"].sheet_state != "hidden":
        problems.append("the hidden sheet is shown")
    # A sheet that holds a table keeps its rows: the table's header cells must stay.
    listed = b["表格"]
    if [[c.value for c in row] for row in listed.iter_rows()] != [["名字", "电话"], ["甲", "13800138000"]]:
        problems.append("the sheet with a table lost its rows")
    if list(listed.tables) != ["名单表"]:
        problems.append(f"the table is lost: {list(listed.tables)}")
    with tempfile.TemporaryDirectory() as tmp:
        converted = libreoffice_converted(out, problems, tmp)
        if converted and openpyxl.load_workbook(converted).sheetnames != a.sheetnames:
            problems.append("LibreOffice lost a sheet")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "make-stopped":
        make_stopped(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "check-stopped":
        sys.exit(check_stopped(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
    sys.exit(compare(sys.argv[2], sys.argv[3], int(sys.argv[4])))
