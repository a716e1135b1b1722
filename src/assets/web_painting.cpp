/*
 * Decides how the web processes should paint, checking the user's own setting first, then Mesa's
 * software switch, then the GL renderer name, and phrases the decision for the start-up log.
 */
#include "assets/web_painting.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velkor {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa reads LIBGL_ALWAYS_SOFTWARE as a boolean: only these spellings turn it on.
bool mesa_true(std::string_view value) {
  const std::string v = lower(value);
  // Any other value, including "0" or "false", leaves the decision to the GL renderer check.
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  static constexpr std::array<std::string_view, 6> software{
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver"};
  const std::string name = lower(renderer);
  // A case-insensitive substring match, so "LLVMpipe (...)" counts as software.
  return std::ranges::any_of(software, [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

PaintingChoice choose_web_painting(const PaintingFacts& facts) {
  // Any value, even "0", counts as the user's choice and is passed through unchanged.
  if (facts.cpu_painting) return {WebPainting::user_choice, std::string(*facts.cpu_painting)};
  if (facts.always_software && mesa_true(*facts.always_software)) {
    return {WebPainting::cpu, "LIBGL_ALWAYS_SOFTWARE=" + std::string(*facts.always_software)};
  }
  // The GL query runs only here, after both environment checks; an empty function counts as no
  // context.
  const std::optional<std::string> renderer = facts.gl_renderer ? facts.gl_renderer() : std::nullopt;
  if (!renderer) return {WebPainting::unknown_gl, ""};
  return {is_software_renderer(*renderer) ? WebPainting::cpu : WebPainting::gpu, *renderer};
}

std::string describe(const PaintingChoice& choice) {
  switch (choice.painting) {
    case WebPainting::user_choice:
      return "painting as the environment sets it: " + std::string(cpu_painting_variable) + "=" + choice.detail;
    case WebPainting::gpu:
      return "painting through GL on the GPU (" + choice.detail + ")";
    case WebPainting::cpu:
      return "painting on the CPU: GL is software (" + choice.detail + ")";
    case WebPainting::unknown_gl:
      return "painting the engine's default way: no GL context to ask";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace velkor
