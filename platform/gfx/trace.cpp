/*
 * Turns device calls into lines of text or into one bounding rectangle, without drawing anything.
 * In the first half, helpers format matrices, paths, shaders, paints and strokes, passing floating
 * values through trace_number, and the trace device appends their text to text_, a line per call.
 * In the second, the bounds device keeps a stack of clip rectangles that save, restore and layers
 * push and pop; a draw maps its extent to device space, and add cuts it by the top clip and joins
 * it to bounds_.
 */
#include "platform/gfx/trace.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "platform/gfx/picture.h"

namespace gfx {

// Rounds, prints four decimals, then trims: 2.50004 rounds to 2.5, prints as 2.5000 and ends as
// 2.5.
std::string trace_number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  double r = std::round(v * 10000) / 10000;
  // A value such as -0.00001 rounds to negative zero, which equals 0, so assigning 0 drops the
  // sign.
  if (r == 0) r = 0;  // no "-0"
  char buf[64];
  // to_chars ignores the locale and writes no terminator, so the string ends at res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 4);
  std::string s(buf, res.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

namespace {

std::string num(double v) { return trace_number(v); }

// Numbers separated by spaces between `open` and `close`. Appending piece by piece (rather
// than "literal" + std::string) also keeps GCC 12 free of its -Wrestrict false positive.
std::string nums(const char* open, std::initializer_list<double> values, const char* close) {
  std::string s = open;
  bool first = true;
  for (double v : values) {
    if (!first) s += ' ';
    first = false;
    s += num(v);
  }
  s += close;
  return s;
}

std::string mat(const Matrix& m) { return nums("[", {m.a, m.b, m.c, m.d, m.e, m.f}, "]"); }

std::string rect(const Rect& r) { return nums("[", {r.x0, r.y0, r.x1, r.y1}, "]"); }

std::string color(const Color4f& c) { return nums("(", {c.r, c.g, c.b, c.a}, ")"); }

std::string path_text(const Path& p) {
  std::string s;
  const auto& pts = p.points();
  // One cursor runs through the points for all verbs: M and L take one, Q two, C three and Z none.
  // The verbs and points must therefore agree, or later commands print wrong coordinates.
  std::size_t i = 0;
  // The verb letter, then `n` points as "x y" separated by spaces.
  auto verb = [&](char letter, int n) {
    s += letter;
    for (int k = 0; k < n; ++k, ++i) {
      if (k) s += ' ';
      s += num(pts[i].x);
      s += ' ';
      s += num(pts[i].y);
    }
  };
  for (Verb v : p.verbs()) {
    if (!s.empty()) s += ' ';
    switch (v) {
      case Verb::Move: verb('M', 1); break;
      case Verb::Line: verb('L', 1); break;
      case Verb::Quad: verb('Q', 2); break;
      case Verb::Cubic: verb('C', 3); break;
      case Verb::Close: s += 'Z'; break;
    }
  }
  return s;
}

const char* extend_name(Extend e) {
  switch (e) {
    case Extend::None: return "none";
    case Extend::Pad: return "pad";
    case Extend::Repeat: return "repeat";
    case Extend::Reflect: return "reflect";
  }
  return "none";
}

const char* sampling_name(Sampling s) {
  switch (s) {
    case Sampling::Nearest: return "nearest";
    case Sampling::Linear: return "linear";
    case Sampling::High: return "high";
  }
  return "linear";
}

// The gradient kinds leave the switch with their parenthesis open, and the shared tail adds stops,
// extend modes, background and matrix before closing it. Image and picture shaders print no stops
// and return finished text from their case.
std::string shader_text(const Shader& sh) {
  std::string s;
  switch (sh.kind()) {
    case Shader::Kind::Linear:
      s = "linear(" + num(sh.p0().x) + " " + num(sh.p0().y) + " " + num(sh.p1().x) + " " + num(sh.p1().y);
      break;
    case Shader::Kind::Radial:
      s = "radial(" + num(sh.p0().x) + " " + num(sh.p0().y) + " " + num(sh.r0()) + " " + num(sh.p1().x) + " " +
          num(sh.p1().y) + " " + num(sh.r1());
      break;
    case Shader::Kind::Sweep:
      s = "sweep(" + num(sh.p0().x) + " " + num(sh.p0().y) + " " + num(sh.r0()) + " " + num(sh.r1());
      break;
    case Shader::Kind::Image:
      return "image(" + std::to_string(sh.image_ref()->width()) + "x" + std::to_string(sh.image_ref()->height()) +
             " " + extend_name(sh.extend_start()) + " " + extend_name(sh.extend_end()) + " " +
             sampling_name(sh.sampling()) + " m=" + mat(sh.local()) + ")";
    // Like an image, a nested picture is summed up rather than printed, so two pictures with the
    // same count, tile, modes and matrix look alike in a trace.
    case Shader::Kind::Picture:
      return "picture(ops=" + std::to_string(sh.picture_ref()->op_count()) + " tile=" + rect(sh.tile()) + " " +
             extend_name(sh.extend_start()) + " " + extend_name(sh.extend_end()) + " m=" + mat(sh.local()) + ")";
  }
  s += " stops=";
  // Positions are read by the colours' index, so that list must be at least as long.
  for (std::size_t i = 0; i < sh.stops().colors.size(); ++i) {
    if (i) s += ",";
    s += num(sh.stops().positions[i]) + ":" + color(sh.stops().colors[i]);
  }
  s += std::string(" extend=") + extend_name(sh.extend_start()) + "/" + extend_name(sh.extend_end());
  if (sh.has_background()) s += " background=" + color(sh.background());
  s += " m=" + mat(sh.local()) + ")";
  return s;
}

// The style is not in this text; draw_path and draw_glyphs show it by the word that starts their
// line.
std::string paint_text(const Paint& p) {
  std::string s = "color=" + color(p.color) + " alpha=" + num(p.alpha) + " blend=" +
                  std::string(blend_mode_name(p.blend)) + " aa=" + (p.antialias ? "1" : "0");
  if (p.shader) s += " shader=" + shader_text(*p.shader);
  return s;
}

std::string stroke_text(const Stroke& st) {
  // Indexed by the enumerators' values, so the order must follow theirs.
  static const char* caps[] = {"butt", "round", "square"};
  static const char* joins[] = {"miter", "round", "bevel"};
  std::string s = "width=" + num(st.width) + " cap=" + caps[int(st.cap)] + " join=" + joins[int(st.join)] +
                  " miter=" + num(st.miter_limit);
  if (st.min_device_width != 0) s += " min-device-width=" + num(st.min_device_width);
  if (!st.dashes.empty()) {
    s += " dash=[";
    for (std::size_t i = 0; i < st.dashes.size(); ++i) {
      if (i) s += ' ';
      s += num(st.dashes[i]);
    }
    s += "] phase=" + num(st.dash_phase);
  }
  return s;
}

const char* rule(const Path& p) { return p.fill_rule() == FillRule::EvenOdd ? "evenodd" : "nonzero"; }

}  // namespace

void TraceDevice::save() { text_ += "save\n"; }
void TraceDevice::restore() { text_ += "restore\n"; }

void TraceDevice::clip_path(const Path& path, const Matrix& m, ClipOp op, bool aa) {
  text_ += std::string("clip-path op=") + (op == ClipOp::Intersect ? "intersect" : "difference") +
           " rule=" + rule(path) + " aa=" + (aa ? "1" : "0") + " m=" + mat(m) + " path=" + path_text(path) + "\n";
}

void TraceDevice::draw_path(const Path& path, const Matrix& m, const Paint& paint) {
  if (paint.style == PaintStyle::Stroke)
    text_ += "stroke-path " + stroke_text(paint.stroke) + " m=" + mat(m) + " path=" + path_text(path) + " " +
             paint_text(paint) + "\n";
  else
    text_ += std::string("fill-path rule=") + rule(path) + " m=" + mat(m) + " path=" + path_text(path) + " " +
             paint_text(paint) + "\n";
}

void TraceDevice::draw_paint(const Matrix& m, const Paint& paint) {
  text_ += "paint m=" + mat(m) + " " + paint_text(paint) + "\n";
}

void TraceDevice::draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m, Sampling s,
                             const Paint& paint) {
  text_ += "image " + std::to_string(image->width()) + "x" + std::to_string(image->height()) +
           (image->is_alpha_only() ? " a8" : " rgba") + " src=" + rect(src) + " dst=" + rect(dst) +
           " sampling=" + sampling_name(s) + " m=" + mat(m) + " " + paint_text(paint) + "\n";
}

void TraceDevice::draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) {
  std::string g, pos;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    if (i) g += ' ';
    g += std::to_string(run.glyphs[i]);
    // With fewer positions than glyphs, all the ids are listed but only the positions that exist.
    if (i < run.positions.size()) {
      if (i) pos += ' ';
      pos += num(run.positions[i].x);
      pos += ',';
      pos += num(run.positions[i].y);
    }
  }
  // Bold, scale-x and skew-x appear only when they differ from off, 1 and 0, and a run without a
  // typeface prints an empty font name.
  text_ += std::string(paint.style == PaintStyle::Stroke ? "stroke-glyphs " + stroke_text(paint.stroke) : "fill-glyphs") +
           " font=\"" + (run.typeface ? run.typeface->family_name() : std::string()) + "\" size=" + num(run.size) +
           (run.fake_bold ? " bold" : "") + (run.scale_x != 1 ? " scale-x=" + num(run.scale_x) : "") +
           (run.skew_x != 0 ? " skew-x=" + num(run.skew_x) : "") + " glyphs=[" + g + "] pos=[" + pos +
           "] m=" + mat(m) + " " + paint_text(paint) + "\n";
}

