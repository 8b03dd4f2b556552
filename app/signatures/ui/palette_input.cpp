// The signatures palette's input, menus, tooltips and commands, the palette window around the
// view, and the entry points the shell and the framework call.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/frame/menu_model.h"
#include "app/frame/surface.h"
#include "app/palettes/desktop.h"
#include "host/document_host.h"
#include "app/palettes/kit.h"
#include "app/palettes/registry.h"
#include "app/shell/dispatch.h"
#include "app/shell/shell.h"
#include "app/signatures/inks.h"
#include "app/signatures/names.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "app/signatures/ui/palette.h"
#include "app/signatures/ui/sign_walk.h"
#include "foundation/json.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;
// Travel that turns a press into a drag, measured as |dx| + |dy|: 2 across and 1 down already
// makes 3 and counts.
constexpr double kDragDistance = 3;

// Shows a width as a whole number, halves rounding away from zero, so 143.5 reads "144". An edit
// that starts from this text therefore starts from the rounded width.
std::string width_text(double w) { return format_c_locale(32, "%d", int(std::lround(w))); }

PaletteMenuItem item(int id, const char* label, bool enabled) {
  PaletteMenuItem m;
  m.id = id;
  m.label = label;
  m.enabled = enabled;
  return m;
}
// An item left at its defaults is a separator: popup() tests for id 0, so a real command needs
// another id.
PaletteMenuItem separator() { return PaletteMenuItem{}; }

// Pops a menu up at a screen point through the palettes' desktop; the chosen id, 0 when
// dismissed.
int popup(const std::vector<PaletteMenuItem>& items, int screen_x, int screen_y) {
  velowinui::MenuModel menu;
  for (const PaletteMenuItem& i : items) {
    if (i.id == 0) {
      menu.append_separator();
      continue;
    }
    velowinui::MenuItem m;
    m.id = std::uint32_t(i.id);
    m.text = menu_label(i.label);
    m.grayed = !i.enabled;
    menu.append(std::move(m));
  }
  return int(palette_desktop().popup_menu(menu, screen_x, screen_y, 0));
}

}  // namespace

SignatureUiState& signature_ui_state() {
  // Built on the first call and shared from then on. The hooks in it may be empty, so the code
  // here tests a hook before calling it.
  static SignatureUiState state;
  return state;
}

// Finds the field with an open edit, or null. The code here that starts an edit runs end_edits()
// before begin_edit(), so there is at most one and the order of the list does not matter.
PaletteTextField* SignaturesView::editing_field() {
  for (PaletteTextField* f : {&name_field, &width_field, &profile_name_field, &profile_title_field, &profile_company_field})
    if (f->editing) return f;
  return nullptr;
}

// The area runs from the plus glyph to just past the triangle that draw() paints at text width +
// 29; the 37 here has to move with those positions.
bool SignaturesView::on_add_button(double x, double y) {
  return y < 26 && x >= 5 && x < measure_text(tr("Add Signature"), 11, scale) + 37;
}

// Hit test for the button in the walk row whose top is g. It repeats the geometry of
// draw_walk_row(): Stop sits at the right edge while a walk runs, "Sign Every Spot" at the left
// otherwise. Both widths come from translated text, so this must measure the same strings at the
// same size as the painting.
bool SignaturesView::start_button(double x, double y, double g) {
  std::int32_t index = 0, total = 0;
  if (walk_running(&index, &total)) {
    const double bw = measure_text(tr("Stop"), 11, scale) + 16;
    return x >= width - 8 - bw && x < width - 8 && y >= g + 5 && y < g + 23;
  }
  const std::string text = format_c_locale(64, tr("Sign Every Spot (%d)"), int(spot_count()));
  return x >= 8 && x < 8 + measure_text(text, 11, scale) + 14 && y >= g + 1 && y < g + 27;
}

