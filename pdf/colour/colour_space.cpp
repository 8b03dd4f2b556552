/*
 * Turns a QPDF colour-space object into a ColorSpaceRef by matching its name or the leading name
 * of its array. The public functions wrap the recursive parse_at, which calls itself for nested
 * spaces with the depth raised by one, and they turn exceptions into a message and an Unknown
 * result. Nested results are not kept: they are tested for Unknown and then dropped, so a bad base
 * or alternate costs a message but not the outer family.
 */
#include "pdf/colour/colour_space.h"

#include <exception>

#include "pdf/colour/limits.h"

namespace pdfm {
namespace {

void note(std::vector<std::string>* messages, std::string text) {
  if (messages) messages->push_back(std::move(text));
}

ColorSpaceRef make(CsFamily f, std::int32_t ncomps, QPDFObjectHandle& cs) {
  ColorSpaceRef r;
  r.family = f;
  r.ncomps = ncomps;
  // A direct object has no number of its own, so objid and gen keep their 0.
  if (cs.isIndirect()) {
    r.objid = cs.getObjectID();
    r.gen = cs.getGeneration();
  }
  return r;
}

ColorSpaceRef parse_at(void* context, QPDFObjectHandle cs, std::vector<std::string>* messages, std::int32_t d) {
  // This is what ends a cycle. An Indexed space that names itself as base is refused at depth 17,
  // the level above notes an unresolvable base, and the levels further out succeed, so the caller
  // gets Indexed and two messages.
  if (d > colr::limits::kColorSpaceDepth) {
    note(messages, "colorspace: nesting too deep (cycle?)");
    return {};
  }
  if (cs.isName()) {
    const std::string n = cs.getName();
    if (n == "/DeviceGray" || n == "/G") return make(CsFamily::DeviceGray, 1, cs);
    if (n == "/DeviceRGB" || n == "/RGB") return make(CsFamily::DeviceRGB, 3, cs);
    if (n == "/DeviceCMYK" || n == "/CMYK") return make(CsFamily::DeviceCMYK, 4, cs);
    if (n == "/Pattern") return make(CsFamily::Pattern, 0, cs);
    note(messages, "colorspace: unknown name " + n);
    return {};
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1) {
    note(messages, "colorspace: neither name nor array");
    return {};
  }
  const int n = cs.getArrayNItems();
  QPDFObjectHandle head = cs.getArrayItem(0);
  if (!head.isName()) {
    note(messages, "colorspace: array without a leading name");
    return {};
  }
  const std::string name = head.getName();
  auto nested_failed = [&](int index) {
    // An ICCBased space with an illegal /N does not count as failed here, since its family is
    // still ICCBased.
    return parse_at(context, cs.getArrayItem(index), messages, d + 1).family == CsFamily::Unknown;
  };
  if (name == "/ICCBased") {
    if (n < 2 || !cs.getArrayItem(1).isStream()) {
      note(messages, "colorspace: ICCBased without a stream operand");
      return {};
    }
    QPDFObjectHandle nn = cs.getArrayItem(1).getDict().getKey("/N");
    if (nn.isInteger()) {
      const long long v = nn.getIntValue();
      if (v == 1 || v == 3 || v == 4) return make(CsFamily::ICCBased, static_cast<std::int32_t>(v), cs);
    }
    note(messages, "colorspace: ICCBased stream with missing/illegal /N");
    // The family is kept with 0 components: /N 2 gives ICCBased with ncomps 0, which callers must
    // handle as an unknown count.
    return make(CsFamily::ICCBased, 0, cs);
  }
  if (name == "/Indexed" || name == "/I") {
    if (n != 4) {
      note(messages, "colorspace: Indexed with wrong arity");
      return {};
    }
    if (nested_failed(1)) note(messages, "colorspace: Indexed over unresolvable base");
    // One component, the index itself, whatever the base has.
    return make(CsFamily::Indexed, 1, cs);
  }
  if (name == "/Separation") {
    if (n != 4 || !cs.getArrayItem(1).isName()) {
      note(messages, "colorspace: Separation with wrong shape");
      return {};
    }
    if (nested_failed(2)) note(messages, "colorspace: Separation with unresolvable alternate");
    return make(CsFamily::Separation, 1, cs);
  }
  if (name == "/DeviceN") {
    bool ok = (n == 4 || n == 5);
    // With a wrong arity item 1 may not exist, so a null stands in and the shape test below fails
    // without reading past the array.
    QPDFObjectHandle names = ok ? cs.getArrayItem(1) : QPDFObjectHandle::newNull();
    int count = 0;
    if (ok && names.isArray() && names.getArrayNItems() >= 1) {
      count = names.getArrayNItems();
      for (int i = 0; i < count && ok; ++i) ok = names.getArrayItem(i).isName();
    } else {
      ok = false;
    }
    if (!ok) {
      note(messages, "colorspace: DeviceN with wrong shape");
      return {};
    }
    if (nested_failed(2)) note(messages, "colorspace: DeviceN with unresolvable alternate");
    return make(CsFamily::DeviceN, count, cs);
  }
  // For the CIE-based families the name is enough; their parameter dictionary is not looked at.
  if (name == "/CalGray") return make(CsFamily::CalGray, 1, cs);
  if (name == "/CalRGB") return make(CsFamily::CalRGB, 3, cs);
  if (name == "/Lab") return make(CsFamily::Lab, 3, cs);
  if (name == "/Pattern") {
    if (n > 1 && nested_failed(1)) note(messages, "colorspace: Pattern with unresolvable underlying space");
    return make(CsFamily::Pattern, 0, cs);
  }
  // A one-element array such as [/DeviceRGB] means the name inside it. The result then carries the
  // object number of that name, not of the array.
  if (n == 1) return parse_at(context, head, messages, d + 1);
  note(messages, "colorspace: unknown family " + name);
  return {};
}

}  // namespace

const char* color_space_family_name(std::int32_t code) {
  static const char* const kNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
                                       "ICCBased",   "Indexed",   "Separation", "DeviceN", "Pattern"};
  // The bounds match the 11 entries of kNames, so a new family needs both a name there and a
  // higher limit here.
  if (code < 0 || code > 10) return "Unknown";
  return kNames[code];
}

ColorSpaceRef parse_color_space_depth(void* context, QPDFObjectHandle cs, std::vector<std::string>* messages,
                                      std::int32_t depth) {
  try {
    return parse_at(context, cs, messages, depth);
  } catch (const std::exception& e) {
    // A damaged object that QPDF cannot resolve.
    note(messages, std::string("colorspace: unreadable object (") + e.what() + ")");
    return {};
  }
}

ColorSpaceRef parse_color_space(void* context, QPDFObjectHandle cs, std::vector<std::string>* messages) {
  return parse_color_space_depth(context, cs, messages, 0);
}

}  // namespace pdfm
