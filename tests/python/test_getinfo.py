"""pyodbc's getinfo and getTypeInfo through unixODBC against the fixture server, with the
unsanitised driver build: the answers that Python frameworks read when they connect.

Run by CTest with /usr/bin/python3 (Debian's python3-pyodbc). Exits 77 (skipped) when the
fixture's environment is not there.
"""
import datetime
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


class PyodbcTypeInfo(unittest.TestCase):
    def setUp(self):
        self.conn = connect()

    def tearDown(self):
        self.conn.close()

    def test_every_type_by_data_type(self):
        rows = self.conn.cursor().getTypeInfo().fetchall()
        data_types = [r.data_type for r in rows]
        self.assertEqual(data_types, sorted(data_types))
        names = [r.type_name for r in rows]
        for name in ("bool", "int2", "int4", "int8", "numeric", "float4", "float8", "bpchar",
                     "varchar", "text", "bytea", "date", "time", "timestamp", "uuid", "serial"):
            self.assertIn(name, names)
        self.assertTrue(all(0 <= r.column_size <= 2147483647 for r in rows))

    def test_one_type(self):
        cur = self.conn.cursor()
        varchar = cur.getTypeInfo(pyodbc.SQL_VARCHAR).fetchall()
        self.assertEqual(varchar[0].type_name, "varchar")
        self.assertEqual(varchar[0].create_params, "max. length")
        self.assertTrue(all(r.data_type == pyodbc.SQL_VARCHAR for r in varchar))
        stamp = cur.getTypeInfo(pyodbc.SQL_TYPE_TIMESTAMP).fetchall()
        self.assertEqual([(r.type_name, r.data_type, r.column_size, r.maximum_scale) for r in stamp],
                         [("timestamp", pyodbc.SQL_TYPE_TIMESTAMP, 26, 6)])
        self.assertEqual(cur.getTypeInfo(pyodbc.SQL_BIT).fetchall(), [])
        self.assertEqual(len(cur.description), 19)

    def test_datetime_parameter_keeps_its_microseconds(self):
        # pyodbc cuts the fraction of a datetime parameter to the digits the timestamp type's
        # COLUMN_SIZE leaves after "yyyy-mm-dd hh:mm:ss.".
        cur = self.conn.cursor()
        cur.execute("CREATE TEMP TABLE typeinfo_stamps (t timestamp)")
        value = datetime.datetime(2024, 2, 29, 13, 14, 15, 123456)
        cur.execute("INSERT INTO typeinfo_stamps VALUES (?)", value)
        self.assertEqual(cur.execute("SELECT t FROM typeinfo_stamps").fetchval(), value)
        self.assertEqual(cur.execute("SELECT t = ? FROM typeinfo_stamps", value).fetchval(), True)


if __name__ == "__main__":
    if not ENV.get("CORRIMAR_TEST_PORT") or not ENV.get("CORRIMAR_PLAIN_DRIVER"):
        print("no fixture server (run scripts/test)")
        sys.exit(77)
    unittest.main()
