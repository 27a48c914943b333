// Name resolution for the transport: getaddrinfo on the calling thread when the lookup may take
// as long as it takes, on a helper thread that is given up at a point in time otherwise.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct addrinfo;

struct addrinfo_free {
  void operator()(addrinfo* list) const noexcept;
};
using addrinfo_list = std::unique_ptr<addrinfo, addrinfo_free>;

struct resolution {
  addrinfo_list addresses;  // null when the lookup failed
  std::string error;        // then why: "could not resolve host 'x': ..."
  bool timed_out = false;   // it was given up because `until` passed
};

// The TCP addresses of host:port in the resolver's order. With `until` the lookup runs on a
// helper thread and the caller stops waiting for it when that time passes; getaddrinfo cannot
// be interrupted, so the thread is left to finish on its own and frees what it found.
resolution resolve_host(const std::string& host, const std::string& port,
                        std::optional<std::chrono::steady_clock::time_point> until);
