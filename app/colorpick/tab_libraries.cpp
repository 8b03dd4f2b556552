// The Libraries tab, and the hit regions of every tab's content.
#include <algorithm>
#include <cmath>

#include "app/colorpick/dialog.h"
#include "app/palettes/kit.h"

namespace colorpick {

namespace {

// Six columns end at 5 * 50.333 + 44.333, just under 296, which leaves room for the scroll thumb
// at 297 to 300.
constexpr double kCellStep = 50.333, kCellWidth = 44.333;

// "%d" of a translated format replaced by the number (the format comes from our own tables;
// nothing else of it is interpreted).
std::string with_count(const std::string& format, std::size_t n) {
  // Only the first "%d" is replaced; a format without one comes back unchanged.
  std::string out = format;
  if (const std::size_t at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

}  // namespace

void Dialog::ensure_libraries() {
  if (libraries_loaded) return;
  // The flag, not the list, records the load, so a host with no libraries is not asked again on
  // each paint.
  libraries_loaded = true;
  libraries = host.libraries();
}

const Library* Dialog::selected_library() const {
  // An id that matches nothing, such as one no longer in the list, falls back to the first
  // library. The pointer aims into libraries and dies when that list is replaced.
  for (const Library& l : libraries)
    if (l.id == library_id) return &l;
  return libraries.empty() ? nullptr : &libraries.front();
}

// The position in this result is the index a kHitLibrarySwatch hit carries, so painting, hit
// testing and tooltips must all go through this same filter and order. The pointers last only as
// long as libraries is unchanged.
std::vector<const Swatch*> Dialog::visible_swatches() const {
  std::vector<const Swatch*> out;
  const Library* lib = selected_library();
  if (!lib) return out;
  const std::string query = search_query(library_search);
  for (const Swatch& s : lib->swatches)
    if (universe_match(query, s.name, s.hex)) out.push_back(&s);
  return out;
}

namespace {

// Keeps the order of the libraries, so that a chip's index is also its library's index.
std::vector<std::string> library_names(const std::vector<Library>& libraries) {
  std::vector<std::string> names;
  for (const Library& l : libraries) names.push_back(l.name);
  return names;
}

}  // namespace

// The chips wrap to as many rows as the names need, so the grid's top moves with the list. If the
// chips take 20 in height, the grid section starts at 30 + 20 + 8 = 58 below the header.
double Dialog::library_grid_top() {
  double rows = 0;
  layout_chips(library_names(libraries), 0, header_height() + 30, 300, &rows);
  return header_height() + 30 + rows + 8;
}

void Dialog::paint_libraries(const Theme& t) {
  // Must come before any layout: the chips, the grid's top and the swatches are all computed from
  // the loaded list.
  ensure_libraries();
  const double T = header_height();
  paint_field(t, kFieldLibrarySearch);
  draw_small_button(t, import_button_rect(), tr("Import .ASE\xE2\x80\xA6"),
                    pressed_code == kHitImportAse && hover_code == kHitImportAse);
  const Library* selected = selected_library();
  const std::vector<Chip> chips = layout_chips(library_names(libraries), 0, T + 30, 300, nullptr);
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const bool on = selected && libraries[i].id == selected->id;
    const Chip& c = chips[i];
    fill_round_rect(c.rect, 10, on ? t.accent : t.field_background);
    text(c.label, (c.rect.x0 + c.rect.x1) / 2, (c.rect.y0 + c.rect.y1) / 2 + 3.96, 11, on ? 0xFFFFFFFFu : t.text,
         kAlignCentre, false, on);
  }
  const std::vector<const Swatch*> visible = visible_swatches();
  // G is the line with the library's name and the count, A the top of the first swatch row.
  // hit_tab_content repeats A and bottom, so a change here must be made there too.
  const double G = library_grid_top(), A = G + 21, bottom = T + 280;
  if (selected && canvas) {
    gfx::AutoRestore clip(*canvas);
    // Clip rectangles are in pixels and need the scale, while the text and fill helpers take
    // unscaled coordinates.
    canvas->clip_rect(gfx::Rect{0, G * scale, 210 * scale, (G + 14) * scale});
    text(selected->name, 0, G + 10, 10, t.secondary_text);
  }
  text(with_count(tr("%d swatches"), visible.size()), 300, G + 10, 10, t.secondary_text, kAlignRight, true);
  // Rounds up to whole rows of six: 13 swatches take 3 rows. A row is 41 high with a gap of 6, so
  // the content is 47 * 3 - 6 = 135.
  const std::size_t rows = (visible.size() + 5) / 6;
  const double content = rows ? 47.0 * double(rows) - 6 : 0;
  const double h = bottom - A, m = std::max(0.0, content - h);
  // A search or another library can shorten the list, and this pulls the old offset back into
  // range. It runs before the canvas check, so a pass without a canvas corrects the offset as
  // well.
  library_scroll = std::clamp(library_scroll, 0.0, m);
  if (!canvas) return;
  {
    gfx::AutoRestore clip(*canvas);
    canvas->clip_rect(gfx::Rect{0, A * scale, 300 * scale, bottom * scale});
    const std::string current = format_hex(current_rgb());
    for (std::size_t i = 0; i < visible.size(); ++i) {
      const double x = kCellStep * double(i % 6), y = A + 47.0 * double(i / 6) - library_scroll;
      // Skips cells wholly outside the visible band; those partly inside are cut by the clip.
      if (y + 41 <= A || y >= bottom) continue;
      Rgb c;
      // A hex that does not parse is drawn in the default colour instead of being left out, which
      // keeps the cells in step with their indices.
      if (!parse_hex(visible[i]->hex, &c)) c = Rgb{};
      const gfx::Rect block{x, y, x + kCellWidth, y + 26};
      fill_round_rect(block, 4, rgb_to_argb(c));
      stroke_round_rect_px(block, 4, t.border, std::max(1.0, 0.5 * scale));
      // Compares the parsed colour written out again, not the stored text, so a lower-case hex
      // from the store can still match the current colour.
      if (format_hex(c) == current)
        stroke_round_rect_px(gfx::Rect{x + 1, y + 1, x + kCellWidth - 1, y + 25}, 4, 0xFFFFFFFFu, std::max(1.0, 2 * scale));
      // Nested inside the grid's clip and undone at the end of each pass, so a name cannot spill
      // into the next cell.
      gfx::AutoRestore name_clip(*canvas);
      canvas->clip_rect(gfx::Rect{x * scale, (y + 27) * scale, (x + kCellWidth) * scale, (y + 41) * scale});
      // A name wider than its swatch ends in "…" rather than at the cell's edge.
      text(veloui::ellipsize_text(visible[i]->name, kCellWidth, [this](const std::string& s) { return measure(s, 9); }),
           x, y + 38, 9, t.text);
    }
  }
  if (m > 0) {
    // The thumb's share of the track equals the visible share of the content, but at least 20.
    // With h 200 and m 200 it is 100 high, and a scroll of 100 puts it 50 below A.
    const double thumb = std::max(20.0, h * h / (h + m));
    const double top = A + (library_scroll / m) * (h - thumb);
    fill_round_rect(gfx::Rect{297, top, 300, top + thumb}, 1.5, scale_alpha(t.text, 0.3));
  }
}

std::string Dialog::tooltip_at(double x, double y) {
  const Hit hit = hit_test(x, y);
  if (hit.code == kHitLibrarySwatch) {
    const std::vector<const Swatch*> visible = visible_swatches();
    // The list is filtered afresh here, so the index is checked against it before use.
    if (hit.index >= 0 && hit.index < int(visible.size()))
      return visible[std::size_t(hit.index)]->name + " (" + visible[std::size_t(hit.index)]->hex + ")";
  }
  if (hit.code == kHitLibraryChip && hit.index >= 0 && hit.index < int(libraries.size()))
    return libraries[std::size_t(hit.index)].name;
  // An empty string makes the run clear the tooltip shown before, since it differs from the last
  // one.
  return {};
}

// -- Hit regions of the tab content (the point is inside x 0..300, y H..H + 280)

Hit Dialog::hit_tab_content(double x, double y) {
  // The rectangles below are in the same unscaled coordinates the painting uses and have to follow
  // any change of layout there.
  const double T = header_height();
  switch (tab) {
    case kTabClassic: {
      if (rect_holds(gfx::Rect{15, T, 255, T + 240}, x, y)) return Hit{kHitClassicField, -1};
      if (rect_holds(gfx::Rect{265, T, 285, T + 240}, x, y)) return Hit{kHitClassicSlider, -1};
      const std::vector<gfx::Rect> modes = classic_mode_rects();
      for (int i = 0; i < int(modes.size()); ++i) {
        const gfx::Rect& r = modes[std::size_t(i)];
        // The target reaches 2 beyond the row above and below, which makes small rows easier to
        // hit.
        if (rect_holds(gfx::Rect{r.x0, r.y0 - 2, r.x1, r.y1 + 2}, x, y)) return Hit{kHitClassicMode, i};
      }
      break;
    }
    case kTabPicker:
    case kTabLch: {
      if (tab == kTabPicker) {
        // The square has to be tested before the ring: its corners lie about 69.6 from the centre,
        // beyond the ring's inner radius of 66.4, and would otherwise count as hue.
        if (rect_holds(gfx::Rect{100.752, T + 45.752, 199.248, T + 144.248}, x, y)) return Hit{kHitPickerSquare, -1};
        const double d = std::hypot(x - 150, y - (T + 95));
        if (d >= 66.4 && d <= 95) return Hit{kHitPickerHueRing, -1};
      } else {
        if (std::hypot(x - 133, y - (T + 88)) <= 88) return Hit{kHitLchWheel, -1};
        if (rect_holds(gfx::Rect{235, T, 255, T + 176}, x, y)) return Hit{kHitLchLightness, -1};
      }
      // The three slider rows are 22 apart and 18 high, so the gaps of 4 between them hit nothing.
      const double base = tab == kTabPicker ? 200 : 186;
      for (int r = 0; r < 3; ++r)
        if (rect_holds(gfx::Rect{66, T + base + 22 * r, 246, T + base + 22 * r + 18}, x, y)) return Hit{kHitSliderRow, r};
      break;
    }
    case kTabHarmonies: {
      const std::vector<Chip> chips = layout_chips(harmony_names(), 0, T, 300, nullptr);
      for (int i = 0; i < int(chips.size()); ++i)
        if (rect_holds(chips[std::size_t(i)].rect, x, y)) return Hit{kHitHarmonyRule, i};
      const double Y = harmony_wheel_top();
      // The number of colours depends on the rule, and it also places the add button tested below.
      const int n = int(harmony_colors(current_rgb(), harmony_rule).size());
      for (int j = 0; j < n; ++j)
        if (rect_holds(gfx::Rect{184, Y + 36.0 * j, 300, Y + 36.0 * j + 30}, x, y)) return Hit{kHitHarmonyColor, j};
      // Asking the host first keeps the button from reacting when swatches cannot be added.
      if (host.can_add_swatch() && rect_holds(add_swatches_rect(n), x, y)) return Hit{kHitAddToSwatches, -1};
      break;
    }
    case kTabUniverse:
      // Cells are numbered row by row: column 3 of row 2 is 3 + 12 * 2 = 27. The last column ends
      // at 11 * 25.25 + 22.25 = 300.
      for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 12; ++c)
          if (rect_holds(gfx::Rect::xywh(25.25 * c, T + 30 + 23.0 * r, 22.25, 20), x, y)) return Hit{kHitUniverseCell, c + 12 * r};
      break;
    case kTabShades: {
      for (int k = 0; k < 4; ++k)
        if (rect_holds(shade_steps_rect(k), x, y)) return Hit{kHitShadeSteps, k};
      const int n = shade_steps;
      // The cell width left after n - 1 gaps of 5. Ten steps give (300 - 45) / 10 = 25.5. The
      // steps must not be zero.
      const double v = (300 - (5.0 * n - 5)) / n;
      // The index packs row and step as i + 100 * r, so step 3 of row 2 is 203; this stays
      // unambiguous up to 100 steps.
      for (int r = 0; r < 3; ++r)
        for (int i = 0; i < n; ++i)
          if (rect_holds(gfx::Rect::xywh(i * (v + 5), T + 45 + 51.0 * r, v, 26), x, y)) return Hit{kHitShadeCell, i + 100 * r};
      break;
    }
    case kTabLibraries: {
      if (rect_holds(import_button_rect(), x, y)) return Hit{kHitImportAse, -1};
      const std::vector<Chip> chips = layout_chips(library_names(libraries), 0, T + 30, 300, nullptr);
      for (int i = 0; i < int(chips.size()); ++i)
        if (rect_holds(chips[std::size_t(i)].rect, x, y)) return Hit{kHitLibraryChip, i};
      const double A = library_grid_top() + 21, bottom = T + 280;
      // Without this check a swatch scrolled partly under the name line would still take clicks
      // there.
      if (!(y >= A && y < bottom)) break;
      const std::vector<const Swatch*> visible = visible_swatches();
      for (std::size_t i = 0; i < visible.size(); ++i) {
        const double cx = kCellStep * double(i % 6), cy = A + 47.0 * double(i / 6) - library_scroll;
        if (cy + 41 <= A || cy >= bottom) continue;
        // The target covers the name under the colour block as well, 41 high rather than 26.
        if (rect_holds(gfx::Rect{cx, cy, cx + kCellWidth, cy + 41}, x, y)) return Hit{kHitLibrarySwatch, int(i)};
      }
      break;
    }
    default:
      break;
  }
  return Hit{};
}

}  // namespace colorpick
