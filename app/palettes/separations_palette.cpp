// The separations palette.
#include "app/palettes/separations_palette.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/overlay.h"
#include "host/document_host.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/kit.h"
#include "app/palettes/pages_strip.h"
#include "foundation/json.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

const char* kPlatesHint = "Alt-click an eye to solo a plate. Coverage % under the cursor: deferred.";

struct PlateColors {
  std::uint32_t background, text, secondary, line, accent;
};
PlateColors plate_colors(bool dark) {
  return {dark ? 0xff2b2b2bu : 0xffecececu, dark ? 0xffe8e8e8u : 0xff1a1a1au, dark ? 0xff9a9a9au : 0xff767676u,
          dark ? 0xff505050u : 0xffc4c4c4u, palette_accent_color(dark)};
}

// The colour blended toward the background (inactive content).
std::uint32_t dim_toward(std::uint32_t c, std::uint32_t bg) {
  // Blends each channel separately and keeps 45 percent of the distance from the background.
  // Dark-mode text 0xe8 (232) on 0x2b (43) gives 43 + 189 * 0.45 = 128, or 0x80. The result is
  // opaque whatever alpha came in.
  auto ch = [](std::uint32_t v, int shift) { return double((v >> shift) & 0xFF); };
  std::uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const double v = ch(bg, shift) + (ch(c, shift) - ch(bg, shift)) * 0.45;
    out |= std::uint32_t(std::clamp(std::lround(v), 0L, 255L)) << shift;
  }
  return out;
}

// x and y are the top left corner of a 13-DIP box; each coordinate is multiplied by the scale only
// where it is drawn.
void draw_check_box(gfx::Canvas& c, double s, double x, double y, bool ticked, std::uint32_t accent, std::uint32_t line) {
  if (ticked) {
    draw_round_rect(c, s, x, y, 13, 13, 3, accent, 0);
    gfx::Path p;
    p.move_to((x + 3) * s, (y + 6.6) * s);
    p.line_to((x + 5.4) * s, (y + 9.2) * s);
    p.line_to((x + 10.2) * s, (y + 3.6) * s);
    c.draw_path(p, icon_stroke_paint(0xFFFFFFFF, s, 1.6));
  } else {
    draw_round_rect(c, s, x, y, 13, 13, 3, 0, line);
  }
}

// Centred on (cx, cy). The lids are quadratic curves whose control points lie 5 DIPs away, so each
// reaches only half of that: the eye is 12 wide and 5 high.
void draw_eye(gfx::Canvas& c, double s, double cx, double cy, bool struck, std::uint32_t color) {
  gfx::Path p;
  p.move_to((cx - 6) * s, cy * s);
  p.quad_to(cx * s, (cy - 5) * s, (cx + 6) * s, cy * s);
  p.quad_to(cx * s, (cy + 5) * s, (cx - 6) * s, cy * s);
  p.close();
  c.draw_path(p, icon_stroke_paint(color, s, 1));
  c.draw_oval(gfx::Rect{(cx - 1.7) * s, (cy - 1.7) * s, (cx + 1.7) * s, (cy + 1.7) * s}, gfx::Paint::fill(color_from_argb(color)));
  if (struck) {
    gfx::Path l;
    l.move_to((cx - 6) * s, (cy + 5) * s);
    l.line_to((cx + 6) * s, (cy - 5) * s);
    c.draw_path(l, icon_stroke_paint(color, s, 1));
  }
}

}  // namespace

// Reads what it can: text that is not a JSON array gives an empty list, an element that is not an
// object is skipped, and a member of the wrong type leaves the plate's default.
std::vector<SeparationsPalette::Plate> parse_separation_plates(const std::string& json) {
  std::vector<SeparationsPalette::Plate> out;
  velowin::JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_array()) return out;
  for (const velowin::JsonValue& e : root.items) {
    if (!e.is_object()) continue;
    SeparationsPalette::Plate p;
    // The bound keeps the conversion to int in range, which would otherwise be undefined for huge
    // numbers. A fraction is cut off, so 2.9 becomes 2.
    if (const auto* m = velowin::json_find_member(e, "index"); m && m->is_number() && std::isfinite(m->number) &&
                                                               std::abs(m->number) < 2e9)
      p.index = int(std::trunc(m->number));
    if (const auto* m = velowin::json_find_member(e, "name"); m && m->is_string()) p.name = m->text;
    if (const auto* m = velowin::json_find_member(e, "spot"); m && m->is_bool()) p.spot = m->boolean;
    if (const auto* m = velowin::json_find_member(e, "rgb"); m && m->is_array() && m->items.size() == 3) {
      double* ch[3] = {&p.r, &p.g, &p.b};
      for (int i = 0; i < 3; ++i)
        if (m->items[std::size_t(i)].is_number()) *ch[i] = m->items[std::size_t(i)].number;
    }
    out.push_back(std::move(p));
  }
  return out;
}

