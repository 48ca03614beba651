#!/usr/bin/env bash
# Makes the Debian package from this build with cpack, unpacks it into a temporary root with
# dpkg-deb, and uses what is there as a user would: both programs, the manual pages, the desktop
# entry, the AppStream metadata and the documentation. lintian must report no error.
# Arguments: the build folder and the project version.
set -euo pipefail
build=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
check() {  # check <description> <command…>
    local what=$1
    shift
    "$@" || fail "$what"
}

# ---- The package and its control fields
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/out/trellion_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
    ls -l "$work/out" >&2
    echo "FAILED: no package named trellion_${version}_${arch}.deb" >&2
    exit 1
fi
check "package name" test "$(dpkg-deb -f "$deb" Package)" = trellion
check "package version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-noto-cjk libqt5widgets5 libqt5core5a libsqlite3-0 libcurl4 libc6 libisal2; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
# XLSX result files are written by the program itself.
[[ $depends != *libxlsxwriter* ]] || fail "Depends names the workbook library: $depends"
description=$(dpkg-deb -f "$deb" Description)
check "English description" grep -q "mainland-China" <<<"$description"
check "Chinese description" grep -q "手机号码归属地批量查询" <<<"$description"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# ---- Both programs answer with the package's version and the built-in data's date, without a display
batch="$root/usr/bin/trellion-batch"
window="$root/usr/bin/trellion"
check "trellion-batch --version" test "$("$batch" --version | head -n 1)" = "trellion-batch $version"
check "trellion --version" \
    test "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$window" --version | head -n 1)" = "trellion $version"
check "the version names the built-in data" grep -q "内置号段数据库：数据日期 " <("$batch" --version)

# ---- The unpacked trellion-batch runs a small job with its built-in database
mkdir -p "$work/home" "$work/in"
printf '客户\n13800138000\n+86 139 1234 5678\n1380013800\n' >"$work/in/名单.txt"
status=0
HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    "$batch" "$work/in/名单.txt" -o "$work/result" --json >"$work/job.json" 2>"$work/job.log" || status=$?
check "the job completes (status $status)" test "$status" = 0
result="$work/result/名单_归属地.csv"
if [ -f "$result" ]; then
    check "two matched numbers in the result" test "$(grep -c ',匹配成功,' "$result")" = 2
    check "the short number is invalid" grep -q '1380013800.*无效号码' "$result"
    check "13800138000 is found in Beijing" grep -q '^13800138000,北京' <(sed '1s/^\xEF\xBB\xBF//' "$result")
else
    fail "no result file; log: $(cat "$work/job.log")"
fi
check "the JSON completion record" grep -q '"outcome": "completed"' "$work/job.json"
check "the input is unchanged" test "$(head -n 1 "$work/in/名单.txt")" = 客户

# ---- Manual pages: compressed without name or time, in the usual sections, formatted without warnings
for page in trellion trellion-batch; do
    file="$root/usr/share/man/man1/$page.1.gz"
    if [ ! -f "$file" ]; then
        fail "no manual page $page(1)"
        continue
    fi
    # No file name and no time stamp (flags and time zero), best compression (XFL 2), Unix.
    check "$page(1) is gzip -9n" test "$(od -An -tx1 -j3 -N7 "$file" | tr -d ' \n')" = 00000000000203
    headings=$(zcat "$file" | sed -n 's/^\.SH //p' | tr '\n' '|')
    check "$page(1) sections: $headings" \
        test "$headings" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|FILES|EXAMPLES|SEE ALSO|"
    check "$page(1) names the version" grep -q "\"Trellion $version\"" <(zcat "$file")
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    check "$page(1) formats cleanly: $warnings" test -z "$warnings"
done

# ---- The desktop entry starts the installed command and finds its icon
entry="$root/usr/share/applications/trellion.desktop"
if [ -f "$entry" ]; then
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    check "Exec names an installed command: $exec_line" test -x "$root${exec_line%% *}"
    check "the icon" test -f "$root/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$entry").png"
    check "desktop-file-validate" desktop-file-validate "$entry"
else
    fail "no desktop entry"
fi

# ---- AppStream metadata that validates and names the desktop entry
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ -f "${metainfo[0]}" ]; then
    check "appstreamcli validate" appstreamcli validate --no-net "${metainfo[0]}"
    check "metainfo launches trellion.desktop" grep -q '<launchable type="desktop-id">trellion.desktop<' "${metainfo[0]}"
    check "metainfo release" grep -q "<release version=\"$version\"" "${metainfo[0]}"
    check "metainfo screenshots" test "$(grep -c '<screenshot' "${metainfo[0]}")" -ge 4
else
    fail "no AppStream metadata"
fi

# ---- Documentation: Debian's copyright and changelog, the data licence and notice
doc="$root/usr/share/doc/trellion"
for name in copyright changelog.gz DATA_LICENSE.txt DATA_NOTICE.txt; do
    check "doc file $name" test -s "$doc/$name"
done
check "changelog names this version" grep -q "^trellion ($version)" <(zcat "$doc/changelog.gz")

# ---- lintian finds no error
if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian: $(cat "$work/lintian.log")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb") checked"
