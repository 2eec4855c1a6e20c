#include "commands/addon_commands.hpp"

namespace corvane {

std::expected<void, std::string> perform_update(AppContext&, const std::string&,
                                                const std::string&, const std::string&) {
  return std::unexpected(std::string("not built yet"));
}

std::expected<std::vector<AddonStatus>, std::string> check_for_updates(AppContext&) {
  return std::unexpected(std::string("not built yet"));
}

}  // namespace corvane
