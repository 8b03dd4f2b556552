// The document's reading of the text on one page: every glyph with position, size, writing
// direction, style and place in the content stream, in reading order, grouped into text
// objects (runs), lines and paragraph blocks. Built once per page and never changed after.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/text/text_style.h"

namespace pdfm {
class Doc;
}
namespace pdfc {
struct Segmentation;
}
namespace pdft {
struct Run;
struct SharedTextReads;
struct PageText;
}

namespace velo {

struct TextGlyph {
  // Origin, PDF user space. A glyph of vertical writing (dx, dy pointing down its column) is
  // placed 0.3 of its size left of the pen, so that its box is centred on the column.
  double x = 0;
  double y = 0;
  double advance = 0;  // to the next glyph of the same content run; `width` for the last
  double width = 0;    // nominal advance times the run scale
  double size = 0;     // font size times the run scale
  std::string text;
  std::uint64_t run = 0;    // index into runs
  std::uint64_t piece = 0;  // index of the content run inside its text object
  std::int32_t op = -1;     // showing operator; negative inside forms
  std::int32_t element = 0;
  std::int32_t byte = 0;
  std::uint32_t style = 0;  // index into styles
  double dx = 1;
  double dy = 0;

  // (xmin, ymin, xmax, ymax) in user space.
  std::array<double, 4> pageBox() const;
};

struct TextRun {
  std::int32_t page = 0;
  double x = 0;
  double y = 0;
  double right = 0;
  double size = 0;
  std::string text;
  std::string oid;
  double dx = 1;
  double dy = 0;
};

struct TextLine {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t run = 0;
  double alongMin = 0, alongMax = 0, acrossMin = 0, acrossMax = 0;
  double baseline = 0, maxSize = 0, dx = 1, dy = 0, wordGap = 0;
};

struct TextBlock {
  std::uint64_t firstLine = 0;
  std::uint64_t lastLine = 0;
};

struct TextBlockInfo {
  std::uint64_t firstGlyph = 0, lastGlyph = 0, firstLine = 0, lastLine = 0;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  bool found = false;
};

struct PageTextModel {
  std::int32_t page = 0;
  std::vector<TextGlyph> glyphs;
  std::vector<TextRun> runs;
  std::vector<TextLine> lines;
  std::vector<TextBlock> blocks;
  std::vector<pdft::TextStyle> styles;

  bool glyphsContinue(std::size_t i) const;
  std::int64_t lineOf(std::size_t i) const;
  double wordGapThreshold(std::size_t i, std::size_t j) const;
  const pdft::TextStyle& styleOf(const TextGlyph& g) const;
  void removeDuplicateGlyphs();
  void buildLines();

  // The glyph under a point of user space, or -1. With `nearest`, a point on no glyph gives
  // the glyph nearest to it (across the lines first, then along).
  std::int64_t glyphAt(double x, double y, bool nearest) const;
  // The glyph a caret placed at the point belongs to: the glyph under it, else the nearest
  // glyph of a line the point lies just beside (within 0.6 of the line's size across and one
  // size along); -1 when there is none.
  std::int64_t caretGlyphAt(double x, double y) const;
};

// The name without a subset prefix (six capital letters and '+').
std::string strip_subset_prefix(const std::string& name);

// Extracts, orders and groups the page's text. A page index naming no record gives an empty
// model carrying the index. Parsing the page caches its content in the page record.
PageTextModel build_page_text_model(const pdfm::Doc& doc, int page);
// The same over a segmentation of the page's content the caller already made (it supplies the
// groups' keys), so a caller that needs both segments the page once.
PageTextModel build_page_text_model(const pdfm::Doc& doc, int page, const pdfc::Segmentation& segmentation);
// Runs work that reads nothing of the document with the document let go; false when the
// document changed meanwhile.
using LetGo = std::function<bool(const std::function<void()>& work)>;
// The same, asking `safe_point` before each operator of the text's walk, and running through
// `let_go` (when set) the steps that read nothing of the document: nothing when either
// answered false (the walk ended with the text incomplete, or the document changed). With
// `shared`, the fonts and forms a read of other pages made are used again (pdft's
// extract_page_text).
std::optional<PageTextModel> build_page_text_model(const pdfm::Doc& doc, int page,
                                                   const std::function<bool()>& safe_point, const LetGo& let_go = {},
                                                   pdft::SharedTextReads* shared = nullptr);

// A page's text as read from the document, not yet laid out: the part of the build above that
// needs the document. Laying it out (page_text_model_of) reads nothing of the document, so that a
// reader of many pages may do it on another thread while it reads the next page.
struct PageTextRead {
  int page = 0;
  bool unparsed = false;  // the page's content did not parse: build_page_text_model tells the rest
  std::shared_ptr<pdft::PageText> text;  // null for a page naming no record
  std::shared_ptr<pdfc::Segmentation> segmentation;
};
// As the build with a safe point, up to the layout; nothing when either answered false.
std::optional<PageTextRead> read_page_text(const pdfm::Doc& doc, int page, const std::function<bool()>& safe_point,
                                           const LetGo& let_go = {}, pdft::SharedTextReads* shared = nullptr);
// The model of a read (not unparsed), letting go of the read's text and segments.
PageTextModel page_text_model_of(PageTextRead& read);

// What the page text puts between glyph i - 1 and glyph i: a line feed where glyph i starts a
// new line, a space at a word gap drawn without a space glyph, else 0 (also for i = 0).
char text_break_before(const PageTextModel& m, std::size_t i);
// Text of glyphs [min(a,b), max(a,b)] with line feeds between lines and spaces at word gaps.
std::string text_of_range(const PageTextModel& m, std::size_t a, std::size_t b);
std::pair<std::size_t, std::size_t> word_range_at(const PageTextModel& m, std::size_t i);
std::pair<std::size_t, std::size_t> line_glyph_range(const PageTextModel& m, std::size_t i);
TextBlockInfo text_block_at(const PageTextModel& m, std::size_t i);
std::vector<std::array<double, 4>> glyph_range_boxes(const PageTextModel& m, std::size_t a, std::size_t b);
std::string glyph_text_at(const PageTextModel& m, std::size_t i);

std::array<double, 2> run_direction(const pdft::Run& run);
double run_scale(const pdft::Run& run);
bool is_space_glyph(const std::string& text);

}  // namespace velo
