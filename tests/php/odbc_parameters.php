<?php
// Parameters through PHP's odbc extension with the unsanitised driver build: odbc_prepare
// and odbc_execute with an array of values, which the extension binds as text of the type
// SQLDescribeParam reports. Exits 77 (skipped) when the odbc extension or the fixture's
// environment is not there; stops at the first failure.
if (!extension_loaded('odbc')) {
    echo "PHP's odbc extension is not installed\n";
    exit(77);
}
$env = getenv();
if (empty($env['CORRIMAR_TEST_PORT']) || empty($env['CORRIMAR_PLAIN_DRIVER'])) {
    echo "no fixture server (run scripts/test)\n";
    exit(77);
}

function check(bool $ok, string $what, string ...$details): void
{
    echo ($ok ? "ok" : "not ok"), " - $what\n";
    if (!$ok) {
        foreach ($details as $line) {
            echo "# $line\n";
        }
        exit(1);
    }
}

$cs = "DRIVER={{$env['CORRIMAR_PLAIN_DRIVER']}};SERVER={$env['CORRIMAR_TEST_HOST']};"
    . "PORT={$env['CORRIMAR_TEST_PORT']};DATABASE={$env['CORRIMAR_TEST_DB']};"
    . "UID={$env['CORRIMAR_TEST_USER_TRUST']};character_set_client=UTF-8;";
$conn = @odbc_connect($cs, '', '');
check($conn !== false, "connects", odbc_errormsg());

odbc_exec($conn, "CREATE TEMP TABLE params (id int PRIMARY KEY, s text, n numeric(10,3), d date)");
// The extension reads a value that starts and ends with a quote as a file name: none here does.
$rows = [
    [1, "it's a \\ back\\slash, -- no comment, ? and \$1", '-12.345', '2024-02-29'],
    [2, null, null, null],
    [3, '', '0', '0999-01-02'],
    [4, "caf\u{e9} \u{1F600}", '1234567.125', '9999-12-31'],
];
$insert = odbc_prepare($conn, "INSERT INTO params VALUES (?, ?, ?, ?)");
check($insert !== false, "prepares an insert", odbc_errormsg($conn));
foreach ($rows as $row) {
    check(@odbc_execute($insert, $row), "inserts row $row[0]", odbc_errormsg($conn));
}

$select = odbc_prepare($conn, "SELECT id, s, n, d FROM params WHERE id >= ? AND (s IS NULL OR s <> ?) ORDER BY id");
check(@odbc_execute($select, [2, '']), "selects with parameters", odbc_errormsg($conn));
$got = [];
while (($row = odbc_fetch_array($select)) !== false) {
    $got[] = array_values($row);
}
$want = [
    ['2', null, null, null],
    ['4', "caf\u{e9} \u{1F600}", '1234567.125', '9999-12-31'],
];
check($got === $want, "the rows read back unchanged", "got " . var_export($got, true));
$first = odbc_prepare($conn, "SELECT s, n::text, d::text FROM params WHERE id = ?");
check(@odbc_execute($first, [1]) && odbc_fetch_row($first), "selects row 1", odbc_errormsg($conn));
check(odbc_result($first, 1) === $rows[0][1] && odbc_result($first, 2) === '-12.345'
      && odbc_result($first, 3) === '2024-02-29', "row 1 reads back unchanged");

// A failing execution reports the server's state; the statement runs again afterwards.
check(@odbc_execute($insert, [1, 'duplicate', '1', '2024-01-01']) === false, "a duplicate key fails");
check(odbc_error($conn) === '23505' && str_contains(odbc_errormsg($conn), 'duplicate key value'),
      "the error carries the server's state", odbc_error($conn) . ' ' . odbc_errormsg($conn));
check(@odbc_execute($insert, [5, 'after', '1', '2024-01-01']), "the statement runs again", odbc_errormsg($conn));
$count = odbc_exec($conn, "SELECT count(*) FROM params");
check(odbc_fetch_row($count) && odbc_result($count, 1) === '5', "five rows landed");

// null and values are bound as the type SQLDescribeParam reports, and each column must take
// them. (The server describes a statement on a session of its own, which sees no temporary
// table of this one.)
$table = "php_flags_" . getmypid();
odbc_exec($conn, "CREATE TABLE $table (id int, b bool, bits bit(3), vb varbit, x xid)");
$flags = odbc_prepare($conn, "INSERT INTO $table (id, b, bits, vb, x) VALUES (?, ?, ?, ?, ?)");
check($flags !== false, "prepares an insert of flags", odbc_errormsg($conn));
check(@odbc_execute($flags, [1, null, null, null, null]), "inserts nulls", odbc_errormsg($conn));
check(@odbc_execute($flags, [2, '1', '101', '11', null]), "inserts values", odbc_errormsg($conn));
$read = odbc_exec($conn, "SELECT b::text, bits::text, vb::text, x::text FROM $table ORDER BY id");
$got = [];
while (($row = odbc_fetch_array($read)) !== false) {
    $got[] = array_values($row);
}
odbc_exec($conn, "DROP TABLE $table");
check($got === [[null, null, null, null], ['true', '101', '11', null]], "the flags read back",
      "got " . var_export($got, true));

odbc_close($conn);
echo "all odbc parameter checks passed\n";
exit(0);
