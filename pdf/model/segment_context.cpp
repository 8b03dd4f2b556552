/*
 * Builds contexts whose lookups turn a resource name into facts about a colour space, an ExtGState
 * or an XObject. A lookup takes three steps: it finds the name in a resource map, resolves the
 * entry's handle through the document, and passes the object to one of the shared readers.
 * make_ctx searches a chain of scopes that the caller keeps alive, while make_segment_context
 * searches one page's maps, read on first need into a cache its lookups share. An object that
 * cannot be resolved becomes null, which the readers take as giving nothing.
 */
#include "pdf/model/segment_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "pdf/model/content_limits.h"
#include "pdf/model/doc.h"
#include "pdf/model/walk_reader.h"

namespace pdfc {
namespace {

// Numeric value of an integer or real object, read without the process locale.
bool numeric(QPDFObjectHandle h, double* out) {
  if (h.isInteger()) {
    *out = static_cast<double>(h.getIntValue());
    return true;
  }
  if (h.isReal()) {
    const std::string s = h.getRealValue();
    const char* p = s.data();
    const char* end = p + s.size();
    // from_chars refuses a leading plus, which a PDF real may have: "+.5" is read from ".5" and
    // gives 0.5.
    if (p != end && *p == '+') ++p;
    double v = 0;
    auto r = std::from_chars(p, end, v, std::chars_format::fixed);
    // `*out` is written on success only, so callers can keep their old value when this fails.
    if (r.ec != std::errc() || r.ptr == p) return false;
    *out = v;
    return true;
  }
  return false;
}

// Takes the full names and the short forms of inline images, with the slash QPDF keeps on names.
// /Pattern has 0 components, as it has no count of its own here. The outputs stay untouched when
// the name is none of these.
bool name_family(const std::string& n, CsSpace* kind, int32_t* comps) {
  if (n == "/DeviceGray" || n == "/G") {
    *kind = CsSpace::DeviceGray;
    *comps = 1;
  } else if (n == "/DeviceRGB" || n == "/RGB") {
    *kind = CsSpace::DeviceRGB;
    *comps = 3;
  } else if (n == "/DeviceCMYK" || n == "/CMYK") {
    *kind = CsSpace::DeviceCMYK;
    *comps = 4;
  } else if (n == "/Pattern") {
    *kind = CsSpace::Pattern;
    *comps = 0;
  } else {
    return false;
  }
  return true;
}

// The caller has checked that the array has at least one item. Each branch checks the shape it
// needs before it writes, so a false return leaves the outputs alone.
bool array_family(QPDFObjectHandle cs, CsSpace* kind, int32_t* comps) {
  const int n = cs.getArrayNItems();
  QPDFObjectHandle head = cs.getArrayItem(0);
  if (!head.isName()) return false;
  const std::string f = head.getName();
  if (f == "/ICCBased") {
    if (n < 2) return false;
    QPDFObjectHandle s = cs.getArrayItem(1);
    if (!s.isStream()) return false;
    QPDFObjectHandle nn = s.getDict().getKey("/N");
    // Only 1, 3 and 4 are accepted as /N. With /N 2, or without /N, the family is still ICCBased
    // but the count is 0: a known family of unknown size.
    long long v = nn.isInteger() ? nn.getIntValue() : 0;
    *kind = CsSpace::ICCBased;
    *comps = (v == 1 || v == 3 || v == 4) ? static_cast<int32_t>(v) : 0;
    return true;
  }
  if (f == "/Indexed" || f == "/I") {
    // One component whatever the base space has, since a colour here is a single index into the
    // table.
    if (n != 4) return false;
    *kind = CsSpace::Indexed;
    *comps = 1;
    return true;
  }
  if (f == "/Separation") {
    if (n != 4 || !cs.getArrayItem(1).isName()) return false;
    *kind = CsSpace::Separation;
    *comps = 1;
    return true;
  }
  if (f == "/DeviceN") {
    // The fifth item is the optional attributes dictionary. The count is the number of colorant
    // names: [/DeviceN [/Cyan /Spot] /DeviceCMYK f] has 2 components, not the 4 of its alternate
    // space.
    if (n != 4 && n != 5) return false;
    QPDFObjectHandle names = cs.getArrayItem(1);
    if (!names.isArray() || names.getArrayNItems() < 1) return false;
    const int count = names.getArrayNItems();
    for (int i = 0; i < count; ++i)
      if (!names.getArrayItem(i).isName()) return false;
    *kind = CsSpace::DeviceN;
    *comps = count;
    return true;
  }
  if (f == "/CalGray") {
    *kind = CsSpace::CalGray;
    *comps = 1;
    return true;
  }
  if (f == "/CalRGB") {
    *kind = CsSpace::CalRGB;
    *comps = 3;
    return true;
  }
  if (f == "/Lab") {
    *kind = CsSpace::Lab;
    *comps = 3;
    return true;
  }
  if (f == "/Pattern") {
    *kind = CsSpace::Pattern;
    *comps = 0;
    return true;
  }
  if (n == 1) return name_family(f, kind, comps);  // [/DeviceRGB] reads like /DeviceRGB
  return false;
}

}  // namespace

void colour_space_family(QPDFObjectHandle cs, CsSpace* kind, int32_t* components) {
  // The result gathers in locals and is handed over at the end, so a throw from QPDF midway gives
  // Unknown with 0 and not half a result. Either output pointer may be null.
  CsSpace k = CsSpace::Unknown;
  int32_t n = 0;
  try {
    bool ok = false;
    if (cs.isName())
      ok = name_family(cs.getName(), &k, &n);
    else if (cs.isArray() && cs.getArrayNItems() >= 1)
      ok = array_family(cs, &k, &n);
    if (!ok) {
      k = CsSpace::Unknown;
      n = 0;
    }
  } catch (const std::exception&) {
    k = CsSpace::Unknown;
    n = 0;
  }
  if (kind) *kind = k;
  if (components) *components = n;
}

void read_ext_gstate(QPDFObjectHandle gs, double* fill_alpha, double* stroke_alpha, std::string* blend_mode) {
  try {
    if (!gs.isDictionary()) return;
    double v;
    // An absent key reads as a null object, which numeric refuses, so the caller's value stands.
    // This lets an ExtGState change only the parameters it names.
    if (fill_alpha && numeric(gs.getKey("/ca"), &v)) *fill_alpha = v;
    if (stroke_alpha && numeric(gs.getKey("/CA"), &v)) *stroke_alpha = v;
    QPDFObjectHandle bm = gs.getKey("/BM");
    if (blend_mode) {
      // Of an array of blend modes only the first is considered: [/Multiply /Normal] gives
      // "/Multiply". A name over the length limit leaves the mode as it was.
      if (bm.isArray() && bm.getArrayNItems() > 0) bm = bm.getArrayItem(0);
      if (bm.isName() && bm.getName().size() <= kMaxStateNameLength) *blend_mode = bm.getName();
    }
  } catch (const std::exception&) {
    // Values read before the failure stay.
  }
}

void read_soft_mask(QPDFObjectHandle gs, bool* soft_mask) {
  try {
    if (!gs.isDictionary() || !soft_mask) return;
    QPDFObjectHandle sm = gs.getKey("/SMask");
    // There are three outcomes: /None clears the flag, a dictionary or any other name sets it, and
    // a missing or differently typed entry leaves the state before in force.
    if (sm.isName())
      *soft_mask = sm.getName() != "/None";
    else if (sm.isDictionary())
      *soft_mask = true;
  } catch (const std::exception&) {
  }
}

void read_line_style(QPDFObjectHandle gs, GStateSnapshot* state) {
  try {
    if (!gs.isDictionary() || !state) return;
    double v;
    // The clamp comes before the cast because converting a double outside the range of int32_t is
    // undefined. 1.9 becomes 1, and 5e12 becomes 1000000000.
    auto whole = [](double x) { return static_cast<int32_t>(std::clamp(std::trunc(x), -1e9, 1e9)); };
    if (numeric(gs.getKey("/LW"), &v)) state->line_width = v;
    if (numeric(gs.getKey("/LC"), &v)) state->line_cap = whole(v);
    if (numeric(gs.getKey("/LJ"), &v)) state->line_join = whole(v);
    if (numeric(gs.getKey("/ML"), &v)) state->miter_limit = v;
    // /D [[dashes] phase], as the d operator takes them.
    QPDFObjectHandle d = gs.getKey("/D");
    // The tests run left to right, so the items are fetched only once the count is known to be 2.
    // The last test leaves the phase in `v`, which must not be reused before it is stored below.
    if (d.isArray() && d.getArrayNItems() == 2 && d.getArrayItem(0).isArray() && numeric(d.getArrayItem(1), &v)) {
      QPDFObjectHandle arr = d.getArrayItem(0);
      if (static_cast<size_t>(arr.getArrayNItems()) <= kMaxDashEntries) {
        // The pattern is built aside and stored together with its phase, so a throw while reading
        // leaves the old pair whole. An empty array is valid and replaces the pattern with an
        // empty one, a solid line.
        std::vector<double> dash;
        for (int i = 0; i < arr.getArrayNItems(); ++i) {
          double e;
          if (numeric(arr.getArrayItem(i), &e)) dash.push_back(e);
        }
        state->dash = std::move(dash);
        state->dash_phase = v;
      }
    }
  } catch (const std::exception&) {
    // Values read before the failure stay.
  }
}

// Kind 0 is an image and 1 a form. Anything else, a stream without a usable /Subtype included,
// comes back as the default XObjInfo.
XObjInfo read_xobject(QPDFObjectHandle xo) {
  XObjInfo info;
  try {
    if (!xo.isStream()) return info;
    QPDFObjectHandle dict = xo.getDict();
    QPDFObjectHandle st = dict.getKey("/Subtype");
    const std::string subtype = st.isName() ? st.getName() : std::string();
    if (subtype == "/Image") {
      info.kind = 0;
      return info;
    }
    if (subtype != "/Form") return info;
    info.kind = 1;
    QPDFObjectHandle bbox = dict.getKey("/BBox");
    if (bbox.isArray() && bbox.getArrayNItems() == 4) {
      double v[4];
      bool ok = true;
      // Stops at the first item that is no number. The rest of `v` is then unset, so it is read
      // only when `ok` holds.
      for (int i = 0; i < 4 && ok; ++i) ok = numeric(bbox.getArrayItem(i), &v[i]);
      if (ok) {
        // A PDF rectangle may give any two opposite corners, so they are sorted: [100 200 0 0]
        // becomes {0, 0, 100, 200}.
        info.bbox = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
        info.has_bbox = true;
      }
    }
    QPDFObjectHandle m = dict.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
      double v[6];
      bool ok = true;
      for (int i = 0; i < 6 && ok; ++i) ok = numeric(m.getArrayItem(i), &v[i]);
      // Taken whole or not at all: one bad item leaves the default matrix.
      if (ok) info.matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
  } catch (const std::exception&) {
    // The info as far as it was filled.
  }
  return info;
}

}  // namespace pdfc

