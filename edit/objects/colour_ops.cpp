/*
 * Turns colour values into content-stream operator text, and tests whether colour spaces already
 * in a PDF can carry a given colour. The writers either select a named colour-space resource
 * before the operands or use a device operator that selects its own space. The matchers read the
 * arrays of QPDF objects and treat an unreadable one as no match. No state is kept between calls.
 */
#include "edit/objects/colour_ops.h"

#include <exception>

#include "edit/objects/prepare.h"
#include "pdf/colour/colour_space.h"
#include "pdf/model/format_number.h"

namespace pdfw {
namespace {

// Adds no trailing space, and an empty vector gives an empty string, which paint_operator_text
// relies on to detect missing operands.
std::string joined_numbers(const std::vector<double>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ' ';
    out += pdfc::format_number(values[i]);
  }
  return out;
}

}  // namespace

std::string colour_operator_text(const colr::ColorSpec& colour, const PageColourSpace& space, bool fill) {
  const std::string comps = joined_numbers(colour.comps);
  // A named space takes two operators: one selects it, the next sets the components. A stroke of
  // {0.2, 0.4} in /CS1 without use_scn gives "/CS1 CS 0.2 0.4 SC".
  if (!space.name.empty()) {
    const char* op = space.use_scn ? (fill ? "scn" : "SCN") : (fill ? "sc" : "SC");
    return space.name + (fill ? " cs " : " CS ") + comps + " " + op + "\n";
  }
  const char* op = nullptr;
  switch (colour.family) {
    case colr::SpecFamily::Gray: op = fill ? "g" : "G"; break;
    case colr::SpecFamily::Rgb: op = fill ? "rg" : "RG"; break;
    case colr::SpecFamily::Cmyk: op = fill ? "k" : "K"; break;
    // Unlike g, rg and k, scn does not select a space, so an unnamed colour of another family is
    // read in whichever space is current.
    default: op = fill ? "scn" : "SCN"; break;
  }
  return comps + " " + op + "\n";
}

bool paint_operator_text(const pdfc::Paint& paint, bool fill, std::string& out) {
  const std::string comps = joined_numbers(paint.comps);
  if (!paint.cs_name.empty()) {
    std::string operands = comps;
    // The pattern name must follow the components: {1, 0, 0} with /P1 gives "1 0 0 /P1 scn", and a
    // pattern without components gives "/P1 scn".
    if (!paint.pattern.empty()) {
      if (!operands.empty()) operands += ' ';
      operands += paint.pattern;
    }
    // Tested before the first append, so that a failure leaves `out` as it was.
    if (operands.empty()) return false;
    out += paint.cs_name + (fill ? " cs\n" : " CS\n");
    out += operands + (fill ? " scn\n" : " SCN\n");
    return true;
  }
  const char* op = nullptr;
  if (paint.kind == pdfc::CsSpace::DeviceGray && paint.comps.size() == 1)
    op = fill ? "g" : "G";
  else if (paint.kind == pdfc::CsSpace::DeviceRGB && paint.comps.size() == 3)
    op = fill ? "rg" : "RG";
  else if (paint.kind == pdfc::CsSpace::DeviceCMYK && paint.comps.size() == 4)
    op = fill ? "k" : "K";
  if (!op) return false;
  out += comps + " " + op + "\n";
  return true;
}

bool check_component_count(const colr::ColorSpec& colour, size_t expected, WbResult& result) {
  if (colour.comps.size() == expected) return true;
  result = WbResult::refused(Refusal::unsupported_paint, "component count does not match the space (" +
                                                             std::to_string(colour.comps.size()) + " given, " +
                                                             std::to_string(expected) + " expected)");
  return false;
}

bool colour_space_matches(pdfc::CsSpace kind, const std::vector<double>& components,
                          const std::vector<std::string>& colorants, QPDFObjectHandle candidate, std::string* why) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  const pdfm::ColorSpaceRef parsed = pdfm::parse_color_space(nullptr, candidate, nullptr);
  if (cs_space_of_ref(static_cast<int32_t>(parsed.family)) != kind) return fail("family differs");
  // The sign is tested first because a negative count cast to size_t would become a huge number.
  // Component values are not checked against any range.
  if (parsed.ncomps < 0 || static_cast<size_t>(parsed.ncomps) != components.size())
    return fail("component count differs");
  // Order counts, since each component is the tint of the colorant at the same position: [/Cyan
  // /Gold] does not match [/Gold /Cyan]. An empty wanted list skips the test.
  if ((kind == pdfc::CsSpace::Separation || kind == pdfc::CsSpace::DeviceN) && !colorants.empty() &&
      colorant_names(candidate) != colorants)
    return fail("colorant names differ");
  return true;
}

std::vector<std::string> colorant_names(QPDFObjectHandle space) {
  std::vector<std::string> out;
  try {
    if (!space.isArray() || space.getArrayNItems() < 2) return out;
    QPDFObjectHandle head = space.getArrayItem(0);
    if (!head.isName()) return out;
    QPDFObjectHandle second = space.getArrayItem(1);
    if (head.getName() == "/Separation") {
      if (second.isName()) out.push_back(second.getName());
    } else if (head.getName() == "/DeviceN") {
      if (!second.isArray()) return out;
      const int n = second.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = second.getArrayItem(i);
        // One item that is not a name discards the whole list, so a partial list is not mistaken
        // for a complete one.
        if (!item.isName()) return {};
        out.push_back(item.getName());
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

bool find_separation_space(pdfm::Doc& doc, const std::string& colorant, int* object, int* generation) {
  if (!doc.qpdf) return false;
  // Both "/Spot" and "Spot" become "Spot", which is compared with the array's name from its second
  // character on.
  const std::string wanted = !colorant.empty() && colorant[0] == '/' ? colorant.substr(1) : colorant;
  try {
    // The first match wins. A space written directly inside a resource dictionary is not found,
    // because it is not an object of its own.
    for (QPDFObjectHandle o : doc.qpdf->getAllObjects()) {
      if (!o.isArray() || o.getArrayNItems() < 4) continue;
      QPDFObjectHandle head = o.getArrayItem(0);
      QPDFObjectHandle name = o.getArrayItem(1);
      if (!head.isName() || head.getName() != "/Separation" || !name.isName()) continue;
      const std::string n = name.getName();
      if (n.size() < 1 || n.compare(1, std::string::npos, wanted) != 0) continue;
      if (object) *object = o.getObjectID();
      if (generation) *generation = o.getGeneration();
      return true;
    }
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

// Pattern has no number among these families, so it is never the result.
pdfc::CsSpace cs_space_of_family(int32_t family) {
  switch (family) {
    case 0: return pdfc::CsSpace::DeviceGray;
    case 1: return pdfc::CsSpace::DeviceRGB;
    case 2: return pdfc::CsSpace::DeviceCMYK;
    case 3: return pdfc::CsSpace::ICCBased;
    case 4: return pdfc::CsSpace::Lab;
    case 5: return pdfc::CsSpace::Separation;
    case 6: return pdfc::CsSpace::DeviceN;
    case 7: return pdfc::CsSpace::Indexed;
    default: return pdfc::CsSpace::Unknown;
  }
}

}  // namespace pdfw
