// The fonts report (fonts that will not appear as the PDF asks), the document's colour model,
// and text helpers of the metadata reports.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

#include "document/document.h"
#include "foundation/allocator.h"
#include "document/font_inventory.h"
#include "document/json_text.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"
#include "pdf/colour/census.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/model/walk_reader.h"
#include "pdf/text/platform_font_mgr.h"

namespace velo {
namespace {

// The face the renderer draws a font of that name with, as "Family[ Style]"; `fallback` when
// it finds none.
std::string resolved_face_name(const std::string& name, const std::string& fallback) {
  const gfx::TypefacePtr face = pdfi::cached_system_typeface(name);
  if (!face || face->family_name().empty()) return fallback;
  const pdft::FontStyle style = pdft::typeface_style(*face);
  std::string word;
  if (style.weight <= 300) {
    word = "Light";
  } else if (style.weight >= 800) {
    word = "Black";
  } else if (style.weight >= 700) {
    word = "Bold";
  } else if (style.weight >= 600) {
    word = "Semibold";
  }
  if (style.slant != pdft::FontStyle::Slant::Upright) word += word.empty() ? "Italic" : " Italic";
  return word.empty() ? face->family_name() : face->family_name() + " " + word;
}

void erase_all(std::string& s, const std::string& word, const std::string& with) {
  for (std::size_t at; (at = s.find(word)) != std::string::npos;) s.replace(at, word.size(), with);
}

}  // namespace

std::string font_style_key(const std::string& name) {
  std::string key;
  for (const char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) key.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  erase_all(key, "oblique", "italic");
  erase_all(key, "regular", "");
  erase_all(key, "roman", "");
  return key;
}

namespace {

// One line of JSON per font that will not appear as the PDF asks.
std::string fonts_report_json(const std::vector<pdfm::FontSubstitution>& fonts) {
  std::string entries;
  int count = 0;
  for (const pdfm::FontSubstitution& font : fonts) {
    std::string entry = "{\"requested\":";
    json_append_quoted(font.requested, entry);
    if (font.type3) {
      entry += ",\"type3\":true";
    } else if (font.unreadable) {
      entry += ",\"unreadable\":true";
    } else {
      const std::string resolved = resolved_face_name(font.requested, font.resolved);
      if (font_style_key(resolved) == font_style_key(font.requested)) continue;
      entry += ",\"resolved\":";
      json_append_quoted(resolved, entry);
    }
    entry += ",\"pages\":" + std::to_string(font.pages) + "}";
    if (count++) entries += ',';
    entries += entry;
  }
  return "{\"count\":" + std::to_string(count) + ",\"fonts\":[" + entries + "]}";
}

}  // namespace

std::string Document::fontsJSON() const {
  if (!pdfDoc) return "{\"count\":0,\"fonts\":[]}";
  std::vector<pdfm::FontSubstitution> fonts;
  {
    std::lock_guard lock(*documentMutex);
    fonts = pdfm::unembedded_fonts(*pdfDoc);
  }
  return fonts_report_json(fonts);
}

std::optional<std::string> Document::fontsJSONPageByPage(const std::atomic<bool>& stop, std::uint64_t* generation,
                                                         const std::function<void()>& between) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  // The lock is held for a page or for this much of one, whichever ends first: a page of a
  // thousand forms takes seconds, and the window's thread waits for the lock to draw.
  constexpr int kStepsPerHold = 64;
  constexpr auto kHoldBudget = std::chrono::milliseconds(4);
  // Pages read before are counted this many at a time between looks at the window and the clock.
  constexpr std::size_t kKnownPagesPerLook = 256;
  const std::int64_t began = perf_begin();
  pdfm::PageNeedsReader reader;
  pdfm::FontNeedSets::Tally tally;
  std::vector<pdfm::PageFontNeed> needs;
  std::vector<pdfm::FontSubstitution> fonts;
  std::uint64_t at = 0, serial = 0;
  std::size_t page = 0, read = 0, records = 0;
  // Each page is read through the document's walk reader, so that its own QPDF keeps nothing of
  // the pages' resources; the walk read lasts the page, whose parts hold what it read, and is
  // made and ended with the document held.
  std::optional<pdfm::WalkRead> walking;
  const auto end_walk = [&](std::unique_lock<std::mutex>* held) {
    std::unique_lock<std::mutex> lock;
    if (!held) lock = std::unique_lock<std::mutex>(*documentMutex);
    walking.reset();
    if (pdfDoc) pdfDoc->end_walk_reads();
  };
  for (bool first = true;; first = false) {
    if (!first && between) between();
    if (stop.load()) {
      end_walk(nullptr);
      return std::nullopt;
    }
    documentMutex->lock();
    std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
    if (first) {
      at = pdfDoc->edit_generation();
      serial = pdfDoc->serial;
      if (!fontReport_) fontReport_ = std::make_unique<pdfm::FontReportCache>();
      fontReport_->bind(*pdfDoc);
    } else if (pdfDoc->edit_generation() != at || pdfDoc->serial != serial) {
      end_walk(&lock);
      return std::nullopt;  // an edit came between two parts: the report would mix both states
    }
    records = pdfDoc->model.pages.size();
    // The pages whose records are as they were read need no read.
    const auto until = std::chrono::steady_clock::now() + kHoldBudget;
    bool known = true;
    for (std::size_t counted = 0; page < records; ++page, ++counted) {
      if (counted > 0 && counted % kKnownPagesPerLook == 0 &&
          (documentMutex->window_waits() || std::chrono::steady_clock::now() >= until))
        break;
      if (pdfDoc->model.pages[page].tombstone) continue;
      std::uint32_t set = 0;
      if (!fontReport_->known(*pdfDoc, int(page), &set)) {
        known = false;
        break;
      }
      tally.add(set);
    }
    if (page >= records) {
      fonts = fontReport_->report(*pdfDoc, tally);
      end_walk(&lock);
      break;
    }
    if (known) continue;  // the window's turn, or the hold's time spent
    // A page's long dictionary QPDF has not read yet is read first with the document let go and
    // in parts: QPDF alone would read it in one piece, tens of milliseconds on a page of links.
    bool overtaken = false;
    if (!readPageLettingGo(link, pdfDoc.get(), int(page), lock,
                           steppingAsidePoint(link, *documentMutex, lock, overtaken)))
      continue;  // an edit meanwhile: the next part finds it and ends the report
    if (!walking && !readsAsTheWindowDid(int(page))) walking.emplace(*pdfDoc);
    // Within the same hold's time as the pages counted before it.
    if (!reader.read_part(*pdfDoc, int(page), kStepsPerHold, until, &needs))
      continue;
    walking.reset();
    tally.add(fontReport_->keep(*pdfDoc, int(page), std::move(needs)));
    ++page;
    ++read;
    fontPagesRead_.fetch_add(1, std::memory_order_relaxed);
    // The report reads each page's fonts once, across the whole file: a mapped file lets the
    // pages it read go, so that the report leaves no more of the file resident than the window's
    // own reading does.
    pdfDoc->bytes.let_pages_go();
  }
  // What the pages' reads took is spread over the arenas of the threads that read them.
  if (read > 0) velo::trim_heaps_aside();
  if (generation) *generation = at;
  char detail[limits::kTraceDetailBytes];
  std::snprintf(detail, sizeof detail, "%zu of %zu pages read", read, records);
  perf_end(began, "fonts report (bg)", detail);
  return fonts_report_json(fonts);
}

std::optional<std::string> Document::documentColorModel() const {
  if (!pdfDoc) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const int mode = pdfm::document_colour_mode(*pdfDoc, nullptr);
  pdfDoc->end_walk_reads();
  if (mode == pdfm::kColourModeRgb) return "rgb";
  if (mode == pdfm::kColourModeCmyk) return "cmyk";
  return std::nullopt;
}

bool digits_at(const std::string& text, std::size_t index, std::size_t count) {
  if (text.size() < index || text.size() - index < count) return false;
  for (std::size_t i = index; i < index + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

std::string value_after_key(const std::string& text, const std::string& key) {
  if (text.size() < key.size()) return "";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '>' || c == '=' || c == '"' || c == '\'' || std::isspace(c)) {
      ++at;
    } else {
      break;
    }
  }
  std::size_t end = at;
  while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(at, end - at);
}

}  // namespace velo
