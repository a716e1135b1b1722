#include "shell/application.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commands/app_state.h"
#include "shell/command_bridge.h"
#include "commands/command_dispatcher.h"
#include "shell/desktop_shell.h"
#include "shell/gl_renderer.h"
#include "shell/glib_closure.h"
#include "shell/gtk_file_dialogs.h"
#include "shell/glib_task_runtime.h"
#include "bridge/gobject_ptr.h"
#include "assets/app_settings.h"
#include "assets/asset_server.h"
#include "assets/web_painting.h"
#include "shell/page_scheme.h"
#include "shell/page_sender.h"
#include "shell/script_dialogs.h"
#include "files/shell_operations.h"
#include "shell/web_view_policy.h"

namespace velkor::shell {

namespace {

constexpr int start_failure_status = 101;

int start_failure(const std::string& reason) {
  std::fprintf(stderr, "VEL-KOR could not start: %s\n", reason.c_str());
  return start_failure_status;
}

std::optional<std::string_view> environment(std::string_view name) {
  const char* value = g_getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return value;
}

// Where GL is only software, the web processes paint on CPU threads. They inherit this process's
// environment, so it must be set before the first of them starts.
void choose_painting() {
  const PaintingChoice choice = choose_web_painting({
      .cpu_painting = environment(cpu_painting_variable),
      .always_software = environment("LIBGL_ALWAYS_SOFTWARE"),
      .gl_renderer = query_gl_renderer,
  });
  if (choice.painting == WebPainting::cpu) g_setenv(std::string(cpu_painting_variable).c_str(), "1", FALSE);
  // Shown with G_MESSAGES_DEBUG=vel-kor; the studio writes no log of its own otherwise.
  g_log("vel-kor", G_LOG_LEVEL_INFO, "%s", describe(choice).c_str());
}

std::string executable_folder() {
  g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return ".";
  g_autofree char* folder = g_path_get_dirname(exe);
  return folder;
}

// Local storage and IndexedDB live in the user's data folder and survive relaunches.
GObjectPtr<WebKitWebContext> create_web_context(const std::string& extension_folder) {
  g_autofree char* data = g_build_filename(g_get_user_data_dir(), "vel-kor", nullptr);
  g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), "vel-kor", nullptr);
  GObjectPtr<WebKitWebsiteDataManager> manager{
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr)};
  GObjectPtr<WebKitWebContext> context{webkit_web_context_new_with_website_data_manager(manager.get())};
  webkit_web_context_set_web_extensions_directory(context.get(), extension_folder.c_str());
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// Turns on one of the engine's features by its identifier; an engine without it is left as it is.
void enable_engine_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); i++) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

WebKitWebView* create_web_view(WebKitWebContext* context, bool automated) {
  // Audio starts without a click: the studio is a player.
  const GObjectPtr<WebKitWebsitePolicies> policies{
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)};
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies",
                                            policies.get(), "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Under the test driver the audio input gets WebKit's mock microphones instead of real devices,
  // unless VELKOR_CAPTURE=system asks for the system's sources (tests that feed a PulseAudio source).
  const bool system_capture = g_strcmp0(g_getenv("VELKOR_CAPTURE"), "system") == 0;
  webkit_settings_set_enable_mock_capture_devices(settings, automated && !system_capture);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("VELKOR_DEVTOOLS") != nullptr);
  // The compositor redraws only what changed in a frame. Without this it composed the whole window
  // for every change, however small: with an input open the tuner changes up to 25 times a second,
  // and through software GL that kept the paused studio at most of a core.
  enable_engine_feature(settings, "UseDamagingInformationForCompositing");
  return view;
}

// The window's icon is the emblem the page carries.
void set_window_icon(GtkWindow* window, std::span<const EmbeddedAsset> assets) {
  auto png = serve_asset(assets, "/vel-kor-emblem-192.png");
  if (!png || png->path != "/vel-kor-emblem-192.png") return;
  GObjectPtr<GdkPixbufLoader> loader{gdk_pixbuf_loader_new()};
  if (gdk_pixbuf_loader_write(loader.get(), png->body.data(), png->body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }
}

// A crashed web process would leave a blank window: load the page again and let it say so.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::string uri = std::string(page_start_uri) + "?recovered=1";
  webkit_web_view_load_uri(view, uri.c_str());
}

WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  const std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info{
      webkit_application_info_new(), webkit_application_info_unref};
  webkit_application_info_set_name(info.get(), std::string(app_settings.product_name).c_str());
  webkit_application_info_set_version(info.get(), 1, 0, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), view);
}

// What belongs to one document of the page: its pending answers, open files, dialog,
// separation job and project save.
struct PageLifetime {
  CommandBridge& bridge;
  ShellOperations& shell_operations;
  dsp::Dsp& dsp;
  project::ProjectSave& project_save;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* page = static_cast<PageLifetime*>(data);
  page->bridge.page_replaced();
  page->shell_operations.page_replaced();
  // Nobody is left to read the job's planes: stop its run and free its memory now.
  page->dsp.cancel_all();
  // Nobody will send the rest of the file: delete what was written of it.
  page->project_save.finish(false);
}

// A window of its own, in the studio's ground colour from its first frame: GTK paints the window
// and WebKit the view in it before the page has painted anything.
GtkWidget* create_window(GtkApplication* app) {
  const auto& window_settings = app_settings.main_window;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_widget_set_name(window, std::string(window_settings.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(window_settings.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), window_settings.width, window_settings.height);
  gtk_window_set_resizable(GTK_WINDOW(window), window_settings.resizable);
  GdkGeometry limits{};
  limits.min_width = window_settings.min_width;
  limits.min_height = window_settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_window_icon(GTK_WINDOW(window), embedded_assets());
  return window;
}

void paint_ground(WebKitWebView* view) {
  GdkRGBA ground{};
  gdk_rgba_parse(&ground, std::string(app_settings.main_window.ground).c_str());
  webkit_web_view_set_background_color(view, &ground);
}

// The studio is dark: GTK's own windows (the window's ground, file choosers, confirm boxes) follow.
void use_dark_theme() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  const std::string css = "window#" + std::string(app_settings.main_window.label) +
                          " { background-color: " + std::string(app_settings.main_window.ground) + "; }";
  GObjectPtr<GtkCssProvider> provider{gtk_css_provider_new()};
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// One studio window with its page and native state of its own (a separation job, a save session),
// as a launch of its own would have. A later launch opens its window in the process that owns the
// data folder, so that all windows share one store of local storage and IndexedDB.
class StudioWindow {
 public:
  StudioWindow(GtkApplication* app, WebKitWebContext* context, bool automated)
      : window_(create_window(app)),
        view_(WEBKIT_WEB_VIEW(g_object_ref_sink(create_web_view(context, automated)))),
        dialogs_(GTK_WINDOW(window_)),
        shell_operations_(std::make_shared<ShellOperations>(state_.picked_paths, dialogs_)),
        sender_(view()),
        dispatcher_(state_, runtime_, ChannelSink{}, desktop_),
        bridge_(view(), dispatcher_, sender_, page_origin),
        page_lifetime_{bridge_, *shell_operations_, state_.dsp, state_.project_save} {
    paint_ground(view());
    apply_web_view_policy(view());
    show_confirm_boxes_as_own(view(), GTK_WINDOW(window_), automated);
    g_signal_connect(view(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view()));
    dispatcher_.attach_shell_operations(shell_operations_);
    g_signal_connect(view(), "load-changed", G_CALLBACK(on_load_changed), &page_lifetime_);
  }
  StudioWindow(const StudioWindow&) = delete;  // signal handlers hold its address
  StudioWindow& operator=(const StudioWindow&) = delete;

  // The window is gone: stop a running separation, then let running tasks end before the state
  // they use goes away.
  ~StudioWindow() {
    g_signal_handlers_disconnect_by_data(view(), &page_lifetime_);
    state_.dsp.cancel_all();
    runtime_.join();
  }

  void open() {
    webkit_web_view_load_uri(view(), page_start_uri);
    gtk_widget_show_all(window_);
  }

  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_.get(); }

 private:
  GtkWidget* window_;                // GTK's, until it is closed
  GObjectPtr<WebKitWebView> view_;   // ours too, so that it outlives the bridge that listens to it
  AppState state_;
  GlibTaskRuntime runtime_;
  DesktopShell desktop_;
  GtkFileDialogs dialogs_;
  std::shared_ptr<ShellOperations> shell_operations_;
  PageSender sender_;
  // Every call brings the channel sink of the page that made it (CommandBridge).
  CommandDispatcher dispatcher_;
  CommandBridge bridge_;
  PageLifetime page_lifetime_;
};

