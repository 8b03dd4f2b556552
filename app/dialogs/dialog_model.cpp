// The dialog model: defaults, lookups, kind names, the five host hooks and the dump's text.
#include "app/dialogs/dialog_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

// Forwards dialog requests to the installed host and turns dialog state into text. Each hook sits
// in a function-local static behind an accessor; the setters overwrite it, and the public
// operations test it before calling it. The DlgValues getters all go through find, so they agree
// on which field an id means. For the dump, dump_field picks a field's text by its kind,
// dialog_dump_json builds one JSON object by appending, and write_dialog_dump puts that in a file.
// The hooks and the current escaper are shared without a lock.
constexpr const char* kKindNames[kDlgKindCount] = {"heading", "note",   "error",      "separator", "text",   "password",
                                                   "number",  "combo",  "check",      "radio",     "color_well",
                                                   "action",  "preview", "slider",    "progress",  "canvas", "segment"};

// Constructed at first use, so a setter that runs during another file's static initialisation
// still finds a live object. Setter and callers share the one object behind the returned
// reference.
DialogShowHook& show_hook() {
  static DialogShowHook hook;
  return hook;
}
DialogDumpHook& dump_hook() {
  static DialogDumpHook hook;
  return hook;
}
DialogPostHook& post_hook() {
  static DialogPostHook hook;
  return hook;
}
std::function<void()>& refresh_hook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void()>& dismiss_hook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void()>& bring_forward_hook() {
  static std::function<void()> hook;
  return hook;
}

std::string narrow(const std::u16string& text) { return text.empty() ? std::string() : velo::utf16_to_utf8(text); }

using Escape = std::string (*)(const std::string&);
// The escaper of the dump being written; null selects json_escape. It is non-null only inside the
// two-argument dialog_dump_json, because append_json_string has no parameter for it.
Escape g_escape = nullptr;

void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  out += g_escape ? g_escape(text) : json_escape(text);
  out += '"';
}

}  // namespace

// The kind is the position in kKindNames, so the table must keep the order of DlgKind: 10 gives
// "color_well". A kind added without a name would leave a null entry, which dialog_field_kind_of
// would then compare against.
const char* dialog_field_kind_name(int kind) { return kind >= 0 && kind < kDlgKindCount ? kKindNames[kind] : "?"; }

int dialog_field_kind_of(const std::string& name) {
  for (int k = 0; k < kDlgKindCount; ++k)
    if (name == kKindNames[k]) return k;
  return -1;
}

// "Cancel" is translated when the spec is constructed, so a spec kept across a language change
// holds the old word until retranslate_spec runs.
DlgSpec::DlgSpec() : ok_label(u"OK"), cancel_label(veloui::tr_wide(u"Cancel")) {}

