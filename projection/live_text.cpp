// Live text: text objects written as text elements with one positioned glyph each, which the
// renderer lays out again and the user can edit.
//
// The text pass (text_pass.cpp) calls match_live_text for each text object before it is traced
// (live text needs only its outlines' bounds, not the outlines) and settle_live_text after,
// with the page's text read once, when the live-text switch is on; a record that comes back
// with `tspans` set is written by write_live_text, every other one falls back to its outline or
// a baked picture. A text element can only reproduce upright glyphs set at
// the font's own proportions, so everything else (rotated, mirrored, skewed, stretched or
// horizontally scaled text, stroked or clipping modes, Type 3 and vertical fonts) is refused.
#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/utf.h"
#include "pdf/text/font_family.h"
#include "pdf/text/page_text.h"
#include "projection/paint.h"
#include "projection/projector.h"
#include "projection/svg_text.h"

namespace pdfp {

namespace {

// Relative tolerance of the upright test: the run's matrix on the page must be K·(1 0 0 -1).
constexpr double kUprightTolerance = 0.001;
// Bytes reserved per glyph of a live element.
constexpr size_t kBytesPerGlyph = 64;

// How one run maps text space onto the page.
struct RunScale {
  bool valid = false;
  // Set when the scale comes from the run's matrix: `linear` is that matrix followed by the
  // page matrix. Otherwise only the direction between glyph origins is known.
  bool from_matrix = false;
  double scale = 1;        // page units per text-space unit
  double dx = 1, dy = 0;   // unit direction of the baseline in user space
  double linear[4] = {1, 0, 0, -1};
};

RunScale scale_of_run(const pdft::Run& run, const svgscene::Mat3& pm) {
  RunScale r;
  if (run.has_matrix) {
    const auto& m = run.matrix;
    const double k = std::hypot(m.a, m.b);
    if (k > 1e-9 && std::isfinite(k)) {
      r.linear[0] = m.a * pm.a + m.b * pm.c;
      r.linear[1] = m.a * pm.b + m.b * pm.d;
      r.linear[2] = m.c * pm.a + m.d * pm.c;
      r.linear[3] = m.c * pm.b + m.d * pm.d;
      const double page_k = std::hypot(r.linear[0], r.linear[1]);
      if (page_k > 1e-9 && std::isfinite(page_k)) {
        r.valid = r.from_matrix = true;
        r.scale = page_k;
        r.dx = m.a / k;
        r.dy = m.b / k;
        return r;
      }
    }
  }
  const auto& g = run.glyphs;
  for (size_t l = 1; l < g.size(); ++l) {
    const double adv = std::abs(g[l - 1].advance);
    if (adv < 1e-9) continue;
    const double ddx = g[l].x - g[l - 1].x, ddy = g[l].y - g[l - 1].y;
    const double dist = std::hypot(ddx, ddy);
    if (dist >= 1e-9 && std::isfinite(dist)) {
      r.valid = true;
      r.scale = dist / adv;
      r.dx = ddx / dist;
      r.dy = ddy / dist;
      return r;
    }
  }
  return r;
}

// Whether the run draws upright, unmirrored and unskewed on the page at equal x and y scale.
bool upright_on_page(const RunScale& r, const svgscene::Mat3& pm) {
  if (r.from_matrix) {
    const double k = std::hypot(r.linear[0], r.linear[1]);
    const double tol = kUprightTolerance * k;
    return std::abs(r.linear[0] - k) <= tol && std::abs(r.linear[1]) <= tol && std::abs(r.linear[2]) <= tol &&
           std::abs(r.linear[3] + k) <= tol;
  }
  // Only the baseline's direction is known: it must run along the page's +x axis.
  return std::abs(pm.a * r.dx + pm.c * r.dy - 1) <= kUprightTolerance &&
         std::abs(pm.b * r.dx + pm.d * r.dy) <= kUprightTolerance;
}

// A base font name without its subset prefix (six characters and "+").
std::string without_subset_prefix(const std::string& name) {
  if (name.size() > 7 && name[6] == '+') return name.substr(7);
  return name;
}

// The element-level values of one run.
struct RunStyle {
  std::string family, size, weight, style;
};

RunStyle style_of_run(const Projector& projector, const pdft::Run& run, double scale) {
  RunStyle s;
  s.family = projector.run_font_family(run);
  s.size = format_svg_number(std::abs(run.font_size) * scale);
  // A usable program draws its own weight and slant; a stand-in needs them asked for.
  const bool stand_in = run.font && !run.font->program_usable;
  s.weight = stand_in && run.font->weight >= 600 ? "bold" : "normal";
  s.style = stand_in && run.font->italic ? "italic" : "normal";
  return s;
}

// Overlap of [a0, a1] and [b0, b1] is enough: positive and at least half the narrower one.
bool overlaps_enough(double a0, double a1, double b0, double b1) {
  const double overlap = std::min(a1, b1) - std::max(a0, b0);
  if (!(overlap > 0)) return false;
  const double narrower = std::min(a1 - a0, b1 - b0);
  return !(narrower > 0) || overlap >= 0.5 * narrower;
}

}  // namespace

namespace {

// A resource name inside a family name. The name is bytes in any code page, and the family list
// is read back as XML and split at commas: UTF-8 that XML can hold passes, while '#', commas,
// quotes, white space and every other byte are written #XX as PDF writes names, so two names
// never share a family and nothing of the name is lost.
std::string family_key_text(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  auto escape = [&out](unsigned char b) {
    out += '#';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c <= 0x20 || c == 0x7F || c == '#' || c == ',' || c == '"' || c == '\'' || c == '\\') escape(c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = velo::utf8_decode_at(name, i, cp);
    if (len > 1 && velo::xml_allows(cp)) {
      out.append(name, i, len);
    } else {
      for (std::size_t k = 0; k < len; ++k) escape(static_cast<unsigned char>(name[i + k]));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string resource_family_name(int32_t renderer_id, const std::string& resource_name) {
  return "pdf:" + std::to_string(renderer_id) + "/" + family_key_text(resource_name);
}

std::string object_family_name(int32_t renderer_id, const std::string& object_key) {
  return "pdf:" + std::to_string(renderer_id) + "/#" + object_key;
}

std::string Projector::run_font_family(const pdft::Run& run) const {
  std::string out;
  auto add = [&out](const std::string& name) {
    if (!out.empty()) out += ", ";
    out += name;
  };
  if (run.font && !run.font->key.empty()) add(object_family_name(renderer_id, run.font->key));
  add(resource_family_name(renderer_id, run.font_name));
  if (run.font && !run.font->base_font.empty()) {
    // A name in another code page matches no installed family and would only show as
    // replacement characters.
    // CJK text without a program is drawn in the face the page renderer chooses.
    for (const std::string& face : run.font->cjk_families) add(face);
    const std::string base = without_subset_prefix(run.font->base_font);
    if (!base.empty() && velo::utf8_is_valid(base)) add(base);
    if (!run.font->program_usable) {
      for (const std::string& alias : standard_font_aliases(run.font->base_font))
        if (alias != base) add(alias);
    }
  }
  return out;
}

void evaluate_live_text(Projector& projector, const pdft::RunGroup& group, TextObjectProjection& record) {
  const svgscene::Mat3& pm = projector.page_matrix;
  auto refuse = [&record] {
    record.live_refused = true;
    record.tspans.clear();
    record.tspan_count = 0;
  };
  if (group.runs.empty()) return refuse();

  std::vector<RunScale> scales;
  scales.reserve(group.runs.size());
  size_t glyphs = 0;
  for (const pdft::Run& run : group.runs) {
    if (!run.font || run.font->kind == pdft::TextFont::Type3 || run.font->vertical || run.render_mode != 0 ||
        std::abs(run.horizontal_scale - 100) > 1e-6)
      return refuse();
    const bool simple = run.font->kind == pdft::TextFont::Simple;
    for (const pdft::Glyph& g : run.glyphs) {
      if (g.text.empty()) return refuse();
      // Live text reaches a glyph through its text: where two glyphs share one, it would draw
      // one for the other.
      if (simple && g.code < 256 && run.font->text_shared[g.code]) return refuse();
    }
    glyphs += run.glyphs.size();
    scales.push_back(scale_of_run(run, pm));
  }
  if (glyphs == 0) return refuse();

  // Runs without a scale of their own take their neighbours': before, else after.
  const RunScale* last = nullptr;
  for (RunScale& s : scales) {
    if (s.valid) last = &s;
    else if (last) s = *last;
  }
  last = nullptr;
  for (auto it = scales.rbegin(); it != scales.rend(); ++it) {
    if (it->valid) last = &*it;
    else if (last) *it = *last;
  }
  if (!scales.front().valid) return refuse();
  for (const RunScale& s : scales)
    if (!upright_on_page(s, pm)) return refuse();

  size_t first = 0;
  while (first < group.runs.size() && group.runs[first].glyphs.empty()) ++first;
  if (first == group.runs.size()) return refuse();
  const RunStyle element = style_of_run(projector, group.runs[first], scales[first].scale);
  record.font_family = element.family;
  record.font_size = element.size;
  record.font_weight = element.weight;
  record.font_style = element.style;

  std::string tspans;
  tspans.reserve(glyphs * kBytesPerGlyph);
  int32_t count = 0;
  bool has_box = false;
  double box[4] = {0, 0, 0, 0};  // left top right bottom
  for (size_t r = 0; r < group.runs.size(); ++r) {
    const pdft::Run& run = group.runs[r];
    if (run.glyphs.empty()) continue;
    const double scale = scales[r].scale;
    const double u = std::abs(run.font_size) * scale;
    if (!(u > 0) || !std::isfinite(u)) return refuse();
    const RunStyle own = r == first ? element : style_of_run(projector, run, scale);
    bool approximated = false;
    std::string fill = projector.paint_colour(run.fill, &approximated);
    if (approximated) fill = record.fill;
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
      const pdft::Glyph& g = run.glyphs[i];
      const double x = pm.map_x(g.x, g.y), y = pm.map_y(g.x, g.y);
      if (!std::isfinite(x) || !std::isfinite(y)) return refuse();
      tspans += "<tspan";
      append_number_attr(tspans, "x", x);
      append_number_attr(tspans, "y", y);
      if (own.family != element.family) append_attr(tspans, "font-family", own.family);
      if (own.size != element.size) append_attr(tspans, "font-size", own.size);
      if (own.weight != element.weight) append_attr(tspans, "font-weight", own.weight);
      if (own.style != element.style) append_attr(tspans, "font-style", own.style);
      if (fill != record.fill) append_attr(tspans, "fill", fill);
      tspans += '>';
      append_xml_escaped(tspans, g.text);
      tspans += "</tspan>";
      ++count;

      const double w = i + 1 < run.glyphs.size()
                           ? std::hypot(run.glyphs[i + 1].x - g.x, run.glyphs[i + 1].y - g.y)
                           : std::abs(g.advance) * scale;
      const double gb[4] = {x, y - 0.85 * u, x + w, y + 0.25 * u};
      if (!has_box) {
        std::copy(gb, gb + 4, box);
        has_box = true;
      } else {
        box[0] = std::min(box[0], gb[0]);
        box[1] = std::min(box[1], gb[1]);
        box[2] = std::max(box[2], gb[2]);
        box[3] = std::max(box[3], gb[3]);
      }
    }
  }
  if (count == 0 || !has_box) return refuse();
  std::copy(box, box + 4, record.live_box);
  if (record.has_bounds) {
    const double* b = record.bounds;
    if (!overlaps_enough(b[0], b[2], box[0], box[2]) || !overlaps_enough(b[1], b[3], box[1], box[3]))
      return refuse();
  }
  record.tspans = std::move(tspans);
  record.tspan_count = count;
}

struct Projector::LiveTextGroups {
  pdft::PageText text;
  std::map<std::string, const pdft::RunGroup*> by_object;
};

std::shared_ptr<const Projector::LiveTextGroups> Projector::read_live_text_groups(const pdfc::Segmentation& segs) {
  auto out = std::make_shared<LiveTextGroups>();
  out->text = pdft::extract_page_text(*doc, page_index, &segs);
  for (const pdft::RunGroup& g : out->text.groups)
    if (!g.in_form && !g.key.empty()) out->by_object.emplace(g.key, &g);  // the first group wins
  return out;
}

void Projector::match_live_text(const LiveTextGroups& groups, const std::string& oid, TextObjectProjection& record) {
  if (record.outline_empty || record.trace_failed) return;
  auto it = groups.by_object.find(oid);
  if (it == groups.by_object.end()) {
    record.live_refused = true;
    return;
  }
  evaluate_live_text(*this, *it->second, record);
}

void Projector::settle_live_text(TextObjectProjection& record) {
  if (record.outline_empty || record.trace_failed) {
    TextObjectProjection unjudged;
    record.live_refused = unjudged.live_refused;
    record.tspans.clear();
    record.font_family.clear();
    record.font_size.clear();
    record.font_weight.clear();
    record.font_style.clear();
    record.tspan_count = 0;
    return;
  }
  if (record.tspans.empty() || !record.has_bounds) return;
  const double* b = record.bounds;
  const double* box = record.live_box;
  if (!overlaps_enough(b[0], b[2], box[0], box[2]) || !overlaps_enough(b[1], b[3], box[1], box[3])) {
    record.live_refused = true;
    record.tspans.clear();
    record.tspan_count = 0;
  }
}

void write_live_text(Projector& projector, const pdfc::Segment& seg, const TextObjectProjection& record,
                     const std::vector<std::string>& clip_chain, std::string& out) {
  projector.sync_clip_groups(clip_chain, out);
  const pdfc::GStateSnapshot& st = seg.state;
  out += "    <text";
  append_attr(out, "data-pdf-oid", seg.oid);
  append_attr(out, "data-lumo-nid", "pdf:" + seg.oid);
  append_attr(out, "data-pdf-kind", "Text");
  append_attr(out, "data-pdf-paint", paint_descriptor(seg, true, false));
  append_space_attrs(out, st.fill, true, kFillSpaceAttrs);
  append_attr(out, "fill", projector.paint_colour(st.fill));
  if (st.fill_alpha != 1) append_number_attr(out, "fill-opacity", st.fill_alpha);
  append_attr(out, "stroke", "none");
  append_attr(out, "xml:space", "preserve");
  if (!record.font_family.empty()) append_attr(out, "font-family", record.font_family);
  if (!record.font_size.empty()) append_attr(out, "font-size", record.font_size);
  if (record.font_weight == "bold") append_attr(out, "font-weight", "bold");
  if (record.font_style == "italic") append_attr(out, "font-style", "italic");
  append_blend_style(out, st.blend_mode);
  out += '>';
  out += record.tspans;
  out += "</text>\n";
}

}  // namespace pdfp
