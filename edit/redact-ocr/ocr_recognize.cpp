/*
 * Turns one page into lines of recognised text. plan_page_raster fits a scale to the pixel budget
 * and records the page with its box and rotation; recognize_page paints that plan, runs the engine
 * and sends each line it finds through map_ocr_line, which undoes the scale and the rotation. One
 * plan.scale both sizes the raster and divides the engine's pixel coordinates, so the parts of a
 * plan belong together. create_ocr_engine supplies an engine for the chosen language when the
 * caller brings none.
 */
#include "edit/redact-ocr/ocr_recognize.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"

namespace pdfm {
namespace {

constexpr int32_t kOcrMinRasterSide = 8;  // pixels; a thinner raster holds no readable text

std::string ocr_join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) out += (out.empty() ? "" : ", ") + t;
  return out;
}

// Page X and Y of raster point (px, py), given in points from the displayed top-left corner.
void ocr_map_point(const PagePlan& plan, double px, double py, double* x, double* y) {
  // The displayed top-left corner is a different corner of the page box for each rotation: (x0,
  // y1) at 0, (x0, y0) at 90, (x1, y0) at 180, (x1, y1) at 270. At 90 and 270 the axes also swap:
  // with a box starting at 0, 0 and rotation 90, the point (10, 20) maps to X 20, Y 10.
  switch (plan.rotation) {
    case 90:
      *x = plan.x0 + py;
      *y = plan.y0 + px;
      break;
    case 180:
      *x = plan.x1 - px;
      *y = plan.y0 + py;
      break;
    case 270:
      *x = plan.x1 - py;
      *y = plan.y1 - px;
      break;
    default:
      *x = plan.x0 + px;
      *y = plan.y1 - py;
      break;
  }
}

}  // namespace

bool plan_page_raster(Doc& doc, int page, const OcrOptions& options, PagePlan* plan, std::string* error,
                      const std::function<bool()>& safe_point) {
  auto fail = [error](const char* message) {
    if (error) *error = message;
    return false;
  };
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return fail("no such page");
  const PageRec& rec = doc.page(page);
  if (rec.tombstone) return fail("the page is deleted");
  // The box and size the interpreter records: the crop box in force, else the media box.
  double w = 0, h = 0;
  pdfi::page_display_size(rec, &w, &h);
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return fail("degenerate page size");
  const double resolution = options.resolution > 0 ? options.resolution : kOcrDefaultResolution;
  double scale = resolution / 72.0;
  const double area = w * h;
  // Pixels grow with the square of the scale, hence the root. A page of 2384 by 3370 points at 300
  // dpi would need about 139 million pixels; a budget of 40 million lowers its scale from 4.17 to
  // about 2.23, or 161 dpi.
  if (options.pixel_budget > 0 && area > 0 && area * scale * scale > static_cast<double>(options.pixel_budget))
    scale = std::sqrt(static_cast<double>(options.pixel_budget) / area);
  if (!(scale > 0) || !std::isfinite(scale)) return fail("degenerate raster scale");
  const double pw = std::round(w * scale), ph = std::round(h * scale);
  if (pw < kOcrMinRasterSide || ph < kOcrMinRasterSide) return fail("the page rasterizes to nothing");
  // The limits are tested while the sizes are still doubles, because converting an out-of-range
  // double to int32_t is undefined.
  if (pw > std::numeric_limits<int32_t>::max() || ph > std::numeric_limits<int32_t>::max())
    return fail("degenerate raster scale");

  // Filled apart from *plan, which therefore keeps its old value on every failure.
  PagePlan out;
  out.scale = scale;
  out.pixel_width = static_cast<int32_t>(pw);
  out.pixel_height = static_cast<int32_t>(ph);
  out.rotation = rec.rotation;
  const gfx::Rect box = pdfi::page_draw_box(rec);
  out.x0 = box.x0;
  out.y0 = box.y0;
  out.x1 = box.x1;
  out.y1 = box.y1;
  pdfi::RenderOptions render;
  // The recording carries the raster's scale, so recognize_page draws the picture without a
  // transform of its own.
  render.scale = static_cast<float>(scale);
  render.safe_point = safe_point;
  out.picture = pdfi::record_page_picture(doc, page, render, nullptr);
  if (!out.picture) return fail("the page did not record");
  *plan = std::move(out);
  return true;
}

bool choose_ocr_language(const OcrOptions& options, OcrLanguage* out, std::string* error) {
  out->code.clear();
  out->notes.clear();
  std::vector<std::string> requested;
  std::vector<std::pair<std::string, std::string>> missing;  // tag, code
  std::string suggested;                                     // a code whose package would serve
  // Stops at the first installed language, so `missing` holds just the known tags that were tried
  // before it.
  for (const std::string& tag : options.language_tags) {
    if (tag.empty()) continue;
    requested.push_back(tag);
    const std::string code = ocr::language_code(tag);
    if (code.empty()) {
      out->notes.push_back("no OCR language is known for the tag " + tag);
      continue;
    }
    if (ocr::language_installed(code)) {
      out->code = code;
      break;
    }
    missing.emplace_back(tag, code);
    if (suggested.empty()) suggested = code;
  }
  // Tags of the user's environment leave no notes when they fail, but the first known one can
  // still become the suggested package.
  if (out->code.empty()) {
    for (const std::string& tag : ocr::profile_language_tags()) {
      const std::string code = ocr::language_code(tag);
      if (code.empty()) continue;
      if (ocr::language_installed(code)) {
        out->code = code;
        break;
      }
      if (suggested.empty()) suggested = code;
    }
  }
  if (out->code.empty()) {
    std::string message = "no OCR language is installed for this recognition";
    if (!requested.empty()) message += " (requested: " + ocr_join_tags(requested) + ")";
    message += "; install one, e.g. apt-get install " + ocr::language_package(suggested.empty() ? "eng" : suggested);
    if (error) *error = message;
    // The failure message already names the requested tags, so the notes gathered so far are
    // dropped.
    out->notes.clear();
    return false;
  }
  // These notes wait until here because they name the language finally chosen. They follow the
  // notes on unknown tags, whatever order the tags were requested in.
  for (const auto& [tag, code] : missing)
    out->notes.push_back("OCR language " + tag + " needs the package " + ocr::language_package(code) +
                         "; recognised with " + out->code);
  return true;
}