namespace pdfp {
namespace {

using Category = pdfi::ResMap ResScope::*;

// The innermost entry for `name` in the chain, or null. The chain is the caller's; a bound on
// its length keeps a mistaken cycle from hanging the walk.
const pdfm::ResourceRef* find(const ResScope* scope, Category cat, const std::string& name) {
  for (size_t hops = 0; scope && hops < pdfc::kMaxScopeChain; scope = scope->parent, ++hops) {
    const pdfi::ResMap& map = scope->*cat;
    auto it = map.find(name);
    // The pointer leads into the scope's own map, so it holds only while that scope is alive and
    // unchanged.
    if (it != map.end()) return &it->second;
  }
  return nullptr;
}

// A failure to fetch the object turns into null here, so a lookup treats it like an object of the
// wrong type.
QPDFObjectHandle resolve(const pdfm::Doc& doc, const pdfm::ResourceRef& ref) {
  try {
    return doc.mapped_object(ref.handle);
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

}  // namespace

// The maps are copied, so what the page record gains later does not show in a scope made earlier.
ResScope page_scope(const pdfi::ResScope& r) {
  ResScope s;
  s.xobjects = r.xobject;
  s.fonts = r.font;
  s.ext_gstates = r.extgstate;
  s.color_spaces = r.colorspace;
  s.shadings = r.shading;
  s.patterns = r.pattern;
  s.properties = r.properties;
  return s;
}

pdfc::SegmentContext make_ctx(const pdfm::Doc& doc, const std::string& key, const ResScope* scope,
                              const pdfc::GStateSnapshot* start) {
  pdfc::SegmentContext ctx;
  ctx.key = key;
  if (start) ctx.initial = *start;
  const pdfm::Doc* d = &doc;
  // The lookups capture pointers, not copies, and search the chain each time they run.
  ctx.colour_space = [d, scope](const std::string& name, pdfc::CsSpace* kind, int32_t* n) {
    const pdfm::ResourceRef* ref = find(scope, &ResScope::color_spaces, name);
    // A name found nowhere leaves `kind` and `n` as the caller set them. A name found with an
    // unusable value sets Unknown and 0.
    if (ref) pdfc::colour_space_family(resolve(*d, *ref), kind, n);
  };
  ctx.ext_gstate = [d, scope](const std::string& name, double* ca, double* CA, std::string* bm) {
    const pdfm::ResourceRef* ref = find(scope, &ResScope::ext_gstates, name);
    if (ref) pdfc::read_ext_gstate(resolve(*d, *ref), ca, CA, bm);
  };
  ctx.soft_mask = [d, scope](const std::string& name, bool* sm) {
    const pdfm::ResourceRef* ref = find(scope, &ResScope::ext_gstates, name);
    if (ref) pdfc::read_soft_mask(resolve(*d, *ref), sm);
  };
  ctx.line_style = [d, scope](const std::string& name, pdfc::GStateSnapshot* state) {
    const pdfm::ResourceRef* ref = find(scope, &ResScope::ext_gstates, name);
    if (ref) pdfc::read_line_style(resolve(*d, *ref), state);
  };
  ctx.xobject = [d, scope](const std::string& name) {
    const pdfm::ResourceRef* ref = find(scope, &ResScope::xobjects, name);
    return ref ? pdfc::read_xobject(resolve(*d, *ref)) : pdfc::XObjInfo{};
  };
  return ctx;
}

}  // namespace pdfp

namespace pdfw {
namespace {

// The page's maps as a context reads them while the record has built none of its own: read once
// for the context and gone with it (a segmentation of every page, for a find, would otherwise
// leave every page's maps built).
// In a walk over every page they are read through the walk reader, as the page's text is, so that
// the document's QPDF keeps no page's dictionary either (a count over a 20,000-page book left some
// 14 MB of them). Such maps hold the walk reader's objects: read again once it may have gone.
struct UnkeptMaps {
  pdfi::ResScope scope;
  bool read = false;
  const QPDF* walked = nullptr;  // the walk reader they were read through; null: the record
  std::uint64_t readers = 0;     // readers made by then: one made since may sit where it was
};

bool maps_stand(const pdfm::Doc& doc, const UnkeptMaps& unkept) {
  if (!unkept.read) return false;
  // Maps read through the record hold no walk reader's objects, so they stand for the life of the
  // context.
  if (!unkept.walked) return true;
  // Once the walk read has ended walk_qpdf gives null, which differs from `walked`, and the maps
  // are read again.
  return pdfm::walk_qpdf(doc) == unkept.walked && doc.walk_reader.readers_made() == unkept.readers;
}

// The page's entry for `name` in one category, looked up when the lookup runs: resources may
// grow through journal entries (which build the record's maps), and the record vector may move,
// while a context is alive.
const pdfm::ResourceRef* page_entry(pdfm::Doc& doc, int page, pdfi::ResMap pdfi::ResScope::*cat,
                                    const std::string& name, UnkeptMaps& unkept) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return nullptr;
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  // The record's own maps win as soon as they exist, since edits add to those and not to the copy
  // here.
  if (!rec.resource_scope.read() && !maps_stand(doc, unkept)) {
    unkept.walked = nullptr;
    if (pdfm::walk_resources(doc, rec, unkept.scope)) {
      // Asked after the read, because walk_resources may itself have made the reader and raised
      // the count.
      unkept.walked = pdfm::walk_qpdf(doc);
      unkept.readers = doc.walk_reader.readers_made();
    } else {
      rec.resources_unkept(unkept.scope);
    }
    unkept.read = true;
  }
  // The entry returned lies in one of these maps, and a later call may refill or bypass them. The
  // lookups therefore resolve it at once and do not keep it.
  const pdfi::ResMap& map = (rec.resource_scope.read() ? rec.resources() : unkept.scope).*cat;
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

QPDFObjectHandle resolve(pdfm::Doc& doc, const pdfm::ResourceRef& ref) {
  try {
    return doc.mapped_object(ref.handle);
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

}  // namespace

pdfc::SegmentContext make_segment_context(pdfm::Doc& doc, int page) {
  pdfc::SegmentContext ctx;
  char digits[16];
  // to_chars writes no terminator, hence the append up to `written.ptr`. Page 0 gives "p0"; an
  // index out of range still gets its key, as -1 gives "p-1".
  const auto written = std::to_chars(digits, digits + sizeof digits, page);
  std::string key(1, 'p');
  key.append(digits, written.ptr);
  ctx.key = std::move(key);
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return ctx;
  pdfm::Doc* d = &doc;
  // Shared by the lookups below, so the maps one of them read serve the others too, and they live
  // until the last lookup holding them is gone.
  auto u = std::make_shared<UnkeptMaps>();
  ctx.colour_space = [d, page, u](const std::string& name, pdfc::CsSpace* kind, int32_t* n) {
    const pdfm::ResourceRef* ref = page_entry(*d, page, &pdfi::ResScope::colorspace, name, *u);
    if (ref) pdfc::colour_space_family(resolve(*d, *ref), kind, n);
  };
  ctx.ext_gstate = [d, page, u](const std::string& name, double* ca, double* CA, std::string* bm) {
    const pdfm::ResourceRef* ref = page_entry(*d, page, &pdfi::ResScope::extgstate, name, *u);
    if (ref) pdfc::read_ext_gstate(resolve(*d, *ref), ca, CA, bm);
  };
  ctx.line_style = [d, page, u](const std::string& name, pdfc::GStateSnapshot* state) {
    const pdfm::ResourceRef* ref = page_entry(*d, page, &pdfi::ResScope::extgstate, name, *u);
    if (ref) pdfc::read_line_style(resolve(*d, *ref), state);
  };
  ctx.xobject = [d, page, u](const std::string& name) {
    const pdfm::ResourceRef* ref = page_entry(*d, page, &pdfi::ResScope::xobject, name, *u);
    return ref ? pdfc::read_xobject(resolve(*d, *ref)) : pdfc::XObjInfo{};
  };
  return ctx;
}

}  // namespace pdfw
