// The scripted dialog twin: VELO_DIALOG_SPEC's entries are shown in order after the first
// layout (specs are requested together, so that they queue; a file entry waits until the
// dialogs before it have closed), and VELO_DIALOG_RESULT is rewritten after each completion.
#include "app/dialogs/host/twin.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/dialogs/dialog_host.h"
#include "app/dialogs/file_dialog.h"
#include "app/dialogs/host/host_qt.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/atomic_file.h"
#include "foundation/utf.h"

namespace velowinui {

namespace {

using velowin::JsonValue;

// Bounds for an outside file.
constexpr std::size_t kTwinFileLimit = 1 << 20;
// Entries past this count are dropped without a message when the spec is loaded.
constexpr std::size_t kTwinEntryLimit = 64;
// Events beyond this count are discarded, so the log keeps the earliest ones and a long-running
// ticking dialog cannot grow it without end.
constexpr std::size_t kTwinEventLimit = 2000;

// Unset, empty and over-long values (1024 bytes or more) all come back as an empty string, so
// callers need only one test for "not given".
std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || std::strlen(v) >= 1024) return {};
  return v;
}

// The readers below all go through this lookup, so a value that is not an object behaves like one
// with no members and each reader gives its fallback.
const JsonValue* member(const JsonValue& o, const char* key) {
  return o.is_object() ? velowin::json_find_member(o, key) : nullptr;
}
// A missing key and a value of another type both read as an empty string; has() is the way to tell
// an absent key from an empty one.
std::string text_of(const JsonValue& o, const char* key) {
  const JsonValue* v = member(o, key);
  return v && v->is_string() ? v->text : std::string();
}
std::u16string wide_of(const JsonValue& o, const char* key) {
  const std::string t = text_of(o, key);
  return t.empty() ? std::u16string() : velo::utf8_decode_to_utf16(t);
}
bool has(const JsonValue& o, const char* key) { return member(o, key) != nullptr; }
// Only a real JSON boolean counts: 1 or "true" gives the fallback.
bool flag_of(const JsonValue& o, const char* key, bool fallback) {
  const JsonValue* v = member(o, key);
  return v && v->type == JsonValue::kBool ? v->boolean : fallback;
}
double number_of(const JsonValue& o, const char* key, double fallback) {
  const JsonValue* v = member(o, key);
  return v && v->is_number() ? v->number : fallback;
}
// The range test is written negated so that NaN, which fails both comparisons, also gives the
// fallback; converting an out-of-range double to int would be undefined. Fractions are cut toward
// zero, so 2.9 reads as 2.
int int_of(const JsonValue& o, const char* key, int fallback) {
  const double d = number_of(o, key, fallback);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return fallback;
  return int(d);
}
// Items that are not strings are skipped rather than kept as blanks, so later ones move up: ["a",
// 1, "b"] gives two strings, with "b" at index 1.
std::vector<std::string> strings_of(const JsonValue& o, const char* key) {
  std::vector<std::string> out;
  if (const JsonValue* v = member(o, key); v && v->is_array())
    for (const JsonValue& item : v->items)
      if (item.is_string()) out.push_back(item.text);
  return out;
}