// The studio's one process per data folder: the first launch opens the web context and its
// windows; a later launch only asks it for another window (through the session bus) and ends.
struct Studio {
  bool automated = false;
  std::string extension_folder;
  GObjectPtr<WebKitWebContext> context;
  std::list<std::unique_ptr<StudioWindow>> windows;
};

// A closed window's state goes on the next turn of the main loop, once GTK has finished with the
// window; its destructor waits for the window's running tasks.
struct ClosedWindow {
  Studio* studio;
  StudioWindow* window;
};

gboolean forget_window(gpointer data) {
  const ClosedWindow& closed = handed<ClosedWindow>(data);
  std::erase_if(closed.studio->windows, [&](const auto& window) { return window.get() == closed.window; });
  return G_SOURCE_REMOVE;
}

void release_closed(gpointer data, GClosure*) { glib_destroy_of<ClosedWindow>()(data); }

void on_window_destroyed(GtkWidget*, gpointer data) {
  const GlibHandoff closed = hand_to_glib(handed<ClosedWindow>(data));
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, forget_window, closed.data, closed.destroy);
}

void on_startup(GApplication*, gpointer data) {
  auto* studio = static_cast<Studio*>(data);
  choose_painting();
  use_dark_theme();
  studio->context = create_web_context(studio->extension_folder);
  register_page_scheme(studio->context.get(), embedded_assets(), content_security_policy(""));
  if (studio->automated) webkit_web_context_set_automation_allowed(studio->context.get(), TRUE);
}

void on_activate(GApplication* app, gpointer data) {
  auto* studio = static_cast<Studio*>(data);
  auto& window = *studio->windows.emplace_back(
      std::make_unique<StudioWindow>(GTK_APPLICATION(app), studio->context.get(), studio->automated));
  // The test driver drives the first window; it asks for no other.
  if (studio->automated && studio->windows.size() == 1)
    g_signal_connect(studio->context.get(), "automation-started", G_CALLBACK(on_automation_started), window.view());
  const GlibHandoff closed = hand_to_glib(ClosedWindow{studio, &window});
  g_signal_connect_data(window.window(), "destroy", G_CALLBACK(on_window_destroyed), closed.data, release_closed,
                        GConnectFlags{});
  window.open();
}

GObjectPtr<GtkApplication> create_application(GApplicationFlags flags, Studio& studio) {
  GObjectPtr<GtkApplication> app{gtk_application_new(std::string(app_settings.application_id).c_str(), flags)};
  g_signal_connect(app.get(), "startup", G_CALLBACK(on_startup), &studio);
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &studio);
  return app;
}

}  // namespace

int run(int argc, char** argv) {
  g_set_prgname("vel-kor");
  g_set_application_name(std::string(app_settings.product_name).c_str());
  if (!gtk_init_check(&argc, &argv)) return start_failure("cannot open the display");

  Studio studio;
  studio.extension_folder = executable_folder() + "/web-extensions";
  g_autofree char* extension = g_build_filename(studio.extension_folder.c_str(), "libvelkor-bridge.so", nullptr);
  if (!g_file_test(extension, G_FILE_TEST_IS_REGULAR)) return start_failure(std::string("missing ") + extension);
  // The test driver sets this for the programs it starts; nothing else may automate the studio.
  studio.automated = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;

  GObjectPtr<GtkApplication> app = create_application(G_APPLICATION_DEFAULT_FLAGS, studio);
  // The driver waits for the program it started to open its window: under test a later launch
  // keeps its own process instead of handing its window to the first.
  if (studio.automated && g_application_register(G_APPLICATION(app.get()), nullptr, nullptr) &&
      g_application_get_is_remote(G_APPLICATION(app.get()))) {
    app = create_application(G_APPLICATION_NON_UNIQUE, studio);
  }
  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  studio.windows.clear();
  return status;
}

}  // namespace velkor::shell
