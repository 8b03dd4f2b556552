// The page-marks, bookmark, spread and separation calls of the working host: each forwards the
// dialog's record field by field to one document operation.
#include "host/host_marks.h"

#include <clocale>
#include <cmath>
#include <ctime>
#include <limits>
#include <locale.h>
#include <optional>

#include "host/velo_document_host.h"

namespace veloui {

namespace {

// A negative count becomes 0 and one past the 32-bit range stops at 2147483647. A plain conversion
// would wrap: 3000000000 would come out as -1294967296.
std::int32_t clamp_count(std::int64_t v) {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max() : std::int32_t(v);
}

// Anchors and fonts sit in 8-byte slots of the records; the document reads an int and maps
// values it does not know to its defaults, so a value too large for int goes through as one
// it does not know rather than wrapping onto a valid index.
int slot_int(std::int64_t v) {
  // For example 4294967297 gives -1 here, where a bare cast would keep the low bits and give 1.
  return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? -1 : int(v);
}

}  // namespace

std::string today_short_date() { return short_date_text(std::time(nullptr)); }

// Works on its own locale object, so the process-wide locale is neither read nor changed. Every
// failure on the way ends in an empty string.
std::string short_date_text(std::int64_t seconds) {
  const std::time_t when = std::time_t(seconds);
  std::tm local{};
  // localtime_r fills the caller's struct, not a buffer shared between threads. It returns null
  // when the year does not fit the struct, as a huge number of seconds can cause.
  if (!localtime_r(&when, &local)) return {};
  // The empty name takes the locale from the environment, and the mask limits that to the time
  // category. The call gives null when that locale is not installed, hence the second try with
  // "C".
  locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", locale_t(0));
  if (!loc) return {};
  char text[128];
  // strftime_l returns 0 when the text does not fit, and the buffer's contents are then
  // unspecified. Building the string from n characters gives an empty one in that case and reads
  // nothing from the buffer.
  const std::size_t n = strftime_l(text, sizeof text, "%x", &local, loc);
  freelocale(loc);
  return std::string(text, n);
}

// The texts, count and skipped pages are copied whether or not the outcome succeeded, so a refused
// call still carries its reason to the dialog.
DocumentHost::BatchMarkResult to_batch_mark_result(const velo::StampOutcome& outcome) {
  DocumentHost::BatchMarkResult out;
  out.applied = outcome.ok ? 1 : 0;
  out.count = clamp_count(outcome.pages);
  out.reason = outcome.error.value_or(std::string());
  out.first_label = outcome.first.value_or(std::string());
  out.last_label = outcome.last.value_or(std::string());
  out.skipped_pages = narrow_page_list(outcome.skipped);
  out.skipped_message = outcome.notice.value_or(std::string());
  return out;
}

DocumentHost::PageMarksContext VeloDocumentHost::page_marks_context() {
  if (!document) return {};
  return PageMarksContext{page_count(), today_short_date()};
}

// Anchor and font are the two fields that go through slot_int; the rest pass as they are. With no
// document the result is a default record, as in the other mark calls below.
DocumentHost::BatchMarkResult VeloDocumentHost::add_bates_numbers(const BatesSpec& s) {
  if (!document) return {};
  return to_batch_mark_result(document->addBatesNumbers(s.first_page, s.last_page, s.parity, s.prefix, s.suffix,
                                                        s.start, s.digits, slot_int(s.anchor), s.margin_h,
                                                        s.margin_v, slot_int(s.font), s.size, s.red, s.green, s.blue));
}

DocumentHost::BatchMarkResult VeloDocumentHost::add_header_footer(const HeaderFooterSpec& s) {
  if (!document) return {};
  // A box is known by its place in this list alone: top row left to right, then bottom row. An
  // empty text keeps its place, so index 3 is bottom left whatever the others hold.
  const std::vector<std::string> boxes{s.top_left,    s.top_center,    s.top_right,
                                       s.bottom_left, s.bottom_center, s.bottom_right};
  return to_batch_mark_result(document->addHeaderFooter(s.first_page, s.last_page, s.parity, boxes, s.date,
                                                        s.margin_h, s.margin_v, slot_int(s.font), s.size, s.red,
                                                        s.green, s.blue));
}

DocumentHost::BatchMarkResult VeloDocumentHost::add_watermark(const WatermarkSpec& s) {
  if (!document) return {};
  return to_batch_mark_result(document->addWatermark(s.first_page, s.last_page, s.parity, s.text, s.medium,
                                                     s.rotation, s.opacity, slot_int(s.anchor), s.margin_h,
                                                     s.margin_v, slot_int(s.font), s.size, s.red, s.green, s.blue));
}

DocumentHost::BatchMarkResult VeloDocumentHost::remove_watermarks(const MarksRange& range) {
  if (!document) return {};
  return to_batch_mark_result(document->removeWatermarks(range.first_page, range.last_page, range.parity));
}

int VeloDocumentHost::watermark_count() { return document ? clamp_count(document->watermarkCount()) : 0; }

// With no document the tallies keep their defaults and the callback is dropped without being
// called. Otherwise it is handed over to the document, so it must not be used here after the move.
DocumentHost::MarkTallies VeloDocumentHost::mark_tallies(std::function<void()> arrived) {
  MarkTallies t;
  if (!document) return t;
  const velo::Document::MarkTallies known = document->markTallies(std::move(arrived));
  t.current = known.current;
  t.signing_spots = known.signingSpots;
  t.watermarks = known.watermarks;
  t.redaction_marks = known.redactionMarks;
  return t;
}

// Asks the document's pagesInRange, while page_range asks its pageRange. The two are separate
// document operations, so a change to one does not carry over to the other.
std::vector<int> VeloDocumentHost::marks_page_range(int first, int last, int parity) {
  return document ? narrow_page_list(document->pagesInRange(first, last, parity)) : std::vector<int>{};
}

// The answer without a document is still well-formed JSON, an empty object here and an empty array
// in separations_json, so a parser needs no special case. spreads_json gives an empty string
// instead.
std::string VeloDocumentHost::bookmarks_json() { return document ? document->bookmarksJSON() : "{}"; }

std::int64_t VeloDocumentHost::bookmarks_generation() { return document ? document->outlineGeneration : 0; }

std::vector<int> VeloDocumentHost::bookmark_destination_pages() {
  return document ? narrow_page_list(document->bookmarkDestinationPages()) : std::vector<int>{};
}

std::int64_t VeloDocumentHost::add_bookmark(const std::string& title, int parent, int after,
                                            const BookmarkDest& dest) {
  if (!document) return -1;
  // NaN stands for a part of the destination that is not set, because 0 is an ordinary coordinate.
  // With has_position true, x 0 and y 0 are passed as 0 and 0; with it false both go as NaN,
  // whatever the record holds.
  const double none = std::numeric_limits<double>::quiet_NaN();
  return document->addBookmark(title, parent, after, dest.page, dest.has_position ? dest.x : none,
                               dest.has_position ? dest.y : none, dest.has_zoom ? dest.zoom : none);
}

bool VeloDocumentHost::delete_bookmark(const std::vector<std::int64_t>& ids) {
  // An empty list answers false without reaching the document.
  return document && !ids.empty() && document->deleteBookmarks(std::vector<std::int64_t>(ids));
}

bool VeloDocumentHost::rename_bookmark(int id, const std::string& title) {
  return document && document->renameBookmark(id, title);
}

bool VeloDocumentHost::move_bookmark(int id, int parent, int after) {
  return document && document->moveBookmark(id, parent, after);
}

std::string VeloDocumentHost::spreads_json(int current_page) {
  return document ? document->spreadsJSON(current_page) : std::string();
}

std::string VeloDocumentHost::separations_json() { return document ? document->separationsJSON() : "[]"; }

// The document takes either a list of inks or one ink, never both. With preview on, inks {0, 2}
// and single -1 pass the list and -1; the same inks with single 2 pass no list and 2.
void VeloDocumentHost::set_separation_preview(bool on, const std::vector<int>& inks, int single) {
  if (!document) return;
  if (!on) {
    document->setSeparationPreview(std::nullopt, -1);
  } else if (single < 0) {
    // An empty ink list is still passed as a list that is present, which differs from the nullopt
    // that turns the preview off.
    document->setSeparationPreview(std::vector<std::int32_t>(inks.begin(), inks.end()), -1);
  } else {
    document->setSeparationPreview(std::nullopt, single);
  }
}

bool VeloDocumentHost::separation_preview_active() { return document && document->separationPreview; }

// The scale goes through unchanged, unlike in page_image, which replaces a scale that is not
// positive and clamps the rest.
gfx::ImagePtr VeloDocumentHost::separation_preview_image(int page, float scale) {
  return document ? document->separationPreviewImage(page, double(scale)) : nullptr;
}

}  // namespace veloui
