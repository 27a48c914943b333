#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench.h"

namespace {

std::string conninfo(const bench_target& t) {
  return "host=" + t.host + " port=" + t.port + " dbname=" + t.database + " user=" + t.user +
         " password='" + t.password + "' sslmode=verify-full sslrootcert=" + t.ca;
}

struct pq_holder {
  PGconn* conn = nullptr;
  ~pq_holder() {
    if (conn != nullptr) PQfinish(conn);
  }
};

}  // namespace

bench_side libpq_connect_disconnect(const bench_target& t, int count) {
  std::string ci = conninfo(t);
  return {{},
          [ci, count] {
            for (int i = 0; i < count; ++i) {
              PGconn* c = PQconnectdb(ci.c_str());
              bool ok = PQstatus(c) == CONNECTION_OK;
              if (!ok) std::fprintf(stderr, "libpq connect failed: %s\n", PQerrorMessage(c));
              PQfinish(c);
              if (!ok) return false;
            }
            return true;
          },
          {}};
}

bench_side libpq_select_one(const bench_target& t, int count) {
  auto holder = std::make_shared<pq_holder>();
  std::string ci = conninfo(t);
  return {[holder, ci] {
            holder->conn = PQconnectdb(ci.c_str());
            return PQstatus(holder->conn) == CONNECTION_OK;
          },
          [holder, count] {
            for (int i = 0; i < count; ++i) {
              PGresult* r = PQexec(holder->conn, "SELECT 1");
              bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                        std::atoi(PQgetvalue(r, 0, 0)) == 1;
              PQclear(r);
              if (!ok) return false;
            }
            return true;
          },
          [holder] {
            PQfinish(holder->conn);
            holder->conn = nullptr;
          }};
}
