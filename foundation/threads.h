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

// Puts the calling thread in the batch class at its own nice: woken, it waits for the core's
// running thread to sleep or use up its slice instead of taking the core at once. A worker the
// window's thread wakes is put on the window's core, and it would push the window off it. Its
// share of the processor is as before, so it may hold locks the window takes.
void give_way_when_woken();

// Lowers the calling thread's share of the processor (nice 10) and puts it in the batch class,
// for work nobody waits on, such as freeing what a closing left: woken, it never takes a core
// from a thread running there (the window's). Only for threads that hold no lock the window takes.
void yield_processor_on_this_thread();

// Gives the calling thread (the window's) a short turn on the processor: woken by input or by a
// result landing, it then takes its core from a worker at once, where with the usual turn it
// waited out the worker's (up to two ticks, 7 ms seen, half a frame). The threads it starts
// afterwards take the usual turn, or they would cut in on it as well. Returns whether the system
// took it (kernels before 6.12 keep one turn for all).
bool answer_wakes_promptly_on_this_thread();

}  // namespace velo