SeparationsPalette::SeparationsPalette() : Palette("separations", "Separations", 250, 300) {
  resize_height = true;
  min_height = 200;
  no_activate = true;
  // The click and menu code repaints through this function and tests it first, so it may be empty.
  repaint = [this] { invalidate(); };
}

SeparationsPalette::~SeparationsPalette() = default;

// Reads the plates again and then brings hidden, selected and single_plate into line with them.
// After it, hidden holds only indices of listed plates, which status_text relies on when it
// subtracts the two counts.
void SeparationsPalette::reload_plates() {
  DocumentHost* host = document_host();
  has_document = host->has_document();
  // Without a document everything returns to its start, the preview switch included. loaded is
  // still set, so draw does not read again at each paint.
  if (!has_document) {
    plates.clear();
    hidden.clear();
    single_plate = false;
    selected = -1;
    preview_on = false;
    loaded = true;
    return;
  }
  if (host->host_serial() != host_serial) {
    // Another window's document: its plates are numbered afresh.
    host_serial = host->host_serial();
    // The old indices would name other plates here. The preview switch is kept, so a preview that
    // was on carries over to the new document.
    hidden.clear();
    selected = -1;
    single_plate = false;
  }
  plates = parse_separation_plates(host->separations_json());
  std::set<int> present;
  for (const Plate& p : plates) present.insert(p.index);
  // Plates that have gone leave the hidden set; the others stay hidden across a reload.
  std::erase_if(hidden, [&present](int i) { return !present.count(i); });
  // Single-plate mode ends with the plate it was showing, rather than jumping to another one.
  if (selected >= 0 && !present.count(selected)) {
    selected = -1;
    single_plate = false;
  }
  loaded = true;
  // The host holds its own copy of the request, so the reconciled state must be sent again.
  apply_preview();
}

// Turns the state into one of three requests to the host: off, one plate by its index, or a list
// of shown plates with -1 for the index. An empty plate list counts as off. Single-plate mode
// ignores the hidden set: with plates 0 to 3, plate 1 hidden and plate 1 selected, it asks for
// plate 1, and outside that mode for 0, 2 and 3.
void SeparationsPalette::apply_preview() {
  if (!has_document) return;
  DocumentHost* host = document_host();
  if (!preview_on || plates.empty()) {
    host->set_separation_preview(false, {}, -1);
  } else if (single_plate && selected >= 0) {
    host->set_separation_preview(true, {}, selected);
  } else {
    std::vector<int> shown;
    for (const Plate& p : plates)
      if (!hidden.count(p.index)) shown.push_back(p.index);
    host->set_separation_preview(true, shown, -1);
  }
  if (ui_state().request_redraw) ui_state().request_redraw();
}

void SeparationsPalette::set_single_plate(bool on) {
  single_plate = on;
  // Single-plate mode needs a selection, so the first plate is taken when there is none. A
  // selection made earlier is kept.
  if (on && selected < 0 && !plates.empty()) selected = plates.front().index;
  apply_preview();
  if (repaint) repaint();
}

// The cases are tested from the most general to the most specific. A selected plate without a name
// falls through to the counts: four plates with one hidden read as 3 of 4.
std::string SeparationsPalette::status_text() const {
  if (!preview_on) return tr("Separation preview off — normal render.");
  if (plates.empty()) return tr("No plates in this document — normal render.");
  if (single_plate)
    for (const Plate& p : plates)
      if (p.index == selected && !p.name.empty()) return fill_format(tr("Single plate: %s — dark ink on white paper."), {p.name});
  const std::string n = std::to_string(plates.size());
  if (!hidden.empty())
    return fill_format(tr("Separation preview: %d of %d plates."), {std::to_string(plates.size() - hidden.size()), n});
  return fill_format(tr("Separation preview on — all %d plates (composite)."), {n});
}