// Resolves a press by walking the rows from top to bottom as layout() placed them. A tile press
// may grow into a drag, which drag() and release() finish. The result is 0 unless a width arrow
// was hit; then it is the step, +8 or -8, which on_mouse_down() hands to the auto repeat. width,
// scale, list_top and tiles date from the last draw, so positions refer to what was painted.
double SignaturesView::press(double x, double y) {
  press_x = x;
  press_y = y;
  // Clears what an earlier press left behind, so an unfinished drag or thumb grab cannot carry
  // over into this one.
  armed = dragging = false;
  pressed.clear();
  width_step = 0;
  scroll.grab = -1;
  const double w = width;
  if (y < 26) {
    // Only the trash area is handled in the top bar. The Add button lies there too, but
    // on_mouse_down() deals with it before press() is called.
    if (x >= w - 26 && selected_asset()) {
      // The asset is found through the selected id, so the removal comes first; with the id
      // already cleared, selected_asset() would be null.
      library->remove(*selected_asset());
      selected.clear();
      reload();
    }
    return 0;
  }
  // Cancel can be hit over the full height of the banner less its 1 DIP divider. A prompt up to 20
  // high gives a banner of 33, so y runs from 27 to just under 59.
  if (spot_page >= 0 && x >= w - 16 - measure_text(tr("Cancel"), 10.5, scale) && y >= 27 &&
      y < 27 + banner_height(scale, w) - 1) {
    cancel_spot();
    return 0;
  }
  if (y >= list_top && y < list_top + list_height) {
    if (x >= w - 10 && scroll.has_thumb()) {
      // The thumb is tried first; a press beside it pages the list instead. While scroll.grab is 0
      // or more, drag() moves the list rather than a tile.
      if (!scroll.begin_thumb_drag(y, list_top) && scroll.page_click(y, list_top)) repaint();
      return 0;
    }
    // Counted from the list's top edge. layout() has already taken the scroll offset off the
    // section and tile positions, so it must not be applied again here.
    const double ly = y - list_top;
    for (const Section& s : sections)
      if (s.kind != 0 && x >= w - 18 && x < w - 4 && ly >= s.y + 4 && ly < s.y + 18) {
        // The plus in a heading runs one creation command: id 6 for initials, id 9 for profiles.
        // The signatures heading, kind 0, has no plus.
        menu_command(s.kind == 1 ? 6 : 9);
        return 0;
      }
    for (const Tile& t : tiles) {
      if (x < t.x || x >= t.x + t.w || ly < t.y || ly >= t.y + t.h) continue;
      select(t.key);
      // With no spot pending the tile is only armed, and pressed keeps its key until release()
      // decides whether it was dropped on a page. With a spot pending the click itself places it,
      // and no drag can start.
      if (spot_page < 0) {
        armed = true;
        pressed = t.key;
      } else {
        place_on_spot(t.key);
      }
      return 0;
    }
    return 0;
  }
  double g = list_top + list_height;
  if (const SignatureAsset* found = selected_asset()) {
    // A copy, because the branches below change the library and reload, while found is a pointer
    // obtained from that library.
    const SignatureAsset a = *found;
    const double ph = panel_height(scale, w);
    if (y >= g && y < g + ph) {
      // Counted from below the panel's divider, the same origin g + 1 that draw() passes to the
      // panel painters as t, so offsets here and there compare directly.
      const double v = y - g - 1;
      if (a.kind() == SignatureAssetKind::profile) {
        PaletteTextField* fields[3] = {&profile_name_field, &profile_title_field, &profile_company_field};
        const std::string values[3] = {a.hasProfile ? a.profile.name : "", a.hasProfile ? a.profile.title : "",
                                       a.hasProfile ? a.profile.company : ""};
        // Rows are 23 apart and 18 high: the third one, i = 2, takes v from 71 to just under 89.
        // The test starts at x = 8, so a click on the label opens the field as well.
        for (int i = 0; i < 3; ++i)
          if (x >= 8 && x < w - 8 && v >= 25 + 23 * i && v < 43 + 23 * i) {
            end_edits();
            fields[i]->begin_edit(values[i]);
            fields[i]->initial_text = values[i];
            repaint();
            return 0;
          }
        if (x >= 8 && x < 188 && v >= 94 && v < 106) {
          profile_date_line = !profile_date_line;
          // Reads the flag and the three text fields together, so text still being typed is stored
          // along with the toggle.
          commit_profile();
          return 0;
        }
      } else {
        const double ax = width_field_x();
        if (x >= 8 && x < w - 8 && v >= 26 && v < 44) {
          end_edits();
          name_field.begin_edit(a.name);
          repaint();
          return 0;
        }
        if (x >= ax && x < ax + 52 && v >= 50 && v < 68) {
          end_edits();
          width_field.begin_edit(width_text(a.defaultWidth));
          repaint();
          return 0;
        }
        if (x >= ax + 56 && x < ax + 67 && v >= 50 && v < 68) {
          // The two arrows share a box 18 high, split in the middle: v = 58 gives +8 and v = 59
          // gives -8. The width does not change yet; step_width() applies the step.
          width_step = v - 50 < 9 ? 8 : -8;
          return width_step;
        }
      }
      // Swatches are 22 wide at a pitch of 28, so the third covers x0 + 56 to x0 + 78, and the gap
      // of 6 between two swatches hits nothing. The index doubles as the SignatureInk value, as it
      // does in draw_ink_row().
      const double top = ink_row_offset(scale, w), x0 = measure_text(tr("Ink"), 11, scale) + 14;
      for (int i = 0; i < 4; ++i)
        if (x >= x0 + 28 * i && x < x0 + 28 * i + 22 && v >= top && v < top + 16) {
          library->set_ink(a, SignatureInk(i));
          reload();
          return 0;
        }
      return 0;
    }
    g += ph;
  }
  if (y >= g && y < g + 27) {
    const bool running = walk_running(nullptr, nullptr);
    // With no walk running and no spot found, draw_walk_row() paints nothing, so a click in the
    // row is ignored.
    if (!running && spot_count() < 1) return 0;
    if (start_button(x, y, g)) {
      const SignatureUiState& ui = signature_ui_state();
      if (running && ui.stop_sign_walk) ui.stop_sign_walk();
      if (!running && ui.start_sign_walk) ui.start_sign_walk();
      repaint();
    }
    return 0;
  }
  g += 27;
  if (y >= g && y < g + 23 && signature_ui_state().fill_spot_date && in_date_toggle(x)) {
    const SignatureUiState& ui = signature_ui_state();
    // The present state comes from the hook when there is one and from auto_date_local otherwise.
    // The new value goes to both, so the local flag follows the hook. Without a fill_spot_date
    // hook the row does not react at all.
    const bool now = !(ui.auto_date_enabled ? ui.auto_date_enabled() : auto_date_local);
    auto_date_local = now;
    if (ui.set_auto_date_enabled) ui.set_auto_date_enabled(now);
    repaint();
  }
  return 0;
}

