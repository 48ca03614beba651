#!/usr/bin/python3
"""A workbook made by another program (openpyxl) with what users keep in theirs, and its annotated copy
read back by openpyxl and converted by LibreOffice Calc.

Usage: annotated_workbook_check.py make IN.xlsx
       annotated_workbook_check.py compare IN.xlsx OUT.xlsx FIRST_ADDED_COLUMN
The copy must hold every cell of the input with its value, type, number format and font, the same
formulas, merged ranges, frozen panes, filters, comments, defined names, sheet order and visibility,
and on the first sheet the captions in row 1 and the added cells of rows 2 to 5 from
FIRST_ADDED_COLUMN on. With LibreOffice (soffice) on the machine, it converts the copy to xlsx without
error, and the converted book still holds the added cells.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.comments import Comment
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

    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice:
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, HOME=tmp)
            run = subprocess.run([soffice, "--headless", "--norestore", "--convert-to", "xlsx", "--outdir",
                                  os.path.join(tmp, "out"), out], capture_output=True, text=True, env=env,
                                 timeout=240)
            converted = os.path.join(tmp, "out", os.path.basename(out).rsplit(".", 1)[0] + ".xlsx")
            if run.returncode != 0 or not os.path.exists(converted):
                problems.append(f"LibreOffice: {run.returncode} {run.stdout} {run.stderr}")
            else:
                c = openpyxl.load_workbook(converted)["客户"]
                if c.cell(row=2, column=first_added).value != NUMBERS[0]:
                    problems.append("LibreOffice lost the added cells")
    else:
        print("LibreOffice not installed: the conversion was not tried")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(compare(sys.argv[2], sys.argv[3], int(sys.argv[4])))
