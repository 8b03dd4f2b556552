/*
 * Turns four margins and a choice of pages into one crop call on the document host, from a dialog
 * or from a text value. Both routes build a CropPagesParams in points with 1-based pages and end
 * in apply_crop_pages, which alone changes the document. In the dialog, each update reads the
 * fields back into such a record and derives the size line, the page count, the state of the OK
 * button and the preview from it. Host page arguments are 0-based while the records count from 1,
 * so the conversions sit where the two meet.
 */
#include "app/operations/crop_pages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/canvas/overlay.h"
#include "app/canvas/page_canvas.h"
#include "app/canvas/page_prefetch.h"
#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/theming.h"
#include "app/frame/theme.h"
#include "app/operations/page_range.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

// Serves two limits: the largest entry of a margin field, counted in the dialog's unit, and the
// cap of clamp_margin, counted in points after conversion.
constexpr double kMaxMargin = 100000;

// Brings a margin into 0 .. kMaxMargin. The test is written as !(v > 0) so that NaN, which fails
// every comparison, also becomes 0 instead of passing through std::min.
double clamp_margin(double v) {
  if (!(v > 0)) return 0;
  return std::min(v, kMaxMargin);
}

// Everything that converts between points and the dialog's unit goes through here, so a zero or
// negative factor can neither divide by zero nor flip a sign.
double unit_factor(const CropUnits& units) { return units.factor > 0 ? units.factor : 1; }

// Converts points to the shown unit by dividing; crop_pages_params_from_values multiplies by the
// same factor on the way back. With a factor of 72, 36 points are shown as 0.5.
velowin::DlgField margin_field(const char* id, const char* label, double points, const CropUnits& units) {
  velowin::DlgField f;
  f.kind = velowin::kDlgNumber;
  f.id = id;
  f.label = tr16(label);
  f.text = u16(format_two_decimals(points / unit_factor(units)));
  f.suffix = tr16(units.name.c_str());
  f.real_number = true;
  f.min = 0;
  f.max = kMaxMargin;
  return f;
}

velowin::DlgField note_field(const char* id, const std::string& text) {
  velowin::DlgField f;
  f.kind = velowin::kDlgNote;
  f.id = id;
  f.label = u16(text);
  return f;
}

// Forces a page number into 1 .. page_count. For 10 pages, 0 gives 1 and 25 gives 10; a page_count
// of 0 still gives 1, so the result is a usable 1-based number in every case.
int clamp_page_end(int v, int page_count) { return v > 0 ? std::min(v, std::max(1, page_count)) : 1; }

DocumentHost::Margins margins_of(const CropPagesParams& p) { return DocumentHost::Margins{p.top, p.left, p.bottom, p.right}; }

// The parity word of the twin, lower-cased; -1 when it names none.
int parity_of(const std::string& lowered) {
  if (lowered == "0" || lowered == "all") return 0;
  if (lowered == "1" || lowered == "odd") return 1;
  if (lowered == "2" || lowered == "even") return 2;
  return -1;
}

}  // namespace

// Takes a 0-based page and fills a record whose page number is 1-based. `out` is written only on
// success, so a caller's record survives a failure unchanged.
bool crop_pages_info_for(DocumentHost& host, int page, CropPagesInfo* out) {
  if (!out) return false;
  const DocumentHost::CropMargins m = host.crop_margins(page);
  if (!m.ok) return false;
  CropPagesInfo info;
  // Each missing or non-positive answer gets a fallback: the host's own count (at least 1), the
  // requested page plus one, and a 612 x 792 point sheet. The later divisions by page size
  // therefore start from positive numbers.
  info.page_count = m.page_count > 0 ? m.page_count : std::max(1, host.page_count());
  info.page = m.page_number > 0 ? m.page_number : page + 1;
  info.page_width = m.page_width > 0 ? m.page_width : 612;
  info.page_height = m.page_height > 0 ? m.page_height : 792;
  info.top = m.top;
  info.left = m.left;
  info.bottom = m.bottom;
  info.right = m.right;
  *out = info;
  return true;
}

