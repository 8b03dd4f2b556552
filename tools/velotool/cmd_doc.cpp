// velotool doc: the driver of the document facade's calls (see doc_calls.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "foundation/atomic_file.h"
#include "tools/velotool/command.h"
#include "tools/velotool/doc_calls.h"
#include "tools/velotool/edit_save.h"

namespace velotool::doc {
namespace {

struct ArgSpec {
  std::string key;
  std::string kind;
  bool optional = false;
};

// The signature is kept as registered and read only for the steps run: parsing the two hundred
// of them at start cost every velotool process, whatever its command.
struct CallEntry {
  const char* signature = "";
  DocCallFn fn = nullptr;
};

std::map<std::string, CallEntry>& calls() {
  static std::map<std::string, CallEntry> table;
  return table;
}

std::vector<ArgSpec> parse_signature(const std::string& signature) {
  std::vector<ArgSpec> out;
  std::size_t at = 0;
  while (at < signature.size()) {
    std::size_t end = signature.find(' ', at);
    if (end == std::string::npos) end = signature.size();
    const std::string word = signature.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = word.find(':');
    if (word.empty() || colon == std::string::npos) continue;
    ArgSpec a;
    a.key = word.substr(0, colon);
    a.kind = word.substr(colon + 1);
    if (!a.kind.empty() && a.kind.back() == '?') {
      a.optional = true;
      a.kind.pop_back();
    }
    out.push_back(std::move(a));
  }
  return out;
}

bool whole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15; }

bool fits(const JsonValue& v, const std::string& kind) {
  if (kind == "any") return true;
  if (kind == "bool") return v.is_bool();
  if (kind == "number") return v.is_number();
  if (kind == "int" || kind == "position") return v.is_number() && whole(v.number);
  if (kind == "string" || kind == "path") return v.is_string();
  if (kind == "pages") {
    if (!v.is_array()) return false;
    for (const JsonValue& item : v.items)
      if (!item.is_number() || !whole(item.number) || std::fabs(item.number) > 2147483647.0) return false;
    return true;
  }
  return false;
}

// Why the step cannot run, or empty when it can.
std::string check_step(const JsonValue& step) {
  if (!step.is_object()) return "is not an object";
  const JsonValue* name = velowin::json_find_member(step, "call");
  if (!name || !name->is_string()) return "has no \"call\"";
  const auto it = calls().find(name->text);
  if (it == calls().end()) return "unknown call \"" + name->text + "\"";
  const std::vector<ArgSpec> args = parse_signature(it->second.signature);
  for (const auto& [key, value] : step.members) {
    if (key == "call") continue;
    bool known = false;
    for (const ArgSpec& a : args) {
      if (a.key != key) continue;
      known = true;
      if (!fits(value, a.kind)) return name->text + ": \"" + key + "\" must be " + a.kind;
    }
    if (!known) return name->text + ": no argument \"" + key + "\"";
  }
  for (const ArgSpec& a : args)
    if (!a.optional && !velowin::json_find_member(step, a.key)) return name->text + ": \"" + a.key + "\" is missing";
  return {};
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void print_open_error(const velo::Error& error) {
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "error", error_json(error));
  std::printf("%s\n", velowin::json_dump(out).c_str());
}

constexpr const char* kUsage = "doc FILE|--new SCRIPT.json [-o OUT.pdf] [--password P]: run document facade calls";

int run_doc(const std::vector<std::string>& args) {
  const std::vector<std::string> pos = positionals(args, {"-o", "--password"});
  const bool blank = has_flag(args, "--new");
  if (pos.size() != (blank ? 1u : 2u)) {
    std::fprintf(stderr, "usage: velotool %s\n", kUsage);
    return 2;
  }
  const std::string script_path = pos.back();
  std::string out_path, password;
  const bool save = take_option(args, "-o", &out_path);
  take_option(args, "--password", &password);

  std::string text;
  if (!read_file(script_path, &text)) return 2;
  JsonValue script;
  std::string error_text;
  if (!velowin::json_parse(text, &script, &error_text)) {
    std::fprintf(stderr, "velotool: %s is not JSON: %s\n", script_path.c_str(), error_text.c_str());
    return 2;
  }
  const JsonValue* steps = script.is_object() ? velowin::json_find_member(script, "steps") : &script;
  if (!steps || !steps->is_array()) {
    std::fprintf(stderr, "velotool: %s holds no list of steps\n", script_path.c_str());
    return 2;
  }
  for (std::size_t i = 0; i < steps->items.size(); ++i) {
    const std::string why = check_step(steps->items[i]);
    if (!why.empty()) {
      std::fprintf(stderr, "velotool: step %zu %s\n", i + 1, why.c_str());
      return 2;
    }
  }

  EditSession session;
  session.script_dir = folder_of(script_path);
  session.password = password;
  velo::Error error;
  if (blank) {
    const std::optional<std::string> bytes = velo::make_blank_pdf(612, 792, 1, &error);
    if (bytes) session.document = velo::Document::initWithBytes(*bytes, &error);
  } else {
    std::string bytes;
    if (!read_file(pos[0], &bytes)) return 1;
    session.file = pos[0];
    session.document = velo::Document::initWithData(bytes, password, &error);
    // The document keeps its own copy of the file.
    std::string().swap(bytes);
  }
  if (!session.document) {
    print_open_error(error);
    return 1;
  }
  register_minted_fonts_for(session);
  std::vector<std::string> changed;
  session.document->onModelChanged = [&changed](const std::string& label, bool) { changed.push_back(label); };

  std::string out = "{\"steps\":[";
  bool all_ok = true;
  for (std::size_t i = 0; i < steps->items.size(); ++i) {
    const JsonValue& step = steps->items[i];
    const std::string name = velowin::json_find_member(step, "call")->text;
    DocCall call(session, step);
    changed.clear();
    try {
      calls()[name].fn(call);
    } catch (const std::exception& e) {
      velo::Error thrown(3, "The call failed.", e.what(), "velotool doc: exception");
      call.fail(thrown);
    }
    all_ok = all_ok && call.ok();
    if (i) out += ',';
    out += call.entryJson(name, changed);
  }
  out += ']';
  int rc = all_ok ? 0 : 1;
  if (save) {
    // What the document assembles for a save in place, as the host would write it.
    velo::Error save_error;
    const std::optional<std::string> bytes = session.document->save(&save_error);
    std::string write_error;
    if (!bytes) {
      out += ",\"save\":" + velowin::json_dump(error_json(save_error));
      rc = 1;
    } else if (!velo::write_file_atomically(out_path, *bytes, &write_error)) {
      std::fprintf(stderr, "velotool: %s: %s\n", out_path.c_str(), write_error.c_str());
      rc = 1;
    } else {
      const std::string stats = session.document->lastSaveStatistics();
      JsonValue brief = JsonValue::object();
      velowin::json_set_member(brief, "tier", std::atoi(stats.c_str() + (stats.rfind("tier=", 0) == 0 ? 5 : 0)));
      velowin::json_set_member(brief, "bytes", std::int64_t(bytes->size()));
      out += ",\"save\":" + velowin::json_dump(brief);
    }
  }
  out += '}';
  std::printf("%s\n", out.c_str());
  return rc;
}

VELOTOOL_COMMAND("doc", kUsage, run_doc);

}  // namespace

