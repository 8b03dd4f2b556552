// velotool scene-measure: how scene text resolves its font and measures a text, grapheme by
// grapheme and run by run.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/font_manager.h"
#include "scene/render/text/text_layout.h"
#include "scene/render/text/text_shaper.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Measures one text with the scene text engine and prints a single JSON object with the resolved
// font, the advance, ascent and descent, the graphemes and the runs. The arguments are checked
// first, so a bad one exits with 2 before the layout is asked for. One spec then feeds both
// font_for and measure, while shape gets the font that font_for returned and reports its runs to
// RunLister. The graphemes therefore come from the measuring call and the runs from a second,
// separate shaping call on the same text.
constexpr const char* kSceneTextUsage =
    "usage: velotool scene-measure TEXT [--family F] [--size S] [--weight W] [--italic] [--letter-spacing L] "
    "[--word-spacing W] [--no-kerning]\n";

bool read_number(const std::string& text, double* out) {
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it can't use, so the end pointer is compared as well:
  // "12px" parses as 12 but is refused. It also accepts "inf" and "nan", which the finite test
  // turns away. On failure *out keeps its old value.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Records each run the shaper reports: its face, glyph count and advance.
class RunLister final : public svgscene::RunHandler {
 public:
  svgscene::RunBuffer run_buffer(const svgscene::RunInfo& info) override {
    // The shaper writes through the pointers returned below, so the storage has to be members that
    // outlive this call. The next run reuses both vectors, which may move them; pointers from an
    // earlier run must not be kept.
    glyphs_.assign(info.glyph_count, 0);
    positions_.assign(info.glyph_count, gfx::Point{});
    return svgscene::RunBuffer{glyphs_.data(), positions_.data(), nullptr, gfx::Point{}};
  }
  // The glyphs and positions written to the buffers are not read back; what is listed comes from
  // info alone. A run without a typeface gets an empty family.
  void commit_run_buffer(const svgscene::RunInfo& info) override {
    JsonValue run = JsonValue::object();
    json_set_member(run, "family", info.font.typeface ? info.font.typeface->family_name() : std::string());
    json_set_member(run, "glyphs", double(info.glyph_count));
    json_set_member(run, "advance", info.advance.x);
    runs.items.push_back(std::move(run));
  }
  JsonValue runs = JsonValue::array();

 private:
  std::vector<std::uint16_t> glyphs_;
  std::vector<gfx::Point> positions_;
};

// The installed file a typeface was read from (variable instances share their file's bytes);
// empty for fonts that are not installed, such as registered document fonts.
std::string file_of(const pdft::PlatformFontMgr& mgr, const gfx::TypefacePtr& tf) {
  if (!tf) return {};
  auto set = mgr.match_family(tf->family_name());
  // The set is tested in the loop condition, so an unknown family falls through to the empty
  // result. Several styles can share a family name, hence the comparison of bytes; the first match
  // wins.
  for (int i = 0; set && i < set->count(); ++i) {
    auto candidate = set->create_typeface(i);
    if (candidate && candidate->bytes() == tf->bytes()) return set->entry(i)->file;
  }
  return {};
}

int run_scene_measure(const std::vector<std::string>& args) {
  const std::vector<std::string> valued = {"--family", "--size", "--weight", "--letter-spacing", "--word-spacing"};
  const auto pos = velotool::positionals(args, valued);
  if (pos.size() != 1) {
    std::fputs(kSceneTextUsage, stderr);
    return 2;
  }
  // The scan covers option values too, so a value that begins with "--" is refused unless it is
  // itself a known option.
  for (const auto& a : args) {
    if (a.rfind("--", 0) != 0) continue;
    bool known = a == "--italic" || a == "--no-kerning";
    for (const auto& v : valued) known = known || a == v;
    if (!known) {
      std::fprintf(stderr, "velotool scene-measure: unknown option %s\n%s", a.c_str(), kSceneTextUsage);
      return 2;
    }
  }
  svgscene::TextFontSpec spec;
  std::string value;
  if (velotool::take_option(args, "--family", &value)) spec.family = value;
  // The targets point into spec, so an option that is not given leaves the default of TextFontSpec
  // in place.
  struct Numeric {
    const char* flag;
    double* target;
  } numbers[] = {{"--size", &spec.size}, {"--letter-spacing", &spec.letter_spacing}, {"--word-spacing", &spec.word_spacing}};
  for (const auto& n : numbers) {
    if (!velotool::take_option(args, n.flag, &value)) continue;
    if (!read_number(value, n.target)) {
      std::fprintf(stderr, "velotool scene-measure: %s needs a number, not '%s'\n", n.flag, value.c_str());
      return 2;
    }
  }
  if (!(spec.size > 0)) {
    std::fprintf(stderr, "velotool scene-measure: --size must be above 0\n");
    return 2;
  }
  if (velotool::take_option(args, "--weight", &value)) {
    double w = 0;
    // 450.5 fails the floor test and 1001 the range test, so the cast to int below loses nothing.
    if (!read_number(value, &w) || w < 1 || w > 1000 || w != std::floor(w)) {
      std::fprintf(stderr, "velotool scene-measure: --weight needs a whole number from 1 to 1000\n");
      return 2;
    }
    spec.weight = int(w);
  }
  if (velotool::has_flag(args, "--italic")) spec.slant = 1;
  if (velotool::has_flag(args, "--no-kerning")) spec.kerning = false;

  svgscene::TextLayout& layout = svgscene::text_layout_instance();
  if (!layout.ready()) {
    std::fprintf(stderr, "velotool scene-measure: no font manager is available\n");
    return 1;
  }
  // Measuring and shaping both get this sanitized copy, so the grapheme offsets belong to it and
  // may differ from offsets in the raw argument.
  const std::string text = velo::utf8_sanitize(pos[0]);
  const svgscene::TextFont font = layout.font_for(spec);
  const svgscene::TextMeasurement m = layout.measure(text, spec);
  RunLister lister;
  // Shaping fills lister.runs, so it has to come before the runs are moved into the output.
  layout.shape(text, font, lister, spec.kerning);

  JsonValue out = JsonValue::object();
  json_set_member(out, "family", font.typeface ? font.typeface->family_name() : std::string());
  json_set_member(out, "file", file_of(*layout.font_manager()->base(), font.typeface));
  json_set_member(out, "advance", m.advance);
  json_set_member(out, "ascent", m.ascent);
  json_set_member(out, "descent", m.descent);
  JsonValue graphemes = JsonValue::array();
  for (const auto& g : m.graphemes) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "start", double(g.start));
    json_set_member(o, "end", double(g.end));
    json_set_member(o, "x0", g.x0);
    json_set_member(o, "x1", g.x1);
    graphemes.items.push_back(std::move(o));
  }
  json_set_member(out, "graphemes", std::move(graphemes));
  json_set_member(out, "runs", std::move(lister.runs));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("scene-measure",
                 "scene-measure TEXT [--family F] [--size S] [--weight W] [--italic] [--letter-spacing L] "
                 "[--word-spacing W] [--no-kerning]   scene text's font and measure of a text (JSON)",
                 run_scene_measure);