// The hint wraps to the palette's width at the scale of the last draw, and its line count moves
// everything below the list. It is at least 1, so the layout keeps room for a line.
int SeparationsPalette::hint_lines() const {
  return std::max<int>(1, int(wrap_text(tr(kPlatesHint), std::max(width - 16, 10.0), 9, scale_now).size()));
}

// What the list gets after the fixed rows and the hint. At height 300 with a one-line hint that is
// 300 - 89 - 12 = 199. A very low palette gives 0, not a negative height.
double SeparationsPalette::list_height(double h) const { return std::max(0.0, h - 89 - 12.0 * hint_lines()); }

// The list starts at 29 with 2 DIPs of padding, and rows are 22 high. Unscrolled, y = 31 is row 0
// and y = 53 is row 1. In the padding floor gives -1, where a plain cast would round up to row 0.
int SeparationsPalette::row_at(double y) const {
  const double v = std::floor((y - 29 + scroll.offset - 2) / 22);
  if (v < 0 || v >= double(plates.size())) return -1;
  return int(v);
}

// The bands match those in draw: the preview switch on top, the list below it, then the
// single-plate row. While the preview is off the switch alone responds.
void SeparationsPalette::click(double x, double y, bool alt) {
  if (!has_document) return;
  const double L = list_height(height);
  if (y >= 0 && y < 28) {
    preview_on = !preview_on;
    apply_preview();
  } else if (y >= 29 && y < 29 + L) {
    if (!preview_on) return;
    const int row = row_at(y);
    if (row < 0) return;
    const Plate& p = plates[std::size_t(row)];
    const double top = 2 + 22.0 * row, ly = y - 29 + scroll.offset;
    if (x >= 8 && x < 26 && ly >= top + 4 && ly < top + 18) {
      // Alt hides every other plate, and a second Alt-click on the same eye shows them all again.
      // With plates 0 to 3, Alt on 2 hides 0, 1 and 3.
      if (alt) {
        std::set<int> others;
        for (const Plate& q : plates)
          if (q.index != p.index) others.insert(q.index);
        hidden = hidden == others ? std::set<int>() : others;
      } else if (!hidden.erase(p.index)) {
        hidden.insert(p.index);
      }
      apply_preview();
    } else {
      selected = p.index;
      // Outside single-plate mode the selection only marks a row, so the page need not be rendered
      // again.
      if (single_plate) apply_preview();
    }
  } else if (y >= 30 + L && y < 58 + L && preview_on) {
    // set_single_plate repaints by itself, hence the early return.
    set_single_plate(!single_plate);
    return;
  } else {
    return;
  }
  if (repaint) repaint();
}

void SeparationsPalette::on_mouse_down(double x, double y, int) { click(x, y, velowinui::key_down(velowinui::VK_MENU)); }

void SeparationsPalette::on_wheel(double, double, double delta) {
  scroll.view = list_height(height);
  // The rows plus 2 DIPs of padding at each end; four plates make 92. View and content are set
  // before scrolling because the plates may have changed since the last layout.
  scroll.content = 22.0 * double(plates.size()) + 4;
  if (scroll.scroll_by(delta)) invalidate();
}

void SeparationsPalette::on_show() { reload_plates(); }

void SeparationsPalette::layout() {
  scroll.view = list_height(height);
  scroll.content = 22.0 * double(plates.size()) + 4;
  scroll.clamp();
}

std::string SeparationsPalette::tooltip_at(double x, double y) {
  if (!has_document) return std::string();
  if (y >= 0 && y < 28)
    return preview_on ? "Turn the separation preview off (normal render)" : "Preview the document as its printing plates";
  const double L = list_height(height);
  if (y < 29 || y >= 29 + L) return std::string();
  const int row = row_at(y);
  if (row < 0) return std::string();
  const Plate& p = plates[std::size_t(row)];
  const double top = 2 + 22.0 * row, ly = y - 29 + scroll.offset;
  if (preview_on && x >= 8 && x < 26 && ly >= top + 4 && ly < top + 18)
    return hidden.count(p.index) ? "Show this plate" : "Hide this plate (separation preview)";
  if (single_plate) return "Click to show this plate (print view)";
  // The marker starts 6 DIPs after the name, which is drawn at 52, and is 9 wide. Moving it in
  // draw means changing this sum too.
  const double marker = measure_text(p.name, 11, scale_now) + 58;
  if (p.spot && x >= marker && x < marker + 9) return "Spot colour (its own plate)";
  return p.name;
}

