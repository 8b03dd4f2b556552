// The annotations palette's input: clicks, double clicks, wheel and keys, the toolbar pop-ups and
// title-bar menu, note editing, deletion, recolouring, the note colour for new notes, tooltips
// and the content dump.
#include <algorithm>
#include <cmath>

#include "host/document_host.h"
#include "app/palettes/annotations_palette.h"
#include "app/palettes/desktop.h"
#include "app/palettes/refusal.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Turns mouse, wheel and key input into selection, note editing, menus and document changes.
// Clicks go through zone_at(), which yields a toolbar button or a list row, while the toolbar
// pop-ups and the title-bar menu end in run_palette_command() with one shared set of ids. Commands
// and tools are reached through optional seams, and edits, deletions and recolouring through the
// document host. After a command or an attempted edit the list is reloaded, which can invalidate
// rows and item pointers, so objects are looked up again by number. The pop-ups add a base to the
// ids and take it off again before running one.
constexpr int kAnnPopupBase = 43000;

// One menu entry of the Stamp submenu. Its id must agree with ann_command_of(), through which the
// entry is both enabled and run.
struct AnnCommand {
  int id;
  const char* label;
  const char* command;  // a command identifier, or null
  const char* tool;     // a tool identifier, or null
};

constexpr AnnCommand kAnnStampCommands[] = {
    {2, "Approved", "x_add_stamp_approved", nullptr},
    {3, "Draft", "x_add_stamp_draft", nullptr},
    {4, "Confidential", "x_add_stamp_confidential", nullptr},
};

// Null for an id outside 1 to 6 is what lets run_palette_command() go on to tools and palette
// actions.
const char* ann_command_of(int id) {
  switch (id) {
    case 1: return "x_add_note";
    case 2: return "x_add_stamp_approved";
    case 3: return "x_add_stamp_draft";
    case 4: return "x_add_stamp_confidential";
    case 5: return "x_add_stamp_custom";
    case 6: return "x_record_sound";
    default: return nullptr;
  }
}

// Ids 7 to 13 index the table from 0, so 10 gives kTools[3], "pdfsquare". The order of the table
// therefore has to follow the ids in add_menu_items().
const char* ann_tool_of(int id) {
  static const char* const kTools[] = {"pdfhighlight", "pdfstrikeout", "pdfunderline", "pdfsquare",
                                       "pdfcircle",    "pdfline",      "pdfpencil"};
  return id >= 7 && id <= 13 ? kTools[id - 7] : nullptr;
}

// Packs components as 0xRRGGBB without alpha, each clamped to 0..1 and rounded: 1, 0.5, 0 becomes
// 0xFF8000, as 127.5 rounds to 128. The pop-up menu adds the alpha itself.
std::uint32_t ann_swatch_of(double r, double g, double b) {
  auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

std::string ann_rect_json(const AnnotationsPalette& p, double x, double y, double w, double h) {
  return p.content_rect_json(x, y, w, h);
}

}  // namespace

// -- Hit test

int AnnotationsPalette::zone_at(double x, double y, int* row) const {
  // Results are 0 for nothing, 1 to 4 for the toolbar buttons and 5 for an item row. The row index
  // is set only with 5, so callers may rely on -1 in all other cases.
  if (row) *row = -1;
  if (y < 24) {
    // Buttons are 18 wide and 24 apart: x from 8 up to but not including 26 is the first, 32 to 50
    // the second. The gaps of 6 between them hit nothing.
    if (y >= 4 && y < 20)
      for (int i = 0; i < 4; ++i)
        if (x >= 8 + 24 * i && x < 26 + 24 * i) return i + 1;
    return 0;
  }
  const double V = list_view_height();
  if (y >= 25 && y < 25 + V) {
    // Converts the point to list content coordinates, the ones Row::y uses. With scroll 40 a click
    // at y 65 lands at 80.
    const double ly = y - 25 + scroll;
    // The first row ending below the point: rows are in ascending y.
    const auto at = std::partition_point(rows.begin(), rows.end(), [&](const Row& r) { return r.y + r.height <= ly; });
    // Fails below the last row, where the search has run to the end.
    if (at != rows.end() && ly >= at->y) {
      // Page headers are not clickable and count as empty space.
      if (at->header) return 0;
      if (row) *row = int(at - rows.begin());
      return 5;
    }
  }
  return 0;
}

