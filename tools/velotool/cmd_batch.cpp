// velotool batch: many commands in one process. A sweep over a corpus runs thousands of
// commands, and starting the process (loading some fifty libraries) costs more than most of
// them; batch pays it once.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/velotool/command.h"

namespace {

constexpr const char* kBatchUsage =
    "batch < COMMANDS   run one command per line of standard input (arguments separated by tabs; "
    "commands that read standard input are refused); each command's standard output follows a line "
    "\"velotool-batch <exit code> <bytes>\"; exit 0 once every line ran";

// Keeps empty fields, so "a", two tabs and "b" give three words with an empty one in the middle.
// The result has at least one element even for an empty line, which lets the caller use front().
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Runs the command with standard output sent to a scratch file; its bytes in *out.
int run_captured(const velotool::Command& command, const std::vector<std::string>& args, std::string* out) {
  std::FILE* scratch = std::tmpfile();
  if (!scratch) return -1;
  // Text still buffered belongs to the batch's own output; without the flush it would land in the
  // scratch file and count as the command's.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(fileno(scratch), STDOUT_FILENO) < 0) {
    if (saved >= 0) close(saved);
    std::fclose(scratch);
    return -1;
  }
  const int code = command.run(args);
  // The reverse step: what the command left in the buffer must reach the scratch file before the
  // descriptor goes back.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::rewind(scratch);
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, scratch)) > 0) out->append(buf, n);
  std::fclose(scratch);
  return code;
}

int run_batch(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: velotool %s\n", kBatchUsage);
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::vector<std::string> words = split_tabs(line);
    // The first word picks the command and is removed, so run gets the arguments alone.
    const std::string name = words.front();
    words.erase(words.begin());
    const velotool::Command* command = velotool::find_command(name);
    std::string out;
    int code = 2;
    if (!command || name == "batch" || name == "json") {
      std::fprintf(stderr, "velotool batch: '%s' cannot run in a batch\n", name.c_str());
    } else {
      code = run_captured(*command, words, &out);
      // A negative code stands for a failed capture and ends the batch.
      if (code < 0) {
        std::fprintf(stderr, "velotool batch: standard output cannot be captured\n");
        return 1;
      }
    }
    // A refused command also gets its header, with code 2 and 0 bytes, so headers match the
    // non-empty input lines one to one. The byte count tells a reader where the next header
    // begins.
    std::printf("velotool-batch %d %zu\n", code, out.size());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("batch", kBatchUsage, run_batch);
