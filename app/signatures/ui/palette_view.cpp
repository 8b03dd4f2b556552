// The signatures palette's view: its sections, fields, layout and painting.
#include <algorithm>
#include <cmath>

#include "host/document_host.h"
#include "host/host_marks.h"
#include "app/palettes/kit.h"
#include "app/signatures/glyph_text.h"
#include "app/signatures/inks.h"
#include "app/signatures/names.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "app/signatures/ui/palette.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Colours of one theme as ARGB, alpha in the top byte; the painters derive fainter shades from
// them with scale_alpha() and with_alpha().
struct Colours {
  std::uint32_t text, secondary, divider, box, accent;
};

Colours colours_of(bool dark) {
  return dark ? Colours{0xFFE8E8E8, 0xFF9A9A9A, 0xFF505050, 0xFF1E1E1E, palette_accent_color(true)}
              : Colours{0xFF1A1A1A, 0xFF767676, 0xFFC4C4C4, 0xFFFFFFFF, palette_accent_color(false)};
}

// Text of the panel note of a signer profile, shared by the panel and its height.
const char* kProfileNote =
    "The block is re-rendered when it is placed, so the date is the day you sign \u2014 not the day you made the "
    "profile.";

// Changes only a to z. Bytes of accented or other non-ASCII letters in a translated title pass
// through untouched, so UTF-8 sequences stay whole.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Formats exactly as width_text() in palette_input.cpp does, so the number does not change when an
// edit of the width begins.
std::string rounded_width(double w) { return format_c_locale(32, "%d", int(std::lround(w))); }

// One DIP high, but at least one pixel: at scale 0.5 the height becomes 2 DIPs, which is 1 pixel.
void divider(gfx::Canvas& c, double scale, double y, double w, std::uint32_t colour) {
  fill_rect(c, scale, 0, y, w, scale < 1 ? 1 / scale : 1, colour);
}

// Stroke with round caps and joins. The width is in the canvas's current units, so inside a
// DipCanvas it means DIPs.
gfx::Paint line_paint(std::uint32_t argb, double width) {
  gfx::Paint p = gfx::Paint::stroked(sig_colour(argb), width);
  p.stroke.cap = gfx::Cap::Round;
  p.stroke.join = gfx::Join::Round;
  return p;
}

// Paths drawn in DIPs on a canvas scaled to them.
struct DipCanvas {
  gfx::Canvas& c;
  gfx::AutoRestore keep;
  // keep is initialised before the body scales the canvas, so it holds the unscaled state and
  // restores it when this object goes out of scope. Within that scope coordinates are plain DIPs;
  // helpers such as rect_outline(), which multiply by the scale themselves, belong outside it or
  // they would be scaled twice.
  DipCanvas(gfx::Canvas& canvas, double scale) : c(canvas), keep(canvas) { canvas.scale(scale, scale); }
};

void signature_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double s, std::uint32_t argb) {
  DipCanvas d(canvas, scale);
  // The curve is s wide and 0.55 s high, centred on (cx, cy), and its pen grows with it: s = 22
  // gives a box 12.1 high and a stroke of 1.65.
  const double g = 0.55 * s, l = cx - s / 2, t = cy - g / 2;
  gfx::Path p;
  p.move_to(l, t + 0.85 * g);
  p.cubic_to(l + 0.22 * s, t - 0.15 * g, l + 0.38 * s, t + 1.25 * g, l + 0.58 * s, t + 0.45 * g);
  p.cubic_to(l + 0.72 * s, t - 0.05 * g, l + 0.82 * s, t + g, l + s, t + 0.55 * g);
  d.c.draw_path(p, line_paint(argb, 0.075 * s));
}

void plus_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double s, std::uint32_t argb) {
  DipCanvas d(canvas, scale);
  gfx::Path p;
  p.move_to(cx - s / 2, cy);
  p.line_to(cx + s / 2, cy);
  p.move_to(cx, cy - s / 2);
  p.line_to(cx, cy + s / 2);
  d.c.draw_path(p, line_paint(argb, 1.3));
}