// Null for -1, an index past the end, a header, or a row whose indexes no longer fit groups. The
// result points into groups, so it must not be kept across a reload.
const AnnotationsPalette::Item* AnnotationsPalette::row_item(int row) const {
  if (row < 0 || std::size_t(row) >= rows.size() || rows[std::size_t(row)].header) return nullptr;
  const Row& r = rows[std::size_t(row)];
  if (r.group >= groups.size() || r.item >= groups[r.group].items.size()) return nullptr;
  return &groups[r.group].items[r.item];
}

// -- Pointer, wheel, keys

void AnnotationsPalette::on_mouse_down(double x, double y, int clicks) {
  // A list read from another window's document acts on none: it is read anew for this one.
  if (!shows_front_document()) {
    reload(false);
    return;
  }
  // Rows have to match the current list and width before the point is tested against them.
  ensure_layout();
  int row = -1;
  const int zone = zone_at(x, y, &row);
  const Item* item = row_item(row);
  // A click anywhere but on the row being edited ends the edit and stores its text, and the click
  // then still does its own work.
  if (editing_object != 0 && !(zone == 5 && item && item->object == editing_object)) {
    commit_note_edit();
    layout_rows();
    // Committing can reload the list, which would leave this pointer dangling.
    item = nullptr;
    if (zone == 5) {
      // The rows moved with the edit's end: find the one under the point again.
      zone_at(x, y, &row);
      item = row_item(row);
    }
  }
  switch (zone) {
    case 1:
      if (document_open) show_add_menu(8, 24);
      return;
    case 2:
      begin_note_edit();
      return;
    case 3:
      if (document_open) show_note_color_menu(56, 24);
      // 56 is the left edge of the third button (8 + 2 x 24) and 24 the bottom of the toolbar, so
      // the menu drops from the button.
      return;
    case 4:
      delete_selected();
      return;
    case 5:
      break;
    default:
      invalidate();
      return;
  }
  // Clicking inside the edited row leaves the edit running, and an item without an object number
  // cannot be selected.
  if (!item || item->object == 0 || (editing_object != 0 && item->object == editing_object)) return;
  if (clicks < 2) {
    select_and_reveal(*item);
    return;
  }
  selected_object = item->object;
  const PaletteShellSeams& seams = ui_state();
  if (seams.reveal_page_rect) seams.reveal_page_rect(item->page, item->x, item->y, item->w, item->h);
  invalidate();
  if (item->cls == "note" && seams.open_note_window) seams.open_note_window(item->page, item->object);
}

void AnnotationsPalette::select_and_reveal(const Item& item) {
  selected_object = item.object;
  const PaletteShellSeams& seams = ui_state();
  // The seam may reload the list (and so move `item`); what it needs is copied first.
  const Item copy = item;
  if (seams.reveal_page_rect) seams.reveal_page_rect(copy.page, copy.x, copy.y, copy.w, copy.h);
  invalidate();
}

void AnnotationsPalette::on_mouse_move(double x, double y) {
  int row = -1;
  const int zone = zone_at(x, y, &row);
  // Repaints only when the pointer enters another zone or row, not for each movement within one.
  if (zone == hover_zone && row == hover_row) return;
  hover_zone = zone;
  hover_row = row;
  invalidate();
}

void AnnotationsPalette::on_mouse_leave() {
  if (hover_zone == 0 && hover_row == -1) return;
  hover_zone = 0;
  hover_row = -1;
  invalidate();
}

void AnnotationsPalette::on_wheel(double, double y, double delta) {
  // The wheel acts over the list alone, not over the toolbar, help band or status line.
  if (y < 25 || y >= 25 + list_view_height()) return;
  scroll -= delta;
  // layout() limits the offset by the height of the rows, so these must be current first. From
  // scroll 10 a delta of 48 gives -38, which layout() brings back to 0.
  ensure_layout();
  layout();
  invalidate();
}

