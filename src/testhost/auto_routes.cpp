#include "testhost/test_host.hpp"

namespace corvane {

void add_auto_routes(httplib::Server&, TestHost&) {}

}  // namespace corvane
