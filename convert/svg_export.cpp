/*
 * Draws SVG into PDF bytes in memory by two routes. svg_to_pdf starts from text: prepare works out
 * the page size and the mapping from viewBox to page, the renderer draws one page, and the CMYK
 * pass may then rewrite the finished bytes. pages_to_pdf takes a drawing that is already parsed
 * and draws one rectangle of it per page with a single renderer. Both collect the bytes in a local
 * and move them into pdf only after the document has closed, so a failure leaves pdf as it was.
 */
#include "convert/svg_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "convert/cmyk_postprocess.h"
#include "convert/svg_export_detail.h"
#include "convert/svg_normalize.h"
#include "platform/gfx/pdf_document.h"
#include "scene/model/parser.h"

namespace svgexport {

namespace {

constexpr double kRasterDpi = 300;
constexpr const char* kCreator = "Velomark (native export)";
constexpr double kMaxPageSide = 14400;

bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A PDF document as both entry points make it; the renderer over `root`, set for it.
gfx::PdfMetadata export_metadata() {
  gfx::PdfMetadata meta;
  meta.creator = kCreator;
  meta.raster_dpi = kRasterDpi;
  return meta;
}

// units_per_point is 1 when drawing units are points, which makes a raster pixel 0.24 units at 300
// dpi. A viewBox scaled up by 2 passes 0.5 and gets 0.12.
void set_up_renderer(svgscene::SceneRenderer& renderer, const std::string& base_folder, double units_per_point) {
  renderer.base_dir = base_folder;
  renderer.pdf_output = true;
  // One raster pixel of the document, in drawing units.
  renderer.pixel_size = 72.0 / kRasterDpi * units_per_point;
}

// A page side in whole points, 1 to the largest page PDF allows.
double rounded_side(double v) {
  const double r = std::round(v);
  // Written so that NaN also becomes 1. A side of 612.6 becomes 613, and 20000 becomes 14400.
  return r >= 1 ? std::min(r, kMaxPageSide) : 1;
}

}  // namespace

double parse_length(const std::string& text) {
  std::size_t run = 0;
  while (run < text.size() && ((text[run] >= '0' && text[run] <= '9') || text[run] == '.')) ++run;
  if (run == 0) return -1;
  double v = 0;
  // Only the run of digits and points is offered, and as fixed notation, so the letters of a unit
  // cannot be read as an exponent.
  const auto r = std::from_chars(text.data(), text.data() + run, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr == text.data()) return -1;
  // The unit is what follows the number it read (a second '.' ends the number).
  const std::string unit = text.substr(std::size_t(r.ptr - text.data()));
  double factor = 1;
  if (unit == "%") return -1;
  // 210mm gives 595.28 points and 1in gives 72; a unit not listed keeps the factor 1.
  if (unit == "mm") factor = 72 / 25.4;
  else if (unit == "cm") factor = 72 / 2.54;
  else if (unit == "in") factor = 72;
  else if (unit == "pc") factor = 12;
  else if (unit == "Q") factor = 72 / 101.6;
  const double points = v * factor;
  return std::isfinite(points) ? points : -1;
}

bool parse_viewbox(const svgscene::Node& root, ViewBox& out) {
  std::string text = svgscene::attr_value(root, "viewBox");
  if (text.empty()) text = svgscene::attr_value(root, "viewbox");
  // One slot more than needed, so that a fifth number is read and makes the count wrong.
  double v[5];
  int count = 0;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && count < 5) {
    while (p < end && (c_space(*p) || *p == ',')) ++p;
    if (p >= end) break;
    // strtod in the C locale's number syntax, but locale-free.
    const char* start = p;
    if (*p == '+') ++p;
    const auto r = std::from_chars(p, end, v[count]);
    // from_chars takes no plus sign, so one is stepped over above. The second test refuses "+-5",
    // which would otherwise read as -5.
    if (r.ec != std::errc() || (start != p && *p == '-')) break;
    p = r.ptr;
    ++count;
  }
  // The count is tested first because slots past it are uninitialized. The negated comparisons
  // also refuse NaN, and the finite tests catch "inf", which from_chars accepts.
  if (count != 4 || !(v[2] > 0) || !(v[3] > 0) || !std::isfinite(v[0]) || !std::isfinite(v[1]) ||
      !std::isfinite(v[2]) || !std::isfinite(v[3]))
    return false;
  out = ViewBox{v[0], v[1], v[2], v[3]};
  return true;
}