std::string jq(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

// The state of the whole run. `next` is the index of the first entry not yet started, and
// `outstanding` counts the spec dialogs requested but not yet completed, which is what holds back
// a file entry. `results` and `events` hold finished JSON fragments that write_results only has to
// join.
struct Twin {
  std::vector<JsonValue> entries;
  std::size_t next = 0;
  int outstanding = 0;
  std::vector<std::string> results;
  std::vector<std::string> events;
  std::string result_path;
  // Counts the ticks of all dialogs together; it does not start again for a new one.
  int ticks = 0;
};

// One instance, built on first use. The dialog callbacks reach it here instead of capturing it, as
// they run after show_spec_entry has returned.
Twin& twin() {
  static Twin t;
  return t;
}

// Only adds to memory. The event reaches the file with the next write_results call, so events that
// follow the last completion are not written.
void note_event(const std::string& json) {
  Twin& t = twin();
  if (t.events.size() < kTwinEventLimit) t.events.push_back(json);
}

// Writes everything gathered so far, not just the latest result, so each version of the file is a
// complete JSON object. Without a result path the dialogs still run and nothing is written.
void write_results() {
  Twin& t = twin();
  if (t.result_path.empty()) return;
  std::string out = "{\"results\":[";
  for (std::size_t i = 0; i < t.results.size(); ++i) out += (i ? "," : "") + t.results[i];
  out += "],\"events\":[";
  for (std::size_t i = 0; i < t.events.size(); ++i) out += (i ? "," : "") + t.events[i];
  out += "]}";
  velo::write_file_atomically(t.result_path, out, nullptr);
}

// Wraps the fields in an otherwise default dump and cuts the array out of its text.
std::string fields_json(const std::vector<velowin::DlgField>& fields) {
  velowin::DlgDump dump;
  for (const velowin::DlgField& f : fields) dump.fields.push_back(velowin::dump_field(f));
  const std::string all = velowin::dialog_dump_json(dump);
  // The dump's "fields" array, taken from its text so that both write the same entries.
  const std::size_t at = all.find("\"fields\":");
  // The key with its quotes and colon is 9 characters long, so the array starts at `at + 9`. The
  // length leaves out those 9 and the object's closing brace, 10 in all. This holds only while
  // "fields" is the last member that dialog_dump_json writes.
  return all.substr(at + 9, all.size() - at - 10);
}

// A pattern with both axes and alpha visible: a gradient under a checker of 16-pixel squares.
bool test_pattern(int width, int height, std::vector<std::uint32_t>& pixels) {
  pixels.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Red runs from 0 at the left edge to 255 at the right, and green does the same downwards.
      // With a width of 256, red equals x. The max() keeps a picture one pixel wide or high from
      // dividing by zero.
      const std::uint32_t r = std::uint32_t(255 * x / std::max(1, width - 1));
      const std::uint32_t g = std::uint32_t(255 * y / std::max(1, height - 1));
      // The square's column and row numbers are added and the parity picks the blue level: pixel
      // (20, 5) lies in column 1, row 0, an odd sum, so it gets 200.
      const std::uint32_t b = ((x / 16 + y / 16) % 2) ? 200u : 40u;
      pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  return true;
}

void process_entries();

// With qApp as the context the call runs from the application's event loop, never inside the
// caller, even for 0 ms.
void schedule(int ms) { QTimer::singleShot(ms, qApp, [] { process_entries(); }); }

// Requests one dialog and returns without waiting for its answer; the completion callback records
// the result later.
void show_spec_entry(const JsonValue& entry) {
  std::string require;
  velowin::DlgSpec spec = twin_spec_from_json(entry, &require);
  // `require` is captured by value because the dialog outlives this call. The first field with
  // that id decides whether the primary button is enabled; if no field has it, the button's state
  // is left as it was.
  if (!require.empty())
    spec.update = [require](std::vector<velowin::DlgField>& fields, bool* primary_enabled) {
      for (const velowin::DlgField& f : fields)
        if (f.id == require) {
          *primary_enabled = !f.text.empty();
          return;
        }
    };
  spec.on_change = [](const std::string& id, std::vector<velowin::DlgField>&) { note_event("{\"change\":" + jq(id) + "}"); };
  spec.on_pointer = [](const std::string& id, const velowin::DlgPointerEvent& e) {
    char numbers[160];
    // The fragment starts with a comma because it is appended straight after the quoted id.
    // Coordinates are rounded to whole pixels and pressure becomes a percentage, so 0.5 is written
    // as 50.
    std::snprintf(numbers, sizeof numbers, ",\"action\":%d,\"x\":%d,\"y\":%d,\"pen\":%s,\"pressure_pct\":%d", e.action,
                  int(std::lround(e.x)), int(std::lround(e.y)), e.pen ? "true" : "false",
                  int(std::lround(e.pressure * 100)));
    note_event("{\"pointer\":" + jq(id) + numbers + "}");
  };
  spec.on_drop = [](const std::vector<std::u16string>& paths) {
    std::string list = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) list += (i ? "," : "") + jq(utf8(paths[i]));
    note_event("{\"drop\":" + list + "]}");
  };
  // The field's id is ignored: every field that asks for a picture gets the same pattern at its
  // own size.
  spec.render = [](const std::string&, int w, int h, std::vector<std::uint32_t>& pixels) {
    return test_pattern(w, h, pixels);
  };
  if (spec.tick_ms > 0)
    spec.on_tick = [](std::vector<velowin::DlgField>& fields) {
      Twin& t = twin();
      ++t.ticks;
      for (velowin::DlgField& f : fields)
        if (f.kind == velowin::kDlgProgress) {
          // A progress field without a positive maximum counts to 100. The index stops at the top:
          // with a maximum of 3 it goes 1, 2, 3, 3. Only the first progress field moves, as the
          // loop ends there.
          const int top = f.max > 0 ? int(f.max) : 100;
          f.index = f.index >= top ? top : f.index + 1;
          break;
        }
      note_event("{\"tick\":" + std::to_string(t.ticks) + "}");
    };
  // Counted before the request, so that the callback's decrement matches it whenever it runs.
  ++twin().outstanding;
  // Results are added as dialogs complete, so their order in the file is the order of completion.
  const bool shown = velowin::dialog_show_spec_async(spec, [](velowin::DlgButton button, const velowin::DlgValues& v) {
    Twin& t = twin();
    t.results.push_back("{\"button\":" + std::to_string(int(button)) + ",\"fields\":" + fields_json(v.fields) + "}");
    --t.outstanding;
    write_results();
  });
  // A refused request still leaves a result, with button -1 and no fields, and the count is taken
  // back; otherwise a later file entry would wait forever.
  if (!shown) {
    --twin().outstanding;
    twin().results.push_back("{\"button\":-1,\"fields\":[]}");
    write_results();
  }
}

