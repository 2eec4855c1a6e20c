#include "auto/self_update_step.hpp"

namespace corvane {

void auto_self_update(AppContext&, const AppConfig&) {}

}  // namespace corvane
