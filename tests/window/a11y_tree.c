// Prints what the window titled ARGV[1] shows through the accessibility bus, one object a line:
// depth, role, name and description, separated by tabs. With "--press LABEL" it then presses the
// push button named LABEL, as a screen reader's user does. Waits up to 60 s for the window to
// appear there; exit status 1 when it does not, 2 when the button is not there.
#include <atspi/atspi.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static AtspiAccessible* find_window(const char* title) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = NULL;
  const gint apps = atspi_accessible_get_child_count(desktop, NULL);
  for (gint a = 0; a < apps && found == NULL; ++a) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, NULL);
    if (app == NULL) continue;
    const gint windows = atspi_accessible_get_child_count(app, NULL);
    for (gint w = 0; w < windows && found == NULL; ++w) {
      AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, NULL);
      if (window == NULL) continue;
      gchar* name = atspi_accessible_get_name(window, NULL);
      if (name != NULL && strcmp(name, title) == 0)
        found = window;
      else
        g_object_unref(window);
      g_free(name);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

static AtspiAccessible* button = NULL;

static void print_tree(AtspiAccessible* node, int depth, const char* press) {
  gchar* role = atspi_accessible_get_role_name(node, NULL);
  gchar* name = atspi_accessible_get_name(node, NULL);
  gchar* description = atspi_accessible_get_description(node, NULL);
  printf("%d\t%s\t%s\t%s\n", depth, role ? role : "", name ? name : "",
         description ? description : "");
  if (press != NULL && button == NULL && role != NULL && strcmp(role, "push button") == 0 &&
      name != NULL && strcmp(name, press) == 0)
    button = g_object_ref(node);
  g_free(role);
  g_free(name);
  g_free(description);
  const gint children = atspi_accessible_get_child_count(node, NULL);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, NULL);
    if (child == NULL) continue;
    print_tree(child, depth + 1, press);
    g_object_unref(child);
  }
}

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && strcmp(argv[2], "--press") == 0)) {
    fprintf(stderr, "usage: %s TITLE [--press LABEL]\n", argv[0]);
    return 64;
  }
  atspi_init();
  AtspiAccessible* window = NULL;
  for (int tries = 0; tries < 300 && (window = find_window(argv[1])) == NULL; ++tries)
    usleep(200 * 1000);
  if (window == NULL) return 1;
  print_tree(window, 0, argc == 4 ? argv[3] : NULL);
  fflush(stdout);
  if (argc == 4) {
    if (button == NULL) return 2;
    AtspiAction* action = atspi_accessible_get_action_iface(button);
    if (action == NULL || !atspi_action_do_action(action, 0, NULL)) return 2;
  }
  return 0;
}
