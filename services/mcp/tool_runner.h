// The MCP tool runner: carries out tool calls on a document host of its own, which belongs to no
// window, so MCP clients never see or change a document a window shows.
//
// Every tool follows one shape: the document check (except open_pdf and compare_page), the
// argument checks in order (the first failure answers), the host operation, one outcome. Tools
// answer English sentences; a refusal is an outcome with is_error set, never an exception.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "services/mcp/protocol.h"
#include "services/mcp/runner_host.h"

namespace velomcp {

class ToolRunner {
 public:
  ToolRunner();
  // Tests hand in the host to run on.
  explicit ToolRunner(std::unique_ptr<RunnerHost> host);
  ~ToolRunner();
  ToolRunner(const ToolRunner&) = delete;
  ToolRunner& operator=(const ToolRunner&) = delete;

  ToolOutcome run(const std::string& tool, const velowin::JsonValue& args);

  RunnerHost& host() { return *host_; }
  const std::string& document_path() const { return document_path_; }

 private:
  std::unique_ptr<RunnerHost> host_;
  std::string document_path_;  // after expansion; changed only by open_pdf
};

// The tool names the runner dispatches, in the order it compares them.
std::vector<std::string> dispatched_tool_names();

ToolOutcome tool_ok(std::string text);
ToolOutcome tool_error(std::string text);

struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// Argument readers: members of `args` by exact name; a member of the wrong kind counts as
// missing (integers and numbers may also come as strings that read completely).
bool arg_string(const velowin::JsonValue& args, const char* name, std::string* out);
std::string arg_string_or(const velowin::JsonValue& args, const char* name, const char* fallback);
bool arg_int(const velowin::JsonValue& args, const char* name, int* out);
int arg_int_or(const velowin::JsonValue& args, const char* name, int fallback);
bool arg_number(const velowin::JsonValue& args, const char* name, double* out);
double arg_number_or(const velowin::JsonValue& args, const char* name, double fallback);
bool arg_present(const velowin::JsonValue& args, const char* name);
// The first three items of an array whose first three are numbers, each clamped to 0..1.
Colour arg_colour(const velowin::JsonValue& args, const char* name, Colour fallback);
// A non-empty array of in-range 0-based page indexes, in the order given, duplicates kept.
bool arg_page_list(const velowin::JsonValue& args, RunnerHost& host, const char* name, std::vector<int>* pages,
                   std::string* error);

bool page_in_range(RunnerHost& host, int index);
// The number as the JSON writer prints it (12, 0.1, 72.5).
std::string number_text(double value);
std::string compact_json(const velowin::JsonValue& value);
// The size in a PNG's header chunk; 0 by 0 when the bytes are too short to hold one.
void png_size(const std::string& png, int* width, int* height);
// The colour a markup kind gets when no `color` is given.
Colour markup_default_colour(const std::string& kind);
// The answer of a page-marks operation (watermarks and their removal) under the step's label.
ToolOutcome marks_outcome(const RunnerHost::BatchMarkResult& result, const char* label);

}  // namespace velomcp
