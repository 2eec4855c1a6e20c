#include "page_window.hpp"

#include <libsoup/soup.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "bridge_script.hpp"
#include "work_area_fit.hpp"

namespace corvane {
namespace {

using nlohmann::json;
namespace wp = window_protocol;

// Registered with the web context in build_view; serve answers every request for it, and own_page
// accepts only its "app" host.
constexpr const char* scheme = "corvane";
constexpr const char* start_page = "corvane://app/index.html";

// The returned GBytes takes over the decoded buffer and holds its only reference. An empty text
// gives a buffer of size 0.
GBytes* decoded(const std::string& base64) {
  gsize size = 0;
  guchar* data = g_base64_decode(base64.c_str(), &size);
  return g_bytes_new_take(data, size);
}

bool own_page(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, "corvane://app/");
}

// The desktop's token in the form this window's window system reads it: Wayland's activation
// token, X11's startup id, each standing in for the other when the request brings only that one.
std::string token_for(GtkWidget* window, const json& activation) {
  // Example: on Wayland, with no activation token and a startup id of "abc", the startup id is
  // used; on X11 the preference is the other way round.
  const std::string token = wp::text_of(activation, "activation_token");
  const std::string startup_id = wp::text_of(activation, "startup_id");
#ifdef GDK_WINDOWING_WAYLAND
  // Both backends may be built in, so the display in use is checked when the program runs.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window)))
    return token.empty() ? startup_id : token;
#endif
  return startup_id.empty() ? token : startup_id;
}

// The X11 user time the request brings, made the window's own: the window manager lets a window
// come to the front for a user action newer than the last one it saw. A time of 0 is a click of
// just now, and becomes the X server's clock. GDK_CURRENT_TIME when there is none (or no X11).
guint32 take_user_time(GtkWidget* window, const json& activation) {
  const auto found = activation.find("user_time");
  // An absent, negative or non-integer user time leaves the choice to GDK.
  if (found == activation.end() || !found->is_number_unsigned()) return GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // The GdkWindow exists only once the widget is realized, which is why open() realizes the window
  // before it takes the activation.
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return GDK_CURRENT_TIME;
  guint32 time = found->get<guint32>();
  // A time of 0 would look older than any user action, so it is replaced by the server's current
  // time.
  if (time == 0) time = gdk_x11_get_server_time(gdk_window);
  gdk_x11_window_set_user_time(gdk_window, time);
  return time;
#else
  return GDK_CURRENT_TIME;
#endif
}

// Hands the desktop's leave to the window before it is mapped or presented; the time to present
// it with.
guint32 take_activation(GtkWidget* window, const json& activation) {
  // An empty token is never set, so a request without one leaves the window's startup id as it
  // was.
  if (const std::string token = token_for(window, activation); !token.empty())
    gtk_window_set_startup_id(GTK_WINDOW(window), token.c_str());
  return take_user_time(window, activation);
}

}  // namespace

// The link is held by reference; it must outlive this object, as it does in main.
PageWindow::PageWindow(FrameLink& link) : link_(link) {
  // The web engine's processes take the longest to start: they start first, while the window
  // description is still on its way.
  build_view();
}

void PageWindow::open(const json& open) {
  // Only the first call counts; a window that is already built is never rebuilt.
  if (window_ != nullptr) return;
  // With no "pages", nothing is stored. Entries that are not objects are skipped, and a later file
  // with the same path replaces the earlier one in the map.
  for (const json& page : open.value("pages", json::array())) {
    if (!page.is_object()) continue;
    files_[wp::text_of(page, "path")] = PageFile{.media_type = wp::text_of(page, "media_type"),
                                                 .policy = wp::text_of(page, "policy"),
                                                 .body = decoded(wp::text_of(page, "body"))};
  }
  // A missing description or icon becomes an empty object, so the defaults in build_window apply.
  build_window(open.value("window", json::object()), open.value("icon", json::object()));
  // The view holds the floating reference that build_view sank, and the container adds its own.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The window is the user data, so that on_web_process_gone destroys the window itself.
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&PageWindow::on_web_process_gone),
                   window_);
  // Realized first: the window manager reads the leave from the window as it maps it.
  gtk_widget_realize(window_);
  // The presentation time this returns is not needed here; show_all maps the window right after.
  take_activation(window_, open.value("activation", json::object()));
  gtk_widget_show_all(window_);
  // The list is moved out first. window_ is set by now, so serve answers these requests and no
  // longer queues them; each one drops the reference it took when it was queued.
  auto early = std::move(early_requests_);
  for (WebKitURISchemeRequest* request : early) {
    serve(request, this);
    g_object_unref(request);
  }
}