// A held scroll thumb takes the movement first. Otherwise an armed tile starts dragging once the
// pointer has travelled far enough, and it stays in that state until release() or capture_lost(),
// even if the pointer comes back.
void SignaturesView::drag(double x, double y) {
  if (scroll.grab >= 0) {
    if (scroll.drag_thumb(y)) repaint();
    return;
  }
  if (armed && !dragging && std::fabs(x - press_x) + std::fabs(y - press_y) >= kDragDistance) {
    dragging = true;
    repaint();
  }
}

void SignaturesView::release(double x, double y, bool left_still_down, int screen_x, int screen_y) {
  if (left_still_down) return capture_lost();
  scroll.grab = -1;
  width_step = 0;
  // The distance is measured again at the release, so a drag brought back to less than 3 from its
  // start places nothing, although it was painted as a drag.
  const bool counts =
      armed && !pressed.empty() && std::fabs(x - press_x) + std::fabs(y - press_y) >= kDragDistance;
  // Copied before the press state is cleared, as place_at_point() still needs the key at the end.
  const std::string key = pressed;
  const bool was_dragging = dragging;
  armed = dragging = false;
  pressed.clear();
  if (was_dragging) repaint();
  const auto& to_page = signature_ui_state().drop_point_to_page;
  int page = -1;
  double px = 0, py = 0;
  // The hook turns the screen point into a page and a point on it. When it answers false, or is
  // not set, the drop has no effect.
  if (counts && to_page && to_page(screen_x, screen_y, &page, &px, &py)) place_at_point(key, page, px, py);
}

// Abandons the press without placing anything. release() also comes here when the left button is
// still down.
void SignaturesView::capture_lost() {
  width_step = 0;
  scroll.grab = -1;
  const bool any = armed || dragging || !pressed.empty();
  armed = dragging = false;
  pressed.clear();
  if (any) repaint();
}

