// Handlers installed into other parts' records: the canvas controller's note, link, text-box,
// selection, note-bubble, area and signing-spot hooks, the palettes' seams, and the find
// controller's engine, canvas hooks and stand-in bar.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/core/find_controller.h"
#include "app/commands/core/find_engine.h"
#include "app/commands/json_helpers.h"
#include "app/commands/twins.h"
#include "app/dialogs/async_dialogs.h"
#include "app/signatures/ui/palette.h"
#include "app/shell/dispatch.h"
#include "app/shell/dump_writer.h"
#include "app/shell/dumps.h"
#include "app/shell/menus.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/shell_helpers.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "document/document.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Asks for the document afresh on each call, and gives null while the window has no host view.
// Callers here test for null and do not keep the pointer for later use.
velo::Document* current_document() {
  WindowState* s = current_window_state();
  return s->host_view ? s->host_view->document_for_tools() : nullptr;
}

void refresh() { refresh_menu_state(false); }

void edit_notified() {
  // The cast gives null both for a missing host and for a host of another type; notify_edit is
  // then skipped, but the listeners still run and the menus are still refreshed.
  if (auto* host = dynamic_cast<veloui::VeloDocumentHost*>(current_window_state()->host.get())) host->notify_edit();
  run_edit_listeners();
  refresh();
}

// A changed annotation or object selection is not an edit, so the host is not notified; unlike
// edit_notified, this asks for a redraw itself.
void selection_notified() {
  run_edit_listeners();
  redraw();
  refresh();
}

int round_half_away(double v) {
  if (!std::isfinite(v)) return 0;
  // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(v);
  // Converting a double outside int's range is undefined, so the value is clamped first. The
  // lowest int is written as a subtraction because 2147483648 does not fit an int.
  return r > 2147483647.0 ? 2147483647 : r < -2147483648.0 ? -2147483647 - 1 : int(r);
}

// The note bubble of an annotation, anchored on the box the controller maps to the canvas.
void open_note(int page, std::int64_t object, const CanvasRect& box) {
  WindowState* s = current_window_state();
  if (!s->controller) return;
  // The box goes through four spaces: canvas units, the canvas view, the window (canvas origin
  // added), then pixels. At 192 dpi a view x of 100 with the canvas 10 in from the window's left
  // becomes (10 + 100) * 2 = 220.
  const CanvasRect r = s->controller->rect_to_view(box);
  double ox = 0, oy = 0;
  if (velowinui::shell_is_up()) velowinui::canvas_origin_in_window(&ox, &oy);
  const double scale = s->dpi / 96;
  // Each edge is rounded by itself instead of rounding a width, so boxes that share an edge also
  // share its pixel.
  velowinui::PixelRect anchor{round_half_away((ox + r.x) * scale), round_half_away((oy + r.y) * scale),
                              round_half_away((ox + r.x + r.width) * scale),
                              round_half_away((oy + r.y + r.height) * scale)};
  int cx = 0, cy = 0;
  // The client origin is already in pixels, so it is added after the scaling. If it cannot be had,
  // the anchor stays relative to the window.
  if (velowinui::client_origin_on_screen(&cx, &cy)) {
    anchor.left += cx;
    anchor.right += cx;
    anchor.top += cy;
    anchor.bottom += cy;
  }
  const NoteBubbleCalls& bubbles = note_bubble_calls();
  if (bubbles.open_note) bubbles.open_note(page, object, &anchor, 1);
  // Written after the bubble was asked to open, so the count and the last rectangle can include
  // it. With no bubbles the rectangle is an empty one.
  if (const std::string path = get_env("VELO_NOTE_DUMP"); !path.empty()) {
    const int count = bubbles.count ? bubbles.count() : 0;
    const velowinui::PixelRect last = count > 0 && bubbles.last_rect ? bubbles.last_rect() : velowinui::PixelRect{};
    if (!write_dump_file(path, note_dump_line(page, object, anchor, count, last)))
      velo::log_line("VELO_NOTE_DUMP: " + path + " could not be written");
  }
}

// False means the origin is not known: no host, a negative page, or a page the host refuses.
// Callers start their own x and y at 0 and test the result before relying on them.
bool page_origin_of(int page, double* x, double* y) {
  DocumentHost* host = current_window_state()->host.get();
  return host && page >= 0 && host->page_origin(page, x, y);
}