// The field ids are the contract with crop_pages_spec: renaming one there without changing it here
// loses that value. Margins are converted to points before they are clamped, so with a factor of
// 72 an entry of 0.5 becomes 36.
CropPagesParams crop_pages_params_from_values(const std::vector<velowin::DlgField>& fields, const CropPagesInfo& info,
                                              const CropUnits& units) {
  const double factor = unit_factor(units);
  CropPagesParams p;
  p.top = clamp_margin(leading_double(field_text(fields, "crop_top")) * factor);
  p.left = clamp_margin(leading_double(field_text(fields, "crop_left")) * factor);
  p.bottom = clamp_margin(leading_double(field_text(fields, "crop_bottom")) * factor);
  p.right = clamp_margin(leading_double(field_text(fields, "crop_right")) * factor);
  p.all = field_checked(fields, "crop_all");
  p.from = clamp_page_end(leading_int(field_text(fields, "crop_from")), info.page_count);
  p.to = clamp_page_end(leading_int(field_text(fields, "crop_to")), info.page_count);
  // The combo's option order is the parity code itself (0 every page, 1 odd, 2 even), so
  // reordering the options in crop_pages_spec would change which pages are cropped. An index
  // outside 0 .. 2 falls back to every page.
  const int parity = field_index(fields, "crop_parity", 0);
  p.parity = parity >= 0 && parity <= 2 ? parity : 0;
  return p;
}

namespace {

// The one membership test behind both the count and the previewed page, which keeps the two in
// agreement. Parity looks at the page number, not at the position within the range: 3 to 8 with
// odd pages picks 3, 5 and 7.
bool page_chosen(const CropPagesInfo& info, const CropPagesParams& params, int p) {
  const int first = params.all ? 1 : std::max(1, params.from);
  const int last = params.all ? info.page_count : std::min(params.to, info.page_count);
  return p >= first && p <= last &&
         (params.parity == 0 || (params.parity == 1 && p % 2 == 1) || (params.parity == 2 && p % 2 == 0));
}

}  // namespace

// A range whose start lies after its end runs the loop zero times and counts 0, which disables the
// OK button through the update callback. Pages 3 to 8 with even pages count 3: 4, 6 and 8.
int crop_affected_page_count(const CropPagesInfo& info, const CropPagesParams& params) {
  const int first = params.all ? 1 : std::max(1, params.from);
  const int last = params.all ? info.page_count : std::min(params.to, info.page_count);
  int count = 0;
  for (int p = first; p <= last; ++p)
    if (page_chosen(info, params, p)) ++count;
  return count;
}

// Prefers the page the dialog opened on. With page 4 open and odd pages chosen from all, page 4
// fails the test and the answer is 1. When nothing matches, such as 2 to 2 with odd pages, the
// opening page is kept so there is still something to show.
int crop_shown_page(const CropPagesInfo& info, const CropPagesParams& params) {
  if (page_chosen(info, params, info.page)) return info.page;
  const int first = params.all ? 1 : std::max(1, params.from);
  const int last = params.all ? info.page_count : std::min(params.to, info.page_count);
  for (int p = first; p <= last; ++p)
    if (page_chosen(info, params, p)) return p;
  return info.page;
}

// The lookup is asked only when the page differs from the opening one. If it is empty or fails,
// the opening page's record comes back with its own page number, which callers can compare to see
// that the preview did not move.
CropPagesInfo crop_shown_info(const CropPagesInfo& info, const CropPagesParams& params, const CropPageLookup& lookup) {
  const int page = crop_shown_page(info, params);
  CropPagesInfo shown;
  if (page == info.page || !lookup || !lookup(page, &shown)) return info;
  // Page number and count are taken from this dialog's own record, so only the geometry and
  // margins come from the lookup.
  shown.page = page;
  shown.page_count = info.page_count;
  return shown;
}