// Selects the tile under the pointer and answers whether there was one. on_right_click() opens the
// item menu only on true, and that menu works on the selection, so the selection has to change
// first.
bool SignaturesView::right_click(double x, double y) {
  if (y < list_top || y >= list_top + list_height) return false;
  const double ly = y - list_top;
  for (const Tile& t : tiles) {
    if (x < t.x || x >= t.x + t.w || ly < t.y || ly >= t.y + t.h) continue;
    if (t.key != selected) {
      selected = t.key;
      end_edits();
      sync_fields();
      repaint();
    }
    repaint();
    return true;
  }
  return false;
}

void SignaturesView::wheel(double delta) {
  if (scroll.scroll_by(delta)) repaint();
}

// An open field gets Enter and Escape first, and other keys are reported as not taken. Escape with
// a field open only closes that field; it takes another one to cancel a pending spot.
bool SignaturesView::key_down(int vk) {
  if (PaletteTextField* f = editing_field()) {
    if (vk == kVkReturn) {
      // Saved before the field is closed. commit_width() and commit_profile() read the fields
      // themselves, so the text is written back before either of them runs.
      const std::string typed = f->text;
      if (f == &name_field) {
        f->end_edit();
        if (const SignatureAsset* a = selected_asset()) library->rename(*a, typed);
        reload();
      } else {
        f->editing = false;
        f->select_all = false;
        f->text = typed;
        if (f == &width_field)
          commit_width();
        else
          commit_profile();
      }
    } else if (vk == kVkEscape) {
      // Escape drops the typed text: sync_fields() fills the fields from the selected asset again.
      f->end_edit();
      sync_fields();
    } else {
      return false;
    }
    repaint();
    return true;
  }
  if (vk == kVkEscape && spot_page >= 0) {
    cancel_spot();
    return true;
  }
  return false;
}

bool SignaturesView::char_typed(int code_unit) {
  PaletteTextField* f = editing_field();
  if (!f) return false;
  const bool took = f->on_char(std::uint32_t(code_unit), 128);
  if (took) repaint();
  return took;
}

void SignaturesView::drop_files(const std::vector<std::string>& paths) {
  // The outline comes down before the import starts, since import_paths() may call the alert hook
  // on a failure.
  if (drop_highlight) {
    drop_highlight = false;
    repaint();
  }
  import_paths(paths);
}

void SignaturesView::set_drop_highlight(bool on) {
  if (drop_highlight == on) return;
  drop_highlight = on;
  repaint();
}

// Ids 1 to 9 are the creation commands that menu_command() passes to run_create(). An entry is
// enabled when its hook is set; drawing and typing each use one hook for both signatures and
// initials. Taking a photo also needs camera_available() to answer true, and initials from a
// signature need a signature in the library. Import depends on no hook.
std::vector<PaletteMenuItem> SignaturesView::add_menu_items() {
  const SignatureCreationHooks& h = signature_creation_hooks();
  const bool camera = h.take_photo && h.camera_available && h.camera_available();
  const bool has_signature = library && !library->assets_of_kind(SignatureAssetKind::signature).empty();
  return {item(1, tr("Draw Signature\u2026"), bool(h.draw)),
          item(2, tr("Type Signature\u2026"), bool(h.type)),
          item(3, tr("From Photo\u2026"), bool(h.from_photo)),
          item(4, tr("Take Photo\u2026"), camera),
          separator(),
          item(5, tr("Import Signature\u2026"), true),
          separator(),
          item(6, tr("Initials from a Signature\u2026"), has_signature && bool(h.initials_from_signature)),
          item(7, tr("Draw Initials\u2026"), bool(h.draw)),
          item(8, tr("Type Initials\u2026"), bool(h.type)),
          separator(),
          item(9, tr("New Signer Profile\u2026"), bool(h.new_profile))};
}

