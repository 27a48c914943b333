#!/usr/bin/perl
# Placeholders through Perl DBI (DBD::ODBC, narrow entry points) with the unsanitised driver
# build: values given to execute (bound as text of the type SQLDescribeParam reports),
# bind_param with explicit SQL types, do() with bind values, execute_array with and without
# parameter arrays, and transactions. Exits 77 (skipped) when the fixture's environment is
# not there; stops at the first failure.
use strict;
use warnings;

my %env = %ENV;
unless ($env{CORRIMAR_TEST_PORT} && $env{CORRIMAR_PLAIN_DRIVER}) {
    print "no fixture server (run scripts/test)\n";
    exit 77;
}
eval { require DBI; DBI->import(':sql_types'); require Encode; 1 }
    or do { print "DBI is not installed\n"; exit 77 };

sub check {
    my ($ok, $what, @details) = @_;
    print(($ok ? "ok" : "not ok"), " - $what\n");
    return 1 if $ok;
    print "# $_\n" for @details;
    exit 1;
}

# A value as a one-line label of printable bytes.
sub shown {
    my ($value) = @_;
    return 'undef' unless defined $value;
    my $text = length $value > 60 ? substr($value, 0, 60) . '...' : $value;
    $text = Encode::encode('UTF-8', $text) if utf8::is_utf8($text);
    $text =~ s/([^\x20-\x7e])/sprintf '\\x%02x', ord $1/ge;
    return $text;
}

my $cs = "dbi:ODBC:DRIVER={$env{CORRIMAR_PLAIN_DRIVER}};SERVER=$env{CORRIMAR_TEST_HOST};"
       . "PORT=$env{CORRIMAR_TEST_PORT};DATABASE=$env{CORRIMAR_TEST_DB};"
       . "UID=$env{CORRIMAR_TEST_USER_TRUST};character_set_client=UTF-8";
