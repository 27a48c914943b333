// Name resolution for the transport: plain getaddrinfo when the lookup may take as long as it
// takes, an asynchronous lookup given up at a point in time otherwise.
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

// The TCP addresses of host:port in the resolver's order. With `until` the lookup runs on
// the C library's resolver thread and is given up when that time passes; the lookup itself
// cannot be stopped, so it is left to finish in the background and freed after it has.
resolution resolve_host(const std::string& host, const std::string& port,
                        std::optional<std::chrono::steady_clock::time_point> until);