bool register_call(const char* name, const char* signature, DocCallFn fn) {
  calls()[name] = CallEntry{signature, fn};
  return true;
}

// -- DocCall

const JsonValue* DocCall::value(const char* key) const { return velowin::json_find_member(step_, key); }

bool DocCall::has(const char* key) const { return value(key) != nullptr; }

bool DocCall::boolean(const char* key, bool fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_bool() ? v->boolean : fallback;
}

std::int64_t DocCall::integer(const char* key, std::int64_t fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_number() ? static_cast<std::int64_t>(v->number) : fallback;
}

double DocCall::number(const char* key, double fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_number() ? v->number : fallback;
}

std::string DocCall::text(const char* key, const std::string& fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_string() ? v->text : fallback;
}

std::int64_t DocCall::position(const char* key, std::int64_t fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_number() ? static_cast<std::int64_t>(v->number) - 1 : fallback;
}

std::vector<int> DocCall::pages(const char* key) const {
  std::vector<int> out;
  if (const JsonValue* v = value(key))
    for (const JsonValue& item : v->items) out.push_back(static_cast<int>(item.number) - 1);
  return out;
}

std::string DocCall::path(const char* key) const {
  const std::string name = text(key);
  if (name.empty() || name[0] == '/' || session_.script_dir.empty()) return name;
  return session_.script_dir + "/" + name;
}

