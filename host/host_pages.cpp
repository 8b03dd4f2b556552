// The page families of the working host: layout queries answered from a size cache keyed by
// the document's structure generation, page pictures, display and grid, whole-page edits,
// crops, page ranges, and pages brought in from or taken out to other PDFs.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "host/velo_document_host.h"
#include "document/document.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Shared guard of the edits that take a page list: with no document or nothing selected they
// answer false and the document is not called.
bool no_pages(const velo::Document* doc, const std::vector<int>& pages) { return !doc || pages.empty(); }

// The fallback is passed untranslated and goes through tr here, only when the error yields no text
// of its own.
std::string message_or(const velo::Error& error, const char* fallback) {
  const std::string text = error_text(error);
  return text.empty() ? std::string(tr(fallback)) : text;
}

// Keeps the low 32 bits, so values within the 32-bit range come through unchanged, negative ones
// included, and larger ones wrap: 4294967297 gives 1. Use clamp or narrow_page_list where a
// wrapped number could pass for a real page.
std::int32_t low32(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

}  // namespace

std::vector<std::int64_t> widen_page_list(const std::vector<int>& pages) {
  return std::vector<std::int64_t>(pages.begin(), pages.end());
}

// The result has the same length and order as the input, so entry i still answers for entry i. A
// value outside int becomes -1 instead of being dropped: {3, 5000000000, 7} gives {3, -1, 7}.
std::vector<int> narrow_page_list(const std::vector<std::int64_t>& pages) {
  std::vector<int> out;
  out.reserve(pages.size());
  for (std::int64_t p : pages)
    out.push_back(p >= std::numeric_limits<int>::min() && p <= std::numeric_limits<int>::max() ? int(p) : -1);
  return out;
}

// The cap is the largest int; without it a larger count could turn negative in the conversion.
int VeloDocumentHost::page_count() { return document ? int(std::min<std::size_t>(document->pageCount(), 0x7fffffff)) : 0; }

DocumentHost::PageSize VeloDocumentHost::page_layout(int page) {
  if (!document) return PageSize{};
  // That page's placement alone: after an edit a row of the pages strip asks for its page's size,
  // and nothing reads every page's anew.
  const std::vector<pdfp::PagePlacement>& placements = document->pagePlacements;
  if (page < 0 || std::size_t(page) >= placements.size()) return PageSize{};
  const pdfp::PagePlacement& p = placements[std::size_t(page)];
  // The last field is true only when both sides are positive. A page with width 600 and height 0
  // still reports those sizes, but with false.
  return PageSize{p.width, p.height, 0, p.width > 0 && p.height > 0};
}

gfx::ImagePtr VeloDocumentHost::page_image(int page, float scale) {
  if (!document) return nullptr;
  // Written as a negated test so that NaN is caught along with zero and negatives; std::clamp
  // would let NaN through. So 0 becomes 1, while 0.1 is raised to 0.25 and 20 lowered to 8.
  if (!(scale > 0)) scale = 1;
  return document->pageImage(page, std::clamp(double(scale), 0.25, 8.0));
}

gfx::ImagePtr VeloDocumentHost::ready_page_image(int page, float scale, bool* exact) {
  // Cleared before any return, so a caller that finds no document never reads an old value.
  if (exact) *exact = false;
  if (!document) return nullptr;
  if (!(scale > 0)) scale = 1;
  return document->readyPageImage(page, std::clamp(double(scale), 0.25, 8.0), exact);
}

// Splits the work in two: the position is resolved and the scale settled now, and the drawing
// happens when the returned function is called. An empty function means there is nothing to draw,
// so callers must test it before calling.
std::function<gfx::ImagePtr()> VeloDocumentHost::page_image_job(int page, float scale) {
  if (!document) return {};
  // Asked by the frame: the placements are read on the thread that owns them, without the
  // document mutex a worker may hold.
  const std::vector<pdfp::PagePlacement>& layout = document->pagePlacements;
  if (page < 0 || std::size_t(page) >= layout.size()) return {};
  // The job keeps the record number, not the position. If pages are moved before it runs, it still
  // draws the page that was asked for.
  const int record = layout[std::size_t(page)].page;
  if (record < 0) return {};
  if (!(scale > 0)) scale = 1;
  // The document's own callback: it holds the cache and the lock, and draws nothing once the
  // document is gone.
  return [draw = document->pagePictureCallback(), record, s = std::clamp(double(scale), 0.25, 8.0)] {
    // The capture holds copies only, neither this host nor the layout reference, which an edit
    // could leave stale by the time the job runs.
    return draw(record, s);
  };
}

std::string VeloDocumentHost::page_thumbnail_png(int page, int size) {
  if (!document) return {};
  std::optional<std::string> png = document->pageThumbnail(page, size);
  // A thumbnail that could not be made comes back as an empty string, the same answer as with no
  // document.
  return png ? std::move(*png) : std::string();
}

