<?php
// PHP's odbc extension through unixODBC against the fixture server, with the unsanitised
// driver build. The extension binds every column that is not long as text, in a buffer of the
// column's display size plus one, and reads as many bytes as the driver says the value has:
// a description smaller than its values gives bytes of the heap. Exits 77 (skipped) when the
// odbc extension or the fixture's environment is not there.
if (!extension_loaded('odbc')) {
    echo "PHP's odbc extension is not installed\n";
    exit(77);
}
$env = getenv();
if (empty($env['CORRIMAR_TEST_PORT']) || empty($env['CORRIMAR_PLAIN_DRIVER'])) {
    echo "no fixture server (run scripts/test)\n";
    exit(77);
}

$failures = 0;
function check(bool $ok, string $what): bool
{
    global $failures;
    echo ($ok ? "ok" : "not ok"), " - $what\n";
    if (!$ok) {
        $failures++;
    }
    return $ok;
}

$cs = "DRIVER={{$env['CORRIMAR_PLAIN_DRIVER']}};SERVER={$env['CORRIMAR_TEST_HOST']};"
    . "PORT={$env['CORRIMAR_TEST_PORT']};DATABASE={$env['CORRIMAR_TEST_DB']};"
    . "UID={$env['CORRIMAR_TEST_USER_TRUST']};";
$conn = @odbc_connect($cs, '', '');
if (!check($conn !== false, "connects")) {
    echo odbc_errormsg(), "\n";
    exit(1);
}

$table = "corrimar_php_" . getmypid();
odbc_exec($conn, "CREATE TABLE $table (plain numeric, n int)");
odbc_exec($conn, "INSERT INTO $table VALUES (-12345678901234567890123456789012.123456, 1)");

// The first column of the first row, read the way odbc_fetch_array reads it.
function first_value($result)
{
    $row = odbc_fetch_array($result);
    return $row === false ? false : reset($row);
}

function same_value($got, string $want, string $what): void
{
    if (!check($got === $want, "$what gives its whole value")) {
        echo "  want ", var_export($want, true), "\n  got  ", var_export($got, true), "\n";
    }
}

$cases = [
    ["SELECT avg(g) FROM generate_series(1, 10) g", "5.5000000000000000"],
    ["SELECT sum(g::numeric) FROM generate_series(1, 10) g", "55"],
    ["SELECT 10.0 / 3", "3.3333333333333333"],
    ["SELECT plain FROM $table", "-12345678901234567890123456789012.123456"],
    ["SELECT pg_sleep(0)", ""],
    ["SELECT 'x'::varchar", "x"],
    ["SELECT repeat('t', 300)", str_repeat('t', 300)],
    ["SELECT repeat('b', 300)::bpchar", str_repeat('b', 300)],
    ["SELECT ARRAY[1, 2, 3]", "{1,2,3}"],
    ["SELECT '{\"a\": [1, 2]}'::json", "{\"a\": [1, 2]}"],
    ["SELECT '1 year 2 mons 3 days 04:05:06.789'::interval", "1 year 2 mons 3 days 04:05:06.789"],
    ["SELECT '08:00:2b:01:02:03'::macaddr", "08:00:2b:01:02:03"],
];
foreach ($cases as [$sql, $want]) {
    $result = @odbc_exec($conn, $sql);
    if (!check($result !== false, "runs $sql")) {
        echo odbc_errormsg($conn), "\n";
        continue;
    }
    same_value(first_value($result), $want, $sql);
    check(odbc_field_len($result, 1) > 0, "$sql has a column size");
    odbc_free_result($result);
}

// A prepared statement is described before it runs, for odbc_prepare binds its columns then.
foreach ([
    ["SELECT avg(n * 5.5) FROM $table", "5.5000000000000000"],
    ["SELECT plain FROM $table FOR UPDATE", "-12345678901234567890123456789012.123456"],
] as [$sql, $want]) {
    $prepared = @odbc_prepare($conn, $sql);
    if (!check($prepared !== false, "prepares $sql")) {
        echo odbc_errormsg($conn), "\n";
        continue;
    }
    check(odbc_num_fields($prepared) === 1, "$sql has one column before it runs");
    check(@odbc_execute($prepared), "executes $sql");
    same_value(first_value($prepared), $want, "prepared $sql");
    odbc_free_result($prepared);
}

odbc_exec($conn, "DROP TABLE $table");
odbc_close($conn);
exit($failures ? 1 : 0);