// Subtracts in points and divides last. A 612 point width with 36 on both sides leaves 540, shown
// as 7.5 for a factor of 72. Nothing is clamped, so margins wider than the page give a negative
// size, which the update callback marks as an alert.
std::string crop_size_summary(const CropPagesInfo& info, const CropPagesParams& params, const CropUnits& units) {
  const double factor = unit_factor(units);
  const double w = (info.page_width - params.left - params.right) / factor;
  const double h = (info.page_height - params.top - params.bottom) / factor;
  return fill_format(tr("Cropped page size: %s %s x %s %s"),
                     {format_two_decimals(w), tr(units.name.c_str()), format_two_decimals(h), tr(units.name.c_str())});
}

// Builds the fields together with the callbacks that keep them live. The callbacks take info,
// units and lookup by value because they run after this function has returned.
velowin::DlgSpec crop_pages_spec(const CropPagesInfo& info, const CropUnits& units, CropPageLookup lookup) {
  velowin::DlgSpec spec;
  spec.title = tr16("Crop Pages");
  spec.ok_label = tr16("OK");
  spec.cancel_label = tr16("Cancel");
  CropPagesParams initial;
  initial.top = info.top;
  initial.left = info.left;
  initial.bottom = info.bottom;
  initial.right = info.right;
  initial.all = true;
  // The range starts on the current page even though all pages is selected, so switching to a
  // range begins with a single, valid page.
  initial.from = initial.to = std::clamp(info.page, 1, std::max(1, info.page_count));

  velowin::DlgField heading;
  heading.kind = velowin::kDlgHeading;
  heading.id = "crop_group_margins";
  heading.label = tr16("Crop Margins");
  spec.fields.push_back(heading);
  spec.fields.push_back(margin_field("crop_top", "Top:", info.top, units));
  spec.fields.push_back(margin_field("crop_left", "Left:", info.left, units));
  velowin::DlgField preview;
  preview.kind = velowin::kDlgPreview;
  preview.id = "crop_preview";
  preview.height = 150;
  const double ratio = info.page_height > 0 ? info.page_width / info.page_height : 0.77;
  // Sizes the preview to the page's shape at a height of 150: 612 x 792 gives 150 * 0.7727,
  // rounded to 116. The floor of 24 keeps a very narrow page visible.
  preview.width = std::max(24, int(std::lround(150 * ratio)));
  preview.same_row = true;
  spec.fields.push_back(preview);
  // Push order is layout here: Left, the preview and Right follow one another, and the last two
  // carry same_row. Inserting a field between them would break up that row.
  velowin::DlgField right = margin_field("crop_right", "Right:", info.right, units);
  right.same_row = true;
  spec.fields.push_back(right);
  spec.fields.push_back(margin_field("crop_bottom", "Bottom:", info.bottom, units));
  spec.fields.push_back(note_field("crop_size", crop_size_summary(info, initial, units)));
  spec.fields.push_back(note_field("crop_set_values", tr("Set Values:")));
  velowin::DlgField zero;
  zero.kind = velowin::kDlgAction;
  zero.id = "crop_set_zero";
  zero.label = tr16("Set To Zero");
  zero.same_row = true;
  spec.fields.push_back(zero);
  velowin::DlgField sep;
  sep.kind = velowin::kDlgSeparator;
  sep.id = "crop_sep";
  spec.fields.push_back(sep);
  velowin::DlgField range_heading;
  range_heading.kind = velowin::kDlgHeading;
  range_heading.id = "crop_group_range";
  range_heading.label = tr16("Page Range");
  spec.fields.push_back(range_heading);

  PageRangeSelection range;
  range.all = true;
  range.from = range.to = initial.from;
  add_page_range_group(spec, "crop_all", "crop_range", "crop_from", "crop_to", range, info.page_count, "All");
  // The crop dialog's radio group has a name of its own.
  for (velowin::DlgField& f : spec.fields)
    if (f.id == "crop_all" || f.id == "crop_range") f.group = "crop_range_group";

  velowin::DlgField parity;
  parity.kind = velowin::kDlgCombo;
  parity.id = "crop_parity";
  parity.label = tr16("Crop:");
  parity.options = {tr16("Even and Odd Pages"), tr16("Odd Pages Only"), tr16("Even Pages Only")};
  parity.index = 0;
  spec.fields.push_back(parity);
  velowin::DlgField affected = note_field("crop_affected", page_count_text(crop_affected_page_count(info, initial)));
  affected.same_row = true;
  spec.fields.push_back(affected);

  // Runs on the current field contents and recomputes everything from one parsed record, so the
  // size line, the count and the button cannot disagree. The size belongs to the shown page, while
  // the count covers the whole selection.
  spec.update = [info, units, lookup](std::vector<velowin::DlgField>& fields, bool* primary_enabled) {
    const CropPagesParams p = crop_pages_params_from_values(fields, info, units);
    const CropPagesInfo shown = crop_shown_info(info, p, lookup);
    const double w = shown.page_width - p.left - p.right;
    const double h = shown.page_height - p.top - p.bottom;
    const int affected_count = crop_affected_page_count(info, p);
    if (velowin::DlgField* f = find_field(fields, "crop_size")) {
      f->label = u16(crop_size_summary(shown, p, units));
      // At least half a point must remain each way. On a 612 point width, 400 left and 212 right
      // leave 0, so the line turns into an alert and the same condition below disables OK.
      f->alert = !(w >= 0.5 && h >= 0.5);
    }
    if (velowin::DlgField* f = find_field(fields, "crop_affected")) f->label = u16(page_count_text(affected_count));
    if (velowin::DlgField* f = find_field(fields, "crop_from")) f->enabled = !p.all;
    if (velowin::DlgField* f = find_field(fields, "crop_to")) f->enabled = !p.all;
    if (primary_enabled) *primary_enabled = w >= 0.5 && h >= 0.5 && affected_count > 0;
  };
  // Writes the text "0" into the margin fields rather than touching any parameter record, since
  // the fields are the source that is parsed back.
  spec.on_change = [](const std::string& id, std::vector<velowin::DlgField>& fields) {
    if (id != "crop_set_zero") return;
    for (const char* margin : {"crop_top", "crop_left", "crop_bottom", "crop_right"})
      if (velowin::DlgField* f = find_field(fields, margin)) f->text = u"0";
  };
  return spec;
}

