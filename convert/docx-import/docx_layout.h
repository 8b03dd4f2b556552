// Line and page layout of the Word import and the SVG page text it hands to the PDF export.
// Words never break, lines are as tall as their tallest piece, tabs snap to a 36-point grid,
// and justified text is set flush left. Lengths are points.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "convert/docx-import/docx_body.h"
#include "convert/svg_export.h"

namespace svgscene {
class TextLayout;
struct TextFontSpec;
}  // namespace svgscene

namespace velo::docx {

struct LayoutToken {
  const DocxRun* run = nullptr;
  std::string text;
  bool is_space = false, is_tab = false, is_line_break = false, is_page_break = false;
};

struct TextMetrics {
  double width = 0, ascent = 0, descent = 0;  // ascent above the baseline, positive
};

class TextMeasurer {
 public:
  explicit TextMeasurer(const svgscene::TextLayout& layout) : layout_(layout) {}
  TextMetrics measure(const DocxRun& run, const std::string& text);
  std::size_t cached() const { return cache_.size(); }

 private:
  const svgscene::TextLayout& layout_;
  std::map<std::string, TextMetrics> cache_;
};

struct LinePiece {
  double x = 0;
  const DocxRun* run = nullptr;
  std::string text;
};

struct LayoutLine {
  double baseline = 0;
  std::vector<LinePiece> pieces;
  double width = 0, ascent = 0, descent = 0;
};

struct PageGeometry {
  double page_width = 612, page_height = 792;
  double margin_left = 72, margin_top = 72;
  double content_width = 468;
  double bottom_limit = 720;
};

struct LaidOutDocument {
  std::vector<std::vector<LayoutLine>> pages;
  std::deque<DocxRun> label_runs;  // the runs of list labels, which lines point at
  std::int64_t paragraphs = 0, runs = 0, text_bytes = 0;
};

std::vector<LayoutToken> tokenize_paragraph(const DocxParagraph& paragraph);
svgscene::TextFontSpec measure_style(const DocxRun& run);
LaidOutDocument layout_paragraphs(const std::vector<DocxParagraph>& paragraphs, const PageGeometry& geometry,
                                  TextMeasurer& measurer);
// The text elements of every page (the body of the SVG document) and the page rectangles,
// stacked top to bottom with 16 points between pages; `page_ends` (when given) receives where
// each page's elements end in `body`.
void write_svg_pages(const LaidOutDocument& doc, const PageGeometry& geometry, std::string& body,
                     std::vector<svgexport::ExportPage>& rects, std::vector<std::size_t>* page_ends = nullptr);
std::string xml_escape(const std::string& text);

}  // namespace velo::docx
