#pragma once
// The connections of one series of requests (an http::ClientHold): its open connections, TLS
// sessions and DNS answers in one libcurl share, so that a request to a host (port and proxy)
// that the series has already reached goes out on the connection still open there. A series'
// requests run one after another, but in the network worker each on a thread of its own, hence
// the share's locks.
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvane::net {

class ConnectionShare {
 public:
  ConnectionShare();
  // Closes every connection of the series.
  ~ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  // Null when libcurl could not make the share: the requests then open connections of their own.
  CURLSH* handle() const { return share_; }

 private:
  std::mutex& mutex_for(curl_lock_data data) { return mutexes_[data]; }

  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
  CURLSH* share_ = nullptr;
};

// While it lives, the requests that this thread sends go through `share` (null: through none).
class SendThrough {
 public:
  explicit SendThrough(std::shared_ptr<ConnectionShare> share);
  ~SendThrough();
  SendThrough(const SendThrough&) = delete;
  SendThrough& operator=(const SendThrough&) = delete;

 private:
  std::shared_ptr<ConnectionShare> previous_;
};

// The share that this thread's requests go through now; null outside every series.
std::shared_ptr<ConnectionShare> current_connection_share();

}  // namespace corvane::net