void draw_crop_preview(gfx::Canvas& canvas, int w, int h, const CropPagesInfo& info,
                       const DocumentHost::Margins& margins, const CropPreviewCache& cache) {
  const bool dark = velowin::dark_mode_enabled();
  canvas.clear(gfx::Color4f{1, 1, 1, 1});
  // The page keeps its shape inside the field, which was sized for the page the dialog opened
  // on: a page of another shape is fitted and centred rather than stretched past the field.
  const double pw = std::max(1.0, info.page_width), ph = std::max(1.0, info.page_height);
  // The smaller ratio wins so that the whole page fits. A 792 x 612 page in a 116 x 150 field gets
  // 116 / 792, about 0.146, and becomes 116 x 90 pixels with 30 pixels above it.
  const double fit = std::min(w / pw, h / ph);
  const double pw_px = std::max(1.0, std::round(pw * fit)), ph_px = std::max(1.0, std::round(ph * fit));
  const double left = std::floor((w - pw_px) / 2), top = std::floor((h - ph_px) / 2);
  const gfx::Rect sheet{left, top, left + pw_px, top + ph_px};
  // Without an image yet, the sheet stays the white of the clear, and the frame and crop box are
  // still drawn over it.
  if (cache.image) canvas.draw_image_rect(cache.image, sheet, gfx::Sampling::Linear);
  gfx::Paint line = gfx::Paint::stroked(color_from_argb(dark ? 0xFF9A9A9A : 0xFF767676), 1);
  // One-pixel lines at half-pixel coordinates without antialiasing stay sharp instead of spreading
  // over two pixel rows.
  line.antialias = false;
  canvas.draw_rect(gfx::Rect{0.5, 0.5, w - 0.5, h - 0.5}, line);
  // Separate scales are needed because width and height were rounded to whole pixels
  // independently. A 72 point left margin on a 612 point page drawn 116 pixels wide lands about
  // 13.6 pixels in.
  const double sx = pw_px / pw, sy = ph_px / ph;
  const auto non_negative = [](double v) { return v > 0 ? v : 0.0; };
  const double x = non_negative(margins.left) * sx;
  const double y = non_negative(margins.top) * sy;
  // Margins that meet or overlap leave 0 here, and the box is then skipped instead of being drawn
  // inside out.
  const double cw = std::max(0.0, pw_px - x - non_negative(margins.right) * sx);
  const double ch = std::max(0.0, ph_px - y - non_negative(margins.bottom) * sy);
  if (cw > 0 && ch > 0) {
    // A palette value of 0 counts as no accent known and selects the fixed blue for the current
    // mode.
    const std::uint32_t known = velowinui::palette_accent(dark);
    line.color = color_from_argb(known ? known : (dark ? 0xFF0A84FF : 0xFF007AFF));
    canvas.draw_rect(gfx::Rect{left + x + 0.5, top + y + 0.5, left + x + 0.5 + cw - 1, top + y + 0.5 + ch - 1}, line);
  }
}