// The result points into `fields`: it is valid only until that vector changes or the DlgValues is
// destroyed.
const DlgField* DlgValues::find(const std::string& id) const {
  for (const DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

std::u16string DlgValues::text(const std::string& id) const {
  const DlgField* f = find(id);
  return f ? f->text : std::u16string();
}

// 0 is also the index of a first item; a caller that must tell that from an absent field uses
// find.
int DlgValues::index(const std::string& id) const {
  const DlgField* f = find(id);
  return f ? f->index : 0;
}

bool DlgValues::checked(const std::string& id) const {
  const DlgField* f = find(id);
  return f && f->checked;
}

std::uint32_t DlgValues::argb(const std::string& id) const {
  const DlgField* f = find(id);
  return f ? f->argb : 0xFF000000u;
}

bool dialog_show_spec_async(const DlgSpec& spec, DlgDone done) {
  if (!show_hook()) return false;
  // The hook takes the completion by value, so from here on it belongs to the host, and a caller
  // that gets false cannot reuse what it moved in.
  return show_hook()(spec, std::move(done));
}

bool dialog_host_installed() { return bool(show_hook()); }

DlgDump dialog_dump() { return dump_hook() ? dump_hook()() : DlgDump{}; }

void dialog_post_ui(std::function<void()> fn) {
  // Invoking an empty std::function throws, so it is stopped before it can reach the host or the
  // direct call.
  if (!fn) return;
  if (post_hook()) {
    post_hook()(std::move(fn));
    return;
  }
  // Here the work finishes before dialog_post_ui returns, so a caller must not count on it being
  // deferred.
  fn();
}

void dialog_refresh() {
  if (refresh_hook()) refresh_hook()();
}

void dialog_dismiss() {
  if (dismiss_hook()) dismiss_hook()();
}

void dialog_bring_forward() {
  if (bring_forward_hook()) bring_forward_hook()();
}

void set_dialog_bring_forward_hook(std::function<void()> hook) { bring_forward_hook() = std::move(hook); }
void set_dialog_show_hook(DialogShowHook hook) { show_hook() = std::move(hook); }
void set_dialog_dump_hook(DialogDumpHook hook) { dump_hook() = std::move(hook); }
void set_dialog_post_hook(DialogPostHook hook) { post_hook() = std::move(hook); }
void set_dialog_refresh_dismiss_hooks(std::function<void()> refresh, std::function<void()> dismiss) {
  refresh_hook() = std::move(refresh);
  dismiss_hook() = std::move(dismiss);
}

std::string dump_field_text(const DlgField& field) {
  switch (field.kind) {
    case kDlgPassword:
      // Keeps the typed password out of the dump while its length stays visible. A character
      // stored as a surrogate pair gives two stars.
      return std::string(field.text.size(), '*');
    case kDlgCombo:
    case kDlgSegment:
      // With three options, index 2 gives the last one, while 3 and -1 both fall through to the
      // empty string.
      if (field.index >= 0 && std::size_t(field.index) < field.options.size()) return narrow(field.options[field.index]);
      return {};
    case kDlgHeading:
    case kDlgNote:
    case kDlgError:
    case kDlgCheck:
    case kDlgRadio:
    case kDlgAction:
    case kDlgProgress:
      return narrow(field.label);
    case kDlgSlider:
      return std::to_string(field.index);
    // Text, number, separator, colour well, preview and canvas end here, and so does a kind
    // outside the enum.
    default:
      return narrow(field.text);
  }
}

DlgDumpField dump_field(const DlgField& field) {
  DlgDumpField e;
  e.id = field.id;
  e.kind = dialog_field_kind_name(field.kind);
  e.text = dump_field_text(field);
  e.index = field.index;
  e.checked = field.checked;
  e.enabled = field.enabled;
  e.argb = field.argb;
  e.alert = field.alert;
  e.hidden = field.hidden;
  return e;
}

std::string dialog_dump_json(const DlgDump& dump) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "{\"open\":";
  out += flag(dump.open);
  out += ",\"title\":";
  append_json_string(out, dump.title);
  out += ",\"message\":";
  append_json_string(out, dump.message);
  out += ",\"informative\":";
  append_json_string(out, dump.informative);
  out += ",\"buttons\":[";
  for (std::size_t i = 0; i < dump.buttons.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, dump.buttons[i]);
  }
  out += "],\"primary_enabled\":";
  out += flag(dump.primary_enabled);
  out += ",\"queued\":" + std::to_string(dump.queued);
  if (dump.open) {
    out += ",\"default\":";
    append_json_string(out, dump.default_button);
    out += ",\"focus\":";
    append_json_string(out, dump.focus);
  }
  out += ",\"fields\":[";
  for (std::size_t i = 0; i < dump.fields.size(); ++i) {
    const DlgDumpField& f = dump.fields[i];
    if (i) out += ',';
    out += "{\"id\":";
    append_json_string(out, f.id);
    out += ",\"kind\":";
    append_json_string(out, f.kind);
    out += ",\"text\":";
    append_json_string(out, f.text);
    out += ",\"index\":" + std::to_string(f.index);
    out += ",\"checked\":";
    out += flag(f.checked);
    out += ",\"enabled\":";
    out += flag(f.enabled);
    char argb[16];
    // Eight digits and the terminator need 9 of the 16 bytes. Opaque black becomes "FF000000",
    // written as a JSON string because JSON has no hexadecimal numbers.
    std::snprintf(argb, sizeof argb, "%08X", unsigned(f.argb));
    out += ",\"argb\":\"";
    out += argb;
    out += "\",\"alert\":";
    out += flag(f.alert);
    out += ",\"hidden\":";
    out += flag(f.hidden);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string dialog_dump_json(const DlgDump& dump, std::string (*escape)(const std::string&)) {
  // The previous escaper is put back rather than null, so a nested call leaves the outer dump's
  // escaper in place. A null `escape` gives the same text as the one-argument form.
  const Escape before = g_escape;
  g_escape = escape;
  std::string out = dialog_dump_json(dump);
  g_escape = before;
  return out;
}

void write_dialog_dump() {
  // An automation variable counts as set when non-empty and shorter than 1024 bytes.
  const char* path = std::getenv("VELO_DIALOG_DUMP");
  if (!path || !*path || std::strlen(path) >= 1024) return;
  // The host is asked for its dump only after the path has passed, so nothing is collected when
  // the variable is unset.
  velo::write_file_atomically(path, dialog_dump_json(dialog_dump()), nullptr);
}

void retranslate_spec(DlgSpec& spec, const std::string& from, const std::string& to) {
  if (from == to) return;
  // The translation works on UTF-8, hence the conversion both ways. Empty texts are skipped and
  // stay empty, which matters because an empty caption means that there is no such button.
  const auto again = [&](std::u16string& text) {
    if (!text.empty())
      text = velo::utf8_decode_to_utf16(veloui::retranslate(velo::utf16_to_utf8(text), from, to));
  };
  for (std::u16string* text : {&spec.title, &spec.message, &spec.informative, &spec.ok_label, &spec.cancel_label,
                               &spec.other_label})
    again(*text);
  for (DlgField& f : spec.fields) {
    for (std::u16string* text : {&f.label, &f.placeholder, &f.suffix}) again(*text);
    for (std::u16string& option : f.options) again(option);
  }
}

}  // namespace velowin
