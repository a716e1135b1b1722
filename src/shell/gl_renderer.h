#pragma once
// The GL renderer of the display, asked before any web process starts.

#include <optional>
#include <string>

namespace velkor::shell {

// The GL_RENDERER string of a context made on the default display (for example
// "llvmpipe (LLVM 15.0.6, 256 bits)"), or nullopt when the display offers no GL. Needs GTK
// initialised; runs on the main thread.
std::optional<std::string> query_gl_renderer();

}  // namespace velkor::shell