namespace {

// With the prefetch thread, the preview takes only a raster made already and asks that thread
// for the page's, whose landing refreshes the open dialog: the window's thread neither draws
// nor waits for one. `final` is false until the exact raster is in.
gfx::ImagePtr preview_page_raster(int page, float scale, bool* final) {
  *final = true;
  // Without the prefetch thread the page is fetched directly and `final` stays true, so the caller
  // caches it for good.
  if (!canvas_page_prefetch_installed()) return canvas_page_image(page, scale);
  bool exact = false;
  gfx::ImagePtr image = canvas_ready_page_image(page, scale, &exact);
  if (!exact) {
    *final = false;
    prefetch_pages({PrefetchPage{page, scale, true}}, true);
  }
  return image;
}

}  // namespace

// Draws into a new surface on every call but reuses the page picture, so editing a margin costs
// only the overlay once the exact raster has arrived.
bool render_crop_preview(int w, int h, const CropPagesInfo& info, int page, const DocumentHost::Margins& margins,
                         CropPreviewCache& cache, std::vector<std::uint32_t>& pixels) {
  if (w < 1 || h < 1) return false;
  if (!cache.valid || cache.width != w) {
    cache.valid = true;
    cache.width = w;
    const double scale = std::max(0.05, info.page_width > 0 ? w / info.page_width : 1.0);
    // The cache's own flag is passed as `final`: an inexact picture leaves it false, so the next
    // call asks again, while an exact one ends the fetching. The scale is field width over page
    // width, never below 0.05.
    cache.image = preview_page_raster(page, float(scale), &cache.valid);
  }
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(w, h);
  if (!surface) return false;
  draw_crop_preview(surface->canvas(), w, h, info, margins, cache);
  const std::uint8_t* src = surface->pixels();
  pixels.resize(std::size_t(w) * h);
  // Copied row by row because the surface's stride need not equal width * 4, while `pixels` is
  // tightly packed.
  for (int row = 0; row < h; ++row)
    std::memcpy(pixels.data() + std::size_t(row) * w, src + std::size_t(row) * surface->stride(), std::size_t(w) * 4);
  return true;
}