std::vector<PaletteMenuItem> SeparationsPalette::menu_items() {
  // The ids must match on_menu_command. Single plate is offered only while the preview is on, as
  // with a click on its row.
  return {palette_item(1, tr("Separation Preview"), preview_on, has_document),
          palette_item(2, tr("Single Plate (Print View)"), single_plate, has_document && preview_on), palette_item(0, ""),
          palette_item(3, tr("Reload Plates from Document"), false, has_document)};
}

void SeparationsPalette::on_menu_command(int id) {
  if (id == 1) {
    preview_on = !preview_on;
    apply_preview();
  } else if (id == 2) {
    set_single_plate(!single_plate);
  } else if (id == 3) {
    reload_plates();
  } else {
    return;
  }
  if (repaint) repaint();
}

void SeparationsPalette::draw(gfx::Canvas& c, double s, bool dark) {
  // Set before anything is measured, because list_height wraps the hint at this scale. Hit tests
  // between paints use the same value and so agree with what is on screen.
  scale_now = s;
  // separations_palette_refresh may have dropped the plates of a hidden palette; they are read
  // here if on_show has not done so.
  if (!loaded) reload_plates();
  const PlateColors k = plate_colors(dark);
  const double w = width, h = height;
  if (!has_document) {
    const double cx = w / 2, cy = h / 2 - 14;
    const gfx::Paint outline = gfx::Paint::stroked(color_from_argb(k.secondary), std::max(s, 1.0));
    c.draw_rect(gfx::Rect{(cx - 11) * s, (cy - 2) * s, (cx + 11) * s, (cy + 9) * s}, outline);
    c.draw_rect(gfx::Rect{(cx - 7) * s, (cy - 9) * s, (cx + 7) * s, (cy - 2) * s}, outline);
    c.draw_rect(gfx::Rect{(cx - 7) * s, (cy + 7) * s, (cx + 7) * s, (cy + 16) * s}, outline);
    draw_wrapped_text(c, tr("No open document."), 8, cy + 36.85 - 7 - 0.35 * 11, std::max(w - 16, 20.0), 14, 11, s,
                      k.secondary, 1);
    return;
  }
  const double L = list_height(h);
  const int n = hint_lines();
  draw_check_box(c, s, 8, 7, preview_on, k.accent, k.line);
  draw_text(c, tr("Separation Preview"), 27, 17.35, 11, s, k.text);
  draw_palette_rule(c, s, 28, w, k.line);
  scroll.view = L;
  scroll.content = 22.0 * double(plates.size()) + 4;
  scroll.clamp();
  const int saved = c.save();
  c.clip_rect(gfx::Rect{0, 29 * s, w * s, (29 + L) * s});
  // Rows are drawn from here on in list coordinates, with 0 at the top of the content, so
  // scrolling changes only this shift.
  c.translate(0, (29 - scroll.offset) * s);
  for (std::size_t i = 0; i < plates.size(); ++i) {
    const double y0 = 2 + 22.0 * double(i);
    if (y0 + 22 < scroll.offset || y0 > scroll.offset + L) continue;
    const Plate& p = plates[i];
    // Rows that do not contribute to the preview are dimmed: all of them while it is off, all but
    // the selected one in single-plate mode. A hidden plate keeps its colours and has its eye
    // struck through instead.
    const bool active = preview_on && (!single_plate || p.index == selected);
    const std::uint32_t text = active ? k.text : dim_toward(k.text, k.background);
    const std::uint32_t secondary = active ? k.secondary : dim_toward(k.secondary, k.background);
    if (p.index == selected) fill_rect(c, s, 0, y0, w, 22, with_alpha(k.accent, 0x40));
    if (preview_on) draw_eye(c, s, 17, y0 + 11, hidden.count(p.index) > 0, hidden.count(p.index) ? secondary : text);
    // Channels run from 0 to 1 and are clamped first, so an out-of-range value cannot spill into
    // the neighbouring byte. 0.5 becomes 128.
    auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::uint32_t swatch = 0xFF000000u | (byte(p.r) << 16) | (byte(p.g) << 8) | byte(p.b);
    if (!active) swatch = dim_toward(swatch, k.background);
    draw_round_rect(c, s, 32, y0 + 4, 14, 14, 2, swatch, 0);
    c.draw_path(round_rect_pixels(32 * s, (y0 + 4) * s, 14 * s, 14 * s, 2 * s),
                gfx::Paint::stroked(color_from_argb(0x40000000), 0.5 * s));
    draw_text(c, p.name, 52, y0 + 14.85, 11, s, text);
    if (p.spot) {
      const double mx = measure_text(p.name, 11, s) + 52 + 6 + 4.5, my = y0 + 11;
      c.draw_oval(gfx::Rect{(mx - 4.5) * s, (my - 4.5) * s, (mx + 4.5) * s, (my + 4.5) * s}, icon_stroke_paint(secondary, s, 1));
      c.draw_oval(gfx::Rect{(mx - 1.5) * s, (my - 1.5) * s, (mx + 1.5) * s, (my + 1.5) * s}, gfx::Paint::fill(color_from_argb(secondary)));
    }
  }
  // Ends the clip and the shift before the scroll bar and the lower rows, which use palette
  // coordinates.
  c.restore_to_count(saved);
  scroll.draw(c, s, dark, w - 4, 29);
  draw_palette_rule(c, s, 29 + L, w, k.line);
  draw_check_box(c, s, 8, 37 + L, single_plate, preview_on ? k.accent : dim_toward(k.accent, k.background),
                 preview_on ? k.line : dim_toward(k.line, k.background));
  draw_text(c, tr("Single plate (print view)"), 27, 47.35 + L, 11, s, preview_on ? k.text : dim_toward(k.text, k.background));
  draw_palette_rule(c, s, 58 + L, w, k.line);
  const std::vector<std::string> lines = wrap_text(tr(kPlatesHint), std::max(w - 16, 10.0), 9, s);
  for (std::size_t i = 0; i < lines.size(); ++i) draw_text(c, lines[i], 8, 70.65 + L + 12.0 * double(i), 9, s, k.secondary);
  draw_palette_rule(c, s, 67 + L + 12.0 * n, w, k.line);
  // Since list_height subtracts the same 12 per hint line, this baseline falls at height - 7
  // however the hint wraps, as long as the list height is above 0.
  draw_text(c, status_text(), 8, 82 + L + 12.0 * n, 10, s, k.secondary);
}

