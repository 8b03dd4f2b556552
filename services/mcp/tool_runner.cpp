#include "services/mcp/tool_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "host/velo_document_host.h"
#include "services/mcp/files.h"
#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_families.h"

namespace velomcp {

namespace {

using velowin::JsonValue;


// A pause point for tests of what happens while a call is in progress: with VELO_MCP_CALL_GATE
// naming a FIFO, every tool call first waits for one byte from it (or for its last writer to
// close), so the test decides how long the call lasts instead of the machine's speed.
void pass_call_gate() {
  const char* gate = std::getenv("VELO_MCP_CALL_GATE");
  if (!gate || !*gate) return;
  int fd = -1;
  do {
    fd = ::open(gate, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
}

const JsonValue* member_of(const JsonValue& args, const char* name) {
  return args.is_object() ? velowin::json_find_member(args, name) : nullptr;
}

// What strtol and strtod skip before a number: white space and a plus sign (a minus is the
// number's own). False when nothing is left or a second sign follows.
bool strip_number_prefix(std::string_view* text) {
  std::size_t at = 0;
  while (at < text->size() && ((*text)[at] == ' ' || ((*text)[at] >= '\t' && (*text)[at] <= '\r'))) ++at;
  text->remove_prefix(at);
  if (!text->empty() && text->front() == '+') text->remove_prefix(1);
  return !text->empty() && text->front() != '+';
}

// strtol's reading: leading white space and a sign, then digits to the end of the text.
bool read_int_text(std::string_view text, int* out) {
  if (!strip_number_prefix(&text)) return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

bool read_double_text(std::string_view text, double* out) {
  if (!strip_number_prefix(&text)) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// A JSON number truncated toward zero; one beyond 32 bits does not read.
bool truncate_to_int(double number, int* out) {
  const double whole = std::trunc(number);
  if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) return false;
  *out = static_cast<int>(whole);
  return true;
}

bool read_int_value(const JsonValue& value, int* out) {
  if (value.is_number()) return truncate_to_int(value.number, out);
  if (value.is_string()) return read_int_text(value.text, out);
  return false;
}

}  // namespace

// No owner: the host sends no window messages and its password window has no owner.
ToolRunner::ToolRunner() : host_(std::make_unique<veloui::VeloDocumentHost>(nullptr)) {}

ToolRunner::ToolRunner(std::unique_ptr<RunnerHost> host)
    : host_(host ? std::move(host) : std::make_unique<veloui::VeloDocumentHost>(nullptr)) {}

ToolRunner::~ToolRunner() = default;

namespace {

struct ToolBranch {
  const char* name;
  ToolOutcome (*run)(ToolContext&, const ToolArgs&);
  bool needs_document = true;  // asked before any argument is read
};

// The order in which names are compared; the first equal one runs.
constexpr ToolBranch kToolBranches[] = {
    {"open_pdf", tool_open_pdf, false},
    {"doc_info", tool_doc_info},
    {"page_text", tool_page_text},
    {"list_notes", tool_list_notes},
    {"add_note", tool_add_note},
    {"save", tool_save},
    {"page_add", tool_page_add},
    {"page_delete", tool_page_delete},
    {"page_duplicate", tool_page_duplicate},
    {"page_move", tool_page_move},
    {"page_rotate", tool_page_rotate},
    {"extract_pages", tool_extract_pages},
    {"apply_watermark", tool_apply_watermark},
    {"remove_watermarks", tool_remove_watermarks},
    {"form_fields", tool_form_fields},
    {"fill_form_text", tool_fill_form_text},
    {"toggle_form_checkbox", tool_toggle_form_checkbox},
    {"find_text", tool_find_text},
    {"annotate_words", tool_annotate_words},
    {"markup_text", tool_markup_text},
    {"edit_text", tool_edit_text},
    {"add_text", tool_add_text},
    {"restyle_text", tool_restyle_text},
    {"draw_shape", tool_draw_shape},
    {"draw_ink", tool_draw_ink},
    {"add_stamp", tool_add_stamp},
    {"place_image", tool_place_image},
    {"list_annotations", tool_list_annotations},
    {"delete_annotation", tool_delete_annotation},
    {"list_fonts", tool_list_fonts},
    {"render_page", tool_render_page},
    {"compare_page", tool_compare_page, false},
    {"undo", tool_undo},
    {"redo", tool_redo},
};

}  // namespace

ToolOutcome ToolRunner::run(const std::string& tool, const JsonValue& args) {
  pass_call_gate();
  for (const ToolBranch& branch : kToolBranches) {
    if (tool != branch.name) continue;
    if (branch.needs_document && !host_->has_document()) return tool_error(no_document_text());
    ToolContext context{*host_, document_path_};
    return branch.run(context, args);
  }
  return tool_error(unknown_tool_text(tool));
}

std::vector<std::string> dispatched_tool_names() {
  std::vector<std::string> names;
  for (const ToolBranch& branch : kToolBranches) names.emplace_back(branch.name);
  return names;
}

bool read_page_argument(RunnerHost& host, const ToolArgs& args, const char* missing, int* page,
                        ToolOutcome* refusal) {
  if (!arg_int(args, "page", page)) {
    *refusal = tool_error(missing);
    return false;
  }
  if (!page_in_range(host, *page)) {
    *refusal = tool_error(page_out_of_range_text(*page, host.page_count()));
    return false;
  }
  return true;
}

bool read_page_filter(RunnerHost& host, const ToolArgs& args, int* filter, ToolOutcome* refusal) {
  *filter = -1;
  int page = -1;
  if (arg_present(args, "page") && arg_int(args, "page", &page)) *filter = page;
  if (*filter >= 0 && !page_in_range(host, *filter)) {
    *refusal = tool_error(page_out_of_range_text(*filter, host.page_count()));
    return false;
  }
  if (*filter < 0) *filter = -1;
  return true;
}

bool write_tool_file(const std::string& path, const std::string& bytes, ToolOutcome* refusal) {
  std::string why;
  if (write_whole_file(path, bytes, &why)) return true;
  *refusal = tool_error(why.empty() ? write_failure_text(path) : why);
  return false;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

ToolOutcome tool_ok(std::string text) { return {std::move(text), false}; }
ToolOutcome tool_error(std::string text) { return {std::move(text), true}; }

ToolOutcome marks_outcome(const RunnerHost::BatchMarkResult& result, const char* label) {
  if (result.applied == 0) {
    const std::string why = result.reason.empty() ? "the model refused the operation" : result.reason;
    return tool_error(std::string(label) + " was refused: " + why + ". The document is unchanged.");
  }
  std::string text =
      std::string(label) + " applied to " + std::to_string(result.count) + " page(s) \u2014 one labelled step.";
  if (!result.skipped_message.empty()) text += " " + result.skipped_message;
  return tool_ok(std::move(text));
}

bool arg_string(const JsonValue& args, const char* name, std::string* out) {
  const JsonValue* value = member_of(args, name);
  if (!value || !value->is_string()) return false;
  *out = value->text;
  return true;
}

std::string arg_string_or(const JsonValue& args, const char* name, const char* fallback) {
  std::string text;
  return arg_string(args, name, &text) ? text : std::string(fallback ? fallback : "");
}

bool arg_int(const JsonValue& args, const char* name, int* out) {
  const JsonValue* value = member_of(args, name);
  return value && read_int_value(*value, out);
}

int arg_int_or(const JsonValue& args, const char* name, int fallback) {
  int value = 0;
  return arg_int(args, name, &value) ? value : fallback;
}

bool arg_number(const JsonValue& args, const char* name, double* out) {
  const JsonValue* value = member_of(args, name);
  if (!value) return false;
  if (value->is_number()) {
    *out = value->number;
    return true;
  }
  return value->is_string() && read_double_text(value->text, out);
}

double arg_number_or(const JsonValue& args, const char* name, double fallback) {
  double value = 0;
  return arg_number(args, name, &value) ? value : fallback;
}

bool arg_present(const JsonValue& args, const char* name) { return member_of(args, name) != nullptr; }

Colour arg_colour(const JsonValue& args, const char* name, Colour fallback) {
  const JsonValue* value = member_of(args, name);
  if (!value || !value->is_array() || value->items.size() < 3) return fallback;
  for (int i = 0; i < 3; ++i)
    if (!value->items[i].is_number()) return fallback;
  auto unit = [&](int i) { return std::clamp(value->items[i].number, 0.0, 1.0); };
  return {unit(0), unit(1), unit(2)};
}

bool arg_page_list(const JsonValue& args, RunnerHost& host, const char* name, std::vector<int>* pages,
                   std::string* error) {
  pages->clear();
  const JsonValue* value = member_of(args, name);
  if (!value || !value->is_array() || value->items.empty()) {
    *error = std::string(name) + " must be a non-empty array of 0-based page indexes.";
    return false;
  }
  const int count = host.page_count();
  for (const JsonValue& item : value->items) {
    int index = 0;
    if (!(item.is_number() || item.is_string()) || !read_int_value(item, &index)) {
      *error = std::string(name) + " must contain integers.";
      pages->clear();
      return false;
    }
    if (index < 0 || index >= count) {
      *error = page_out_of_range_text(index, count);
      pages->clear();
      return false;
    }
    pages->push_back(index);
  }
  return true;
}

bool page_in_range(RunnerHost& host, int index) { return index >= 0 && index < host.page_count(); }

std::string number_text(double value) { return velowin::json_format_number(value); }

std::string compact_json(const JsonValue& value) { return velowin::json_dump(value, false); }

}  // namespace velomcp
