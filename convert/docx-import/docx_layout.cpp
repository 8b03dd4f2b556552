/*
 * Cuts paragraphs into tokens, fills lines and pages from them, and writes each placed piece as
 * one SVG text element. A single builder carries the vertical position and the open line from
 * paragraph to paragraph. Piece positions count from the left margin and baselines from the top of
 * their page; the left margin and the page's offset are added only on writing. Pieces point at
 * runs held by the input paragraphs or by the result's label list, so both must outlive the
 * writing.
 */
#include "convert/docx-import/docx_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/images_to_pdf.h"
#include "scene/render/text/text_layout.h"

namespace velo::docx {

// "Hello  world" gives a word, one token of two spaces, and a word. Tokens end with their run, so
// a word split over two runs becomes two tokens and a line may wrap between them.
std::vector<LayoutToken> tokenize_paragraph(const DocxParagraph& paragraph) {
  std::vector<LayoutToken> tokens;
  for (const DocxRun& run : paragraph.runs) {
    const std::string& s = run.text;
    std::size_t i = 0;
    while (i < s.size()) {
      LayoutToken t;
      t.run = &run;
      const char c = s[i];
      if (c == '\t' || c == '\n' || c == '\f') {
        t.is_tab = c == '\t';
        t.is_line_break = c == '\n';
        t.is_page_break = c == '\f';
        ++i;
      } else if (c == ' ') {
        const std::size_t end = std::min(s.find_first_not_of(' ', i), s.size());
        t.is_space = true;
        t.text = s.substr(i, end - i);
        i = end;
      } else {
        const std::size_t end = std::min(s.find_first_of(" \t\n\f", i), s.size());
        t.text = s.substr(i, end - i);
        i = end;
      }
      tokens.push_back(std::move(t));
    }
  }
  return tokens;
}

// Family fallbacks, weight and slant must match the attributes write_svg_pages emits; otherwise
// lines are measured in one font and drawn in another.
svgscene::TextFontSpec measure_style(const DocxRun& run) {
  svgscene::TextFontSpec spec;
  spec.family = run.family + ", Times New Roman, serif";
  spec.size = run.size;
  spec.weight = run.bold ? 700 : 400;
  spec.slant = run.italic ? 1 : 0;
  return spec;
}

// The cache key holds what affects the measurement: family, size, weight, slant and text. Colour
// and underline are left out, so runs differing only in those share an entry.
TextMetrics TextMeasurer::measure(const DocxRun& run, const std::string& text) {
  char size[64];
  std::snprintf(size, sizeof size, "%f", run.size);
  std::string key = run.family;
  key += '\x01';
  key += size;
  key += run.bold ? 'B' : 'b';
  key += run.italic ? 'I' : 'i';
  key += '\x01';
  key += text;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  const svgscene::TextMeasurement m = layout_.measure(text, measure_style(run));
  const TextMetrics metrics{m.advance, -m.ascent, m.descent};
  cache_.emplace(std::move(key), metrics);
  return metrics;
}

namespace {

// The open line: pen_x counts from the left margin and width from line_start, so width is negative
// while the pen stands in a hanging indent. The document must already have a page, since lines go
// to the last one.
struct LineBuilder {
  const PageGeometry& g;
  TextMeasurer& measurer;
  LaidOutDocument& doc;
  const DocxParagraph* paragraph = nullptr;
  double y = 0;
  double line_start = 0, pen_x = 0;
  std::vector<LinePiece> pieces{};
  double width = 0, ascent = 0, descent = 0;

  void new_page() {
    doc.pages.emplace_back();
    y = g.margin_top;
  }

  void place(const DocxRun* run, const std::string& text, const TextMetrics& m, double x_advance_from) {
    pieces.push_back(LinePiece{x_advance_from, run, text});
    pen_x = x_advance_from + m.width;
    width = pen_x - line_start;
    ascent = std::max(ascent, m.ascent);
    descent = std::max(descent, m.descent);
  }

  // Closes the open line. Without pieces, an unforced call does nothing, while a forced one adds a
  // blank line as tall as an "M" in the paragraph mark's style.
  void flush(bool forced) {
    if (pieces.empty() && !forced) return;
    double a = ascent, d = descent;
    if (pieces.empty()) {
      const TextMetrics m = measurer.measure(make_run(paragraph->mark, std::string()), "M");
      a = m.ascent;
      d = m.descent;
    }
    // A line that does not fit moves to a new page, unless the page is still empty: a line taller
    // than a page would otherwise only leave blank pages behind.
    if (y + a + d > g.bottom_limit && !doc.pages.back().empty()) new_page();
    double e = 0;
    // With 468 points of content and a line ending at 400, centring (1) shifts the pieces by 34
    // and right alignment (2) by 68. An overlong line is not shifted.
    if (paragraph->alignment == 1) e = (g.content_width - (line_start + width)) / 2;
    if (paragraph->alignment == 2) e = g.content_width - (line_start + width);
    e = std::max(0.0, e);
    for (LinePiece& p : pieces) p.x += e;
    doc.pages.back().push_back(LayoutLine{y + a, std::move(pieces), width, a, d});
    y += a + d;
    pieces.clear();
    width = ascent = descent = 0;
    pen_x = line_start;
  }

