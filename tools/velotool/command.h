// velotool subcommand registry. Each cmd_*.cpp file registers its commands at static
// initialisation; main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

#include "foundation/file_bytes.h"

namespace velotool {

// args excludes the program name and the subcommand itself.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;  // one line, shown by `velotool help`
  CommandFn run;
};

bool register_command(const Command& cmd);
// The registered command of that name; null when there is none.
const Command* find_command(const std::string& name);

// Ends the process with `code` once a command has written all it writes, leaving its objects to
// the system instead of freeing them piece by piece; returns (and the command returns `code` as
// usual) when the command is not the process's own, as inside `velotool batch`.
void end_process_after(const char* command, int code);

// Small argument helpers shared by the subcommands.
// Finds "--flag VALUE"; returns true and the value when present.
bool take_option(const std::vector<std::string>& args, const std::string& flag, std::string* value);
bool has_flag(const std::vector<std::string>& args, const std::string& flag);
// Arguments that are neither flags nor option values, given the options that take a value.
std::vector<std::string> positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& options_with_value);
// Whole file into bytes; false with a message on standard error when it cannot be read.
bool read_file(const std::string& path, std::string* bytes);
// A document file's bytes, mapped where the system allows it (foundation/file_bytes.h), else
// read as read_file reads; false with a message when it cannot be read.
bool read_document_file(const std::string& path, velo::FileBytes* bytes);
// Bytes into a file, replacing it; false when it cannot be written.
bool write_file(const std::string& path, const std::string& bytes);
// A whole decimal integer in [lo, hi]; false for anything else (signs but '-', blanks, overflow).
bool parse_int(const std::string& s, long long lo, long long hi, long long* out);
// A decimal number, locale-free, a leading '+' allowed ("inf" and "nan" read as such); false for
// anything else.
bool parse_number(const std::string& s, double* v);

}  // namespace velotool

// Registrations are named by a counter, not a line: sources compiled in one batch share a
// translation unit.
#define VELOTOOL_CONCAT2(a, b) a##b
#define VELOTOOL_CONCAT(a, b) VELOTOOL_CONCAT2(a, b)
#define VELOTOOL_COMMAND(name, usage, fn) \
  static const bool VELOTOOL_CONCAT(velotool_reg_, __COUNTER__) = ::velotool::register_command({name, usage, fn})
