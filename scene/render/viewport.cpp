/*
 * Turns viewBox and preserveAspectRatio text into matrices, and sizes the raster for a whole
 * document. parse_aspect_ratio and viewbox_fit do the shared work: viewport_matrix applies them to
 * a nested svg's own box, document_view_matrix to the document's size. document_view runs the full
 * chain: intrinsic size, pixel size, fit, then the visible user rectangle. Text that cannot be
 * used falls back to defaults, so only viewbox_fit and document_view can report failure.
 */
#include "scene/render/viewport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/render/style.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {
std::vector<std::string> split_tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_c_space(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_c_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Anything but an exact "Min" or "Max" centres, so "Mid" and misspellings both give 0.5.
double align_part(const std::string& part) {
  if (part == "Min") return 0;
  if (part == "Max") return 1;
  return 0.5;
}

// A root length: its value in user units, or the fallback when absent, a percentage or not
// positive.
double root_length(const Node& svg, const char* name, double fallback) {
  const Attr* a = find_attr(svg, name);
  if (!a || !a->has_value) return fallback;
  // The -1 fallback sends percentages and unreadable text into the same not-positive case as zero.
  // An em length is measured against the default style's font size.
  const double v = parse_length(a->value, Style{}.font_size, -1);
  return v > 0 ? v : fallback;
}
}  // namespace

AspectRatio parse_aspect_ratio(const std::string& text) {
  AspectRatio ar;
  const std::vector<std::string> tokens = split_tokens(text);
  size_t i = 0;
  if (i < tokens.size() && ascii_lower(tokens[i]) == "defer") ++i;
  if (i >= tokens.size()) return ar;
  const std::string& align = tokens[i];
  if (ascii_lower(align) == "none") {
    ar.none = true;
  } else if (align.size() > 3) {
    const size_t y = align.find('Y');
    if (y != std::string::npos) {
      // For "xMinYMax" the Y is at 4, so characters 1 to 3 give "Min" (0) and the rest gives "Max"
      // (1).
      ar.align_x = align_part(align.substr(1, y - 1));
      ar.align_y = align_part(align.substr(y + 1));
    }
  }
  if (i + 1 < tokens.size() && ascii_lower(tokens[i + 1]) == "slice") ar.slice = true;
  return ar;
}

bool viewbox_fit(const std::string& viewbox, const AspectRatio& ar, double w, double h, bool need_size, Mat3& out) {
  const std::vector<double> vb = lenient_number_list(viewbox);
  if (vb.size() != 4 || !(vb[2] > 0) || !(vb[3] > 0)) return false;
  if (need_size && !(w > 0 && h > 0)) return false;
  double sx = w / vb[2], sy = h / vb[3];
  // Meet takes the smaller scale so that the whole viewBox shows; slice takes the larger so that
  // it covers the viewport. With "none" the two axes keep separate scales.
  if (!ar.none) sx = sy = ar.slice ? std::max(sx, sy) : std::min(sx, sy);
  // The spare room is shared out by the alignment, then the viewBox origin is moved to it.
  // Example: "0 0 100 50" in 200 by 200 with xMidYMid meet gives scale 2, tx 0 and ty (200 - 100)
  // * 0.5 = 50.
  const double tx = (w - vb[2] * sx) * ar.align_x - vb[0] * sx;
  const double ty = (h - vb[3] * sy) * ar.align_y - vb[1] * sy;
  out = Mat3::translate(tx, ty) * Mat3::scale(sx, sy);
  return true;
}

Mat3 viewport_matrix(const Node& svg) {
  const double x = attr_x(svg, 0), y = attr_y(svg, 0);
  Mat3 m = Mat3::translate(x, y);
  Mat3 fit;
  if (viewbox_fit(attr_value(svg, "viewBox"), parse_aspect_ratio(attr_value(svg, "preserveAspectRatio")),
                  attr_width(svg, 0), attr_height(svg, 0), true, fit))
    m = m * fit;
  return m;
}

DocumentSize intrinsic_size(const Node& svg) {
  DocumentSize size;
  const std::vector<double> vb = lenient_number_list(attr_value(svg, "viewBox"));
  const bool has_vb = vb.size() == 4 && vb[2] > 0 && vb[3] > 0;
  size.width = root_length(svg, "width", has_vb ? vb[2] : 100);
  size.height = root_length(svg, "height", has_vb ? vb[3] : 100);
  return size;
}

Mat3 document_view_matrix(const Node& svg, const DocumentSize& size) {
  Mat3 fit;
  if (viewbox_fit(attr_value(svg, "viewBox"), parse_aspect_ratio(attr_value(svg, "preserveAspectRatio")),
                  size.width, size.height, true, fit))
    return fit;
  return Mat3::identity();
}

bool document_view(const Node& svg, double scale, int width_px, int max_side, DocumentView& out) {
  const DocumentSize size = intrinsic_size(svg);
  // Rounding up, but not past a whole number that the product only misses by rounding error.
  auto pixels = [](double v) { return std::ceil(v - 1e-9); };
  double w = 0, h = 0;
  if (width_px > 0) {
    scale = width_px / size.width;
    w = width_px;
    h = pixels(width_px * size.height / size.width);
  } else {
    // 100 * 1.1 comes out slightly above 110 in a double; the tolerance in pixels() keeps it at
    // 110 instead of 111.
    w = pixels(size.width * scale);
    h = pixels(size.height * scale);
  }
  // The negated comparisons also reject NaN. This must come before the casts to int below, which
  // are undefined for values out of range.
  if (!(scale > 0) || !std::isfinite(scale) || !(w >= 1 && h >= 1) || w > max_side || h > max_side) return false;
  const Mat3 fit = document_view_matrix(svg, size);
  out.width = int(w);
  out.height = int(h);
  out.scale = scale;
  out.matrix = Mat3::scale(scale, scale) * fit;
  // A zero or non-finite determinant would spoil the divisions below. The size, scale and matrix
  // are already written here, so a false return can leave out changed.
  const double det = out.matrix.a * out.matrix.d - out.matrix.b * out.matrix.c;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  // The fit is a scale and a translation, so the inverse maps the raster corner to corner.
  const Mat3& m = out.matrix;
  out.area = Rect{(0 - m.e) / m.a, (0 - m.f) / m.d, (w - m.e) / m.a, (h - m.f) / m.d};
  if (out.area.x0 > out.area.x1) std::swap(out.area.x0, out.area.x1);
  if (out.area.y0 > out.area.y1) std::swap(out.area.y0, out.area.y1);
  // The square root of the determinant is the mean scale when the axes differ: scales 2 and 8 give
  // 1 / 4 unit a pixel.
  out.pixel_size = 1 / std::sqrt(std::fabs(det));
  return true;
}

}  // namespace svgscene
