#pragma once
// Asks the kernel to back a large, not yet touched buffer with huge pages.
//
// On the virtual machines we run on, the first touch of each 4 KiB page costs several
// microseconds: for the planes of a five-minute song that was a fifth of the separation. Call it
// after reserving and before writing (for example before uploading samples into a reserved
// vector). Only a hint: where the kernel declines, or off Linux, nothing changes.

#include <cstddef>

namespace velkor::separator {

void prefer_huge_pages(void* data, std::size_t bytes);

// Faults in the pages of a reserved, not yet touched range in one call, so that several threads
// can share the first-touch cost of a large buffer before it is filled. Also only a hint.
void populate_pages(void* data, std::size_t bytes);

}  // namespace velkor::separator
