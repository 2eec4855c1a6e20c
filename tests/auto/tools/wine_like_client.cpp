// Stands in for a Windows program that Wine runs, as /proc shows one: it maps the files that
// WINE_LIKE_MAPS lists (":" between them), as Wine maps its ntdll and the program's .exe, and takes
// the file name of its command line's first word as its name, as Wine does. Then it says "ready"
// on its output and sleeps until it is ended.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool map_file(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat status {};
  const bool mapped = ::fstat(file, &status) == 0 && status.st_size > 0 &&
                      ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                             MAP_PRIVATE, file, 0) != MAP_FAILED;
  ::close(file);
  return mapped;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* files = std::getenv("WINE_LIKE_MAPS")) {
    std::string_view rest = files;
    while (!rest.empty()) {
      const std::size_t cut = std::min(rest.find(':'), rest.size());
      if (cut > 0 && !map_file(std::string(rest.substr(0, cut)))) return 2;
      rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
  }
  if (argc > 0) {
    const std::string_view first = argv[0];
    const std::size_t cut = first.find_last_of("\\/");
    const std::string name(cut == std::string_view::npos ? first : first.substr(cut + 1));
    ::prctl(PR_SET_NAME, name.c_str());
  }
  if (::write(1, "ready\n", 6) != 6) return 3;
  for (;;) ::pause();
}