gfx::ImagePtr VeloDocumentHost::page_thumbnail_image(int page, int size, const std::atomic<bool>* give_up) {
  return document ? document->pageThumbnailImage(page, size, give_up) : nullptr;
}

void VeloDocumentHost::wake_thumbnail_waits() {
  if (document) document->wakeThumbnailWaits();
}

std::uint64_t VeloDocumentHost::page_show_stamp(int page) { return document ? document->pageShowStamp(page) : 0; }

// With records 0, 1, 2 in order, moving the last page to the front makes the layout 2, 0, 1, and
// position 0 then answers 2. A position outside the layout gives -1.
std::int64_t VeloDocumentHost::page_identity(int position) {
  // The page record: moves reorder the placements, not the records, and a record is never
  // reused for another page. Read on the thread that owns the placements, without the mutex.
  if (!document || position < 0) return -1;
  const std::vector<pdfp::PagePlacement>& layout = document->pagePlacements;
  if (std::size_t(position) >= layout.size()) return -1;
  return layout[std::size_t(position)].page;
}

// -1 means there is no such position, so it must be told apart from a page turned by 0.
int VeloDocumentHost::page_rotation(int position) {
  // Laid out again by every edit that turns a page, on the thread that makes it: a long draw
  // holding the document never keeps this read waiting.
  if (!document || position < 0) return -1;
  const std::vector<pdfp::PagePlacement>& layout = document->pagePlacements;
  if (std::size_t(position) >= layout.size()) return -1;
  return layout[std::size_t(position)].rotation;
}

// Fetches record, stamp, edits and rotation in one document call, for callers that need them
// together. The position is not checked here but passed on as it is.
DocumentHost::PageShown VeloDocumentHost::page_shown(int position) {
  if (!document) return {};
  const velo::Document::PageShown shown = document->pageShown(position);
  return PageShown{shown.record, shown.stamp, shown.edits, shown.rotation};
}

// Both outputs are optional, and neither is written when the answer is false.
bool VeloDocumentHost::page_origin(int page, double* x, double* y) {
  if (!document || page < 0) return false;
  const std::vector<pdfp::PagePlacement>& layout = document->pagePlacements;
  if (std::size_t(page) >= layout.size()) return false;
  const pdfp::PagePlacement& p = layout[std::size_t(page)];
  // A page without a positive width and height counts as not laid out, so its x and y are not
  // handed out. The negated form also refuses NaN.
  if (!(p.width > 0 && p.height > 0)) return false;
  if (x) *x = p.x;
  if (y) *y = p.y;
  return true;
}

// Gives one entry per page from one of two sources, depending on whether the grid is on.
// page_boxes makes the same choice and must stay in step, or the two would describe different
// layouts.
std::vector<DocumentHost::PageRect> VeloDocumentHost::page_rects() {
  std::vector<PageRect> out;
  if (!document) return out;
  if (document->gridColumnCount() > 0) {
    // In the grid each page's cell is its own group: read straight from the placements, without
    // the rows the page display works out (the grid lays out tens of thousands at once).
    out.reserve(document->pagePlacements.size());
    for (const pdfp::PagePlacement& p : document->pagePlacements) {
      PageRect& r = out.emplace_back();
      r.x = p.x;
      r.y = p.y;
      r.width = p.width;
      r.height = p.height;
      // The id follows the page record and the label follows the position. Record 4 standing first
      // has id "p4" and label "1", and after a move the id stays while the label changes.
      r.id = "p" + std::to_string(p.page);
      // Each cell is a group of one page, so the page's position serves as the group's index.
      r.spread = p.position;
      r.spread_x = p.slot_x;
      r.spread_y = p.slot_y;
      r.spread_width = p.slot_width;
      r.spread_height = p.slot_height;
      r.label = std::to_string(p.position + 1);
    }
    return out;
  }
  out.reserve(document->pagePlacements.size());
  // Outside the grid several pages can share one group, so index and rectangle come from the group
  // that the document worked out.
  for (const velo::LayoutPage& p : document->pageLayout()) {
    out.push_back(PageRect{p.x, p.y, p.width, p.height, p.id, low32(p.groupIndex), p.groupRect.x, p.groupRect.y,
                           p.groupRect.width, p.groupRect.height, p.label});
  }
  return out;
}