// The find's highlights of the pages in view, made again when the hits, the pages in view or their
// layout change: a word on every page of a long document costs the window the pages it shows.
struct FindMarksInView {
  // hits_serial moves on with each new set of hits; made_serial remembers the one the marks were
  // built from. Both start at 0, and it is the null document below that keeps the first call from
  // taking the empty marks as current.
  std::uint64_t hits_serial = 0, made_serial = 0;
  // A last page before the first stands for no pages yet.
  int first = 0, last = -1;
  std::int64_t layout = -1;
  // Used only for comparison with the current document, never to reach into it.
  const velo::Document* document = nullptr;
  PdfCanvasController::FindMarks marks;
};

FindMarksInView& find_marks_in_view() {
  static FindMarksInView m;
  return m;
}

// The canvas receives this function from show_find_hits as its source of marks. The returned
// pointer leads into the one static record, so its contents change with the next rebuild and
// should not be held on to.
const PdfCanvasController::FindMarks* marks_in_view() {
  FindMarksInView& m = find_marks_in_view();
  WindowState* s = current_window_state();
  velo::Document* d = current_document();
  const FindState* state = find_state();
  if (!d || !state) return nullptr;
  const auto [first, last] = s->page_canvas.pages_shown();
  const std::int64_t layout = s->host ? s->host->layout_generation() : 0;
  // Anything the marks depend on must be compared here, or old highlights stay on screen. Pending
  // marks are never reused: each call builds them again until every page in view has been read.
  if (m.made_serial == m.hits_serial && m.document == d && m.first == first && m.last == last && m.layout == layout &&
      !m.marks.pending)
    return &m.marks;
  m.made_serial = m.hits_serial;
  m.document = d;
  m.first = first;
  m.last = last;
  m.layout = layout;
  m.marks = {};
  const FindHits& hits = state->hits;
  // The controller counts the current hit from 1 and the loop counts from 0. Without a current
  // hit, 0 becomes -1, which matches no index.
  const int current = find_current_index() - 1;
  // The hits are in page order.
  std::size_t index = hits.first_on_or_after(first);
  for (auto at = hits.at(index); at != hits.end(); ++at, ++index) {
    const FindHit h = *at;
    if (h.page > last) break;
    // A page whose table is still being made is marked once it lands (the canvas draws again).
    bool waits = false;
    const std::vector<velo::Rect> rects = d->textRangeRectsIfRead(h.page, velo::Range{h.start, h.count}, &waits);
    if (waits) m.marks.pending = true;
    // The current hit goes into its own list and is left out of the other. One hit can bring
    // several rectangles, so they are appended as a range.
    std::vector<velo::Rect>& into = int(index) == current ? m.marks.current : m.marks.all;
    into.insert(into.end(), rects.begin(), rects.end());
  }
  return &m.marks;
}

// Here current counts from 0, and hits may be null. The hit at current becomes the document's text
// selection; with no valid index the selection is replaced by an empty range.
void show_find_hits(const FindHits* hits, int count, int current) {
  WindowState* s = current_window_state();
  velo::Document* d = current_document();
  if (!d || !s->controller) return;
  if (hits && current >= 0 && current < count) {
    const FindHit h = (*hits)[std::size_t(current)];
    d->selectTextRange(h.page, velo::Range{h.start, h.count});
  } else {
    d->selectTextRange(0, velo::Range{0, 0});
  }
  // Raised for cleared hits too, so that marks built for the earlier search no longer match.
  ++find_marks_in_view().hits_serial;
  if (count > 0 && hits)
    s->controller->set_find_marks(marks_in_view);
  else
    s->controller->clear_find();
  redraw();
  refresh();
}

