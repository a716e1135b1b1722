#include "shell/gl_renderer.h"

#include <memory>

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "bridge/gobject_ptr.h"

namespace velkor::shell {

namespace {

struct WindowDestroy {
  void operator()(GdkWindow* window) const { gdk_window_destroy(window); }
};

}  // namespace

std::optional<std::string> query_gl_renderer() {
  // A hidden 1 × 1 window of our own: GDK makes GL contexts only for a window, and the main window
  // must not be realised before its web view is in it.
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.width = 1;
  attributes.height = 1;
  const std::unique_ptr<GdkWindow, WindowDestroy> window{gdk_window_new(nullptr, &attributes, 0)};
  if (!window) return std::nullopt;
  g_autoptr(GError) error = nullptr;
  const GObjectPtr<GdkGLContext> context{gdk_window_create_gl_context(window.get(), &error)};
  if (!context || !gdk_gl_context_realize(context.get(), &error)) return std::nullopt;
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> name;
  if (renderer != nullptr) name = renderer;
  gdk_gl_context_clear_current();
  return name;
}

}  // namespace velkor::shell