// The same rectangles as page_rects without ids, labels or group indexes, which spares building
// strings for each page.
std::vector<DocumentHost::PageBox> VeloDocumentHost::page_boxes() {
  std::vector<PageBox> out;
  if (!document) return out;
  out.reserve(document->pagePlacements.size());
  if (document->gridColumnCount() > 0) {
    for (const pdfp::PagePlacement& p : document->pagePlacements)
      out.push_back(PageBox{p.x, p.y, p.width, p.height, p.slot_x, p.slot_y, p.slot_width, p.slot_height});
    return out;
  }
  for (const velo::LayoutPage& p : document->pageLayout())
    out.push_back(PageBox{p.x, p.y, p.width, p.height, p.groupRect.x, p.groupRect.y, p.groupRect.width,
                          p.groupRect.height});
  return out;
}

// Fills only the position, size and id. The spread fields and the label keep whatever the caller's
// record held, so use page_rects when those are needed. The record must exist, since the pointer
// is not tested.
bool VeloDocumentHost::page_rect(int page, PageRect* out) {
  if (!document || page < 0 || std::size_t(page) >= document->pagePlacements.size()) return false;
  const pdfp::PagePlacement& p = document->pagePlacements[std::size_t(page)];
  out->x = p.x;
  out->y = p.y;
  out->width = p.width;
  out->height = p.height;
  out->id = "p" + std::to_string(p.page);
  return true;
}

// Any negative answer becomes -1, the same value as with no document.
int VeloDocumentHost::page_at_point(double x, double y) {
  return document ? int(std::clamp<std::int64_t>(document->pageAtPoint(x, y), -1, 0x7fffffff)) : -1;
}

// The cover setting counts only together with facing pages: false and true are passed on as false
// and false.
bool VeloDocumentHost::set_page_display(bool facing, bool cover) {
  return document && document->setPageDisplay(facing, facing && cover);
}

bool VeloDocumentHost::is_facing_display() { return document && document->displayMode == 2; }

// Fewer than one column is refused because 0 is the value that leaves the grid, which is left to
// leave_grid_layout. Asking for the count already in use succeeds without laying out again.
bool VeloDocumentHost::set_grid_layout(int columns) {
  if (!document || columns < 1) return false;
  if (document->gridColumnCount() == columns) return true;
  return document->setGridColumns(columns);
}

bool VeloDocumentHost::leave_grid_layout() {
  if (!document) return false;
  // Already being out of the grid counts as success, so the call can be repeated freely.
  if (document->gridColumnCount() == 0) return true;
  return document->setGridColumns(0);
}

int VeloDocumentHost::grid_layout_columns() { return document ? int(document->gridColumnCount()) : 0; }

// Measures from the origin to the farthest right and bottom edges, of pages and of their groups. A
// page at x 20 with width 600 reaches 620; if its group runs from 0 to 640, the width is 640.
bool VeloDocumentHost::layout_extent(double* w, double* h) {
  if (!document) return false;
  double width = 0, height = 0;
  for (const velo::LayoutPage& p : document->pageLayout()) {
    width = std::max({width, p.x + p.width, p.groupRect.x + p.groupRect.width});
    height = std::max({height, p.y + p.height, p.groupRect.y + p.groupRect.height});
  }
  // An empty layout leaves both at 0 and ends here, with the outputs untouched.
  if (!(width > 0 && height > 0)) return false;
  if (w) *w = width;
  if (h) *h = height;
  return true;
}

int VeloDocumentHost::grid_columns_for_width(double width) {
  // The calculation takes the width alone and reads nothing from the open document, which is only
  // tested for being there.
  return document ? velo::Document::gridColumnsForWidth(width) : 0;
}

// Answers 0 with no document, where page_at_point answers -1, so 0 alone does not show that the
// point met anything.
int VeloDocumentHost::grid_page_at_point(double x, double y) { return document ? document->insertionIndexAt(x, y) : 0; }

bool VeloDocumentHost::move_pages(const std::vector<int>& pages, int to) {
  return !no_pages(document.get(), pages) && document->movePages(widen_page_list(pages), to);
}

bool VeloDocumentHost::duplicate_pages(const std::vector<int>& pages) {
  return !no_pages(document.get(), pages) && document->duplicatePages(widen_page_list(pages));
}

bool VeloDocumentHost::rotate_pages(const std::vector<int>& pages, int degrees) {
  return !no_pages(document.get(), pages) && document->rotatePages(widen_page_list(pages), degrees);
}

bool VeloDocumentHost::delete_pages(const std::vector<int>& pages) {
  return !no_pages(document.get(), pages) && document->deletePages(widen_page_list(pages));
}

bool VeloDocumentHost::move_page(int from, int to) { return document && document->movePage(from, to); }

bool VeloDocumentHost::insert_blank_page(int at, double width, double height) {
  return document && document->addPage(at, width, height);
}

bool VeloDocumentHost::crop_pages(const std::vector<int>& pages, const Margins& m) {
  // The document takes the margins in the order top, left, bottom, right, and page_box_info passes
  // them the same way. Keep the order when changing either call.
  return !no_pages(document.get(), pages) &&
         document->cropPages(widen_page_list(pages), m.top, m.left, m.bottom, m.right);
}