// The points are fractions of the w by h box, while the pen stays at 1.1 DIPs.
void trash_glyph(gfx::Canvas& canvas, double scale, double x, double y, double w, double h, std::uint32_t argb) {
  DipCanvas d(canvas, scale);
  gfx::Path p;
  p.move_to(x + 0.08 * w, y + 0.22 * h);
  p.line_to(x + 0.92 * w, y + 0.22 * h);
  p.move_to(x + 0.38 * w, y + 0.22 * h);
  p.line_to(x + 0.42 * w, y + 0.1 * h);
  p.move_to(x + 0.62 * w, y + 0.22 * h);
  p.line_to(x + 0.58 * w, y + 0.1 * h);
  p.move_to(x + 0.42 * w, y + 0.1 * h);
  p.line_to(x + 0.58 * w, y + 0.1 * h);
  // b is the body's left edge and k its width at the top, from 0.18 w to 0.82 w. The bottom is
  // drawn in by a tenth of k on each side.
  const double b = x + 0.18 * w, k = 0.64 * w;
  p.move_to(b, y + 0.28 * h);
  p.line_to(b + 0.1 * k, y + 0.92 * h);
  p.line_to(b + 0.9 * k, y + 0.92 * h);
  p.line_to(b + k, y + 0.28 * h);
  d.c.draw_path(p, line_paint(argb, 1.1));
}

void check_box(gfx::Canvas& c, double scale, double x, double y, bool on, std::uint32_t fill, std::uint32_t outline) {
  // The box takes the scale as an argument, so it is drawn before the DipCanvas below scales the
  // canvas for the tick.
  draw_round_rect(c, scale, x, y, 12, 12, 3, fill, outline);
  if (!on) return;
  DipCanvas d(c, scale);
  gfx::Path p;
  p.move_to(x + 3, y + 6);
  p.line_to(x + 5.4, y + 8.5);
  p.line_to(x + 9.5, y + 3);
  d.c.draw_path(p, line_paint(0xFFFFFFFF, 1.3));
}

// A rounded rectangle's outline `width` DIPs wide (at least one pixel).
void rect_outline(gfx::Canvas& c, double scale, double x, double y, double w, double h, double r, double width,
                  std::uint32_t argb) {
  // Works in pixels on the unscaled canvas. A width of 1 at scale 0.75 would be thinner than a
  // pixel, so it is raised to 1.
  const gfx::Path p = round_rect_pixels(x * scale, y * scale, w * scale, h * scale, r * scale);
  c.draw_path(p, gfx::Paint::stroked(sig_colour(argb), std::max(width * scale, 1.0)));
}

}  // namespace

// Picks one of four texts, by whether the library has anything to click and whether the spot asks
// for initials. page counts from 0 and is shown from 1, so page 0 reads "page 1". banner_height()
// measures the text that draw() paints, which is why both get it here.
std::string signature_spot_prompt(int page, bool initials, bool library_empty) {
  const std::string n = std::to_string(page + 1);
  if (!library_empty && !initials)
    return fill_format(tr("Which signature? Click one to place it on the signing spot on page %d."), {n});
  if (!library_empty)
    return fill_format(tr("This spot asks for INITIALS. Click a set to place it on page %d \u2014 a signature works too."), {n});
  if (!initials)
    return fill_format(tr("Draw or import a signature \u2014 it will be placed on the signing spot on page %d."), {n});
  return fill_format(tr("Make a set of initials \u2014 they will be placed on the spot on page %d."), {n});
}

// Shared by panel_height() and draw_general_panel(), so the space reserved and the text painted
// come from the same words.
std::string last_fitted_note(double width) {
  return tr("Last fitted at ") + rounded_width(width) +
         tr(" pt \u2014 a drop on a page uses that until you set a width above.");
}

// lib may be null: the view then counts as empty, reload() makes sections without items, and
// selected_asset() finds nothing.
SignaturesView::SignaturesView(SignatureLibrary* lib) : library(lib) {}

bool SignaturesView::library_empty() const { return !library || library->assets.empty(); }

// The selection is kept as an id and looked up at each call, so an asset that has gone yields null
// instead of a stale pointer. Callers that go on to change the library take a copy or the id
// first.
const SignatureAsset* SignaturesView::selected_asset() {
  return library && !selected.empty() ? library->find(selected) : nullptr;
}

