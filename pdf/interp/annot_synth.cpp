// Appearances of our own for Text, Square, Circle, Line, Polygon, PolyLine, Ink, Highlight,
// FreeText and Popup annotations that carry no usable appearance stream. Drawn straight onto the canvas in page space, outside the
// interpreter's graphics state; only the colours, widths and geometry entries named below are
// read from the annotation, everything else of the look is fixed.
#include "pdf/interp/annot_synth.h"

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/utf.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/interp/interp.h"

namespace pdfi {

namespace {

// Takes channels as 0 to 255 and returns an opaque colour with channels from 0 to 1, so 51 becomes
// 0.2.
gfx::Color4f rgb8(int r, int g, int b) { return gfx::Color4f{r / 255.f, g / 255.f, b / 255.f, 1.f}; }

const gfx::Color4f kYellow{1, 1, 0, 1};
const gfx::Color4f kBlack{0, 0, 0, 1};

gfx::Color4f note_ink() { return rgb8(64, 51, 13); }
gfx::Color4f popup_border() { return rgb8(140, 120, 60); }
gfx::Color4f popup_body() { return rgb8(255, 252, 214); }
gfx::Color4f popup_title_bar() { return rgb8(255, 228, 122); }

constexpr double kPopupStroke = 0.75;
constexpr double kTextSize = 9;
// 1.25 times kTextSize. Popup body text uses this fixed step, while free text derives its own step
// from the /DA size.
constexpr double kLineStep = 11.25;
constexpr double kInset = 3;

// Everything that is not above zero, NaN included, gives 0, and values of 1 or more, infinity
// included, give 1. Readers can therefore pass raw file numbers straight in.
float clamp_unit_or_zero(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v < 1 ? static_cast<float>(v) : 1.f;
}

gfx::Paint fill_paint_of(gfx::Color4f c) {
  gfx::Paint p = gfx::Paint::fill(c);
  p.antialias = true;
  return p;
}

gfx::Paint stroke_paint_of(gfx::Color4f c, double width) {
  gfx::Paint p = gfx::Paint::stroked(c, width);
  p.antialias = true;
  return p;
}

// The numeric entries of an array (non-numbers skipped), at most `limit` of them; an array
// with more numbers than `limit` gives limit + 1 entries so callers can tell.
std::vector<double> numbers_of(QPDFObjectHandle array, std::size_t limit) {
  // The loop tests the size before each push, so it ends at limit + 1 entries. With limit 4, an
  // array of five numbers returns five, which lets a caller that wants exactly four reject it.
  std::vector<double> out;
  if (!array.isArray()) return out;
  const int n = array.getArrayNItems();
  for (int i = 0; i < n && out.size() <= limit; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (item.isNumber()) out.push_back(item.getNumericValue());
  }
  return out;
}

std::string utf8_entry(QPDFObjectHandle dict, const char* key) {
  // A missing key, a value that is not a string and a failed conversion all come back as an empty
  // string, so callers only have to test for empty.
  try {
    QPDFObjectHandle v = dict.getKey(key);
    if (v.isString()) return velo::pdf_text_string_to_utf8(v.getStringValue());
  } catch (...) {
  }
  return {};
}

std::string_view up_to_nul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// -- Subtypes. All coordinates are page user space, y up.

void draw_note(gfx::Canvas& canvas, QPDFObjectHandle annot, const double* r) {
  const double w = r[2] - r[0], h = r[3] - r[1];
  // The margin is 12% of the shorter side. A 20 by 20 rectangle gives m = 2.4, a sheet 15.2 wide
  // and high, a fold F of about 5.17 and an outline width S of 0.9.
  const double m = std::min(w, h) * 0.12;
  const double L = r[0] + m, B = r[1] + m, R = r[2] - m, T = r[3] - m;
  // Written as a negated comparison so that NaN coordinates are turned away along with empty or
  // inverted rectangles.
  if (!(R - L > 0 && T - B > 0)) return;
  const double F = std::min(R - L, T - B) * 0.34;
  const double S = std::max(std::min(w, h) * 0.045, 0.4);

  gfx::Color4f fill = kYellow;
  // annotation_color leaves its output untouched when it fails, so the default set just before
  // survives. The other drawing functions rely on the same rule for /C.
  annotation_color(annot, "/C", &fill);

  gfx::Path sheet;
  sheet.move_to(L, B);
  sheet.line_to(L, T);
  sheet.line_to(R - F, T);
  sheet.line_to(R, T - F);
  sheet.line_to(R, B);
  sheet.close();
  canvas.draw_path(sheet, fill_paint_of(quantize_color(fill)));

  gfx::Paint outline = stroke_paint_of(note_ink(), S);
  outline.stroke.join = gfx::Join::Round;
  outline.stroke.cap = gfx::Cap::Round;
  canvas.draw_path(sheet, outline);

  // The fold is an open corner drawn over the sheet's cut edge. It shares both end points with
  // that edge, so the two together form the triangle of a turned page corner.
  gfx::Path fold;
  fold.move_to(R - F, T);
  fold.line_to(R - F, T - F);
  fold.line_to(R, T - F);
  canvas.draw_path(fold, outline);

  gfx::Paint lines = outline;
  lines.stroke.width = std::max(S * 0.8, 0.4);
  const double inset = (R - L) * 0.18;
  for (int i = 0; i < 3; ++i) {
    const double y = B + (0.32 + 0.2 * i) * (T - B);
    // The lines sit at 0.32, 0.52 and 0.72 of the sheet height. On a square sheet the fold reaches
    // down to 0.66, so the top line would run into it and has to end at R - F. On a wide sheet the
    // normal inset can be the tighter limit, hence the min.
    const double e = i == 2 ? std::min(R - F, R - inset) : R - inset;
    gfx::Path line;
    line.move_to(L + inset, y);
    line.line_to(e, y);
    canvas.draw_path(line, lines);
  }
}

void draw_square_or_circle(gfx::Canvas& canvas, QPDFObjectHandle annot, const double* r, bool circle) {
  const double b = border_width(annot);
  // A stroke is centred on its outline, so the shape moves in by half the border to keep the outer
  // edge on the rectangle. With sides at 0 and 100 and b = 4, the outline runs from 2 to 98 and
  // the left stroke covers 0 to 4.
  const gfx::Rect inner{r[0] + b / 2, r[1] + b / 2, r[2] - b / 2, r[3] - b / 2};
  auto shape = [&](const gfx::Paint& p) {
    if (circle) canvas.draw_oval(inner, p);
    else canvas.draw_rect(inner, p);
  };
  gfx::Color4f interior;
  // There is no default interior: without a usable /IC the shape stays hollow. The fill goes first
  // so that the border is painted over its edge.
  if (annotation_color(annot, "/IC", &interior)) shape(fill_paint_of(quantize_color(interior)));
  if (b > 0) {
    gfx::Color4f c = kBlack;
    annotation_color(annot, "/C", &c);
    shape(stroke_paint_of(quantize_color(c), b));
  }
}

void draw_line(gfx::Canvas& canvas, QPDFObjectHandle annot) {
  const std::vector<double> l = numbers_of(annot.getKey("/L"), 4);
  // Exactly four numbers are needed. The limit of 4 passed above yields five entries for a longer
  // array, so that is refused too.
  if (l.size() != 4) return;
  gfx::Color4f c = kBlack;
  annotation_color(annot, "/C", &c);
  // The width has a floor of 0.4, so a line with border width 0 still shows, unlike squares,
  // circles and vertex paths, which drop their stroke at 0.
  gfx::Paint p = stroke_paint_of(quantize_color(c), std::max(border_width(annot), 0.4));
  p.stroke.cap = gfx::Cap::Round;
  gfx::Path seg;
  seg.move_to(l[0], l[1]);
  seg.line_to(l[2], l[3]);
  canvas.draw_path(seg, p);
}

// Adds the x y pairs of `coords` to `path` as one open run; false when the point budget is spent.
bool add_polyline(gfx::Path& path, QPDFObjectHandle coords, std::size_t* budget) {
  const std::vector<double> v = numbers_of(coords, *budget * 2);
  // Halving drops an unpaired last number, and the min keeps the subtraction below from wrapping
  // around the unsigned budget.
  const std::size_t n = std::min(v.size() / 2, *budget);
  *budget -= n;
  for (std::size_t i = 0; i < n; ++i) {
    // Each call starts with its own move_to, so several ink strokes can share one path without
    // being joined to each other.
    if (i == 0) path.move_to(v[0], v[1]);
    else path.line_to(v[2 * i], v[2 * i + 1]);
  }
  return *budget > 0;
}

// Polygon (closed, filled with /IC when given) and PolyLine (open) through /Vertices; Ink
// strokes every path of /InkList with round ends, as pens draw.
void draw_vertex_path(gfx::Canvas& canvas, QPDFObjectHandle annot, const std::string& subtype) {
  gfx::Path path;
  // One budget covers the whole annotation: all strokes of an /InkList draw from it together, not
  // each on its own.
  std::size_t budget = synth_limits::kMaxPathPoints;
  if (subtype == "/Ink") {
    QPDFObjectHandle list = annot.getKey("/InkList");
    if (!list.isArray()) return;
    const int strokes = std::min(list.getArrayNItems(), synth_limits::kMaxInkStrokes);
    // The loop condition does the work, which is why the body is empty. The stroke that uses up
    // the budget keeps the points that still fitted, and later strokes are left out.
    for (int i = 0; i < strokes && add_polyline(path, list.getArrayItem(i), &budget); ++i) {
    }
  } else {
    add_polyline(path, annot.getKey("/Vertices"), &budget);
    if (subtype == "/Polygon") path.close();
  }
  if (path.is_empty()) return;
  gfx::Color4f interior;
  // Only polygons are filled. This happens before the border width check, so a polygon with border
  // width 0 still shows its interior.
  if (subtype == "/Polygon" && annotation_color(annot, "/IC", &interior))
    canvas.draw_path(path, fill_paint_of(quantize_color(interior)));
  const double b = border_width(annot);
  if (b <= 0) return;
  gfx::Color4f c = kBlack;
  annotation_color(annot, "/C", &c);
  gfx::Paint p = stroke_paint_of(quantize_color(c), b);
  if (subtype == "/Ink") {
    p.stroke.cap = gfx::Cap::Round;
    p.stroke.join = gfx::Join::Round;
  }
  canvas.draw_path(path, p);
}

// The marked regions of a highlight, one closed outline per quadrilateral (at most
// kMaxHighlightQuads).
std::vector<gfx::Path> highlight_outlines(QPDFObjectHandle annot) {
  std::vector<gfx::Path> out;
  const std::vector<double> q = numbers_of(annot.getKey("/QuadPoints"), synth_limits::kMaxHighlightQuads * 8);
  // The integer division ignores an incomplete quadrilateral at the end: 20 numbers give two
  // outlines and the last four are unused.
  const std::size_t quads = std::min(q.size() / 8, synth_limits::kMaxHighlightQuads);
  out.reserve(quads);
  for (std::size_t i = 0; i < quads; ++i) {
    const double* v = q.data() + i * 8;
    // Points 1 and 2 give the top edge and points 3 and 4 the bottom one. The ends bulge out
    // by a quarter of the height, as other viewers draw a marker stroke.
    const double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3], x3 = v[4], y3 = v[5], x4 = v[6], y4 = v[7];
    // With y1 = 20 and y3 = 12, h4 is 2. The control points then lie 2 units outside the end, at
    // heights 14 and 18, and the curve itself reaches 1.5 units out.
    const double h4 = std::abs(y1 - y3) / 4;
    gfx::Path poly;
    // The walk is point 3, bulge to 1, straight to 2, bulge to 4, then closed back to 3. The
    // file's order of 1, 2, 3, 4 would cross itself, as 2 and 3 are diagonal corners.
    poly.move_to(x3, y3);
    poly.cubic_to(x3 - h4, y3 + h4, x1 - h4, y1 - h4, x1, y1);
    poly.line_to(x2, y2);
    poly.cubic_to(x2 + h4, y2 - h4, x4 + h4, y4 + h4, x4, y4);
    poly.close();
    out.push_back(std::move(poly));
  }
  return out;
}

void draw_highlight(gfx::Canvas& canvas, QPDFObjectHandle annot) {
  gfx::Color4f c = kYellow;
  annotation_color(annot, "/C", &c);
  gfx::Paint p = fill_paint_of(quantize_color(c));
  // Multiply keeps dark text readable under the marker: yellow over white gives yellow, over black
  // it stays black. Each outline is drawn separately, so regions that overlap darken twice with
  // colours that are not pure.
  p.blend = gfx::BlendMode::Multiply;
  for (const gfx::Path& poly : highlight_outlines(annot)) canvas.draw_path(poly, p);
}

void draw_popup(gfx::Canvas& canvas, const double* r, QPDFObjectHandle parent) {
  const double x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
  const double w = x1 - x0, h = y1 - y0;
  // The title bar takes 28% of the height up to 16 units: a popup 40 high gets 11.2, one 100 high
  // gets 16.
  const double tb = std::min(h * 0.28, 16.0);

  std::string title, contents;
  double pr[4] = {0, 0, 0, 0};
  bool parent_rect = false;
  if (parent.isDictionary()) {
    title = utf8_entry(parent, "/T");
    contents = utf8_entry(parent, "/Contents");
    parent_rect = annotation_rect(parent, pr);
  }

  // The connector runs from the centre of the parent's rectangle to the popup's top left corner.
  // It is drawn before the box so that the body covers any part that passes beneath it.
  if (parent_rect) {
    gfx::Path connector;
    connector.move_to((pr[0] + pr[2]) / 2, (pr[1] + pr[3]) / 2);
    connector.line_to(x0, y1);
    canvas.draw_path(connector, stroke_paint_of(popup_border(), kPopupStroke));
  }

  const gfx::Rect box{x0, y0, x1, y1};
  canvas.draw_rect(box, fill_paint_of(popup_body()));
  canvas.draw_rect(gfx::Rect{x0, y1 - tb, x1, y1}, fill_paint_of(popup_title_bar()));
  canvas.draw_rect(box, stroke_paint_of(popup_border(), kPopupStroke));

  // The clip starts only after the border is drawn, since it would otherwise cut off the outer
  // half of that stroke. The scope object undoes the clip on every way out, including the early
  // return below.
  gfx::AutoRestore clip_scope(canvas);
  canvas.clip_rect(box, gfx::ClipOp::Intersect, false);

  NoteText text;
  text.canvas = &canvas;
  text.typeface = resolve_system_typeface("Helvetica", QPDFObjectHandle());
  // Without a typeface the popup keeps its box, title bar and connector and just has no text.
  if (!text.typeface) return;

  if (!title.empty()) {
    // The title size follows the bar, held between 6 and 10. A bar of 16 gives 9.92 and a baseline
    // about 4.8 above the bar's lower edge. The title is not wrapped; the clip cuts a long one.
    const double ts = std::min(std::max(tb * 0.62, 6.0), 10.0);
    text.draw(title, x0 + kInset, y1 - tb + (tb - ts) * 0.5 + ts * 0.18, ts, kBlack);
  }

  NoteLines lines;
  lines.text = &text;
  lines.x = x0 + kInset;
  lines.baseline = y1 - tb - kInset - kTextSize;
  // The limit lies 6 units below the box, so a line crossing the lower edge is still drawn and the
  // clip trims it. With y0 = 0 and y1 = 60 the baselines are 32, 20.75, 9.5 and -1.75, and the
  // next, -13, is refused.
  lines.bottom = y0 + kInset - kTextSize;
  lines.size = kTextSize;
  lines.step = kLineStep;
  const gfx::Rect visible = canvas.local_clip_bounds();
  // An empty clip sets the limit to infinity, so the first emit refuses and no layout work is
  // done. Bounds that are not finite leave the field's default in place.
  if (visible.is_finite()) lines.visible_bottom = visible.is_empty() ? HUGE_VAL : visible.y0;

  LineBreaker breaker;
  // A popup no wider than 6 units makes this zero or negative, which push_word takes as a request
  // not to wrap.
  breaker.max_width = w - 2 * kInset;
  breaker.typeface = text.typeface;
  breaker.size = kTextSize;
  // The callback holds a reference to lines, so lines has to outlive the breaker. A false result
  // travels back through breaker.stopped and ends the paragraph loop below.
  breaker.emit = [&lines](const std::string& line) { return lines.emit(line); };
  for_each_paragraph(contents, [&](std::string_view paragraph) {
    wrap_paragraph(paragraph, breaker);
    return !breaker.stopped;
  });
}


// The font, size and colour a free-text annotation's /DA sets ("/Helv 10 Tf 0 g"): the standard
// font the name stands for, else Helvetica; size 0 (automatic) draws at 12 points.
struct FreeTextStyle {
  std::string font = "Helvetica";
  double size = 12;
  gfx::Color4f color = kBlack;
};

FreeTextStyle free_text_style(const std::string& da) {
  FreeTextStyle style;
  // Operands collect here until an operator uses them. For "/Helv 10 Tf 0 g" the name is kept, 10
  // is pushed, Tf takes it as the size, the list is emptied, 0 is pushed and g turns it into
  // black.
  std::vector<double> numbers;
  std::string name;
  std::size_t i = 0;
  while (i < da.size()) {
    while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i]))) ++i;
    std::size_t j = i;
    // A slash starts a name and also ends the token before it, so names written without a space
    // between them are still split.
    if (j < da.size() && da[j] == '/') ++j;
    while (j < da.size() && !std::isspace(static_cast<unsigned char>(da[j])) && da[j] != '/') ++j;
    // A token is empty only at the end of the string, after trailing white space, so this is the
    // normal way out there.
    if (j == i) break;
    const std::string token = da.substr(i, j - i);
    i = j;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (token[0] == '/') {
      name = token;
      // A name discards the numbers before it, so Tf can only take a size that follows the font
      // name.
      numbers.clear();
    } else if (end && *end == '\0' && std::isfinite(v)) {
      if (numbers.size() < 8) numbers.push_back(v);
    } else {
      if (token == "Tf" && !numbers.empty()) {
        // Zero and negative sizes keep the default of 12, and large ones stop at 1000.
        if (numbers.back() > 0) style.size = std::min(numbers.back(), 1000.0);
        if (name == "/Cour" || name.find("Courier") != std::string::npos) style.font = "Courier";
        else if (name == "/TiRo" || name.find("Times") != std::string::npos) style.font = "Times-Roman";
      } else if (token == "g" && numbers.size() >= 1) {
        const float g = clamp_unit_or_zero(numbers.back());
        style.color = gfx::Color4f{g, g, g, 1};
      } else if (token == "rg" && numbers.size() >= 3) {
        const std::size_t n = numbers.size();
        style.color = gfx::Color4f{clamp_unit_or_zero(numbers[n - 3]), clamp_unit_or_zero(numbers[n - 2]),
                                   clamp_unit_or_zero(numbers[n - 1]), 1};
      } else if (token == "k" && numbers.size() >= 4) {
        const std::size_t n = numbers.size();
        const double k = numbers[n - 1];
        // Each ink is combined with black and the result is clamped: "0 1 1 0 k" gives 1, 0, 0,
        // which is red.
        auto ch = [&](double c) { return clamp_unit_or_zero((1 - c) * (1 - k)); };
        style.color = gfx::Color4f{ch(numbers[n - 4]), ch(numbers[n - 3]), ch(numbers[n - 2]), 1};
      }
      // Unknown operators clear the operands as well, so theirs cannot leak into the next one.
      // When several colour operators appear, the last valid one wins.
      numbers.clear();
    }
  }
  return style;
}