// Runs one file dialog to its end and records the outcome. The pick calls block, so the panel can
// be read as soon as they return.
void run_file_entry(const JsonValue& file) {
  veloui::FileDialogRequest request;
  request.title = text_of(file, "title");
  request.ok_label = text_of(file, "ok_label");
  request.file_name = text_of(file, "file_name");
  request.default_extension = text_of(file, "default_extension");
  request.folder = text_of(file, "folder");
  request.multiple = flag_of(file, "multiple", false);
  if (const JsonValue* filters = member(file, "filters"); filters && filters->is_array())
    for (const JsonValue& f : filters->items) {
      veloui::FileDialogFilter filter;
      filter.label = text_of(f, "label");
      filter.extensions = strings_of(f, "extensions");
      request.filters.push_back(std::move(filter));
    }
  // The request only holds a pointer to this panel, so it must live until the pick call has
  // returned. It is also read for the result when the entry has no "panel"; its default values are
  // written then.
  veloui::FileDialogPanel panel;
  const JsonValue* p = member(file, "panel");
  if (p && p->is_object()) {
    // The panel has three combo slots and two edit slots; further items in the script are ignored.
    if (const JsonValue* combos = member(*p, "combos"); combos && combos->is_array())
      for (std::size_t i = 0; i < combos->items.size() && i < 3; ++i) {
        const JsonValue& c = combos->items[i];
        veloui::FileDialogPanelCombo& out = panel.combos[i];
        // Listing a control is enough to show it; "present" is needed only to leave a slot out.
        out.present = flag_of(c, "present", true);
        out.label = text_of(c, "label");
        out.items = strings_of(c, "items");
        out.selected = int_of(c, "selected", 0);
        out.enable_combo = int_of(c, "enable_combo", -1);
        out.enable_item = int_of(c, "enable_item", 0);
      }
    if (const JsonValue* edits = member(*p, "edits"); edits && edits->is_array())
      for (std::size_t i = 0; i < edits->items.size() && i < 2; ++i) {
        const JsonValue& e = edits->items[i];
        veloui::FileDialogPanelEdit& out = panel.edits[i];
        out.present = flag_of(e, "present", true);
        out.label = text_of(e, "label");
        out.text = text_of(e, "text");
        out.enabled = flag_of(e, "enabled", true);
        out.enable_combo = int_of(e, "enable_combo", -1);
        out.enable_item = int_of(e, "enable_item", 0);
      }
    panel.check_present = flag_of(*p, "check_present", false);
    panel.check_label = text_of(*p, "check_label");
    panel.checked = flag_of(*p, "checked", false);
    panel.note = text_of(*p, "note");
    request.panel = &panel;
  }
  // Any kind other than "save", "folder" and "open_files", including a missing one, opens the
  // picker for a single file.
  const std::string kind = text_of(file, "kind");
  std::vector<std::string> paths;
  bool created = false, ok = false;
  if (kind == "save") {
    std::string path;
    ok = request.pick_save(&path, &created);
    if (ok) paths.push_back(path);
  } else if (kind == "folder") {
    std::string path;
    ok = request.pick_folder(&path, &created);
    if (ok) paths.push_back(path);
  } else if (kind == "open_files") {
    ok = request.pick_open_files(&paths, &created);
  } else {
    std::string path;
    ok = request.pick_open(&path, &created);
    if (ok) paths.push_back(path);
  }
  std::string out = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"created\":" + (created ? "true" : "false") +
                    ",\"paths\":[";
  for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? "," : "") + jq(paths[i]);
  out += "],\"panel\":{\"combos\":[";
  for (std::size_t i = 0; i < 3; ++i) out += (i ? "," : "") + std::to_string(panel.combos[i].selected);
  out += "],\"edits\":[" + jq(panel.edits[0].text) + "," + jq(panel.edits[1].text) + "],\"checked\":" +
         (panel.checked ? "true" : "false") + "}}";
  twin().results.push_back(out);
  write_results();
}