// Takes a fresh list of assets from the library and brings the selection and the fields into line
// with it. The tiles are not rebuilt here; they follow from the sections at the next layout().
void SignaturesView::reload() {
  sections.clear();
  const bool initials_first = spot_page >= 0 && spot_initials;
  // The values are section kinds: 0 signatures, 1 initials, 2 profiles. A pending spot for
  // initials gives the order 1, 0, 2.
  const std::int32_t order[3] = {initials_first ? 1 : 0, initials_first ? 0 : 1, 2};
  for (std::int32_t kind : order) {
    Section s;
    s.kind = kind;
    if (library) s.items = library->assets_of_kind(SignatureAssetKind(kind));
    sections.push_back(std::move(s));
  }
  // draw() compares this with the library's generation and reloads when they differ, so it must be
  // updated here or each draw would reload again.
  library_generation = library ? library->generation : -1;
  // Runs before sync_fields(), so a selection whose asset was removed is dropped rather than kept
  // as a dead id.
  if (!selected.empty() && !selected_asset()) selected.clear();
  sync_fields();
  repaint();
}

void SignaturesView::select(const std::string& id) {
  // Choosing the selected asset again leaves an edit in progress as it is.
  if (id == selected) return;
  selected = id;
  end_edits();
  sync_fields();
  repaint();
}

// Fills the fields from the selected asset. With nothing selected they keep their old text, which
// is not painted because the panel is absent. An asset without a profile gets empty profile fields
// and the date line switched on.
void SignaturesView::sync_fields() {
  const SignatureAsset* a = selected_asset();
  if (!a) return;
  name_field.text = name_field.initial_text = a->name;
  width_field.text = width_field.initial_text = rounded_width(a->defaultWidth);
  profile_name_field.text = a->hasProfile ? a->profile.name : "";
  profile_title_field.text = a->hasProfile ? a->profile.title : "";
  profile_company_field.text = a->hasProfile ? a->profile.company : "";
  profile_date_line = a->hasProfile ? a->profile.includeDate : true;
}

void SignaturesView::end_edits() {
  for (PaletteTextField* f : {&name_field, &width_field, &profile_name_field, &profile_title_field, &profile_company_field})
    if (f->editing) f->end_edit();
}

// Zero without a pending spot, so the list moves up to the top bar. Otherwise the wrapped prompt
// counts as at least 20 high, plus 13: one of 27 gives 40, one of 13.5 gives 33. press() and
// tooltip_at() use it for the Cancel area too.
double SignaturesView::banner_height(double s, double w) {
  if (spot_page < 0) return 0;
  const double h = wrapped_text_height(signature_spot_prompt(spot_page, spot_initials, library_empty()), w - 82, 13.5,
                                       10.5, s);
  return std::max(h, 20.0) + 13;
}

// Height of the options panel, 0 without a selection. layout() takes it from the list, and draw(),
// press() and tooltip_at() use it to find the rows below, so it has to follow any change to the
// panel painters. A profile whose note is 24 high, with no refusal, takes 24 + 117 + 22 + 6 = 169.
double SignaturesView::panel_height(double s, double w) {
  const SignatureAsset* a = selected_asset();
  if (!a) return 0;
  double h;
  if (a->kind() == SignatureAssetKind::profile) {
    h = wrapped_text_height(tr(kProfileNote), w - 16, 12, 9.5, s) + 117;
  } else {
    h = 69;
    if (a->lastFittedKnown) h += 6 + wrapped_text_height(last_fitted_note(a->lastFittedWidth), w - 16, 12, 9.5, s);
  }
  h += 22;
  // The reason why the ink cannot be changed is printed under the swatches, so the panel grows by
  // its height and a gap of 4.
  const std::string refusal = library->recolour_refusal(*a);
  if (!refusal.empty()) h += wrapped_text_height(refusal, w - 16, 12, 9.5, s) + 4;
  return h + 6;
}

double SignaturesView::ink_row_offset(double s, double w) {
  const SignatureAsset* a = selected_asset();
  if (!a) return -1;
  // Worked back from the bottom of the panel: the divider, the margin of 6 and the swatches' 16
  // come off first, then the refusal text if there is one. For a profile with a note 24 high that
  // is 169 - 23 = 146, the same as the 111 + 24 + 11 at which draw_profile_panel() puts the row.
  double y = panel_height(s, w) - 1 - 6 - 16;
  const std::string refusal = library->recolour_refusal(*a);
  if (!refusal.empty()) y -= wrapped_text_height(refusal, w - 16, 12, 9.5, s) + 4;
  return y;
}