bool prepare(const std::string& svg, Prepared& out, std::string* error) {
  out.document = svgscene::parse(svg);
  out.root = svgscene::findSvgRoot(out.document.root);
  if (!out.root) {
    if (error) *error = "no <svg> root";
    return false;
  }
  out.has_viewbox = parse_viewbox(*out.root, out.viewbox);
  double w = parse_length(svgscene::attr_value(*out.root, "width"));
  double h = parse_length(svgscene::attr_value(*out.root, "height"));
  // Both sides must be usable or both are replaced: a width of 100 with a height of 50% and a
  // viewBox of 400 x 300 gives a 400 x 300 page.
  if (!(w > 0 && h > 0)) {
    w = out.has_viewbox ? out.viewbox.width : 612;
    h = out.has_viewbox ? out.viewbox.height : 792;
  }
  out.width = rounded_side(w);
  out.height = rounded_side(h);
  if (out.has_viewbox) {
    const ViewBox& vb = out.viewbox;
    // The smaller ratio fits the whole box. A 100 x 50 box on a 200 x 200 page has ratios 2 and 4,
    // so scale is 2, offset_x is 0 and offset_y is (200 - 100) / 2 = 50.
    out.scale = std::min(out.height / vb.height, out.width / vb.width);
    out.offset_x = (out.width - out.scale * vb.width) * 0.5;
    out.offset_y = (out.height - out.scale * vb.height) * 0.5;
    out.area = svgscene::Rect{vb.x, vb.y, vb.x + vb.width, vb.y + vb.height};
  } else {
    out.area = svgscene::Rect{0, 0, out.width, out.height};
  }
  return true;
}

bool svg_to_pdf(const std::string& svg, const std::string& base_folder, bool postprocess, bool normalize,
                std::string& pdf, svgscene::DrawStats* stats, double* page_width, double* page_height,
                std::int32_t* rewritten, std::string* error) {
  Prepared prepared;
  {
    // The normalized text is needed only for parsing; the CMYK pass below gets svg as it was
    // passed in.
    std::string text = normalize ? normalize_svg(svg).text : svg;
    if (!prepare(text, prepared, error)) return false;
  }
  gfx::PdfDocument document(export_metadata());
  std::string bytes;
  {
    svgscene::SceneRenderer renderer(prepared.document.root);
    set_up_renderer(renderer, base_folder, 1 / prepared.scale);
    gfx::Canvas* page = document.begin_page(prepared.width, prepared.height);
    if (!page) {
      if (error) *error = "SkPDF::MakeDocument failed";
      return false;
    }
    if (prepared.has_viewbox) {
      // The calls act on a point in reverse order: the viewBox origin goes to 0, then the scale
      // applies, then the centring, so x lands at offset_x + scale * (x - viewbox.x).
      page->translate(prepared.offset_x, prepared.offset_y);
      page->scale(prepared.scale, prepared.scale);
      page->translate(-prepared.viewbox.x, -prepared.viewbox.y);
    }
    const svgscene::DrawStats drawn = renderer.draw(page, prepared.area);
    if (stats) *stats = drawn;
    document.end_page();
  }
  if (!document.close(&bytes)) {
    if (error) *error = "SkPDF produced no bytes";
    return false;
  }
  std::int32_t count = 0;
  if (postprocess) bytes = postprocess_cmyk_pdf(bytes, svg, &count);
  if (rewritten) *rewritten = count;
  pdf = std::move(bytes);
  if (page_width) *page_width = prepared.width;
  if (page_height) *page_height = prepared.height;
  return true;
}

bool pages_to_pdf(const svgscene::ParseResult& drawing, const std::vector<ExportPage>& pages,
                  const std::string& base_folder, std::string& pdf, ProgressFn progress, std::uint64_t context,
                  std::string* error) {
  if (pages.empty()) {
    if (error) *error = "no pages to export";
    return false;
  }
  // Every rectangle is checked before a document exists, so one bad page refuses the export before
  // any progress call.
  for (const ExportPage& p : pages) {
    if (!(p.width > 0) || !(p.height > 0) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.width) ||
        !std::isfinite(p.height)) {
      if (error) *error = "a page has a non-positive size";
      return false;
    }
  }
  gfx::PdfDocument document(export_metadata());
  {
    svgscene::SceneRenderer renderer(drawing.root);
    set_up_renderer(renderer, base_folder, 1);
    const unsigned total = static_cast<unsigned>(pages.size());
    for (unsigned i = 0; i < total; ++i) {
      const ExportPage& p = pages[i];
      gfx::Canvas* page = document.begin_page(p.width, p.height);
      if (!page) {
        if (error) *error = "SkPDF::MakeDocument failed";
        return false;
      }
      // The clip is set before the translation and so is in page coordinates. With the two swapped
      // it would sit in the wrong place for a page whose x or y is not 0.
      page->clip_rect(gfx::Rect::xywh(0, 0, p.width, p.height), gfx::ClipOp::Intersect, false);
      page->translate(-p.x, -p.y);
      renderer.draw(page, svgscene::Rect{p.x, p.y, p.x + p.width, p.y + p.height});
      document.end_page();
      if (progress) progress(i + 1, total, context);
    }
  }
  std::string bytes;
  if (!document.close(&bytes) || bytes.empty()) {
    if (error) *error = "SkPDF produced no bytes";
    return false;
  }
  pdf = std::move(bytes);
  return true;
}

}  // namespace svgexport
