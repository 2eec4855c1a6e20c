// corvane-window --socket-fd N: the window "main" of Corvane Updater. The program starts it when
// it builds the window and hands it one end of a socket pair; the first message describes the
// window and carries the page files. This process lives exactly as long as the window: it ends
// when the window is closed, when its page dies, or when the program hangs up.
#include <fcntl.h>
#include <gtk/gtk.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "page_window.hpp"

namespace {

int socket_fd(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--socket-fd") continue;
    const std::string_view text(argv[i + 1]);
    int fd = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (error == std::errc() && end == text.data() + text.size() && fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int fd = socket_fd(argc, argv);
  // The link is this process's alone: nothing it starts (the web engine's processes above all,
  // the one that renders the page among them) may inherit a channel into the program.
  if (fd < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    std::fputs("corvane-window: started by Corvane Updater only (--socket-fd N)\n", stderr);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("corvane-window: cannot open the display\n", stderr);
    return 1;
  }

  std::unique_ptr<corvane::PageWindow> window;
  bool opened = false;
  corvane::FrameLink link(
      fd,
      [&](nlohmann::json message) {
        if (opened) {
          window->handle(message);
        } else if (corvane::window_protocol::text_of(message, "type") == "open") {
          opened = true;
          window->open(message);
        }
      },
      [] { gtk_main_quit(); });
  window = std::make_unique<corvane::PageWindow>(link);
  gtk_main();
  return 0;
}
