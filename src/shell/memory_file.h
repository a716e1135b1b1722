#pragma once
// Large bodies cross between the host and the web process in an anonymous memory file whose
// descriptor rides along with a WebKit user message. Shared by the host and the web extension.

#include <cstddef>

#include <gio/gunixfdlist.h>

namespace velkor::bridge {

// A new descriptor list holding one memory file with `size` bytes from `data`; null when the
// system refuses one (the caller then sends the bytes inside the message).
GUnixFDList* memory_file_list(const void* data, std::size_t size);

// Fills `target` with the first `size` bytes of the list's memory file; false unless all arrived.
bool read_memory_file(GUnixFDList* fds, void* target, std::size_t size);

}  // namespace velkor::bridge
