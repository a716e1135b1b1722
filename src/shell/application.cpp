#include "shell/application.h"

#include <cstdio>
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
#include "shell/gtk_file_dialogs.h"
#include "shell/glib_task_runtime.h"
#include "bridge/gobject_ptr.h"
#include "assets/app_settings.h"
#include "assets/asset_server.h"
#include "assets/web_painting.h"
#include "shell/page_scheme.h"
#include "shell/page_sender.h"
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

}  // namespace

int run(int argc, char** argv) {
  g_set_prgname("vel-kor");
  const auto& window_settings = app_settings.main_window;
  g_set_application_name(std::string(app_settings.product_name).c_str());
  if (!gtk_init_check(&argc, &argv)) return start_failure("cannot open the display");
  choose_painting();

  const std::string extension_folder = executable_folder() + "/web-extensions";
  g_autofree char* extension = g_build_filename(extension_folder.c_str(), "libvelkor-bridge.so", nullptr);
  if (!g_file_test(extension, G_FILE_TEST_IS_REGULAR)) return start_failure(std::string("missing ") + extension);

  // The test driver sets this for the programs it starts; nothing else may automate the studio.
  const bool automated = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  auto context = create_web_context(extension_folder);
  register_page_scheme(context.get(), embedded_assets(), content_security_policy(""));
  if (automated) webkit_web_context_set_automation_allowed(context.get(), TRUE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, std::string(window_settings.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(window_settings.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), window_settings.width, window_settings.height);
  gtk_window_set_resizable(GTK_WINDOW(window), window_settings.resizable);
  GdkGeometry limits{};
  limits.min_width = window_settings.min_width;
  limits.min_height = window_settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_window_icon(GTK_WINDOW(window), embedded_assets());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebView* view = create_web_view(context.get(), automated);
  apply_web_view_policy(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  if (automated) g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  AppState state;
  GlibTaskRuntime runtime;
  DesktopShell desktop;
  GtkFileDialogs dialogs(GTK_WINDOW(window));
  auto shell_operations = std::make_shared<ShellOperations>(state.picked_paths, dialogs);
  PageSender sender(view);
  // Every call brings the channel sink of the page that made it (CommandBridge).
  CommandDispatcher dispatcher(state, runtime, ChannelSink{}, desktop);
  dispatcher.attach_shell_operations(shell_operations);
  CommandBridge bridge(view, dispatcher, sender, page_origin);
  PageLifetime page_lifetime{bridge, *shell_operations, state.dsp, state.project_save};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &page_lifetime);

  webkit_web_view_load_uri(view, page_start_uri);
  gtk_widget_show_all(window);
  gtk_main();

  // The window is gone: stop a running separation, then let running tasks end before the state
  // they use goes away.
  state.dsp.cancel_all();
  runtime.join();
  return 0;
}

}  // namespace velkor::shell
