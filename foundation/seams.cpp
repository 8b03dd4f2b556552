/*
 * Holds the process-wide hooks through which layers call each other without linking to one
 * another, and writes paint requests as JSON. One side installs functions in a record, and the
 * other side calls them through that record later. Functions are copied out before they run, so
 * that a callback may change the very record it was called from. The preference reader has a mutex
 * and the suppression flag is atomic; the other records have no lock.
 */
#include "foundation/seams.h"

#include <atomic>
#include <mutex>

#include "foundation/json.h"

namespace veloui {

PaletteShellSeams& ui_state() {
  static PaletteShellSeams* const seams = new PaletteShellSeams;
  return *seams;
}

std::vector<std::function<void()>>& edit_listeners() {
  static auto* const listeners = new std::vector<std::function<void()>>;
  return *listeners;
}

void add_edit_listener(std::function<void()> listener) {
  if (listener) edit_listeners().push_back(std::move(listener));
}

void run_edit_listeners() {
  // A snapshot: a listener that registers another must not invalidate the walk.
  const auto snapshot = edit_listeners();
  for (const auto& listener : snapshot)
    if (listener) listener();
}

namespace {
std::atomic<bool>& suppression_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}
}  // namespace

void suppress_edit_palette_once() { suppression_flag().store(true); }

// Reads and clears in one atomic step, so one request is consumed by one caller. Several requests
// made before that count as one.
bool take_edit_palette_suppression() { return suppression_flag().exchange(false); }

SignWalkHooks& sign_walk_hooks() {
  static SignWalkHooks* const hooks = new SignWalkHooks;
  return *hooks;
}

void set_sign_walk_hooks(std::function<void(bool placed)> on_spot_done, std::function<void()> on_spot_cancelled) {
  // Both hooks are replaced together; passing an empty function removes that hook.
  SignWalkHooks& hooks = sign_walk_hooks();
  hooks.on_spot_done = std::move(on_spot_done);
  hooks.on_spot_cancelled = std::move(on_spot_cancelled);
}

void notify_sign_spot_done(bool placed) {
  // A copy, so that a hook that replaces the hooks does not destroy itself while running.
  const auto hook = sign_walk_hooks().on_spot_done;
  if (hook) hook(placed);
}

void notify_sign_spot_cancelled() {
  // Copied for the same reason as in notify_sign_spot_done.
  const auto hook = sign_walk_hooks().on_spot_cancelled;
  if (hook) hook();
}

namespace {
velowin::JsonValue number_array(const std::vector<double>& values) {
  velowin::JsonValue array = velowin::JsonValue::array();
  array.items.reserve(values.size());
  for (const double v : values) array.items.emplace_back(v);
  return array;
}
}  // namespace

std::string paint_request_json(const PaintRequest& request) {
  velowin::JsonValue root = velowin::JsonValue::object();
  velowin::json_set_member(root, "target", velowin::JsonValue(request.stroke ? "stroke" : "fill"));
  // An empty space means the colour stays as it is, so the components are left out as well, even
  // if some are given.
  if (!request.space.empty()) {
    velowin::json_set_member(root, "space", velowin::JsonValue(request.space));
    velowin::json_set_member(root, "comps", number_array(request.comps));
  }
  if (!request.ink.empty()) velowin::json_set_member(root, "ink", velowin::JsonValue(request.ink));
  // The alternate colour is tested on its own and does not depend on "space" or "ink" being
  // written.
  if (!request.alt_space.empty()) {
    velowin::JsonValue alt = velowin::JsonValue::object();
    velowin::json_set_member(alt, "space", velowin::JsonValue(request.alt_space));
    velowin::json_set_member(alt, "comps", number_array(request.alt_comps));
    velowin::json_set_member(root, "alt", std::move(alt));
  }
  if (request.has_alpha) velowin::json_set_member(root, "alpha", velowin::JsonValue(request.alpha));
  if (!request.label.empty()) velowin::json_set_member(root, "label", velowin::JsonValue(request.label));
  return velowin::json_dump(root, false);
}

}  // namespace veloui

namespace velo {

namespace {
struct ReaderSlot {
  std::mutex lock;
  PreferenceReader reader;
};
ReaderSlot& reader_slot() {
  static ReaderSlot* const slot = new ReaderSlot;
  return *slot;
}
}  // namespace

void set_preference_reader(PreferenceReader reader) {
  ReaderSlot& slot = reader_slot();
  // Declared outside the locked block, so the old reader and whatever it captured are destroyed
  // after the mutex is released. A destructor that reads a preference would otherwise lock the
  // same mutex again.
  PreferenceReader old;
  {
    std::lock_guard<std::mutex> guard(slot.lock);
    old = std::move(slot.reader);
    slot.reader = std::move(reader);
  }
}

std::optional<std::string> read_preference(const std::string& key) {
  ReaderSlot& slot = reader_slot();
  PreferenceReader reader;
  {
    std::lock_guard<std::mutex> guard(slot.lock);
    // The copy keeps the reader alive while it runs, even if another thread replaces it meanwhile.
    reader = slot.reader;
  }
  if (!reader) return std::nullopt;
  return reader(key);
}

std::optional<bool> read_bool_preference(const std::string& key) {
  const auto text = read_preference(key);
  if (!text) return std::nullopt;
  const std::string& t = *text;
  // The match is exact: "True" or " 1" is neither true nor false and gives no value.
  if (t == "1" || t == "true" || t == "YES" || t == "yes") return true;
  if (t.empty() || t == "0" || t == "false" || t == "NO" || t == "no") return false;
  return std::nullopt;
}

}  // namespace velo
