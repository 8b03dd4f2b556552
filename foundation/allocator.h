// Process-wide tuning of the C allocator.
#pragma once

namespace velo {

// Keeps the memory one large operation frees for the next one. By default glibc hands every
// block of 128 KiB or more back to the system when it is freed, and trims the heap's free top,
// so each edit of a long page (a drag of many objects re-projects and re-segments the whole
// page) touched its tens of megabytes afresh; on virtual machines a first touch of a page costs
// microseconds. Blocks up to 32 MiB now come from the heap, and up to 64 MiB of free heap top is
// kept. Call once, first thing in main; does nothing where the C library is not glibc.
void tune_allocator();

}  // namespace velo
