<?php
// Parameters through PHP's PDO_ODBC with the unsanitised driver build. PDO_ODBC asks
// SQLDescribeParam for each parameter, then sends every value that is not NULL as data at
// execution: a string in one SQLPutData call, a stream in pieces of 8192 bytes. Exits 77
// (skipped) when PDO_ODBC or the fixture's environment is not there; stops at the first
// failure.
if (!extension_loaded('pdo_odbc')) {
    echo "PHP's PDO_ODBC extension is not installed\n";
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

// A value as a one-line label of printable bytes.
function shown($value): string
{
    if (!is_string($value)) {
        return var_export($value, true);
    }
    $text = strlen($value) > 60 ? substr($value, 0, 60) . '...' : $value;
    return '"' . addcslashes($text, "\0..\37\177..\377") . '"';
}

function connect_pdo(array $env): PDO
{
    $dsn = "odbc:DRIVER={{$env['CORRIMAR_PLAIN_DRIVER']}};SERVER={$env['CORRIMAR_TEST_HOST']};"
         . "PORT={$env['CORRIMAR_TEST_PORT']};DATABASE={$env['CORRIMAR_TEST_DB']};"
         . "UID={$env['CORRIMAR_TEST_USER_TRUST']};character_set_client=UTF-8;";
    try {
        return new PDO($dsn, null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_SILENT]);
    } catch (PDOException $e) {
        check(false, "connects", $e->getMessage());
    }
}

$db = connect_pdo($env);
$db->exec("CREATE TEMP TABLE typed (id int PRIMARY KEY, c_text text, c_int4 int4, c_int8 int8, "
        . "c_numeric numeric(12,3), c_date date, c_bool boolean)");

// [column, value, PDO type, what reads back]; PDO_ODBC reads every value as a string.
$cases = [
    ['c_text', 'hello', PDO::PARAM_STR, 'hello'],
    ['c_text', '', PDO::PARAM_STR, ''],
    ['c_text', "it's a \\ back\\slash, \"quoted\", -- no comment, ? and \$1", PDO::PARAM_STR,
     "it's a \\ back\\slash, \"quoted\", -- no comment, ? and \$1"],
    ['c_text', "caf\u{e9} \u{263a} \u{1F600}", PDO::PARAM_STR, "caf\u{e9} \u{263a} \u{1F600}"],
    ['c_text', "tab\tnew\nline", PDO::PARAM_STR, "tab\tnew\nline"],
    ['c_text', str_repeat('x', 100000), PDO::PARAM_STR, str_repeat('x', 100000)],
    ['c_text', str_repeat("\u{e9}\u{1F600}", 20000), PDO::PARAM_STR, str_repeat("\u{e9}\u{1F600}", 20000)],
    ['c_text', null, PDO::PARAM_NULL, null],
    ['c_text', null, PDO::PARAM_STR, null],
    ['c_int4', 42, PDO::PARAM_INT, '42'],
    ['c_int4', -2147483648, PDO::PARAM_INT, '-2147483648'],
    ['c_int8', PHP_INT_MAX, PDO::PARAM_INT, (string) PHP_INT_MAX],
    ['c_int8', null, PDO::PARAM_INT, null],
    ['c_numeric', '-123456789.125', PDO::PARAM_STR, '-123456789.125'],
    ['c_date', '0999-01-02', PDO::PARAM_STR, '0999-01-02'],
    ['c_bool', true, PDO::PARAM_BOOL, '1'],
    ['c_bool', 'f', PDO::PARAM_STR, '0'],
];
foreach ($cases as $id => [$column, $value, $type, $want]) {
    $what = "$column " . shown($value);
    $insert = $db->prepare("INSERT INTO typed (id, $column) VALUES (?, ?)");
    $insert->bindValue(1, $id, PDO::PARAM_INT);
    $insert->bindValue(2, $value, $type);
    check($insert->execute(), "$what: inserts", implode(' | ', $insert->errorInfo()));
    check($insert->rowCount() === 1, "$what: one row inserted", "rowCount " . $insert->rowCount());
    $select = $db->prepare("SELECT $column FROM typed WHERE id = ?");
    check($select->execute([$id]), "$what: selects", implode(' | ', $select->errorInfo()));
    $got = $select->fetchAll(PDO::FETCH_COLUMN);
    check($got === [$want], "$what: reads back unchanged", "want " . shown($want),
          "got  " . (count($got) === 1 ? shown($got[0]) : count($got) . " rows"));
}

