/*
 * Turns a page's raw /Rotate, /MediaBox and /CropBox values into the geometry of a PageRec, and
 * gathers the resources a page can name from itself and its ancestors. Geometry runs in one pass:
 * rotation first, then the media box, then the crop box clipped to that media box, and last the
 * displayed size. Unusable values are replaced or dropped, with flags on the record and, for some,
 * a note. Resources are visited from the page outwards, either by following /Parent or along a
 * list of ancestors already read.
 */
#include "pdf/model/page_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "pdf/model/limits.h"

namespace pdfm {
namespace {

constexpr Box kUsLetter{0, 0, 612, 792};

// Four finite numbers, or false.
bool read_box(QPDFObjectHandle h, Box* out) {
  if (!h.isArray() || h.getArrayNItems() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = h.getArrayItem(i);
    if (!item.isNumber()) return false;
    const double v = item.getNumericValue();
    if (!std::isfinite(v)) return false;
    (*out)[i] = v;
  }
  return true;
}

void note(std::vector<std::string>* notes, size_t page_index, const char* message) {
  if (notes) notes->push_back(page_note(page_index, message));
}

}  // namespace

std::string page_note(size_t page_index, const std::string& message) {
  // The extra byte holds the terminator; snprintf cuts a longer message instead of overrunning the
  // buffer.
  char buf[kPageNoteMax + 1];
  std::snprintf(buf, sizeof buf, "page %zu: %s", page_index, message.c_str());
  return buf;
}

// Rotation and media_box must be final before this runs; the crop box plays no part in the size.
int PageRec::update_size() {
  const double w = media_box[2] - media_box[0];
  const double h = media_box[3] - media_box[1];
  if (rotation == 90 || rotation == 270) {
    width = h;
    height = w;
  } else {
    width = w;
    height = h;
  }
  return rotation;
}

void apply_page_boxes(QPDFObjectHandle rotate, QPDFObjectHandle media_box, QPDFObjectHandle crop_box,
                      PageRec& rec, std::vector<std::string>* notes, size_t page_index) {
  rec.rotation = 0;
  rec.declared_rotation = 0;
  if (rotate.isInteger()) {
    // The remainder keeps the sign of the dividend, so -90 stays -90 and becomes 270 below, while
    // 450 becomes 90.
    long long r = rotate.getIntValue() % 360;
    if (r < 0) r += 360;
    if (r % 90 == 0) {
      rec.rotation = static_cast<int32_t>(r);
      rec.declared_rotation = rec.rotation;
    } else {
      // -1 records that an integer such as 45 was present but illegal; the page itself stays at
      // rotation 0.
      rec.declared_rotation = -1;
      note(notes, page_index, "illegal /Rotate ignored");
    }
  }

  rec.media_box_replaced = false;
  rec.crop_box_replaced = false;
  Box m = kUsLetter;
  if (!read_box(media_box, &m)) {
    // read_box writes as it goes, so a failure at the third number leaves two foreign values in m.
    m = kUsLetter;
    rec.media_box_replaced = true;
    note(notes, page_index, "missing/malformed /MediaBox, defaulted to US Letter");
  }
  // A box whose extent overflows to infinity is as unusable as an empty one.
  const double mw = std::fabs(m[2] - m[0]), mh = std::fabs(m[3] - m[1]);
  if (!(mw > 0) || !(mh > 0) || !std::isfinite(mw) || !std::isfinite(mh)) {
    note(notes, page_index, "degenerate /MediaBox, defaulted to US Letter");
    m = kUsLetter;
    rec.media_box_replaced = true;
  }
  // No note is added for this, so open_first_page, which gives up on any note, still accepts such
  // a page.
  if (m[0] > m[2] || m[1] > m[3]) rec.media_box_replaced = true;  // inverted: shown normalised
  rec.media_box = {std::min(m[0], m[2]), std::min(m[1], m[3]), std::max(m[0], m[2]), std::max(m[1], m[3])};

  rec.has_crop_box = false;
  rec.crop_box = Box{};
  Box c{};
  if (read_box(crop_box, &c)) {
    // With media box 0 0 612 792, a crop box of -10 700 300 900 becomes 0 700 300 792; one wholly
    // outside ends with left >= right or bottom >= top and is dropped.
    const double left = std::max(rec.media_box[0], std::min(c[0], c[2]));
    const double right = std::min(rec.media_box[2], std::max(c[0], c[2]));
    const double bottom = std::max(rec.media_box[1], std::min(c[1], c[3]));
    const double top = std::min(rec.media_box[3], std::max(c[1], c[3]));
    if (left < right && bottom < top) {
      rec.has_crop_box = true;
      rec.crop_box = {left, bottom, right, top};
      rec.crop_box_replaced = c[0] > c[2] || c[1] > c[3];
    } else {
      rec.crop_box_replaced = true;
      note(notes, page_index, "degenerate /CropBox ignored (crop box = media box)");
    }
  } else if (crop_box.isInitialized() && !crop_box.isNull()) {
    rec.crop_box_replaced = true;  // a /CropBox that is not four numbers: none is shown
  }
  rec.update_size();
}

void collect_resources_from(QPDFObjectHandle resources, QPDFObjectHandle parent, pdfi::ResScope& scope) {
  QPDFObjectHandle res = resources;
  QPDFObjectHandle node = parent;
  // Level 0 is the page itself, and the bound also ends a /Parent chain that loops.
  for (int level = 0; level < kMaxParentDepth; ++level) {
    if (res.isDictionary()) {
      for (const char* category : pdfi::kResourceCategories) {
        pdfp::fill_scope_map(res, category, *scope.map_for(category));
      }
    }
    if (level + 1 >= kMaxParentDepth || !node.isDictionary()) break;
    res = node.getKey("/Resources");
    node = node.getKey("/Parent");
  }
}

void collect_resources_along(QPDFObjectHandle resources, const std::vector<QPDFObjectHandle>& ancestors,
                             pdfi::ResScope& scope) {
  const size_t levels = std::min<size_t>(ancestors.size(), kMaxParentDepth - 1);
  // Level 0 is the page's own value, so ancestors are read at level - 1; a missing dictionary is
  // skipped without ending the walk.
  for (size_t level = 0; level <= levels; ++level) {
    QPDFObjectHandle res = level == 0 ? resources : ancestors[level - 1];
    if (!res.isDictionary()) continue;
    for (const char* category : pdfi::kResourceCategories) pdfp::fill_scope_map(res, category, *scope.map_for(category));
  }
}

void collect_inherited_resources(QPDFObjectHandle page, pdfi::ResScope& scope) {
  if (!page.isDictionary()) return;
  collect_resources_from(page.getKey("/Resources"), page.getKey("/Parent"), scope);
}

}  // namespace pdfm
