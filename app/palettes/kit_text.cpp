// The kit's text: shaping one line (each run of characters in a face that has them), measuring
// and drawing it, word wrapping at the language's line-break opportunities, wrapped drawing and
// the ellipsis.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/canvas/overlay.h"
#include "app/palettes/kit.h"
#include "foundation/translations.h"
#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/font_manager.h"
#include "scene/render/text/text_shaper.h"

namespace veloui {

namespace {

// The scene text's shaper: HarfBuzz over runs split by script, direction and face, a character
// the base face lacks taking the installed face that has it (cached per character and style).
const svgscene::TextShaper& kit_shaper() {
  static const std::unique_ptr<svgscene::TextShaper> shaper = [] {
    std::shared_ptr<pdft::PlatformFontMgr> mgr = pdft::PlatformFontMgr::shared();
    return std::make_unique<svgscene::TextShaper>(mgr ? std::make_shared<lumofont::WebKitCompatFontMgr>(mgr)
                                                      : nullptr);
  }();
  return *shaper;
}

struct ShapedLine {
  std::vector<TextRunFace> runs;  // positions relative to the line's start on its baseline
  double advance = 0;             // pixels
};

class KitRunHandler final : public svgscene::RunHandler {
 public:
  explicit KitRunHandler(ShapedLine& line) : line_(line) {}
  svgscene::RunBuffer run_buffer(const svgscene::RunInfo& info) override {
    TextRunFace& run = line_.runs.emplace_back();
    run.typeface = info.font.typeface;
    run.pixel_size = info.font.size;
    run.begin = info.utf8_begin;
    run.end = info.utf8_end;
    run.glyphs.resize(info.glyph_count);
    run.positions.resize(info.glyph_count);
    run.clusters.resize(info.glyph_count);
    svgscene::RunBuffer b;
    b.glyphs = run.glyphs.data();
    b.positions = run.positions.data();
    b.clusters = run.clusters.data();
    b.point = gfx::Point{line_.advance, 0};
    return b;
  }
  void commit_run_buffer(const svgscene::RunInfo& info) override { line_.advance += info.advance.x; }

 private:
  ShapedLine& line_;
};

// Shaped lines by font and text, a few thousand kept: wrapping measures the same candidates
// again on every paint.
constexpr std::size_t kShapedKept = 4096;

std::shared_ptr<const ShapedLine> shaped(const std::string& text, double size, double scale, bool mono, bool bold,
                                         bool italic) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const ShapedLine>> cache;
  const PaletteFont base = palette_base_font(size, scale, mono, bold, italic);
  if (text.empty() || !base.typeface || !(base.pixel_size > 0)) return std::make_shared<ShapedLine>();
  std::string key = std::to_string(base.typeface->unique_id()) + ' ' + std::to_string(base.pixel_size) + ' ';
  key += text;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  auto line = std::make_shared<ShapedLine>();
  svgscene::TextFont font;
  font.typeface = base.typeface;
  font.size = base.pixel_size;
  KitRunHandler handler(*line);
  kit_shaper().shape(velo::utf8_is_valid(text) ? text : velo::utf8_sanitize(text), font, handler, true);
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.size() >= kShapedKept) cache.clear();
  cache.emplace(std::move(key), line);
  return line;
}

// Pixel width of the text as shaped.
double text_pixels(const std::string& text, double size, double scale, bool mono, bool bold, bool italic) {
  if (text.empty()) return 0;
  return shaped(text, size, scale, mono, bold, italic)->advance;
}

// Wider than `width` DIPs, as the wrapper compares (strictly greater).
bool too_wide(const std::string& text, double width, double size, double scale, bool bold, bool italic) {
  const double s = scale > 0 ? scale : 1;
  return text_pixels(text, size, scale, false, bold, italic) / s > width;
}

std::string without_trailing_spaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The ICU locale whose line breaking a language's text takes ("zh-Hans" is "zh_Hans"). Japanese
// breaks between phrases, as its readers expect of a wrapped line (between any two kana would
// cut a word such as オプション), and Korean at its spaces.
std::string icu_locale(std::string code) {
  for (char& c : code)
    if (c == '-') c = '_';
  if (code == "ja") return "ja@lw=phrase";
  if (code == "ko") return "ko@lw=keepall";
  return code;
}

struct BreakDeleter {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

}  // namespace

std::vector<std::size_t> line_break_offsets(const std::string& text, const std::string& language) {
  std::vector<std::size_t> out;
  if (text.empty()) return out;
  // One iterator per thread and language; opening one loads the rules.
  thread_local std::unique_ptr<UBreakIterator, BreakDeleter> iter;
  thread_local std::string iter_language;
  if (!iter || iter_language != language) {
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_LINE, icu_locale(language).c_str(), nullptr, 0, &err);
    if (U_FAILURE(err)) {
      if (b) ubrk_close(b);
      b = nullptr;
    }
    iter.reset(b);
    iter_language = language;
  }
  if (!iter) {
    out = {0, text.size()};
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &err);
  if (U_SUCCESS(err)) ubrk_setUText(iter.get(), ut, &err);
  if (U_SUCCESS(err))
    for (int32_t b = ubrk_first(iter.get()); b != UBRK_DONE; b = ubrk_next(iter.get())) out.push_back(std::size_t(b));
  UErrorCode reset = U_ZERO_ERROR;
  ubrk_setText(iter.get(), nullptr, 0, &reset);
  if (ut) utext_close(ut);
  if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
  if (out.back() != text.size()) out.push_back(text.size());
  return out;
}