std::unique_ptr<ocr::Engine> create_ocr_engine(const OcrOptions& options, std::string* error,
                                               std::vector<std::string>* notes) {
  OcrLanguage language;
  if (!choose_ocr_language(options, &language, error)) return nullptr;
  // Handed over before the engine is made, so the caller has the notes even when creation fails.
  if (notes) *notes = language.notes;
  return ocr::Engine::create(language.code, error);
}

bool map_ocr_line(const PagePlan& plan, double s, const ocr::Line& line, double min_confidence, OcrLine* out) {
  if (min_confidence > 1.0 || line.confidence < min_confidence) return false;
  if (line.text.empty() || !(s > 0)) return false;
  bool any = false;
  float left = 0, top = 0, right = 0, bottom = 0;
  for (const ocr::WordBox& w : line.words) {
    // A word without area is skipped, or its position would stretch the line's box.
    if (!(w.width > 0) || !(w.height > 0)) continue;
    const float r = w.x + w.width, b = w.y + w.height;
    // The first usable word seeds the box; starting from the zeros above would pull it to the
    // raster's corner.
    if (!any) {
      left = w.x, top = w.y, right = r, bottom = b;
      any = true;
    } else {
      left = std::min(left, w.x), top = std::min(top, w.y);
      right = std::max(right, r), bottom = std::max(bottom, b);
    }
  }
  if (!any) return false;
  double xs[4], ys[4];
  const float cx[2] = {left, right}, cy[2] = {top, bottom};
  // Bit 0 of k picks left or right and bit 1 top or bottom, so k = 2 is the bottom-left corner.
  // Dividing by s turns pixels into points: pixel 625 at 300 dpi lies at 150 points.
  for (int k = 0; k < 4; ++k) ocr_map_point(plan, cx[k & 1] / s, cy[k >> 1] / s, &xs[k], &ys[k]);
  OcrLine l;
  l.text = line.text;
  // Rotation may swap or reverse the axes, so the order of the corners is found afresh.
  l.x0 = *std::min_element(xs, xs + 4);
  l.x1 = *std::max_element(xs, xs + 4);
  l.y0 = *std::min_element(ys, ys + 4);
  l.y1 = *std::max_element(ys, ys + 4);
  if (!(l.x1 > l.x0) || !(l.y1 > l.y0)) return false;
  *out = std::move(l);
  return true;
}

bool recognize_page(const PagePlan& plan, const OcrOptions& options, std::vector<OcrLine>* lines, std::string* error,
                    ocr::Engine* engine) {
  lines->clear();
  // Clears the lines on every failure, so that no partial result is left behind.
  auto fail = [lines, error](const std::string& message) {
    lines->clear();
    if (error) *error = message.empty() ? "the OCR engine failed" : message;
    return false;
  };
  if (!plan.picture || plan.pixel_width <= 0 || plan.pixel_height <= 0 || !(plan.scale > 0))
    return fail("invalid page plan");
  try {
    // Keeps an engine made here alive for the whole call; one passed in stays the caller's.
    std::unique_ptr<ocr::Engine> own;
    std::string message;
    if (!engine) {
      own = create_ocr_engine(options, &message);
      if (!own) return fail(message);
      engine = own.get();
    }
    std::unique_ptr<gfx::RasterSurface> surface =
        gfx::RasterSurface::make_white(plan.pixel_width, plan.pixel_height, &message);
    if (!surface) return fail("cannot allocate the page raster");
    surface->canvas().draw_picture(plan.picture);
    const std::uint8_t* pixels = surface->pixels();
    // Taken from the plan's scale and not from options.resolution, which the pixel budget may have
    // overruled.
    const int dpi = std::max(1, static_cast<int>(std::lround(plan.scale * 72.0)));
    std::vector<ocr::Line> found;
    if (!engine->recognize(pixels, surface->width(), surface->height(), surface->stride(), dpi, &found, &message))
      return fail(message);
    // Frees the raster before the mapping; `pixels` must not be read from here on.
    surface.reset();
    for (const ocr::Line& line : found) {
      OcrLine mapped;
      if (map_ocr_line(plan, plan.scale, line, options.min_confidence, &mapped)) lines->push_back(std::move(mapped));
    }
  } catch (const std::exception& e) {
    const char* what = e.what();
    return fail(what && *what ? what : "unknown OCR failure");
  } catch (...) {
    return fail("unknown OCR failure");
  }
  return true;
}

}  // namespace pdfm