std::vector<PaletteMenuItem> SignaturesView::title_menu_items() {
  // Ids 1 to 5, ids 6 to 9, then Delete, with separators between the groups.
  std::vector<PaletteMenuItem> out;
  // Entries are picked by id from add_menu_items(), which keeps labels and enabled states the same
  // in both menus. Its separators have id 0 and never match, so they are added separately here.
  for (int id = 1; id <= 5; ++id)
    for (const PaletteMenuItem& m : add_menu_items())
      if (m.id == id) out.push_back(m);
  out.push_back(separator());
  for (int id = 6; id <= 9; ++id)
    for (const PaletteMenuItem& m : add_menu_items())
      if (m.id == id) out.push_back(m);
  out.push_back(separator());
  const SignatureAsset* a = selected_asset();
  // Kept in a member so that the pointer taken from it below stays valid after the return, until
  // the next call rewrites the text.
  delete_label = tr("Delete ") + (a ? kind_display_name(a->kind()) : kind_display_name(SignatureAssetKind::signature));
  out.push_back(item(10, delete_label.c_str(), a != nullptr));
  return out;
}

// Ids start at 101, apart from the 1 to 10 of menu_command(), and are handled by
// item_menu_command(). Without a selection the entries are disabled.
std::vector<PaletteMenuItem> SignaturesView::item_menu_items() {
  const SignatureAsset* a = selected_asset();
  return {item(101, tr("Rename\u2026"), a != nullptr),
          item(102, tr("Set Default Size\u2026"), a && a->kind() != SignatureAssetKind::profile), separator(),
          item(103, tr("Delete"), a != nullptr)};
}

void SignaturesView::menu_command(int id) {
  if (id == 10) {
    if (const SignatureAsset* a = selected_asset()) {
      library->remove(*a);
      selected.clear();
      reload();
    }
    return;
  }
  run_create(id);
}

void SignaturesView::item_menu_command(int id) {
  const SignatureAsset* found = selected_asset();
  if (!found) return;
  const SignatureAsset a = *found;
  if (id == 101) {
    end_edits();
    if (a.kind() == SignatureAssetKind::profile)
      profile_name_field.begin_edit(a.name);
    else
      name_field.begin_edit(a.name);
  } else if (id == 102) {
    if (a.kind() == SignatureAssetKind::profile) return;
    end_edits();
    width_field.begin_edit(width_text(a.defaultWidth));
  } else if (id == 103) {
    library->remove(a);
    selected.clear();
    reload();
    return;
  } else {
    return;
  }
  repaint();
}

// Reads the number with atof, so "12abc" gives 12 and text without a leading number gives 0. The
// asset is looked up again afterwards, and the field shows the width the library now holds rather
// than what was typed.
void SignaturesView::commit_width() {
  const SignatureAsset* a = selected_asset();
  if (!a) return;
  library->set_default_width(*a, std::atof(width_field.text.c_str()));
  if (const SignatureAsset* now = selected_asset()) width_field.text = width_text(now->defaultWidth);
  reload();
}

// Goes through the field's text, so a step takes the same path as a typed width and lands on a
// whole number: 120.4 plus 8 is written as "128".
void SignaturesView::step_width(double step) {
  const SignatureAsset* a = selected_asset();
  if (!a) return;
  width_field.text = width_text(a->defaultWidth + step);
  commit_width();
}

void SignaturesView::commit_profile() {
  const SignatureAsset* a = selected_asset();
  if (!a || a->kind() != SignatureAssetKind::profile) return;
  // Starts from the stored profile, so members that this panel does not edit keep their values.
  SignerProfile p = a->hasProfile ? a->profile : SignerProfile{};
  p.name = profile_name_field.text;
  p.title = profile_title_field.text;
  p.company = profile_company_field.text;
  p.includeDate = profile_date_line;
  // An empty profile is not stored; the asset keeps the one it had.
  if (profile_is_empty(p)) return;
  // The id is copied before the library changes, because a points at a library entry. It is used
  // to put the selection back after reload().
  const std::string id = a->id;
  library->set_profile(*a, p);
  reload();
  selected = id;
  sync_fields();
}

// Does nothing without a pending spot, so the notification goes out once for each spot. The spot
// is cleared before reload(), which reads it to decide the order of the sections.
void SignaturesView::cancel_spot() {
  if (spot_page < 0) return;
  spot_page = -1;
  std::fill(std::begin(spot_rect), std::end(spot_rect), 0.0);
  spot_initials = false;
  reload();
  repaint();
  notify_sign_spot_cancelled();
}

