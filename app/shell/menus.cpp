// The seven menus as a table, the registry of names and ids, texts and accelerators.
#include "app/shell/menus.h"

#include "app/shell/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace {

// The tables below are flat lists that build_menu_bar reads top to bottom. kSubmenu opens a nested
// popup that takes the rows after it until the matching kEnd. kRecent adds a submenu that starts
// empty and has no kEnd. kNewDocument shows nothing and only gives its name an id.
enum RowKind { kItem, kSeparator, kSubmenu, kEnd, kRecent, kNewDocument };
// Rows that exist only with the render-compare tools.
enum RowGate { kShown, kWithCompareTools };

// Fields that a kind does not use hold "" rather than null, because they are turned into
// std::string when the bar is built.
struct MenuRow {
  RowKind kind;
  // Source text that is looked up for translation at display time, so changing it also changes the
  // translation key.
  const char* title;
  const char* name;
  // Shown to the user as written and also parsed into key entries; " / " separates alternatives.
  const char* accel;
  // Each row is gated by itself. Gating a kSubmenu means gating its contents and its kEnd too, or
  // the nesting goes out of step.
  RowGate gate;
};

// Row order is both display order and the order in which ids are handed out. Inserting a row
// shifts the ids after it, so code should hold on to command names, not numbers.
constexpr MenuRow kFileMenu[] = {
    {kItem, "Open\xE2\x80\xA6", "openDocument:", "Ctrl+O", kShown},
    {kRecent, "Open Recent", "", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Close", "performClose:", "Ctrl+W", kShown},
    {kItem, "Save", "saveDocument:", "Ctrl+S", kShown},
    {kItem, "Save As\xE2\x80\xA6", "saveDocumentAs:", "Ctrl+Shift+S", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Place\xE2\x80\xA6", "x_place", "Ctrl+Shift+I", kShown},
    {kSeparator, "", "", "", kShown},
    {kSubmenu, "Export", "", "", kShown},
    {kItem, "Export PDF\xE2\x80\xA6", "x_export_pdf", "Ctrl+E", kShown},
    {kItem, "Export PNG\xE2\x80\xA6", "x_export_png", "Ctrl+Shift+E", kShown},
    {kItem, "Export TIFF\xE2\x80\xA6", "x_export_tiff", "Ctrl+Alt+E", kShown},
    {kItem, "Export JPEG\xE2\x80\xA6", "x_export_jpeg", "Ctrl+Alt+Shift+E", kShown},
    {kItem, "Export with Compression\xE2\x80\xA6", "x_export_compressed", "", kShown},
    {kItem, "Export Word (.docx)\xE2\x80\xA6", "x_export_docx", "", kShown},
    {kEnd, "", "", "", kShown},
    {kItem, "Share\xE2\x80\xA6", "x_share_document", "Ctrl+Alt+S", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Digitally Sign\xE2\x80\xA6", "x_sign_document", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Preferences\xE2\x80\xA6", "showAppSettings:", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Page Setup\xE2\x80\xA6", "runPageLayout:", "Ctrl+Shift+P", kShown},
    {kItem, "Print\xE2\x80\xA6", "x_print", "Ctrl+P", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Exit", "terminate:", "Alt+F4", kShown},
    {kNewDocument, "", "newDocument:", "", kShown},
};

// "Del" is accepted without a modifier because it is a named key; Backspace for the same command
// comes from the extras in build_menu_bar.
constexpr MenuRow kEditMenu[] = {
    {kItem, "Undo", "undo:", "Ctrl+Z", kShown},
    {kItem, "Redo", "redo:", "Ctrl+Shift+Z", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Cut", "cut:", "Ctrl+X", kShown},
    {kItem, "Copy", "copy:", "Ctrl+C", kShown},
    {kItem, "Paste", "paste:", "Ctrl+V", kShown},
    {kItem, "Paste In Front", "x_paste_in_front", "", kShown},
    {kItem, "Paste In Back", "x_paste_in_back", "Ctrl+B", kShown},
    {kItem, "Clear", "delete:", "Del", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Select All", "x_select_all", "Ctrl+A", kShown},
    {kItem, "Deselect All", "x_deselect_all", "Ctrl+Shift+A", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Find\xE2\x80\xA6", "x_find_text", "Ctrl+F", kShown},
    {kItem, "Find Next", "x_find_next", "", kShown},
    {kItem, "Find Previous", "x_find_previous", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Add Note", "x_add_note", "", kShown},
    {kItem, "Show Notes on Page", "x_show_notes", "", kShown},
    {kItem, "Record Sound\xE2\x80\xA6", "x_record_sound", "", kShown},
    {kSubmenu, "Add Stamp", "", "", kShown},
    {kItem, "Approved", "x_add_stamp_approved", "", kShown},
    {kItem, "Draft", "x_add_stamp_draft", "", kShown},
    {kItem, "Confidential", "x_add_stamp_confidential", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Custom\xE2\x80\xA6", "x_add_stamp_custom", "", kShown},
    {kEnd, "", "", "", kShown},
    {kItem, "Sign Every Signing Spot\xE2\x80\xA6", "x_sign_all_spots", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kSubmenu, "Redact", "", "", kShown},
    {kItem, "Mark Selected Text for Redaction", "x_edit_redact_mark_selection", "", kShown},
    {kItem, "Mark Area for Redaction\xE2\x80\xA6", "x_edit_redact_mark_area", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Apply Redactions\xE2\x80\xA6", "x_edit_redact_apply", "", kShown},
    {kItem, "Remove All Redaction Marks", "x_edit_redact_unmark_all", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Redact Selected Text Now", "x_edit_redact_selection", "", kShown},
    {kItem, "Redact Area Now\xE2\x80\xA6", "x_edit_redact_area", "", kShown},
    {kEnd, "", "", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Assign Profile\xE2\x80\xA6", "x_assign_profile", "", kShown},
    {kItem, "Keyboard Shortcuts\xE2\x80\xA6", "x_keyboard_shortcuts", "Ctrl+Alt+Shift+K", kShown},
};

constexpr MenuRow kLayoutMenu[] = {
    {kItem, "Organize Pages", "x_layout_organize_pages", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Crop Pages\xE2\x80\xA6", "x_layout_crop_pages", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Bates Numbering\xE2\x80\xA6", "x_layout_bates_numbering", "", kShown},
    {kItem, "Header and Footer\xE2\x80\xA6", "x_layout_header_footer", "", kShown},
    {kItem, "Watermark\xE2\x80\xA6", "x_layout_watermark", "", kShown},
    {kItem, "Remove Watermarks", "x_layout_remove_watermarks", "", kShown},
    {kItem, "Recognize Text (OCR)\xE2\x80\xA6", "x_layout_recognize_text", "", kShown},
    {kSeparator, "", "", "", kShown},
    // The second keys for desktops that keep Ctrl+Alt+arrows to switch workspaces (openbox, Xfce,
    // older GNOME); they are the rotation keys of the desktop's own PDF viewers.
    {kItem, "Rotate Pages Clockwise", "x_layout_rotate_pages_cw", "Ctrl+Alt+\xE2\x86\x92 / Ctrl+\xE2\x86\x92", kShown},
    {kItem, "Rotate Pages Counterclockwise", "x_layout_rotate_pages_ccw", "Ctrl+Alt+\xE2\x86\x90 / Ctrl+\xE2\x86\x90", kShown},
    {kItem, "Rotate Pages 180\xC2\xB0", "x_layout_rotate_pages_180", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Extract Pages\xE2\x80\xA6", "x_layout_extract_pages", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Go to Page\xE2\x80\xA6", "x_goto_page", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "First Page", "x_first_page", "Ctrl+Shift+PgUp", kShown},
    {kItem, "Previous Page", "x_prev_page", "Shift+PgUp", kShown},
    {kItem, "Next Page", "x_next_page", "Shift+PgDn", kShown},
    {kItem, "Last Page", "x_last_page", "Ctrl+Shift+PgDn", kShown},
};

// Bracket shortcuts name the unshifted key, so "Ctrl+Shift+]" becomes the "]" key with Control and
// Shift held.
constexpr MenuRow kObjectMenu[] = {
    {kSubmenu, "Arrange", "", "", kShown},
    {kItem, "Bring To Front", "x_bring_to_front", "Ctrl+Shift+]", kShown},
    {kItem, "Bring Forward", "x_bring_forward", "Ctrl+]", kShown},
    {kItem, "Send Backward", "x_send_backward", "Ctrl+[", kShown},
    {kItem, "Send To Back", "x_send_to_back", "Ctrl+Shift+[", kShown},
    {kEnd, "", "", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Group", "x_group", "Ctrl+G", kShown},
    {kItem, "Ungroup", "x_ungroup", "Ctrl+U", kShown},
    {kItem, "Lock", "x_lock_selection", "Ctrl+Shift+2", kShown},
    {kItem, "Unlock All", "x_unlock_all", "Ctrl+Alt+2", kShown},
};

// The part after the colon in the page display names belongs to the name, so each mode has its own
// id and its own check mark. "Ctrl++" and "Ctrl+-" are display text only: the parser rejects "+"
// and "-", and the extras supply those keys.
constexpr MenuRow kViewMenu[] = {
    {kSubmenu, "Page Display", "", "", kShown},
    {kItem, "Single Page", "x_set_page_display:single", "", kShown},
    {kItem, "Continuous", "x_set_page_display:continuous", "", kShown},
    {kItem, "Continuous - Facing", "x_set_page_display:facing", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Show Cover Page", "x_toggle_facing_cover", "", kShown},
    {kEnd, "", "", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Zoom In", "x_zoom_in", "Ctrl++", kShown},
    {kItem, "Zoom Out", "x_zoom_out", "Ctrl+-", kShown},
    {kItem, "Actual Size", "x_actual_size", "Ctrl+0", kShown},
    {kItem, "Fit Page in Window", "x_zoom_fit", "Ctrl+Alt+0", kShown},
    {kItem, "Fit Spread in Window", "x_fit_spread", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Hide Template", "x_hide_template", "Ctrl+Shift+W", kShown},
    {kItem, "Show Rulers", "x_view_rulers", "Ctrl+R", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Show Pages Sidebar", "x_view_pages_sidebar", "Ctrl+Alt+P", kShown},
    {kItem, "Rendering Test\xE2\x80\xA6", "x_rendering_test", "Ctrl+Alt+R", kWithCompareTools},
    {kItem, "Automatic Rendering Test", "x_toggle_auto_rendering_test", "", kWithCompareTools},
};

// The popup built from this table is also kept as special submenu 1.
constexpr MenuRow kWindowMenu[] = {
    {kItem, "Minimize", "performMiniaturize:", "", kShown},
    {kItem, "Zoom", "performZoom:", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Bring All to Front", "arrangeInFront:", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Swatches", "x_toggle_swatches_palette", "F5", kShown},
    {kItem, "Text", "x_toggle_text_palette", "Ctrl+T", kShown},
    {kItem, "Info", "x_toggle_info_palette", "Ctrl+9", kShown},
    {kItem, "Pages", "x_toggle_pages_palette", "", kShown},
    {kItem, "Separations", "x_toggle_separations_palette", "", kShown},
    {kItem, "Bookmarks", "x_toggle_bookmarks_palette", "", kShown},
    {kItem, "Annotations", "x_toggle_annotations_palette", "", kShown},
    {kItem, "Signatures", "x_toggle_signatures_palette", "", kShown},
    {kItem, "Edit", "x_toggle_edit_palette", "", kShown},
    {kItem, "Tags", "x_toggle_tags_palette", "", kShown},
    {kItem, "Document Info", "x_toggle_doc_info_palette", "", kShown},
    {kItem, "Performance", "x_toggle_performance_palette", "", kWithCompareTools},
    {kItem, "AI Console", "x_toggle_ai_console", "F7", kShown},
    {kItem, "Feedback", "x_toggle_feedback_palette", "Ctrl+Alt+F", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Reset Palettes\xE2\x80\xA6", "x_reset_palettes", "", kShown},
};

constexpr MenuRow kHelpMenu[] = {
    {kItem, "Velomark Help", "x_show_help", "F1", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "Send Feedback\xE2\x80\xA6", "x_send_feedback", "", kShown},
    {kItem, "Open Sample Document", "x_open_sample_document", "", kShown},
    {kSeparator, "", "", "", kShown},
    {kItem, "About Velomark", "x_about", "", kShown},
    {kItem, "Check for Updates\xE2\x80\xA6", "x_check_for_updates", "", kShown},
};

struct TopMenu {
  const char* title;
  const MenuRow* rows;
  std::size_t count;
};

// N is deduced from the array, so a table can grow without a row count to keep in step.
template <std::size_t N>
constexpr TopMenu top(const char* title, const MenuRow (&rows)[N]) {
  return TopMenu{title, rows, N};
}

// Here "&" marks the mnemonic letter, while in row titles it is a literal character that gets
// doubled. build_menu_bar compares against "&Window" to find the special popup, so that title must
// change in both places.
const TopMenu kMenus[] = {
    top("&File", kFileMenu),     top("&Edit", kEditMenu), top("&Layout", kLayoutMenu), top("&Object", kObjectMenu),
    top("&View", kViewMenu),     top("&Window", kWindowMenu), top("&Help", kHelpMenu),
};

struct MenuBarSlot {
  // Null until the first build_menu_bar; owns the whole menu tree.
  std::unique_ptr<velowinui::MenuModel> bar;
  // Stays set until take_menu_changed reads it, so several changes in a row collapse into one
  // notice.
  bool changed = false;
  std::shared_ptr<const AcceleratorTable> table;
};

// A function-local static is created on first use, so callers do not depend on the initialization
// order of other globals.
MenuBarSlot& slot() {
  static MenuBarSlot s;
  return s;
}

// Hands the window layer callbacks into the registry. They capture nothing and read the registry
// on each call, so they keep working after a rebuild replaces its contents.
void install_lookup() {
  velowinui::MenuCommandLookup lookup;
  lookup.name = [](std::uint32_t id) { return menu_command_name(int(id)); };
  lookup.labels = [](std::uint32_t id, std::string* title, std::string* accel) {
    return menu_command_labels(int(id), title, accel);
  };
  // Submenus are identified by address. The stored titles are raw, with the "&" still in the
  // top-level ones, hence the cleaning; an unknown submenu gives an empty string.
  lookup.submenu_title = [](const velowinui::MenuModel* submenu) {
    const auto& titles = menu_registry().submenu_titles;
    const auto it = titles.find(submenu);
    return it == titles.end() ? std::string() : velowinui::clean_menu_label(it->second);
  };
  // The returned pointer is borrowed: the registry keeps the submenu alive, and a rebuild replaces
  // it.
  lookup.special_submenu = [](int index) -> const velowinui::MenuModel* { return menu_special_submenu(index).get(); };
  velowinui::set_menu_command_lookup(std::move(lookup));
}

// The code points of a UTF-8 text (ill-formed bytes count one each).
std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (char16_t unit : velo::utf8_decode_to_utf16(text)) out.push_back(unit);
  // Surrogate pairs stay two units: no accelerator key lies beyond the first plane.
  return out;
}

// Virtual keys of the characters a US layout types without shift (the window layer's mapping).
int unshifted_key_of(char32_t c) {
  switch (c) {
    case '[':
      return velowinui::VK_OEM_4;
    case ']':
      return velowinui::VK_OEM_6;
    case ';':
      return velowinui::VK_OEM_1;
    case '\'':
      return velowinui::VK_OEM_7;
    default:
      return 0;
  }
}

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// The single registry behind all the functions here. A rebuild assigns a fresh value to the same
// object, so references to it stay valid but iterators and pointers to its entries do not.
MenuRegistry& menu_registry() {
  static MenuRegistry r;
  return r;
}

// Returns 0 for an empty or unregistered name. Callers use 0 as "no such command" and do nothing.
int menu_command_id(const std::string& name) {
  if (name.empty()) return 0;
  const MenuRegistry& r = menu_registry();
  const auto it = r.ids_by_name.find(name);
  return it == r.ids_by_name.end() ? 0 : it->second;
}

std::string menu_command_name(int id) {
  const MenuRegistry& r = menu_registry();
  const auto it = r.names_by_id.find(id);
  return it == r.names_by_id.end() ? std::string() : it->second;
}

// Yields the source title, not the translated one. Either output may be null, and both are left
// untouched when the id has no labels.
bool menu_command_labels(int id, std::string* title, std::string* accel) {
  const MenuRegistry& r = menu_registry();
  const auto it = r.labels_by_id.find(id);
  if (it == r.labels_by_id.end()) return false;
  if (title) *title = it->second.title;
  if (accel) *accel = it->second.accel;
  return true;
}

// Asking again for a known name returns its existing id, so several items can share a command.
// Both maps are written together, which keeps them exact inverses; an empty name gets 0 and is not
// registered.
int assign_menu_command_id(const std::string& name) {
  if (name.empty()) return 0;
  MenuRegistry& r = menu_registry();
  if (const auto it = r.ids_by_name.find(name); it != r.ids_by_name.end()) return it->second;
  const int id = r.next_id++;
  r.ids_by_name[name] = id;
  r.names_by_id[id] = name;
  return id;
}

// Translates first, then doubles each "&" so the menu shows it instead of taking it as a mnemonic
// mark. The tab starts the shortcut column: with no translation, "R&D" and "Ctrl+R" give "R&&D", a
// tab and "Ctrl+R".
std::string menu_display_text(const std::string& title, const std::string& accel) {
  std::string text;
  for (const char c : veloui::tr_string(title)) {
    text += c;
    if (c == '&') text += '&';
  }
  if (!accel.empty()) text += "\t" + accel;
  return text;
}

// Translates a top-level title while keeping its mnemonic letter usable. "&Edit" translated as
// "Bearbeiten" becomes "B&earbeiten", at the first matching letter; "&File" translated as "Datei"
// has no F and becomes "Datei(&F)".
std::string menu_top_title(const std::string& title) {
  std::string plain;
  char mnemonic = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    // Only the first marked letter becomes the mnemonic. An "&" at the very end marks nothing and
    // is kept as text.
    if (title[i] == '&' && i + 1 < title.size()) {
      if (!mnemonic) mnemonic = title[i + 1];
      continue;
    }
    plain += title[i];
  }
  const std::string& translated = veloui::tr_string(plain);
  // Without a translation the original title is returned, with its mark exactly where the table
  // put it.
  if (translated == plain) return title;
  std::string escaped;
  for (const char c : translated) {
    escaped += c;
    if (c == '&') escaped += '&';
  }
  if (!mnemonic) return escaped;
  // Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through unchanged.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    // Steps over both halves of a doubled "&", so the mark is not inserted inside the pair.
    if (escaped[i] == '&') {
      ++i;
      continue;
    }
    if (lower(escaped[i]) == lower(mnemonic)) return escaped.substr(0, i) + "&" + escaped.substr(i);
  }
  const char upper = mnemonic >= 'a' && mnemonic <= 'z' ? char(mnemonic - 'a' + 'A') : mnemonic;
  return escaped + "(&" + std::string(1, upper) + ")";
}

// Splits on " / " with its spaces, so a bare "/" does not separate. Text without the separator
// gives one entry, and empty text gives none.
std::vector<std::string> accelerator_alternatives(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  static const std::string kOr = " / ";
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(kOr, from)) != std::string::npos; from = at + kOr.size())
    out.push_back(text.substr(from, at - from));
  out.push_back(text.substr(from));
  return out;
}

// Turns one shortcut text into a key entry: "Ctrl+Shift+S" gives the Control and Shift flags with
// key 'S'. On failure *out is not written; a null out just tests whether the text parses.
bool parse_accelerator(const std::string& text, int command, Accel* out) {
  Accel a;
  a.fVirt = FVIRTKEY;
  // The entry has 16 bits for the command, so ids must stay below 65536 to come back unchanged
  // from match_accelerator.
  a.cmd = std::uint16_t(command);
  std::string rest = text;
  // Repeats until a pass strips nothing, so modifiers may come in any order: "Shift+Ctrl+S" loses
  // Shift in the first pass and Ctrl in the second.
  for (bool stripped = true; stripped;) {
    stripped = false;
    // The size test leaves at least one character as the key, so "Ctrl++" strips to "+" and not to
    // nothing.
    if (starts_with(rest, "Ctrl+") && rest.size() > 5) {
      a.fVirt |= FCONTROL;
      rest.erase(0, 5);
      stripped = true;
    }
    if (starts_with(rest, "Alt+") && rest.size() > 4) {
      a.fVirt |= FALT;
      rest.erase(0, 4);
      stripped = true;
    }
    if (starts_with(rest, "Shift+") && rest.size() > 6) {
      a.fVirt |= FSHIFT;
      rest.erase(0, 6);
      stripped = true;
    }
  }
  if (rest.empty()) return false;
  const std::u32string chars = code_points(rest);
  int key = 0;
  if (chars.size() == 1) {
    // A single character without a modifier is refused, since such an entry would swallow ordinary
    // typing. Named keys and F keys do not pass through this test.
    if (a.fVirt == FVIRTKEY) return false;
    const char32_t c = chars[0];
    // Virtual key codes of letters and digits equal their uppercase ASCII codes. Lowercase letters
    // are not recognized.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      key = int(c);
    else if (c == '[' || c == ']' || c == ';')
      key = unshifted_key_of(c);
    else if (c == '"')
      key = unshifted_key_of('\'');  // the key that types it with shift
    else if (c == 0x2192)
      key = velowinui::VK_RIGHT;
    else if (c == 0x2190)
      key = velowinui::VK_LEFT;
  } else if (rest[0] == 'F' && rest.size() <= 3 && rest.find_first_not_of("0123456789", 1) == std::string::npos) {
    // A lone "F" took the single-character branch, so there is at least one digit here, and at
    // most two, which std::stoi can always convert. F0 and F13 upwards leave key at 0 and fail
    // below.
    const int n = std::stoi(rest.substr(1));
    if (n >= 1 && n <= 12) key = velowinui::VK_F1 + n - 1;
  } else if (rest == "Canc" || rest == "Del") {
    key = velowinui::VK_DELETE;
  } else if (rest == "Esc") {
    key = velowinui::VK_ESCAPE;
  } else if (rest == "PgUp") {
    key = velowinui::VK_PRIOR;
  } else if (rest == "PgDn") {
    key = velowinui::VK_NEXT;
  }
  if (key == 0) return false;
  a.key = std::uint16_t(key);
  if (out) *out = a;
  return true;
}

// Appends an item and registers its labels and keys. An empty name still yields a visible item,
// but with id 0 and nothing registered. If a name is added twice, both items share the id and the
// later labels replace the earlier ones.
int add_menu_item(velowinui::MenuModel& menu, const std::string& title, const std::string& name,
                  const std::string& accel) {
  const int id = assign_menu_command_id(name);
  velowinui::MenuItem item;
  item.id = std::uint32_t(id);
  item.text = menu_display_text(title, accel);
  // Items start grayed; enable_menu_command turns them on by name.
  item.grayed = true;
  menu.append(std::move(item));
  if (id == 0) return 0;
  MenuRegistry& r = menu_registry();
  // Keeps the untranslated title, so retranslate_menu can produce the text again in another
  // language.
  r.labels_by_id[id] = MenuLabels{title, accel};
  // Each alternative gets its own entry for the same id. One that does not parse is still shown in
  // the menu but has no key from here.
  for (const std::string& keys : accelerator_alternatives(accel)) {
    Accel a;
    if (parse_accelerator(keys, id, &a)) r.accelerators.push_back(a);
  }
  return id;
}

std::shared_ptr<velowinui::MenuModel> add_submenu(velowinui::MenuModel& menu, const std::string& title) {
  std::shared_ptr<velowinui::MenuModel> sub = menu.append_submenu(menu_display_text(title, ""));
  // Keyed by address, which is how both the lookup callback and retranslation find the title
  // again.
  menu_registry().submenu_titles[sub.get()] = title;
  return sub;
}

// Builds the bar from the tables and returns a pointer that slot() owns. The installed accelerator
// table is not touched here, so after a rebuild a new one has to be created and set for its ids to
// match.
velowinui::MenuModel* build_menu_bar() {
  MenuRegistry& r = menu_registry();
  // Must come before any item is added: it drops the old names, labels, submenus and accelerators
  // together. Ids are handed out afresh, so ids taken before a rebuild have to be looked up again
  // by name.
  r = MenuRegistry();
  MenuBarSlot& s = slot();
  // Destroys the previous bar, so pointers returned earlier are no longer valid.
  s.bar = std::make_unique<velowinui::MenuModel>();
  const bool compare = render_compare_tools();
  for (const TopMenu& m : kMenus) {
    std::shared_ptr<velowinui::MenuModel> popup = s.bar->append_submenu(menu_top_title(m.title));
    r.submenu_titles[popup.get()] = m.title;
    if (std::string(m.title) == "&Window") r.special[1] = popup;
    // The last element is the menu that receives rows. The popup sits at the bottom and must stay
    // there, so each kEnd needs an earlier kSubmenu; one too many would leave back() with an empty
    // vector.
    std::vector<std::shared_ptr<velowinui::MenuModel>> stack{popup};
    for (std::size_t i = 0; i < m.count; ++i) {
      const MenuRow& row = m.rows[i];
      // A skipped row gets no id either, so enabling or checking its command by name does nothing.
      if (row.gate == kWithCompareTools && !compare) continue;
      velowinui::MenuModel& into = *stack.back();
      switch (row.kind) {
        case kItem:
          add_menu_item(into, row.title, row.name, row.accel);
          break;
        case kSeparator:
          into.append_separator();
          break;
        case kSubmenu:
          stack.push_back(add_submenu(into, row.title));
          break;
        case kEnd:
          stack.pop_back();
          break;
        case kRecent:
          // Not pushed on the stack, so the following rows go on into the parent menu. Its
          // contents are filled elsewhere through special submenu 0.
          r.special[0] = add_submenu(into, row.title);
          break;
        case kNewDocument:
          // The name gets an id without an item or labels, so it can be resolved as a command
          // while menu_command_labels returns false for it.
          assign_menu_command_id(row.name);
          break;
      }
    }
  }
  // Keys the texts cannot express.
  struct Extra {
    const char* name;
    std::uint8_t fvirt;
    int key;
  };
  // These go in after the keys parsed from the tables, and match_accelerator takes the first hit,
  // so a table shortcut wins over an extra with the same keys.
  const Extra extras[] = {
      {"redo:", FVIRTKEY | FCONTROL, 'Y'},
      {"x_zoom_in", FVIRTKEY | FCONTROL, velowinui::VK_ADD},
      {"x_zoom_in", FVIRTKEY | FCONTROL, velowinui::VK_OEM_PLUS},
      // Ctrl++ as the menu shows it: Shift makes the "=" key's "+" on a US keyboard.
      {"x_zoom_in", FVIRTKEY | FCONTROL | FSHIFT, velowinui::VK_OEM_PLUS},
      {"x_zoom_out", FVIRTKEY | FCONTROL, velowinui::VK_SUBTRACT},
      {"x_zoom_out", FVIRTKEY | FCONTROL, velowinui::VK_OEM_MINUS},
      {"delete:", FVIRTKEY, velowinui::VK_BACK},
  };
  // An extra whose name has no id is skipped, so no entry carries command 0.
  for (const Extra& e : extras)
    if (const int id = menu_command_id(e.name))
      r.accelerators.push_back(Accel{e.fvirt, std::uint16_t(e.key), std::uint16_t(id)});
  install_lookup();
  s.changed = true;
  return s.bar.get();
}

namespace {

// Walks the tree and rebuilds each text from its stored source title, so repeated language changes
// do not translate a translation. Items without a registered title keep their text. top selects
// the mnemonic handling for the bar itself.
void retranslate_menu(velowinui::MenuModel& menu, bool top) {
  const MenuRegistry& r = menu_registry();
  for (std::size_t i = 0; i < menu.size(); ++i) {
    // Works on a copy, because the item is removed and inserted again below and has to bring its
    // state and submenu pointer along.
    velowinui::MenuItem item = menu.items()[i];
    std::string text = item.text;
    if (item.submenu) {
      if (const auto it = r.submenu_titles.find(item.submenu.get()); it != r.submenu_titles.end())
        text = top ? menu_top_title(it->second) : menu_display_text(it->second, "");
      retranslate_menu(*item.submenu, false);
    } else if (const auto it = r.labels_by_id.find(int(item.id)); item.id && it != r.labels_by_id.end()) {
      text = menu_display_text(it->second.title, it->second.accel);
    }
    // Unchanged items stay in place. For the others, removing and inserting at the same index
    // keeps the order and the size, so the loop index remains valid.
    if (text == item.text) continue;
    item.text = std::move(text);
    menu.remove_at(i);
    menu.insert(i, std::move(item));
  }
}

}  // namespace

void retranslate_menu_bar() {
  MenuBarSlot& s = slot();
  if (!s.bar) return;
  retranslate_menu(*s.bar, true);
  s.changed = true;
}

// Builds the bar on first use; menu_bar_exists asks the same question without that side effect.
velowinui::MenuModel* shell_menu_bar() {
  if (!slot().bar) build_menu_bar();
  return slot().bar.get();
}

bool menu_bar_exists() { return slot().bar != nullptr; }

void mark_menu_changed() { slot().changed = true; }

// Reading clears the flag, so a second call returns false until something changes again. With two
// readers, one would miss changes.
bool take_menu_changed() {
  const bool changed = slot().changed;
  slot().changed = false;
  return changed;
}

// Sets the gray state by name; an unknown name or a null bar is ignored. The changed flag is
// raised only when the state really flips, so calling this on every update is cheap for whoever
// watches the flag.
void enable_menu_command(velowinui::MenuModel* bar, const std::string& name, bool enabled) {
  const int id = menu_command_id(name);
  if (!id || !bar) return;
  const std::int32_t before = bar->state(std::uint32_t(id));
  // A negative state offers no earlier value to compare with, so the item is left alone and a
  // change is reported to be on the cautious side.
  if (before < 0) {
    mark_menu_changed();
    return;
  }
  // An item counts as enabled only when neither flag is set.
  const bool was = (before & (velowinui::MF_GRAYED | velowinui::MF_DISABLED)) == 0;
  bar->set_grayed(std::uint32_t(id), !enabled);
  if (was != enabled) mark_menu_changed();
}

void check_menu_command(velowinui::MenuModel* bar, const std::string& name, bool checked) {
  const int id = menu_command_id(name);
  if (!id || !bar) return;
  const std::int32_t before = bar->state(std::uint32_t(id));
  if (before < 0) {
    mark_menu_changed();
    return;
  }
  bar->set_checked(std::uint32_t(id), checked);
  if (((before & velowinui::MF_CHECKED) != 0) != checked) mark_menu_changed();
}

// Replaces the source title and keeps the shortcut. title is the untranslated text, since it is
// translated for display and stored for later retranslation. An empty title is ignored.
void set_menu_command_title(velowinui::MenuModel* bar, const std::string& name, const std::string& title) {
  const int id = menu_command_id(name);
  if (!id || !bar || title.empty()) return;
  MenuRegistry& r = menu_registry();
  const auto it = r.labels_by_id.find(id);
  const std::string accel = it == r.labels_by_id.end() ? std::string() : it->second.accel;
  if (!bar->set_text(std::uint32_t(id), menu_display_text(title, accel))) mark_menu_changed();
  // The comparison has to precede the assignment below, which overwrites the entry that the
  // iterator points to; afterwards the titles would always be equal.
  if (it == r.labels_by_id.end() || it->second.title != title) mark_menu_changed();
  r.labels_by_id[id] = MenuLabels{title, accel};
}

// Index 0 is the recent files submenu and 1 the Window popup. The result is null for other indexes
// and before the bar is built.
std::shared_ptr<velowinui::MenuModel> menu_special_submenu(int index) {
  if (index < 0 || index > 1) return nullptr;
  return menu_registry().special[index];
}

void delete_menu_items_from(velowinui::MenuModel* menu, std::size_t position) {
  if (!menu) return;
  // Removes from the end so the remaining positions do not shift. A position at or past the size
  // removes nothing. Registry entries of the removed items stay.
  for (std::size_t n = menu->size(); n > position; --n) menu->remove_at(n - 1);
}

// Copies the current entries, so later registry changes do not reach a table already handed out.
// Returns null when there are no entries.
std::shared_ptr<const AcceleratorTable> create_accelerator_table() {
  const MenuRegistry& r = menu_registry();
  if (r.accelerators.empty()) return nullptr;
  auto table = std::make_shared<AcceleratorTable>();
  table->entries = r.accelerators;
  return table;
}

void set_accelerator_table(std::shared_ptr<const AcceleratorTable> table) { slot().table = std::move(table); }
// Borrowed pointer: it may dangle once set_accelerator_table installs another table, and it is
// null if none was set.
const AcceleratorTable* accelerator_table() { return slot().table.get(); }

// Returns the command id for a key press, or 0 for no match. Key presses with Alt held arrive as
// WM_SYSKEYDOWN, so both messages are needed for the Alt shortcuts.
int match_accelerator(const AcceleratorTable& table, const velowinui::ShellMessage& m, int modifiers) {
  if (m.message != velowinui::WM_KEYDOWN && m.message != velowinui::WM_SYSKEYDOWN) return 0;
  std::uint8_t held = FVIRTKEY;
  if (modifiers & 1) held |= FSHIFT;
  if (modifiers & 4) held |= FALT;
  if (modifiers & 8) held |= FCONTROL;
  // Modifiers must match exactly, so Ctrl+Shift+S does not trigger the Ctrl+S entry. The first
  // matching entry wins, which makes the table order significant.
  for (const Accel& a : table.entries)
    if (a.key == m.wparam && (a.fVirt | FVIRTKEY) == held) return a.cmd;
  return 0;
}