// The text differs between a pending spot, an empty library and the normal case, and so may its
// height; layout() gives the list whatever the footer leaves.
std::string SignaturesView::footer_text() {
  if (spot_page >= 0)
    return tr("The signature you pick lands in the highlighted box on the page, fitted to it \u2014 one step, one "
              "Ctrl+Z. It is a picture of a signature, not a cryptographic one.");
  if (library_empty()) return tr("Signatures are images placed on the page \u2014 graphic, not cryptographic.");
  return tr("Drag a signature onto the page to place it. It lands selected with the Object tool \u2014 move and "
            "resize it right away, or pick it up again from Edit \u25B8 Select and Move Objects.");
}

// Uses the width and scale members, so both must be up to date before it is called; layout() sets
// width first for this reason.
double SignaturesView::footer_height() { return wrapped_text_height(footer_text(), width - 16, 12, 9.5, scale) + 9; }

// Places the list and its tiles for a view of w by h DIPs. It relies on scale, which draw() sets,
// and on the sections from reload(). The results stay in members, where press(), tooltip_at() and
// the painters read them.
void SignaturesView::layout(double w, double h) {
  width = w;
  height = h;
  list_top = banner_height(scale, w) + 27;
  // The list gets what the fixed rows leave. With h = 360, no banner, no panel and a footer of 33,
  // that is 360 - 27 - 83 = 250. The minimum of 40 holds even when the window is too short, and
  // the lower rows then run past its bottom.
  list_height = std::max(h - list_top - (panel_height(scale, w) + 27 + 23 + footer_height()), 40.0);
  tiles.clear();
  // Two columns with 8 at both sides and between them: w = 250 gives tiles 113 wide at x = 8 and x
  // = 129.
  const double u = (w - 24) / 2;
  // Starting at minus the offset gives positions as they appear in the scrolled list.
  double y = -scroll.offset;
  for (Section& s : sections) {
    s.y = y;
    const std::size_t n = s.items.size();
    if (n > 0) {
      for (std::size_t i = 0; i < n; ++i)
        tiles.push_back(Tile{s.items[i].id, 8 + double(i % 2) * (u + 8), s.y + 21 + double(i / 2) * 82, u, 74});
      // Rows are 82 apart, a tile of 74 and a gap of 8, and an odd last tile still takes a full
      // row: 3 assets make (3 + 1) / 2 = 2 rows, so the section is 21 + 164 = 185 high.
      y = s.y + 21 + double((n + 1) / 2) * 82;
    } else if (s.kind != 0) {
      // The same text is painted by draw_grid(); a change to one must be made to both, or the next
      // section will start at the wrong height. An empty signatures section reaches neither branch
      // and takes no room.
      const char* empty = s.kind == 1 ? "No initials yet \u2014 make them from a signature, draw them, or type them."
                                      : "No signer profiles yet \u2014 a name, a title, a company and today's date, "
                                        "laid out as a block.";
      y = s.y + 21 + wrapped_text_height(tr(empty), w - 16, 12, 9.5, scale) + 6;
    }
  }
  // Adding the offset back gives the full height of the content, however far the list is scrolled.
  // The scroll bar needs it and the visible height before clamp() can limit the offset.
  content_height = y + scroll.offset;
  scroll.content = content_height;
  scroll.view = list_height;
  scroll.clamp();
}

// Searching the document is cached, because painting the walk row and testing its button both ask
// for the count. The search runs again when the model's generation or the host differs, or after
// reload_signatures_palette() has set the generation to -1. Without a host or pages the count is
// 0.
std::int32_t SignaturesView::spot_count() {
  DocumentHost* host = document_host();
  const std::int64_t generation = host ? host->model_generation() : 0;
  const std::uint64_t serial = host ? host->host_serial() : 0;
  // Two windows' documents can stand at the same generation: the host is compared as well.
  if (generation == spot_generation && serial == spot_host) return cached_spot_count;
  spot_generation = generation;
  spot_host = serial;
  cached_spot_count = 0;
  if (host && host->page_count() > 0)
    cached_spot_count = std::int32_t(host->detect_fill_spots(-10'000'000, -10'000'000, 20'000'000, 20'000'000).size());
  return cached_spot_count;
}