// A free-text annotation without an appearance: its /Contents in its /DA font and colour,
// wrapped to the rectangle from its top left, the first baseline 0.8 of the size down and the
// lines 1.2 sizes apart, as MuPDF lays it out.
void draw_free_text(gfx::Canvas& canvas, QPDFObjectHandle annot, const double* r) {
  const std::string contents = utf8_entry(annot, "/Contents");
  if (contents.empty()) return;
  std::string da;
  QPDFObjectHandle da_obj = annot.getKey("/DA");
  if (da_obj.isString()) da = da_obj.getStringValue().substr(0, 4096);
  const FreeTextStyle style = free_text_style(da);
  // The border itself is not drawn for free text; its width only sets the padding. The default
  // width of 1 gives a padding of 2 on the sides and top.
  const double pad = 2 * border_width(annot);
  const gfx::Rect box{r[0], r[1], r[2], r[3]};
  gfx::AutoRestore clip_scope(canvas);
  canvas.clip_rect(box, gfx::ClipOp::Intersect, false);
  NoteText text;
  text.canvas = &canvas;
  text.typeface = resolve_system_typeface(style.font, QPDFObjectHandle());
  if (!text.typeface) return;
  NoteLines lines;
  lines.text = &text;
  lines.x = r[0] + pad;
  // With the top at 100, padding 2 and size 12, the first baseline is at 88.4 and the next at 74.
  lines.baseline = r[3] - pad - 0.8 * style.size;
  // One full size below the rectangle, so a line that straddles the lower edge is still laid out
  // and then trimmed by the clip.
  lines.bottom = r[1] - style.size;
  lines.size = style.size;
  lines.step = 1.2 * style.size;
  lines.color = style.color;
  const gfx::Rect visible = canvas.local_clip_bounds();
  if (visible.is_finite()) lines.visible_bottom = visible.is_empty() ? HUGE_VAL : visible.y0;
  LineBreaker breaker;
  breaker.max_width = r[2] - r[0] - 2 * pad;
  breaker.typeface = text.typeface;
  breaker.size = style.size;
  breaker.emit = [&lines](const std::string& line) { return lines.emit(line); };
  for_each_paragraph(contents, [&](std::string_view paragraph) {
    wrap_paragraph(paragraph, breaker);
    return !breaker.stopped;
  });
}

}  // namespace

