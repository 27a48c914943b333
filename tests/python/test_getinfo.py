"""pyodbc's getinfo through unixODBC against the fixture server, with the unsanitised driver
build: the answers that Python frameworks read when they connect.

Run by CTest with /usr/bin/python3 (Debian's python3-pyodbc). Exits 77 (skipped) when the
fixture's environment is not there.
"""
import os
import sys
import unittest

try:
    import pyodbc
except ImportError:  # pragma: no cover - the package is installed by the scripts
    print("pyodbc is not installed for this python")
    sys.exit(77)

ENV = os.environ


def connect():
    return pyodbc.connect(
        "DRIVER={%s};SERVER=%s;PORT=%s;DATABASE=%s;UID=%s;" % (
            ENV["CORRIMAR_PLAIN_DRIVER"], ENV["CORRIMAR_TEST_HOST"], ENV["CORRIMAR_TEST_PORT"],
            ENV["CORRIMAR_TEST_DB"], ENV["CORRIMAR_TEST_USER_TRUST"]),
        autocommit=True)


class PyodbcGetInfo(unittest.TestCase):
    def setUp(self):
        self.conn = connect()

    def tearDown(self):
        self.conn.close()

    def test_names_and_versions(self):
        server_version_num = self.conn.cursor().execute(
            "SELECT current_setting('server_version_num')::int").fetchone()[0]
        major, minor = server_version_num // 10000, server_version_num % 100
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_DBMS_NAME), "PostgreSQL")
        self.assertTrue(self.conn.getinfo(pyodbc.SQL_DBMS_VER).startswith("%02d.%02d.0000" % (major, minor)))
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_DRIVER_NAME),
                         os.path.basename(ENV["CORRIMAR_PLAIN_DRIVER"]))
        self.assertRegex(self.conn.getinfo(pyodbc.SQL_DRIVER_VER), r"^\d\d\.\d\d\.\d{4}$")
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_DATABASE_NAME), ENV["CORRIMAR_TEST_DB"])
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_USER_NAME), ENV["CORRIMAR_TEST_USER_TRUST"])

    def test_answers_that_shape_generated_sql(self):
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR), '"')
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_MAX_IDENTIFIER_LEN), 63)
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_CATALOG_NAME_SEPARATOR), "")
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_TXN_CAPABLE), 2)  # SQL_TC_ALL
        self.assertEqual(self.conn.getinfo(pyodbc.SQL_MULT_RESULT_SETS), True)
        # The keywords are words the server refuses as names unless they are quoted.
        keywords = self.conn.getinfo(pyodbc.SQL_KEYWORDS).split(",")
        self.assertIn("LIMIT", keywords)
        cur = self.conn.cursor()
        with self.assertRaises(pyodbc.Error):
            cur.execute("CREATE TEMP TABLE limit (a int)")
        cur.execute('CREATE TEMP TABLE "limit" (a int)')


if __name__ == "__main__":
    if not ENV.get("CORRIMAR_TEST_PORT") or not ENV.get("CORRIMAR_PLAIN_DRIVER"):
        print("no fixture server (run scripts/test)")
        sys.exit(77)
    unittest.main()