void show_find_hit(int page, std::int64_t start, std::int64_t count) {
  WindowState* s = current_window_state();
  velo::Document* d = current_document();
  if (!d) return;
  // The search keeps the table of the page of its first hit: this reads no page on the window.
  const std::vector<velo::Rect> rects = d->textRangeRectsIfRead(page, velo::Range{start, count}, nullptr);
  // No rectangles also means a page whose text has not been read yet; the view then goes to the
  // page as a whole.
  if (rects.empty()) {
    s->page_canvas.go_to_page(page);
  } else {
    // The union starts from the first rectangle, not an empty one at 0, 0, which would pull the
    // result towards the corner. Spans of x 10 to 50 and x 5 to 30 give x 5 and width 45.
    velo::Rect u = rects.front();
    for (const velo::Rect& r : rects) {
      const double x0 = std::min(u.x, r.x), y0 = std::min(u.y, r.y);
      const double x1 = std::max(u.x + u.width, r.x + r.width), y1 = std::max(u.y + u.height, r.y + r.height);
      // All four edges are worked out before u is replaced, since each depends on its old values.
      u = velo::Rect{x0, y0, x1 - x0, y1 - y0};
    }
    // Canvas units, as the canvas reveals them.
    s->page_canvas.reveal_rect(page, u.x, u.y, u.width, u.height);
  }
  redraw();
}

}  // namespace

// Only the fallback is translated; an error from the document is shown in its own words, without
// its "pdf: " marks.
std::string refusal_text(const std::string& error, const char* fallback) {
  if (error.empty()) return tr(fallback);
  std::string text = error;
  // After an erase the search goes on from the same position, so marks in a row are all removed:
  // "pdf: pdf: bad font" becomes "bad font".
  for (std::size_t at = text.find("pdf: "); at != std::string::npos; at = text.find("pdf: ", at)) text.erase(at, 5);
  return text;
}

std::string note_dump_line(int page, std::int64_t object, const velowinui::PixelRect& anchor, int bubbles,
                           const velowinui::PixelRect& bubble) {
  // The fixed text takes 123 characters and the eleven numbers at most 202 with 64-bit longs, so
  // the line and its terminator fit. Count again when adding a member, as snprintf cuts off what
  // does not fit.
  char line[384];
  std::snprintf(line, sizeof line,
                "{\"page\":%d,\"obj\":%lld,\"anchor_x\":%ld,\"anchor_y\":%ld,\"anchor_w\":%ld,\"anchor_h\":%ld,"
                "\"bubbles\":%d,\"bubble_x\":%ld,\"bubble_y\":%ld,\"bubble_w\":%ld,\"bubble_h\":%ld}",
                page, (long long)object, long(anchor.left), long(anchor.top), long(anchor.width()),
                long(anchor.height()), bubbles, long(bubble.left), long(bubble.top), long(bubble.width()),
                long(bubble.height()));
  return line;
}

// Takes the finished gesture in canvas units. Only the link and note tools are handled here; any
// other name returns without a redraw.
void tool_gesture_ended(const std::string& tool, double x, double y, double w, double h) {
  WindowState* s = current_window_state();
  if (tool == "pdflink") {
    // The flag tells a dragged area from a plain click: a width or height of 0 makes it false.
    if (s->controller) s->controller->author_link_at(CanvasRect{x, y, w, h}, w > 0 && h > 0);
    redraw();
    return;
  }
  if (tool != "pdfnote") return;
  velo::Document* d = current_document();
  if (!d) return;
  const std::int64_t page = d->pageAtPoint(x, y);
  if (page < 0) return;
  const std::vector<velo::LayoutPage> layout = d->pageLayout();
  if (std::size_t(page) >= layout.size()) return;
  // Notes are placed relative to their page. On a page whose corner lies at 20, 800, the canvas
  // point 92, 872 becomes 72, 72.
  const double px = x - layout[std::size_t(page)].x, py = y - layout[std::size_t(page)].y;
  // With the variable set the note is written straight into the document, hence the full sync;
  // otherwise a bubble opens and the document is not changed here.
  if (const std::string text = get_env("VELO_NOTE_TEXT"); !text.empty()) {
    if (!s->host || s->host->add_note(int(page), px, py, text.c_str()) <= 0)
      velowinui::message_beep(velowinui::MB_ICONINFORMATION);
    sync_ui_with_document(true);
    return;
  }
  if (const auto& open_new = note_bubble_calls().open_new) open_new(int(page), px, py);
  redraw();
}

// The user's text stays in the editor when the document refuses it (a character no font can
// write, say), so it can be changed rather than typed again.
static void reopen_refused_text_box(const TextBoxCommit& c) {
  // The controller is looked up anew and may be absent, in which case the text is not put back.
  if (PdfCanvasController* controller = current_window_state()->controller.get()) controller->reopen_text_box(c);
}