void TraceDevice::draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) {
  text_ += "mesh triangles=" + std::to_string(mesh.positions.size() / 3) +
           " patches=" + std::to_string(mesh.patches.size()) + " mode=" + std::string(blend_mode_name(mesh.mode)) +
           " bounds=" + rect(mesh.bounds()) + " m=" + mat(m) + " " + paint_text(paint) + "\n";
}

void TraceDevice::begin_layer(const LayerSpec& spec, const Matrix& m, const IRect& b) {
  text_ += "begin-layer bounds=" + (spec.has_bounds ? rect(spec.bounds) : std::string("none")) + " device=" +
           rect(b.to_rect()) + " alpha=" + num(spec.alpha) + " blend=" + std::string(blend_mode_name(spec.blend)) +
           " isolated=" + (spec.isolated ? "1" : "0") + " knockout=" + (spec.knockout ? "1" : "0");
  if (spec.mask)
    text_ += std::string(" mask=") + (spec.mask->kind == SoftMask::Kind::Alpha ? "alpha" : "luminosity") +
             " backdrop=" + color(spec.mask->backdrop) + (spec.mask->transfer.size() == 256 ? " transfer" : "");
  if (spec.filter) text_ += " filter margin=" + std::to_string(spec.filter_margin);
  text_ += " m=" + mat(m) + "\n";
}