// True only when the hook is set, answers true and gives a total above 0. The outputs are written
// in that case alone, and either may be null when the caller wants just the answer.
bool SignaturesView::walk_running(std::int32_t* index, std::int32_t* total) {
  const auto& progress = signature_ui_state().sign_walk_progress;
  std::int32_t i = 0, t = 0;
  if (!progress || !progress(&i, &t) || t <= 0) return false;
  if (index) *index = i;
  if (total) *total = t;
  return true;
}

// Brings the layout up to date and paints from top to bottom. scale is stored first, because
// layout() and the text measurements read it, and the reload comes before layout(), which builds
// the tiles from the sections.
void SignaturesView::draw(gfx::Canvas& c, double s, bool dark, double w, double h) {
  scale = s;
  if (library && library->generation != library_generation) reload();
  layout(w, h);
  const Colours k = colours_of(dark);
  // Top bar.
  plus_glyph(c, s, 13, 13, 9, k.accent);
  const std::string add = tr("Add Signature");
  draw_text(c, add, 22, 16.96, 11, s, k.accent);
  draw_triangle(c, s, measure_text(add, 11, s) + 29, 14, 4, false, k.accent);
  // The trash glyph is faded while nothing is selected, when a click on it has no effect.
  trash_glyph(c, s, w - 26, 5, 18, 16, selected.empty() ? with_alpha(k.text, 0x59) : k.text);
  divider(c, s, 26, w, k.divider);
  // Spot banner.
  const double banner = banner_height(s, w);
  if (spot_page >= 0) {
    fill_rect(c, s, 0, 27, w, banner - 1, scale_alpha(k.accent, 0.12));
    signature_glyph(c, s, 14, 39, 11, k.accent);
    const std::string cancel = tr("Cancel");
    draw_wrapped_text(c, signature_spot_prompt(spot_page, spot_initials, library_empty()), 24, 33,
                      w - 46 - measure_text(cancel, 10.5, s), 13.5, 10.5, s, k.text);
    draw_text(c, cancel, w - 8, 43.5, 10.5, s, k.accent, 2);
    divider(c, s, 27 + banner - 1, w, k.divider);
  }
  // List.
  if (library_empty()) {
    const double cy = list_top + std::max((list_height - 70) / 2, 20.0);
    signature_glyph(c, s, w / 2, cy, 22, k.secondary);
    draw_wrapped_text(c,
                      tr("No signatures yet.\nDraw one, type one, extract one from a photo,\nimport a file \u2014 or "
                         "drop a PNG or PDF here."),
                      8, cy + 18, w - 16, 15, 11, s, k.secondary, 1);
  } else {
    draw_grid(c, dark);
  }
  // From here g moves down by the panel's height, then 27, then 23. press() and tooltip_at() take
  // the same steps, so a new or resized row has to be added in all three.
  double g = list_top + list_height;
  if (const SignatureAsset* a = selected_asset()) {
    divider(c, s, g, w, k.divider);
    const SignatureAsset item = *a;
    if (item.kind() == SignatureAssetKind::profile)
      draw_profile_panel(c, dark, item, g + 1);
    else
      draw_general_panel(c, dark, item, g + 1);
    g += panel_height(s, w);
  }
  divider(c, s, g, w, k.divider);
  draw_walk_row(c, dark, g);
  g += 27;
  divider(c, s, g, w, k.divider);
  draw_date_row(c, dark, g);
  g += 23;
  divider(c, s, g, w, k.divider);
  draw_wrapped_text(c, footer_text(), 8, g + 5, w - 16, 12, 9.5, s, k.secondary);
  // Painted last, so the outline lies over everything else while files are held above the palette.
  if (drop_highlight) rect_outline(c, s, 1, 1, w - 2, h - 2, 6, 2, k.accent);
}

