// velowin: dialogs described as data. A builder fills a DlgSpec (title, up to two texts, fields,
// up to three button captions and the callbacks through which the owner reacts while the dialog
// is open) and hands it to dialog_show_spec_async; the installed dialog host shows it as a card
// of controls and, when it closes, calls the completion with the button that closed it and the
// fields as they stood then (DlgValues).
//
// The framework reaches the host only through five process-wide hooks (show, dump, post,
// refresh, dismiss), which the host installs once at start-up. Without a host every operation
// degrades quietly: show answers false and drops the completion, the dump is empty, posted work
// runs at once, refresh and dismiss do nothing.
//
// Qt-free. Texts shown to the user are UTF-16 (std::u16string); ids and dumps are UTF-8. Every
// operation and every callback runs on the user-interface thread; a worker posts with
// dialog_post_ui and calls dialog_refresh there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velowin {

// Field kinds (the names are dialog_field_kind_name's).
enum DlgKind : std::int32_t {
  kDlgHeading = 0,
  kDlgNote = 1,
  kDlgError = 2,
  kDlgSeparator = 3,
  kDlgText = 4,
  kDlgPassword = 5,
  kDlgNumber = 6,
  kDlgCombo = 7,
  kDlgCheck = 8,
  kDlgRadio = 9,
  kDlgColorWell = 10,
  kDlgAction = 11,
  kDlgPreview = 12,
  kDlgSlider = 13,
  kDlgProgress = 14,
  kDlgCanvas = 15,
  kDlgSegment = 16,
};
inline constexpr int kDlgKindCount = 17;

// "heading", "note", ... "segment"; "?" for any value outside 0..16.
const char* dialog_field_kind_name(int kind);
// The kind of a name; -1 for a name that is not one.
int dialog_field_kind_of(const std::string& name);

struct DlgField {
  std::int32_t kind = kDlgNote;
  std::string id;               // UTF-8; unique within a spec (every lookup takes the first match)
  std::u16string label;         // caption, or the text itself for heading, note and error
  std::u16string text;          // value of text, password and number fields
  std::u16string placeholder;   // hint in an empty text or number box
  std::u16string suffix;        // unit text right of the control
  std::vector<std::u16string> options;  // combo and segment items
  int index = 0;                // selected item (combo, segment), value (slider, progress)
  bool checked = false;         // check and radio
  bool enabled = true;
  bool hidden = false;          // the cell is collapsed
  bool same_row = false;        // continues the current row of the card
  std::string group;            // radio group (UTF-8)
  bool real_number = false;     // a number field also takes a leading '-' and one '.'
  double min = 0;               // slider minimum
  double max = 0;               // slider maximum (min + 1 when not above min); progress maximum (<= 0: indeterminate)
  std::uint32_t argb = 0xFF000000;  // colour well
  bool alert = false;           // heading or note in the critical colour
  int width = 0;                // preview or canvas, logical pixels (<= 0: the kind's default)
  int height = 0;
  bool multiline = false;
  bool read_only = false;       // multiline text only
  bool monospace = false;       // text and number fields
  int lines = 0;                // visible lines of a multiline text (6 when <= 0)
};

enum class DlgButton : int {
  none = 0,       // dropped before it could open
  primary = 1,    // ok_label, or an accepted on_accept
  close = 2,      // cancel_label, Escape, dialog_dismiss, any other ending
  secondary = 3,  // other_label
};

struct DlgPointerEvent {
  int action = 0;  // 0 pressed, 1 moved, 2 released, 3 pointer capture lost
  double x = 0, y = 0;  // relative to the canvas element's top-left corner, DIPs
  double width = 0, height = 0;  // the element's size
  double pressure = 1.0;  // 0..1 for a pen, 1.0 for other devices
  bool pen = false;
};

struct DlgValues {
  std::vector<DlgField> fields;  // as collected when the dialog closed; empty for DlgButton::none

  // The first field whose id equals `id` byte for byte; null when none.
  const DlgField* find(const std::string& id) const;
  std::u16string text(const std::string& id) const;  // empty when absent
  int index(const std::string& id) const;           // 0 when absent
  bool checked(const std::string& id) const;        // false when absent
  std::uint32_t argb(const std::string& id) const;  // 0xFF000000 when absent
};

struct DlgSpec {
  DlgSpec();

  std::u16string title;
  std::u16string message;      // first text of the card, semibold; omitted when empty
  std::u16string informative;  // second text, normal weight; omitted when empty
  std::vector<DlgField> fields;
  std::u16string ok_label;      // "OK"; the primary button (DlgButton::primary)
  std::u16string cancel_label;  // translated "Cancel"; empty: no close button
  std::u16string other_label;   // empty: no secondary button
  bool cancel_is_default = false;
  bool warning_icon = false;