// Starts spec entries one after another without waiting, but stops at a file entry until it may
// run. For spec, spec, file, spec: the first two are requested in one pass, the file entry is
// tried again every 50 ms until both have closed, and the last spec is requested only after the
// file dialog returns.
void process_entries() {
  Twin& t = twin();
  while (t.next < t.entries.size()) {
    const JsonValue& entry = t.entries[t.next];
    if (const JsonValue* file = member(entry, "file")) {
      // A file dialog blocks: it waits until the dialogs before it have closed and the window
      // is on screen.
      ShellWindow* w = active_window();
      // `next` is left alone here, so the next timer call looks at this same entry again.
      if (t.outstanding > 0 || !w || !xaml_root_of(w)) {
        schedule(50);
        return;
      }
      // Moved on before the dialog blocks, so the index already points past this entry while its
      // dialog is open.
      ++t.next;
      const JsonValue copy = *file;
      run_file_entry(copy);
      continue;
    }
    ++t.next;
    show_spec_entry(entry);
  }
}

}  // namespace

velowin::DlgField twin_field_from_json(const JsonValue& o) {
  velowin::DlgField f;
  if (const JsonValue* k = member(o, "kind")) {
    // The kind may be given by name or by number; a number outside the range of int becomes a
    // note.
    if (k->is_string()) f.kind = velowin::dialog_field_kind_of(k->text);
    else if (k->is_number()) f.kind = int_of(o, "kind", velowin::kDlgNote);
  }
  f.id = text_of(o, "id");
  f.label = wide_of(o, "label");
  f.text = wide_of(o, "text");
  f.placeholder = wide_of(o, "placeholder");
  f.suffix = wide_of(o, "suffix");
  for (const std::string& s : strings_of(o, "options")) f.options.push_back(velo::utf8_decode_to_utf16(s));
  f.index = int_of(o, "index", 0);
  f.checked = flag_of(o, "checked", false);
  f.enabled = flag_of(o, "enabled", true);
  f.hidden = flag_of(o, "hidden", false);
  f.same_row = flag_of(o, "same_row", false);
  f.group = text_of(o, "group");
  f.real_number = flag_of(o, "real_number", false);
  f.min = number_of(o, "min", 0);
  f.max = number_of(o, "max", 0);
  // A colour is either a number that fits 32 bits or a hexadecimal string, so "FF336699" reads as
  // 0xFF336699. Other values leave the field's default.
  if (const JsonValue* a = member(o, "argb")) {
    if (a->is_number() && a->number >= 0 && a->number <= 4294967295.0) f.argb = std::uint32_t(a->number);
    else if (a->is_string()) f.argb = std::uint32_t(std::strtoul(a->text.c_str(), nullptr, 16));
  }
  f.alert = flag_of(o, "alert", false);
  // Sizes are held to -1 through 2000: 5000 becomes 2000 and -7 becomes -1.
  f.width = std::clamp(int_of(o, "width", 0), -1, 2000);
  f.height = std::clamp(int_of(o, "height", 0), -1, 2000);
  f.multiline = flag_of(o, "multiline", false);
  f.read_only = flag_of(o, "read_only", false);
  f.monospace = flag_of(o, "monospace", false);
  f.lines = std::clamp(int_of(o, "lines", 0), 0, 60);
  return f;
}