bool AnnotationsPalette::on_key_down(int vk, bool, bool) {
  // Enter is consumed only during an edit; otherwise false reports it as not handled.
  if (vk == 13) {
    if (editing_object == 0) return false;
    commit_note_edit();
    return true;
  }
  if (vk == 27) {
    // The first Escape drops the edit without storing it, and one pressed with no edit running
    // hides the palette.
    if (editing_object != 0) {
      end_note_edit();
      invalidate();
    } else {
      set_visible(false);
    }
    return true;
  }
  return false;
}

bool AnnotationsPalette::on_char(int code_unit) {
  if (editing_object == 0) return false;
  note_field.on_char(std::uint32_t(code_unit), 128);
  invalidate();
  return true;
}

void AnnotationsPalette::on_show() { reload(false); }

// -- Note editing, deletion

void AnnotationsPalette::follow_canvas_selection() {
  // A running edit keeps its selection, whatever is picked on the page.
  if (!shows_front_document() || editing_object != 0) return;
  const std::int64_t object = document_host()->selected_annotation_object();
  // An object the list does not contain leaves the selection as it is, as does an answer of 0 or
  // less.
  if (object <= 0 || object == selected_object || !find_item(object)) return;
  selected_object = object;
  invalidate();
}

bool AnnotationsPalette::shows_front_document() const {
  // Before the first load there is no other document's list to confuse with this one, so the
  // answer is true.
  return !loaded_once || loaded_host == document_host()->host_serial();
}


void AnnotationsPalette::begin_note_edit() {
  const Item* note = selected_note();
  if (!note) return;
  // Setting this also changes the layout key, so the next ensure_layout() makes room for the text
  // field.
  editing_object = note->object;
  note_field.begin_edit(note->contents);
  invalidate();
}

void AnnotationsPalette::commit_note_edit() {
  if (editing_object == 0) return;
  // Text, change flag and object number are taken before end_note_edit() closes the edit they come
  // from.
  const std::string text = note_field.text;
  const bool changed = text != note_field.initial_text;
  const std::int64_t object = editing_object;
  end_note_edit();
  const Item* item = find_item(object);
  // Unchanged text causes neither a document call nor a reload, and the text is dropped if the
  // note has left the list.
  if (item && changed) {
    const int page = item->page;
    if (!document_host()->edit_note(page, int(object), text.c_str()))
      show_palette_refusal(tr("Note cannot be changed"), tr("The document refused the change."));
    // Reloads after a refusal as well, so the row shows what the document really holds.
    reload(true);
  }
  invalidate();
}

bool AnnotationsPalette::delete_selected() {
  // Object numbers mean something only in the document they were read from, so a list of another
  // document deletes nothing.
  if (!can_delete_selected() || !shows_front_document()) return false;
  const Item* item = find_item(selected_object);
  const int page = item->page, object = int(item->object);
  if (!document_host()->delete_annotation(page, object)) {
    show_palette_refusal(tr("Annotation cannot be deleted"), tr("That annotation could not be deleted."));
    return false;
  }
  // Selection and edit are dropped only once the document has deleted the object; after a refusal
  // both stay.
  selected_object = 0;
  end_note_edit();
  reload(true);
  return true;
}

// -- Commands and menus

bool AnnotationsPalette::command_enabled(const char* command) const {
  if (!document_open) return false;
  const PaletteShellSeams& seams = ui_state();
  // The seam decides when it is set. Without it a command counts as enabled as soon as there is
  // something to run it with.
  if (seams.command_enabled) return seams.command_enabled(command);
  return bool(seams.run_command);
}

bool AnnotationsPalette::tool_enabled(const char* tool) const {
  const PaletteShellSeams& seams = ui_state();
  // A missing tool_exists check counts as the tool existing, whereas a missing set_tool disables
  // it.
  return document_open && seams.set_tool && (!seams.tool_exists || seams.tool_exists(tool));
}

