/*
 * Tests how the web engine's painting mode is chosen. is_software_renderer recognises software
 * rasterizers from the GL renderer string. choose_web_painting lets the user's setting win, then a
 * truthy Mesa software switch, then the renderer, and asks for the renderer only when the
 * environment leaves the question open. describe turns the choice into one log line.
 */
#include "assets/web_painting.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(WebPainting, SoftwareRenderersAreKnownByName) {
  const struct {
    std::string_view renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"Google SwiftShader", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics 630)", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"D3D12 (NVIDIA GeForce RTX 3070)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.renderer));
    EXPECT_EQ(is_software_renderer(c.renderer), c.software);
  }
}

TEST(WebPainting, ChoosesCpuOnlyWhereGlIsSoftware) {
  using R = std::optional<std::string>;
  using V = std::optional<std::string_view>;
  const struct {
    const char* name;
    V cpu_painting;
    V always_software;
    R renderer;
    WebPainting painting;
    std::string detail;
  } cases[] = {
      {"software GL", {}, {}, "llvmpipe (LLVM 15.0.6, 256 bits)", WebPainting::cpu, "llvmpipe (LLVM 15.0.6, 256 bits)"},
      {"a GPU", {}, {}, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", WebPainting::gpu, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2"},
      {"no GL at all", {}, {}, {}, WebPainting::unknown_gl, ""},
      {"Mesa forced to software", {}, "1", "Mesa Intel(R) UHD Graphics 620", WebPainting::cpu, "LIBGL_ALWAYS_SOFTWARE=1"},
      {"Mesa forced, spelt true", {}, "TRUE", {}, WebPainting::cpu, "LIBGL_ALWAYS_SOFTWARE=TRUE"},
      {"Mesa's switch off", {}, "0", "AMD Radeon RX 6600", WebPainting::gpu, "AMD Radeon RX 6600"},
      {"Mesa's switch empty", {}, "", "AMD Radeon RX 6600", WebPainting::gpu, "AMD Radeon RX 6600"},
      {"the user asks for CPU painting", "1", {}, "AMD Radeon RX 6600", WebPainting::user_choice, "1"},
      {"the user asks for GL painting", "0", "1", "llvmpipe (LLVM 15.0.6, 256 bits)", WebPainting::user_choice, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts calls to the renderer probe.
    int asked = 0;
    const PaintingChoice choice = choose_web_painting({
        .cpu_painting = c.cpu_painting,
        .always_software = c.always_software,
        .gl_renderer = [&] { ++asked; return c.renderer; },
    });
    EXPECT_EQ(choice.painting, c.painting);
    EXPECT_EQ(choice.detail, c.detail);
    // Making a GL context costs tens of milliseconds at start-up: only when the environment leaves it open.
    const bool environment_decides = c.cpu_painting || (c.always_software && c.painting == WebPainting::cpu);
    EXPECT_EQ(asked, environment_decides ? 0 : 1);
  }
}

// For the CPU the detail is shown in parentheses, for user_choice it is shown as the variable's
// assignment, and for unknown_gl there is none.
TEST(WebPainting, DescribesTheChoiceInOneLine) {
  EXPECT_EQ(describe({WebPainting::cpu, "llvmpipe (LLVM 15.0.6, 256 bits)"}),
            "painting on the CPU: GL is software (llvmpipe (LLVM 15.0.6, 256 bits))");
  EXPECT_EQ(describe({WebPainting::user_choice, "0"}),
            "painting as the environment sets it: WEBKIT_SKIA_ENABLE_CPU_RENDERING=0");
  EXPECT_EQ(describe({WebPainting::unknown_gl, ""}), "painting the engine's default way: no GL context to ask");
}

}  // namespace
}  // namespace velkor