void synthesized_extent(QPDFObjectHandle annot, const std::string& subtype, double rect[4]) {
  // Highlight outlines bulge beyond their quadrilaterals, so the rectangle is widened in place to
  // take them in. It never shrinks, and the other subtypes keep theirs unchanged.
  if (subtype != "/Highlight") return;
  velo::CornerRect r{rect[0], rect[1], rect[2], rect[3]};
  for (const gfx::Path& poly : highlight_outlines(annot)) {
    const gfx::Rect b = poly.bounds();
    if (b.is_finite()) r = r.joined(b);
  }
  rect[0] = r.x0, rect[1] = r.y0, rect[2] = r.x1, rect[3] = r.y1;
}

// -- Readers

bool annotation_color(QPDFObjectHandle annot, const char* key, gfx::Color4f* out) {
  // The count of numbers picks the colour space: 1 is gray, 3 is RGB, 4 is CMYK. Any other count,
  // a value that is not an array or an exception returns false and leaves *out alone. A null out
  // merely tests for a usable colour.
  try {
    if (!annot.isDictionary()) return false;
    const std::vector<double> v = numbers_of(annot.getKey(key), 4);
    gfx::Color4f c;
    switch (v.size()) {
      case 1:
        c = {clamp_unit_or_zero(v[0]), clamp_unit_or_zero(v[0]), clamp_unit_or_zero(v[0]), 1};
        break;
      case 3:
        c = {clamp_unit_or_zero(v[0]), clamp_unit_or_zero(v[1]), clamp_unit_or_zero(v[2]), 1};
        break;
      case 4: {
        const float k = clamp_unit_or_zero(v[3]);
        // For example, [0 0.5 1 0.2] becomes 0.8, 0.4, 0. Each component is clamped before the
        // multiplication, so the result stays within 0 to 1.
        c = {(1 - clamp_unit_or_zero(v[0])) * (1 - k), (1 - clamp_unit_or_zero(v[1])) * (1 - k),
             (1 - clamp_unit_or_zero(v[2])) * (1 - k), 1};
        break;
      }
      default: return false;
    }
    if (out) *out = c;
    return true;
  } catch (...) {
    return false;
  }
}

