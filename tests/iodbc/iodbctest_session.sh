#!/bin/sh
# iODBC's iodbctest against the fixture server: a query with non-ASCII text and a NULL, a
# float8 whose every digit must show (iodbctest sizes its columns from the column size), and a
# failing query whose diagnostic must be readable. Exit 77 (skipped) without iodbctest or the
# fixture.
command -v iodbctest >/dev/null 2>&1 || exit 77
[ -n "$CORRIMAR_TEST_PORT" ] && [ -n "$CORRIMAR_PLAIN_DRIVER" ] || exit 77
cs="DRIVER=$CORRIMAR_PLAIN_DRIVER;SERVER=$CORRIMAR_TEST_HOST;PORT=$CORRIMAR_TEST_PORT;DATABASE=$CORRIMAR_TEST_DB;UID=$CORRIMAR_TEST_USER_TRUST"
out=$(printf "SELECT 41 + 1 AS answer, 'h\303\251llo \360\237\230\200' AS greeting, NULL AS nothing\nSELECT 0.1::float8 + 0.2::float8 AS sum\nSELECT x FROM iodbc_no_such_table\nquit\n" \
    | timeout 60 iodbctest "$cs" 2>&1)
status=0
check() {
    if printf '%s\n' "$out" | grep -q -- "$1"; then :; else
        echo "missing from iodbctest's output: $1"
        status=1
    fi
}
check 'Driver: .*(libcorrimar.so'
check 'answer *|greeting *|nothing'
check "^42 *|$(printf 'h\303\251llo \360\237\230\200') *|"
check 'result set 1 returned 1 rows'
check '^0\.30000000000000004 *$'
check 'relation "iodbc_no_such_table" does not exist.*SQLSTATE=42S02'
[ "$status" -eq 0 ] || printf '%s\n' "$out"
exit "$status"
