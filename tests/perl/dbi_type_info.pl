#!/usr/bin/perl
# Perl DBI (DBD::ODBC) type information through unixODBC against the fixture server, with the
# unsanitised driver build: type_info_all and type_info, which DBI applications and modules
# read to choose column types and to quote values. Exits 77 (skipped) when the fixture's
# environment is not there.
use strict;
use warnings;

my %env = %ENV;
unless ($env{CORRIMAR_TEST_PORT} && $env{CORRIMAR_PLAIN_DRIVER}) {
    print "no fixture server (run scripts/test)\n";
    exit 77;
}
eval { require DBI; DBI->import(':sql_types'); 1 } or do { print "DBI is not installed\n"; exit 77 };

my $failures = 0;
sub check {
    my ($ok, $what) = @_;
    print(($ok ? "ok" : "not ok"), " - $what\n");
    $failures++ unless $ok;
    return $ok;
}

my $cs = "dbi:ODBC:DRIVER={$env{CORRIMAR_PLAIN_DRIVER}};SERVER=$env{CORRIMAR_TEST_HOST};"
       . "PORT=$env{CORRIMAR_TEST_PORT};DATABASE=$env{CORRIMAR_TEST_DB};"
       . "UID=$env{CORRIMAR_TEST_USER_TRUST};";
my $dbh = DBI->connect($cs, undef, undef, { RaiseError => 0, PrintError => 0, AutoCommit => 1 });
check(defined $dbh, "connects") or exit 1;

# type_info_all: a map of column names to positions, then one row per type.
my $all = $dbh->type_info_all;
check(ref $all eq 'ARRAY' && @$all > 20, "type_info_all lists the types") or exit 1;
my %index = %{ $all->[0] };
my @names = qw(TYPE_NAME DATA_TYPE COLUMN_SIZE LITERAL_PREFIX LITERAL_SUFFIX CREATE_PARAMS NULLABLE
               CASE_SENSITIVE SEARCHABLE UNSIGNED_ATTRIBUTE FIXED_PREC_SCALE AUTO_UNIQUE_VALUE
               LOCAL_TYPE_NAME MINIMUM_SCALE MAXIMUM_SCALE SQL_DATA_TYPE SQL_DATETIME_SUB
               NUM_PREC_RADIX INTERVAL_PRECISION);
check(join(",", map { $index{$_} // "-" } @names) eq join(",", 0 .. 18), "the ODBC columns in their order")
    or print "# ", join(",", map { "$_=" . ($index{$_} // "-") } sort keys %index), "\n";
my @rows = @$all[1 .. $#$all];
my @types = map { $_->[$index{DATA_TYPE}] } @rows;
check(join(",", @types) eq join(",", sort { $a <=> $b } @types), "rows come by DATA_TYPE");
my %by_name = map { $_->[$index{TYPE_NAME}] => $_ } @rows;
check(exists $by_name{$_}, "lists $_") for qw(bool int4 int8 numeric float8 varchar text bytea timestamp);
check($by_name{int4}[$index{DATA_TYPE}] == SQL_INTEGER() && $by_name{int4}[$index{COLUMN_SIZE}] == 10,
      "int4 is an INTEGER of 10 digits");
check($by_name{text}[$index{COLUMN_SIZE}] == 2147483647, "text holds up to 2147483647 characters");

# type_info(SQL_VARCHAR): the VARCHAR rows, varchar first, with its size and quotes.
my @varchar = $dbh->type_info(SQL_VARCHAR());
check(@varchar > 0 && !grep({ $_->{DATA_TYPE} != SQL_VARCHAR() } @varchar), "type_info(SQL_VARCHAR) gives VARCHAR rows")
    or exit 1;
my $first = $varchar[0];
check($first->{TYPE_NAME} eq 'varchar' && $first->{COLUMN_SIZE} == 10485760
      && $first->{CREATE_PARAMS} eq 'max. length' && $first->{LITERAL_PREFIX} eq "'"
      && $first->{LITERAL_SUFFIX} eq "'",
      "varchar comes first with its size, parameters and quotes")
    or print "# ", join(",", map { "$_=" . ($first->{$_} // "NULL") } sort keys %$first), "\n";
# DBI quotes values of a type with the type's literal affixes.
check($dbh->quote("it's", SQL_VARCHAR()) eq "'it''s'", "quote follows the VARCHAR affixes");
check($dbh->quote(42, SQL_INTEGER()) eq "42", "numbers are not quoted");

# A column made from the answer's name and size holds what the answer says.
my $declared = "$first->{TYPE_NAME}($first->{COLUMN_SIZE})";
check($dbh->do("CREATE TEMP TABLE typeinfo_perl (v $declared)"), "CREATE TABLE with $declared")
    or print "# ", $dbh->errstr, "\n";
my $sth = $dbh->prepare("SELECT v FROM typeinfo_perl");
check($sth && $sth->execute && $sth->{TYPE}[0] == SQL_VARCHAR() && $sth->{PRECISION}[0] == 10485760,
      "the column is described as the answer says");
$sth->finish if $sth;

my @int = $dbh->type_info(SQL_INTEGER());
check(join(",", map { "$_->{TYPE_NAME}:$_->{AUTO_UNIQUE_VALUE}" } @int) eq "int4:0,serial:1",
      "INTEGER: int4, then the auto-incrementing serial");
my @bit = $dbh->type_info(SQL_BIT());
check(@bit == 0, "no type is described as SQL_BIT");

$dbh->disconnect;
exit($failures ? 1 : 0);
