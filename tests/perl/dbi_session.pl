#!/usr/bin/perl
# Perl DBI (DBD::ODBC) through unixODBC against the fixture server, with the unsanitised
# driver build. Exits 77 (skipped) when the fixture's environment is not there.
use strict;
use warnings;

my %env = %ENV;
unless ($env{CORRIMAR_TEST_PORT} && $env{CORRIMAR_PLAIN_DRIVER}) {
    print "no fixture server (run scripts/test)\n";
    exit 77;
}
eval { require DBI; 1 } or do { print "DBI is not installed\n"; exit 77 };

my $failures = 0;
sub check {
    my ($ok, $what) = @_;
    print(($ok ? "ok" : "not ok"), " - $what\n");
    $failures++ unless $ok;
}

my $cs = "dbi:ODBC:DRIVER={$env{CORRIMAR_PLAIN_DRIVER}};SERVER=$env{CORRIMAR_TEST_HOST};"
       . "PORT=$env{CORRIMAR_TEST_PORT};DATABASE=$env{CORRIMAR_TEST_DB};"
       . "UID=$env{CORRIMAR_TEST_USER_SCRAM_TLS};PWD={$env{CORRIMAR_TEST_PWD_SCRAM_TLS}};"
       . "Encrypt=1;CertificateRoot=$env{CORRIMAR_TEST_CA}";
my $dbh = DBI->connect($cs, undef, undef, { RaiseError => 0, PrintError => 0, AutoCommit => 1 });
check(defined $dbh, "connects over TLS with SCRAM") or exit 1;
# ":name" in a statement text is not a placeholder here.
$dbh->{odbc_ignore_named_placeholders} = 1;

my $row = $dbh->selectrow_arrayref(
    "SELECT CAST(42 AS int4), CAST('text value' AS text), CAST(2.50 AS numeric(5,2)), "
  . "DATE '2024-02-29', CAST(NULL AS int4)");
check(defined $row, "runs a query") or exit 1;
check($row->[0] == 42, "int4");
check($row->[1] eq 'text value', "text");
check($row->[2] == 2.5, "numeric");
check($row->[3] =~ /^2024-02-29/, "date");
check(!defined $row->[4], "NULL");

my $sth = $dbh->prepare("SELECT n FROM generate_series(1, 500) n");
$sth->execute;
my $count = 0;
my $sum = 0;
while (my ($n) = $sth->fetchrow_array) { $count++; $sum += $n; }
check($count == 500 && $sum == 125250, "fetches 500 rows");

$dbh->do("CREATE TEMP TABLE dbi_t (a int)");
my $rows = $dbh->do("INSERT INTO dbi_t SELECT generate_series(1, 7)");
check($rows == 7, "row count of an INSERT");

# DBD::ODBC binds a numeric as text in a buffer of its column size: one without a declared
# precision must still arrive whole.
my $avg = $dbh->selectrow_arrayref("SELECT avg(g) FROM generate_series(1,10) g");
check($avg && $avg->[0] eq '5.5000000000000000', "numeric without a declared precision")
    or print "# ", ($avg ? $avg->[0] : $dbh->errstr), "\n";
my $numbers = $dbh->prepare("SELECT 10.0 / 3, sum(g::numeric), pg_sleep(0) FROM generate_series(1,10) g");
check($numbers->execute, "computed numbers") or print "# ", $dbh->errstr, "\n";
my $computed = $numbers->fetchrow_arrayref;
check($computed && $computed->[0] eq '3.3333333333333333' && $computed->[1] eq '55' && $computed->[2] eq '',
      "computed numbers and a void result arrive whole")
    or print "# ", ($computed ? join('|', @$computed) : $numbers->errstr), "\n";
check($numbers->{PRECISION}[0] > 0, "a column size for a computed number");
$numbers->finish;

# NULLABLE is false for a NOT NULL table column and true for a nullable one.
$dbh->do("CREATE TABLE dbi_null_$$ (a int NOT NULL, b int)");
my $nulls = $dbh->prepare("SELECT a, b FROM dbi_null_$$");
$nulls->execute;
my @nullable = @{$nulls->{NULLABLE}};
check(!$nullable[0] && $nullable[1], "nullability of table columns")
    or print "# ", join(',', map { defined $_ ? "'$_'" : 'undef' } @nullable), "\n";
$nulls->finish;
$dbh->do("DROP TABLE dbi_null_$$");

my $bad = $dbh->selectrow_arrayref("SELECT * FROM no_such_table");
check(!defined $bad && $dbh->state eq '42S02', "server errors carry their state");

# A transaction begun while a statement still has rows to give: both stay in step.
my $open = $dbh->prepare("SELECT n FROM generate_series(1, 3000) n");
$open->execute;
my ($first) = $open->fetchrow_array;
$dbh->begin_work;
my ($two) = $dbh->selectrow_array("SELECT 2");
my $rest = 0;
while (my ($n) = $open->fetchrow_array) { $rest++; }
check($first == 1 && $two == 2 && $rest == 2999, "begin_work with an open statement keeps replies in step");
$dbh->rollback;

$dbh->disconnect;
exit($failures ? 1 : 0);
