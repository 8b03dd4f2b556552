// Annotation selection, move and resize by the pointer, deletion by key, and the canvas's note
// menu. Every change goes to the document, which keeps the undo step or refuses.
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/translations.h"

namespace {

// Ids must stay consecutive from 100 in table order, because the menu command finds a colour by id
// - 100: 103 gives index 3, Pink. A change in length also affects the count in note_color_table
// and the id range in run_annotation_menu_command.
const NoteColor kNoteColors[8] = {
    {100, "Yellow", 1.0, 0.9, 0.2}, {101, "Blue", 0.3, 0.55, 1.0}, {102, "Green", 0.3, 0.8, 0.4},
    {103, "Pink", 1.0, 0.45, 0.7},  {104, "Purple", 0.6, 0.4, 0.9}, {105, "Orange", 1.0, 0.6, 0.2},
    {106, "Red", 0.95, 0.3, 0.25},  {107, "Gray", 0.6, 0.6, 0.62},
};

bool is_text_box_class(const std::string& cls) { return cls == "textBox" || cls == "textbox"; }

// The rectangle spanned by a dragged corner and the corner opposite the handle.
velo::Rect resized_rect(const velo::Rect& r, std::int64_t handle, velo::Point to) {
  const double fx = (handle == 0 || handle == 2) ? r.x + r.width : r.x;
  const double fy = (handle == 0 || handle == 1) ? r.y + r.height : r.y;
  return velo::Rect{std::min(to.x, fx), std::min(to.y, fy), std::fabs(to.x - fx), std::fabs(to.y - fy)};
}

const gfx::Color4f kAnnotBlue{0.2f, 0.48f, 0.95f, 0.95f};

// Each square is centred on its corner. Side and stroke are in canvas units, so callers scale them
// by the pixel size to keep them constant on screen.
void corner_squares(gfx::Canvas& canvas, const velo::Rect& r, double side, double stroke_width) {
  for (const velo::Point c : {velo::Point{r.x, r.y}, velo::Point{r.x + r.width, r.y}, velo::Point{r.x, r.y + r.height},
                              velo::Point{r.x + r.width, r.y + r.height}}) {
    const gfx::Rect sq{c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2};
    canvas.draw_rect(sq, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
    canvas.draw_rect(sq, gfx::Paint::stroked(kAnnotBlue, stroke_width));
  }
}

}  // namespace

// The table is static, so the caller must not free it. A null count is allowed.
const NoteColor* PdfCanvasController::note_color_table(int* count) {
  if (count) *count = 8;
  return kNoteColors;
}

std::optional<velo::AnnotationHit> PdfCanvasController::annotation_near(velo::Document& d, velo::Point p,
                                                                      bool markups) const {
  if (auto hit = d.annotationAtPointIfRead(p.x, p.y, markups)) return hit;
  // A thin border or line is hard to land on exactly: its drawn shape answers within the same
  // few screen pixels as the eraser's, whatever the zoom.
  auto near = d.annotationShapeAtPointIfRead(p.x, p.y, eraser_tolerance());
  // The shape search takes no markups flag, so its text markups are filtered out here and the
  // press is left to the text below.
  if (near && !markups && near->cls == "textMarkup") return std::nullopt;
  return near;
}

bool PdfCanvasController::annotation_under_point(velo::Point p) {
  velo::Document* d = annotation_document();
  if (!d) return false;
  const auto hit = annotation_near(*d, p, false);
  // Only a hit with a positive object number counts, the same condition press_annotation sets
  // before it selects anything.
  return hit && hit->objNum > 0;
}

// Starts the gesture that drag_annotation and release_annotation continue, and selects the
// annotation at once. Returning false leaves both the press state and the selection untouched.
bool PdfCanvasController::press_annotation(velo::Point p) {
  velo::Document* d = annotation_document();
  if (!d) return false;
  // The Annotation Select tool reaches every annotation the list shows: text markups (which the
  // other tools leave to the text under them) and links (which they follow).
  const bool every = current_tool() == "pdfannotselect";
  const auto hit = annotation_near(*d, p, every);
  if (!hit || hit->objNum <= 0) return false;
  if (!every && hit->subtype == "/Link") return false;
  // Starting from a fresh state matters for the handle: release and preview read -1 as a move, so
  // a corner number from an earlier press must not survive.
  annot_press = AnnotationPressState{};
  annot_press.active = true;
  annot_press.page = hit->page;
  annot_press.object = hit->objNum;
  annot_press.is_note = hit->cls == "note";
  annot_press.minted = hit->minted;
  annot_press.rect = hit->rect;
  annot_press.press = annot_press.current = p;
  // Resizing is limited to minted annotations other than notes and text markups. The rest can
  // still be selected, and a drag on them is tried as a move.
  annot_press.resizable = hit->minted && hit->cls != "note" && hit->cls != "textMarkup";
  const velo::Rect& r = hit->rect;
  if (annot_press.resizable && r.width > 0) {
    const CanvasRect v = rect_to_view(CanvasRect{r.x, r.y, r.width, r.height});
    // Turns a grab distance of 8 view units into document units: a rect 100 wide shown 200 wide
    // has scale 2, so the tolerance is 4. The width check above prevents division by zero, and a
    // vanishing scale falls back to 8.
    const double scale = v.width / r.width;
    const double tol = scale > 1e-9 ? 8 / scale : 8;
    const velo::Point corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height},
                                    {r.x + r.width, r.y + r.height}};
    // The corner order must match the handle numbers in resized_rect. On a tiny annotation several
    // corners can be in reach, and the lowest number wins.
    for (int i = 0; i < 4; ++i)
      if (std::fabs(p.x - corners[i].x) <= tol && std::fabs(p.y - corners[i].y) <= tol) {
        annot_press.handle = i;
        break;
      }
  }
  annot_selection.selected = true;
  annot_selection.page = hit->page;
  annot_selection.object = hit->objNum;
  annot_selection.rect = hit->rect;
  annot_selection.resizable = annot_press.resizable;
  annot_selection.is_text_box = is_text_box_class(hit->cls);
  // The document holds its own copy of the selection, so it is updated before the hook tells
  // listeners.
  d->selectedAnnotPage = hit->page;
  d->selectedAnnotObject = hit->objNum;
  if (hooks.annotation_selection_changed) hooks.annotation_selection_changed();
  notify_changed();
  return true;
}

