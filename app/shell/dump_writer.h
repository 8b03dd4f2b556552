// The one writer of every state dump and scripted-run output file, and the JSON pieces the dumps
// are built from.
//
// A dump is one JSON value in UTF-8, built whole in memory and then put in place by atomic
// replacement: a temporary file beside the target, renamed over it, so a reader polling the file
// sees the previous text or the new one and never a file being written. A write that fails
// leaves the old file as it was and says nothing (the next trigger tries again).
//
// Every string of every dump passes through json_quote_escape: a backslash before "\" and "\"",
// each byte below 0x20 (tab and line breaks included) one space, every sequence that is not
// UTF-8 (Linux file names are bytes) U+FFFD, everything else as it is; no other escapes.
//
// User-interface thread for the dumps; the pieces themselves are pure and thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The text of a JSON string literal without its quotes, by the dumps' rule above.
std::string json_quote_escape(const std::string& text);
// `"` + json_quote_escape(text) + `"`.
std::string json_quoted(const std::string& text);

// "%.2f" and "%.4f" with "." whatever the locale; infinities and not-a-number as 0.
std::string json_fixed2(double value);
std::string json_fixed4(double value);
// Eight upper-case hexadecimal digits of an ARGB value, alpha first ("FF0078D4").
std::string json_argb_hex(std::uint32_t argb);
// ["…","…"] of escaped strings; "[]" when empty.
std::string json_string_array(const std::vector<std::string>& items);
// "true" or "false".
inline const char* json_bool(bool value) { return value ? "true" : "false"; }

// Puts `json` at `path` by atomic replacement, after the queued writes (below); false (the old
// file untouched, nothing left behind) when the path is empty or the file cannot be written.
// Never reports anything else.
bool write_dump_file(const std::string& path, const std::string& json);

// Puts `json` at `path` as write_dump_file does, on the dumps' own thread: the window's thread
// writes a dump inside its steps (every menu state), and a rename or a file's creation may wait
// on the file system as long as other writers keep it busy. Every write, queued or not, lands in
// the order it was asked for; a text queued for a path that has one waiting replaces it (the
// older is never seen) and takes its place at the end. Any thread.
void post_dump_file(std::string path, std::string json);
// As post_dump_file, the text made by `make` on the dumps' own thread just before it is written:
// a dump whose text grows with what it lists costs the window's thread only its snapshot. `make`
// must read only what it holds.
void post_dump_made(std::string path, std::function<std::string()> make);
// Returns once every queued write has landed (or failed); at the latest when the process exits
// normally, the queue is emptied by itself.
void finish_dump_writes();

// The file a dump variable names: its value when set to 1 to 1023 bytes, else empty (nothing is
// then to be written, and no snapshot taken).
std::string dump_target(const char* variable);
