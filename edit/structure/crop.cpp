#include "edit/structure/crop.h"

#include <cmath>
#include <exception>

#include "pdf/model/limits.h"

namespace pdfm {
namespace {

// Nearer a margin than this counts as no margin.
constexpr double kClearMargin = 1e-6;
// Coordinates this close are the same crop.
constexpr double kSameCrop = 0.001;
// Narrower than this is no page.
constexpr double kMinCropExtent = 0.5;

// Whether a /Pages ancestor of the page gives it a /CropBox that the page does not override.
// The save uncrops by dropping the page's own key, which would let that one show again.
bool crop_box_inherited(const PageRec& rec) {
  try {
    QPDFObjectHandle node = rec.handle;
    if (!node.isInitialized() || !node.isDictionary() || node.hasKey("/CropBox")) return false;
    node = node.getKey("/Parent");
    for (int level = 0; level < kMaxParentDepth && node.isDictionary(); ++level) {
      if (node.hasKey("/CropBox")) return true;
      node = node.getKey("/Parent");
    }
  } catch (const std::exception&) {
  }
  return false;
}

bool same_box(const Box& a, const Box& b) {
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) < kSameCrop)) return false;
  return true;
}

}  // namespace

PagesResult pages_refused(const std::string& message) {
  PagesResult r;
  r.error = "pdf: " + message;
  return r;
}

PagesResult crop(Doc& doc, const std::vector<int32_t>& positions, const PageMargins& m) {
  const size_t n = doc.model.page_order.size();
  if (n == 0) return pages_refused("crop: the document is not open");
  const double all[4] = {m.top, m.left, m.bottom, m.right};
  for (double v : all)
    if (!std::isfinite(v)) return pages_refused("crop: the margins are not numbers");
  for (double v : all)
    if (v < 0) return pages_refused("crop: a margin cannot be negative");
  std::vector<int32_t> set;
  {
    std::vector<bool> seen(n, false);
    for (int32_t p : positions)
      if (p >= 0 && static_cast<size_t>(p) < n && !seen[p]) seen[p] = true;
    for (size_t p = 0; p < n; ++p)
      if (seen[p]) set.push_back(static_cast<int32_t>(p));
  }
  if (set.empty()) return pages_refused("crop: no page in range");
  bool clear = true;
  for (double v : all) clear = clear && std::fabs(v) < kClearMargin;

  std::vector<JournalEntry> entries;
  for (int32_t p : set) {
    const int32_t record = doc.model.page_order[p];
    const PageRec& rec = doc.page(record);
    const Box& media = rec.media_box;
    Box box = media;
    if (!clear) {
      double dx0, dy0, dx1, dy1;
      switch (rec.rotation) {
        case 90: dx0 = m.top, dy0 = m.left, dx1 = m.bottom, dy1 = m.right; break;
        case 180: dx0 = m.right, dy0 = m.top, dx1 = m.left, dy1 = m.bottom; break;
        case 270: dx0 = m.bottom, dy0 = m.right, dx1 = m.top, dy1 = m.left; break;
        default: dx0 = m.left, dy0 = m.bottom, dx1 = m.right, dy1 = m.top; break;
      }
      box = {std::max(media[0] + dx0, media[0]), std::max(media[1] + dy0, media[1]), std::min(media[2] - dx1, media[2]),
             std::min(media[3] - dy1, media[3])};
      if (box[2] - box[0] < kMinCropExtent || box[3] - box[1] < kMinCropExtent) {
        return pages_refused("crop: the margins leave page " + std::to_string(p + 1) + " with no area");
      }
    }
    // Uncropping a page that inherits its crop box writes the media box as its own.
    const bool has_after = !clear || crop_box_inherited(rec);
    if (has_after == rec.has_crop_box && (!has_after || same_box(rec.crop_box, box))) continue;
    JournalEntry e;
    e.kind = JournalEntry::PageCrop;
    e.crop_page = record;
    e.crop_had_before = rec.has_crop_box;
    e.crop_before = rec.crop_box;
    e.crop_edited_before = rec.crop_edited;
    e.crop_had_after = has_after;
    e.crop_after = box;
    e.crop_edited_after = true;
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return pages_refused("crop: those pages already have exactly this crop");

  JournalStep step;
  step.label = entries.size() == 1 ? "Crop Page" : "Crop Pages";
  step.entries = std::move(entries);
  PagesResult r;
  r.label = step.label;
  r.count = static_cast<int32_t>(step.entries.size());
  doc.journal().commit(doc, std::move(step));
  r.ok = true;
  return r;
}

PageMargins crop_margins_of(const Doc& doc, int record) {
  PageMargins out;
  if (record < 0 || static_cast<size_t>(record) >= doc.model.pages.size()) return out;
  const PageRec& rec = doc.model.pages[record];
  if (!rec.has_crop_box) return out;
  const Box& M = rec.media_box;
  const Box& C = rec.crop_box;
  const double x0 = C[0] - M[0], y0 = C[1] - M[1], x1 = M[2] - C[2], y1 = M[3] - C[3];
  switch (rec.rotation) {
    case 90: out = {x0, y0, x1, y1}; break;
    case 180: out = {y0, x1, y1, x0}; break;
    case 270: out = {x1, y1, x0, y0}; break;
    default: out = {y1, x0, y0, x1}; break;
  }
  return out;
}

void crop_remaining_size(const Doc& doc, int record, const PageMargins& m, double* width, double* height) {
  double w = 0, h = 0;
  if (record >= 0 && static_cast<size_t>(record) < doc.model.pages.size()) {
    const PageRec& rec = doc.model.pages[record];
    w = rec.width - m.left - m.right;
    h = rec.height - m.top - m.bottom;
  }
  if (width) *width = w;
  if (height) *height = h;
}

}  // namespace pdfm
