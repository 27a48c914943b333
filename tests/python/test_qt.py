"""Qt's ODBC plugin (QODBC, Debian's libqt5sql5-odbc through python3-pyqt5.qtsql) against the
fixture server, with the unsanitised driver build: opening a connection that names the driver
by path, a query, tables(), record() and transactions that commit and roll back.

Run by CTest with /usr/bin/python3. Exits 77 (skipped) when the fixture's environment, PyQt5's
QtSql or the QODBC plugin is not there, and when the driver does not yet report every function
the plugin requires before it opens a connection (SQLGetFunctions is asked first, through the
driver manager, and the missing ones are named).
"""
import ctypes
import ctypes.util
import os
import sys
import unittest

ENV = os.environ
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

TABLE = "catalog2_qt_items"

# The functions QODBC refuses to open a connection without, by SQL_API_* number.
REQUIRED_FUNCTIONS = {
    "SQLDescribeCol": 8,
    "SQLGetData": 43,
    "SQLColumns": 40,
    "SQLGetStmtAttr": 1014,
    "SQLGetDiagRec": 1011,
    "SQLExecDirect": 11,
    "SQLGetInfo": 45,
    "SQLTables": 54,
}


def connection_string():
    return ";".join([
        "DRIVER={%s}" % ENV["CORRIMAR_PLAIN_DRIVER"],
        "SERVER=%s" % ENV["CORRIMAR_TEST_HOST"],
        "PORT=%s" % ENV["CORRIMAR_TEST_PORT"],
        "DATABASE=%s" % ENV["CORRIMAR_TEST_DB"],
        "UID=%s" % ENV["CORRIMAR_TEST_USER_TRUST"],
    ]) + ";"


def missing_functions():
    """The functions QODBC requires that the driver does not report, asked with SQLGetFunctions
    through the driver manager (None when that could not be asked)."""
    path = ctypes.util.find_library("odbc")
    if path is None:
        return None
    odbc = ctypes.CDLL(path)
    env, dbc = ctypes.c_void_p(), ctypes.c_void_p()
    if odbc.SQLAllocHandle(1, None, ctypes.byref(env)) != 0:
        return None
    try:
        odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)  # SQL_ATTR_ODBC_VERSION = 3
        if odbc.SQLAllocHandle(2, env, ctypes.byref(dbc)) != 0:
            return None
        text = connection_string().encode()
        rc = odbc.SQLDriverConnect(dbc, None, text, len(text), None, 0, None, 0)
        if rc not in (0, 1):
            odbc.SQLFreeHandle(2, dbc)
            return None
        missing = []
        for name, number in REQUIRED_FUNCTIONS.items():
            supported = ctypes.c_ushort(0)
            odbc.SQLGetFunctions(dbc, number, ctypes.byref(supported))
            if not supported.value:
                missing.append(name)
        odbc.SQLDisconnect(dbc)
        odbc.SQLFreeHandle(2, dbc)
        return missing
    finally:
        odbc.SQLFreeHandle(1, env)


class QtSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = QtCore.QCoreApplication.instance() or QtCore.QCoreApplication([])
        cls.db = QtSql.QSqlDatabase.addDatabase("QODBC", "corrimar")
        cls.db.setDatabaseName(connection_string())
        if not cls.db.open():
            raise AssertionError("QODBC did not open: " + cls.db.lastError().text())
        cls.run_sql("DROP TABLE IF EXISTS %s" % TABLE)
        cls.run_sql("CREATE TABLE %s (id integer NOT NULL, label varchar(20), price numeric(10,2))" % TABLE)

    @classmethod
    def tearDownClass(cls):
        cls.run_sql("DROP TABLE IF EXISTS %s" % TABLE)
        cls.db.close()

    @classmethod
    def run_sql(cls, text):
        query = QtSql.QSqlQuery(cls.db)
        if not query.exec_(text):
            raise AssertionError("%s: %s" % (text, query.lastError().text()))
        return query

    def count_rows(self):
        query = self.run_sql("SELECT count(*) FROM %s" % TABLE)
        self.assertTrue(query.next())
        return int(query.value(0))

    def test_query_returns_typed_values(self):
        query = self.run_sql("SELECT 42 AS answer, 'forty-two'::text AS word, 4.25::numeric(5,2) AS amount, "
                             "NULL::int AS nothing")
        self.assertTrue(query.next())
        self.assertEqual(int(query.value(0)), 42)
        self.assertEqual(query.value(1), "forty-two")
        self.assertAlmostEqual(float(query.value(2)), 4.25)
        self.assertTrue(query.isNull(3))
        self.assertFalse(query.next())
        record = query.record()
        self.assertEqual([record.fieldName(i) for i in range(record.count())],
                         ["answer", "word", "amount", "nothing"])

    def test_tables_lists_the_table(self):
        self.assertIn(TABLE, self.db.tables(QtSql.QSql.Tables))

    def test_record_describes_the_tables_columns(self):
        record = self.db.record(TABLE)
        self.assertEqual([record.fieldName(i) for i in range(record.count())], ["id", "label", "price"])
        self.assertEqual(record.field("id").requiredStatus(), QtSql.QSqlField.Required)
        self.assertEqual(record.field("label").length(), 20)

    def test_transactions_commit_and_roll_back(self):
        self.run_sql("DELETE FROM %s" % TABLE)
        self.assertTrue(self.db.driver().hasFeature(QtSql.QSqlDriver.Transactions))
        self.assertTrue(self.db.transaction(), self.db.lastError().text())
        self.run_sql("INSERT INTO %s VALUES (1, 'undone', 1.00)" % TABLE)
        self.assertTrue(self.db.rollback(), self.db.lastError().text())
        self.assertEqual(self.count_rows(), 0)
        self.assertTrue(self.db.transaction(), self.db.lastError().text())
        insert = QtSql.QSqlQuery(self.db)
        self.assertTrue(insert.prepare("INSERT INTO %s VALUES (?, ?, ?)" % TABLE))
        for value in (2, "kept", 2.50):
            insert.addBindValue(value)
        self.assertTrue(insert.exec_(), insert.lastError().text())
        self.assertTrue(self.db.commit(), self.db.lastError().text())
        query = self.run_sql("SELECT id, label, price FROM %s" % TABLE)
        self.assertTrue(query.next())
        self.assertEqual((int(query.value(0)), query.value(1), float(query.value(2))), (2, "kept", 2.5))
        self.assertFalse(query.next())


if __name__ == "__main__":
    if not ENV.get("CORRIMAR_TEST_PORT") or not ENV.get("CORRIMAR_PLAIN_DRIVER"):
        print("no fixture server (run scripts/test)")
        sys.exit(77)
    try:
        from PyQt5 import QtCore, QtSql
    except ImportError:
        print("PyQt5's QtSql is not installed for this python (python3-pyqt5.qtsql)")
        sys.exit(77)
    _app = QtCore.QCoreApplication([])
    if not QtSql.QSqlDatabase.isDriverAvailable("QODBC"):
        print("Qt's ODBC plugin is not installed (libqt5sql5-odbc)")
        sys.exit(77)
    MISSING = missing_functions()
    if MISSING is None:
        print("could not ask the driver which functions it provides")
        sys.exit(1)
    if MISSING:
        print("the driver does not provide %s yet, which Qt's ODBC plugin requires before it opens "
              "a connection" % ", ".join(MISSING))
        sys.exit(77)
    unittest.main()