double border_width(QPDFObjectHandle annot) {
  // A numeric /W in /BS wins, then the third entry of /Border, then 1. A /BS without a numeric /W
  // falls through to /Border. Negative and NaN widths count as 0, which callers treat as no
  // border.
  try {
    if (!annot.isDictionary()) return 1;
    QPDFObjectHandle bs = annot.getKey("/BS");
    if (bs.isDictionary()) {
      QPDFObjectHandle w = bs.getKey("/W");
      if (w.isNumber()) {
        const double v = w.getNumericValue();
        return v > 0 ? v : 0;
      }
    }
    QPDFObjectHandle border = annot.getKey("/Border");
    if (border.isArray() && border.getArrayNItems() > 2) {
      QPDFObjectHandle w = border.getArrayItem(2);
      if (w.isNumber()) {
        const double v = w.getNumericValue();
        return v > 0 ? v : 0;
      }
    }
  } catch (...) {
  }
  return 1;
}

// -- Text

gfx::Color4f quantize_color(gfx::Color4f c) {
  // Rounds to the nearest of 256 levels: 0.5 becomes 128 / 255, about 0.502. Alpha is rounded as
  // well.
  auto q = [](float v) { return static_cast<float>(std::floor(clamp_unit_or_zero(v) * 255.0 + 0.5) / 255.0); };
  return gfx::Color4f{q(c.r), q(c.g), q(c.b), q(c.a)};
}

