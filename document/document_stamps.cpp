// Page marks through the document: Bates numbers, headers and footers, watermarks and their
// removal. The caller's values fill the stamping engine's records with their enumerations
// clamped; every command ends in finishPageOperation and an outcome the host shows.
#include <mutex>

#include "document/document.h"
#include "edit/annotations/page_marks.h"
#include "foundation/log.h"

namespace velo {

namespace {

// Only 1 and 2 pass as a parity, so 3 or -1 becomes 0. The first and last page go to the engine as
// given.
pdfm::PageSelection stamp_selection(int first, int last, int parity) {
  return pdfm::PageSelection{first, last, parity == 1 || parity == 2 ? parity : 0};
}

// The records of the selection's pages; the caller holds the document mutex.
std::vector<int> stamp_records(const pdfm::Doc& doc, const pdfm::PageSelection& selection) {
  std::vector<int> records;
  for (std::int32_t position : pdfm::select_mark_pages(doc, selection)) {
    const int record = pdfm::mark_page_record(doc, position);
    // A selected position without a page record comes back negative and is left out, so the list
    // may be shorter than the selection.
    if (record >= 0) records.push_back(record);
  }
  return records;
}

// Only the font is checked here: outside 0 to 7 it becomes 0. Size, colours and opacity pass
// through unchanged.
pdfm::StampStyle stamp_style(int font, double size, double red, double green, double blue, double opacity) {
  pdfm::StampStyle style;
  style.font = font >= 0 && font <= 7 ? font : 0;
  style.size = size;
  style.red = red;
  style.green = green;
  style.blue = blue;
  style.opacity = opacity;
  return style;
}

// Positions 0 to 6 are kept; -1 or 7, for example, becomes 5.
int anchor_or_bottom_right(int position) { return position >= 0 && position <= 6 ? position : 5; }

StampOutcome no_document() {
  StampOutcome outcome;
  outcome.error = "no document";
  return outcome;
}

// Runs the stamping engine on the range's pages under the document mutex, then finishes.
template <typename Engine>
StampOutcome run_stamp(Document& d, const pdfm::PageSelection& selection, const Engine& engine) {
  // Declared outside the locked block because both are needed after it. The document and its mutex
  // are dereferenced without a check, so every command must return no_document() first when either
  // is missing.
  pdfm::StampResult result;
  std::vector<int> records;
  {
    std::lock_guard lock(*d.documentMutex);
    // Read under the same hold as the engine's run and before it, so the records describe the
    // selection as it stood before stamping and no other holder of the mutex can edit in between.
    records = stamp_records(*d.pdfDoc, selection);
    result = engine(*d.pdfDoc, selection);
  }
  // Called once the block above has released the mutex, so finishing does not run under this hold.
  return d.finishStampOperation(result, records);
}

}  // namespace

// The outcome's ok is what finishPageOperation returns, not the engine's own flag. A message from
// the engine is copied to error whatever that flag says, and empty labels leave first and last at
// their defaults.
StampOutcome Document::finishStampOperation(const pdfm::StampResult& result, const std::vector<int>& pageRecords) {
  StampOutcome outcome;
  outcome.ok = finishPageOperation(result.ok, result.message, result.label, pageRecords);
  outcome.pages = result.count;
  if (!result.message.empty()) outcome.error = result.message;
  if (!result.first_label.empty()) outcome.first = result.first_label;
  if (!result.last_label.empty()) outcome.last = result.last_label;
  outcome.skipped.assign(result.skipped_pages.begin(), result.skipped_pages.end());
  if (!outcome.skipped.empty()) {
    const bool one = outcome.skipped.size() == 1;
    // Builds the page list and matches the grammar to the count: skipped pages 4 and 7 read "2
    // pages ... were skipped (pages 4, 7)", page 4 alone "1 page ... was skipped (page 4)".
    std::string numbers;
    for (std::int64_t page : outcome.skipped) {
      if (!numbers.empty()) numbers += ", ";
      numbers += string_printf("%d", int(page));
    }
    outcome.notice = string_printf(
        "%lld page%s added in this session %s skipped (page%s %s): they have no original content to stamp yet "
        "\xE2\x80\x94 save, reopen, then apply the watermark to them.",
        static_cast<long long>(outcome.skipped.size()), one ? "" : "s", one ? "was" : "were", one ? "" : "s",
        numbers.c_str());
  }
  return outcome;
}

StampOutcome Document::addBatesNumbers(int first, int last, int parity, const std::string& prefix,
                                       const std::string& suffix, std::int64_t start, int digits, int position,
                                       double hMargin, double vMargin, int font, double size, double red, double green,
                                       double blue) {
  if (!pdfDoc || !documentMutex) return no_document();
  const pdfm::PageSelection selection = stamp_selection(first, last, parity);
  pdfm::BatesSpec spec;
  spec.prefix = prefix;
  spec.suffix = suffix;
  spec.start = start;
  spec.digits = digits;
  spec.anchor = anchor_or_bottom_right(position);
  spec.margin_h = hMargin;
  spec.margin_v = vMargin;
  // Bates numbers take no opacity from the caller; the style is fixed at 1.
  spec.style = stamp_style(font, size, red, green, blue, 1);
  // Capturing spec by reference is enough, because run_stamp calls the engine before it returns
  // and keeps nothing of it.
  return run_stamp(*this, selection, [&spec](pdfm::Doc& doc, const pdfm::PageSelection& sel) {
    return pdfm::add_bates_numbers(doc, sel, spec);
  });
}

StampOutcome Document::addHeaderFooter(int first, int last, int parity, const std::vector<std::string>& boxes,
                                       const std::string& date, double hMargin, double vMargin, int font, double size,
                                       double red, double green, double blue) {
  if (!pdfDoc || !documentMutex) return no_document();
  const pdfm::PageSelection selection = stamp_selection(first, last, parity);
  pdfm::HeaderFooterSpec spec;
  // The order of these pointers fixes the meaning of the caller's boxes: top row first, each row
  // left to right. With four boxes, the fourth goes to bottom_left and the last two slots keep
  // their defaults; boxes past the sixth are ignored.
  std::string* slots[] = {&spec.top_left,    &spec.top_center,    &spec.top_right,
                          &spec.bottom_left, &spec.bottom_center, &spec.bottom_right};
  for (std::size_t k = 0; k < 6 && k < boxes.size(); ++k) *slots[k] = boxes[k];
  spec.date = date;
  spec.margin_h = hMargin;
  spec.margin_v = vMargin;
  spec.style = stamp_style(font, size, red, green, blue, 1);
  return run_stamp(*this, selection, [&spec](pdfm::Doc& doc, const pdfm::PageSelection& sel) {
    return pdfm::add_header_footer(doc, sel, spec);
  });
}

StampOutcome Document::addWatermark(int first, int last, int parity, const std::string& text, int medium,
                                    double rotation, double opacity, int position, double hMargin, double vMargin,
                                    int font, double size, double red, double green, double blue) {
  if (!pdfDoc || !documentMutex) return no_document();
  const pdfm::PageSelection selection = stamp_selection(first, last, parity);
  pdfm::WatermarkSpec spec;
  spec.text = text;
  spec.rotation = rotation;
  // The scale is fixed, so a watermark's size is governed by the style's size alone as far as the
  // caller can set it.
  spec.scale = 1;
  spec.anchor = anchor_or_bottom_right(position);
  // Values other than 0 and 1 fall back to the annotation medium instead of being refused.
  spec.medium = medium == 0 || medium == 1 ? medium : pdfm::kAnnotation;
  spec.margin_h = hMargin;
  spec.margin_v = vMargin;
  spec.style = stamp_style(font, size, red, green, blue, opacity);
  return run_stamp(*this, selection, [&spec](pdfm::Doc& doc, const pdfm::PageSelection& sel) {
    return pdfm::add_watermark(doc, sel, spec);
  });
}

StampOutcome Document::removeWatermarks(int first, int last, int parity) {
  if (!pdfDoc || !documentMutex) return no_document();
  // The engine function already takes a document and a selection, so it is passed directly,
  // without a spec or a lambda.
  return run_stamp(*this, stamp_selection(first, last, parity), pdfm::remove_watermarks);
}

// Undo and redo move the journal's generation, not the change generation: both are the key.
Document::CountKey Document::countKey() const {
  // The serial tells one loaded document from another, so a count made for the previous one is not
  // reused. Without a document, the last two parts are 0.
  return {changeGeneration, pdfDoc ? pdfDoc->serial : 0, pdfDoc ? pdfDoc->edit_generation() : 0};
}

std::int64_t Document::watermarkCount() {
  if (!pdfDoc || !documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  // A negative cache means nothing has been counted yet, so the count runs whatever the key holds.
  if (watermarkCountCache < 0 || !(watermarkCountKey == countKey())) {
    // Each page's count is kept under its change stamp: after an edit only its pages are read.
    std::int64_t count = 0;
    // A position without a record needs no check here: pageMarkFacts returns null for a negative
    // record, and the page adds nothing.
    for (const std::int32_t pos : pdfm::select_mark_pages(*pdfDoc, pdfm::PageSelection{1, 0, 0}))
      if (const PageFacts* facts = pageMarkFacts(pdfm::mark_page_record(*pdfDoc, pos))) count += facts->watermarks;
    // Summed in 64 bits and capped only at the end. The cache is written after the loop, so a
    // count cut short by an exception leaves the previous value and key in place.
    watermarkCountCache = std::min<std::int64_t>(count, INT32_MAX);
    // The key is read again after the count, still under the lock, so it describes the state the
    // count ended in.
    watermarkCountKey = countKey();
  }
  return watermarkCountCache;
}

}  // namespace velo
