// Deliberate crashes, to try the crash handler: velotool's `feedback crash` and the scripted
// run's VELO_CRASH_TEST.
#pragma once

namespace velofeedback {

enum class CrashKind { AccessViolation, IntegerDivide, Abort, UncaughtException, StackOverflow };

[[noreturn]] void crash_deliberately(CrashKind kind);

// VELO_CRASH_TEST's kinds: 2 abnormal termination, 3 an exception nothing catches, 4 unbounded
// recursion, any other an access violation.
CrashKind crash_kind_for_test_number(int number);

// Reads VELO_CRASH_TEST's value: false for anything but a whole number from 1 to 1000. A number
// n from 11 fails at once with kind n - 10 (*at_once set); a smaller one fails with kind n once
// the window has been up for 700 ms (the caller's timer).
bool crash_test_request(const char* value, int* kind_number, bool* at_once);

}  // namespace velofeedback