// Called with the editor's finished text. A positive object number and a page of 0 or more change
// that box; otherwise a new box is added to the page under its centre. Empty text changes nothing.
void commit_text_box(const TextBoxCommit& c) {
  WindowState* s = current_window_state();
  velo::Document* d = current_document();
  if (!d || c.text.empty()) return;
  double r = 0.1, g = 0.1, b = 0.1;
  // A colour that cannot be parsed falls back to the dark grey set above, whatever the failed
  // parse left in the three parts.
  if (!parse_hex_rgb(c.color, &r, &g, &b)) r = g = b = 0.1;
  double fr = 0, fg = 0, fb = 0;
  // A second colour that does not parse means a box without a fill. The document still gets three
  // numbers, set to zero so that they are defined.
  const bool has_fill = parse_hex_rgb(c.second_color, &fr, &fg, &fb);
  if (!has_fill) fr = fg = fb = 0;
  std::optional<std::string> error;
  // An existing box is changed in place; a page of 0 is a page like any other.
  if (c.object > 0 && c.page >= 0) {
    if (!d->editTextBox(c.page, c.object, c.text, c.font_size, r, g, b, has_fill, fr, fg, fb, c.font_family,
                        int(c.style_value), &error)) {
      reopen_refused_text_box(c);
      velowin::dialog_alert_async(s->hwnd, tr("The text box could not be changed"),
                                  refusal_text(error.value_or(""), "the document refused the change"));
    }
  } else {
    // The centre picks the page, so a box hanging over an edge belongs to the page that holds its
    // middle.
    const double cx = c.box.x + c.box.width / 2, cy = c.box.y + c.box.height / 2;
    const std::vector<velo::LayoutPage> layout = d->pageLayout();
    std::int64_t page = -1;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const velo::LayoutPage& p = layout[i];
      // Pages with an empty box are passed over. Edges count as inside on all sides, so a centre
      // on an edge shared by two pages goes to the earlier one.
      if (p.width > 0 && p.height > 0 && cx >= p.x && cx <= p.x + p.width && cy >= p.y && cy <= p.y + p.height) {
        page = std::int64_t(i);
        break;
      }
    }
    if (page < 0) return;
    // A copy is moved to page coordinates; c keeps its canvas units, which reopening the editor
    // after a refusal depends on.
    velo::Rect box = c.box;
    box.x -= layout[std::size_t(page)].x;
    box.y -= layout[std::size_t(page)].y;
    // The call answers with a positive number for a new box; zero or less is a refusal, explained
    // by error when it is set.
    if (d->addTextBoxOnPage(page, box, c.text, c.font_size, r, g, b, has_fill, fr, fg, fb, c.font_family,
                            int(c.style_value), &error) <= 0) {
      reopen_refused_text_box(c);
      velowin::dialog_alert_async(s->hwnd, tr("The text box could not be added"),
                                  refusal_text(error.value_or(""), "the document refused the text box"));
    }
  }
  redraw();
  refresh();
}

