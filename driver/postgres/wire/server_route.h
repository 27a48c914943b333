// Where and how a connection reaches its server, worked out from its settings: TCP to
// Server:Port, inside TLS when Encrypt asks for it, or the Unix-domain socket Socket names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport.h"

struct my_connection;

// Encrypt=optional (odbc.ini): TLS over TCP, none over a Unix-domain socket.
inline constexpr std::int32_t encrypt_optional = 2;

struct server_route {
  std::string host;              // Server as given
  std::string port;              // in decimal; 5432 when no source gave one
  std::string socket_file;       // the Unix-domain socket to connect to; empty: TCP
  std::string socket_directory;  // the directory holding socket_file
  std::int32_t encrypt = 0;      // Encrypt: 0 none, otherwise TLS
  tls_settings tls;
};

// The route a connection's settings describe. Socket wins over Server: a directory stands for
// the socket file .s.PGSQL.<Port> in it, any other path for the socket file itself.
server_route route_of(const my_connection& conn);

// Opens `transport` along the route, within whatever bounds it has: the socket, then over TCP
// the TLS request and handshake when Encrypt asks for them. The server takes no TLS on a
// Unix-domain socket: there Encrypt must be off or optional. False on failure, with one text
// per diagnostic record in `reasons`.
bool open_route(pg_transport& transport, const server_route& route, std::vector<std::string>* reasons);
