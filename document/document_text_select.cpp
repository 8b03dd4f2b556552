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
  ++selectionSerial;
  textCaret.page = page;
  textCaret.glyph = glyph;
}

void Document::setTextSelection(std::int64_t startPage, std::int64_t startGlyph, std::int64_t endPage,
                                std::int64_t endGlyph) {
  ++selectionSerial;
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
  ++selectionSerial;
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

Document::WholeTextFound Document::wholeTextReach(WholeText* out, bool build) {
  WholeText reach;
  WholeTextFound found = WholeTextFound::none;
  if (documentMutex) {
    std::lock_guard lock(*documentMutex);
    if (pdfDoc) {
      reach.edit = pdfDoc->edit_generation();
      reach.change = changeGeneration;
      reach.pages = std::int64_t(pagePlacements.size());
      const std::int64_t n = reach.pages;
      // The page's glyph count; -1 while its table is being made.
      const auto count = [&](std::int64_t page) -> std::int64_t {
        bool waits = false;
        const PageTextModel* m = build ? glyphTable(int(page)) : glyphTableIfRead(page, &waits);
        if (waits) return -1;
        return m ? std::int64_t(m->glyphs.size()) : 0;
      };
      // Both ends are looked at before either is waited for, so that their tables are made together.
      bool waits = false;
      for (std::int64_t page = 0; page < std::min(n, kWholeTextPagesLooked); ++page) {
        const std::int64_t c = count(page);
        if (c < 0) waits = true;
        if (c != 0) {
          if (c > 0) reach.firstPage = page;
          break;
        }
      }
      for (std::int64_t page = n - 1; page >= std::max<std::int64_t>(0, n - kWholeTextPagesLooked); --page) {
        const std::int64_t c = count(page);
        if (c < 0) waits = true;
        if (c != 0) {
          if (c > 0) {
            reach.lastPage = page;
            reach.lastGlyph = c - 1;
          }
          break;
        }
      }
      if (waits) {
        found = WholeTextFound::pending;
      } else if (reach.firstPage >= 0 && reach.lastPage >= reach.firstPage) {
        found = WholeTextFound::found;
      }
    }
  }
  if (found != WholeTextFound::found) reach.firstPage = reach.lastPage = reach.lastGlyph = -1;
  if (out) *out = reach;
  return found;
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

bool Document::selectedTextReadsAtOnce() {
  if (!documentMutex || !hasTextSelection()) return true;
  if (textSelection.endPage - textSelection.startPage >= kCopyAtOncePages) return false;
  std::lock_guard lock(*documentMutex);
  for (std::int64_t page = textSelection.startPage; page <= textSelection.endPage; ++page)
    if (!glyphTableReadsAtOnce(page)) return false;
  return true;
}

bool Document::selectedTextOnWorker(std::function<void(std::optional<std::string>, std::int64_t)> done) {
  if (!documentMutex || !done) return false;
  const auto selection = textSelection;
  const std::uint64_t serial = textSelectionSerial();
  return startWorker([this, selection, serial, done = std::move(done)] {
    std::string out;
    std::int64_t lacking = 0;
    bool stale = false, read = false;
    std::uint64_t edit = 0;
    std::int64_t change = 0;
    for (std::int64_t page = selection.startPage; page <= selection.endPage && !stale; ++page) {
      if (stopRequested()) {
        stale = true;
        break;
      }
      std::unique_lock<std::mutex> lock(*documentMutex);
      // Another selection, an edit or a change of the layout since the copy was asked.
      if (!pdfDoc || textSelectionSerial() != serial || (read && (pdfDoc->edit_generation() != edit || changeGeneration != change))) {
        stale = true;
        break;
      }
      read = true;
      edit = pdfDoc->edit_generation();
      change = changeGeneration;
      if (page < 0 || std::size_t(page) >= pagePlacements.size()) continue;
      const int id = pagePlacements[std::size_t(page)].page;
      std::optional<PageTextModel> made;
      const PageTextModel* m = nullptr;
      if (const auto it = glyphTables.find(id); it != glyphTables.end()) {
        m = &it->second;
      } else {
        const bool parsed = std::size_t(id) < pdfDoc->model.pages.size() && pdfDoc->model.pages[std::size_t(id)].parsed;
        try {
          // A copy of many pages reads each once, as a find does: what the read resolves goes
          // with the walk reader, not with the document for as long as it stays open.
          const pdfm::WalkRead walking(*pdfDoc);
          made = buildGlyphTableSteppingAside(id, lock);
        } catch (const std::exception&) {
          made = PageTextModel{};  // a page whose text cannot be read adds none
        }
        // Its parse, many times larger than its text, is not kept past a few pages.
        if (!parsed && pdfDoc && std::size_t(id) < pdfDoc->model.pages.size() && pdfDoc->model.pages[std::size_t(id)].parsed)
          releaseParsedLater(id);
        // An edit let in meanwhile: the text read is of another state.
        if (!made || !pdfDoc || textSelectionSerial() != serial || pdfDoc->edit_generation() != edit ||
            changeGeneration != change) {
          stale = true;
          break;
        }
        m = &*made;
      }
      if (m->glyphs.empty()) continue;
      // As selectionRangeOnPage reads it: a first or middle page runs to its last glyph.
      const std::int64_t first = page == selection.startPage ? selection.startGlyph : 0;
      const std::int64_t last = page == selection.endPage ? selection.endGlyph : std::int64_t(m->glyphs.size()) - 1;
      if (last < first || first < 0) continue;
      const std::size_t lo = std::size_t(first), hi = std::size_t(last);
      for (std::size_t i = lo; i <= hi && i < m->glyphs.size(); ++i)
        if (m->glyphs[i].text.empty()) ++lacking;
      const std::string text = text_of_range(*m, lo, hi);
      if (text.empty()) continue;
      if (!out.empty()) out.push_back('\n');
      out += text;
    }
    // The pages parsed for the read go again.
    finishPagesRead();
    if (stale || out.empty()) {
      done(std::nullopt, 0);
      return;
    }
    done(std::move(out), lacking);
  });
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