double note_text_width(const gfx::TypefacePtr& typeface, std::string_view utf8, double size) {
  if (!typeface || utf8.empty()) return 0;
  const std::string s(utf8);
  // Advances are summed in font units and scaled once at the end, without kerning, which matches
  // how NoteText::draw moves its pen. If one of the two changes, wrapping no longer fits the drawn
  // text. A sum of 500 units at size 9 and 1000 units per em gives 4.5.
  double units = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t cp = 0;
    pos += velo::utf8_decode_at(s, pos, cp);
    units += typeface->advance(typeface->glyph_for_char(cp));
  }
  const int upem = typeface->units_per_em() > 0 ? typeface->units_per_em() : 1000;
  return units * size / upem;
}

void NoteText::draw(std::string_view utf8, double x, double y, double size, gfx::Color4f color) const {
  const std::string s(up_to_nul(utf8));
  if (s.empty() || !typeface || !canvas || !(size > 0)) return;
  // The move and flip below are undone on return, so each call can take x and y in the same page
  // coordinates.
  gfx::AutoRestore scope(*canvas);
  canvas->translate(x, y);
  // Page space has y up while glyphs are drawn with y down, so the axis is flipped around the
  // baseline. The clip bounds read next are therefore relative to the start of the text, with y
  // growing downwards.
  canvas->scale(1, -1);
  // Glyphs whose origin lies well past the clip's right edge cannot show; text only runs
  // rightwards, so the run ends there. A line wholly above or below the clip is not drawn.
  const gfx::Rect clip = canvas->local_clip_bounds();
  const bool cut = !clip.is_empty() && clip.is_finite();
  if (cut && (clip.y1 < -2 * size || clip.y0 > 2 * size)) return;
  const double right = clip.x1 + 2 * size;

  gfx::GlyphRun run;
  run.typeface = typeface;
  run.size = size;
  const int upem = typeface->units_per_em() > 0 ? typeface->units_per_em() : 1000;
  double pen = 0;
  // A line with more glyphs than the limit is cut there and the part gathered so far is still
  // drawn.
  for (std::size_t pos = 0; pos < s.size() && run.glyphs.size() < synth_limits::kMaxLineGlyphs;) {
    if (cut && pen > right) break;
    char32_t cp = 0;
    pos += velo::utf8_decode_at(s, pos, cp);
    const std::uint16_t g = typeface->glyph_for_char(cp);
    run.glyphs.push_back(g);
    run.positions.push_back(gfx::Point{pen, 0});
    pen += typeface->advance(g) * size / upem;
  }
  canvas->draw_glyphs(run, fill_paint_of(color));
}

