// Cropping pages by margins measured on the page as displayed (after its rotation), as one
// undoable step; the crop box reaches the page dictionary when the document is saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace pdfm {

// Points from each displayed side inward.
struct PageMargins {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

struct PagesResult {
  bool ok = false;
  std::string error;  // "pdf: " and the reason on refusal
  std::string label;
  int32_t count = 0;  // pages whose crop changed
};

PagesResult pages_refused(const std::string& message);

// Sets the crop of the pages at `positions` to the media box less the margins; margins all
// (nearly) 0 uncrop. Margins always count from the media box: a cropped page is re-cropped,
// not cropped further.
PagesResult crop(Doc& doc, const std::vector<int32_t>& positions, const PageMargins& margins);

// The crop of page record `record` read back as margins; all 0 without a crop box.
PageMargins crop_margins_of(const Doc& doc, int record);

// The displayed size that `margins` would leave of page record `record`; 0 x 0 for a record
// that does not exist. Either output may be null.
void crop_remaining_size(const Doc& doc, int record, const PageMargins& margins, double* width, double* height);

}  // namespace pdfm