// Missing fields take the defaults below: a 500x500 size, centred and resizable.
void PageWindow::build_window(const json& description, const json& icon) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), wp::text_of(description, "title").c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), description.value("width", 500),
                              description.value("height", 500));
  if (description.value("centred", true))
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), description.value("resizable", true));
  // Closing is not intercepted: the window goes, and with it this process.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The icon is used only when the pixel data matches its size. For example, a 32x32 icon needs
  // exactly 4096 bytes of RGBA; anything else, or a missing icon (width 0), leaves the window
  // without one.
  const int width = icon.value("width", 0);
  const int height = icon.value("height", 0);
  GBytes* rgba = decoded(wp::text_of(icon, "rgba"));
  if (width > 0 && height > 0 && g_bytes_get_size(rgba) == gsize(width) * gsize(height) * 4) {
    // The buffer holds 8-bit RGBA with alpha and rows of width*4 bytes. The pixbuf keeps its own
    // reference to the bytes, so the unref below does not free them.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(rgba, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
  }
  g_bytes_unref(rgba);
}

void PageWindow::build_view() {
  // This is the default context; serve gets this object as its user data with no destroy notify,
  // so the PageWindow must stay alive while the context can still call it.
  WebKitWebContext* context = webkit_web_context_get_default();
  // One local page: no page or resource caches to keep.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Every corvane: request, from the first load on, goes to serve.
  webkit_web_context_register_uri_scheme(context, scheme, &PageWindow::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page's origin is treated as secure, and its scheme is allowed in CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge runs in the top frame only, and before the page's own scripts, so its functions
  // exist when they start.
  WebKitUserScript* bridge =
      webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  // The signal detail must match the handler name registered below. on_call returns TRUE and keeps
  // the reply, to answer it later.
  g_signal_connect(content, "script-message-with-reply-received::corvane",
                   G_CALLBACK(&PageWindow::on_call), this);
  // The reply variant lets the page's message resolve with whatever on_call later returns. A null
  // world name means the page's own script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane",
                                                                         nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  // A page of a few screens needs no GPU; without it no GL stack is loaded.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The view takes its own references to the context's content manager and settings, so the local
  // ones are dropped right after.
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  // Both handlers are static and need no user data.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageWindow::on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(&PageWindow::on_create), nullptr);
  // Held until the window takes it.
  g_object_ref_sink(view_);
  // The load starts before any window exists; its scheme requests queue in serve until open().
  webkit_web_view_load_uri(view_, start_page);
}

void PageWindow::serve(WebKitURISchemeRequest* request, void* self) {
  auto* window = static_cast<PageWindow*>(self);
  // The request gets an extra reference while it waits, which open() drops once it has served it.
  if (window->window_ == nullptr) {
    // The page files come with the window description; the request waits for them.
    window->early_requests_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as "". The key must equal the request's path exactly.
  auto file = window->files_.find(path ? path : "");
  // Another host, or a path with no file, ends the request with G_IO_ERROR_NOT_FOUND.
  if (!own_page(webkit_uri_scheme_request_get_uri(request)) || file == window->files_.end()) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes its own reference to the body, so the file stays in files_ and can be served
  // again.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(file->second.body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, g_bytes_get_size(file->second.body));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, file->second.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->second.media_type.c_str());
  // An empty policy sends no Content-Security-Policy header at all.
  if (!file->second.policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", file->second.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds the stream for as long as WebKit reads it, so both local references can go.
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean PageWindow::on_call(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, void* self) {
  auto* window = static_cast<PageWindow*>(self);
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an
  // object and becomes {} below.
  char* text = jsc_value_to_json(message, 0);
  json call = json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!call.is_object()) call = json::object();
  // Ids start at 1 and only go up, so an answer can never settle a newer call by mistake.
  const std::int64_t id = window->next_call_++;
  // The reply and its JS context are both held until answer_call returns the value and releases
  // them.
  window->calls_[id] = PendingCall{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  // For example, a call {op:"x"} goes out as {"type":"call","id":1,"op":"x","args":{}}; "command"
  // is copied only when the page sent one.
  json forwarded{{"type", "call"}, {"id", id}, {"op", wp::text_of(call, "op")}};
  if (call.contains("command")) forwarded["command"] = call["command"];
  forwarded["args"] = call.value("args", json::object());
  window->link_.send(forwarded);
  // TRUE tells WebKit the reply will come later, through the reference kept in calls_.
  return TRUE;
}

// Messages of any other type are ignored.
void PageWindow::handle(const json& message) {
  const std::string type = wp::text_of(message, "type");
  if (type == "answer")
    answer_call(message);
  else if (type == "event")
    deliver_event(message);
  else if (type == "request")
    run_request(message);
}

void PageWindow::answer_call(const json& answer) {
  // An answer with no id, or an id that is not pending (for example, already answered), is
  // dropped.
  auto id = wp::id_of(answer);
  auto pending = id ? calls_.find(*id) : calls_.end();
  if (pending == calls_.end()) return;
  // The page parses the reply itself, so that a rejection reaches it as the bare text.
  json settled = answer.value("ok", false)
                     ? json{{"ok", true}, {"value", answer.value("value", json(nullptr))}}
                     : json{{"ok", false}, {"error", wp::text_of(answer, "error")}};
  // For example, ok with a value of 5 gives {"ok":true,"value":5}, and a failure with the text "x"
  // gives {"ok":false,"error":"x"}. The replace handler keeps invalid UTF-8 from throwing.
  const std::string text = settled.dump(-1, ' ', false, json::error_handler_t::replace);
  // The string is made in the context the call came from, so the page's promise can take it.
  JSCValue* value = jsc_value_new_string(pending->second.context, text.c_str());
  webkit_script_message_reply_return_value(pending->second.reply, value);
  g_object_unref(value);
  // This releases the references taken in on_call, and the entry goes, so a second answer for the
  // same id is ignored.
  webkit_script_message_reply_unref(pending->second.reply);
  g_object_unref(pending->second.context);
  calls_.erase(pending);
}

void PageWindow::deliver_event(const json& event) {
  // One evaluation per event; both parts go in as JSON literals, never as code.
  const std::string script =
      "window.__corvaneEvent(" +
      json(wp::text_of(event, "event")).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
      event.value("payload", json(nullptr)).dump(-1, ' ', false, json::error_handler_t::replace) +
      ");";
  // For example, an event "progress" with payload {"n":1} runs
  // window.__corvaneEvent("progress",{"n":1}); any result or error is not read.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// A request without an id is ignored, since an answer could not name it.
void PageWindow::run_request(const json& request) {
  auto id = wp::id_of(request);
  if (!id) return;
  const std::string op = wp::text_of(request, "op");
  GtkWindow* window = GTK_WINDOW(window_);
  if (op == "unminimize") {
    gtk_window_deiconify(window);
  } else if (op == "show") {
    gtk_widget_show(window_);
  } else if (op == "focus") {
    // Focus takes the activation again, so the window manager may raise the window for this newer
    // user action; the time it returns is the presentation time.
    gtk_window_present_with_time(
        window, take_activation(window_, request.value("activation", json::object())));
  } else if (op == "pick_folder") {
    // pick_folder answers when the dialog responds, not here.
    pick_folder(*id, request);
    return;
  } else {
    // An unknown op gets an error answer; each op that is handled above is answered ok with null.
    link_.send(wp::answer_error(*id, "unknown window request \"" + op + "\"", "reply"));
    return;
  }
  link_.send(wp::answer_ok(*id, nullptr, "reply"));
}

void PageWindow::pick_folder(std::int64_t id, const json& request) {
  // The dialog is transient for the page window, so keep_in_work_area measures the work area of
  // that window's monitor.
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(wp::text_of(request, "title").c_str(), GTK_WINDOW(window_),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Entries that are not strings are skipped.
  for (const json& folder : request.value("shortcut_folders", json::array())) {
    if (folder.is_string())
      gtk_file_chooser_add_shortcut_folder(chooser, folder.get_ref<const std::string&>().c_str(),
                                           nullptr);
  }
  // An empty start folder leaves the chooser's own choice.
  if (const std::string start = wp::text_of(request, "start_folder"); !start.empty())
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
  // The dialog is not realized yet, as keep_in_work_area requires; present() below realizes and
  // maps it.
  keep_in_work_area(GTK_WINDOW(dialog));

  // This carries the window and the request id to the response handler. It is allocated per dialog
  // and deleted by the destroy notify when the handler goes with the dialog.
  struct Pick {
    PageWindow* window;
    std::int64_t id;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, Pick* pick) {
        // Cancel, closing the dialog, or a choice with no local filename all answer null.
        json folder = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = name;
            g_free(name);
          }
        }
        // The program gets exactly one answer per response. Destroying the dialog then disconnects
        // the handler, which frees the Pick.
        pick->window->link_.send(wp::answer_ok(pick->id, folder, "reply"));
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new Pick{this, id}, +[](gpointer pick, GClosure*) { delete static_cast<Pick*>(pick); },
      GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, void*) {
  // New-window actions are always refused, just as on_create builds no second view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE lets WebKit make its own decision for response and other decisions.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // Only the page's own addresses may be loaded in the view; any other navigation is ignored, and
  // the page stays.
  if (own_page(webkit_uri_request_get_uri(request))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* PageWindow::on_create(WebKitWebView*, WebKitNavigationAction*, void*) {
  return nullptr;  // no second window, ever
}

void PageWindow::on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     void* window) {
  // A page that has died leaves an empty window; it goes, as if closed, and the program builds a
  // fresh one the next time it shows itself.
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace corvane
