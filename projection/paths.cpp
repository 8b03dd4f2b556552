// Live paths, text outlines and annotation pictures.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "pdf/interp/annot.h"
#include "projection/paint.h"
#include "projection/projector.h"
#include "projection/svg_text.h"

namespace pdfp {
namespace {

// A plain decimal: optional "-", digits with at most one ".", at least one digit, not ending
// in ".".
bool plain_decimal(const std::string& t) {
  if (t.empty() || t.size() > 24 || t.back() == '.') return false;
  size_t i = t[0] == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // False for a lone "-", which gets through the loop without a digit.
  return digit;
}

}  // namespace

// Writes the operand as the content stream spells it when that text is a plain decimal equal to
// operand.number, so "1.50" stays "1.50". Other spellings, such as "+5" or "5.", are written from
// the number.
void append_operand_number(std::string& out, const pdfc::Operand& operand) {
  const std::string& t = operand.text;
  if (plain_decimal(t)) {
    // from_chars takes neither a leading "." after the sign nor a bare ".5" in every library
    // version the same way; read sign and magnitude apart.
    const bool negative = t[0] == '-';
    std::string magnitude = t.substr(negative ? 1 : 0);
    if (magnitude[0] == '.') magnitude.insert(magnitude.begin(), '0');
    double v = 0;
    const auto r = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), v, std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr == magnitude.data() + magnitude.size() && (negative ? -v : v) == operand.number) {
      out += t;
      return;
    }
  }
  append_svg_number(out, operand.number);
}

// Walks the operators in [first, end), tracking the current point and whether a subpath is open.
// Operands go through append_operand_number, so coordinates can keep their spelling; only computed
// ones are formatted afresh. An operator without the numbers it needs is skipped and leaves both
// states as they were.
std::string path_data(const pdfc::ContentList& content, int32_t first, int32_t end, bool close) {
  std::string d;
  first = std::max(first, 0);
  end = std::min<int32_t>(end, static_cast<int32_t>(content.ops.size()));
  if (end <= first) return d;
  d.reserve(static_cast<size_t>(end - first) * 14 + 16);
  // Pointers into content's operands rather than values, so that v can repeat the current point in
  // its original spelling; null until a point is set.
  const pdfc::Operand* cur_x = nullptr;
  const pdfc::Operand* cur_y = nullptr;
  bool open = false;
  auto command = [&d](char letter) {
    if (!d.empty()) d += ' ';
    d += letter;
  };
  auto num = [&d](const pdfc::Operand& o) {
    d += ' ';
    append_operand_number(d, o);
  };
  auto value = [&d](double v) {
    d += ' ';
    append_svg_number(d, v);
  };
  double v[6];
  for (int32_t i = first; i < end; ++i) {
    const pdfc::Op& op = content.ops[static_cast<size_t>(i)];
    const auto& ops = op.operands;
    switch (op.code) {
      case pdfc::OpCode::m:
      case pdfc::OpCode::l: {
        // Must come before b is taken: size() - 2 is unsigned and would wrap with fewer than two
        // operands.
        if (!pdfc::last_numbers(op, 2, v)) break;
        const size_t b = ops.size() - 2;
        command(op.code == pdfc::OpCode::m ? 'M' : 'L');
        num(ops[b]);
        num(ops[b + 1]);
        cur_x = &ops[b];
        cur_y = &ops[b + 1];
        if (op.code == pdfc::OpCode::m) open = true;
        break;
      }
      case pdfc::OpCode::c: {
        if (!pdfc::last_numbers(op, 6, v)) break;
        const size_t b = ops.size() - 6;
        command('C');
        for (size_t k = 0; k < 6; ++k) num(ops[b + k]);
        cur_x = &ops[b + 4];
        cur_y = &ops[b + 5];
        break;
      }
      case pdfc::OpCode::v: {
        if (!pdfc::last_numbers(op, 4, v)) break;
        const size_t b = ops.size() - 4;
        command('C');
        // SVG has no counterpart of v, so the current point is written out as the first control
        // point: after "10 20 m", "30 40 50 60 v" gives "C 10 20 30 40 50 60". Without a current
        // point it is 0 0.
        if (cur_x) {
          num(*cur_x);
          num(*cur_y);
        } else {
          value(0);
          value(0);
        }
        for (size_t k = 0; k < 4; ++k) num(ops[b + k]);
        cur_x = &ops[b + 2];
        cur_y = &ops[b + 3];
        break;
      }
      case pdfc::OpCode::y: {
        if (!pdfc::last_numbers(op, 4, v)) break;
        const size_t b = ops.size() - 4;
        command('C');
        for (size_t k = 0; k < 4; ++k) num(ops[b + k]);
        // The end point doubles as the second control point: "1 2 3 4 y" gives "C 1 2 3 4 3 4".
        num(ops[b + 2]);
        num(ops[b + 3]);
        cur_x = &ops[b + 2];
        cur_y = &ops[b + 3];
        break;
      }
      case pdfc::OpCode::re: {
        if (!pdfc::last_numbers(op, 4, v)) break;
        const size_t b = ops.size() - 4;
        // "10 20 30 40 re" gives "M 10 20 L 40 20 L 40 60 L 10 60 Z". The corner keeps its
        // spelling; right and top are computed.
        const double right = v[0] + v[2], top = v[1] + v[3];
        command('M');
        num(ops[b]);
        num(ops[b + 1]);
        command('L');
        value(right);
        num(ops[b + 1]);
        command('L');
        value(right);
        value(top);
        command('L');
        num(ops[b]);
        value(top);
        command('Z');
        // The current point after a rectangle is its starting corner. Z is already written, so
        // open goes false and a following h or closing paint adds no second one.
        cur_x = &ops[b];
        cur_y = &ops[b + 1];
        open = false;
        break;
      }
      case pdfc::OpCode::h:
        if (open) command('Z');
        open = false;
        break;
      default:
        break;
    }
  }
  // Closes the last subpath only; earlier ones that a new m left open stay open.
  if (close && open) d += " Z";
  return d;
}