// Fills in the callbacks of a canvas controller. The lambdas capture nothing and ask for the
// current window when called, so they hold no pointer that could go stale when a window or
// document is replaced.
void extend_controller_hooks(PdfCanvasController::Hooks& h) {
  h.text_insert_mode = [] { return current_window_state()->action_bar.current_tab == 2; };
  h.selection_changed = [](bool, std::int64_t, std::int64_t, std::int64_t) { edit_notified(); };
  h.edit_focus_entered = [](const std::string&, std::int64_t) { edit_notified(); };
  h.edit_focus_left = [](const std::string&) { edit_notified(); };
  h.annotation_selection_changed = [] { selection_notified(); };
  h.object_selection_changed = [] { selection_notified(); };
  h.open_note = [](int page, std::int64_t object, const CanvasRect& box) { open_note(page, object, box); };
  h.follow_link = [](const velo::LinkHit& link) {
    // A negative destination page means there is none to go to; the view is still redrawn and the
    // menus refreshed.
    if (link.destPage >= 0) current_window_state()->page_canvas.go_to_page(link.destPage);
    redraw();
    refresh();
  };
  h.area_dragged = [](std::int64_t page, const CanvasRect& area) {
    // The area redaction's flow (the redaction dialogs) takes the dragged rectangle.
    const auto it = command_twins().find("redact_dragged_area");
    if (it != command_twins().end() && it->second.scripted) {
      // The numbers in the C locale's form, whatever the window layer set.
      const std::string spec = std::to_string(page) + ";" + format_fixed4(area.x) + ";" + format_fixed4(area.y) + ";" +
                               format_fixed4(area.width) + ";" + format_fixed4(area.height);
      // Page 2 with an area at 10, 20 sized 30.5 by 40 is sent as
      // "2;10.0000;20.0000;30.5000;40.0000". Only a positive answer syncs the window; a refusal or
      // an unchanged document falls through to the plain redraw.
      if (it->second.scripted(spec) > 0) {
        sync_ui_with_document(true);
        return;
      }
    }
    redraw();
    refresh();
  };
  h.sign_field = [](const velo::SigSpot& spot) {
    // The signatures palette waits for a pick for this spot.
    const velo::Rect& r = spot.pageRect;
    show_signatures_palette_for_spot(int(spot.page), r.x, r.y, r.width, r.height, spot.initials);
    redraw();
    refresh();
  };
  h.commit_text_box = [](const TextBoxCommit& c) { commit_text_box(c); };
  h.create_at = [](const std::string& tool, double x, double y, double w, double hh) {
    tool_gesture_ended(tool, x, y, w, hh);
  };
}

// Finds the one box worth measuring, in a fixed order: the shape being placed, the stroke being
// drawn, the pressed annotation, then the resting text box or selection. A stage without width and
// height hands over to the next; if none has a box, the result is returned as it was created.
PaletteShellSeams::InfoMetrics info_metrics() {
  PaletteShellSeams::InfoMetrics m;
  WindowState* s = current_window_state();
  velo::Document* d = current_document();
  if (!s->controller || !d) return m;
  const PdfCanvasController& c = *s->controller;
  velo::Rect box;
  std::int64_t page = -1;
  const auto present = [](const velo::Rect& r) { return r.width > 0 && r.height > 0; };
  if (c.placement_active) {
    // A drag may run in any direction, so the corner is the smaller of each pair: from 100, 50 to
    // 40, 90 gives a box at 40, 50 sized 60 by 40.
    const double x0 = std::min(c.placement_start_x, c.placement_x), y0 = std::min(c.placement_start_y, c.placement_y);
    box = velo::Rect{x0, y0, std::fabs(c.placement_x - c.placement_start_x), std::fabs(c.placement_y - c.placement_start_y)};
    // The page is the one where the drag began, so the measures keep one origin when the pointer
    // crosses to another page.
    page = d->pageAtPoint(c.placement_start_x, c.placement_start_y);
  }
  if (!present(box) && c.stroke.active && !c.stroke.points.empty()) {
    // The bounds start at the first point. A single point or a perfectly level stroke has no area
    // and so counts as no box.
    double x0 = c.stroke.points[0].x, y0 = c.stroke.points[0].y, x1 = x0, y1 = y0;
    for (const velo::Point& p : c.stroke.points) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    box = velo::Rect{x0, y0, x1 - x0, y1 - y0};
    page = c.stroke.page;
  }
  if (!present(box) && c.annot_press.active) {
    box = c.annot_press.rect;
    page = c.annot_press.page;
  }
  if (!present(box)) {
    // These three exclude each other in this order: while a text box is edited, a selection behind
    // it is not measured, even if the text box has no size yet.
    if (c.text_box.editing) {
      box = c.text_box.box;
      page = c.text_box.page;
    } else if (c.annot_selection.selected) {
      box = c.annot_selection.rect;
      page = c.annot_selection.page;
    } else if (c.selected_object) {
      box = c.selected_object->bounds;
      page = c.selected_object->page;
    }
  }
  if (!present(box)) return m;
  // When the source named no page, the box's top left corner decides.
  if (page < 0) page = d->pageAtPoint(box.x, box.y);
  double ox = 0, oy = 0;
  // The result is relative to the page when its origin is known; otherwise it stays in canvas
  // units and is still reported as valid.
  if (page >= 0 && page_origin_of(int(page), &ox, &oy)) {
    box.x -= ox;
    box.y -= oy;
  }
  m.valid = true;
  m.x = box.x;
  m.y = box.y;
  m.w = box.width;
  m.h = box.height;
  return m;
}