bool PdfCanvasController::drag_annotation(velo::Point p) {
  if (!annot_press.active) return false;
  annot_press.current = p;
  // More than 2 document units on either axis turns the press into a drag, and it stays one even
  // if the pointer comes back. Smaller movement is still consumed, so a slightly shaky click on a
  // note opens it.
  if (std::fabs(p.x - annot_press.press.x) > 2 || std::fabs(p.y - annot_press.press.y) > 2) annot_press.moved = true;
  if (annot_press.moved) notify_changed();
  return true;
}

// Ends the gesture in one of three ways: a move, a resize from a corner, or, for an unmoved press
// on a note, opening it. The document is changed only here, not during the drag.
bool PdfCanvasController::release_annotation(velo::Point p) {
  if (!annot_press.active) return false;
  const AnnotationPressState press = annot_press;
  // The flags drop before the document is asked, so a refused change also ends the gesture and its
  // preview.
  annot_press.active = annot_press.moved = false;
  const double dx = p.x - press.press.x, dy = p.y - press.press.y;
  velo::Document* d = document();
  if (press.moved && press.handle == -1) {
    if (!d || !d->moveAnnotation(press.page, press.object, dx, dy)) {
      pdf_alert(veloui::tr("Annotation cannot be moved"), veloui::tr("That annotation could not be moved."));
    } else if (annot_selection.object == press.object) {
      annot_selection.rect.x += dx;
      annot_selection.rect.y += dy;
    }
  } else if (press.moved) {
    const velo::Rect r = resized_rect(press.rect, press.handle, press.current);
    annot_press.handle = -1;
    // A result under 1 unit in either direction is dropped without an alert, and the annotation
    // keeps its old rect.
    if (r.width >= 1 && r.height >= 1) {
      if (!d || !d->resizeAnnotation(press.page, press.object, r)) {
        pdf_alert(veloui::tr("Annotation cannot be resized"), veloui::tr("That annotation could not be resized."));
        notify_changed();
        return true;
      }
      if (annot_selection.object == press.object) annot_selection.rect = r;
    }
  } else if (press.is_note && hooks.open_note) {
    // An open field edit is committed before the note takes over.
    commit_field_editor();
    hooks.open_note(int(press.page), press.object,
                    CanvasRect{press.rect.x, press.rect.y, press.rect.width, press.rect.height});
  }
  notify_changed();
  return true;
}