void transform_point(const svgscene::Mat3& m, double x, double y, double* out_x, double* out_y) {
  *out_x = m.map_x(x, y);
  *out_y = m.map_y(x, y);
}

void Projector::write_path(const pdfc::Segment& seg, const pdfc::ContentList& content,
                           const std::vector<std::string>& chain, std::string& out) {
  sync_clip_groups(chain, out);
  const pdfc::GStateSnapshot& st = seg.state;
  const bool fills = pdfc::paint_op_fills(seg.paint_op), strokes = pdfc::paint_op_strokes(seg.paint_op);
  out += "    <path";
  append_attr(out, "d", path_data(content, seg.first_op, seg.end_op, pdfc::paint_op_closes(seg.paint_op)));
  // The points stay in the content's own units and the transform carries them to the page, so the
  // line width and dashes below need no conversion either.
  append_attr(out, "transform", matrix_attr(page_matrix * st.ctm));
  append_attr(out, "data-pdf-oid", seg.oid);
  append_attr(out, "data-lumo-nid", "pdf:" + seg.oid);
  append_attr(out, "data-pdf-paint", paint_descriptor(seg, fills, strokes));
  append_space_attrs(out, st.fill, fills, kFillSpaceAttrs);
  append_space_attrs(out, st.stroke, strokes, kStrokeSpaceAttrs);
  append_attr(out, "fill", fills ? paint_colour(st.fill) : "none");
  if (fills && pdfc::paint_op_even_odd(seg.paint_op)) append_attr(out, "fill-rule", "evenodd");
  if (fills && st.fill_alpha != 1) append_number_attr(out, "fill-opacity", st.fill_alpha);
  append_attr(out, "stroke", strokes ? paint_colour(st.stroke) : "none");
  if (strokes) {
    // A zero width is PDF's thinnest line, but SVG draws nothing for it, so it becomes a stroke of
    // 1 that the transform does not scale.
    if (st.line_width != 0) {
      append_number_attr(out, "stroke-width", st.line_width);
    } else {
      append_attr(out, "stroke-width", "1");
      append_attr(out, "vector-effect", "non-scaling-stroke");
    }
    if (st.line_cap == 1) append_attr(out, "stroke-linecap", "round");
    if (st.line_cap == 2) append_attr(out, "stroke-linecap", "square");
    if (st.line_join == 1) append_attr(out, "stroke-linejoin", "round");
    if (st.line_join == 2) append_attr(out, "stroke-linejoin", "bevel");
    // SVG's default limit is 4 and PDF's is 10, so even an untouched PDF limit has to be written.
    if (st.line_join == 0 && st.miter_limit != 4) append_number_attr(out, "stroke-miterlimit", st.miter_limit);
    // A dash array of nothing but zeros is drawn solid, and its phase is dropped with it.
    if (std::any_of(st.dash.begin(), st.dash.end(), [](double x) { return x != 0; })) {
      std::string dashes;
      for (size_t i = 0; i < st.dash.size(); ++i) {
        if (i) dashes += ',';
        append_svg_number(dashes, st.dash[i]);
      }
      append_attr(out, "stroke-dasharray", dashes);
      if (st.dash_phase != 0) append_number_attr(out, "stroke-dashoffset", st.dash_phase);
    }
    if (st.stroke_alpha != 1) append_number_attr(out, "stroke-opacity", st.stroke_alpha);
  }
  append_blend_style(out, st.blend_mode);
  out += "/>\n";
}

