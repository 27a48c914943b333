"""pyodbc through unixODBC against the fixture server, with the unsanitised driver build.

Run by CTest with /usr/bin/python3 (Debian's python3-pyodbc). Exits 77 (skipped) when the
fixture's environment is not there.
"""
import datetime
import decimal
import math
import os
import resource
import socket
import sys
import unittest
import uuid

try:
    import pyodbc
except ImportError:  # pragma: no cover - the package is installed by the scripts
    print("pyodbc is not installed for this python")
    sys.exit(77)

ENV = os.environ


def connection_string(user_var, password_var=None, extra=""):
    parts = [
        "DRIVER={%s}" % ENV["CORRIMAR_PLAIN_DRIVER"],
        "SERVER=%s" % ENV["CORRIMAR_TEST_HOST"],
        "PORT=%s" % ENV["CORRIMAR_TEST_PORT"],
        "DATABASE=%s" % ENV["CORRIMAR_TEST_DB"],
        "UID=%s" % ENV[user_var],
    ]
    if password_var:
        parts.append("PWD={%s}" % ENV[password_var].replace("}", "}}"))
    return ";".join(parts) + ";" + extra


def closed_port():
    """A loopback port nothing listens on: bound for a moment, then given back."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PyodbcSession(unittest.TestCase):
    def test_every_authentication_method_connects(self):
        roles = [
            ("CORRIMAR_TEST_USER_TRUST", None, ""),
            ("CORRIMAR_TEST_USER_PASSWORD", "CORRIMAR_TEST_PWD_PASSWORD", ""),
            ("CORRIMAR_TEST_USER_MD5", "CORRIMAR_TEST_PWD_MD5", ""),
            ("CORRIMAR_TEST_USER_SCRAM", "CORRIMAR_TEST_PWD_SCRAM", ""),
            ("CORRIMAR_TEST_USER_SCRAM_TLS", "CORRIMAR_TEST_PWD_SCRAM_TLS",
             "Encrypt=1;CertificateRoot=%s;" % ENV["CORRIMAR_TEST_CA"]),
        ]
        for user, password, extra in roles:
            with self.subTest(user=ENV[user]):
                conn = pyodbc.connect(connection_string(user, password, extra))
                conn.close()

    def test_a_failed_connect_shows_its_cause(self):
        # pyodbc builds the exception from the first diagnostic record: the cause, not the
        # general summary the driver adds last.
        cases = [
            ("wrong password",
             connection_string("CORRIMAR_TEST_USER_SCRAM", None, "PWD=wrong;"),
             "28000", 'password authentication failed for user "%s"' % ENV["CORRIMAR_TEST_USER_SCRAM"]),
            ("unknown database",
             connection_string("CORRIMAR_TEST_USER_TRUST").replace(
                 "DATABASE=%s;" % ENV["CORRIMAR_TEST_DB"], "DATABASE=no_such_database;"),
             "3D000", 'database "no_such_database" does not exist'),
            ("closed port",
             connection_string("CORRIMAR_TEST_USER_TRUST").replace(
                 "PORT=%s;" % ENV["CORRIMAR_TEST_PORT"], "PORT=%d;" % closed_port()),
             "08001", "Connection refused"),
            ("unknown host",
             connection_string("CORRIMAR_TEST_USER_TRUST").replace(
                 "SERVER=%s;" % ENV["CORRIMAR_TEST_HOST"], "SERVER=no-such-host.invalid;"),
             "08001", "could not resolve host 'no-such-host.invalid'"),
            ("TLS without the CA",
             connection_string("CORRIMAR_TEST_USER_SCRAM_TLS", "CORRIMAR_TEST_PWD_SCRAM_TLS", "Encrypt=1;"),
             "08001", "certificate verify failed"),
        ]
        for name, cs, state, text in cases:
            with self.subTest(name):
                with self.assertRaises(pyodbc.Error) as caught:
                    pyodbc.connect(cs)
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn(text, str(caught.exception))

    def test_query_with_common_types(self):
        conn = pyodbc.connect(connection_string("CORRIMAR_TEST_USER_TRUST"))
        cur = conn.cursor()
        cur.execute(
            "SELECT 1::int4, 2::int8, 'caf\u00e9'::text, 1.25::numeric(5,2), "
            "DATE '2024-02-29', NULL::text, true")
        row = cur.fetchone()
        self.assertEqual(row[0], 1)
        self.assertEqual(row[1], 2)
        self.assertEqual(row[2], "caf\u00e9")
        self.assertEqual(row[3], decimal.Decimal("1.25"))
        self.assertEqual(row[4], datetime.date(2024, 2, 29))
        self.assertIsNone(row[5])
        self.assertIsNone(cur.fetchone())
        cur.execute(
            "SELECT 2.5::float8, '\\x00ff41'::bytea, TIMESTAMP '2024-01-02 03:04:05.25', "
            "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid, 'x'::char(3), 12::int2")
        row = cur.fetchone()
        self.assertEqual(row[0], 2.5)
        self.assertEqual(bytes(row[1]), b"\x00\xffA")
        self.assertEqual(row[2], datetime.datetime(2024, 1, 2, 3, 4, 5, 250000))
        self.assertEqual(str(row[3]).lower(), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")
        self.assertEqual(row[4], "x")  # char(n) values lose their padding
        self.assertEqual(row[5], 12)
        cur.execute("SELECT n FROM generate_series(1, 1000) n")
        self.assertEqual([r[0] for r in cur.fetchall()], list(range(1, 1001)))
        conn.close()

    def test_switching_autocommit_with_an_open_result_keeps_replies_in_step(self):
        conn = pyodbc.connect(connection_string("CORRIMAR_TEST_USER_TRUST"), autocommit=True)
        cur = conn.cursor()
        self.assertEqual(cur.execute("SELECT 1").fetchone()[0], 1)
        conn.autocommit = False
        self.assertEqual(cur.execute("SELECT 2").fetchone()[0], 2)
        self.assertEqual(cur.execute("SELECT 3").fetchone()[0], 3)
        conn.rollback()
        conn.close()

    def test_notices_reach_cursor_messages(self):
        conn = pyodbc.connect(connection_string("CORRIMAR_TEST_USER_TRUST"), autocommit=True)
        cur = conn.cursor()
        cur.execute("DO $$ BEGIN RAISE NOTICE 'note from the server'; END $$")
        texts = [m[1] for m in cur.messages]
        self.assertEqual(len(texts), 1, texts)
        self.assertIn("note from the server", texts[0])
        self.assertIn("01000", cur.messages[0][0])
        conn.close()


def trusted_connection(autocommit=True):
    return pyodbc.connect(connection_string("CORRIMAR_TEST_USER_TRUST"), autocommit=autocommit)


def same_datetime_but_fraction(sent, got):
    # pyodbc cuts a datetime's fraction to the precision that SQLGetTypeInfo gives for
    # SQL_TYPE_TIMESTAMP, and sends none when it cannot ask: the seconds must arrive whole,
    # the microseconds whole or not at all.
    return (type(got) is datetime.datetime and got.replace(microsecond=0) == sent.replace(microsecond=0)
            and got.microsecond in (0, sent.microsecond))


# Each parameter value, the column it goes into, and how the value read back must compare.
EXACT = lambda sent, got: type(got) is type(sent) and got == sent  # noqa: E731
BYTES = lambda sent, got: bytes(got) == sent  # noqa: E731
NUMERIC = lambda sent, got: isinstance(got, decimal.Decimal) and str(got) == str(sent)  # noqa: E731
PARAMETER_CASES = [
    ("c_bool", True, lambda sent, got: got == 1),
    ("c_bool", False, lambda sent, got: got == 0),
    ("c_int4", 0, EXACT),
    ("c_int4", -2147483648, EXACT),
    ("c_int8", 2 ** 31, EXACT),
    ("c_int8", -2 ** 63, EXACT),
    ("c_int8", 2 ** 63 - 1, EXACT),
    ("c_float", 0.1, EXACT),
    ("c_float", 1e300, EXACT),
    ("c_float", -2.5e-308, EXACT),
    ("c_float", float("nan"), lambda sent, got: math.isnan(got)),
    ("c_float", float("inf"), EXACT),
    ("c_float", float("-inf"), EXACT),
    ("c_numeric", decimal.Decimal("12345.6789"), NUMERIC),
    ("c_numeric", decimal.Decimal("-0.000001"), NUMERIC),
    ("c_numeric", decimal.Decimal("-123456789012345678901234567890.123456789"), NUMERIC),
    ("c_numeric", decimal.Decimal("7.500"), NUMERIC),
    ("c_text", "", EXACT),
    ("c_text", "it's a \\ back\\slash, a \"quote\", -- no comment, $1 ? and a\nnew line", EXACT),
    ("c_text", "caf\u00e9 \u263a \U0001F600", EXACT),
    ("c_text", "\u00e9\U0001F600" * 50000, EXACT),
    ("c_text", "z" * 100000, EXACT),
    ("c_bytea", bytes(range(256)), BYTES),
    ("c_bytea", b"", BYTES),
    ("c_bytea", bytes(range(256)) * 400, BYTES),
    ("c_date", datetime.date(999, 1, 2), EXACT),
    ("c_date", datetime.date(2024, 2, 29), EXACT),
    ("c_date", datetime.date(9999, 12, 31), EXACT),
    ("c_time", datetime.time(23, 59, 59), EXACT),
    ("c_ts", datetime.datetime(2024, 1, 2, 3, 4, 5), EXACT),
    ("c_ts", datetime.datetime(1, 1, 1, 0, 0, 0), EXACT),
    ("c_ts", datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), same_datetime_but_fraction),
    # A timestamp sent as text keeps its microseconds.
    ("c_ts", "2024-01-02 03:04:05.123456",
     lambda sent, got: got == datetime.datetime(2024, 1, 2, 3, 4, 5, 123456)),
    ("c_uuid", uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
     lambda sent, got: str(got).lower() == str(sent)),
] + [(column, None, lambda sent, got: got is None)
     for column in ("c_bool", "c_int8", "c_float", "c_numeric", "c_text", "c_bytea", "c_date", "c_ts", "c_uuid")]

TYPED_TABLE = ("CREATE TEMP TABLE typed (id int PRIMARY KEY, c_bool boolean, c_int4 int4, c_int8 int8, "
               "c_float float8, c_numeric numeric, c_text text, c_bytea bytea, c_date date, c_time time, "
               "c_ts timestamp, c_uuid uuid)")


# A column of every type the driver maps: a value for it, and the value read back.
EVERY_TYPE = [
    ("bool", True, 1),
    ("bytea", b"\x00\xff", b"\x00\xff"),
    ('"char"', "x", "x"),
    ("name", "a name", "a name"),
    ("int8", 2 ** 40, 2 ** 40),
    ("int2", -5, -5),
    ("int4", 7, 7),
    ("regproc", "now", "now"),
    ("text", "t", "t"),
    ("oid", 4294967295, 4294967295),
    ("tid", "(1,2)", "(1,2)"),
    ("xid", "4294967295", 4294967295),
    ("cid", "7", 7),
    ("xml", "<a/>", "<a/>"),
    ("float4", 0.5, 0.5),
    ("float8", 0.1 + 0.2, 0.30000000000000004),
    ("money", "12.50", "$12.50"),
    ('"char"[]', "{a,b}", "{a,b}"),
    ("name[]", "{x}", "{x}"),
    ("int2[]", "{1,2}", "{1,2}"),
    ("text[]", "{a}", "{a}"),
    ("bpchar[]", "{a}", "{a}"),
    ("char(10)", "abcdefghij", "abcdefghij"),
    ("varchar(300)", "v" * 300, "v" * 300),
    ("date", datetime.date(2024, 2, 29), datetime.date(2024, 2, 29)),
    ("time", datetime.time(23, 59, 59), datetime.time(23, 59, 59)),
    ("timestamp", datetime.datetime(2024, 1, 2, 3, 4, 5), datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ("timestamptz", "2024-01-02 03:04:05+00", "2024-01-02 03:04:05+00"),
    ("interval", "1 day", "1 day"),
    ("bit(8)", "10101010", "10101010"),
    ("varbit(16)", "101", "101"),
    ("numeric(10,2)", decimal.Decimal("1.25"), decimal.Decimal("1.25")),
    ("regtype", "integer", "integer"),
    ("regclass", "pg_class", "pg_class"),
    ("uuid", uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
    ("pg_lsn", "16/B374D848", "16/B374D848"),
    ("tsvector", "a b", "'a' 'b'"),
    ("jsonb", '{"a": 1}', '{"a": 1}'),
    ("int4[]", "{1,2}", "{1,2}"),
]


class PyodbcParameters(unittest.TestCase):
    def setUp(self):
        self.conn = trusted_connection()
        self.addCleanup(self.conn.close)
        self.cur = self.conn.cursor()

    def rows(self, sql, *params):
        return [tuple(r) for r in self.cur.execute(sql, *params).fetchall()]

    def test_values_of_every_common_type_arrive_unchanged(self):
        self.cur.execute(TYPED_TABLE)
        for number, (column, value, same) in enumerate(PARAMETER_CASES):
            with self.subTest(column=column, value=repr(value)[:60]):
                self.cur.execute("INSERT INTO typed (id, %s) VALUES (?, ?)" % column, number, value)
                self.assertEqual(self.cur.rowcount, 1)
                got = self.cur.execute("SELECT %s FROM typed WHERE id = ?" % column, number).fetchone()[0]
                self.assertTrue(same(value, got), "sent %.200r, got %.200r" % (value, got))

    def test_none_and_values_into_a_column_of_every_type(self):
        # pyodbc binds None, and with fast_executemany every value, as the type that
        # SQLDescribeParam gives: each column takes it. (The server describes a statement on a
        # session of its own, which sees no temporary table of this one.)
        table = "py_every_type_%d" % os.getpid()
        self.cur.execute("SET TIME ZONE 'UTC'")
        self.cur.execute("CREATE TABLE %s (k int, %s)" % (table, ", ".join(
            "c%d %s" % (i, t) for i, (t, _, _) in enumerate(EVERY_TYPE))))
        self.addCleanup(self.cur.execute, "DROP TABLE %s" % table)
        for i, (column_type, value, want) in enumerate(EVERY_TYPE):
            with self.subTest(column_type=column_type):
                insert = "INSERT INTO %s (k, c%d) VALUES (?, ?)" % (table, i)
                self.cur.execute(insert, 2 * i, None)
                self.cur.execute(insert, 2 * i + 1, value)
                got = self.rows("SELECT c%d FROM %s WHERE k IN (?, ?) ORDER BY k" % (i, table), 2 * i, 2 * i + 1)
                if isinstance(want, bytes):
                    got = [(None if g is None else bytes(g),) for (g,) in got]
                self.assertEqual(got, [(None,), (want,)])
        # All at once, the same statement for every row: None in each column, then values.
        self.cur.fast_executemany = True
        self.cur.executemany("INSERT INTO %s (k, %s) VALUES (?, %s)" % (
            table, ", ".join("c%d" % i for i in range(len(EVERY_TYPE))), ", ".join("?" * len(EVERY_TYPE))),
            [(-1,) + (None,) * len(EVERY_TYPE), (-2,) + tuple(value for _, value, _ in EVERY_TYPE)])
        self.assertEqual(self.rows("SELECT * FROM %s WHERE k < 0 ORDER BY k DESC" % table),
                         [(-1,) + (None,) * len(EVERY_TYPE), (-2,) + tuple(want for _, _, want in EVERY_TYPE)])

    def test_fast_executemany_of_long_values_in_bounded_memory(self):
        # The sizes described for text, varchar(300) and bytea let pyodbc bind 10,000 rows at
        # once (it sends the values of a parameter of size 0 at execution); the longest values
        # (1 MB) arrive whole.
        table = "py_long_values_%d" % os.getpid()
        self.cur.execute("CREATE TABLE %s (id int, t text, v varchar(300), b bytea)" % table)
        self.addCleanup(self.cur.execute, "DROP TABLE %s" % table)
        megabyte = 1024 * 1024

        def row(i):
            n = megabyte if i % 2500 == 0 else i % 700
            return (i, "t%d" % i + "x" * n, "v" * (i % 301), bytes([i % 256]) * n)
        self.cur.fast_executemany = True
        self.cur.executemany("INSERT INTO %s (id, t, v, b) VALUES (?, ?, ?, ?)" % table,
                             [row(i) for i in range(10000)])
        peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        self.assertLess(peak_mb, 400)
        self.assertEqual(self.rows("SELECT count(*), sum(length(t)), sum(length(v)), sum(length(b)) "
                                   "FROM %s" % table),
                         [(10000, sum(len(r[1]) for r in map(row, range(10000))),
                           sum(len(r[2]) for r in map(row, range(10000))),
                           sum(len(r[3]) for r in map(row, range(10000))))])
        self.assertEqual([tuple(r[:3]) + (bytes(r[3]),) for r in
                          self.cur.execute("SELECT * FROM %s WHERE id IN (0, 2500, 4999) ORDER BY id" % table)],
                         [row(0), row(2500), row(4999)])

    def test_select_parameters_round_trip(self):
        # Markers whose type the statement does not fix are text; a cast fixes the others.
        cases = [
            ("SELECT ?", "it's \\ caf\u00e9 \U0001F600", "it's \\ caf\u00e9 \U0001F600"),
            ("SELECT ?", "", ""),
            ("SELECT ?", None, None),
            ("SELECT ?", bytes(range(256)), bytes(range(256))),
            ("SELECT ? || ?", ("a'", "'b"), "a''b"),
            ("SELECT CAST(? AS int8)", -2 ** 63, -2 ** 63),
            ("SELECT CAST(? AS float8)", 0.1, 0.1),
            ("SELECT CAST(? AS numeric)", decimal.Decimal("-1.250"), decimal.Decimal("-1.250")),
            ("SELECT CAST(? AS date)", datetime.date(999, 12, 31), datetime.date(999, 12, 31)),
            ("SELECT CAST(? AS int4) + ?", (40, 2), 42),
            ("SELECT 1 -?", -5, 6),
        ]
        for sql, params, want in cases:
            with self.subTest(sql=sql, params=params):
                params = params if isinstance(params, tuple) else (params,)
                got = self.cur.execute(sql, *params).fetchone()[0]
                if isinstance(want, bytes):
                    got = bytes(got)
                self.assertEqual(got, want)
                self.assertIs(type(got), type(want))
                self.assertIsNone(self.cur.fetchone())

    def test_parameters_in_where_clauses(self):
        self.cur.execute("CREATE TEMP TABLE people (id int, name text, born date)")
        names = ["O'Brien", "back\\slash", "caf\u00e9", "100%", "under_score", None]
        self.cur.executemany("INSERT INTO people VALUES (?, ?, ?)",
                             [(i, n, datetime.date(1990 + i, 1, 1)) for i, n in enumerate(names)])
        cases = [
            ("SELECT id FROM people WHERE name = ? ORDER BY id", ("O'Brien",), [0]),
            ("SELECT id FROM people WHERE name = ? ORDER BY id", ("back\\slash",), [1]),
            ("SELECT id FROM people WHERE name IN (?, ?, ?) ORDER BY id", ("caf\u00e9", "100%", "none"), [2, 3]),
            ("SELECT id FROM people WHERE name LIKE ? ESCAPE '!' ORDER BY id", ("100!%",), [3]),
            ("SELECT id FROM people WHERE name IS NOT DISTINCT FROM ? ORDER BY id", (None,), [5]),
            ("SELECT id FROM people WHERE born BETWEEN ? AND ? ORDER BY id",
             (datetime.date(1991, 1, 1), datetime.date(1993, 6, 30)), [1, 2, 3]),
            ("SELECT id FROM people WHERE id > ? AND name <> ? ORDER BY id", (1, "100%"), [2, 4]),
            ("SELECT id FROM people WHERE id = ? ORDER BY id", (42,), []),
        ]
        for sql, params, want in cases:
            with self.subTest(sql=sql, params=params):
                self.assertEqual([r[0] for r in self.cur.execute(sql, *params).fetchall()], want)
        self.cur.execute("UPDATE people SET name = ? WHERE id < ?", "renamed", 3)
        self.assertEqual(self.cur.rowcount, 3)
        self.cur.execute("DELETE FROM people WHERE name = ?", "renamed")
        self.assertEqual(self.cur.rowcount, 3)
        self.cur.execute("DELETE FROM people WHERE name = ?", "renamed")
        self.assertEqual(self.cur.rowcount, 0)

    def test_executemany_sends_every_row(self):
        # fast_executemany binds parameter arrays (and sends text as data at execution).
        for fast in (False, True):
            with self.subTest(fast_executemany=fast):
                self.cur.execute("CREATE TEMP TABLE many_%d (id int PRIMARY KEY, name text, at date, "
                                 "raw bytea, f float8, big int8)" % fast)
                rows = [(i, "row %d it's caf\u00e9 \U0001F600" % i + "x" * (i % 300),
                         datetime.date(2000, 1, 1) + datetime.timedelta(days=i), bytes([i % 256, 0, 255]),
                         i / 3, (i - 500) * 2 ** 40) for i in range(1000)]
                self.cur.fast_executemany = fast
                self.cur.executemany("INSERT INTO many_%d VALUES (?, ?, ?, ?, ?, ?)" % fast, rows)
                got = [(r[0], r[1], r[2], bytes(r[3]), r[4], r[5]) for r in
                       self.cur.execute("SELECT * FROM many_%d ORDER BY id" % fast).fetchall()]
                self.assertEqual(got, rows)
                self.cur.execute("UPDATE many_%d SET f = ? WHERE id >= ?" % fast, 0.5, 0)
                self.assertEqual(self.cur.rowcount, 1000)

    def test_executemany_sends_decimals(self):
        self.cur.execute("CREATE TEMP TABLE amounts (id int, amount numeric(14,4))")
        rows = [(i, decimal.Decimal(i * 7 - 3500) / 8) for i in range(1000)]
        self.cur.executemany("INSERT INTO amounts VALUES (?, ?)", rows)
        self.assertEqual(self.rows("SELECT id, amount FROM amounts ORDER BY id"), rows)

    def test_a_failing_row_inside_executemany(self):
        rows = [(1, "a"), (2, "b"), (1, "duplicate"), (3, "c")]
        # One execution a row: the failing row raises, the rows before it stay (autocommit)
        # and the rows after it are not sent.
        self.cur.execute("CREATE TEMP TABLE failing_0 (id int PRIMARY KEY, s text)")
        with self.assertRaises(pyodbc.IntegrityError) as caught:
            self.cur.executemany("INSERT INTO failing_0 VALUES (?, ?)", rows)
        self.assertIn("23505", str(caught.exception))
        self.assertEqual(self.rows("SELECT id FROM failing_0 ORDER BY id"), [(1,), (2,)])
        # One execution of the parameter array: each row runs on its own in autocommit, and
        # pyodbc reads no status array, so it does not learn that one row failed.
        self.cur.execute("CREATE TEMP TABLE failing_1 (id int PRIMARY KEY, s text)")
        self.cur.fast_executemany = True
        self.cur.executemany("INSERT INTO failing_1 VALUES (?, ?)", rows)
        self.assertEqual(self.rows("SELECT id, s FROM failing_1 ORDER BY id"), [(1, "a"), (2, "b"), (3, "c")])

    def test_transactions_around_parameterised_inserts(self):
        conn = trusted_connection(autocommit=False)
        self.addCleanup(conn.close)
        cur = conn.cursor()
        table = "py_tx_%d" % os.getpid()
        self.cur.execute("CREATE TABLE %s (id int PRIMARY KEY, s text)" % table)
        self.addCleanup(self.cur.execute, "DROP TABLE %s" % table)
        insert = "INSERT INTO %s VALUES (?, ?)" % table

        def committed():
            return self.rows("SELECT id, s FROM %s ORDER BY id" % table)

        cur.execute(insert, 1, "committed")
        self.assertEqual(committed(), [])
        conn.commit()
        self.assertEqual(committed(), [(1, "committed")])
        cur.execute(insert, 2, "rolled back")
        conn.rollback()
        self.assertEqual(committed(), [(1, "committed")])

        # An error inside a transaction: nothing of it lands, the next one works.
        cur.execute(insert, 3, "lost with the failed transaction")
        with self.assertRaises(pyodbc.IntegrityError):
            cur.execute(insert, 1, "duplicate")
        conn.rollback()
        cur.execute(insert, 4, "after the failure")
        conn.commit()
        self.assertEqual(committed(), [(1, "committed"), (4, "after the failure")])

        # A failing row of a parameter array fails the execution and its transaction.
        cur.fast_executemany = True
        cur.execute(insert, 5, "before the array")
        with self.assertRaises(pyodbc.IntegrityError):
            cur.executemany(insert, [(6, "a"), (4, "duplicate"), (7, "b")])
        conn.rollback()
        cur.executemany(insert, [(8, "x"), (9, "y")])
        conn.commit()
        self.assertEqual(committed(), [(1, "committed"), (4, "after the failure"), (8, "x"), (9, "y")])

    def test_a_failed_statement_in_a_transaction(self):
        # "Note the duplicate and go on". Without StatementRollback the failure leaves the
        # transaction aborted, as the server does: the next statement is refused and the commit
        # fails, so that nothing is lost unseen. With it the duplicate alone is undone, the
        # error says so, and the commit keeps the rest.
        table = "py_failed_%d" % os.getpid()
        self.cur.execute("CREATE TABLE %s (k int PRIMARY KEY)" % table)
        self.addCleanup(self.cur.execute, "DROP TABLE %s" % table)
        for statement_rollback in (False, True):
            with self.subTest(statement_rollback=statement_rollback):
                self.cur.execute("DELETE FROM %s" % table)
                extra = "StatementRollback=yes;" if statement_rollback else ""
                conn = pyodbc.connect(connection_string("CORRIMAR_TEST_USER_TRUST", extra=extra), autocommit=False)
                cur = conn.cursor()
                cur.execute("INSERT INTO %s VALUES (1)" % table)
                with self.assertRaises(pyodbc.IntegrityError) as duplicate:
                    cur.execute("INSERT INTO %s VALUES (1)" % table)
                if statement_rollback:
                    self.assertIn("only the failed statement was rolled back", str(duplicate.exception))
                    cur.execute("INSERT INTO %s VALUES (2)" % table)
                    conn.commit()
                    self.assertEqual(self.rows("SELECT k FROM %s ORDER BY k" % table), [(1,), (2,)])
                else:
                    with self.assertRaises(pyodbc.Error) as refused:
                        cur.execute("INSERT INTO %s VALUES (2)" % table)
                    self.assertIn("25P02", str(refused.exception))
                    with self.assertRaises(pyodbc.Error) as commit:
                        conn.commit()
                    self.assertIn("transaction was rolled back by the server", str(commit.exception))
                    self.assertEqual(self.rows("SELECT k FROM %s ORDER BY k" % table), [])
                conn.close()

    def test_call_escape_with_parameters(self):
        self.cur.execute("CREATE TEMP TABLE call_log (n int, s text)")
        self.cur.execute("CREATE PROCEDURE pg_temp.log_call(n int, s text) LANGUAGE sql "
                         "AS $$ INSERT INTO call_log VALUES (n, s) $$")
        calls = [
            ("{CALL pg_temp.log_call(?, ?)}", (-5, "it's -- \\ caf\u00e9")),
            ("{call pg_temp.log_call(-?, ?)}", (-7, None)),
            ("{call pg_temp.log_call(? * 2, ?)}", (21, "")),
        ]
        for sql, params in calls:
            self.cur.execute(sql, *params)
        self.assertEqual(self.rows("SELECT n, s FROM call_log"),
                         [(-5, "it's -- \\ caf\u00e9"), (7, None), (42, "")])


SQL_CASCADE = 0  # a referential rule of SQLForeignKeys (pyodbc has no name for it)


class PyodbcCatalog(unittest.TestCase):
    """The catalog functions as pyodbc's cursor offers them, over a schema of the test's own."""

    SCHEMA = "catalog1_pyodbc"

    def setUp(self):
        self.conn = trusted_connection()
        self.conn.autocommit = True
        self.addCleanup(self.conn.close)
        self.cur = self.conn.cursor()
        s = self.SCHEMA
        for ddl in (
                "DROP SCHEMA IF EXISTS %s CASCADE" % s,
                "CREATE SCHEMA %s" % s,
                "CREATE TABLE %s.parent (a int, b text, c int NOT NULL, PRIMARY KEY (c, a))" % s,
                "CREATE TABLE %s.child (id int PRIMARY KEY, pa int, pc int, "
                "CONSTRAINT child_fk FOREIGN KEY (pc, pa) REFERENCES %s.parent (c, a) ON DELETE CASCADE)" % (s, s),
                "CREATE INDEX child_n ON %s.child (pc DESC, pa)" % s,
                'CREATE TABLE %s."Mixed Case" ("it\'s" int)' % s):
            self.cur.execute(ddl)
        self.addCleanup(self.cur.execute, "DROP SCHEMA IF EXISTS %s CASCADE" % s)

    def test_tables_and_columns(self):
        tables = [(r.table_schem, r.table_name, r.table_type) for r in self.cur.tables(schema=self.SCHEMA)]
        self.assertEqual(tables, [(self.SCHEMA, "Mixed Case", "TABLE"), (self.SCHEMA, "child", "TABLE"),
                                  (self.SCHEMA, "parent", "TABLE")])
        self.assertEqual([r.table_name for r in self.cur.tables(schema=self.SCHEMA, tableType="VIEW")], [])
        columns = [(r.column_name, r.data_type, r.type_name, r.nullable, r.ordinal_position, r.is_nullable)
                   for r in self.cur.columns(schema=self.SCHEMA, table="parent")]
        self.assertEqual(columns, [("a", pyodbc.SQL_INTEGER, "int4", 0, 1, "NO"),
                                   ("b", pyodbc.SQL_LONGVARCHAR, "text", 1, 2, "YES"),
                                   ("c", pyodbc.SQL_INTEGER, "int4", 0, 3, "NO")])
        self.assertEqual([r.column_name for r in self.cur.columns(schema=self.SCHEMA, table="Mixed Case")], ["it's"])

    def test_keys_and_statistics(self):
        keys = [(r.column_name, r.key_seq, r.pk_name) for r in self.cur.primaryKeys("parent", schema=self.SCHEMA)]
        self.assertEqual(keys, [("c", 1, "parent_pkey"), ("a", 2, "parent_pkey")])
        foreign = [(r.pkcolumn_name, r.fktable_name, r.fkcolumn_name, r.key_seq, r.delete_rule, r.fk_name)
                   for r in self.cur.foreignKeys(table="parent", schema=self.SCHEMA)]
        self.assertEqual(foreign, [("c", "child", "pc", 1, SQL_CASCADE, "child_fk"),
                                   ("a", "child", "pa", 2, SQL_CASCADE, "child_fk")])
        stats = [(r.type, r.index_name, r.ordinal_position, r.column_name, r.asc_or_desc)
                 for r in self.cur.statistics("child", schema=self.SCHEMA)]
        self.assertEqual(stats[0][:2], (0, None))
        self.assertEqual(stats[1:], [(3, "child_pkey", 1, "id", "A"), (3, "child_n", 1, "pc", "D"),
                                     (3, "child_n", 2, "pa", "A")])
        self.assertEqual([r.index_name for r in self.cur.statistics("child", schema=self.SCHEMA, unique=True)],
                         [None, "child_pkey"])


if __name__ == "__main__":
    if not ENV.get("CORRIMAR_TEST_PORT") or not ENV.get("CORRIMAR_PLAIN_DRIVER"):
        print("no fixture server (run scripts/test)")
        sys.exit(77)
    unittest.main()