sub connect_db {
    my %attrs = @_;
    my $dbh = DBI->connect($cs, undef, undef,
                           { RaiseError => 0, PrintError => 0, AutoCommit => 1, LongReadLen => 1_000_000,
                             odbc_ignore_named_placeholders => 1, %attrs });
    check(defined $dbh, "connects", DBI->errstr // '');
    return $dbh;
}
my $dbh = connect_db();

# Values given to execute, each into a column of its type, read back as text.
my $utf8_text = "caf\x{e9} \x{263a} \x{1F600}";
my @cases = (
    ['int4', 42, '42'],
    ['int4', '-2147483648', '-2147483648'],
    ['int8', '-9223372036854775808', '-9223372036854775808'],
    ['int8', '9223372036854775807', '9223372036854775807'],
    ['numeric(20,6)', '-12345.678900', '-12345.678900'],
    ['numeric', '0.000000000000000000001', '0.000000000000000000001'],
    ['float8', '0.1', '0.1'],
    ['float8', '-1.5e-300', '-1.5e-300'],
    ['date', '0999-01-02', '0999-01-02'],
    ['date', '2024-02-29', '2024-02-29'],
    ['timestamp', '2024-01-02 03:04:05.123456', '2024-01-02 03:04:05.123456'],
    ['time', '23:59:59', '23:59:59'],
    ['text', undef, undef],
    ['int4', undef, undef],
    ['text', '', ''],
    ['text', "it's a \\ back\\slash, \"quoted\", -- no comment, ? and \$1", "it's a \\ back\\slash, \"quoted\", -- no comment, ? and \$1"],
    ['text', "tab\tnew\nline", "tab\tnew\nline"],
    # A character string arrives as its UTF-8 bytes: DBD::ODBC's narrow build gives bytes back.
    ['text', $utf8_text, Encode::encode('UTF-8', $utf8_text)],
    ['text', 'x' x 100_000, 'x' x 100_000],
);
$dbh->do("CREATE TEMP TABLE typed (id int PRIMARY KEY, c_int4 int4, c_int8 int8, c_numeric_20_6 numeric(20,6), "
       . "c_numeric numeric, c_float8 float8, c_date date, c_timestamp timestamp, c_time time, c_text text)")
    or check(0, "creates the table", $dbh->errstr);
my $id = 0;
for my $case (@cases) {
    my ($type, $value, $want) = @$case;
    (my $column = "c_$type") =~ s/\W+/_/g;
    $column =~ s/_$//;
    $id++;
    my $sth = $dbh->prepare("INSERT INTO typed (id, $column) VALUES (?, ?)");
    check($sth && $sth->execute($id, $value), "$type " . shown($value) . ": inserts", $dbh->errstr // '');
    check($sth->rows == 1, "$type " . shown($value) . ": one row inserted");
    my ($got) = $dbh->selectrow_array("SELECT $column FROM typed WHERE id = ?", undef, $id);
    check((!defined $want && !defined $got) || (defined $want && defined $got && $got eq $want),
          "$type " . shown($value) . ": reads back unchanged", "want " . shown($want), "got  " . shown($got));
}
my ($chars, $hex) = $dbh->selectrow_array(
    "SELECT length(c_text), encode(convert_to(c_text, 'UTF8'), 'hex') FROM typed WHERE c_text LIKE ?",
    undef, 'caf%');
check(defined $chars && $chars == 8 && $hex eq '636166c3a920e298ba20f09f9880',
      "the server holds the characters of a UTF-8 string", "length " . shown($chars), "hex " . shown($hex));

# undef and values are bound as the type SQLDescribeParam reports, and each column must take
# them. (The server describes a statement on a session of its own, which sees no temporary
# table of this one.)
my $flags = "dbi_flags_$$";
$dbh->do("CREATE TABLE $flags (id int, b bool, bits bit(3), vb varbit, x xid)")
    or check(0, "creates the table of flags", $dbh->errstr);
my $insert_flags = $dbh->prepare("INSERT INTO $flags (id, b, bits, vb, x) VALUES (?, ?, ?, ?, ?)");
check($insert_flags->execute(1, undef, undef, undef, undef), "undef into bool, bit, varbit and xid",
      $dbh->errstr // '');
check($insert_flags->execute(2, '1', '101', '11', undef), "values into bool, bit and varbit", $dbh->errstr // '');
my $flag_rows = join ';', map { join ',', map { shown($_) } @$_ }
    @{$dbh->selectall_arrayref("SELECT b::text, bits::text, vb::text, x::text FROM $flags ORDER BY id")};
$dbh->do("DROP TABLE $flags");
check($flag_rows eq 'undef,undef,undef,undef;true,101,11,undef', "the flags read back", "got $flag_rows");

# NUM_OF_PARAMS counts the markers outside literals, comments and quoted names.
for my $count (["SELECT ?, ?, ?", 3], ["SELECT '?', \"?\" FROM (SELECT 1 AS \"?\") t WHERE 1 = ?", 1],
               ["SELECT 1 -- ?\n", 0]) {
    my ($sql, $want) = @$count;
    my $sth = $dbh->prepare($sql);
    check($sth && $sth->{NUM_OF_PARAMS} == $want, "NUM_OF_PARAMS of " . shown($sql) . " is $want",
          "got " . shown($sth && $sth->{NUM_OF_PARAMS}));
}

# bind_param with explicit SQL types; binary data of every byte value.
$dbh->do("CREATE TEMP TABLE blobs (id int, n numeric(10,3), b bytea)");
my $every_byte = join '', map { chr } 0 .. 255;
my @blobs = ([1, '-1.5', $every_byte], [2, '0.001', ''], [3, '1234567.125', $every_byte x 400], [4, undef, undef]);
my $insert_blob = $dbh->prepare("INSERT INTO blobs VALUES (?, ?, ?)");
for my $blob (@blobs) {
    my ($n, $number, $bytes) = @$blob;
    $insert_blob->bind_param(1, $n, SQL_INTEGER());
    $insert_blob->bind_param(2, $number, SQL_NUMERIC());
    $insert_blob->bind_param(3, $bytes, SQL_VARBINARY());
    check($insert_blob->execute, "bind_param with SQL types, row $n", $insert_blob->errstr // '');
}
for my $blob (@blobs) {
    my ($n, $number, $bytes) = @$blob;
    my ($got_number, $got_bytes) = $dbh->selectrow_array("SELECT n::float8, b FROM blobs WHERE id = ?", undef, $n);
    check((!defined $number && !defined $got_number) || $got_number == $number, "numeric of row $n",
          "got " . shown($got_number));
    check((!defined $bytes && !defined $got_bytes) || (defined $got_bytes && $got_bytes eq $bytes),
          "binary data of row $n arrives whole", "length " . (defined $got_bytes ? length $got_bytes : 'undef'));
}

# do() with bind values reports the rows it touched.
check($dbh->do("UPDATE blobs SET n = ? WHERE id IN (?, ?)", undef, '7.5', 1, 3) == 2, "do() with bind values: UPDATE");
check($dbh->do("DELETE FROM blobs WHERE n = ?", undef, 8) eq '0E0', "do() touching no row gives 0E0");
check($dbh->do("DELETE FROM blobs WHERE n = ?", undef, '7.5') == 2, "do() with bind values: DELETE");

# execute_array with a failing row, first as DBI runs it (one execution a row), then as one
# execution of a parameter array.
$dbh->do("CREATE TEMP TABLE keyed (id int PRIMARY KEY, s text)");
my $insert = $dbh->prepare("INSERT INTO keyed VALUES (?, ?)");
my @status;
my $tuples = $insert->execute_array({ ArrayTupleStatus => \@status }, [1, 2, 1, 3], ['a', 'b', 'duplicate', 'c']);
check(!defined $tuples && $insert->err, "execute_array with a failing row fails");
check(@status == 4 && $status[0] == 1 && $status[1] == 1 && $status[3] == 1, "the other tuples ran",
      join(',', map { ref $_ ? 'error' : $_ } @status));
check(ref $status[2] eq 'ARRAY' && $status[2][2] eq '23505' && $status[2][1] =~ /duplicate key value/,
      "the failing tuple carries its error", ref $status[2] ? join(' | ', @{$status[2]}) : shown($status[2]));
my $ids = join ',', map { $_->[0] } @{$dbh->selectall_arrayref("SELECT id FROM keyed ORDER BY id")};
check($ids eq '1,2,3', "execute_array: the rows that did not fail landed", "got $ids");

my $arrays = connect_db(odbc_array_operations => 1);
$arrays->do("CREATE TEMP TABLE bulk (id int PRIMARY KEY, s text, d date)");
my @numbers = (1 .. 1000);
my @texts = map { $_ % 7 ? "row $_ it's \\ " . ('y' x ($_ % 50)) : undef } @numbers;
my @dates = map { sprintf '2024-%02d-%02d', 1 + $_ % 12, 1 + $_ % 28 } @numbers;
my @bulk_status;
$tuples = $arrays->prepare("INSERT INTO bulk VALUES (?, ?, ?)")
    ->execute_array({ ArrayTupleStatus => \@bulk_status }, \@numbers, \@texts, \@dates);
check(defined $tuples && $tuples == 1000 && !grep({ ref $_ } @bulk_status), "a parameter array of 1000 rows",
      $arrays->errstr // '');
my $back = $arrays->selectall_arrayref("SELECT id, s, d FROM bulk ORDER BY id");
my $same = @$back == 1000;
for my $i (0 .. $#$back) {
    my ($n, $s, $d) = @{$back->[$i]};
    $same &&= $n == $numbers[$i] && (defined $s ? defined $texts[$i] && $s eq $texts[$i] : !defined $texts[$i])
           && $d eq $dates[$i];
}
check($same, "the rows of the parameter array read back unchanged");
# A failing row of a parameter array: its error is reported for its own tuple (the driver names
# the row in the diagnostic), the others ran.
$arrays->do("CREATE TEMP TABLE bulk_keyed (id int PRIMARY KEY)");
my @bulk_failing;
$arrays->{PrintError} = 0;
$tuples = $arrays->prepare("INSERT INTO bulk_keyed VALUES (?)")
    ->execute_array({ ArrayTupleStatus => \@bulk_failing }, [1, 2, 1, 3]);
check(!ref $bulk_failing[0] && !ref $bulk_failing[1] && ref $bulk_failing[2] eq 'ARRAY' && !ref $bulk_failing[3],
      "a native parameter array reports the failing tuple only",
      join(' | ', map { ref $_ ? "[@$_]" : shown($_) } @bulk_failing));
check(ref $bulk_failing[2] eq 'ARRAY' && $bulk_failing[2][2] eq '23505', "the failing tuple carries 23505");
my $keyed = join ',', map { $_->[0] } @{$arrays->selectall_arrayref("SELECT id FROM bulk_keyed ORDER BY id")};
check($keyed eq '1,2,3', "the rows of the array that did not fail landed", "got $keyed");
$arrays->disconnect;

# A time with a fraction fits the size the column is described with.
my ($time) = $dbh->selectrow_array("SELECT TIME '23:59:59.123456'");
check(defined $time && $time eq '23:59:59.123456', "a time with a fraction is read whole", shown($time));

# Transactions around placeholders: an error inside one takes the whole transaction with it,
# and the next transaction works.
my $table = "dbi_params_$$";
$dbh->do("CREATE TABLE $table (id int PRIMARY KEY, s text)");
my $tx = connect_db(AutoCommit => 0);
my $tx_insert = $tx->prepare("INSERT INTO $table VALUES (?, ?)");
my $committed = sub { join ',', map { "$_->[0]:$_->[1]" } @{$dbh->selectall_arrayref("SELECT id, s FROM $table ORDER BY id")} };
$tx_insert->execute(1, 'kept');
check($committed->() eq '', "an uncommitted row is not seen elsewhere");
$tx->commit;
$tx_insert->execute(2, 'rolled back');
$tx->rollback;
$tx_insert->execute(3, 'lost with the failed transaction');
# (The state DBD::ODBC shows can be the driver manager's IM001 for the SQLGetInfo call its
# SQLEndTran makes, so the server's state is looked for in the message.)
check(!$tx_insert->execute(1, 'duplicate') && $tx_insert->errstr =~ /ERROR\(23505\): duplicate key value/,
      "a failing insert in a transaction", $tx_insert->errstr // '');
$tx->rollback;
check($tx_insert->execute(4, 'after the failure'), "the next insert works", $tx_insert->errstr // '');
$tx->commit;
check($committed->() eq '1:kept,4:after the failure', "only what was committed landed", $committed->());
$tx->disconnect;
$dbh->do("DROP TABLE $table");

$dbh->disconnect;
exit 0;
