// Whether a document is an RGB or a CMYK document: output intents first, then the colour
// spaces of page resources and the colour operators of page content and form XObjects,
// stopping at the first sign of CMYK.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/content.h"
#include "pdf/model/doc.h"

namespace pdfm {

struct ColourCensus {
  std::int32_t cmyk = 0;  // uses of CMYK-like spaces or operators
  std::int32_t rgb = 0;
  std::int32_t gray = 0;
  bool cmyk_intent = false;  // an output intent's profile has four components
  bool rgb_intent = false;   // ... three components
  std::vector<std::string> notes;
  std::uint64_t form_bytes = 0;  // decoded form content read, bounded per census
  // Pages whose colour spaces were counted as those of a page read before them with the same
  // key (page_spaces.h), not read again.
  std::int32_t pages_shared = 0;
};

inline constexpr int kColourModeCmyk = 1;
inline constexpr int kColourModeRgb = 0;
inline constexpr int kColourModeUndetermined = 3;

// 1 CMYK, 0 RGB, 3 undetermined. `census` may be null; it is reset first. Parses the content
// of at most the first 32 pages (stored in their page records); the later pages' resources are
// read through the walk reader, so that their maps are not left built, and a later page whose
// colour spaces are those of a page read before it (page_spaces.h) is counted as that one. With
// `safe_point`, asked before each page read and every few hundred pages counted so: when it
// answers false, `stopped` is set and the answer is undetermined.
int document_colour_mode(Doc& doc, ColourCensus* census, const std::function<bool()>& safe_point = {},
                         bool* stopped = nullptr);

void census_output_intents(QPDF& qpdf, ColourCensus& census);
void census_colour_spaces(QPDF& qpdf, QPDFObjectHandle colour_space_dict, ColourCensus& census);
void census_resources(QPDF& qpdf, QPDFObjectHandle resources, ColourCensus& census, int depth,
                      std::set<QPDFObjGen>& seen_forms);
void census_colour_ops(const pdfc::ContentList& content, ColourCensus& census);

}  // namespace pdfm