// Makes a spot pending: from here a click on a tile places it instead of arming a drag. page
// counts from 0, and -1 means no spot. reload() lists initials first when the spot asks for them.
void SignaturesView::begin_spot(int page, double x, double y, double w, double h, bool initials) {
  spot_page = page;
  spot_rect[0] = x, spot_rect[1] = y, spot_rect[2] = w, spot_rect[3] = h;
  spot_initials = initials;
  reload();
}

// One bad file does not stop the others. The last asset imported is selected and returned, and
// only the last failure is reported: if the second of three files fails, the third is selected and
// one alert shows the second's error.
std::string SignaturesView::import_paths(const std::vector<std::string>& paths) {
  std::string last_id, failure;
  for (const std::string& path : paths) {
    SignatureAsset added;
    std::string error;
    if (library->import_file(path, &added, &error))
      last_id = added.id;
    else
      failure = error;
  }
  reload();
  if (!last_id.empty()) select(last_id);
  if (!failure.empty()) {
    last_error = failure;
    if (signature_ui_state().alert) signature_ui_state().alert(tr("Signature not imported"), failure);
  }
  return last_id;
}

void SignaturesView::add_created(bool ok, const CreatedSignature& created) {
  // A creation that did not succeed or yielded no bytes ends here without an alert.
  if (!ok || created.bytes.empty()) return;
  SignatureAsset added;
  std::string error;
  if (!library->add(created.bytes, created.format, created.name, created.source, created.kind, created.typedText,
                    created.typedFace, &added, &error)) {
    last_error = error;
    if (signature_ui_state().alert) signature_ui_state().alert(tr("Signature not imported"), error);
    return;
  }
  // The profile is attached before reload() and select(), so the fields they fill already show it.
  if (created.hasProfile) library->set_profile(added, created.profile);
  reload();
  select(added.id);
}

// Repeats the hit tests of press() in the same order and with the same offsets; a change to a
// position in one has to be made in the other and in the painting.
std::string SignaturesView::tooltip_at(double x, double y) {
  const double w = width;
  if (y < 26) {
    if (x >= w - 26) return tr("Remove the selected signature from the library (placed signatures are not touched)");
    if (on_add_button(x, y))
      return tr("Draw a signature, type one in a handwriting face, extract one from a photo, or import an image/PDF "
                "file");
    return {};
  }
  if (spot_page >= 0 && x >= w - 16 - measure_text(tr("Cancel"), 10.5, scale) && y >= 27 &&
      y < 27 + banner_height(scale, w) - 1)
    return tr("Leave the spot empty and stop asking");
  if (y >= list_top && y < list_top + list_height) {
    const double ly = y - list_top;
    for (const Section& s : sections)
      if (s.kind != 0 && x >= w - 18 && x < w - 4 && ly >= s.y + 4 && ly < s.y + 18)
        return s.kind == 1 ? tr("Make a set of initials: derived from a signature's name, drawn, or typed")
                           : tr("New signer profile \u2014 name, title, company and today's date, placed like a "
                                "signature");
    for (const Tile& t : tiles)
      if (x >= t.x && x < t.x + t.w && ly >= t.y && ly < t.y + t.h)
        return spot_page < 0 ? tr("Drag onto the page to place this signature")
                             : tr("Click to place this signature on the signing spot");
    return {};
  }
  double g = list_top + list_height;
  if (const SignatureAsset* found = selected_asset()) {
    const SignatureAsset a = *found;
    const double ph = panel_height(scale, w);
    if (y >= g && y < g + ph) {
      const double v = y - g - 1, top = ink_row_offset(scale, w), x0 = measure_text(tr("Ink"), 11, scale) + 14;
      for (int i = 0; i < 4; ++i)
        if (x >= x0 + 28 * i && x < x0 + 28 * i + 22 && v >= top && v < top + 16) {
          // Where the asset cannot be recoloured, the reason replaces the usual hint.
          const std::string refusal = library->recolour_refusal(a);
          if (!refusal.empty()) return refusal;
          return tr("Place this signature in ") + ascii_lower(ink_display_name(SignatureInk(i))) +
                 tr(" ink. The library file is never changed \u2014 only what is placed.");
        }
      return {};
    }
    g += ph;
  }
  if (y >= g && y < g + 27) {
    if ((walk_running(nullptr, nullptr) || spot_count() >= 1) && start_button(x, y, g))
      return std::string("Walk every signing spot in this document: Return places, \u2192 skips, Esc stops. Each spot "
                         "is its own undo step.") +
             (signature_ui_state().start_sign_walk ? "" : tr(" Not wired in this build yet."));
    return {};
  }
  g += 27;
  if (y >= g && y < g + 23 && in_date_toggle(x))
    return std::string("When a signing block also has a Date box, today's date is written into it as part of the same "
                       "placement - one step, one Ctrl+Z for both. Blocks with no Date box are unaffected. The format "
                       "is this computer's own short date style.") +
           (signature_ui_state().fill_spot_date ? "" : tr(" Not wired in this build yet."));
  return {};
}

