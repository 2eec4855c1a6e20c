/* x-cover-window: opens a window titled "Cover" over the whole screen, prints its X id once it
 * is mapped, and keeps it open until its standard input closes: another program's window that
 * the user works in, for tests of which window is in front. Like every toolkit's window it tells
 * the window manager when the user last clicked or typed in it (_NET_WM_USER_TIME). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fputs("x-cover-window: cannot open the display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  const unsigned width = (unsigned)DisplayWidth(display, screen);
  const unsigned height = (unsigned)DisplayHeight(display, screen);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                      BlackPixel(display, screen), 0x3a6ea5);
  const char* title = "Cover";
  XStoreName(display, window, title);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  (const unsigned char*)title, (int)strlen(title));
  XClassHint class_hint = {.res_name = "x-cover-window", .res_class = "X-cover-window"};
  XSetClassHint(display, window, &class_hint);
  XSelectInput(display, window, StructureNotifyMask | ButtonPressMask | KeyPressMask);
  const Atom user_time = XInternAtom(display, "_NET_WM_USER_TIME", False);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  printf("0x%lx\n", window);
  fflush(stdout);

  /* Serves the X connection until the test lets go of it. */
  struct pollfd ready[2] = {{.fd = STDIN_FILENO, .events = POLLIN},
                            {.fd = ConnectionNumber(display), .events = POLLIN}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ButtonPress && event.type != KeyPress) continue;
      const long time = (long)(event.type == ButtonPress ? event.xbutton.time : event.xkey.time);
      XChangeProperty(display, window, user_time, XA_CARDINAL, 32, PropModeReplace,
                      (const unsigned char*)&time, 1);
      XFlush(display);
    }
    if (poll(ready, 2, -1) < 0) continue;
    if (ready[0].revents != 0) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