// Ids: 1 to 6 commands, 7 to 13 tools, 40 to 42 edit, delete and reload, from 60 recolouring, 80
// and up the colour for new notes. The colour table may hold at most 20 entries before the
// recolour ids run into 80. Id 0, used by captions and submenu parents, does nothing.
void AnnotationsPalette::run_palette_command(int id) {
  const PaletteShellSeams& seams = ui_state();
  if (const char* command = ann_command_of(id)) {
    if (seams.run_command) seams.run_command(command);
    // The command may have added an annotation, so the list is read again; choosing a tool below
    // adds none by itself.
    reload(true);
    return;
  }
  if (const char* tool = ann_tool_of(id)) {
    if (seams.set_tool) seams.set_tool(tool);
    return;
  }
  if (id == 40) {
    begin_note_edit();
  } else if (id == 41) {
    delete_selected();
  } else if (id == 42) {
    reload(true);
  } else if (id >= 60 && id < 60 + kNoteColorCount) {
    const Item* item = find_item(selected_object);
    // The selection may be gone or be of another class by now, in which case the choice is
    // ignored.
    if (item && item->cls == "note") {
      const NoteColor& c = note_color_table()[id - 60];
      if (!document_host()->set_note_color(item->page, int(item->object), c.r, c.g, c.b))
        show_palette_refusal(tr("Note cannot be recoloured"),
                     tr("Only a note added in this session can be recoloured."));
      reload(true);
    }
  } else if (id == 80) {
    write_new_note_color("");
    invalidate();
  } else if (id > 80 && id <= 80 + kNoteColorCount) {
    // 81 is entry 0 of the table, as 80 is taken by Classic Yellow; 83 is entry 2.
    const NoteColor& c = note_color_table()[id - 81];
    // Stored in the form color_hex() produces, because both menus compare that text to find the
    // ticked entry.
    write_new_note_color(color_hex(c.r, c.g, c.b));
    invalidate();
  }
}

void AnnotationsPalette::on_menu_command(int id) { run_palette_command(id); }

// Shared by the toolbar pop-up and the title-bar menu, so both offer the same entries under the
// same ids.
std::vector<PaletteMenuItem> AnnotationsPalette::add_menu_items() const {
  auto command = [this](int id, const char* label) {
    PaletteMenuItem m;
    m.id = id;
    m.label = tr(label);
    m.enabled = command_enabled(ann_command_of(id));
    return m;
  };
  auto tool = [this](int id, const char* label) {
    PaletteMenuItem m;
    m.id = id;
    m.label = tr(label);
    m.enabled = tool_enabled(ann_tool_of(id));
    return m;
  };
  PaletteMenuItem stamp;
  stamp.label = tr("Stamp");
  // The submenu opens whenever a document is open; each stamp inside is enabled by its own
  // command.
  stamp.enabled = document_open;
  for (const AnnCommand& c : kAnnStampCommands) stamp.children.push_back(command(c.id, c.label));
  stamp.children.push_back(PaletteMenuItem{});
  stamp.children.push_back(command(5, "Custom\xE2\x80\xA6"));
  return {command(1, "Note"),
          stamp,
          command(6, "Sound\xE2\x80\xA6"),
          PaletteMenuItem{},
          tool(7, "Highlight Tool"),
          tool(8, "Strikeout Tool"),
          tool(9, "Underline Tool"),
          PaletteMenuItem{},
          tool(10, "Rectangle Tool"),
          tool(11, "Ellipse Tool"),
          tool(12, "Line Tool"),
          tool(13, "Freehand Tool")};
}

