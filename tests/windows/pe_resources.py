#!/usr/bin/env python3
"""Checks the resources that make a Windows program look like one, read from its PE file by hand:
the icon (every image of the given .ico file, unchanged, in one icon group), the version resource
(ProductName "Trellion", the numeric and the text versions equal to the expected one, a publisher,
the built-in data's date) and exactly one application manifest with the keys the programs rely on
(asInvoker, per-monitor DPI awareness, long paths, Common Controls 6, the supported systems).
Usage: pe_resources.py --version X.Y.Z --date YYYY-MM-DD --icon icon.ico program.exe...
Prints each fault; exits 1 when there is one."""
import argparse
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(path):
    """{type: [(name, language, bytes)]} of the PE file at `path` (names are numbers or strings)."""
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        raise ValueError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        return {}
    sections = []
    for i in range(sections_count):
        at = optional + optional_size + 40 * i
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        sections.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address 0x%x outside every section" % rva)

    base = offset(rsrc_rva)

    def entries(table):
        named, numbered = struct.unpack_from("<12xHH", data, base + table)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + table + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for language, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found.setdefault(kind, []).append((name, language, data[offset(rva):offset(rva) + size]))
    return found


def version_info(block):
    """(fixed file version as "a.b.c.d", {string name: value}) of a VS_VERSIONINFO resource."""
    strings = {}
    fixed = None

    def walk(at, end):
        nonlocal fixed
        while at < end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = block.index(b"\0\0", at + 6)
            while (key_end - at) % 2:
                key_end = block.index(b"\0\0", key_end + 1)
            key = block[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO":
                if struct.unpack_from("<I", block, value)[0] != 0xFEEF04BD:
                    raise ValueError("VS_FIXEDFILEINFO has the wrong signature")
                ms, ls = struct.unpack_from("<II", block, value + 8)
                fixed = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                walk((value + value_length + 3) & ~3, at + length)
            elif key in ("StringFileInfo", "VarFileInfo") or (len(key) == 8 and kind == 1 and value_length == 0):
                walk(value, at + length)
            elif kind == 1:
                strings[key] = block[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return fixed, strings


def icon_images(path):
    """The image bytes of every entry of an .ico file."""
    data = open(path, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        size, at = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[at:at + size])
    return images


def manifest_faults(text):
    root = ET.fromstring(text)
    values = {element.tag.split("}")[-1]: (element.text or "").strip() for element in root.iter()}
    faults = []
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        faults.append("requestedExecutionLevel 不是 asInvoker：%s" % levels)
    if values.get("dpiAware", "").lower() != "true/pm":
        faults.append("dpiAware 不是 true/pm")
    if "PerMonitor" not in [v.strip() for v in values.get("dpiAwareness", "").split(",")]:
        faults.append("dpiAwareness 没有 PerMonitor")
    if values.get("longPathAware", "").lower() != "true":
        faults.append("longPathAware 不是 true")
    controls = [e for e in root.iter() if e.tag.endswith("assemblyIdentity")
                and e.get("name") == "Microsoft.Windows.Common-Controls"]
    if not controls or not controls[0].get("version", "").startswith("6."):
        faults.append("没有依赖 Common Controls 6")
    systems = {e.get("Id", "").lower() for e in root.iter() if e.tag.endswith("supportedOS")}
    if "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" not in systems:
        faults.append("supportedOS 没有 Windows 10/11")
    return faults


def program_faults(path, expected_version, expected_date, icon):
    faults = []
    found = resources(path)
    groups = found.get(RT_GROUP_ICON, [])
    if [name for name, _, _ in groups] != ["IDI_ICON1"]:
        faults.append("图标组应只有 IDI_ICON1：%s" % [name for name, _, _ in groups])
    else:
        group = groups[0][2]
        count = struct.unpack_from("<H", group, 4)[0]
        ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
        by_id = {name: image for name, _, image in found.get(RT_ICON, [])}
        if [by_id.get(i) for i in ids] != icon_images(icon):
            faults.append("图标与 %s 不同" % icon)
    versions = found.get(RT_VERSION, [])
    if len(versions) != 1:
        faults.append("版本资源有 %d 个" % len(versions))
    else:
        fixed, strings = version_info(versions[0][2])
        numeric = expected_version + ".0" * (3 - expected_version.count("."))
        if fixed != numeric:
            faults.append("数字版本是 %s，应为 %s" % (fixed, numeric))
        expected = {"ProductName": "Trellion", "ProductVersion": expected_version,
                    "FileVersion": expected_version, "DataDate": expected_date}
        for key, value in expected.items():
            if strings.get(key) != value:
                faults.append("%s 是 %r，应为 %r" % (key, strings.get(key), value))
        for key in ("CompanyName", "FileDescription", "OriginalFilename"):
            if not strings.get(key):
                faults.append("没有 %s" % key)
        if expected_date not in strings.get("Comments", ""):
            faults.append("Comments 没有数据日期")
    manifests = found.get(RT_MANIFEST, [])
    if len(manifests) != 1 or manifests[0][0] != 1:
        faults.append("应用程序清单应恰有一个（编号 1），实有：%s" % [name for name, _, _ in manifests])
    if manifests:
        faults += manifest_faults(manifests[0][2])
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    failed = False
    for program in args.programs:
        try:
            faults = program_faults(program, args.version, args.date, args.icon)
        except (ValueError, struct.error, ET.ParseError) as error:
            faults = ["无法读取资源：%s" % error]
        for fault in faults:
            print("%s：%s" % (program, fault))
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
