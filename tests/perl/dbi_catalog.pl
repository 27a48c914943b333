#!/usr/bin/perl
# The catalog functions through Perl DBI (DBD::ODBC) and unixODBC against the fixture server,
# with the unsanitised driver build, over a schema of the script's own. Exits 77 (skipped)
# when the fixture's environment is not there.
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
    return $ok;
}
sub show { return join("|", map { defined $_ ? $_ : "NULL" } @_); }

my $cs = "dbi:ODBC:DRIVER={$env{CORRIMAR_PLAIN_DRIVER}};SERVER=$env{CORRIMAR_TEST_HOST};"
       . "PORT=$env{CORRIMAR_TEST_PORT};DATABASE=$env{CORRIMAR_TEST_DB};UID=$env{CORRIMAR_TEST_USER_TRUST}";
my $dbh = DBI->connect($cs, undef, undef, { RaiseError => 0, PrintError => 0, AutoCommit => 1 });
check(defined $dbh, "connects") or exit 1;

my $s = "catalog1_perl";
for my $ddl ("DROP SCHEMA IF EXISTS $s CASCADE", "CREATE SCHEMA $s",
             "CREATE TABLE $s.parent (a int, b text, c int NOT NULL, PRIMARY KEY (c, a))",
             "CREATE TABLE $s.child (id int PRIMARY KEY, pa int, pc int, "
             . "CONSTRAINT child_fk FOREIGN KEY (pc, pa) REFERENCES $s.parent (c, a))",
             "CREATE UNIQUE INDEX child_u ON $s.child (pc, id)",
             "CREATE VIEW $s.v AS SELECT a FROM $s.parent") {
    $dbh->do($ddl) or die "$ddl: " . $dbh->errstr;
}

my $tables = $dbh->table_info(undef, $s, '%', undef);
my @tables = map { show($_->{TABLE_NAME}, $_->{TABLE_TYPE}) } @{ $tables->fetchall_arrayref({}) };
check(show(@tables) eq "child|TABLE|parent|TABLE|v|VIEW", "table_info") or print "# @tables\n";
my $views = $dbh->table_info(undef, $s, '%', "'VIEW'");
check(scalar(@{ $views->fetchall_arrayref }) == 1, "table_info with a type list");

my $columns = $dbh->column_info(undef, $s, 'parent', undef);
my @columns = map { show($_->{COLUMN_NAME}, $_->{ORDINAL_POSITION}, $_->{IS_NULLABLE}) }
              @{ $columns->fetchall_arrayref({}) };
check(show(@columns) eq "a|1|NO|b|2|YES|c|3|NO", "column_info") or print "# @columns\n";

my @keys = $dbh->primary_key(undef, $s, "parent");
check(show(@keys) eq "c|a", "primary_key in key order") or print "# @keys\n";
my $pk = $dbh->primary_key_info(undef, $s, 'parent');
my @pk = map { show($_->{COLUMN_NAME}, $_->{KEY_SEQ}, $_->{PK_NAME}) } @{ $pk->fetchall_arrayref({}) };
check(show(@pk) eq "c|1|parent_pkey|a|2|parent_pkey", "primary_key_info") or print "# @pk\n";

my $fk = $dbh->foreign_key_info(undef, $s, 'parent', undef, undef, undef);
my @fk = map { show($_->{PKCOLUMN_NAME} // $_->{UK_COLUMN_NAME}, $_->{FKCOLUMN_NAME}, $_->{KEY_SEQ} // $_->{ORDINAL_POSITION},
                    $_->{FK_NAME}) } @{ $fk->fetchall_arrayref({}) };
check(show(@fk) eq "c|pc|1|child_fk|a|pa|2|child_fk", "foreign_key_info") or print "# @fk\n";

my $stats = $dbh->statistics_info(undef, $s, 'child', 1, 1);
my @stats = map { show($_->{INDEX_NAME}, $_->{ORDINAL_POSITION}, $_->{COLUMN_NAME}) }
            @{ $stats->fetchall_arrayref({}) };
check(show(@stats) eq "NULL|NULL|NULL|child_pkey|1|id|child_u|1|pc|child_u|2|id", "statistics_info")
    or print "# @stats\n";

# a hostile name finds nothing and runs nothing
my $hostile = $dbh->column_info(undef, $s, "x'; DROP TABLE $s.parent; --", undef);
check($hostile && !@{ $hostile->fetchall_arrayref }, "a hostile name finds nothing");
check(defined $dbh->selectrow_arrayref("SELECT count(*) FROM $s.parent"), "and drops nothing");

$dbh->do("DROP SCHEMA IF EXISTS $s CASCADE");
$dbh->disconnect;
exit($failures ? 1 : 0);