std::vector<PaletteMenuItem> AnnotationsPalette::menu_items() {
  // Expects a label that is already translated, unlike the helpers in add_menu_items(), which
  // translate it themselves.
  auto entry = [](int id, const char* label, bool enabled) {
    PaletteMenuItem m;
    m.id = id;
    m.label = label;
    m.enabled = enabled;
    return m;
  };
  PaletteMenuItem add = entry(0, tr("Add Annotation"), document_open);
  add.children = add_menu_items();
  PaletteMenuItem colors = entry(0, tr("Note Color"), document_open);
  colors.children.push_back(entry(0, tr("Selected Note"), false));
  // Gates the recolour entries only; the colours for new notes can be chosen without a selected
  // note.
  const bool session = selected_is_session_note();
  const std::string stored = read_new_note_color();
  for (int i = 0; i < kNoteColorCount; ++i) {
    const NoteColor& c = note_color_table()[i];
    PaletteMenuItem m = entry(60 + i, tr(c.name), session);
    m.swatch = ann_swatch_of(c.r, c.g, c.b);
    colors.children.push_back(m);
  }
  colors.children.push_back(PaletteMenuItem{});
  colors.children.push_back(entry(0, tr("New Notes"), false));
  PaletteMenuItem classic = entry(80, tr("Classic Yellow"), true);
  // Ticked when no colour is stored. A stored colour that is not in the table ticks nothing at
  // all.
  classic.checked = stored.empty();
  classic.swatch = 0xFFFF00;
  colors.children.push_back(classic);
  for (int i = 0; i < kNoteColorCount; ++i) {
    const NoteColor& c = note_color_table()[i];
    PaletteMenuItem m = entry(81 + i, tr(c.name), true);
    m.checked = color_hex(c.r, c.g, c.b) == stored;
    m.swatch = ann_swatch_of(c.r, c.g, c.b);
    colors.children.push_back(m);
  }
  return {add,
          PaletteMenuItem{},
          entry(40, tr("Edit Note Text"), selected_note() != nullptr),
          colors,
          entry(41, tr("Delete Annotation"), document_open && find_item(selected_object) != nullptr),
          PaletteMenuItem{},
          entry(42, tr("Reload Annotations from Document"), document_open)};
}

std::uint32_t AnnotationsPalette::popup_at(const velowinui::MenuModel& menu, double x, double y) {
  // Without a window there is no place to open the menu, and 0 lies below the pop-up base, so
  // callers run nothing.
  if (!window()) return 0;
  const velowinui::PixelRect r = window()->rect();
  const double s = dpi_scale();
  hide_tooltip();
  // The point is relative to the palette's content, so inset and title height are added before
  // scaling to pixels. At scale 1.5, with an inset of 2 and the window's left at 100, x 8 opens at
  // 100 + 15 = 115.
  return palette_desktop().popup_menu(menu, r.left + int(std::lround((inset + x) * s)),
                                      r.top + int(std::lround((title_height() + inset + y) * s)), 0);
}

void AnnotationsPalette::show_add_menu(double x, double y) {
  velowinui::MenuModel menu;
  add_palette_menu_items(menu, add_menu_items(), kAnnPopupBase);
  const std::uint32_t chosen = popup_at(menu, x, y);
  // 43005 becomes 5, the custom stamp; anything below the base means no choice was made.
  if (chosen >= std::uint32_t(kAnnPopupBase)) run_palette_command(int(chosen) - kAnnPopupBase);
}

void AnnotationsPalette::show_note_color_menu(double x, double y) {
  velowinui::MenuModel menu;
  // A caption is grayed and gets no id, so it only labels the entries under it.
  auto caption = [&menu](const char* text) {
    velowinui::MenuItem m;
    m.text = menu_label(text);
    m.grayed = true;
    menu.append(std::move(m));
  };
  auto colour = [&menu](int id, const std::string& text, bool grayed, std::uint32_t chip) {
    velowinui::MenuItem m;
    m.id = std::uint32_t(id + kAnnPopupBase);
    m.text = escape_menu_ampersands(text);
    m.grayed = grayed;
    m.has_chip = true;
    // Swatches carry no alpha, so it is set to opaque here: 0xFFFF00 becomes 0xFFFFFF00.
    m.chip = 0xFF000000u | chip;
    menu.append(std::move(m));
  };
  const bool session = selected_is_session_note();
  const std::string stored = read_new_note_color();
  const std::string check = " \xE2\x9C\x93";
  caption(tr("Selected Note"));
  for (int i = 0; i < kNoteColorCount; ++i) {
    const NoteColor& c = note_color_table()[i];
    colour(60 + i, c.name, !session, ann_swatch_of(c.r, c.g, c.b));
  }
  menu.append_separator();
  caption(tr("New Notes"));
  colour(80, stored.empty() ? tr_string("Classic Yellow \xE2\x9C\x93") : tr_string("Classic Yellow"), false, 0xFFFF00);
  for (int i = 0; i < kNoteColorCount; ++i) {
    const NoteColor& c = note_color_table()[i];
    // The tick is part of the entry's text in this menu, while menu_items() sets a checked flag
    // from the same comparison.
    const bool mine = color_hex(c.r, c.g, c.b) == stored;
    colour(81 + i, std::string(c.name) + (mine ? check : ""), false, ann_swatch_of(c.r, c.g, c.b));
  }
  const std::uint32_t chosen = popup_at(menu, x, y);
  if (chosen >= std::uint32_t(kAnnPopupBase)) run_palette_command(int(chosen) - kAnnPopupBase);
}

