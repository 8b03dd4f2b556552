#include "services/mcp/tool_runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "app/host/velo_document_host.h"
#include "services/mcp/tool_catalog.h"

namespace velomcp {

namespace {

using velowin::JsonValue;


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

ToolOutcome ToolRunner::run(const std::string& tool, const JsonValue& args) {
  (void)args;
  if (tool == "compare_page") return tool_error("compare_page " + withheld_reason("compare_page"));
  return tool_error(unknown_tool_text(tool));
}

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