  void lay_out(const DocxParagraph& p) {
    paragraph = &p;
    ++doc.paragraphs;
    doc.runs += static_cast<std::int64_t>(p.runs.size());
    for (const DocxRun& r : p.runs) doc.text_bytes += static_cast<std::int64_t>(r.text.size());
    if (p.page_break_before && !doc.pages.back().empty()) new_page();
    y += p.before;
    const std::vector<LayoutToken> tokens = tokenize_paragraph(p);
    pieces.clear();
    width = ascent = descent = 0;
    line_start = p.text_indent;
    if (!p.label.empty()) {
      DocxRun label = make_run(p.mark, p.label);
      if (!p.runs.empty()) {
        label.family = p.runs.front().family;
        label.size = p.runs.front().size;
      }
      // A deque keeps its elements in place when it grows at the end, so pieces of earlier labels
      // keep valid run pointers.
      doc.label_runs.push_back(std::move(label));
      const DocxRun& run = doc.label_runs.back();
      const TextMetrics m = measurer.measure(run, run.text);
      pieces.push_back(LinePiece{p.first_indent, &run, run.text});
      ascent = std::max(ascent, m.ascent);
      descent = std::max(descent, m.descent);
      // Text starts at the text indent unless the label reaches past it: a label at 18 puts the
      // text at 36 when 10 wide, but at 43 when 25 wide.
      pen_x = std::max(p.first_indent + m.width, line_start);
      width = pen_x - line_start;
    } else {
      pen_x = p.first_indent;
      width = p.first_indent - line_start;
    }
    for (const LayoutToken& t : tokens) {
      if (t.is_page_break) {
        flush(true);
        new_page();
        pen_x = line_start;
      } else if (t.is_line_break) {
        flush(true);
      } else if (t.is_tab) {
        // From a line start of 36, a pen at 50 moves to 72, and a pen already at 72 moves on to
        // 108. No piece is added; the gap shows in the next piece's position.
        if (pen_x < line_start)
          pen_x = line_start;
        else
          pen_x = line_start + 36 * (std::floor((pen_x - line_start) / 36) + 1);
        width = pen_x - line_start;
      } else if (t.is_space) {
        // Spaces are dropped while the line has no pieces and are never wrapped themselves, so the
        // space before a wrapped word stays at the end of the line above.
        if (pieces.empty()) continue;
        place(t.run, t.text, measurer.measure(*t.run, t.text), pen_x);
      } else {
        const TextMetrics m = measurer.measure(*t.run, t.text);
        // The line start cancels out: at pen 450 a word 30 wide ends at 480, past 468, and wraps.
        // A word too wide for any line is still placed once the line is empty.
        if (pen_x > line_start && pen_x - line_start + m.width > g.content_width - line_start && !pieces.empty())
          flush(false);
        place(t.run, t.text, m, pen_x);
      }
    }
    // Forced, so that an empty paragraph also takes up a line.
    flush(true);
    y += p.after;
  }
};

}  // namespace

LaidOutDocument layout_paragraphs(const std::vector<DocxParagraph>& paragraphs, const PageGeometry& geometry,
                                  TextMeasurer& measurer) {
  LaidOutDocument doc;
  doc.pages.emplace_back();
  LineBuilder b{geometry, measurer, doc};
  b.y = geometry.margin_top;
  for (const DocxParagraph& p : paragraphs) b.lay_out(p);
  return doc;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 128 up would compare as negative
        // and turn into spaces.
        out += static_cast<unsigned char>(c) < 32 && c != '\t' ? ' ' : c;
    }
  }
  return out;
}

// Page ends are offsets into the whole body, so the body must start out empty for the first page
// to begin at 0. On 792-point pages the second one starts at 808.
void write_svg_pages(const LaidOutDocument& doc, const PageGeometry& g, std::string& body,
                     std::vector<svgexport::ExportPage>& rects, std::vector<std::size_t>* page_ends) {
  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    const double top = static_cast<double>(i) * (g.page_height + 16);
    rects.push_back(svgexport::ExportPage{0, top, g.page_width, g.page_height});
    for (const LayoutLine& line : doc.pages[i])
      for (const LinePiece& piece : line.pieces) {
        if (!piece.run || piece.text.empty()) continue;
        const DocxRun& r = *piece.run;
        body += " <text x=\"" + svg_number(g.margin_left + piece.x) + "\" y=\"" + svg_number(top + line.baseline) +
                "\" font-family=\"" + xml_escape(r.family) + ", Times New Roman, serif\" font-size=\"" +
                svg_number(r.size) + '"';
        if (r.bold) body += " font-weight=\"bold\"";
        if (r.italic) body += " font-style=\"italic\"";
        body += " fill=\"" + (r.colour.empty() ? std::string("#000000") : r.colour) + '"';
        if (r.underline && r.strike)
          body += " text-decoration=\"underline line-through\"";
        else if (r.underline)
          body += " text-decoration=\"underline\"";
        else if (r.strike)
          body += " text-decoration=\"line-through\"";
        body += " xml:space=\"preserve\">" + xml_escape(piece.text) + "</text>\n";
      }
    if (page_ends) page_ends->push_back(body.size());
  }
}

}  // namespace velo::docx