int VeloDocumentHost::page_order_entry(int position) {
  if (!document) return -1;
  return int(std::clamp<std::int64_t>(document->pageRotation(position), -1, 0x7fffffff));
}

DocumentHost::CropMargins VeloDocumentHost::crop_margins(int page) {
  CropMargins out;
  if (!document) return out;
  const velo::PageCropInfo info = document->cropMargins(page);
  // An invalid answer returns the default record. ok is set only after this test, so check it
  // before reading the sizes.
  if (!info.valid) return out;
  out.ok = true;
  out.page_count = page_count();
  // Counts from 1 for display, so page 0 is shown as 1.
  out.page_number = page + 1;
  out.page_width = info.width;
  out.page_height = info.height;
  out.cropped_width = info.innerWidth;
  out.cropped_height = info.innerHeight;
  out.top = info.top;
  out.left = info.left;
  out.bottom = info.bottom;
  out.right = info.right;
  out.has_crop_box = info.hasCropBox;
  out.rotation = low32(info.rotation);
  return out;
}

// Each output is optional and written only when given. The answer is false only when there is no
// document.
bool VeloDocumentHost::page_box_info(int page, const Margins& m, double* w, double* h) {
  if (!document) return false;
  const std::pair<double, double> size = document->croppedSize(page, m.top, m.left, m.bottom, m.right);
  if (w) *w = size.first;
  if (h) *h = size.second;
  return true;
}

std::vector<int> VeloDocumentHost::page_range(int first, int last, int parity) {
  return document ? narrow_page_list(document->pageRange(first, last, parity)) : std::vector<int>{};
}

// Looks at the bytes of another PDF without touching the open document, so it also works when none
// is open. A failure is reported in the record through needs_password and message.
DocumentHost::ImportSource VeloDocumentHost::inspect_import_source(const std::string& bytes, const std::string& name,
                                                                   const std::string& password) {
  ImportSource out;
  out.name = name;
  velo::Error error;
  std::optional<velo::ImportSourceInfo> info;
  // Empty input never reaches the reader. info stays unset, so this case takes the same failure
  // path as a file that could not be read.
  if (bytes.empty()) {
    error.message = tr("The file is empty.");
  } else {
    info = velo::inspect_pages_source(bytes, password, &error);
  }
  if (info) {
    out.ok = true;
    out.page_count = int(std::clamp<std::int64_t>(info->pageCount, 0, 0x7fffffff));
    out.encrypted = info->encrypted;
    out.repaired = info->repaired;
    return out;
  }
  // Code 2 is the one open_file answers by asking for a password. The caller can ask likewise and
  // call again with what was typed.
  out.needs_password = error.code == 2;
  out.message = message_or(error, "The file could not be read.");
  return out;
}

DocumentHost::InsertOutcome VeloDocumentHost::insert_pages_from_file(const std::string& bytes,
                                                                     const std::vector<int>& pages, int at,
                                                                     const std::string& password) {
  InsertOutcome out;
  if (!document) {
    out.message = tr("There is no document to insert into.");
    return out;
  }
  std::optional<std::vector<std::int64_t>> source;
  // An empty list is sent as no list at all, not as a list of nothing. This differs from the page
  // edits above, which refuse an empty selection.
  if (!pages.empty()) source = widen_page_list(pages);
  velo::InsertSummary summary;
  velo::Error error;
  // The summary is read only after success. On failure the record carries the message and the
  // password flag, and the counts keep their defaults.
  if (!document->insertPages(bytes, password, source, at, &summary, &error)) {
    out.needs_password = error.code == 2;
    out.message = message_or(error, "The pages could not be inserted.");
    return out;
  }
  out.ok = true;
  out.pages_inserted = low32(summary.pagesInserted);
  out.objects_copied = low32(summary.objectsMinted);
  out.objects_shared = low32(summary.objectsShared);
  out.widget_count = low32(summary.widgets);
  out.notes = std::move(summary.notes);
  return out;
}

bool VeloDocumentHost::extract_pages(const std::vector<int>& pages, std::string* bytes, std::string* error) {
  // Covers both a missing document and an empty selection with one message, before any extraction
  // starts.
  if (no_pages(document.get(), pages)) {
    if (error) *error = tr("There is nothing to extract.");
    return false;
  }
  velo::Error failure;
  std::optional<std::string> pdf = document->extractPages(widen_page_list(pages), &failure);
  if (!pdf) {
    if (error) *error = message_or(failure, "The pages could not be extracted.");
    return false;
  }
  // The caller's string is replaced only here, so after a failure it still holds what it held
  // before.
  if (bytes) *bytes = std::move(*pdf);
  return true;
}

}  // namespace veloui