// False means there was nothing usable to delete. A refusal by the document still returns true
// after the alert, and the selection is kept.
bool PdfCanvasController::delete_selected_annotation() {
  velo::Document* d = document();
  if (!d || !annot_selection.selected || annot_selection.object <= 0 || annot_selection.page < 0) return false;
  if (d->deleteAnnotation(annot_selection.page, annot_selection.object)) {
    clear_annotation_selection();
    notify_changed();
  } else {
    pdf_alert(veloui::tr("Annotation cannot be deleted"), veloui::tr("That annotation could not be deleted."));
  }
  return true;
}

void PdfCanvasController::clear_annotation_selection() {
  // The early return keeps the hook from firing again when nothing is selected.
  if (!annot_selection.selected) return;
  annot_selection.selected = annot_selection.is_text_box = false;
  annot_selection.object = 0;
  if (velo::Document* d = document()) d->selectedAnnotObject = 0;
  if (hooks.annotation_selection_changed) hooks.annotation_selection_changed();
  notify_changed();
}

// Without a hit the menu offers only Create Note. The ids given here are the ones
// run_annotation_menu_command tests, so both must change together.
AnnotationMenu PdfCanvasController::annotation_menu_at(velo::Point p) {
  AnnotationMenu menu;
  menu.x = p.x;
  menu.y = p.y;
  velo::Document* d = document();
  if (!d) return menu;
  auto add = [&menu](const char* label, std::int32_t id, bool enabled, bool swatch = false) {
    menu.items.push_back(AnnotationMenuItem{label, id, enabled, false, swatch});
  };
  auto separator = [&menu] { menu.items.push_back(AnnotationMenuItem{"", 0, false, true, false}); };
  if (const auto hit = annotation_near(*d, p, false)) {
    menu.hit = true;
    menu.is_note = hit->cls == "note";
    menu.page = hit->page;
    menu.object = hit->objNum;
    menu.minted = hit->minted;
    menu.rect = hit->rect;
    if (menu.is_note) {
      add(veloui::tr("Open Note"), 1, bool(hooks.open_note));
      // Heads the colour swatches below. Like them it is enabled only for minted notes.
      add(veloui::tr("Note Color"), 2, menu.minted);
      for (const NoteColor& c : kNoteColors) add(veloui::tr(c.name), c.id, menu.minted, true);
      add(veloui::tr("Delete Note"), 3, true);
    } else {
      add(veloui::tr("Delete Annotation"), 3, true);
    }
    separator();
  }
  add(veloui::tr("Create Note"), 4, bool(hooks.create_at));
  return menu;
}

