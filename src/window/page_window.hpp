#pragma once
// The window "main" as the program describes it, with the page in a web view: its files served
// from the program's own scheme, its calls carried to the program and answered, the program's
// events delivered, and the program's window requests (unminimize, show, focus, folder picker).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/frame_link.hpp"

namespace corvane {

class PageWindow {
 public:
  // Starts the web view on its page at once; the window follows with open().
  explicit PageWindow(FrameLink& link);
  // The program's first message: the window description, the icon and the page files. Builds
  // the window around the web view and shows it.
  void open(const nlohmann::json& open);
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  // Answers, events and window requests from the program (after open()).
  void handle(const nlohmann::json& message);

 private:
  struct PageFile {
    std::string media_type;
    std::string policy;  // empty: no Content-Security-Policy header
    GBytes* body = nullptr;
  };
  struct PendingCall {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  void build_window(const nlohmann::json& description, const nlohmann::json& icon);
  void build_view();
  void answer_call(const nlohmann::json& answer);
  void deliver_event(const nlohmann::json& event);
  void run_request(const nlohmann::json& request);
  // The folder picker that the request describes; its answer goes back as the reply.
  void pick_folder(std::int64_t id, const nlohmann::json& request);

  static void serve(WebKitURISchemeRequest* request, void* self);
  static gboolean on_call(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, void* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, void*);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, void*);
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, void*);

  FrameLink& link_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::map<std::string, PageFile> files_;
  std::vector<WebKitURISchemeRequest*> early_requests_;  // asked for before open()
  std::map<std::int64_t, PendingCall> calls_;
  std::int64_t next_call_ = 1;
};

}  // namespace corvane
