// Blocking and time-bounded host name lookups.
#include "resolver.h"

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using steady = std::chrono::steady_clock;

addrinfo tcp_hints() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  return hints;
}

std::string failure_text(const std::string& host, int rc, int saved_errno) {
  return "could not resolve host '" + host + "': " +
         (rc == EAI_SYSTEM && saved_errno != 0 ? std::system_category().message(saved_errno)
                                               : std::string(gai_strerror(rc)));
}

resolution plain_lookup(const std::string& host, const std::string& port) {
  const addrinfo hints = tcp_hints();
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
    return {nullptr, failure_text(host, rc, errno), false};
  return {addrinfo_list(found), {}, false};
}

// What a helper thread and the caller waiting for it share.
struct lookup_state {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting: the thread frees what it finds
  resolution outcome;
};

// A helper thread may still run this library's code after the connection that started it is
// gone; the library must then stay mapped even when the driver manager unloads the driver.
void keep_library_loaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const char anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return;
    // The reference is kept for good: RTLD_NODELETE makes every later dlclose leave it mapped.
    static void* const pinned = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    static_cast<void>(pinned);
  });
}

resolution lookup_until(const std::string& host, const std::string& port, steady::time_point until) {
  keep_library_loaded();
  auto state = std::make_shared<lookup_state>();
  try {
    std::thread([state, host, port] {
      resolution outcome = plain_lookup(host, port);
      std::lock_guard lock(state->mutex);
      if (state->abandoned) return;  // `outcome` frees the addresses
      state->outcome = std::move(outcome);
      state->done = true;
      state->ended.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    return plain_lookup(host, port);  // no thread to be had: the lookup runs unbounded
  }
  std::unique_lock lock(state->mutex);
  if (!state->ended.wait_until(lock, until, [&] { return state->done; })) {
    state->abandoned = true;
    return {nullptr, "timed out resolving host '" + host + "'", true};
  }
  return std::move(state->outcome);
}

}  // namespace

void addrinfo_free::operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }

resolution resolve_host(const std::string& host, const std::string& port,
                        std::optional<steady::time_point> until) {
  return until ? lookup_until(host, port, *until) : plain_lookup(host, port);
}