void SignaturesView::draw_grid(gfx::Canvas& c, bool dark) {
  const Colours k = colours_of(dark);
  const double s = scale, w = width;
  const int saved = c.save();
  // Tiles scrolled partly out of the list would otherwise be painted over the banner or the panel.
  // The clip is in pixels, hence the factor s.
  c.clip_rect(gfx::Rect{0, list_top * s, w * s, (list_top + list_height) * s});
  for (const Section& sec : sections) {
    // An empty signatures section shows no heading, matching layout(), which gives it no height.
    if (sec.kind == 0 && sec.items.empty()) continue;
    const double y = sec.y + list_top;
    const std::string title = upper_ascii(kind_plural_name(SignatureAssetKind(sec.kind)));
    draw_text(c, title, 8, y + 15, 9, s, k.secondary, 0, false, true);
    if (!sec.items.empty())
      draw_text(c, format_c_locale(32, "%zu", sec.items.size()), measure_text(title, 9, s, false, true) + 12, y + 15, 9,
                s, scale_alpha(k.secondary, 0.7));
    if (sec.kind != 0) plus_glyph(c, s, w - 13, y + 10.5, 8, k.accent);
    if (sec.kind != 0 && sec.items.empty()) {
      const char* empty = sec.kind == 1 ? "No initials yet \u2014 make them from a signature, draw them, or type them."
                                        : "No signer profiles yet \u2014 a name, a title, a company and today's date, "
                                          "laid out as a block.";
      draw_wrapped_text(c, tr(empty), 8, y + 21, w - 16, 12, 9.5, s, k.secondary);
    }
  }
  for (const Tile& t : tiles) {
    const SignatureAsset* a = library->find(t.key);
    const double y = t.y + list_top;
    // Tiles outside the visible list are skipped before a thumbnail is requested for them, and so
    // are ids the library no longer knows.
    if (!a || y > list_top + list_height || y + t.h < list_top) continue;
    const SignatureAsset item = *a;
    fill_rect(c, s, t.x, y, t.w, 58, k.box);
    const std::uint32_t cell = (dark ? 0x9A9A9Au : 0x767676u) | 0x1F000000u;
    // A checkerboard of 6 DIP cells behind the thumbnail. Odd rows start one cell to the right,
    // and min() trims the last cells: the tenth row starts at 54 and is 4 high, which ends it at
    // 58.
    for (int j = 0; j * 6 < 58; ++j)
      for (int i = j % 2; i * 6 < t.w; i += 2)
        fill_rect(c, s, t.x + i * 6, y + j * 6, std::min(6.0, t.w - i * 6), std::min(6.0, 58.0 - j * 6), cell);
    // The thumbnail is requested in pixels, so it is sharp at the current scale: a tile 113 wide
    // at scale 1.5 asks for 158 by 75. The lower limit of 1 avoids an empty size in a very narrow
    // window.
    const int tw = std::max(int(std::lround((t.w - 8) * s)), 1), th = std::max(int(std::lround(50 * s)), 1);
    const gfx::ImagePtr thumb = library->thumbnail(item, tw, th);
    if (thumb && thumb->width() > 0 && thumb->height() > 0) {
      // Centred by its actual size in pixels, which may be smaller than the size requested.
      const double px = (t.x + t.w / 2) * s - thumb->width() / 2.0, py = (y + 29) * s - thumb->height() / 2.0;
      c.draw_image(thumb, px, py, gfx::Sampling::Linear);
    } else {
      signature_glyph(c, s, t.x + t.w / 2, y + 29, 18, k.secondary);
    }
    // The tile being dragged gets the strong outline like the selected one, and a tint besides.
    const bool chosen = t.key == selected || (dragging && t.key == pressed);
    if (dragging && t.key == pressed) draw_round_rect(c, s, t.x, y, t.w, 58, 4, scale_alpha(k.accent, 0.18), 0);
    rect_outline(c, s, t.x, y, t.w, 58, 4, chosen ? 2 : 1, chosen ? k.accent : scale_alpha(k.secondary, 0.3));
    draw_text(c, item.name, t.x + t.w / 2, y + 71, 10, s, t.key == selected ? k.text : k.secondary, 1);
  }
  // The clip ends before the scroll bar is drawn.
  c.restore_to_count(saved);
  scroll.draw(c, s, dark, w - 5, list_top);
}

// Counted back from the right edge: the margin of 8, the unit label, then 71 for the field of 52,
// a gap of 4, the arrows' 11 and another gap of 4. press() uses the same value for its hit tests.
double SignaturesView::width_field_x() { return width - 8 - measure_text(tr("pt"), 11, scale) - 71; }

