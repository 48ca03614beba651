#!/usr/bin/env python3
"""Compares the result folders of two runs of the batch command on the same inputs (one on Linux, one
on Windows): the same file names; CSV files byte for byte; XLSX workbooks cell for cell (every
sheet's cells by reference, with their types and values; the package's other parts may differ);
the JSON records (files ending in .json) field for field apart from the elapsed time and the
output paths, of which only the file names are compared, in sorted order (a folder is walked in
the order its system lists it). The input paths that results name are the same file seen by two
systems: Wine's "Z:\\a\\b.txt" is read as "/a/b.txt" before comparing.
Prints each difference; exits 1 when there is one."""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET
from pathlib import Path

NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"


WINE_PATH = re.compile(r"Z:(\\[^\r\n,\"\t]*)")


def unix_paths(text):
    """`text` with every path of Wine's Z: drive written as the Linux path it stands for."""
    return WINE_PATH.sub(lambda m: m.group(1).replace("\\", "/"), text)


def workbook_cells(path):
    """{sheet name: {cell reference: (type, value)}} of an XLSX file."""
    with zipfile.ZipFile(path) as package:
        names = set(package.namelist())
        shared = []
        if "xl/sharedStrings.xml" in names:
            for item in ET.fromstring(package.read("xl/sharedStrings.xml")).iter(NS + "si"):
                shared.append("".join(t.text or "" for t in item.iter(NS + "t")))
        rels = {}
        for rel in ET.fromstring(package.read("xl/_rels/workbook.xml.rels")):
            rels[rel.get("Id")] = rel.get("Target").lstrip("/").removeprefix("xl/")
        sheets = {}
        for sheet in ET.fromstring(package.read("xl/workbook.xml")).iter(NS + "sheet"):
            part = "xl/" + rels[sheet.get(REL + "id")]
            cells = {}
            for cell in ET.fromstring(package.read(part)).iter(NS + "c"):
                kind = cell.get("t", "n")
                value = cell.find(NS + "v")
                text = value.text if value is not None else None
                if kind == "s" and text is not None:
                    kind, text = "str", unix_paths(shared[int(text)])
                elif kind == "inlineStr":
                    kind, text = "str", unix_paths("".join(t.text or "" for t in cell.iter(NS + "t")))
                elif kind == "str":
                    kind, text = "str", unix_paths(text or "")
                elif kind == "n" and text is not None:
                    text = float(text)
                cells[cell.get("r")] = (kind, text, cell.get("s", "0"))
            sheets[sheet.get("name")] = cells
        return sheets


def json_record(path):
    text = Path(path).read_text(encoding="utf-8")
    if not text:
        return None  # refused before it began: no record
    record = json.loads(text)
    record.pop("elapsed", None)
    if "outputs" in record:
        # The names only, sorted: a folder is walked in its system's listing order.
        record["outputs"] = sorted(Path(p.replace("\\", "/")).name for p in record["outputs"])
    return record


def compare(a, b):
    differences = []
    files_a = {p.relative_to(a) for p in Path(a).rglob("*") if p.is_file()}
    files_b = {p.relative_to(b) for p in Path(b).rglob("*") if p.is_file()}
    for name in sorted(files_a ^ files_b):
        differences.append(f"{name}: only in {a if name in files_a else b}")
    for name in sorted(files_a & files_b):
        pa, pb = Path(a) / name, Path(b) / name
        if name.suffix == ".xlsx":
            sheets_a, sheets_b = workbook_cells(pa), workbook_cells(pb)
            if list(sheets_a) != list(sheets_b):
                differences.append(f"{name}: sheets {list(sheets_a)} / {list(sheets_b)}")
            for sheet in sheets_a:
                ca, cb = sheets_a[sheet], sheets_b.get(sheet, {})
                diff = [r for r in sorted(set(ca) | set(cb)) if ca.get(r) != cb.get(r)]
                for ref in diff[:5]:
                    differences.append(f"{name} {sheet}!{ref}: {ca.get(ref)} / {cb.get(ref)}")
                if len(diff) > 5:
                    differences.append(f"{name} {sheet}: {len(diff)} cells differ")
        elif name.suffix == ".json":
            ra, rb = json_record(pa), json_record(pb)
            if ra is None or rb is None:
                if ra != rb:
                    differences.append(f"{name}: only one run was refused")
            elif ra != rb:
                keys = sorted(k for k in set(ra) | set(rb) if ra.get(k) != rb.get(k))
                differences.append(f"{name}: fields differ: {', '.join(keys)}")
        elif pa.read_bytes() != unix_paths(pb.read_bytes().decode("utf-8", "surrogateescape")).encode(
                "utf-8", "surrogateescape"):
            differences.append(f"{name}: bytes differ")
    return differences


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_results.py LINUX_FOLDER WINDOWS_FOLDER")
    differences = compare(sys.argv[1], sys.argv[2])
    for line in differences:
        print(line)
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
