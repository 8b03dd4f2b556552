/*
 * Decides whether a document is CMYK, RGB or undetermined by adding up colour uses in one
 * ColourCensus. document_colour_mode drives the rest: an output intent can settle the answer at
 * once, otherwise the pages are walked in order and their colour spaces, content operators and
 * form XObjects feed the same counters. The set of seen forms is shared between the page loop and
 * the recursion through form resources, so a form reached twice counts once. Exceptions while
 * output intents or forms are read become notes, and the scan goes on.
 */
#include "pdf/colour/census.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "pdf/colour/colour_space.h"
#include "pdf/colour/limits.h"
#include "pdf/colour/page_spaces.h"
#include "pdf/colour/stream_data.h"
#include "pdf/model/walk_reader.h"

namespace pdfm {
namespace {

// Separation and DeviceN count as CMYK whatever their alternate space is. An ICC space goes by its
// component count, so one with a rejected /N, which the parser returns with 0 components, adds
// nothing. Lab, Indexed, Pattern and Unknown add nothing either; the reference does not carry the
// base of an Indexed space.
void classify(const ColorSpaceRef& r, ColourCensus& c) {
  switch (r.family) {
    case CsFamily::DeviceCMYK:
    case CsFamily::Separation:
    case CsFamily::DeviceN: ++c.cmyk; return;
    case CsFamily::DeviceRGB:
    case CsFamily::CalRGB: ++c.rgb; return;
    case CsFamily::DeviceGray:
    case CsFamily::CalGray: ++c.gray; return;
    case CsFamily::ICCBased:
      if (r.ncomps == 4) ++c.cmyk;
      else if (r.ncomps == 3) ++c.rgb;
      else if (r.ncomps == 1) ++c.gray;
      return;
    default: return;
  }
}

bool is_form(QPDFObjectHandle x) {
  return x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form");
}

void census_form_content(QPDFObjectHandle form, ColourCensus& census) {
  // The min keeps the unsigned subtraction from wrapping once the total has passed the budget. A
  // form may then read the smaller of what is left and the limit for one form; a spent budget
  // throws, which the callers turn into a note.
  const std::uint64_t left = colr::limits::kCensusTotalFormBytes - std::min(census.form_bytes, colr::limits::kCensusTotalFormBytes);
  if (left == 0) throw std::runtime_error("form content budget of the census spent");
  std::string data;
  colr::read_stream_data(form, static_cast<std::size_t>(std::min<std::uint64_t>(left, colr::limits::kCensusFormBytes)),
                         &data, &census.form_bytes);
  census_colour_ops(pdfc::parse_content(data), census);
}

// What one page's colour spaces add to a census, kept for the pages of the same key.
void add_to(ColourCensus& census, const ColourCensus& page) {
  // The intent flags, form_bytes and pages_shared stay out: the page census built in
  // document_colour_mode gets its contents from classify and the parser's notes alone.
  census.cmyk += page.cmyk;
  census.rgb += page.rgb;
  census.gray += page.gray;
  census.notes.insert(census.notes.end(), page.notes.begin(), page.notes.end());
}

}  // namespace

void census_output_intents(QPDF& qpdf, ColourCensus& census) {
  QPDFObjectHandle intents = qpdf.getRoot().getKey("/OutputIntents");
  if (!intents.isArray()) return;
  const int n = intents.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle oi = intents.getArrayItem(i);
    if (!oi.isDictionary()) continue;
    QPDFObjectHandle profile = oi.getKey("/DestOutputProfile");
    if (!profile.isStream()) continue;
    QPDFObjectHandle comps = profile.getDict().getKey("/N");
    if (!comps.isInteger()) continue;
    // Both flags can end up set when several intents differ; document_colour_mode then tests CMYK
    // first. A one-component profile sets neither.
    if (comps.getIntValue() == 3) census.rgb_intent = true;
    if (comps.getIntValue() == 4) census.cmyk_intent = true;
  }
}

void census_colour_spaces(QPDF& qpdf, QPDFObjectHandle dict, ColourCensus& census) {
  if (!dict.isDictionary()) return;
  for (const std::string& key : dict.getKeys())
    classify(parse_color_space(&qpdf, dict.getKey(key), &census.notes), census);
}

void census_resources(QPDF& qpdf, QPDFObjectHandle resources, ColourCensus& census, int depth,
                      std::set<QPDFObjGen>& seen_forms) {
  if (!resources.isDictionary() || depth > colr::limits::kCensusFormDepth) return;
  census_colour_spaces(qpdf, resources.getKey("/ColorSpace"), census);
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return;
  for (const std::string& name : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(name);
    if (!is_form(x)) continue;
    // Inserting before the form is read ends cycles: a form that names itself is found here on the
    // second visit.
    if (!seen_forms.insert(x.getObjGen()).second) continue;
    try {
      census_form_content(x, census);
    } catch (const std::exception& e) {
      census.notes.push_back("form xobject " + name + " undecodable: " + e.what());
    }
    // Outside the try, so the resources are still searched when the content could not be decoded.
    census_resources(qpdf, x.getDict().getKey("/Resources"), census, depth + 1, seen_forms);
  }
}