std::vector<TextRunFace> text_runs(const std::string& text, double size, double scale, bool mono, bool bold,
                                   bool italic) {
  return shaped(text, size, scale, mono, bold, italic)->runs;
}

namespace {

void wrap_paragraph(const std::string& paragraph, double width, double size, double scale, bool bold, bool italic,
                    std::vector<std::string>& out) {
  // The pieces between the language's line-break opportunities, each with its trailing spaces.
  const std::vector<std::size_t> breaks = line_break_offsets(paragraph, active_ui_language());
  std::string line;
  for (std::size_t k = 0; k + 1 < breaks.size();) {
    const std::string token = paragraph.substr(breaks[k], breaks[k + 1] - breaks[k]);
    const std::string bare = without_trailing_spaces(token);
    if (!line.empty()) {
      if (too_wide(line + bare, width, size, scale, bold, italic)) {
        out.push_back(without_trailing_spaces(line));
        line.clear();
        continue;  // the same piece again, on an empty line
      }
      line += token;
    } else if (too_wide(bare, width, size, scale, bold, italic)) {
      // A piece wider than the line is cut between its characters (whole graphemes); a single
      // one always fits, so each step makes progress.
      const std::vector<std::size_t> graphemes = svgscene::grapheme_boundaries(token);
      std::string chunk;
      for (std::size_t g = 0; g + 1 < graphemes.size(); ++g) {
        const std::string ch = token.substr(graphemes[g], graphemes[g + 1] - graphemes[g]);
        if (!chunk.empty() && ch != " " && too_wide(chunk + ch, width, size, scale, bold, italic)) {
          out.push_back(without_trailing_spaces(chunk));
          chunk.clear();
        }
        chunk += ch;
      }
      line = chunk;
    } else {
      line += token;
    }
    ++k;
  }
  out.push_back(without_trailing_spaces(line));
}

}  // namespace

double measure_text(const std::string& text, double size, double scale, bool mono, bool bold, bool italic) {
  const double s = scale > 0 ? scale : 1;
  return text_pixels(text, size, scale, mono, bold, italic) / s;
}

void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double scale,
               std::uint32_t color, int align, bool mono, bool bold, bool italic) {
  if (text.empty()) return;
  const std::shared_ptr<const ShapedLine> line = shaped(text, size, scale, mono, bold, italic);
  double px = x * scale;
  if (align == 1) px -= line->advance / 2;
  if (align == 2) px -= line->advance;
  const gfx::Paint paint = gfx::Paint::fill(color_from_argb(color));
  for (const TextRunFace& r : line->runs) {
    gfx::GlyphRun run;
    run.typeface = r.typeface;
    run.size = r.pixel_size;
    run.glyphs = r.glyphs;
    run.positions.reserve(r.positions.size());
    for (const gfx::Point& p : r.positions) run.positions.push_back(gfx::Point{px + p.x, y * scale + p.y});
    canvas.draw_glyphs(run, paint);
  }
}

std::vector<std::string> wrap_text(const std::string& text, double width, double size, double scale, bool bold,
                                   bool italic) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    wrap_paragraph(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start), width, size, scale,
                   bold, italic, lines);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

double draw_wrapped_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double width,
                         double line_height, double size, double scale, std::uint32_t color, int align, bool bold,
                         bool italic) {
  const std::vector<std::string> lines = wrap_text(text, width, size, scale, bold, italic);
  const double ax = align == 2 ? x + width : align == 1 ? x + width / 2 : x;
  for (std::size_t i = 0; i < lines.size(); ++i)
    draw_text(canvas, lines[i], ax, y + double(i) * line_height + line_height / 2 + size * 0.35, size, scale, color,
              align, false, bold, italic);
  return double(lines.size()) * line_height;
}

double wrapped_text_height(const std::string& text, double width, double line_height, double size, double scale,
                           bool bold, bool italic) {
  return double(wrap_text(text, width, size, scale, bold, italic).size()) * line_height;
}

std::string ellipsize_text(const std::string& text, double width, double size, double scale) {
  return ellipsize_text(text, width, [&](const std::string& s) { return measure_text(s, size, scale); });
}

std::string ellipsize_text(const std::string& text, double width, const std::function<double(const std::string&)>& measure) {
  static const std::string kEllipsis = "\xE2\x80\xA6";
  if (measure(text) <= width) return text;
  std::string cut = text;
  while (true) {
    if (cut.empty() || measure(cut + kEllipsis) <= width) return cut + kEllipsis;
    // The last code point: its continuation bytes and their lead byte.
    while (cut.size() > 1 && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    cut.pop_back();
  }
}

}  // namespace veloui
