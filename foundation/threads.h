// What a worker thread sets on itself when it starts: the name profilers and debuggers show for it,
// and the C locale's numbers for a thread that may run while the toolkit sets the process locale.
#pragma once

namespace velo {

// Names the calling thread; the system keeps the first 15 bytes.
void name_this_thread(const char* name);

// The calling thread in the C locale (numbers with a decimal point), whatever the process locale
// is or becomes: for threads started before the window toolkit, which sets the process locale
// from the environment while they run. The PDF library reads real numbers with atof, so "0.25"
// read under a decimal comma would be 0.
void use_c_numbers_on_this_thread();

// Puts the calling thread in the idle scheduling class (and at nice 10) for work nobody waits on,
// such as freeing what a closing left: it runs only on a core no other thread wants, and gives
// way at once when the window's thread wakes. Only for threads that hold no lock the window
// takes, or holds one only for moments (the allocator's).
void yield_processor_on_this_thread();

}  // namespace velo
