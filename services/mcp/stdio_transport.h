// The MCP standard input/output transport: one JSON-RPC message per line on standard input, one
// reply per line on the protocol output (a duplicate of the standard output received at start);
// file descriptor 1 then points at standard error, so stray prints never reach the client.
#pragma once

#include <cstddef>

namespace velomcp {

inline constexpr std::size_t kStdioReadBytes = 65536;

// Notes which of the three standard descriptors the process was started with and points each
// closed one at /dev/null, so that no file opened later (by a thread of the start, say) takes its
// number: neither read as the client's input nor written by a stray print. First thing in main,
// before any thread or file is opened.
void hold_standard_descriptors();

// Moves standard output aside: returns the descriptor that now carries the protocol (a
// duplicate of fd 1, or fd 1 itself when it cannot be duplicated) and points fd 1 at standard
// error (at /dev/null without one). -1 when fd 0 or fd 1 is closed (or was, at the hold).
int take_protocol_output();

// 2 when standard input or output is closed, else 0 (end of input, SIGINT or SIGTERM, or the
// client going away).
int run_stdio();

}  // namespace velomcp
