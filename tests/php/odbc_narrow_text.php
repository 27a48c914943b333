<?php
// PHP's odbc extension, which uses the narrow (ANSI) entry points, with the unsanitised driver
// build: statement text and results are in the client character set, be it UTF-8 or Latin-1,
// chosen by the connection string or by LANG. Exits 77 (skipped) when the fixture's
// environment or the odbc extension is not there.

$driver = getenv('CORRIMAR_PLAIN_DRIVER');
if (getenv('CORRIMAR_TEST_PORT') === false || $driver === false) {
    echo "no fixture server (run scripts/test)\n";
    exit(77);
}
if (!function_exists('odbc_connect')) {
    echo "PHP's odbc extension is not installed\n";
    exit(77);
}

$failures = 0;
function check(bool $ok, string $what): bool {
    global $failures;
    echo ($ok ? "ok" : "not ok"), " - $what\n";
    if (!$ok) $failures++;
    return $ok;
}

$utf8 = "Gr\xc3\xbc\xc3\x9fe";     // "Grüße" as bytes in each set
$latin1 = "Gr\xfc\xdfe";
$stored_hex = "4772c3bcc39f65";    // what the server must hold, in UTF-8

$base = "DRIVER={" . $driver . "};SERVER=" . getenv('CORRIMAR_TEST_HOST')
      . ";PORT=" . getenv('CORRIMAR_TEST_PORT') . ";DATABASE=" . getenv('CORRIMAR_TEST_DB')
      . ";UID=" . getenv('CORRIMAR_TEST_USER_TRUST') . ";";

$cases = [
    ["UTF-8 client set", "character_set_client=UTF-8;", null, $utf8],
    ["Latin-1 client set", "character_set_client=ISO-8859-1;", null, $latin1],
    ["Latin-1 from LANG", "", "de_DE.ISO-8859-1", $latin1],
];

// The columns of the one row a query returns, as the narrow API hands them over; null when
// the query fails or returns no row.
function one_row($conn, string $sql): ?array {
    $result = @odbc_exec($conn, $sql);
    if ($result === false || !odbc_fetch_row($result)) return null;
    $row = [];
    for ($i = 1; $i <= odbc_num_fields($result); $i++) $row[] = odbc_result($result, $i);
    odbc_free_result($result);
    return $row;
}

$saved_lang = getenv('LANG');
foreach ($cases as [$what, $settings, $lang, $text]) {
    if ($lang !== null) putenv("LANG=$lang");
    $conn = @odbc_connect($base . $settings, '', '');
    if ($lang !== null) putenv($saved_lang === false ? 'LANG' : "LANG=$saved_lang");
    if (!check($conn !== false, "$what: connects")) {
        echo "  ", odbc_errormsg(), "\n";
        continue;
    }

    $row = one_row($conn, "SELECT length('$text')");
    check($row !== null && $row[0] === '5', "$what: length of the text is 5");

    check(@odbc_exec($conn, "CREATE TEMP TABLE php_narrow_t (v text)") !== false,
          "$what: creates a table");
    $insert = @odbc_prepare($conn, "INSERT INTO php_narrow_t VALUES ('$text')");
    check($insert !== false && @odbc_execute($insert), "$what: inserts the text");

    $row = one_row($conn, "SELECT encode(convert_to(v, 'UTF8'), 'hex'), v FROM php_narrow_t");
    check($row !== null && $row[0] === $stored_hex,
          "$what: the server holds the right characters");
    check($row !== null && $row[1] === $text, "$what: reads back the same bytes");
    odbc_close($conn);
}

exit($failures ? 1 : 0);