// Unlike write_path this sets no transform, so outline_data has to be in page space already. The
// outline is only filled: the descriptor gives the stroke as unused whatever the segment's state
// holds.
void Projector::write_text_outline(const pdfc::Segment& seg, const std::string& outline_data,
                                   const std::vector<std::string>& chain, std::string& out) {
  sync_clip_groups(chain, out);
  const pdfc::GStateSnapshot& st = seg.state;
  out += "    <path";
  append_attr(out, "d", outline_data);
  append_attr(out, "data-pdf-oid", seg.oid);
  append_attr(out, "data-lumo-nid", "pdf:" + seg.oid);
  append_attr(out, "data-pdf-kind", "Text");
  append_attr(out, "data-pdf-paint", paint_descriptor(seg, true, false));
  append_space_attrs(out, st.fill, true, kFillSpaceAttrs);
  append_attr(out, "fill", paint_colour(st.fill));
  if (st.fill_alpha != 1) append_number_attr(out, "fill-opacity", st.fill_alpha);
  append_attr(out, "stroke", "none");
  append_blend_style(out, st.blend_mode);
  out += "/>\n";
}

// info is filled once the annotation has been read, even when false is then returned because it is
// not drawn or lies off the page; out is written only on true.
bool annotation_box(pdfm::Doc& doc, int32_t page, int32_t index, const svgscene::Mat3& pm, double page_width,
                    double page_height, PageRect* out, AnnotationFacts* info) {
  pdfi::AnnotInfo a;
  try {
    a = pdfi::annotation_info(doc, page, index);
  } catch (const std::exception&) {
    return false;
  }
  if (info) {
    info->drawn = a.drawable;
    std::copy(a.rect, a.rect + 4, info->rect);
    info->no_zoom = a.no_zoom;
    info->no_rotate = a.no_rotate;
    info->subtype = a.subtype;
    info->is_highlight = a.is_highlight;
  }
  // A popup the page leaves to its note window is not on the canvas either.
  if (!a.drawable || a.note_window) return false;
  const pdfc::Box b = transformed_box(pdfc::Box{a.extent[0], a.extent[1], a.extent[2], a.extent[3]}, pm, 4.0);
  // Clipped to the page: at a page width of 100, a box from -5 to 20 becomes 0 to 20, while one
  // from 110 to 130 gives x0 = 110 and x1 = 100 and is refused below.
  const double x0 = std::max(0.0, b[0]), y0 = std::max(0.0, b[1]);
  const double x1 = std::min(page_width, b[2]), y1 = std::min(page_height, b[3]);
  if (!(x0 < x1 && y0 < y1)) return false;
  *out = PageRect{x0, y0, x1 - x0, y1 - y0};
  return true;
}

void Projector::write_annotations(int32_t page, std::string& out) {
  const int count = doc->annotation_count(page);
  for (int i = 0; i < count; ++i) {
    PageRect r;
    AnnotationFacts facts;
    if (!annotation_box(*doc, page, i, page_matrix, page_width, page_height, &r, &facts)) continue;
    // i is the annotation's position on the page, so skipped ones leave gaps in the ids.
    // record_object_picture reads this index back from the id to find the annotation to draw.
    const std::string oid = page_key + "/a" + std::to_string(i);
    out += "    <g";
    append_attr(out, "class", "lumo-pdf-baked");
    append_attr(out, "data-pdf-kind", "Annot");
    append_attr(out, "data-pdf-oid", oid);
    append_attr(out, "data-pdf-annot", std::to_string(i));
    append_attr(out, "data-lumo-nid", "pdfaux:annot:" + oid);
    append_attr(out, "data-lumo-locked", "true");
    // Multiplied with what lies beneath, so that text under a highlight stays readable.
    if (facts.is_highlight) append_attr(out, "style", "mix-blend-mode: multiply;");
    out += ">\n";
    append_baked_image(out, renderer_id, oid, r);
    if (report) report->push_back(ProjectedObject{oid, "Annot", "baked", r});
  }
}

}  // namespace pdfp
