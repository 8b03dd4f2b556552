// velotool host's calls: the session a script runs in and the helpers every family of calls
// shares. Each family file registers its table of calls with VELOTOOL_HOST_SLOTS.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/velo_document_host.h"
#include "foundation/json.h"

namespace velotool::host {

using velowin::JsonValue;
using Host = veloui::DocumentHost;

// A bad argument of a step: exit status 2.
struct BadArgument {
  std::string what;
};

// What one step printed, kept until the end: callbacks may still add to it during later drains.
struct StepRecord {
  JsonValue out = JsonValue::object();
  JsonValue progress = JsonValue::array();
  JsonValue delivered = JsonValue::array();
  bool has_callbacks = false;
};

struct Session {
  veloui::DocumentHost* host = nullptr;
  veloui::VeloDocumentHost* working = nullptr;
  std::string last_measured;  // bytes of the last delivered measurement
  JsonValue prompts = JsonValue::array();
  JsonValue posted = JsonValue::array();
};

const JsonValue* member(const JsonValue& step, const char* key);
std::string text_arg(const JsonValue& step, const char* key);
double number_arg(const JsonValue& step, const char* key, std::optional<double> fallback = std::nullopt);
int int_arg(const JsonValue& step, const char* key, std::optional<int> fallback = std::nullopt);
bool bool_arg(const JsonValue& step, const char* key, bool fallback);
// A page from 1 in the script, from 0 for the host.
int page_arg(const JsonValue& step, const char* key);
std::vector<int> pages_arg(const JsonValue& step, const char* key);
// An object argument; its members are read with the readers above, on it.
const JsonValue& record_arg(const JsonValue& step, const char* key);
std::string read_bytes_arg(const JsonValue& step, const char* key);
// Writes a bytes result where the step asks ("out" or "out_<field>") and answers its size.
JsonValue bytes_result(const JsonValue& step, const std::string& key, const std::string& bytes);
JsonValue page_numbers_json(const std::vector<int>& pages);
JsonValue point_json(double x, double y, const char* xs = "x", const char* ys = "y");
Host::Margins margins_arg(const JsonValue& step);

// One call: its result into rec->out ("result", "ok", "message" and out-parameters).
using SlotFn = std::function<void(Session&, const JsonValue& step, const std::shared_ptr<StepRecord>& rec)>;

void set(const std::shared_ptr<StepRecord>& rec, const char* key, JsonValue value);

// A query that is never refused.
template <typename F>
SlotFn query(F f) {
  return [f](Session& s, const JsonValue& step, const std::shared_ptr<StepRecord>& rec) {
    set(rec, "ok", true);
    set(rec, "result", f(*s.host, step));
  };
}

// An action whose boolean result says whether it was refused.
template <typename F>
SlotFn action(F f) {
  return [f](Session& s, const JsonValue& step, const std::shared_ptr<StepRecord>& rec) {
    const bool ok = f(*s.host, step);
    set(rec, "ok", ok);
    set(rec, "result", ok);
  };
}

// An action with an error text.
template <typename F>
SlotFn with_message(F f) {
  return [f](Session& s, const JsonValue& step, const std::shared_ptr<StepRecord>& rec) {
    std::string message;
    const bool ok = f(*s.host, step, &message);
    set(rec, "ok", ok);
    set(rec, "result", ok);
    set(rec, "message", message);
  };
}

// Page images print {width, height}; the image goes to "out" as PNG.
SlotFn image_slot(std::function<gfx::ImagePtr(Host&, const JsonValue&)> f);

using SlotTable = std::map<std::string, SlotFn>;

// The tables registered so far, in registration order.
std::vector<const SlotTable* (*)()>& slot_families();

struct SlotFamily {
  explicit SlotFamily(const SlotTable* (*table)()) { slot_families().push_back(table); }
};

}  // namespace velotool::host

#define VELOTOOL_HOST_SLOTS_JOIN2(a, b) a##b
#define VELOTOOL_HOST_SLOTS_JOIN(a, b) VELOTOOL_HOST_SLOTS_JOIN2(a, b)
// Registers a function returning a family's table of calls.
#define VELOTOOL_HOST_SLOTS(table_fn) \
  static const ::velotool::host::SlotFamily VELOTOOL_HOST_SLOTS_JOIN(velotool_host_slots_, __COUNTER__){table_fn}
