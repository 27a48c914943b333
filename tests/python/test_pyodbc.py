"""pyodbc through unixODBC against the fixture server, with the unsanitised driver build.

Run by CTest with /usr/bin/python3 (Debian's python3-pyodbc). Exits 77 (skipped) when the
fixture's environment is not there.
"""
import datetime
import decimal
import os
import sys
import unittest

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

    def test_wrong_password_is_reported(self):
        cs = connection_string("CORRIMAR_TEST_USER_SCRAM", None, "PWD=wrong;")
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect(cs)
        # pyodbc shows the first record; the summary sorts before the server's 28000 record.
        self.assertIn("Connection to postgres server failed.", str(caught.exception))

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


if __name__ == "__main__":
    if not ENV.get("CORRIMAR_TEST_PORT") or not ENV.get("CORRIMAR_PLAIN_DRIVER"):
        print("no fixture server (run scripts/test)")
        sys.exit(77)
    unittest.main()
