/*
 * Describes the running build as an OS, architecture and optional installer kind fixed at compile
 * time. platform_keys turns that into the manifest keys to try, most specific first.
 */
#include "updater/update_target.hpp"

#include <fmt/format.h>

namespace corvane {

UpdateTarget this_build_target(std::optional<std::string> installer_kind) {
#if defined(_WIN32)
  const char* os = "windows";
#elif defined(__APPLE__)
  const char* os = "darwin";
#else
  const char* os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "i686";
#else
  // Architectures not listed produce "unknown".
  const char* arch = "unknown";
#endif
  return UpdateTarget{os, arch, std::move(installer_kind)};
}

std::vector<std::string> platform_keys(const UpdateTarget& target) {
  const std::string base = fmt::format("{}-{}", target.os, target.arch);
  std::vector<std::string> keys;
  // For linux, x86_64 and "deb" the keys are "linux-x86_64-deb" and then "linux-x86_64".
  if (target.installer_kind) keys.push_back(fmt::format("{}-{}", base, *target.installer_kind));
  keys.push_back(base);
  return keys;
}

}  // namespace corvane