// Works from the page, object and position stored when the menu was built, without another hit
// test. Returns true only if the command was carried out.
bool PdfCanvasController::run_annotation_menu_command(const AnnotationMenu& menu, std::int32_t id) {
  velo::Document* d = document();
  if (id == 1) {
    if (menu.object <= 0 || menu.page < 0 || !hooks.open_note) return false;
    hooks.open_note(int(menu.page), menu.object, CanvasRect{menu.rect.x, menu.rect.y, menu.rect.width, menu.rect.height});
    return true;
  }
  if (id == 3) {
    if (menu.object < 1 || menu.page < 0 || !d) return false;
    if (!d->deleteAnnotation(menu.page, menu.object)) {
      pdf_alert(veloui::tr("Annotation cannot be deleted"), veloui::tr("That annotation could not be deleted."));
      return false;
    }
    // Deleting the selected annotation must also drop the selection, or its outline would stay
    // over nothing.
    if (annot_selection.object == menu.object) clear_annotation_selection();
    notify_changed();
    return true;
  }
  if (id == 4) {
    if (!hooks.create_at) return false;
    hooks.create_at("pdfnote", menu.x, menu.y, 0, 0);
    return true;
  }
  // This range keeps the index within 0 to 7.
  if (id >= 100 && id <= 107) {
    if (menu.object < 1 || menu.page < 0 || !d) return false;
    const NoteColor& c = kNoteColors[id - 100];
    if (!d->setNoteColor(menu.page, menu.object, c.red, c.green, c.blue)) {
      pdf_alert(veloui::tr("Note cannot be recoloured"), veloui::tr("Only a note added in this session can be recoloured."));
      return false;
    }
    notify_changed();
    return true;
  }
  return false;
}

// Draws a preview only. A resize goes through the same resized_rect as the release, so both follow
// the same corner rules.
void PdfCanvasController::draw_annotation_drag(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!annot_press.active || !annot_press.moved) return;
  // Size of one device pixel in layout units, which keeps strokes equally thick at any zoom: at
  // 0.5 units per pixel, 1.5 * px is 0.75 units, or 1.5 pixels.
  const double px = veloui::units_per_pixel(layout_to_device);
  velo::Rect r = annot_press.rect;
  if (annot_press.handle == -1) {
    r.x += annot_press.current.x - annot_press.press.x;
    r.y += annot_press.current.y - annot_press.press.y;
  } else {
    r = resized_rect(annot_press.rect, annot_press.handle, annot_press.current);
  }
  const gfx::Rect g = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
  canvas.draw_rect(g, gfx::Paint::fill(gfx::Color4f{0.3f, 0.55f, 1.0f, 0.18f}));
  canvas.draw_rect(g, gfx::Paint::stroked(kAnnotBlue, 1.5 * px));
  if (annot_press.resizable) corner_squares(canvas, r, 7 * px, 1.5 * px);
}

void PdfCanvasController::draw_annotation_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  const velo::Rect& r = annot_selection.rect;
  // Hidden during a real drag, when draw_annotation_drag shows the moving rect instead. The
  // negated comparisons also reject a NaN size.
  if (!annot_selection.selected || !document() || (annot_press.active && annot_press.moved) || !(r.width > 0) ||
      !(r.height > 0))
    return;
  const double px = veloui::units_per_pixel(layout_to_device);
  const gfx::Rect g = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
  canvas.draw_rect(g, gfx::Paint::fill(gfx::Color4f{0.3f, 0.55f, 1.0f, 0.10f}));
  canvas.draw_rect(g, gfx::Paint::stroked(kAnnotBlue, 1.5 * px));
  // While the button is held without a drag only the outline shows; the hint and corner squares
  // wait for the release.
  if (annot_press.active) return;
  if (annot_selection.is_text_box) {
    // The hint pill under the box.
    const gfx::TypefacePtr face = veloui::overlay_typeface();
    if (face) {
      const std::string hint = "Double-click to edit text";
      const double size = 11 * px, height = 19 * px;
      // The extra 12 pixels leave 6 on each side of the text, matching the offset at which it is
      // drawn.
      const double width = veloui::measure_text(face, size, hint) + 12 * px;
      const double top = r.y + r.height + 5 * px;
      gfx::Path pill;
      pill.add_rect(gfx::Rect::xywh(r.x, top, width, height));
      canvas.draw_path(pill, gfx::Paint::fill(gfx::Color4f{0.2f, 0.48f, 0.95f, 0.92f}));
      // The baseline lies 4 pixels plus 0.8 of the text size below the pill's top: 4 + 8.8 = 12.8
      // of its 19 pixels.
      veloui::draw_text(canvas, face, size, hint, r.x + 6 * px, top + 4 * px + 0.8 * size,
                        gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
    }
  }
  if (annot_selection.resizable) corner_squares(canvas, r, 9 * px, 1 * px);
}
