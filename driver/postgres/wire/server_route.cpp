/*
 * Turns a connection's settings into a server_route and opens a pg_transport along it. route_of
 * fills host, port and TLS settings, then derives a socket file and its directory when a socket
 * path is set. open_route takes that socket if there is one, otherwise TCP with an optional TLS
 * request and handshake. Each failure adds a text to the caller's reasons.
 */
#include "server_route.h"

#include <sys/stat.h>

#include "handles.h"
#include "my_string.h"

namespace {

constexpr int default_port = 5432;

std::string text_of(const my_string_ptr& s) { return s ? my_string_to_utf8(s.get()) : std::string(); }

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

server_route route_of(const my_connection& conn) {
  server_route route;
  route.host = text_of(conn.settings.server);
  // A port of zero or below falls back to 5432.
  route.port = std::to_string(conn.settings.port > 0 ? conn.settings.port : default_port);
  route.encrypt = conn.settings.encrypt;
  route.tls.trust_server_certificate = conn.settings.trust_server_certificate != 0;
  route.tls.host = route.host;
  route.tls.certificate_root = text_of(conn.settings.certificate_root);
  route.tls.certificate_file = text_of(conn.settings.certificate_file);
  route.tls.private_key_file = text_of(conn.settings.private_key_file);
  route.tls.entropy = text_of(conn.settings.entropy);

  const std::string socket = text_of(conn.settings.socket_path);
  if (socket.empty()) return route;
  if (is_directory(socket)) {
    std::string directory = socket;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // Trailing slashes are dropped but a lone "/" stays, so "/tmp/" gives "/tmp/.s.PGSQL.5432" and
    // "/" gives "/.s.PGSQL.5432".
    route.socket_directory = directory;
    route.socket_file = (directory == "/" ? "" : directory) + "/.s.PGSQL." + route.port;
  } else {
    const std::size_t slash = socket.rfind('/');
    // A bare name such as "pg.sock" lies in "."; "/pg.sock" lies in "/".
    route.socket_directory = slash == std::string::npos ? "." : slash == 0 ? "/" : socket.substr(0, slash);
    route.socket_file = socket;
  }
  return route;
}

bool open_route(pg_transport& transport, const server_route& route, std::vector<std::string>* reasons) {
  std::string error;
  // reasons is pushed to unchecked, so callers must pass a non-null vector.
  const auto fail = [&](std::string text) {
    reasons->push_back(std::move(text));
    return false;
  };
  if (!route.socket_file.empty()) {
    // Encrypt=optional goes on without TLS here; any other nonzero value fails before connecting.
    if (route.encrypt != 0 && route.encrypt != encrypt_optional)
      return fail("TLS was asked for (Encrypt), but the server offers no TLS on the Unix-domain socket '" +
                  route.socket_file + "': connect through Server for TLS, or set Encrypt=0");
    return transport.open_unix(route.socket_file, &error) || fail(error);
  }
  if (route.host.empty()) return fail("no server host name or socket given");
  if (!transport.open(route.host, route.port, &error)) return fail(error);
  if (route.encrypt == 0) return true;
  if (!transport.request_tls(&error)) return fail(error);
  // The handshake appends its own diagnostics to reasons.
  return transport.handshake(route.tls, reasons);
}