void census_colour_ops(const pdfc::ContentList& content, ColourCensus& census) {
  using pdfc::OpCode;
  for (const pdfc::Op& op : content.ops) {
    switch (op.code) {
      case OpCode::K:
      case OpCode::k: ++census.cmyk; break;
      case OpCode::RG:
      case OpCode::rg: ++census.rgb; break;
      case OpCode::G:
      case OpCode::g: ++census.gray; break;
      case OpCode::CS:
      case OpCode::cs: {
        // The last operand names the space. A resource name such as /CS0 matches none of the tests
        // below and adds nothing here; its definition is counted from the resources.
        if (op.operands.empty() || op.operands.back().kind != pdfc::OperandKind::Name) break;
        const std::string& n = op.operands.back().value;
        if (n == "/DeviceCMYK") ++census.cmyk;
        else if (n == "/DeviceRGB" || n == "/CalRGB") ++census.rgb;
        else if (n == "/DeviceGray" || n == "/CalGray") ++census.gray;
        break;
      }
      default: break;
    }
  }
}

int document_colour_mode(Doc& doc, ColourCensus* out, const std::function<bool()>& safe_point, bool* stopped) {
  if (stopped) *stopped = false;
  ColourCensus local;
  ColourCensus& census = out ? *out : local;
  census = ColourCensus();
  if (!doc.qpdf) return kColourModeUndetermined;
  QPDF& qpdf = *doc.qpdf;
  try {
    census_output_intents(qpdf, census);
  } catch (const std::exception& e) {
    census.notes.push_back(std::string("output intent scan: ") + e.what());
  }
  if (census.cmyk_intent) return kColourModeCmyk;
  if (census.rgb_intent) return kColourModeRgb;

  std::set<QPDFObjGen> seen_forms;
  // What the colour spaces of the pages read after the first few add, by what decides them.
  std::unordered_map<std::string, ColourCensus> by_key;
  std::size_t key_bytes = 0;
  std::string key;
  int visited = 0;
  std::size_t shared_run = 0;
  // True means stop. Without a safe_point the scan is not interrupted.
  const auto stop_here = [&] {
    if (!safe_point || safe_point()) return false;
    if (stopped) *stopped = true;
    return true;
  };
  for (std::int32_t index : doc.model.page_order) {
    if (index < 0 || static_cast<std::size_t>(index) >= doc.model.pages.size()) continue;
    ++visited;
    if (visited > colr::limits::kCensusContentPages) {
      // Only the colour spaces are read of these pages: nothing of them is kept.
      const PageRec& rec = doc.model.pages[static_cast<std::size_t>(index)];
      const bool keyed = page_spaces_key(doc, rec, &key);
      // A page without a key is treated as a miss and read in full.
      if (const auto shared = keyed ? by_key.find(key) : by_key.end(); shared != by_key.end()) {
        // shared_run runs on over the whole scan, and the short circuit asks safe_point only when
        // it reaches a multiple of the interval.
        if (++shared_run % colr::limits::kSharedPagesBetweenSafePoints == 0 && stop_here())
          return kColourModeUndetermined;
        add_to(census, shared->second);
        ++census.pages_shared;
      } else {
        if (stop_here()) return kColourModeUndetermined;
        ColourCensus page;
        const WalkRead walking(doc);
        pdfi::ResScope scratch;
        const pdfi::ResScope& resources = walk_resources(doc, rec, scratch) ? scratch : rec.resources_unkept(scratch);
        for (const auto& [name, entry] : resources.colorspace)
          classify(parse_color_space(&qpdf, QPDFObjectHandle(entry.handle), &page.notes), page);
        // Must come before the move into by_key below, which may leave the notes of page empty.
        add_to(census, page);
        // key_bytes grows even for a key that is not kept, so once the limit is passed no further
        // page is stored. Keys already in the map still match later pages.
        if (keyed && (key_bytes += key.size()) <= colr::limits::kPageSpacesKeptBytes)
          by_key.emplace(key, std::move(page));
      }
      if (census.cmyk > 0) return kColourModeCmyk;
      continue;
    }
    if (stop_here()) return kColourModeUndetermined;
    {
      const PageRec& rec = doc.model.pages[static_cast<std::size_t>(index)];
      for (const auto& [name, entry] : rec.resources().colorspace)
        classify(parse_color_space(&qpdf, QPDFObjectHandle(entry.handle), &census.notes), census);
    }
    if (census.cmyk > 0) return kColourModeCmyk;
    std::string error;
    if (doc.parse_page(index, &error)) {
      census_colour_ops(doc.model.pages[static_cast<std::size_t>(index)].content, census);
    } else if (!error.empty()) {
      census.notes.push_back("page parse: " + error);
    }
    // Looked up again rather than held across parse_page, which stores the content in the page
    // record.
    const PageRec& rec = doc.model.pages[static_cast<std::size_t>(index)];
    for (const auto& [name, entry] : rec.resources().xobject) {
      try {
        QPDFObjectHandle form = entry.handle;
        if (!is_form(form)) continue;
        if (!seen_forms.insert(form.getObjGen()).second) continue;
        // The inner try covers the content alone, so a form that fails to decode still has its
        // resources read; the outer one catches what else goes wrong with this form.
        try {
          census_form_content(form, census);
        } catch (const std::exception& e) {
          census.notes.push_back("page form xobject " + name + " undecodable: " + e.what());
        }
        census_resources(qpdf, form.getDict().getKey("/Resources"), census, 1, seen_forms);
      } catch (const std::exception& e) {
        census.notes.push_back("page form xobject " + name + " undecodable: " + e.what());
      }
    }
    if (census.cmyk > 0) return kColourModeCmyk;
  }
  if (census.cmyk > 0) return kColourModeCmyk;
  // Gray alone does not decide: gray 40 with rgb 0 gives 3, while a single RGB use gives 0.
  if (census.rgb == 0) return kColourModeUndetermined;
  return kColourModeRgb;
}

}  // namespace pdfm
