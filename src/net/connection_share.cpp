/*
 * Creates one libcurl share for connections, TLS sessions and DNS answers, with a mutex for each
 * curl_lock_data kind, and keeps a current share for each thread. SendThrough swaps that share in
 * for its lifetime and puts the previous one back when it is destroyed.
 */
#include "net/connection_share.hpp"

#include <utility>

namespace corvane::net {
namespace {

// Each thread has its own current share. The shared_ptr keeps the share alive while any
// SendThrough or request holds it.
thread_local std::shared_ptr<ConnectionShare> current_share;

}  // namespace

ConnectionShare::ConnectionShare() {
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ConnectionShare*>(user)->mutex_for(data).lock();
  };
  auto unlock = [](CURL*, curl_lock_data data, void* user) {
    static_cast<ConnectionShare*>(user)->mutex_for(data).unlock();
  };
  // The unary "+" turns the captureless lambdas into plain function pointers for curl's C
  // interface. The user data `this` leads them back to the right mutex.
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, +lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, +unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  for (const curl_lock_data data :
       {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    // If any data kind cannot be shared, the whole share is dropped and handle() returns null.
    if (curl_share_setopt(share_, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      curl_share_cleanup(share_);
      share_ = nullptr;
      return;
    }
  }
}

ConnectionShare::~ConnectionShare() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

// std::exchange installs the new share and keeps the old one. Nested SendThrough objects on one
// thread therefore restore correctly only when destroyed in reverse order.
SendThrough::SendThrough(std::shared_ptr<ConnectionShare> share)
    : previous_(std::exchange(current_share, std::move(share))) {}

SendThrough::~SendThrough() {
  current_share = std::move(previous_);
}

std::shared_ptr<ConnectionShare> current_connection_share() {
  return current_share;
}

}  // namespace corvane::net