void DocCall::fail(const velo::Error& error) {
  ok_ = false;
  set("error", error_json(error));
  if (message_.empty()) message_ = error.message;
}

void DocCall::textEdit(int answer, const std::string& refusal) {
  if (answer == 2) {
    ok_ = false;
    if (message_.empty()) message_ = refusal;
  }
}

std::string DocCall::entryJson(const std::string& name, const std::vector<std::string>& changed) const {
  std::string out = "{\"call\":\"" + velowin::json_escape(name) + "\",\"ok\":" + (ok_ ? "true" : "false");
  out += ",\"result\":";
  if (result_text_) {
    // The facade's own JSON text, as it wrote it; quoted should it not be JSON.
    JsonValue probe;
    out += velowin::json_parse(*result_text_, &probe, nullptr) ? *result_text_ : velowin::json_dump(JsonValue(*result_text_));
  } else {
    out += velowin::json_dump(result_);
  }
  out += ",\"message\":" + velowin::json_dump(JsonValue(message_));
  for (const auto& [key, value] : extra_.members)
    out += ",\"" + velowin::json_escape(key) + "\":" + velowin::json_dump(value);
  if (!changed.empty()) {
    JsonValue labels = JsonValue::array();
    for (const std::string& label : changed) labels.items.emplace_back(label);
    out += ",\"changed\":" + velowin::json_dump(labels);
  }
  out += '}';
  return out;
}

// -- Shared result shapes

JsonValue error_json(const velo::Error& error) {
  JsonValue e = JsonValue::object();
  velowin::json_set_member(e, "code", error.code);
  velowin::json_set_member(e, "message", error.message);
  velowin::json_set_member(e, "detail", error.detail);
  velowin::json_set_member(e, "hint", error.hint);
  return e;
}

JsonValue rect_json(const velo::Rect& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "x", r.x);
  velowin::json_set_member(o, "y", r.y);
  velowin::json_set_member(o, "width", r.width);
  velowin::json_set_member(o, "height", r.height);
  return o;
}

JsonValue range_json(const velo::Range& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "start", r.start);
  velowin::json_set_member(o, "count", r.count);
  return o;
}

JsonValue size_json(double width, double height) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "width", width);
  velowin::json_set_member(o, "height", height);
  return o;
}

JsonValue image_json(const gfx::ImagePtr& image) {
  return image ? size_json(image->width(), image->height()) : JsonValue();
}

JsonValue png_json(DocCall& call, const std::optional<std::string>& png) {
  if (!png || png->size() < 24) return JsonValue();
  const std::string file = call.path("out");
  if (!file.empty() && !write_file(file, *png)) {
    call.fail(velo::Error(4, "The image could not be written.", file, "velotool doc: write failed"));
    return JsonValue();
  }
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t((*png)[at])) << 24) | (std::uint32_t(std::uint8_t((*png)[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t((*png)[at + 2])) << 8) | std::uint32_t(std::uint8_t((*png)[at + 3]));
  };
  return size_json(be32(16), be32(20));
}

}  // namespace velotool::doc