// -- Tooltips and the dump

std::string AnnotationsPalette::tooltip_at(double x, double y) {
  int row = -1;
  switch (zone_at(x, y, &row)) {
    case 1: return tr("Add an annotation to this document");
    case 2: return tr("Edit the selected note\xE2\x80\x99s text (double-click a note to open it)");
    case 3:
      return tr("Note colors: recolor the selected note (added this session), and choose the color new notes use");
    case 4: return tr("Delete the selected annotation");
    case 5: {
      const Item* it = row_item(row);
      if (!it) return std::string();
      // An item on page index 2 reads as its kind followed by "page 3"; author and unsaved state
      // are added only where they apply.
      std::string out = it->kind_label() + fill_format(tr(" \xE2\x80\x94 page %d"), {std::to_string(std::int64_t(it->page) + 1)});
      if (!it->author.empty()) out += tr_string(" \xC2\xB7 by ") + it->author;
      if (it->unsaved) out += tr_string(" \xC2\xB7 unsaved \xE2\x80\x94 it enters the file on the next save");
      return out;
    }
    default: return std::string();
  }
}

std::string AnnotationsPalette::dump_content() {
  ensure_layout();
  using velowin::json_escape;
  // Tests in the same order as draw_list(), so the reported state matches what is painted.
  const char* state = !document_open ? "none" : !groups.empty() ? "listed" : reading ? "reading" : "empty";
  std::string out = std::string("{\"state\":\"") + state + "\",\"count_line\":\"" + json_escape(count_line()) +
                    "\",\"selected\":" + std::to_string(selected_object) + ",\"editing\":" +
                    std::to_string(editing_object) + ",\"note_text\":\"" + json_escape(note_field.text) +
                    "\",\"toolbar\":[";
  const bool enabled[4] = {document_open, selected_note() != nullptr, document_open, can_delete_selected()};
  for (int i = 0; i < 4; ++i) {
    if (i) out += ",";
    // The same 18 by 16 areas zone_at() accepts, so a pointer sent to a reported rectangle hits
    // the button.
    out += std::string("{\"enabled\":") + (enabled[i] ? "true" : "false") + ",\"rect\":" +
           ann_rect_json(*this, 8 + 24 * i, 4, 18, 16) + "}";
  }
  out += "],\"measured_here\":" + std::to_string(measured_here_) + ",\"groups\":[";
  const double V = list_view_height();
  // The rows are in group order, each group's header before its items: one pass over them.
  bool first_group = true, first = true;
  for (const Row& row : rows) {
    if (row.header) {
      // A new header first closes the item array and object of the group before it.
      if (!first_group) out += "]}";
      out += std::string(first_group ? "" : ",") + "{\"page\":" + std::to_string(std::int64_t(row.page) + 1) +
             ",\"items\":[";
      first_group = false;
      first = true;
      continue;
    }
    const Item& it = groups[row.group].items[row.item];
    if (!first) out += ",";
    first = false;
    // The row's visible part in the viewport, for pointing at it.
    const double top = std::max(row.y - scroll, 0.0), bottom = std::min(row.y - scroll + row.height, V);
    const std::string rect = bottom > top ? ann_rect_json(*this, 0, 25 + top, width, bottom - top) : "null";
    out += "{\"obj\":" + std::to_string(it.object) + ",\"cls\":\"" + json_escape(it.cls) + "\",\"subtype\":\"" +
           json_escape(it.subtype) + "\",\"label\":\"" + json_escape(it.kind_label()) + "\",\"preview\":\"" +
           json_escape(it.preview_text()) + "\",\"minted\":" + (it.minted ? "true" : "false") +
           ",\"unsaved\":" + (it.unsaved ? "true" : "false") + ",\"rect\":" + rect + "}";
  }
  // Closes the last group, which no further header does; with no rows nothing was opened.
  if (!first_group) out += "]}";
  out += "]}";
  return out;
}

}  // namespace veloui
