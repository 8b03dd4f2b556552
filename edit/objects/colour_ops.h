// Colour operands as the colour edits write them, and the matching of existing colour spaces
// that lets an edit reuse what a page or document already defines before it mints a new one.
//
// Three numberings of colour families meet here: colr::ColorSpec families (0 Gray, 1 RGB,
// 2 CMYK, 3 ICC, 4 Lab, 5 Separation, 6 DeviceN, 7 Indexed), pdfc::CsSpace and the kinds of
// pdfm::ColorSpaceRef (both 0 DeviceGray ... 10 Pattern, 11 Unknown).
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/objects/wb_result.h"
#include "pdf/colour/converter.h"
#include "pdf/model/doc.h"
#include "pdf/model/gstate.h"

namespace pdfw {

// The page colour space a new colour is set in: its resource name (empty for a device family
// set without a resource) and whether components are set with scn/SCN rather than sc/SC.
struct PageColourSpace {
  std::string name;
  bool use_scn = false;
};

// The operator line that sets `colour` in `space`: "/CS0 cs 0.5 scn\n", "1 0 0 RG\n", ...
std::string colour_operator_text(const colr::ColorSpec& colour, const PageColourSpace& space, bool fill);

// Appends to `out` the operators that re-establish a snapshot paint; false, appending nothing,
// when the paint cannot be written (no operands in a named space, a device family whose
// component count does not match, any other family without a name).
bool paint_operator_text(const pdfc::Paint& paint, bool fill, std::string& out);

// True when `colour` has exactly `expected` components; otherwise `result` becomes an
// unsupported-paint refusal naming both counts.
bool check_component_count(const colr::ColorSpec& colour, size_t expected, WbResult& result);

// Whether the colour-space object `candidate` can carry a colour of `kind` with `components`
// and, for Separation and DeviceN with wanted names, exactly those colorants (names with their
// slash). Otherwise `*why` says what differs.
bool colour_space_matches(pdfc::CsSpace kind, const std::vector<double>& components,
                          const std::vector<std::string>& colorants, QPDFObjectHandle candidate, std::string* why);

// The colorant names of a /Separation or /DeviceN array, with their slashes; empty otherwise.
std::vector<std::string> colorant_names(QPDFObjectHandle space);

// Whether the document holds, as an indirect object, a /Separation array of at least four
// items for `colorant` (with or without its slash); its number and generation when asked.
bool find_separation_space(pdfm::Doc& doc, const std::string& colorant, int* object = nullptr,
                           int* generation = nullptr);

// The pdfc::CsSpace of a colr::ColorSpec family; Unknown for a value outside 0..7.
pdfc::CsSpace cs_space_of_family(int32_t family);

}  // namespace pdfw
