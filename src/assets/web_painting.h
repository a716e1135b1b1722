#pragma once
// How the web processes paint the page. WebKit paints through GL by default; where GL is only a
// software rasterizer (no GPU: virtual machines, remote desktops, old laptops) that path runs the
// studio at a few frames per second, while painting on CPU threads keeps it fluid.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// The engine's own switch: set to anything but "0" in a web process's environment, it paints on
// CPU threads instead of through GL.
inline constexpr std::string_view cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

enum class WebPainting {
  user_choice,  // the user's environment already sets cpu_painting_variable: left as it is
  gpu,          // GL runs on a GPU: the engine's default
  cpu,          // GL is software: paint on the CPU
  unknown_gl,   // GL could not be queried: the engine's default, since a GPU may still be there
};

struct PaintingChoice {
  WebPainting painting;
  std::string detail;  // the variable's value, the GL renderer, or why GL is software
};

// The facts the choice rests on. An environment value is nullopt when the variable is unset.
// `gl_renderer` is asked only when the environment does not decide; it returns the GL renderer
// string, or nullopt when no GL context could be made.
struct PaintingFacts {
  std::optional<std::string_view> cpu_painting;
  std::optional<std::string_view> always_software;  // Mesa's LIBGL_ALWAYS_SOFTWARE
  std::function<std::optional<std::string>()> gl_renderer;
};

PaintingChoice choose_web_painting(const PaintingFacts& facts);

// True for the renderer strings of software rasterizers (Mesa's llvmpipe, softpipe and swrast,
// SwiftShader, Windows' WARP under WSL).
bool is_software_renderer(std::string_view renderer);

// One line for the start-up log, e.g. "painting on the CPU: GL is software (llvmpipe ...)".
std::string describe(const PaintingChoice& choice);

}  // namespace velkor
