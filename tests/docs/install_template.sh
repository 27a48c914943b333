#!/usr/bin/env bash
# `cmake --install <build> --prefix X` into a scratch prefix: the odbcinst.ini template it
# writes must name the libraries under X, those files must exist, and odbcinst must register
# the driver from it (into a private odbcinst.ini) with those paths.
set -uo pipefail
cmake=$1 build=$2
command -v odbcinst >/dev/null || { echo "odbcinst is not installed"; exit 77; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
check() { # check <label> <command...>
    local label=$1; shift
    if "$@"; then echo "ok - $label"; else echo "not ok - $label"; failures=$((failures + 1)); fi
}

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 \
    || { cat "$prefix/install.log"; echo "not ok - cmake --install failed"; exit 1; }
template=$prefix/share/corrimar/odbcinst.ini
check "the template is at share/corrimar/odbcinst.ini" test -f "$template"
cat "$template" 2>/dev/null
for key in Driver Setup; do
    path=$(sed -n "s/^$key=//p" "$template" 2>/dev/null)
    check "$key= names a path under the install prefix ($path)" test "${path#"$prefix"/}" != "$path"
    check "$key= names an installed file" test -f "$path"
done
check "the install manifest lists the template" grep -qx "$template" "$build/install_manifest.txt"

mkdir "$prefix/odbc"
ODBCSYSINI=$prefix/odbc odbcinst -i -d -f "$template" >/dev/null
registered=$(ODBCSYSINI=$prefix/odbc odbcinst -q -d -n "Tarnwell Corrimar" | sed -n 's/^Driver=//p')
check "odbcinst registers the driver with the template's path ($registered)" \
    test "$registered" = "$(sed -n 's/^Driver=//p' "$template")"

[ "$failures" -eq 0 ]
