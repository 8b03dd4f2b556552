// The text selection, which may span pages, and the text caret: setters, ranges per page, the
// word at the caret, and the selected text as copying takes it.
#include <algorithm>
#include <mutex>

#include "document/document.h"

namespace velo {

namespace {

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void Document::setTextCaret(std::int64_t page, std::int64_t glyph) {
  textCaret.page = page;
  textCaret.glyph = glyph;
}

void Document::setTextSelection(std::int64_t startPage, std::int64_t startGlyph, std::int64_t endPage,
                                std::int64_t endGlyph) {
  if (startPage < 0 || startGlyph < 0 || endPage < 0 || endGlyph < 0) {
    textSelection.startPage = textSelection.endPage = -1;
    textSelection.startGlyph = textSelection.endGlyph = 0;
    return;
  }
  if (std::make_pair(endPage, endGlyph) < std::make_pair(startPage, startGlyph)) {
    std::swap(startPage, endPage);
    std::swap(startGlyph, endGlyph);
  }
  textSelection.startPage = startPage;
  textSelection.startGlyph = startGlyph;
  textSelection.endPage = endPage;
  textSelection.endGlyph = endGlyph;
}

void Document::selectTextRange(std::int64_t page, Range range) {
  if (range.count == 0) {
    textSelection.startPage = textSelection.endPage = -1;
    return;
  }
  const std::int64_t s = range.start, e = range.start + range.count - 1;
  if (page < 0 || s < 0 || e < 0) {
    textSelection.startGlyph = textSelection.endGlyph = 0;
    textSelection.startPage = textSelection.endPage = -1;
    return;
  }
  textSelection.startPage = textSelection.endPage = page;
  textSelection.startGlyph = std::min(s, e);
  textSelection.endGlyph = std::max(s, e);
}

Range Document::selectionRangeOnPage(std::int64_t page) {
  if (!hasTextSelection() || page < textSelection.startPage || page > textSelection.endPage) return {};
  const std::int64_t first = page == textSelection.startPage ? textSelection.startGlyph : 0;
  std::int64_t last = textSelection.endGlyph;
  if (page != textSelection.endPage) {
    // A middle or first page runs to its last glyph.
    const std::int64_t count = glyphCount(page);
    if (count <= 0) return {};
    last = count - 1;
  }
  if (last < first) return {};
  return Range{first, last - first + 1};
}

Range Document::caretWordRange() {
  if (!documentMutex || textCaret.glyph < 0) return {};
  std::lock_guard lock(*documentMutex);
  if (!pdfDoc || textCaret.page < 0 || std::size_t(textCaret.page) >= pagePlacements.size()) return {};
  const PageTextModel* m = glyphTable(int(textCaret.page));
  if (!m || m->glyphs.empty()) return {};
  const std::size_t n = m->glyphs.size();
  std::size_t a = static_cast<std::size_t>(textCaret.glyph);
  if (a >= n || is_space_glyph(m->glyphs[a].text)) {
    if (a > 0 && a - 1 < n && !is_space_glyph(m->glyphs[a - 1].text)) {
      a = a - 1;  // the word just before the caret
    } else if (a >= n) {
      a = n - 1;
    }
  }
  const auto [first, last] = word_range_at(*m, a);
  return Range{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last - first + 1)};
}

std::optional<std::string> Document::selectedText(std::int64_t* missing) {
  if (missing) *missing = 0;
  if (!hasTextSelection()) return std::nullopt;
  std::string out;
  for (std::int64_t page = textSelection.startPage; page <= textSelection.endPage; ++page) {
    const Range r = selectionRangeOnPage(page);
    if (r.count == 0) continue;
    std::int64_t lacking = 0;
    const std::optional<std::string> text = textOfRange(page, r, &lacking);
    if (missing) *missing += lacking;
    if (!text || text->empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += *text;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> Document::copyText(std::int64_t* missing) {
  std::optional<std::string> text = selectedText(missing);
  if (text && !text->empty()) return join_hyphenated_lines(*text);
  return text;
}

std::string join_hyphenated_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\n' && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      std::size_t hyphen = 0;  // bytes of the hyphen ending the output
      if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\xC2\xAD") == 0) {
        hyphen = 2;
      } else if (!out.empty() && out.back() == '-') {
        hyphen = 1;
      }
      if (hyphen && out.size() > hyphen && is_ascii_letter(static_cast<unsigned char>(out[out.size() - hyphen - 1])) &&
          (is_ascii_letter(next) || next >= 0x80)) {
        out.resize(out.size() - hyphen);
        continue;
      }
    }
    out.push_back(ch);
  }
  return out;
}

}  // namespace velo