std::string SeparationsPalette::dump_content() {
  std::string hid, list;
  for (int i : hidden) hid += (hid.empty() ? "" : ",") + std::to_string(i);
  const double L = list_height(height);
  for (std::size_t i = 0; i < plates.size(); ++i) {
    const Plate& p = plates[i];
    // The row's top in palette coordinates, following the same sum as draw. A row scrolled wholly
    // out of the list gets null rectangles, and the eye is null as well while the preview is off,
    // when none is drawn.
    const double y = 29 + 2 + 22.0 * double(i) - scroll.offset;
    const bool shown = has_document && y + 22 > 29 && y < 29 + L;
    list += std::string(list.empty() ? "" : ",") + "{\"index\":" + std::to_string(p.index) + ",\"name\":\"" +
            velowin::json_escape(p.name) + "\",\"spot\":" + (p.spot ? "true" : "false") +
            ",\"rect\":" + (shown ? content_rect_json(0, y, width, 22) : "null") +
            ",\"eye\":" + (shown && preview_on ? content_rect_json(8, y + 4, 18, 14) : "null") + "}";
  }
  return std::string("{\"preview_on\":") + (preview_on ? "true" : "false") + ",\"single_plate\":" +
         (single_plate ? "true" : "false") + ",\"selected\":" + std::to_string(selected) + ",\"hidden\":[" + hid +
         "],\"status\":\"" + velowin::json_escape(status_text()) + "\",\"plates\":[" + list + "]}";
}

SeparationsPalette& separations_palette_instance() {
  // Made on first use and never destroyed, so it cannot go away before other code that uses it at
  // exit.
  static SeparationsPalette* palette = new SeparationsPalette();
  return *palette;
}

void separations_palette_refresh() {
  SeparationsPalette& p = separations_palette_instance();
  // A hidden palette reads the plates when it shows (on_show): reading them walks every page's
  // colour spaces and every object of the file, which opening a long document must not wait for.
  if (!p.visible && !p.preview_on) {
    // With loaded cleared, the next on_show or draw reads the plates; the selection and hidden set
    // wait for that read to be reconciled.
    p.plates.clear();
    p.loaded = false;
  } else if (p.preview_on || !p.plates.empty() || p.host_serial != document_host()->host_serial()) {
    p.reload_plates();
  }
  p.invalidate();
}

}  // namespace veloui
