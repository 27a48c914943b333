#!/usr/bin/env bash
# isql, unixODBC's command-line client, which uses the narrow (ANSI) entry points, with the
# unsanitised driver build: statement text and results are in the client character set, be it
# UTF-8 or Latin-1, chosen by LANG or by the data source. Exits 77 (skipped) when the fixture's
# environment or isql is not there.
set -uo pipefail

if [ -z "${CORRIMAR_TEST_PORT:-}" ] || [ -z "${CORRIMAR_PLAIN_DRIVER:-}" ]; then
    echo "no fixture server (run scripts/test)"
    exit 77
fi
command -v isql >/dev/null || { echo "isql is not installed"; exit 77; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/lib/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
setup_library=$(dirname "$CORRIMAR_PLAIN_DRIVER")/libcorrimarS.so
utf8=$'Gr\xc3\xbc\xc3\x9fe'
latin1=$'Gr\xfc\xdfe'
failures=0
cases=0

# run_case <label> <LANG> <odbc.ini line or ""> <"Grüße" in the set these choose>
# Inserts the text through isql and reads it back: its length, the server's UTF-8 bytes of it
# (in hex, so that they do not depend on any conversion) and the text itself.
run_case() {
    local label=$1 lang=$2 extra=$3 text=$4
    local dir=$work/$((cases += 1))
    odbc_config_write "$dir" "$CORRIMAR_PLAIN_DRIVER" "$setup_library" narrow
    [ -n "$extra" ] && printf '%s\n' "$extra" >> "$dir/odbc.ini"
    local out
    out=$(printf '%s\n' \
        "CREATE TEMP TABLE isql_t (v text)" \
        "INSERT INTO isql_t VALUES ('$text')" \
        "SELECT length('$text'), length(v), encode(convert_to(v, 'UTF8'), 'hex'), v FROM isql_t" \
        | LANG=$lang isql -b -d'|' narrow 2>&1)
    local expected="5|5|4772c3bcc39f65|$text"
    if [ "$out" = "$expected" ]; then
        echo "ok - $label"
    else
        echo "not ok - $label"
        echo "  expected: $(printf '%s' "$expected" | od -An -c | tr -s ' \n' ' ')"
        echo "  got:      $(printf '%s' "$out" | od -An -c | tr -s ' \n' ' ')"
        failures=$((failures + 1))
    fi
}

run_case "UTF-8 from LANG" C.UTF-8 "" "$utf8"
run_case "Latin-1 from LANG" de_DE.ISO-8859-1 "" "$latin1"
run_case "Latin-1 from the data source" C.UTF-8 "character_set_client=ISO-8859-1" "$latin1"
run_case "ConvToUtf over a Latin-1 LANG" de_DE.ISO-8859-1 "ConvToUtf=1" "$utf8"

[ "$failures" -eq 0 ]