void SignaturesView::draw_general_panel(gfx::Canvas& c, bool dark, const SignatureAsset& a, double t) {
  const Colours k = colours_of(dark);
  const double s = scale, w = width;
  draw_text(c, kind_display_name(a.kind()) + tr(" Options"), 8, t + 16, 10, s, k.secondary, 0, false, true);
  const std::string name = tr("Name");
  draw_text(c, name, 8, t + 33.96, 11, s, k.text);
  const double n = measure_text(name, 11, s) + 14;
  // The typed text is shown only while the field is being edited; otherwise the asset's own value
  // is, so a change made elsewhere appears as soon as the panel is repainted.
  draw_text_field(c, s, dark, n, t + 26, w - 8 - n, 18, name_field.editing ? name_field.text : a.name,
                  name_field.editing && name_field.select_all, 11, true);
  draw_text(c, tr("Width when placed"), 8, t + 62.96, 11, s, k.text);
  const double ax = width_field_x();
  draw_text_field(c, s, dark, ax, t + 50, 52, 18, width_field.editing ? width_field.text : rounded_width(a.defaultWidth),
                  width_field.editing && width_field.select_all, 11, true);
  // The arrows are centred on the strip from ax + 56 to ax + 67 that press() tests.
  draw_triangle(c, s, ax + 61.5, t + 55.04, 5, true, k.text);
  draw_triangle(c, s, ax + 61.5, t + 62.96, 5, false, k.text);
  draw_text(c, tr("pt"), w - 8, t + 62.96, 11, s, k.secondary, 2);
  double ink_top = t + 74;
  if (a.lastFittedKnown)
    ink_top += draw_wrapped_text(c, last_fitted_note(a.lastFittedWidth), 8, t + 74, w - 16, 12, 9.5, s, k.secondary);
  draw_ink_row(c, dark, a, ink_top + 6);
}

void SignaturesView::draw_profile_panel(gfx::Canvas& c, bool dark, const SignatureAsset& a, double t) {
  const Colours k = colours_of(dark);
  const double s = scale, w = width;
  draw_text(c, tr("Signer Profile"), 8, t + 16, 10, s, k.secondary, 0, false, true);
  const char* labels[3] = {"Name", "Title", "Company"};
  PaletteTextField* fields[3] = {&profile_name_field, &profile_title_field, &profile_company_field};
  const std::string values[3] = {a.hasProfile ? a.profile.name : "", a.hasProfile ? a.profile.title : "",
                                 a.hasProfile ? a.profile.company : ""};
  for (int i = 0; i < 3; ++i) {
    const double top = t + 25 + 23 * i;
    draw_text(c, labels[i], 8, top + 12.96, 11, s, k.text);
    // Starts at 72 so that the three fields line up whatever the length of their labels.
    draw_text_field(c, s, dark, 72, top, w - 80, 18, fields[i]->editing ? fields[i]->text : values[i],
                    fields[i]->editing && fields[i]->select_all, 11, true);
  }
  // Painted from profile_date_line, the flag that press() toggles, and not from the asset's stored
  // profile.
  check_box(c, s, 8, t + 94, profile_date_line, profile_date_line ? k.accent : k.box, k.divider);
  draw_text(c, tr("Today's date as the last line"), 25, t + 103.96, 11, s, k.text);
  const double note = draw_wrapped_text(c, tr(kProfileNote), 8, t + 111, w - 16, 12, 9.5, s, k.secondary);
  draw_ink_row(c, dark, a, t + 111 + note + 11);
}

