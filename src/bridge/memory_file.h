#pragma once
// Large bodies cross between the host and the web process in an anonymous memory file whose
// descriptor rides along with a WebKit user message. Shared by the host and the web extension.
//
// The receiver sends each file back once it has read it (a "velkor-recycle" message), and the
// sender fills it again next time: on these machines writing into pages a file already has is
// many times faster than into fresh ones.

#include <cstddef>
#include <span>
#include <vector>

#include <gio/gunixfdlist.h>

#include "bridge/byte_scatter.h"
#include "bridge/gobject_ptr.h"
#include "bridge/unique_fd.h"

namespace velkor::bridge {

class MemoryFilePool {
 public:
  // A new descriptor list holding one memory file whose first `size` bytes are `data`; null when
  // the system refuses one (the caller then sends the bytes inside the message).
  GObjectPtr<GUnixFDList> fill(const void* data, std::size_t size);
  // Takes back the file of a list the other side has finished reading.
  void keep(GUnixFDList* fds);

 private:
  std::vector<UniqueFd> free_;
};

// Fills the destinations in turn with the first `size` bytes of the list's memory file, through the
// caller's `staging` buffer (see scatter_file); false, with nothing read, unless their sizes add up
// to exactly `size`, and false unless all bytes arrived.
bool read_memory_file(GUnixFDList* fds, std::span<const ByteDestination> destinations, std::size_t size,
                      std::vector<std::byte>& staging);

// A new list with a duplicate of the first descriptor of `fds` (to send a file back), or null.
GObjectPtr<GUnixFDList> first_file_of(GUnixFDList* fds);

}  // namespace velkor::bridge
