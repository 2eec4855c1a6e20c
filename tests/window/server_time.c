/* x-server-time: prints the X server's current time (the clock of its event timestamps), as a
 * window manager reads it, for tests that act as a user's click or a launcher would. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fputs("x-server-time: cannot open the display\n", stderr);
    return 1;
  }
  /* A property change on a window of its own comes back with the server's time on it. */
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const unsigned char nothing = 0;
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &nothing, 0);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == PropertyNotify) {
      printf("%lu\n", (unsigned long)event.xproperty.time);
      break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