void SignaturesView::draw_ink_row(gfx::Canvas& c, bool dark, const SignatureAsset& a, double y) {
  const Colours k = colours_of(dark);
  const double s = scale;
  const std::string refusal = library->recolour_refusal(a);
  // Swatches fade to 0.4 when the asset cannot be recoloured, and the reason is printed below
  // them, 4 under their 16 DIPs.
  const double f = refusal.empty() ? 1 : 0.4;
  const std::string ink = tr("Ink");
  draw_text(c, ink, 8, y + 11.96, 11, s, refusal.empty() ? k.text : k.secondary);
  const double x0 = measure_text(ink, 11, s) + 14;
  const int current = static_cast<int>(a.ink());
  for (int i = 0; i < 4; ++i) {
    const double x = x0 + 28 * i;
    std::uint32_t colour = 0;
    // An ink for which ink_colour() gives no colour is shown as a neutral swatch with the letter
    // A.
    if (ink_colour(SignatureInk(i), &colour)) {
      draw_round_rect(c, s, x, y, 22, 16, 3, scale_alpha(colour, f), 0);
    } else {
      draw_round_rect(c, s, x, y, 22, 16, 3, scale_alpha(k.secondary, 0.15 * f), 0);
      draw_text(c, "A", x + 11, y + 11, 9, s, scale_alpha(k.secondary, f), 1, false, true);
    }
    rect_outline(c, s, x, y, 22, 16, 3, 1, i == current ? scale_alpha(k.accent, f) : scale_alpha(k.secondary, 0.35 * f));
    // A second, wider outline marks the ink in use.
    if (i == current) rect_outline(c, s, x, y, 22, 16, 3, 2, scale_alpha(k.accent, f));
  }
  if (!refusal.empty()) draw_wrapped_text(c, refusal, 8, y + 20, width - 16, 12, 9.5, s, k.secondary);
}

void SignaturesView::draw_walk_row(gfx::Canvas& c, bool dark, double g) {
  const Colours k = colours_of(dark);
  const double s = scale, w = width;
  std::int32_t index = 0, total = 0;
  if (walk_running(&index, &total)) {
    // index counts from 0: index 0 with a total of 5 reads "1 of 5".
    draw_text(c, format_c_locale(64, tr("%d of %d"), int(index + 1), int(total)), 8, g + 17.96, 11, s, k.text, 0,
              false, true);
    const std::string stop = tr("Stop");
    const double bw = measure_text(stop, 11, s) + 16;
    draw_round_rect(c, s, w - 8 - bw, g + 5, bw, 18, 5, k.box, k.divider);
    draw_text(c, stop, w - 8 - bw / 2, g + 17.96, 11, s, k.text, 1);
    return;
  }
  // Counted only when no walk is running. Without a spot the row keeps its height but stays empty.
  const std::int32_t n = spot_count();
  if (n < 1) return;
  // Without a hook to start the walk the button is still shown, but faded.
  const std::uint32_t colour = signature_ui_state().start_sign_walk ? k.accent : scale_alpha(k.accent, 0.4);
  {
    // The braces end this scaling before the label is drawn, since draw_text() is given the scale
    // itself.
    DipCanvas d(c, s);
    gfx::Path p;
    p.move_to(8, g + 14);
    p.line_to(16, g + 14);
    p.move_to(17, g + 10);
    p.line_to(17, g + 18);
    d.c.draw_path(p, line_paint(colour, 1.2));
  }
  draw_text(c, format_c_locale(64, tr("Sign Every Spot (%d)"), int(n)), 22, g + 17.96, 11, s, colour);
}

// Covers the box at 8 and the label that starts at 25, up to the end of the translated text.
// press() and tooltip_at() both test against it.
bool SignaturesView::in_date_toggle(double x) const {
  return x >= 8 && x < measure_text(tr("Fill in the date too"), 11, scale) + 25;
}

void SignaturesView::draw_date_row(gfx::Canvas& c, bool dark, double g) {
  const Colours k = colours_of(dark);
  const double s = scale;
  const SignatureUiState& ui = signature_ui_state();
  const bool enabled = bool(ui.fill_spot_date);
  const bool checked = ui.auto_date_enabled ? ui.auto_date_enabled() : auto_date_local;
  // The box is ticked only when the date can really be filled in: a stored "on" without the
  // fill_spot_date hook is painted as off and faded.
  const bool on = checked && enabled;
  check_box(c, s, 8, g + 6, on, on ? k.accent : k.box, enabled ? k.divider : scale_alpha(k.divider, 0.5));
  draw_text(c, tr("Fill in the date too"), 25, g + 15.96, 11, s, enabled ? k.text : scale_alpha(k.text, 0.35));
  draw_text(c, today_short_date(), width - 8, g + 15.6, 10, s, on ? k.secondary : scale_alpha(k.secondary, 0.45), 2);
}

}  // namespace veloui
