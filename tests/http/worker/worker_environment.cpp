// Every test of this executable sends through the network worker built beside it.
#include <gtest/gtest.h>

#include "net/network_worker.hpp"

namespace {

class NetworkWorkerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { corvane::net::use_network_worker(CORVANE_NET_WORKER); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new NetworkWorkerEnvironment);

}  // namespace