bool NoteLines::emit(const std::string& line) {
  // Below the visible area every later line is invisible as well: the layout may stop.
  if (full || baseline < bottom || baseline + 2 * size < visible_bottom) {
    // The flag is never cleared here, so once one line is refused all later ones are too.
    full = true;
    return false;
  }
  // A blank line draws nothing but still moves the baseline down, which keeps empty paragraphs
  // visible as gaps.
  if (!line.empty() && text) text->draw(line, x, baseline, size, color);
  baseline -= step;
  return true;
}

void LineBreaker::push_word() {
  // An empty word is normal: it comes from repeated, leading or trailing spaces, which therefore
  // collapse.
  if (word.empty() || stopped) {
    word.clear();
    return;
  }
  const double word_width = max_width > 0 ? note_text_width(typeface, word, size) : 0;
  // The first word is taken whatever its width, so a word wider than max_width gets a line of its
  // own and is never split.
  if (line.empty()) {
    line = word;
    line_width = word_width;
  } else {
    // Widths add up glyph by glyph, so the candidate's width is the line's plus the joint's.
    const double candidate = line_width + note_text_width(typeface, " ", size) + word_width;
    // With max_width 50, a line of 40, a space of 2.5 and a word of 10 make 52.5, so the line goes
    // out and the word starts the next one.
    if (max_width > 0 && candidate > max_width) {
      if (emit && !emit(line)) stopped = true;
      line = word;
      line_width = word_width;
    } else {
      line += ' ';
      line += word;
      line_width = candidate;
    }
  }
  word.clear();
}

