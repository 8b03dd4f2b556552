// What a worker thread sets on itself when it starts: the name profilers and debuggers show for it.
#pragma once

namespace velo {

// Names the calling thread; the system keeps the first 15 bytes.
void name_this_thread(const char* name);

}  // namespace velo