void TraceDevice::end_layer() { text_ += "end-layer\n"; }

// -- Bounds

BoundsDevice::BoundsDevice(IRect size) { clips_.push_back(size.to_rect()); }

void BoundsDevice::add(const Rect& r) {
  // back() is valid because the constructor pushes the device rectangle and restore never pops the
  // last entry. With a clip of [0 0 100 100], a draw over [90 90 120 120] adds [90 90 100 100].
  const Rect c = r.intersected(clips_.back());
  bounds_ = bounds_.joined(c);
}

void BoundsDevice::save() { clips_.push_back(clips_.back()); }
void BoundsDevice::restore() {
  if (clips_.size() > 1) clips_.pop_back();
}

void BoundsDevice::clip_path(const Path& path, const Matrix& m, ClipOp op, bool) {
  // A difference clip is passed over, since cutting a hole need not leave a rectangle; the result
  // can then be too large but not too small.
  if (op == ClipOp::Intersect) clips_.back() = clips_.back().intersected(m.map_rect(path.bounds()));
}

void BoundsDevice::draw_path(const Path& path, const Matrix& m, const Paint& paint) {
  // A stroke reaches past its path, so its extent comes from the stroke itself, which takes m and
  // answers in device space.
  add(paint.style == PaintStyle::Stroke ? paint.stroke.device_bounds(path, m) : m.map_rect(path.bounds()));
}

// A paint has no edges of its own, so it fills the clip in force and the matrix does not matter.
void BoundsDevice::draw_paint(const Matrix&, const Paint&) { add(clips_.back()); }

void BoundsDevice::draw_image(const ImagePtr&, const Rect&, const Rect& dst, const Matrix& m, Sampling,
                              const Paint&) {
  add(m.map_rect(dst));
}

void BoundsDevice::draw_image_covering(const ImagePtr&, const Rect&, const Rect&, const Rect& cover, const Matrix& m,
                                       Sampling, const Paint&) {
  // The extent is cover, not dst, which is ignored here.
  add(m.map_rect(cover));
}

void BoundsDevice::draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) {
  // Measured from the real outlines, with the limits of GlyphRun::outlines: glyphs without a
  // position and those past kMaxGlyphsPerRun count for nothing.
  draw_path(run.outlines(), m, paint);
}

void BoundsDevice::draw_mesh(const Mesh& mesh, const Matrix& m, const Paint&) { add(m.map_rect(mesh.bounds())); }

// A layer's clips end with it, so it uses the same stack as save. Its bounds, mask and filter do
// not change the extent.
void BoundsDevice::begin_layer(const LayerSpec&, const Matrix&, const IRect&) { save(); }
void BoundsDevice::end_layer() { restore(); }

}  // namespace gfx