void LineBreaker::end_line() {
  // An empty line is emitted as well; that is how an empty paragraph takes up its line of space.
  if (!stopped && emit && !emit(line)) stopped = true;
  line.clear();
  line_width = 0;
}

void wrap_paragraph(std::string_view paragraph, LineBreaker& ctx) {
  ctx.word.clear();
  // Splitting by byte is fine for UTF-8, because the space and tab bytes never occur inside a
  // longer sequence.
  for (char ch : paragraph) {
    if (ctx.stopped) return;
    if (ch == ' ' || ch == '\t') ctx.push_word();
    else ctx.word += ch;
  }
  ctx.push_word();
  ctx.end_line();
}

void for_each_paragraph(std::string_view text, const std::function<bool(std::string_view)>& fn) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (!fn(text.substr(start, i - start))) return;
    // A CR LF pair counts as one break; without this skip it would add an empty paragraph.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The rest is passed on even when empty, so "a\r\nb\n" gives "a", "b" and "", and empty text
  // gives one empty paragraph.
  fn(text.substr(start));
}

// -- Entry

void Interp::synthesize_appearance(QPDFObjectHandle annot, const AnnotInfo& info, QPDFObjectHandle popup_parent) {
  if (!canvas || !annot.isDictionary()) return;
  const std::string& st = info.subtype;
  // The dispatch below ends in a plain else for popups, so a subtype added here also needs its own
  // branch there.
  if (st != "/Text" && st != "/Square" && st != "/Circle" && st != "/Line" && st != "/Highlight" && st != "/Popup" &&
      st != "/Polygon" && st != "/PolyLine" && st != "/Ink" && st != "/FreeText")
    return;
  // Taken before the save, so restoring to this depth removes both the save and the opacity layer,
  // even when an exception cuts the drawing short.
  const int depth = canvas->save_count();
  canvas->save();
  try {
    // The annotation's opacity applies to the drawing as a whole, as the referees build it.
    QPDFObjectHandle ca = annot.getKey("/CA");
    if (ca.isNumber() && st != "/Popup") {
      const double alpha = std::clamp(ca.getNumericValue(), 0.0, 1.0);
      // The layer makes fill and border fade as one; with alpha on each paint, the fill would show
      // through the border where they overlap. Opaque annotations skip the layer.
      if (alpha < 1) {
        gfx::LayerSpec layer;
        layer.alpha = static_cast<float>(alpha);
        canvas->save_layer(layer);
      }
    }
    // The matrix is set outright, so whatever transform the page content left on the canvas has no
    // effect on the annotation.
    canvas->set_matrix(device_matrix);
    canvas->concat(page_matrix * note_icon_matrix(info));
    const double* r = info.rect;
    if (st == "/Text") draw_note(*canvas, annot, r);
    else if (st == "/Square") draw_square_or_circle(*canvas, annot, r, false);
    else if (st == "/Circle") draw_square_or_circle(*canvas, annot, r, true);
    else if (st == "/Line") draw_line(*canvas, annot);
    else if (st == "/Highlight") draw_highlight(*canvas, annot);
    else if (st == "/Polygon" || st == "/PolyLine" || st == "/Ink") draw_vertex_path(*canvas, annot, st);
    else if (st == "/FreeText") draw_free_text(*canvas, annot, r);
    else draw_popup(*canvas, r, popup_parent);
  } catch (...) {
    // A damaged entry ends this appearance; the annotation was already counted.
  }
  canvas->restore_to_count(depth);
  // This has to follow the restore, which brings back the matrix saved on entry. The canvas is
  // left at device_matrix whatever it held before.
  canvas->set_matrix(device_matrix);
}

}  // namespace pdfi
