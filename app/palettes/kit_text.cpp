// The kit's text: measuring and drawing one line, word wrapping, wrapped drawing and the
// ellipsis.
#include <cmath>

#include "app/canvas/overlay.h"
#include "app/palettes/kit.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

// Pixel width of the text in the font chosen for it.
double text_pixels(const std::string& text, double size, double scale, bool mono, bool bold, bool italic) {
  if (text.empty()) return 0;
  const PaletteFont font = palette_font(text, size, scale, mono, bold, italic);
  if (!font.typeface || !(font.pixel_size > 0)) return 0;
  return measure_text(font.typeface, font.pixel_size, text);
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

// Bytes of the UTF-8 character at `at` (1 for a broken one), as the scan steps over it.
std::size_t char_bytes(const std::string& text, std::size_t at) {
  char32_t cp = 0;
  const std::size_t used = velo::utf8_decode_at(text, at, cp);
  return used ? used : 1;
}

void wrap_paragraph(const std::string& paragraph, double width, double size, double scale, bool bold, bool italic,
                    std::vector<std::string>& out) {
  std::string line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    // A token: a run of non-space characters and the spaces after it.
    std::size_t end = at;
    while (end < paragraph.size() && paragraph[end] != ' ') end += char_bytes(paragraph, end);
    while (end < paragraph.size() && paragraph[end] == ' ') ++end;
    const std::string token = paragraph.substr(at, end - at);
    const std::string bare = without_trailing_spaces(token);
    if (!line.empty()) {
      if (too_wide(line + bare, width, size, scale, bold, italic)) {
        out.push_back(without_trailing_spaces(line));
        line.clear();
        continue;  // the same token again, on an empty line
      }
      line += token;
    } else if (too_wide(bare, width, size, scale, bold, italic)) {
      // Broken by characters; a single character always fits, so each step makes progress.
      std::string chunk;
      for (std::size_t k = 0; k < token.size();) {
        const std::size_t n = char_bytes(token, k);
        const std::string ch = token.substr(k, n);
        if (!chunk.empty() && too_wide(chunk + ch, width, size, scale, bold, italic)) {
          out.push_back(chunk);
          chunk.clear();
        }
        chunk += ch;
        k += n;
      }
      line = chunk;
    } else {
      line += token;
    }
    at = end;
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
  const PaletteFont font = palette_font(text, size, scale, mono, bold, italic);
  if (!font.typeface || !(font.pixel_size > 0)) return;
  const double width = measure_text(font.typeface, font.pixel_size, text);
  double px = x * scale;
  if (align == 1) px -= width / 2;
  if (align == 2) px -= width;
  draw_text(canvas, font.typeface, font.pixel_size, text, px, y * scale, gfx::Paint::fill(color_from_argb(color)));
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