// `require` may be null when the caller does not want the id.
velowin::DlgSpec twin_spec_from_json(const JsonValue& e, std::string* require) {
  velowin::DlgSpec spec;
  spec.title = wide_of(e, "title");
  spec.message = wide_of(e, "message");
  spec.informative = wide_of(e, "informative");
  // The two labels are replaced only when their key is present, so an absent key keeps the spec's
  // own default while an empty string overrides it.
  if (has(e, "ok")) spec.ok_label = wide_of(e, "ok");
  if (has(e, "cancel")) spec.cancel_label = wide_of(e, "cancel");
  spec.other_label = wide_of(e, "other");
  spec.cancel_is_default = flag_of(e, "cancel_default", false);
  spec.warning_icon = flag_of(e, "warning", false);
  // Negative values become 0, for which show_spec_entry installs no tick handler.
  spec.tick_ms = std::clamp(int_of(e, "tick_ms", 0), 0, 60000);
  if (require) *require = text_of(e, "require");
  if (const JsonValue* fields = member(e, "fields"); fields && fields->is_array())
    for (std::size_t i = 0; i < fields->items.size() && i < 200; ++i)
      spec.fields.push_back(twin_field_from_json(fields->items[i]));
  return spec;
}

void start_dialog_twin() {
  static bool started = false;
  if (started) return;
  // Set before the file is read, so a spec that could not be read is not tried again.
  started = true;
  const std::string path = env_value("VELO_DIALOG_SPEC");
  Twin& t = twin();
  t.result_path = env_value("VELO_DIALOG_RESULT");
  if (path.empty()) return;
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened leaves `bytes` empty and goes on to the checks below. Reading
  // stops once the limit is passed, so at most one 64 KiB buffer beyond it is kept, enough for the
  // size test to refuse the file.
  if (f) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kTwinFileLimit) bytes.append(buffer, n);
    std::fclose(f);
  }
  JsonValue root;
  std::string error;
  if (bytes.size() > kTwinFileLimit || !velowin::json_parse(bytes, &root, &error) || !root.is_array()) {
    std::fprintf(stderr, "VELO_DIALOG_SPEC: %s non letto (%s)\n", path.c_str(), error.empty() ? "non un array" : error.c_str());
    return;
  }
  for (std::size_t i = 0; i < root.items.size() && i < kTwinEntryLimit; ++i) t.entries.push_back(root.items[i]);
  // After the first layout: the window is shown by then, or the requests wait for it.
  schedule(0);
}

// Safe to call after the twin has started. Entries stay in the list once shown, so the answer
// remains true afterwards; it is false for an unset variable, an unreadable spec or an empty
// array.
bool run_dialog_spec_twin() {
  start_dialog_twin();
  return !twin().entries.empty();
}

}  // namespace velowinui