// Gives the palettes their view of the shell. Page rectangles come in page coordinates and are
// moved to the canvas here by adding the page's origin.
void fill_palette_seams() {
  PaletteShellSeams& seams = ui_state();
  seams.current_page = [] { return current_window_state()->page_canvas.current_page; };
  seams.reveal_page_rect = [](int page, double x, double y, double w, double h) {
    WindowState* s = current_window_state();
    double ox = 0, oy = 0;
    // A width or height of zero or less is raised to 1 so that there is an area to reveal. Without
    // an origin the view can only go to the page.
    if (page_origin_of(page, &ox, &oy))
      s->page_canvas.reveal_rect(page, ox + x, oy + y, w > 0 ? w : 1, h > 0 ? h : 1);
    else
      s->page_canvas.go_to_page(page);
    redraw();
    refresh();
  };
  seams.open_note_window = [](int page, std::int64_t object) {
    // A palette has no box on the canvas to offer, so the anchor is null, unlike in open_note
    // above.
    if (const auto& open = note_bubble_calls().open_note) open(page, object, nullptr, 1);
  };
  seams.set_tool = [](const std::string& canvas_tool) {
    const std::string id = tool_id_for_name(canvas_tool);
    // Tested before the switch, so an unavailable tool returns false and leaves the current one in
    // place.
    if (!is_available_tool(id)) return false;
    set_current_tool(id);
    redraw();
    refresh();
    return true;
  };
  seams.tool_exists = [](const std::string& canvas_tool) { return is_available_tool(tool_id_for_name(canvas_tool)); };
  seams.current_tool = [] { return current_tool_name(); };
  seams.has_selection = [] {
    WindowState* s = current_window_state();
    // Selected text is enough by itself; an object selection counts only if the controller finds
    // it valid for the document open now.
    return s->controller && (s->controller->has_text_selection() || s->controller->object_selection_valid(current_document()));
  };
  seams.run_command = [](const std::string& name) { return run_command_by_name(name); };
  seams.command_enabled = [](const std::string& name) { return command_can_run(name); };
  seams.dismiss_welcome = [] { welcome_hide(); };
  seams.info_metrics = info_metrics;
  seams.go_to_page = [](int page) {
    current_window_state()->page_canvas.go_to_page(page);
    show_page_jump();
  };
  seams.request_redraw = [] { redraw(); };
  seams.command_checked = [](const std::string& name) { return command_checked(name); };
  seams.select_object_in_rect = [](int page, double x, double y, double w, double h, bool open_edit_palette) {
    WindowState* s = current_window_state();
    if (!s->controller) return false;
    if (!open_edit_palette) suppress_edit_palette_once();
    double ox = 0, oy = 0;
    if (!page_origin_of(page, &ox, &oy)) return false;
    // The pick is made at the rectangle's centre, not by its area. On a page at 0, 500, a
    // rectangle at 10, 20 sized 40 by 10 is picked at 30, 525.
    const bool picked = s->controller->select_object_at(ox + x + w / 2, oy + y + h / 2);
    redraw();
    refresh();
    return picked;
  };
}

// Goes the opposite way to open_note, from screen pixels to a place on a page. It is false off the
// canvas, between pages or without a window, and then writes none of the outputs; each output
// pointer may be null.
bool screen_point_to_page(int screen_x, int screen_y, int* page, double* x, double* y) {
  WindowState* s = current_window_state();
  velo::Document* d = current_document();
  int cx = 0, cy = 0;
  if (!d || !velowinui::shell_is_up() || !velowinui::client_origin_on_screen(&cx, &cy)) return false;
  const double scale = s->dpi / 96;
  double ox = 0, oy = 0, w = 0, h = 0;
  velowinui::canvas_origin_in_window(&ox, &oy);
  velowinui::canvas_size(&w, &h);
  // The order mirrors the units: the client origin is in pixels and comes off before the division,
  // the canvas origin after it. At 192 dpi, screen x 520 with the client at 100 and the canvas at
  // 10 gives 420 / 2 - 10 = 200.
  const double vx = (screen_x - cx) / scale - ox, vy = (screen_y - cy) / scale - oy;
  // The right and bottom edges are outside. The negated form also turns away NaN.
  if (!(vx >= 0 && vy >= 0 && vx < w && vy < h)) return false;
  const veloui::ViewPoint p = s->page_canvas.view_to_doc(vx, vy);
  const std::int64_t at = d->pageAtPoint(p.x, p.y);
  double px = 0, py = 0;
  if (at < 0 || !page_origin_of(int(at), &px, &py)) return false;
  if (page) *page = int(at);
  if (x) *x = p.x - px;
  if (y) *y = p.y - py;
  return true;
}

