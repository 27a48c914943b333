// Blocking and time-bounded host name lookups.
#include "resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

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

// One asynchronous lookup. The resolver thread writes into `request` until the lookup has
// ended, so everything here lives at a fixed address until then.
struct lookup {
  std::string name, service;
  addrinfo hints = tcp_hints();
  gaicb request{};

  lookup(const std::string& host, const std::string& port) : name(host), service(port) {
    request.ar_name = name.c_str();
    request.ar_service = service.c_str();
    request.ar_request = &hints;
  }
  ~lookup() {
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
  }
  lookup(const lookup&) = delete;
  lookup& operator=(const lookup&) = delete;

  bool running() { return gai_error(&request) == EAI_INPROGRESS; }
};

// Lookups given up while the resolver thread still worked on them; each is freed by a later
// lookup once it has ended.
class abandoned_lookups {
 public:
  void keep(std::unique_ptr<lookup> l) {
    std::lock_guard lock(mutex_);
    reap_ended();
    list_.push_back(std::move(l));
  }
  void reap() {
    std::lock_guard lock(mutex_);
    reap_ended();
  }
  ~abandoned_lookups() {
    // When the library is unloaded a lookup still running keeps its memory: the resolver
    // thread may yet write into it.
    for (auto& l : list_)
      if (l->running()) static_cast<void>(l.release());
  }

 private:
  void reap_ended() { std::erase_if(list_, [](const std::unique_ptr<lookup>& l) { return !l->running(); }); }

  std::mutex mutex_;
  std::vector<std::unique_ptr<lookup>> list_;
};

abandoned_lookups& abandoned() {
  static abandoned_lookups list;
  return list;
}

timespec timespec_of(steady::duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<std::time_t>(seconds.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d - seconds).count())};
}

resolution resolve_until(const std::string& host, const std::string& port, steady::time_point until) {
  abandoned().reap();
  auto l = std::make_unique<lookup>(host, port);
  gaicb* requests[1] = {&l->request};
  if (const int rc = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); rc != 0)
    return {nullptr, failure_text(host, rc, errno), false};
  while (l->running()) {
    const auto left = until - steady::now();
    if (left <= steady::duration::zero()) {
      // Not yet started: it is taken off the queue. Running: it is left to end on its own.
      if (gai_cancel(&l->request) == EAI_NOTCANCELED) abandoned().keep(std::move(l));
      return {nullptr, "timed out resolving host '" + host + "'", true};
    }
    const timespec wait = timespec_of(left);
    gai_suspend(requests, 1, &wait);  // ends early on completion or a signal; the loop rechecks
  }
  if (const int rc = gai_error(&l->request); rc != 0) return {nullptr, failure_text(host, rc, 0), false};
  addrinfo_list found(l->request.ar_result);
  l->request.ar_result = nullptr;
  return {std::move(found), {}, false};
}

}  // namespace

void addrinfo_free::operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }

resolution resolve_host(const std::string& host, const std::string& port,
                        std::optional<steady::time_point> until) {
  if (until) return resolve_until(host, port, *until);
  const addrinfo hints = tcp_hints();
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
    return {nullptr, failure_text(host, rc, errno), false};
  return {addrinfo_list(found), {}, false};
}