// A LOB from a stream arrives in pieces of 8192 bytes, cut inside multi-byte characters.
$text = str_repeat("a\u{e9}\u{1F600}", 9000);
$stream = fopen('php://memory', 'w+');
fwrite($stream, $text);
rewind($stream);
$insert = $db->prepare("INSERT INTO typed (id, c_text) VALUES (?, ?)");
$insert->bindValue(1, 1000, PDO::PARAM_INT);
$insert->bindParam(2, $stream, PDO::PARAM_LOB);
check($insert->execute(), "inserts a LOB from a stream", implode(' | ', $insert->errorInfo()));
$select = $db->prepare("SELECT c_text, length(c_text) FROM typed WHERE id = ?");
$select->execute([1000]);
$row = $select->fetch(PDO::FETCH_NUM);
check($row !== false && $row[0] === $text && $row[1] === '27000', "the LOB arrives whole",
      $row === false ? "no row" : "length " . $row[1]);

// One prepared statement run with different values; parameters in a WHERE clause.
$db->exec("CREATE TEMP TABLE people (id int PRIMARY KEY, name text)");
$insert = $db->prepare("INSERT INTO people VALUES (?, ?)");
$names = ["O'Brien", "back\\slash", "caf\u{e9}", "100%", "under_score"];
foreach ($names as $id => $name) {
    check($insert->execute([$id, $name]), "inserts " . shown($name), implode(' | ', $insert->errorInfo()));
}
$queries = [
    ["SELECT id FROM people WHERE name = ? ORDER BY id", ["O'Brien"], ['0']],
    ["SELECT id FROM people WHERE name = ? ORDER BY id", ["back\\slash"], ['1']],
    ["SELECT id FROM people WHERE name IN (?, ?) OR id > ? ORDER BY id", ["caf\u{e9}", "none", 3], ['2', '4']],
    ["SELECT id FROM people WHERE name LIKE ? ORDER BY id", ['%\\_%'], ['4']],
    ["SELECT id FROM people WHERE name = ? ORDER BY id", ['nobody'], []],
];
foreach ($queries as [$sql, $params, $want]) {
    $select = $db->prepare($sql);
    check($select->execute($params), "runs $sql", implode(' | ', $select->errorInfo()));
    $got = $select->fetchAll(PDO::FETCH_COLUMN);
    check($got === $want, "$sql with " . implode(', ', array_map('shown', $params)),
          "want " . implode(',', $want), "got  " . implode(',', $got));
}

// A failing execution reports the server's error; the statement runs again afterwards.
check($insert->execute([0, 'duplicate']) === false, "a duplicate key fails");
$info = $insert->errorInfo();
check($info[0] === '23505' && $insert->errorCode() === '23505'
      && str_contains($info[2], 'ERROR(23505): duplicate key value violates unique constraint'),
      "errorInfo carries the server's state and message", implode(' | ', $info));
check($insert->execute([5, 'after the failure']), "the statement runs again", implode(' | ', $insert->errorInfo()));

// Transactions: a rolled back insert does not land; an error inside a transaction takes the
// whole transaction with it, and the next one works.
$table = "pdo_params_" . getmypid();
$db->exec("CREATE TABLE $table (id int PRIMARY KEY, s text)");
$tx = connect_pdo($env);
$insert = $tx->prepare("INSERT INTO $table VALUES (?, ?)");
$committed = function () use ($db, $table): string {
    $rows = $db->query("SELECT id, s FROM $table ORDER BY id")->fetchAll(PDO::FETCH_NUM);
    return implode(',', array_map(fn ($r) => "$r[0]:$r[1]", $rows));
};
check($tx->beginTransaction() && $insert->execute([1, 'kept']), "inserts in a transaction");
check($committed() === '', "an uncommitted row is not seen elsewhere", $committed());
check($tx->commit(), "commits");
check($tx->beginTransaction() && $insert->execute([2, 'rolled back']) && $tx->rollBack(), "rolls back an insert");
check($tx->beginTransaction() && $insert->execute([3, 'lost with the failed transaction']), "inserts again");
check($insert->execute([1, 'duplicate']) === false && $insert->errorCode() === '23505', "a failing insert",
      implode(' | ', $insert->errorInfo()));
check($tx->rollBack(), "rolls back the failed transaction");
check($tx->beginTransaction() && $insert->execute([4, 'after the failure']) && $tx->commit(),
      "the next transaction commits", implode(' | ', $insert->errorInfo()));
check($committed() === '1:kept,4:after the failure', "only what was committed landed", $committed());
$db->exec("DROP TABLE $table");

echo "all PDO_ODBC parameter checks passed\n";
exit(0);
