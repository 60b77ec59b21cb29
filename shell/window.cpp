#include "shell/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/memory_account.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/front.h"

namespace shell {

namespace {

constexpr const char* kScheme = "pinebox";
constexpr std::string_view kOrigin = "pinebox://localhost";

bool own_page(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return u.starts_with(kOrigin) && u.size() > kOrigin.size() && u[kOrigin.size()] == '/';
}

struct Window {
  const ShellContext* context = nullptr;
  std::ostream* out = nullptr;
  Front* front = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // A load the program itself starts (only the window check's foreign
  // page) passes the navigation policy; nothing the page asks for does.
  bool program_load = false;
  std::string probe;  // a script the window check runs once the page loaded
  int probe_runs = 0;
  bool probe_foreign = false;
  bool closing = false;
  bool quit = false;
};

void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");

  std::optional<std::string> bytes;
  std::string path;
  if (own_page(webkit_uri_scheme_request_get_uri(request))) {
    path = asset_path(webkit_uri_scheme_request_get_path(request));
    bytes = w->context->assets.get(path);
  }
  GBytes* body = bytes ? g_bytes_new(bytes->data(), bytes->size()) : g_bytes_new_static("", 0);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  // The headers replace the response's own, its content type included.
  const std::string type(bytes ? content_type(path) : "text/plain");
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  if (!bytes) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // External links go to the opener; the program opens no second window.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (own_page(uri) || std::exchange(w->program_load, false)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string text;
  // The reply's account, which the text is held under until the web view
  // has its own copy.
  base::memory::AccountRef account;
};

gboolean send_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(p->js, p->text.c_str());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  {
    const base::memory::Charging under(p->account);
    std::string().swap(p->text);
  }
  delete p;
  return G_SOURCE_REMOVE;
}

std::string js_json(JSCValue* v) {
  if (!v || jsc_value_is_undefined(v)) return {};
  gchar* text = jsc_value_to_json(v, 0);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}};
  auto done = [pending](app::Reply r) {
    // Written into the one string the web view copies, block by block, each
    // of the reply's blocks let go once copied: the text is held once.
    const std::string_view head = r.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":";
    pending->account = r.json.account();
    const base::memory::Charging under(pending->account);
    std::string& text = pending->text;
    text.reserve(head.size() + std::max<std::size_t>(r.json.size(), 4) + 1);
    text += head;
    if (r.json.empty()) text += "null";
    std::move(r.json).drain([&text](std::string_view block) { text += block; });
    text += '}';
    // Replies may come from the command worker; the web view takes them on
    // its own loop only.
    g_idle_add(send_reply, pending);
  };
  std::string name;
  std::string args;
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (jsc_value_is_string(cmd)) {
      gchar* s = jsc_value_to_string(cmd);
      name = s;
      g_free(s);
    }
    g_object_unref(cmd);
    JSCValue* a = jsc_value_object_get_property(message, "args");
    args = js_json(a);
    g_object_unref(a);
  }
  // The page's origin, not what the message claims, decides; the policy
  // keeps frames to the page's own origin.
  const Caller caller{"main", "main", own_page(webkit_web_view_get_uri(w->view))};
  if (name.empty()) {
    done({false, app::string_json("invalid call: no command name")});
    return TRUE;
  }
  w->front->call(std::move(name), args, caller, done);
  return TRUE;
}

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    *w->out << "probe: " << js_json(value) << std::endl;
    g_object_unref(value);
  } else {
    *w->out << "probe failed: " << (error ? error->message : "?") << std::endl;
    if (error) g_error_free(error);
  }
  if (w->probe_foreign && w->probe_runs == 1) {
    w->program_load = true;
    webkit_web_view_load_html(w->view, "<!doctype html><title>foreign</title><p>foreign page</p>",
                              "http://foreign.invalid/");
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || w->probe.empty()) return;
  if (w->probe_runs >= (w->probe_foreign ? 2 : 1)) return;
  ++w->probe_runs;
  webkit_web_view_call_async_javascript_function(view, w->probe.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_probe_done, w);
}

// The page's last changes (a save it holds back for half a second) are sent
// before the window goes; a page that does not answer in time is left.
constexpr guint kCloseWaitMs = 3000;

void quit_once(Window* w) {
  if (std::exchange(w->quit, true)) return;
  gtk_main_quit();
}

void on_page_closed(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  quit_once(static_cast<Window*>(data));
}

gboolean on_close_wait_over(gpointer data) {
  quit_once(static_cast<Window*>(data));
  return G_SOURCE_REMOVE;
}

// A second close or stop while the page is asked goes at once.
void close_page(Window* w) {
  if (std::exchange(w->closing, true)) return quit_once(w);
  webkit_web_view_call_async_javascript_function(
      w->view, "if (typeof pineboxBeforeClose === 'function') await pineboxBeforeClose();", -1, nullptr, nullptr,
      nullptr, nullptr, on_page_closed, w);
  g_timeout_add(kCloseWaitMs, on_close_wait_over, w);
}

gboolean on_stop_signal(gpointer data) {
  close_page(static_cast<Window*>(data));
  return G_SOURCE_CONTINUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  close_page(static_cast<Window*>(data));
  return TRUE;
}

}  // namespace

int run_window(const ShellContext& context, std::ostream& out, std::ostream& err) {
  if (!gtk_init_check(nullptr, nullptr)) {
    err << "unable to open the display\n";
    return 1;
  }
  const WindowSettings& ws = context.config.windows.front();
  Window w;
  w.context = &context;
  w.out = &out;
  if (const char* probe = std::getenv("PINEBOX_WINDOW_PROBE")) {
    std::ifstream in(probe);
    std::stringstream text;
    text << in.rdbuf();
    w.probe = text.str();
    w.probe_foreign = std::getenv("PINEBOX_WINDOW_PROBE_FOREIGN") != nullptr;
  }

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, ws.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(ws.width), static_cast<int>(ws.height));
  gtk_window_set_resizable(win, ws.resizable);
  gtk_window_set_decorated(win, ws.decorations);
  gtk_window_set_deletable(win, ws.closable);
  gtk_window_set_keep_above(win, ws.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, ws.skip_taskbar);
  gtk_window_set_focus_on_map(win, ws.focus);
  gtk_window_set_position(win, ws.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  GBytes* icon_bytes = g_bytes_new_static(context.icon.data(), context.icon.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  gtk_window_set_icon(win, icon);
  g_object_unref(icon);
  g_bytes_unref(icon_bytes);

  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web, kScheme, on_scheme, &w, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Secure and CORS-enabled, so module scripts and the editor's workers load.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pinebox", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::pinebox", G_CALLBACK(on_message), &w);

  w.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect_swapped(w.window, "destroy", G_CALLBACK(quit_once), &w);
  if (ws.visible) gtk_widget_show_all(w.window);

  // The window exists before the back end starts, and the page's first
  // calls wait on this thread until it has.
  Backend backend = start_backend(out, err);
  Front front(context, *backend.dispatcher, default_launcher());
  w.front = &front;
  g_unix_signal_add(SIGTERM, on_stop_signal, &w);
  g_unix_signal_add(SIGINT, on_stop_signal, &w);
  webkit_web_view_load_uri(w.view, (std::string(kOrigin) + "/" + ws.url).c_str());

  gtk_main();
  // A statement still running would keep the store from closing.
  backend.interrupt();
  backend.stop();
  return 0;
}

}  // namespace shell