// Adds the live preview to the spec of crop_pages_spec and shows it. `page` is 0-based and
// info.page is its 1-based counterpart. Without a dialog host, `done` is called at once with false
// and default parameters.
void crop_pages_dialog_async(velowinui::WindowId owner, const CropPagesInfo& info, int page, CropDone done) {
  (void)owner;
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, CropPagesParams{});
    return;
  }
  // Default units: a factor of 1 and "pt", so what the user types is already in points.
  const CropUnits units;
  // Asks for the current host on each call rather than keeping a pointer, and turns the 1-based
  // page of the dialog into the host's 0-based one.
  const CropPageLookup lookup = [](int page_number, CropPagesInfo* out) {
    DocumentHost* host = document_host();
    return host && crop_pages_info_for(*host, page_number - 1, out);
  };
  velowin::DlgSpec spec = crop_pages_spec(info, units, lookup);
  struct State {
    DocumentHost::Margins live;
    CropPreviewCache cache;
    CropPagesInfo shown;  // the page the preview shows
    int shown_index = 0;  // 0-based
  };
  // Shared by the update callback, which writes margins and page, and the render callback, which
  // reads them. Shared ownership keeps it alive for as long as either callback exists, since this
  // function returns before the dialog closes.
  auto state = std::make_shared<State>();
  state->live = DocumentHost::Margins{info.top, info.left, info.bottom, info.right};
  state->shown = info;
  state->shown_index = page;
  spec.render = [state](const std::string& id, int w, int h, std::vector<std::uint32_t>& pixels) {
    if (id != "crop_preview" || w < 1 || h < 1) return false;
    return render_crop_preview(w, h, state->shown, state->shown_index, state->live, state->cache, pixels);
  };
  // Keeps the spec's own update so that the replacement can call it first; dropping that call
  // would freeze the size line, the count and the OK button.
  auto own_update = spec.update;
  spec.update = [own_update, state, info, units, lookup, page](std::vector<velowin::DlgField>& fields,
                                                                  bool* primary_enabled) {
    if (own_update) own_update(fields, primary_enabled);
    const CropPagesParams p = crop_pages_params_from_values(fields, info, units);
    state->live = margins_of(p);
    // The preview follows the pages chosen: another page brings its own picture.
    const CropPagesInfo shown = crop_shown_info(info, p, lookup);
    // The opening page keeps the index it was given; any other is converted from 1-based. A failed
    // lookup yields info again, so this also leaves the preview on the opening page.
    const int index = shown.page == info.page ? page : shown.page - 1;
    if (index != state->shown_index) {
      state->shown = shown;
      state->shown_index = index;
      // The picture cache is keyed by width alone, so a change of page must invalidate it by hand
      // or the old page would stay under the new margins.
      state->cache.valid = false;
    }
  };
  // The result is parsed from the fields handed over at closing, not from the preview state. Any
  // button other than the primary one reports false with default parameters.
  velowin::dialog_show_spec_async(spec, [info, units, done](velowin::DlgButton button, const velowin::DlgValues& values) {
    if (!done) return;
    if (button == velowin::DlgButton::primary)
      done(true, crop_pages_params_from_values(values.fields, info, units));
    else
      done(false, CropPagesParams{});
  });
}

// Shared last step of dialog and twin. For all pages the end is the host's count at this moment,
// not the count the dialog opened with. On success `error` is cleared, so a caller can reuse the
// string.
bool apply_crop_pages(DocumentHost& host, const CropPagesParams& params, std::string* error) {
  const int first = params.all ? 1 : params.from;
  const int last = params.all ? host.page_count() : params.to;
  const std::vector<int> pages = host.page_range(first, last, params.parity);
  if (pages.empty()) {
    if (error) *error = tr("The page range names no page \xE2\x80\x94 nothing done.");
    return false;
  }
  if (!host.crop_pages(pages, margins_of(params))) {
    if (error) *error = tr("The model refused the crop \xE2\x80\x94 the document is unchanged.");
    return false;
  }
  if (error) error->clear();
  return true;
}