// -- The palette window

SignaturesPalette::SignaturesPalette() : Palette("signatures", tr("Signatures"), 250, 360), view(&signature_library()) {
  resize_height = true;
  min_height = 201;
  accept_files = true;
  // Captures this, which stays valid because signatures_palette_instance() never deletes the
  // palette.
  view.changed = [this] {
    invalidate();
    // The walk's HUD names the signature Place would use: it follows the library too.
    SignWalk::shared().refresh_hud();
  };
}

void SignaturesPalette::draw(gfx::Canvas& canvas, double scale, bool dark) { view.draw(canvas, scale, dark, width, height); }

// A content point (DIPs) on the screen (pixels).
static velowinui::PixelRect screen_point(const Palette& p, double x, double y) {
  // Scales to pixels, rounds, and adds the content's origin: x = 10 at scale 1.5 with the origin
  // at 100 gives 115. The point comes back as an empty rectangle, read through left and top.
  const velowinui::PixelRect o = p.content_origin_on_screen();
  const double s = p.dpi_scale();
  const int sx = o.left + int(std::lround(x * s)), sy = o.top + int(std::lround(y * s));
  return velowinui::PixelRect{sx, sy, sx, sy};
}

void SignaturesPalette::on_mouse_down(double x, double y, int) {
  // Tested before press(), which does nothing for this area. The menu opens at the pointer.
  if (view.on_add_button(x, y)) {
    const velowinui::PixelRect at = screen_point(*this, x, y);
    const int id = popup(view.add_menu_items(), at.left, at.top);
    if (id > 0) view.menu_command(id);
    invalidate();
    return;
  }
  const double step = view.press(x, y);
  if (step != 0) {
    view.width_step = 0;
    // press() has not changed the width; the repeat calls step_width() until on_mouse_up() or
    // on_capture_lost() stops it.
    start_auto_repeat([this, step] { view.step_width(step); });
  }
}

void SignaturesPalette::on_mouse_drag(double x, double y) {
  view.drag(x, y);
  if (view.dragging && window()) window()->set_cursor(velowinui::kCursorCross);
}

void SignaturesPalette::on_mouse_up(double x, double y) {
  stop_auto_repeat();
  const velowinui::PixelRect at = screen_point(*this, x, y);
  // A release while the left button is still down (another button's) cancels the press.
  constexpr int kVkLeftButton = 0x01;
  // The view gets the content point to measure the travel and the screen point to find the page
  // under the drop.
  view.release(x, y, palette_desktop().key_down(kVkLeftButton), at.left, at.top);
}

void SignaturesPalette::on_capture_lost() {
  stop_auto_repeat();
  view.capture_lost();
}

void SignaturesPalette::on_right_click(double x, double y) {
  if (!view.right_click(x, y)) return;
  const velowinui::PixelRect at = screen_point(*this, x, y);
  const int id = popup(view.item_menu_items(), at.left, at.top);
  if (id > 0) view.item_menu_command(id);
  invalidate();
}