  // Re-derives field states and whether the primary button may be pressed.
  std::function<void(std::vector<DlgField>& fields, bool* primary_enabled)> update;
  // An action button or a colour well with this id was clicked.
  std::function<void(const std::string& id, std::vector<DlgField>& fields)> on_change;
  // Draws a preview or canvas field into width x height pixels, row by row, each value
  // B,G,R,A bytes in memory with premultiplied alpha (a QImage ARGB32_Premultiplied or Cairo
  // ARGB32 pixel); false leaves the picture unchanged.
  std::function<bool(const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels)> render;
  std::function<void(const std::string& id, const DlgPointerEvent& event)> on_pointer;
  // Files dropped on the dialog (their paths), or an empty list for Ctrl+V in the dialog or a
  // paste into a multiline text field (the owner then reads the clipboard itself).
  std::function<void(const std::vector<std::u16string>& paths)> on_drop;
  // The primary button was pressed; false keeps the dialog open.
  std::function<bool(std::vector<DlgField>& fields)> on_accept;
  int tick_ms = 0;  // timer period; below 1 no timer
  std::function<void(std::vector<DlgField>& fields)> on_tick;
  // Once, when the dialog closes, after the completion callback.
  std::function<void(DlgButton button)> on_closed;
};

struct DlgDumpField {
  std::string id;
  std::string kind;  // the kind's name
  std::string text;  // see dump_field_text
  int index = 0;
  bool checked = false;
  bool enabled = true;
  std::uint32_t argb = 0xFF000000;
  bool alert = false;
  bool hidden = false;
};

// The open dialog for VELO_DIALOG_DUMP. The empty dump: open false, empty texts and lists,
// primary_enabled false, queued 0.
struct DlgDump {
  bool open = false;
  std::string title, message, informative;  // UTF-8
  std::vector<std::string> buttons;  // non-empty captions: primary, secondary, close
  bool primary_enabled = false;
  int queued = 0;  // dialogs waiting in the host's queue, not counting the open one
  // While a dialog is open: the button Return presses now and what has the keyboard focus, each
  // as "primary", "secondary", "close" or a field's id; "" for none.
  std::string default_button, focus;
  std::vector<DlgDumpField> fields;
};

using DlgDone = std::function<void(DlgButton, const DlgValues&)>;
using DialogShowHook = std::function<bool(const DlgSpec&, DlgDone)>;
using DialogDumpHook = std::function<DlgDump()>;
using DialogPostHook = std::function<void(std::function<void()>)>;

// Hands the spec and the completion to the host; false (completion destroyed uncalled) when the
// host refuses it or none is installed.
bool dialog_show_spec_async(const DlgSpec& spec, DlgDone done);
bool dialog_host_installed();
DlgDump dialog_dump();
// Later on the user-interface thread through the host; at once without one. Empty: nothing.
void dialog_post_ui(std::function<void()> fn);
// Re-collects, runs `update` and synchronises the open dialog.
void dialog_refresh();
// Closes the open dialog as DlgButton::close.
void dialog_dismiss();
// Brings the open dialog's window, and the window it belongs to, to the front; nothing without one.
void dialog_bring_forward();

void set_dialog_show_hook(DialogShowHook hook);
void set_dialog_dump_hook(DialogDumpHook hook);
void set_dialog_post_hook(DialogPostHook hook);
void set_dialog_refresh_dismiss_hooks(std::function<void()> refresh, std::function<void()> dismiss);
void set_dialog_bring_forward_hook(std::function<void()> hook);

// A dialog's shown texts (title, message, informative, button captions, and each field's label,
// placeholder, suffix and items; not the values typed or chosen) as the language `to` words them,
// where they were made in the language `from` (veloui::retranslate): a dialog that waited in the
// queue across a language change opens in the new one.
void retranslate_spec(DlgSpec& spec, const std::string& from, const std::string& to);

// -- The dump's text rules and its JSON

// The entry text of a field: password one "*" per UTF-16 unit; combo and segment the option at
// `index` ("" out of range); heading, note, error, check, radio, action, progress the label;
// slider the index in decimal; the other kinds the text.
std::string dump_field_text(const DlgField& field);
DlgDumpField dump_field(const DlgField& field);
// {"open":..,"title":..,"message":..,"informative":..,"buttons":[..],"primary_enabled":..,
//  "queued":N,"fields":[{"id","kind","text","index","checked","enabled","argb":"%08X","alert",
//  "hidden"}]}, no white space; an open dialog's has "default":..,"focus":.. before "fields".
std::string dialog_dump_json(const DlgDump& dump);
// The same with the strings escaped by `escape` (the text between the quotes), so that the
// shell's dumps share one escaper.
std::string dialog_dump_json(const DlgDump& dump, std::string (*escape)(const std::string&));
// Writes dialog_dump() to VELO_DIALOG_DUMP (atomic replacement); nothing when it is unset.
void write_dialog_dump();

}  // namespace velowin