// `page` is 0-based and is clamped to the document, so -1 means the first page. Every path ends in
// exactly one report, and true is reported only after the host accepted the crop.
void run_crop_pages_async(velowinui::WindowId owner, int page, std::function<void(bool)> done) {
  auto report = [done](bool ok) {
    if (done) done(ok);
  };
  DocumentHost* host = document_host();
  const int n = host ? host->page_count() : 0;
  if (!host || !host->has_document() || n <= 0) return report(false);
  const int p = std::max(0, std::min(page, n - 1));
  CropPagesInfo info;
  if (!crop_pages_info_for(*host, p, &info)) {
    velowin::dialog_alert_async(owner, tr("Crop Pages"), tr("The model has no geometry for this page."));
    return report(false);
  }
  crop_pages_dialog_async(owner, info, p, [owner, report](bool ok, CropPagesParams params) {
    if (!ok) return report(false);
    // The host of the window that is current now: the dialog was modal over it.
    DocumentHost* h = document_host();
    std::string error;
    // If no host is left, `error` is still empty, so the flow ends with false and no alert.
    if (h && apply_crop_pages(*h, params, &error)) return report(true);
    if (!error.empty()) velowin::dialog_alert_async(owner, tr("Crop Pages"), error);
    report(false);
  });
}

// Reads up to three parts split at ';', the last two optional. "10,20,30,40;;even" gives top 10,
// left 20, bottom 30, right 40, all pages, parity 2. `out` is assigned only after every part has
// parsed, so a failure leaves it untouched.
bool parse_crop_margins_spec(const std::string& value, int page_count, CropPagesParams* out, std::string* error) {
  if (!out) return false;
  const auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  const std::vector<std::string> parts = split_string(value, ';');
  const std::vector<std::string> pieces = split_string(parts[0], ',');
  if (pieces.size() != 4) return fail(tr("VELO_CROP_MARGINS wants four margins: top,left,bottom,right."));
  double m[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const std::string t = trim_blanks(pieces[std::size_t(i)]);
    // A piece that is not a number is an error, but a negative or oversized number is not:
    // clamp_margin brings it into range further down.
    if (!parse_whole_double(t, &m[i]))
      return fail(std::string(tr("VELO_CROP_MARGINS: '")) + t + tr("' is not a number."));
  }
  CropPagesParams p;
  if (parts.size() > 1) {
    const std::string range = trim_blanks(parts[1]);
    // An empty range part keeps the default of all pages, which lets a value name a parity without
    // naming a range.
    if (!range.empty()) {
      int from = 0, to = 0;
      if (!parse_page_range_text(range, &from, &to))
        return fail(std::string(tr("VELO_CROP_MARGINS: '")) + range + tr("' is not a page range."));
      p.all = false;
      p.from = clamp_page_end(from, page_count);
      p.to = clamp_page_end(to, page_count);
    }
  }
  if (parts.size() > 2) {
    std::string parity = trim_blanks(parts[2]);
    if (!parity.empty()) {
      // Lowers ASCII letters only, enough for the accepted words; an error message therefore
      // quotes the word in lower case.
      for (char& c : parity)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      const int v = parity_of(parity);
      if (v < 0) return fail(std::string(tr("VELO_CROP_MARGINS: parity is all|odd|even (or 0|1|2), not '")) + parity + "'.");
      p.parity = v;
    }
  }
  p.top = clamp_margin(m[0]);
  p.left = clamp_margin(m[1]);
  p.bottom = clamp_margin(m[2]);
  p.right = clamp_margin(m[3]);
  *out = p;
  if (error) error->clear();
  return true;
}

// Without a document this returns false before parsing and leaves `error` as it was. Otherwise the
// message comes from whichever step failed, parsing or applying.
bool run_crop_margins_twin(DocumentHost& host, const std::string& value, std::string* error) {
  CropPagesParams params;
  if (!host.has_document() || !parse_crop_margins_spec(value, host.page_count(), &params, error)) return false;
  return apply_crop_pages(host, params, error);
}

}  // namespace veloui