void SignaturesPalette::on_wheel(double, double, double delta) { view.wheel(delta); }
bool SignaturesPalette::on_key_down(int vk, bool, bool) { return view.key_down(vk); }
bool SignaturesPalette::on_char(int code_unit) { return view.char_typed(code_unit); }
void SignaturesPalette::on_drop_files(const std::vector<std::string>& paths) { view.drop_files(paths); }
void SignaturesPalette::set_drop_highlight(bool on) { view.set_drop_highlight(on); }
void SignaturesPalette::on_show() { view.reload(); }
std::string SignaturesPalette::tooltip_at(double x, double y) { return view.tooltip_at(x, y); }
std::vector<PaletteMenuItem> SignaturesPalette::menu_items() { return view.title_menu_items(); }

void SignaturesPalette::on_menu_command(int id) {
  view.menu_command(id);
  invalidate();
}

// Reports the palette's state as JSON. The tiles are those of the last layout, so the list is
// empty until the view has been drawn; list_top is added because tile positions are relative to
// the list.
std::string SignaturesPalette::dump_content() {
  velowin::JsonValue out = velowin::JsonValue::object();
  velowin::JsonValue tiles = velowin::JsonValue::array();
  for (const SignaturesView::Tile& t : view.tiles) {
    velowin::JsonValue tile = velowin::JsonValue::object();
    velowin::json_set_member(tile, "id", t.key);
    const SignatureAsset* a = view.library->find(t.key);
    velowin::json_set_member(tile, "name", a ? a->name : std::string());
    velowin::json_set_member(tile, "kind", a ? kind_key(a->kind()) : std::string());
    velowin::JsonValue rect;
    std::string error;
    // content_rect_json() yields text, which is parsed so that it is embedded as a JSON value and
    // not as a string.
    velowin::json_parse(content_rect_json(t.x, t.y + view.list_top, t.w, t.h), &rect, &error);
    velowin::json_set_member(tile, "rect", std::move(rect));
    tiles.items.push_back(std::move(tile));
  }
  velowin::json_set_member(out, "assets", velowin::JsonValue(view.library ? view.library->assets.size() : 0));
  velowin::json_set_member(out, "selected", view.selected);
  velowin::json_set_member(out, "spot_page", view.spot_page);
  velowin::json_set_member(out, "last_error", view.last_error);
  velowin::json_set_member(out, "tiles", std::move(tiles));
  return velowin::json_dump(out);
}

SignaturesPalette* signatures_palette_instance() {
  // Allocated once and never deleted, so the callbacks and command bindings that refer to it do
  // not outlive it.
  static SignaturesPalette* palette = new SignaturesPalette;
  return palette;
}

void install_signatures_palette() {
  set_palette_accessor("x_toggle_signatures_palette", [] { return static_cast<Palette*>(signatures_palette_instance()); });
  install_signature_creation_hooks();
  install_sign_walk();
  add_palette_reload(reload_signatures_palette);
  add_command_wiring([] {
    bind_named_command("x_show_signatures_palette", [] {
      signatures_palette_instance()->set_visible(true);
      refresh_menu_state(false);
    });
    // The creation commands run the palette's own menu commands; they do not show it first.
    const std::pair<const char*, int> creation[] = {
        {"x_signature_draw", 1},          {"x_signature_type", 2},          {"x_signature_from_photo", 3},
        {"x_signature_take_photo", 4},    {"x_signature_import", 5},        {"x_signature_initials_from", 6},
        {"x_signature_draw_initials", 7}, {"x_signature_type_initials", 8}, {"x_signature_new_profile", 9}};
    // The id is copied into each lambda, since the commands run long after this loop has ended.
    for (const auto& [name, id] : creation)
      bind_named_command(name, [id = id] { signatures_palette_instance()->view.menu_command(id); });
  });
}

// Setting the generation to -1 makes the next spot_count() search the document again. A pending
// spot is cancelled when there is no document or it has no pages, because nothing could be placed
// on it.
void reload_signatures_palette() {
  SignaturesView& v = signatures_palette_instance()->view;
  v.spot_generation = -1;
  DocumentHost* host = document_host();
  if (v.spot_page >= 0 && (!host || host->page_count() == 0)) v.cancel_spot();
  signatures_palette_instance()->invalidate();
}

void show_signatures_palette_for_spot(int page, double x, double y, double w, double h, bool initials) {
  SignaturesPalette* p = signatures_palette_instance();
  p->set_visible(true);
  p->view.begin_spot(page, x, y, w, h, initials);
  p->invalidate();
}

}  // namespace veloui
