#!/usr/bin/perl
# Perl DBI (DBD::ODBC built without its Unicode support, so through the narrow entry points)
# with the unsanitised driver build: statement text and results are in the client character
# set, be it UTF-8 or Latin-1, chosen by the connection string or by LANG. Exits 77 (skipped)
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

my $utf8 = "Gr\xc3\xbc\xc3\x9fe";    # "Grüße" as bytes in each set
my $latin1 = "Gr\xfc\xdfe";
my $stored_hex = "4772c3bcc39f65";   # what the server must hold, in UTF-8

my $base = "dbi:ODBC:DRIVER={$env{CORRIMAR_PLAIN_DRIVER}};SERVER=$env{CORRIMAR_TEST_HOST};"
         . "PORT=$env{CORRIMAR_TEST_PORT};DATABASE=$env{CORRIMAR_TEST_DB};"
         . "UID=$env{CORRIMAR_TEST_USER_TRUST};";

my @cases = (
    ["UTF-8 client set", "character_set_client=UTF-8;", undef, $utf8],
    ["Latin-1 client set", "character_set_client=ISO-8859-1;", undef, $latin1],
    ["Latin-1 from LANG", "", "de_DE.ISO-8859-1", $latin1],
);

for my $case (@cases) {
    my ($what, $settings, $lang, $text) = @$case;
    local %ENV = %ENV;
    $ENV{LANG} = $lang if defined $lang;
    my $dbh = DBI->connect($base . $settings, undef, undef,
                           { RaiseError => 0, PrintError => 0, AutoCommit => 1 });
    check(defined $dbh, "$what: connects") or next;
    if ($dbh->{odbc_has_unicode}) {
        print "DBD::ODBC is built for the wide entry points; this test is about the narrow ones\n";
        exit 77;
    }

    my ($length) = $dbh->selectrow_array("SELECT length('$text')");
    check(defined $length && $length == 5, "$what: length of the text is 5");

    $dbh->do("CREATE TEMP TABLE perl_narrow_t (v text)");
    my $sth = $dbh->prepare("INSERT INTO perl_narrow_t VALUES ('$text')");
    check($sth && $sth->execute, "$what: inserts the text");
    my ($hex, $back) = $dbh->selectrow_array(
        "SELECT encode(convert_to(v, 'UTF8'), 'hex'), v FROM perl_narrow_t");
    check(defined $hex && $hex eq $stored_hex, "$what: the server holds the right characters");
    check(defined $back && $back eq $text, "$what: reads back the same bytes");
    $dbh->disconnect;
}

exit($failures ? 1 : 0);