void fill_signature_ui_state() {
  // The shell's drop and the signature palette's use the same mapping, so both place a signature
  // at the same spot for the same pointer position.
  shell_providers().signature_drop = screen_point_to_page;
  SignatureUiState& ui = signature_ui_state();
  ui.drop_point_to_page = screen_point_to_page;
  ui.owner_window = [] { return current_window_state()->hwnd; };
  ui.alert = [](const std::string& title, const std::string& message) {
    velowin::dialog_alert_async(current_window_state()->hwnd, title, message);
  };
  ui.document_changed = [] { sync_ui_with_document(true); };
  // The walk's members and the date beside a placed signature are the signing workflow's own
  // (app/signatures/ui/walk_install.cpp).
  ui.auto_date_enabled = [] { return settings_read_bool(std::string_view("velo_signature_auto_date"), true); };
  // Must write the key that auto_date_enabled reads; until something is stored there, the reader
  // answers true.
  ui.set_auto_date_enabled = [](bool on) { settings_write_bool(std::string_view("velo_signature_auto_date"), on); };
}

void install_preference_reader() {
  // The document core's settings (the note colour, live text) come from the settings store.
  velo::set_preference_reader([](const std::string& name) -> std::optional<std::string> {
    // An unlikely text stands for "not stored", so that a stored empty string is still passed on
    // as a value. The length counts the 7 letters and the two control characters around them.
    static const std::string kMissing("\x01missing\x01", 9);
    std::string value = settings_read_string(std::string_view(name), kMissing);
    // A value longer than 2048 bytes is treated like a missing one, not cut short.
    if (value == kMissing || value.size() > 2048) return std::nullopt;
    return value;
  });
}

void attach_standin_find_bar() {
  FindBarHooks bar;
  // The bar's own refresh writes the find dump; the stand-in writes it for the bar.
  bar.changed = [] {
    write_find_dump();
    refresh();
  };
  bar.arm_timer = [](int ms) {
    // Raised to at least 1 before the conversion, since a negative delay would become a huge
    // unsigned one. The tick comes back through the shell's timer hook, which stops this timer and
    // calls find_timer_tick.
    if (velowinui::shell_is_up()) velowinui::timer_set(kFindTypingTimer, unsigned(std::max(ms, 1)), false);
  };
  // The results are applied from the main thread's queue and not inside this call, so the search
  // can announce them from its own thread.
  bar.results_ready = [] { post_to_main_thread([] { find_apply_results(); }); };
  find_attach_bar(std::move(bar));
}

void install_find() {
  // The document is taken when a search starts, on this thread; the search runs as its job.
  find_set_engine(document_find_engine(current_document));
  FindCanvasHooks canvas;
  canvas.current_page = [] { return current_window_state()->page_canvas.current_page; };
  canvas.show_hit = show_find_hit;
  canvas.show_hits = show_find_hits;
  find_attach_canvas(std::move(canvas));
  attach_standin_find_bar();
  ShellProviders& p = shell_providers();
  p.find_has_hits = [] { return find_has_hits(); };
  p.note_content = [](std::int64_t generation) { find_note_content(generation); };
  p.find_state = [] {
    // The snapshot is filled by value, so the shell can keep it while the search goes on. Its
    // current hit follows the controller's count from 1.
    FindSnapshot snap;
    snap.open = find_is_open();
    snap.query = find_query();
    snap.count = find_hit_count();
    snap.current = find_current_index();
    snap.status_text = find_status_text();
    snap.has_results = find_has_hits();
    return snap;
  };
}

}  // namespace veloui
