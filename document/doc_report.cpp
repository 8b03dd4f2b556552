/*
 * Gathers facts about a PDF into a DocReport and writes the report, or its signatures alone, as
 * JSON. build_report reads the document-wide facts first, then read_page_facts turns a page into a
 * PageFacts whose entries are indexes into the shared tables of PageFactSets. ReportTally counts
 * those facts in page order once the reading is done, so facts from a cache and facts just read
 * are counted alike. During the long walks a safe point is called; when it answers false the
 * partial result is dropped and `stopped` is set. Damaged objects mostly read as empty values or
 * become notes, so the rest of the report still comes out.
 */
#include "document/doc_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include <qpdf/QPDF.hh>

#include "document/font_inventory.h"
#include "document/json_text.h"
#include "pdf/colour/colour_space.h"
#include "pdf/interp/annot.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/text/stream_bytes.h"

namespace pdfd {

// -- Tolerant reads

std::string string_text(QPDFObjectHandle h) {
  // The type test stands inside the try too, because it may have to resolve an indirect object
  // first.
  try {
    return h.isString() ? h.getUTF8Value() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

bool digit_pair(const std::string& s, std::size_t at) { return velo::digits_at(s, at, 2); }

// A dictionary value, following /Parent up to 64 dictionaries (inheritable page attributes).
QPDFObjectHandle inherited_value(QPDFObjectHandle dict, const std::string& key) {
  // The bound ends a /Parent chain that loops back on itself.
  for (int i = 0; i < 64 && dict.isDictionary(); ++i) {
    QPDFObjectHandle v = dict_get(dict, key);
    if (!v.isNull()) return v;
    dict = dict_get(dict, "/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// `first` belongs to one JSON object: the caller starts it at true and passes the same flag for
// its members, so a comma goes before each member but the first.
void member_name(std::string& out, bool& first, const char* name) {
  if (!first) out += ',';
  first = false;
  velo::json_append_quoted(name, out);
  out += ':';
}

}  // namespace

// A part is read when the one before it was there, so a short date gives a short text: D:202403
// becomes 2024-03. D:20240305143000+02'00' becomes 2024-03-05 14:30:00 +02:00. Text that does not
// begin with four digits after the optional D: goes back unchanged.
std::string readable_pdf_date(const std::string& text) {
  const std::string body = text.size() > 1 && text.compare(0, 2, "D:") == 0 ? text.substr(2) : text;
  if (body.size() < 4 || !velo::digits_at(body, 0, 4)) return text;
  std::string out = body.substr(0, 4);
  if (digit_pair(body, 4)) {
    out += "-" + body.substr(4, 2);
    if (digit_pair(body, 6)) {
      out += "-" + body.substr(6, 2);
      if (digit_pair(body, 8)) {
        out += " " + body.substr(8, 2);
        if (digit_pair(body, 10)) {
          out += ":" + body.substr(10, 2);
          if (digit_pair(body, 12)) out += ":" + body.substr(12, 2);
        }
      }
    }
  }
  if (body.size() <= 4) return out;
  // The zone is searched for from just after the year, not after the last part read, so D:2024+01
  // still gives 2024 +01:00.
  const std::size_t zone = body.find_first_of("+-Z", 4);
  if (zone == std::string::npos) return out;
  if (body[zone] == 'Z') return out + " UTC";
  if (!digit_pair(body, zone + 1)) return out;
  out += " " + body.substr(zone, 3);
  std::size_t minutes = zone + 3;
  // The apostrophe between hours and minutes may be absent, and missing minutes read as 00.
  if (minutes < body.size() && body[minutes] == '\'') ++minutes;
  out += ":" + (digit_pair(body, minutes) ? body.substr(minutes, 2) : std::string("00"));
  return out;
}

// The nearest usable box wins. One that is malformed, not finite or without area does not end the
// search; the next ancestor is tried. Such a box may already have been written to *out, so *out
// counts just when the result is true.
bool inherited_box(QPDFObjectHandle dict, const std::string& key, std::array<double, 4>* out) {
  for (int i = 0; i < 64 && dict.isDictionary(); ++i) {
    QPDFObjectHandle box = dict_get(dict, key);
    if (box.isArray() && box.getArrayNItems() == 4) {
      double v[4];
      bool ok = true;
      for (int k = 0; k < 4 && ok; ++k) {
        QPDFObjectHandle item = box.getArrayItem(k);
        // The value is stored within the test, and the loop ends at the first bad item, so v is
        // not used below unless all four numbers were set.
        ok = item.isNumber() && std::isfinite(v[k] = item.getNumericValue());
      }
      if (ok) {
        *out = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
        // The corners were sorted above, so [612 792 0 0] reads as 0 0 612 792. A box of no width
        // or height is refused.
        if ((*out)[0] < (*out)[2] && (*out)[1] < (*out)[3]) return true;
      }
    }
    dict = dict_get(dict, "/Parent");
  }
  return false;
}

// ABCDEF+Helvetica gives the family Helvetica and true. The prefix is six capitals and a plus sign
// with at least one character after it, so ABCDEF+ alone stays whole and gives false.
bool split_subset_prefix(const std::string& name, std::string* family) {
  bool subset = name.size() >= 8 && name[6] == '+';
  for (std::size_t i = 0; subset && i < 6; ++i) subset = name[i] >= 'A' && name[i] <= 'Z';
  *family = subset ? name.substr(7) : name;
  return subset;
}

void json_member_bool(std::string& out, bool& first, const char* name, bool value) {
  member_name(out, first, name);
  out += value ? "true" : "false";
}

void json_member_int(std::string& out, bool& first, const char* name, std::int64_t value) {
  member_name(out, first, name);
  out += std::to_string(value);
}

// JSON has no form for NaN or infinity, so these are written as 0.
void json_member_number(std::string& out, bool& first, const char* name, double value) {
  member_name(out, first, name);
  out += std::isfinite(value) ? pdfc::format_number(value) : std::string("0");
}

// An empty text leaves the member out and `first` untouched, so the next member still gets the
// right comma.
void json_member_text(std::string& out, bool& first, const char* name, const std::string& value) {
  if (value.empty()) return;
  member_name(out, first, name);
  velo::json_append_quoted(value, out);
}

// -- Signatures

std::int64_t byte_range_end(QPDFObjectHandle range) {
  // Takes the farthest end of the (offset, length) pairs: [0 840 960 240] gives 1200. A pair that
  // is not two non-negative integers makes the whole range -1, while an odd last item is ignored.
  if (!range.isArray() || range.getArrayNItems() < 2) return -1;
  const int pairs = range.getArrayNItems() / 2;
  std::int64_t end = 0;
  for (int i = 0; i < pairs; ++i) {
    QPDFObjectHandle offset = range.getArrayItem(2 * i), length = range.getArrayItem(2 * i + 1);
    if (!offset.isInteger() || !length.isInteger()) return -1;
    const long long o = offset.getIntValue(), n = length.getIntValue();
    long long sum = 0;
    // An end past int64 names no range of any file.
    if (o < 0 || n < 0 || __builtin_add_overflow(o, n, &sum)) return -1;
    end = std::max<std::int64_t>(end, sum);
  }
  return end;
}

Signatures read_signatures(pdfm::Doc& doc) { return read_signatures(doc, {}, nullptr); }

namespace {

// The catalog's /AcroForm, or null.
QPDFObjectHandle signature_form(pdfm::Doc& doc) {
  // A handle that is not set goes back here and on failure; callers test isDictionary, which is
  // false for it.
  if (!doc.qpdf || (doc.bytes.empty() && doc.model.pages.empty())) return QPDFObjectHandle();
  try {
    return dict_get(doc.mapped_object(doc.qpdf->getRoot()), "/AcroForm");
  } catch (const std::exception&) {
    return QPDFObjectHandle();
  }
}

}  // namespace

// False just for a form without an integer /SigFlags, where the fields would have to be walked
// with nothing announcing a signature. Without a form read_signatures returns at once.
bool signatures_worth_reading_ahead(pdfm::Doc& doc) {
  QPDFObjectHandle form = signature_form(doc);
  return !form.isDictionary() || dict_get(form, "/SigFlags").isInteger();
}

Signatures read_signatures(pdfm::Doc& doc, const std::function<bool()>& safe_point, bool* stopped) {
  if (stopped) *stopped = false;
  Signatures result;
  QPDFObjectHandle form = signature_form(doc);
  if (!form.isDictionary()) return result;
  QPDFObjectHandle flags = dict_get(form, "/SigFlags");
  if (flags.isInteger()) {
    result.sigFlagsPresent = true;
    result.sigFlags = int(flags.getIntValueAsInt());
    // The lowest bit says that signatures exist, the next that the file must be saved by
    // appending. A value of 3 sets both.
    result.signaturesExist = (result.sigFlags & 1) != 0;
    result.appendOnly = (result.sigFlags & 2) != 0;
  }
  const std::int64_t fileSize = std::int64_t(doc.bytes.size());
  std::vector<QPDFObjectHandle> pageHandles;
  const bool walked = detail::walk_fields_stepping(form, [&](const detail::FieldNode& node) {
    if (node.ft != "/Sig" || !node.named) return;
    QPDFObjectHandle value = node.v, kids = node.kids;
    if (!value.isDictionary()) {
      // A field without a value dictionary is unsigned. One with a named kid is not counted as
      // empty.
      if (!node.has_named_kid) ++result.emptyFields;
      return;
    }
    SignatureField f;
    f.field = node.full_name;
    const std::string sub = name_or_empty(dict_get(node.v, "/SubFilter"));
    // Drops the slash of the name. The test for empty is needed, since substr(1) throws on an
    // empty string.
    f.subFilter = sub.empty() ? sub : sub.substr(1);
    f.signer = string_text(dict_get(node.v, "/Name"));
    f.reason = string_text(dict_get(node.v, "/Reason"));
    const std::string m = string_text(dict_get(node.v, "/M"));
    f.date = m.empty() ? m : readable_pdf_date(m);
    const std::int64_t end = byte_range_end(dict_get(node.v, "/ByteRange"));
    // An absent or malformed range gives -1 and an empty one 0; both leave hasRange and the flags
    // below unset.
    if (end > 0) {
      f.hasRange = true;
      f.coveredBytes = end;
      // With a range ending at 1200, a file of 1200 bytes is covered whole, one of 1000 is shorter
      // than the range, and one of 1500 sets neither flag because bytes follow the range. Without
      // file bytes neither can be told.
      f.coversWholeFile = fileSize > 0 && fileSize == end;
      f.beyondEndOfFile = fileSize > 0 && fileSize < end;
      result.documentLevel = true;
    }
    // /P belongs to the widget. When field and widget are one dictionary it is found here, else it
    // is taken from the first kid.
    QPDFObjectHandle page = dict_get(node.dict, "/P");
    if (!page.isDictionary() && kids.isArray() && kids.getArrayNItems() > 0)
      page = dict_get(kids.getArrayItem(0), "/P");
    // Pushed even when no page was found, to keep the two lists in step.
    pageHandles.push_back(page);
    result.fields.push_back(std::move(f));
    ++result.count;
  }, safe_point);
  // Counts from half a walk would mislead, so a stopped walk gives an empty result.
  if (!walked) {
    if (stopped) *stopped = true;
    return Signatures{};
  }
  std::map<QPDFObjGen, std::int32_t> numbers;
  std::int32_t n = 0;
  for (std::int32_t record : doc.model.page_order) {
    if (record < 0 || std::size_t(record) >= doc.model.pages.size()) continue;
    const pdfm::PageRec& rec = doc.model.pages[std::size_t(record)];
    if (rec.tombstone) continue;
    // Numbers run over live pages from 1: with the first page deleted, the one that was third
    // becomes 2.
    ++n;
    // emplace keeps the first number if the same page object stands twice in the order.
    if (rec.handle.isIndirect()) numbers.emplace(rec.handle.getObjGen(), n);
  }
  for (std::size_t i = 0; i < result.fields.size(); ++i) {
    if (!pageHandles[i].isIndirect()) continue;
    const auto it = numbers.find(pageHandles[i].getObjGen());
    // A field whose page is not found keeps its default, and signatures_json writes a page number
    // when it is above 0.
    if (it != numbers.end()) result.fields[i].page = it->second;
  }
  return result;
}

std::string signatures_json(const Signatures& s) {
  if (!s.has_any()) return "{}";
  std::string out = "{";
  bool first = true;
  if (s.sigFlagsPresent) json_member_int(out, first, "sigFlags", s.sigFlags);
  json_member_bool(out, first, "signaturesExist", s.signaturesExist);
  json_member_bool(out, first, "appendOnly", s.appendOnly);
  json_member_int(out, first, "count", s.count);
  json_member_int(out, first, "emptyFields", s.emptyFields);
  json_member_bool(out, first, "documentLevel", s.documentLevel);
  if (!s.fields.empty()) {
    // The comma is fixed, because signaturesExist and the members after it have been written by
    // now.
    out += ",\"fields\":[";
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      const SignatureField& f = s.fields[i];
      if (i) out += ',';
      out += '{';
      // The nested object needs a flag of its own; sharing `first` would put a comma right after
      // its brace.
      bool f1 = true;
      json_member_text(out, f1, "field", f.field);
      json_member_text(out, f1, "subFilter", f.subFilter);
      json_member_text(out, f1, "signer", f.signer);
      json_member_text(out, f1, "date", f.date);
      json_member_text(out, f1, "reason", f.reason);
      if (f.page > 0) json_member_int(out, f1, "page", f.page);
      if (f.hasRange) {
        json_member_int(out, f1, "coveredBytes", f.coveredBytes);
        json_member_bool(out, f1, "coversWholeFile", f.coversWholeFile);
        if (f.beyondEndOfFile) json_member_bool(out, f1, "beyondEndOfFile", true);
      }
      out += '}';
    }
    out += ']';
  }
  out += '}';
  return out;
}

// -- The document report

std::string pdfa_claim(const std::string& xmp) {
  // Part 2 with conformance B gives 2B. Without a part the conformance is not looked at and the
  // claim is empty.
  const std::string part = velo::value_after_key(xmp, "pdfaid:part");
  return part.empty() ? part : part + velo::value_after_key(xmp, "pdfaid:conformance");
}

// The codes are the values of QPDF::encryption_method_e, which build_report casts to int. Any
// other code gives an empty text, which json_member_text leaves out.
std::string encryption_method_name(int method) {
  switch (method) {
    case 0: return "none";
    case 2: return "RC4";
    case 3: return "AES-128";
    case 4: return "AES-256";
    default: return {};
  }
}

std::string font_encoding_text(QPDFObjectHandle font) {
  QPDFObjectHandle e = dict_get(font, "/Encoding");
  if (e.isName()) return e.getName().substr(1);
  if (e.isStream()) return "Embedded CMap";
  if (!e.isDictionary()) return {};
  const std::string base = name_or_empty(dict_get(e, "/BaseEncoding"));
  const bool differences = dict_get(e, "/Differences").isArray();
  // A /BaseEncoding of /WinAnsiEncoding with a /Differences array gives "WinAnsiEncoding +
  // Differences".
  if (!base.empty()) return base.substr(1) + (differences ? " + Differences" : "");
  return differences ? "Custom (Differences)" : std::string();
}

namespace {

// The test for empty keeps substr(1) from throwing when name_or_empty found no name.
std::string without_slash(const std::string& name) { return name.empty() ? name : name.substr(1); }

// A composite font keeps these details in its descendant, so the first kid is read. The entry's
// texts stay empty when there is none.
void cid_font_info(QPDFObjectHandle font, FontEntry& entry) {
  QPDFObjectHandle kids = dict_get(font, "/DescendantFonts");
  if (!kids.isArray() || kids.getArrayNItems() == 0) return;
  QPDFObjectHandle kid = kids.getArrayItem(0);
  entry.cidSubtype = name_or_empty(dict_get(kid, "/Subtype"));
  QPDFObjectHandle ordering = dict_get(dict_get(kid, "/CIDSystemInfo"), "/Ordering");
  if (ordering.isString()) entry.ordering = string_text(ordering);
}

// The first two keys name one format each. /FontFile3 holds several, so the /Subtype of its stream
// has to be read; when the stream is not found the answer is plain CFF.
std::string font_program_kind(QPDFObjectHandle font, const std::string& key) {
  if (key == "/FontFile") return "Type 1";
  if (key == "/FontFile2") return "TrueType";
  if (key != "/FontFile3") return {};
  QPDFObjectHandle descriptor = dict_get(font, "/FontDescriptor");
  // A composite font has no descriptor itself; it sits on the descendant.
  if (!descriptor.isDictionary()) {
    QPDFObjectHandle kids = dict_get(font, "/DescendantFonts");
    if (kids.isArray() && kids.getArrayNItems() > 0) descriptor = dict_get(kids.getArrayItem(0), "/FontDescriptor");
  }
  QPDFObjectHandle file = dict_get(descriptor, "/FontFile3");
  if (!file.isStream()) return "CFF";
  const std::string sub = name_or_empty(dict_get(file.getDict(), "/Subtype"));
  if (sub == "/Type1C") return "CFF (Type1C)";
  if (sub == "/CIDFontType0C") return "CFF (CIDFontType0C)";
  if (sub == "/OpenType") return "OpenType";
  return sub.empty() ? "CFF" : "CFF (" + sub.substr(1) + ")";
}

// What the second array item means depends on the family: a profile stream, a base space, one
// colourant name or a list of names. A Separation space of /Gold gives Gold. A space written as a
// bare name has no detail.
std::string color_space_detail(QPDFObjectHandle cs, pdfm::CsFamily kind) {
  if (!cs.isArray() || cs.getArrayNItems() < 2) return {};
  QPDFObjectHandle second = cs.getArrayItem(1);
  switch (kind) {
    case pdfm::CsFamily::ICCBased: {
      const std::string alt = second.isStream() ? name_or_empty(dict_get(second.getDict(), "/Alternate")) : "";
      return alt.empty() ? alt : "alt " + alt.substr(1);
    }
    case pdfm::CsFamily::Indexed:
      return std::string("base ") +
             pdfm::color_space_family_name(pdfm::parse_color_space(nullptr, second, nullptr).family);
    case pdfm::CsFamily::Separation:
      return without_slash(name_or_empty(second));
    case pdfm::CsFamily::DeviceN: {
      if (!second.isArray()) return {};
      std::string out;
      // Takes up to eight colourants, so the detail stays short for a space with many.
      const int n = std::min(second.getArrayNItems(), 8);
      for (int i = 0; i < n; ++i) {
        const std::string name = without_slash(name_or_empty(second.getArrayItem(i)));
        if (name.empty()) continue;
        if (!out.empty()) out += ", ";
        out += name;
      }
      return out;
    }
    default:
      return {};
  }
}

// The table's index of a colour space, made when new.
std::uint32_t color_space_id(PageFactSets& sets, QPDFObjectHandle cs, bool fromImage) {
  const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(nullptr, cs, nullptr);
  ColorSpaceEntry e;
  e.family = pdfm::color_space_family_name(ref.family);
  e.detail = color_space_detail(cs, ref.family);
  e.components = ref.ncomps;
  e.fromImage = fromImage;
  // Spaces alike in these four parts share one entry: two ICC profiles of 3 components without
  // /Alternate are one. The last part keeps spaces used by images apart from those named in
  // resources.
  std::string key = e.family + "|" + e.detail + "|" + std::to_string(e.components) + "|" + (fromImage ? "i" : "r");
  return sets.space(key, std::move(e));
}

void add_info_entry(DocReport& r, const std::string& key, QPDFObjectHandle info) {
  QPDFObjectHandle v = dict_get(info, key);
  std::string text = v.isString() ? string_text(v) : v.isName() ? without_slash(v.getName()) : std::string();
  // An entry that is missing, blank or neither string nor name is left out of the report.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (key == "/CreationDate" || key == "/ModDate") text = readable_pdf_date(text);
  r.meta.emplace_back(key.substr(1), text);
}

// Lets callers treat a single name and an array of names alike, as /Filter and /BM may be either.
// Array items that are not names are passed over, and up to 4096 items are read.
template <typename Fn>
void for_each_name(QPDFObjectHandle v, Fn fn) {
  if (v.isName()) return fn(v.getName());
  if (!v.isArray()) return;
  const int n = std::min(v.getArrayNItems(), 4096);
  for (int i = 0; i < n; ++i)
    if (QPDFObjectHandle item = v.getArrayItem(i); item.isName()) fn(item.getName());
}

// A resources dictionary to read, and whose it is: the page's, or a form, tiling pattern or
// appearance stream that carries its own.
struct Carrier {
  QPDFObjectHandle resources;
  // 0 for the page's own resources, then one more for each carrier entered; compared with
  // kFormDepth.
  int depth = 0;
  // Left unset for the page and for a carrier written directly into its parent; states found there
  // then have no owner to be known by.
  QPDFObjGen owner;
  // Made in a scratch document from objects of this session: its numbers are the scratch's, not
  // the file's, so what it names is counted as written into it.
  bool scratch = false;
};

// What carries resources of its own (forms, tiling patterns, appearances, Type 3 fonts), to be
// read after the dictionary that named it.
using Carriers = std::vector<QPDFObjectHandle>;

void read_state(PageFactSets& sets, QPDFObjectHandle gs, std::int32_t place, const Carrier& from, PageFacts& out,
                Carriers& carriers, const std::set<QPDFObjGen>& read);

// The colour spaces, images and graphics states one resources dictionary names; the streams it
// names that carry resources are added to `carriers`, but for those in `read` (not looked at
// again). A graphics state written into a form's resources (not an object of its own) counts
// once for the form, as the form's objects do, however many pages reach it.
void read_named_uses(PageFactSets& sets, const Carrier& from, PageFacts& out, Carriers& carriers,
                     const std::set<QPDFObjGen>& read) {
  QPDFObjectHandle resources = from.resources;
  // `variant` tells what the object is like and the object number which one it is. Two equal
  // images share a variant and still count as two, while one image on two pages has the same
  // number and counts once.
  const auto use_of = [&from](QPDFObjectHandle h, std::uint32_t variant) {
    PageFacts::Use u;
    u.variant = variant;
    u.indirect = h.isIndirect() && !from.scratch;
    if (u.indirect) {
      u.num = h.getObjectID();
      u.gen = h.getGeneration();
    }
    return u;
  };
  // `read` does not change during this call, so a stream named twice here can be added twice;
  // `take` in read_resource_uses drops the second.
  const auto unread = [&read](QPDFObjectHandle x) { return x.isStream() && !read.count(x.getObjGen()); };

  QPDFObjectHandle spaces = dict_get(resources, "/ColorSpace");
  if (spaces.isDictionary()) {
    for (auto [name, cs] : spaces.getDictAsMap()) {
      const std::uint32_t id = color_space_id(sets, cs, false);
      // Two names for the same kind of space give one entry, and the order in which they were met
      // is kept.
      if (std::find(out.spaces.begin(), out.spaces.end(), id) == out.spaces.end()) out.spaces.push_back(id);
    }
  }

  QPDFObjectHandle xobjects = dict_get(resources, "/XObject");
  if (xobjects.isDictionary()) {
    for (auto [name, x] : xobjects.getDictAsMap()) {
      if (!unread(x)) continue;
      QPDFObjectHandle d = x.getDict();
      const std::string subtype = name_or_empty(dict_get(d, "/Subtype"));
      if (subtype == "/Form") {
        carriers.push_back(x);
        continue;
      }
      if (subtype != "/Image") continue;
      PageFactSets::Image image;
      // The flag keeps a missing depth apart from a depth of 0.
      if (QPDFObjectHandle bpc = dict_get(d, "/BitsPerComponent"); bpc.isInteger()) {
        image.bpcKnown = true;
        image.bpc = bpc.getIntValueAsInt();
      }
      if (QPDFObjectHandle mask = dict_get(d, "/ImageMask"); mask.isBool() && mask.getBoolValue()) image.stencil = true;
      // /Mask may be a stencil stream or an array of colour keys, so anything but null counts.
      image.alpha = dict_get(d, "/SMask").isStream() || !dict_get(d, "/Mask").isNull();
      QPDFObjectHandle w = dict_get(d, "/Width"), h = dict_get(d, "/Height");
      if (w.isInteger() && h.isInteger()) {
        long long pixels = 0;
        // A product beyond 64 bits leaves the size unknown rather than wrapped to a false number.
        if (!__builtin_mul_overflow(w.getIntValue(), h.getIntValue(), &pixels)) {
          image.pixelsKnown = true;
          image.pixels = pixels;
        }
      }
      for_each_name(dict_get(d, "/Filter"), [&image](const std::string& f) { image.filters.push_back(without_slash(f)); });
      QPDFObjectHandle cs = dict_get(d, "/ColorSpace");
      // Without a colour space, as for a stencil mask, the index keeps its default, and
      // ReportTally counts a space when it is 0 or more.
      if (!cs.isNull()) image.space = std::int32_t(color_space_id(sets, cs, true));
      out.images.push_back(use_of(x, sets.image(std::move(image))));
    }
  }

  // Counts the entries of this dictionary from 1 and runs on through the patterns, so states from
  // both get different places. The maps are sorted by name, so a form reached from two pages gives
  // its states the same places each time.
  std::int32_t place = 0;
  QPDFObjectHandle states = dict_get(resources, "/ExtGState");
  if (states.isDictionary())
    for (auto [name, gs] : states.getDictAsMap()) read_state(sets, gs, ++place, from, out, carriers, read);

  // A tiling pattern draws with resources of its own; a shading pattern may name a graphics
  // state of its own.
  QPDFObjectHandle patterns = dict_get(resources, "/Pattern");
  if (patterns.isDictionary()) {
    for (auto [name, pattern] : patterns.getDictAsMap()) {
      // /PatternType 1 is the tiling kind, which is a stream. A shading pattern is a plain
      // dictionary and goes to the other branch.
      if (pattern.isStream()) {
        if (unread(pattern) && dict_get(pattern.getDict(), "/PatternType").isInteger() &&
            dict_get(pattern.getDict(), "/PatternType").getIntValue() == 1)
          carriers.push_back(pattern);
      } else if (pattern.isDictionary()) {
        read_state(sets, dict_get(pattern, "/ExtGState"), ++place, from, out, carriers, read);
      }
    }
  }

  // A Type 3 font's glyphs may draw images and forms from the font's own resources.
  QPDFObjectHandle fonts = dict_get(resources, "/Font");
  if (fonts.isDictionary()) {
    for (auto [name, font] : fonts.getDictAsMap()) {
      if (!font.isDictionary() || name_or_empty(dict_get(font, "/Subtype")) != "/Type3") continue;
      // A font written in place has no object number to look up, so it is read wherever it is met.
      if (font.isIndirect() && read.count(font.getObjGen())) continue;
      if (dict_get(font, "/Resources").isDictionary()) carriers.push_back(font);
    }
  }
}

// A graphics state; the group its soft mask draws is read as a form.
void read_state(PageFactSets& sets, QPDFObjectHandle gs, std::int32_t place, const Carrier& from, PageFacts& out,
                Carriers& carriers, const std::set<QPDFObjGen>& read) {
  if (!gs.isDictionary()) return;
  PageFactSets::State state;
  QPDFObjectHandle smask = dict_get(gs, "/SMask");
  // /None switches a soft mask off. A mask dictionary has no name, so it passes the test.
  state.softMask = !smask.isNull() && name_or_empty(smask) != "/None";
  if (QPDFObjectHandle group = dict_get(smask, "/G"); group.isStream() && !read.count(group.getObjGen()))
    carriers.push_back(group);
  for (const char* key : {"/CA", "/ca"}) {
    QPDFObjectHandle a = dict_get(gs, key);
    // The margin lets 1 written with a rounding error pass as opaque. A state with both /CA and
    // /ca at 0.5 adds two.
    if (a.isNumber() && a.getNumericValue() < 0.999) ++state.alphas;
  }
  for_each_name(dict_get(gs, "/BM"), [&state](const std::string& bm) {
    // /Compatible means the same as /Normal, and neither makes a page transparent.
    if (bm == "/Normal" || bm == "/Compatible") return;
    state.blendModes.push_back(without_slash(bm));
  });
  PageFacts::Use use;
  use.variant = sets.state(std::move(state));
  use.indirect = gs.isIndirect() && !from.scratch;
  if (use.indirect) {
    use.num = gs.getObjectID();
    use.gen = gs.getGeneration();
  } else if (from.owner.isIndirect() && !from.scratch) {
    // Known by the carrier and a place no object number has (generations are not negative).
    use.indirect = true;
    // The third state written inside form 12 becomes (12, -3), which differs from the form's own
    // (12, 0). The pair is the same from whatever page the form is reached, so ReportTally counts
    // the state once.
    use.num = from.owner.getObj();
    use.gen = -place;
  }
  out.states.push_back(use);
}

// The appearance streams an annotation holds: normal, rollover and down, each a stream or a
// dictionary of states, every state held counted as the file holds it.
void appearance_streams(QPDFObjectHandle annotation, Carriers& carriers, std::size_t bound) {
  QPDFObjectHandle ap = dict_get(annotation, "/AP");
  if (!ap.isDictionary()) return;
  for (const char* kind : {"/N", "/R", "/D"}) {
    QPDFObjectHandle a = dict_get(ap, kind);
    if (a.isStream()) {
      carriers.push_back(a);
    } else if (a.isDictionary()) {
      for (auto [state, s] : a.getDictAsMap()) {
        // `carriers` also holds what earlier annotations gave, so the bound is for the page.
        // Testing inside the loop stops a single large dictionary of states from passing it.
        if (carriers.size() >= bound) return;
        if (s.isStream()) carriers.push_back(s);
      }
    }
    if (carriers.size() >= bound) return;
  }
}

// Limits three things for one page: the annotations looked at, the appearance streams collected
// from them, and the carriers taken while reading resources.
constexpr std::size_t kCarriersPerPage = 4096;

// The colour spaces, images and graphics states that a page's resources name, and those of the
// forms, tiling patterns, Type 3 fonts and annotation appearances it reaches, inside one
// another: each once a page (a form drawn twice, or drawing itself, is read once), at most
// kFormDepth deep and kCarriersPerPage in all, so a hostile file's nesting stays bounded. A
// form without resources of its own uses the page's, already read.
bool read_resource_uses(PageFactSets& sets, QPDFObjectHandle pageResources, const Carriers& appearances,
                        const Carriers& scratchAppearances, PageFacts& out, const std::function<bool()>& safe_point) {
  constexpr int kFormDepth = 16;
  constexpr std::size_t kCarriersPerPart = 64;
  // Scratch objects need a set of their own, since a number there may equal that of an unrelated
  // object in the file.
  std::set<QPDFObjGen> carriersRead, resourcesRead, scratchRead;
  std::vector<Carrier> pending;
  Carriers named;
  // Runs on through all calls of `take` for the page and includes carriers that turn out to have
  // no resources.
  std::size_t taken = 0;
  // Queues what carries resources of its own; false when `safe_point` answered false.
  const auto take = [&](const Carriers& carriers, int depth, bool scratch) {
    std::set<QPDFObjGen>& seen = scratch ? scratchRead : carriersRead;
    for (QPDFObjectHandle c : carriers) {
      if (taken >= kCarriersPerPage) break;
      // The mark is set before the carrier is read, so a form that names itself, or two that name
      // each other, end here.
      if (c.isIndirect() && !seen.insert(c.getObjGen()).second) continue;
      ++taken;
      // Asked once in 64 carriers, so the lock can be given up during a long page without the cost
      // of a call for each one.
      if (taken % kCarriersPerPart == 0 && safe_point && !safe_point()) return false;
      // Resources shared by carriers (or by a carrier and the page) are read once.
      QPDFObjectHandle own = dict_get(c.isStream() ? c.getDict() : c, "/Resources");
      // A carrier without its own resources stays marked as seen, so it is not looked at again
      // under another name.
      if (!own.isDictionary()) continue;
      if (own.isIndirect() && !scratch &&
          (own.getObjGen() == pageResources.getObjGen() || !resourcesRead.insert(own.getObjGen()).second))
        continue;
      pending.push_back({own, depth, c.isIndirect() ? c.getObjGen() : QPDFObjGen(), scratch});
    }
    return true;
  };
  // The page's own first, so that a form its annotations share with it counts as the page's.
  if (pageResources.isDictionary()) {
    read_named_uses(sets, Carrier{pageResources, 0, QPDFObjGen(), false}, out, named, carriersRead);
    if (!take(named, 1, false)) return false;
  }
  if (!take(appearances, 1, false) || !take(scratchAppearances, 1, true)) return false;
  // The last carrier queued is read first. Its finds go back on the same stack, so nesting uses no
  // recursion and cannot exhaust the call stack.
  while (!pending.empty()) {
    const Carrier from = pending.back();
    pending.pop_back();
    named.clear();
    read_named_uses(sets, from, out, named, from.scratch ? scratchRead : carriersRead);
    // A carrier at depth 16 still has its own uses counted, but what it names is not entered.
    if (from.depth >= kFormDepth) continue;
    if (!take(named, from.depth + 1, from.scratch)) return false;
  }
  return true;
}

// What the page brings to the report; false, the page left unread, when `safe_point` answered
// false.
bool read_page_facts(PageFactSets& sets, pdfm::Doc& doc, int record, PageFacts& out,
                     const std::function<bool()>& safe_point) {
  const pdfm::PageRec& rec = doc.model.pages[std::size_t(record)];
  // Every page is read in turn: through the walk reader, what its reading resolves (the page,
  // its resources, images and fonts) is not kept with the document.
  const pdfm::WalkRead walking(doc);
  // Set before the page is resolved: if that throws, the page is counted and noted as failed but
  // adds no page size.
  out.sized = false;
  QPDFObjectHandle page = pdfm::walk_page(doc, rec);
  if (!page.isInitialized()) page = rec.handle;
  out.sized = true;
  out.group = name_or_empty(dict_get(dict_get(page, "/Group"), "/S")) == "/Transparency";

  // A page of hundreds of nested forms takes longer than a frame to walk: a waiting locker is
  // let in between parts of it.
  constexpr int kFontStepsPerPart = 64;
  // The walk keeps its position between calls, so after a pause it goes on from there.
  pdfm::PageFontWalk walk(doc, record, nullptr);
  while (!walk.walk(kFontStepsPerPart))
    if (safe_point && !safe_point()) return false;
  std::map<std::uint32_t, std::size_t> fontsHere;  // report key -> place in out.fonts
  for (const pdfm::PageFontUse& use : walk.fonts().fonts) {
    const std::string name = use.base_font.empty() ? use.name : use.base_font;
    // A row of the report: a Foo subset in an embedded TrueType program gives
    // "ABCDEF+Foo|/TrueType|e/FontFile2". Subsets with other prefixes are rows of their own.
    const std::string key = name + "|" + use.subtype + "|" + (use.embedded ? "e" : "-") + use.program_key;
    FontEntry f;
    f.name = name;
    f.subset = split_subset_prefix(name, &f.family);
    f.subtype = use.subtype;
    f.embedded = use.embedded;
    f.program = use.program_key;
    f.type3 = use.type3;
    // When the font is not a dictionary, the block below is skipped and the encoding and kind stay
    // empty.
    f.unreadable = use.not_dictionary;
    QPDFObjectHandle font = use.font;
    if (font.isDictionary()) {
      f.encoding = font_encoding_text(font);
      if (use.subtype == "/Type0") cid_font_info(font, f);
      if (use.embedded) f.programKind = font_program_kind(font, use.program_key);
    }
    const std::uint32_t variant = sets.font(key, std::move(f));
    // Looked up by key and not by variant: two fonts of one key with different encodings give the
    // page one entry, that of the first met, so the page counts once.
    const auto [it, added] = fontsHere.emplace(sets.font_at(variant).key, out.fonts.size());
    if (added) {
      out.fonts.emplace_back(variant, use.in_form);
    } else if (!use.in_form) {
      // One use outside a form is enough for the font to count as the page's own.
      out.fonts[it->second].second = false;
    }
  }

  // The page's annotations as they stand: those taken off in this session left out, those made
  // in it read from a scratch document.
  Carriers appearances, made;
  QPDFObjectHandle annots = dict_get(page, "/Annots");
  if (annots.isArray()) {
    const int n = std::min<int>(annots.getArrayNItems(), int(kCarriersPerPage));
    for (int i = 0; i < n && appearances.size() < kCarriersPerPage; ++i) {
      QPDFObjectHandle a = annots.getArrayItem(i);
      if (pdfm::annotation_removed(rec, a)) continue;
      appearance_streams(doc.mapped_object(a), appearances, kCarriersPerPage);
    }
  }
  std::unique_ptr<QPDF> scratch;
  for (const pdfm::MintedObject* m : doc.minted_annotation_records(record)) {
    if (made.size() >= kCarriersPerPage) break;
    // Made at the first annotation that needs it, so other pages do without an empty document. It
    // lives to the end of the function because the handles in `made` belong to it.
    if (!scratch) {
      scratch = std::make_unique<QPDF>();
      scratch->emptyPDF();
    }
    appearance_streams(pdfi::minted_annotation(doc, *m, *scratch), made, kCarriersPerPage);
  }

  // Resources are looked up through /Parent, since a page may leave them to the page tree.
  return read_resource_uses(sets, inherited_value(page, "/Resources"), appearances, made, out, safe_point);
}

// The pages' facts counted into the report in page order, as one walk over them counts them.
class ReportTally {
 public:
  // The lookup lists are sized here from the tables, so `sets` must be complete by now: a font key
  // or space added later would lie past their ends. -1 means not in the report yet, and page 0
  // matches no page since numbers start at 1.
  ReportTally(DocReport& r, const PageFactSets& sets)
      : r_(r), sets_(sets), font_at_(sets.font_keys(), -1), space_at_(sets.spaces(), -1),
        space_page_(sets.spaces(), 0) {}

  // Each page has to come with a number of its own, in rising order: count_space tells pages apart
  // by it, and SizeGroup keeps the first as its first page.
  void add(const pdfm::PageRec& rec, std::int32_t number, const PageFacts& f) {
    ++r_.scannedPages;
    if (f.sized) add_size(rec, number);
    if (f.group) {
      ++r_.transparency.pageGroups;
      r_.transparency.any = true;
    }
    for (const auto& [variant, inForm] : f.fonts) {
      const PageFactSets::Font& font = sets_.font_at(variant);
      std::int64_t& at = font_at_[font.key];
      if (at < 0) {
        at = std::int64_t(r_.fonts.size());
        // The first page with this key supplies the entry; a later variant of the key adds to the
        // page count but does not change the texts.
        r_.fonts.push_back(font.entry);
        r_.fonts.back().inForm = inForm;
      } else if (!inForm) {
        r_.fonts[std::size_t(at)].inForm = false;
      }
      // read_page_facts lists a key once a page, so this counts pages and not uses.
      ++r_.fonts[std::size_t(at)].pages;
    }
    for (const std::uint32_t id : f.spaces) count_space(id, number);
    for (const PageFacts::Use& use : f.images) {
      // Holds over the whole document: an image object on ten pages counts on the first. An image
      // without an object number has nothing to be known by and counts each time.
      if (use.indirect && !seen_.emplace(use.num, use.gen).second) continue;
      const PageFactSets::Image& image = sets_.image_at(use.variant);
      ++r_.images.count;
      if (image.bpcKnown) r_.images.bpc.insert(image.bpc);
      if (image.stencil) ++r_.images.stencilMasks;
      if (image.alpha) {
        ++r_.images.withAlpha;
        r_.transparency.any = true;
      }
      if (image.pixelsKnown) r_.images.maxPixels = std::max<std::int64_t>(r_.images.maxPixels, image.pixels);
      r_.images.filters.insert(image.filters.begin(), image.filters.end());
      if (image.space >= 0) {
        const std::size_t at = count_space(std::uint32_t(image.space), number);
        r_.images.spaces.insert(r_.colorSpaces[at].family);
      }
    }
    for (const PageFacts::Use& use : f.states) {
      if (use.indirect && !seen_.emplace(use.num, use.gen).second) continue;
      const PageFactSets::State& state = sets_.state_at(use.variant);
      if (state.softMask) ++r_.transparency.softMasks;
      // Adds the number of alpha values below 1, up to two a state, not the number of states.
      r_.transparency.constantAlpha += state.alphas;
      r_.transparency.blendModes.insert(state.blendModes.begin(), state.blendModes.end());
      if (state.softMask || state.alphas > 0 || !state.blendModes.empty()) r_.transparency.any = true;
    }
    if (!f.failure.empty())
      r_.notes.push_back("page " + std::to_string(number) + " could not be read: " + f.failure);
  }

 private:
  void add_size(const pdfm::PageRec& rec, std::int32_t number) {
    double cropW = 0, cropH = 0;
    // The record's boxes, read with the page tree on opening and kept as edited: a box inherited
    // from the tree would have the document's QPDF read the tree's nodes, each with its kids
    // (every page of a flat tree), and keep them while the document is open.
    if (rec.has_crop_box) {
      const std::array<double, 4>& media = rec.media_box;
      const std::array<double, 4>& crop = rec.crop_box;
      bool differs = false;
      // A crop box within 0.01 of the media box counts as the same, and cropW and cropH then stay
      // 0, which makes report_json leave them out.
      for (int k = 0; k < 4; ++k) differs = differs || std::fabs(media[std::size_t(k)] - crop[std::size_t(k)]) > 0.01;
      if (differs) {
        ++r_.croppedPages;
        cropW = crop[2] - crop[0];
        cropH = crop[3] - crop[1];
        // The crop size is given as shown: 200 by 300 on a page turned by 90 becomes 300 by 200.
        if (rec.rotation == 90 || rec.rotation == 270) std::swap(cropW, cropH);
      }
    }
    // The first group within 0.01 in all sizes and with the same rotation takes the page. Its
    // sizes and first page stay those of the page that opened it.
    for (SizeGroup& g : r_.sizes) {
      if (std::fabs(g.w - rec.width) <= 0.01 && std::fabs(g.h - rec.height) <= 0.01 &&
          std::fabs(g.cropW - cropW) <= 0.01 && std::fabs(g.cropH - cropH) <= 0.01 && g.rotate == rec.rotation) {
        ++g.count;
        return;
      }
    }
    r_.sizes.push_back(SizeGroup{rec.width, rec.height, cropW, cropH, rec.rotation, 1, number});
  }

  // The report's entry of the space, made when new, counted once a page; its place.
  std::size_t count_space(std::uint32_t id, std::int32_t number) {
    // The reference stays good through the push below, which grows another vector.
    std::int64_t& at = space_at_[id];
    if (at < 0) {
      at = std::int64_t(r_.colorSpaces.size());
      r_.colorSpaces.push_back(sets_.space_at(id));
    }
    // A space may come up several times on one page, from the resources and from images;
    // remembering the last page is enough because a page is added in one go.
    if (space_page_[id] != number) {
      space_page_[id] = number;
      ++r_.colorSpaces[std::size_t(at)].pages;
    }
    return std::size_t(at);
  }

  // Both references are borrowed, so the report and the tables must outlive the tally.
  DocReport& r_;
  const PageFactSets& sets_;
  std::vector<std::int64_t> font_at_;    // by font key: its place in the report
  std::vector<std::int64_t> space_at_;   // by space: its place in the report
  std::vector<std::int32_t> space_page_;  // by space: the last page counting it
  // Object and generation of the images and states counted so far; a negative generation is a
  // place given by read_state.
  std::set<std::pair<std::int32_t, std::int32_t>> seen_;
};

}  // namespace

std::uint32_t PageFactSets::intern(PageFacts facts) {
  // The index holds positions in sets_, so the candidate must be in place before it can be
  // compared. If an equal set exists, the push is undone and the older position returned.
  sets_.push_back(std::move(facts));
  const std::uint32_t fresh = std::uint32_t(sets_.size() - 1);
  const auto [it, added] = set_index_.insert(fresh);
  if (!added) sets_.pop_back();
  return *it;
}

void PageFactSets::clear() {
  // All tables go together, because the facts hold positions in the others and would point at
  // nothing if they stayed.
  set_index_.clear();
  sets_.clear();
  fonts_.clear();
  font_keys_.clear();
  font_index_.clear();
  spaces_.clear();
  space_index_.clear();
  images_.clear();
  image_index_.clear();
  states_.clear();
  state_index_.clear();
}

void PageFactSets::keep_only(const std::vector<bool>& used, std::vector<std::int64_t>* renumbered) {
  // The tables of what the facts name stay: they grow with the kinds of fonts, spaces, images
  // and states met, not with the edits.
  renumbered->assign(sets_.size(), -1);
  // The sets are moved aside and those in use put back closed up. With used = {1, 0, 1} the new
  // numbers are {0, -1, 1}; whoever holds old numbers must translate them through `renumbered`.
  // The index is emptied as well, since its entries are old positions.
  std::vector<PageFacts> sets = std::move(sets_);
  sets_.clear();
  set_index_.clear();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // A set past the end of `used` counts as unused.
    if (i >= used.size() || !used[i]) continue;
    (*renumbered)[i] = std::int64_t(sets_.size());
    sets_.push_back(std::move(sets[i]));
    set_index_.insert(std::uint32_t(sets_.size() - 1));
  }
}

// Gives out two numbers. The key's number stands for a row of the report; the returned one stands
// for an exact description. Fonts of one key that differ in encoding get two variants with the
// same key number.
std::uint32_t PageFactSets::font(const std::string& key, FontEntry entry) {
  const std::uint32_t keyId = font_keys_.emplace(key, std::uint32_t(font_keys_.size())).first->second;
  std::string texts;
  for (const std::string* t : {&entry.name, &entry.family, &entry.subtype, &entry.cidSubtype, &entry.encoding,
                               &entry.ordering, &entry.program, &entry.programKind}) {
    texts += *t;
    // The zero byte marks where a text ends, so "ab" and "c" do not match "a" and "bc".
    texts += '\0';
  }
  // inForm and the page count are left out of the comparison, as they depend on the page and not
  // on the font.
  for (const bool b : {entry.subset, entry.embedded, entry.type3, entry.unreadable}) texts += b ? '1' : '0';
  const auto [it, added] = font_index_.emplace(std::make_pair(keyId, std::move(texts)), std::uint32_t(fonts_.size()));
  if (added) fonts_.push_back(Font{std::move(entry), keyId});
  return it->second;
}

std::uint32_t PageFactSets::space(const std::string& key, ColorSpaceEntry entry) {
  // The new number is the current size, the place the entry then takes in spaces_. If the key is
  // known, the older entry stays and the new one is dropped.
  const auto [it, added] = space_index_.emplace(key, std::uint32_t(spaces_.size()));
  if (added) spaces_.emplace_back(key, std::move(entry));
  return it->second;
}

std::uint32_t PageFactSets::image(Image image) {
  // emplace gets a copy as its key, so `image` is still whole for the move below.
  const auto [it, added] = image_index_.emplace(image, std::uint32_t(images_.size()));
  if (added) images_.push_back(std::move(image));
  return it->second;
}

std::uint32_t PageFactSets::state(State state) {
  const auto [it, added] = state_index_.emplace(state, std::uint32_t(states_.size()));
  if (added) states_.push_back(std::move(state));
  return it->second;
}

std::size_t PageFactSets::bytes() const {
  // An estimate for the page facts and their index alone; the tables of fonts, spaces, images and
  // states are not in it.
  std::size_t n = sets_.capacity() * sizeof(PageFacts) + set_index_.size() * 40;
  for (const PageFacts& f : sets_)
    n += f.fonts.capacity() * sizeof(f.fonts[0]) + f.spaces.capacity() * sizeof(std::uint32_t) +
         (f.images.capacity() + f.states.capacity()) * sizeof(PageFacts::Use) + f.failure.capacity();
  return n;
}

DocReport build_report(pdfm::Doc& doc, std::int32_t pageLimit) { return build_report(doc, pageLimit, {}, nullptr); }

// With a negative pageLimit all pages are read. With a cache, pages it knows are not read again;
// without one the facts live in a local table for this call. Stopping gives an empty report whose
// `valid` is not set here.
DocReport build_report(pdfm::Doc& doc, std::int32_t pageLimit, const std::function<bool()>& safe_point, bool* stopped,
                       ReportPageCache* cache) {
  if (stopped) *stopped = false;
  DocReport r;
  if (!doc.qpdf || (doc.bytes.empty() && doc.model.pages.empty())) return r;
  QPDF& q = *doc.qpdf;
  r.valid = true;
  r.fileSize = std::int64_t(doc.bytes.size());
  r.objects = doc.base_object_count;
  r.pageCount = std::int32_t(doc.live_page_count());
  try {
    // Left empty when it cannot be read; the report goes on.
    r.headerVersion = q.getPDFVersion();
  } catch (const std::exception&) {
  }
  r.version = r.headerVersion;
  QPDFObjectHandle root;
  try {
    // If this fails, root stays unset and the lookups below find nothing, so the catalog's facts
    // keep their defaults.
    root = doc.mapped_object(q.getRoot());
    r.linearized = q.isLinearized();
  } catch (const std::exception&) {
    r.notes.push_back("the document catalog could not be read");
  }
  r.catalogVersion = without_slash(name_or_empty(dict_get(root, "/Version")));
  // The catalog can raise the version but not lower it: 1.4 in the header with 1.7 in the catalog
  // gives 1.7, the reverse stays 1.7. The texts are compared character by character.
  if (r.catalogVersion > r.version) r.version = r.catalogVersion;
  // Without a boolean /Marked the default stays, so report_json can tell an absent mark from one
  // that is false.
  if (QPDFObjectHandle marked = dict_get(dict_get(root, "/MarkInfo"), "/Marked"); marked.isBool())
    r.tagged = marked.getBoolValue() ? 1 : 0;
  r.outline = dict_get(dict_get(root, "/Outlines"), "/First").isDictionary();
  QPDFObjectHandle fields = dict_get(dict_get(root, "/AcroForm"), "/Fields");
  r.acroForm = fields.isArray() && fields.getArrayNItems() > 0;
  r.attachments = dict_get(dict_get(root, "/Names"), "/EmbeddedFiles").isDictionary();
  // A local flag is needed because `stopped` may be null.
  bool halted = false;
  r.signatures = read_signatures(doc, safe_point, &halted);
  if (halted) {
    if (stopped) *stopped = true;
    return DocReport();
  }

  QPDFObjectHandle metadata = dict_get(root, "/Metadata");
  if (metadata.isStream()) {
    r.xmp = true;
    std::string xmp;
    bool tooLarge = false;
    // The limit is on the decoded size, so a small stream that unpacks to a huge one is not read
    // whole.
    if (pdft::read_stream_bounded(metadata, kMaxXmpBytes, &xmp, qpdf_dl_all, &tooLarge)) {
      r.pdfa = pdfa_claim(xmp);
    } else {
      r.notes.push_back(tooLarge ? "the XMP metadata stream is too large" : "the XMP metadata stream could not be decoded");
    }
  }

  QPDFObjectHandle intents = dict_get(root, "/OutputIntents");
  if (intents.isArray()) {
    const int n = std::min(intents.getArrayNItems(), 16);
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle intent = intents.getArrayItem(i);
      if (!intent.isDictionary()) continue;
      const std::string s = without_slash(name_or_empty(dict_get(intent, "/S")));
      std::string id = string_text(dict_get(intent, "/OutputConditionIdentifier"));
      // The readable condition stands in when the identifier is missing.
      if (id.empty()) id = string_text(dict_get(intent, "/OutputCondition"));
      if (!s.empty() && !id.empty()) {
        r.outputIntents.push_back(s + " \xE2\x80\x94 " + id);
      } else if (!s.empty() || !id.empty()) {
        r.outputIntents.push_back(s.empty() ? id : s);
      }
    }
  }

  if (doc.model.source_encrypted) {
    r.encrypted = true;
    try {
      int R = 0, P = 0, V = 0;
      QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
      if (q.isEncrypted(R, P, V, stream, string, file)) {
        r.R = R;
        r.P = P;
        r.V = V;
        r.streamMethod = encryption_method_name(int(stream));
        r.stringMethod = encryption_method_name(int(string));
        r.print = q.allowPrintLowRes();
        r.printHighRes = q.allowPrintHighRes();
        r.extract = q.allowExtractAll();
        r.accessibility = q.allowAccessibility();
        r.modify = q.allowModifyAll();
        r.annotate = q.allowModifyAnnotation();
        r.fillForms = q.allowModifyForm();
        r.assemble = q.allowModifyAssembly();
      }
    } catch (const std::exception&) {
      r.notes.push_back("the encryption dictionary could not be read");
    }
  }

  try {
    QPDFObjectHandle info = doc.mapped_object(q.getTrailer().getKey("/Info"));
    if (info.isDictionary()) {
      static const char* const kKnown[] = {"/Title",   "/Author",       "/Subject", "/Keywords", "/Creator",
                                           "/Producer", "/CreationDate", "/ModDate", "/Trapped"};
      // The usual entries come first in this fixed order, then the remaining ones in the order of
      // their keys.
      for (const char* key : kKnown) add_info_entry(r, key, info);
      for (const std::string& key : info.getKeys())
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) add_info_entry(r, key, info);
    }
  } catch (const std::exception&) {
  }

  PageFactSets local;
  if (cache) cache->pages.bind(doc);
  // Taken before the first page is read, so that an edit let in at a safe point shows as a changed
  // number afterwards.
  const std::uint64_t edits = doc.edit_generation();
  // Each live page's set of facts, known or read, then counted in page order.
  std::vector<std::uint32_t> pageSets;
  std::size_t walked = 0;
  const std::vector<std::int32_t>& order = doc.model.page_order;
  // pageLimit counts places in the page order, deleted pages among them. `walked` keeps where the
  // loop ended, for the counting loop and the note below.
  for (; walked < order.size() && (pageLimit < 0 || walked < std::size_t(pageLimit)); ++walked) {
    const std::int32_t record = order[walked];
    if (record < 0 || std::size_t(record) >= doc.model.pages.size() || doc.model.pages[std::size_t(record)].tombstone)
      continue;
    if (safe_point && !safe_point()) {
      if (stopped) *stopped = true;
      return DocReport();
    }
    std::uint32_t set = 0;
    if (cache && cache->pages.known(doc, record, &set)) {
      pageSets.push_back(set);
      continue;
    }
    // Kept under the stamp the read began with: an edit let in meanwhile leaves it stale.
    const std::uint64_t stamp = doc.model.pages[std::size_t(record)].change_stamp;
    PageFactSets& sets = cache ? cache->pages.sets() : local;
    PageFacts facts;
    try {
      if (!read_page_facts(sets, doc, record, facts, safe_point)) {
        if (stopped) *stopped = true;
        return DocReport();
      }
    } catch (const std::exception& e) {
      // Facts gathered before the failure are kept and counted, and the tally adds a note with the
      // page number.
      facts.failure = e.what();
    }
    // A page an edit let in may have changed midway is not kept: this report starts over.
    if (cache && doc.edit_generation() == edits) {
      ++cache->pages_read;
      // pageSets keeps the number of the set, not a reference, since the table may move as more
      // sets are added.
      pageSets.push_back(cache->pages.keep(doc, record, stamp, std::move(facts)));
    } else if (cache) {
      // The document changed during the read, so the pages before and after may not fit together.
      if (stopped) *stopped = true;
      return DocReport();
    } else {
      pageSets.push_back(local.intern(std::move(facts)));
    }
  }
  const PageFactSets& sets = cache ? cache->pages.sets() : local;
  ReportTally tally(r, sets);
  std::vector<bool> used(sets.size(), false);
  std::size_t inUse = 0;
  std::int32_t number = 0;
  // Must skip the same pages as the reading loop above: pageSets has an entry for each live page,
  // and `live` would otherwise drift to another page's facts.
  for (std::size_t i = 0, live = 0; i < walked; ++i) {
    const std::int32_t record = order[i];
    if (record < 0 || std::size_t(record) >= doc.model.pages.size() || doc.model.pages[std::size_t(record)].tombstone)
      continue;
    const std::uint32_t set = pageSets[live++];
    tally.add(doc.model.pages[std::size_t(record)], ++number, sets.facts(set));
    // Counts distinct sets: ten pages with equal facts add one to inUse.
    if (!used[set]) {
      used[set] = true;
      ++inUse;
    }
  }
  // Stands after the counting loop, as the numbers in pageSets have to stay valid until then.
  if (cache) cache->pages.let_unused_go(doc, used, inUse);
  if (walked < order.size()) r.notes.push_back("only the first " + std::to_string(pageLimit) + " pages were scanned");
  // The conditional picks the counter itself, so each font raises one of the two.
  for (const FontEntry& f : r.fonts) ++(f.embedded ? r.fontsEmbedded : r.fontsNotEmbedded);
  return r;
}

std::string report_json(const DocReport& r) {
  if (!r.valid) return "{}";
  std::string out = "{";
  bool first = true;
  // "ok" is written in any case, so `first` is false from here on and the parts below may begin
  // with a fixed comma.
  json_member_bool(out, first, "ok", true);
  json_member_text(out, first, "version", r.version);
  json_member_text(out, first, "headerVersion", r.headerVersion);
  json_member_text(out, first, "catalogVersion", r.catalogVersion);
  json_member_int(out, first, "fileSize", r.fileSize);
  json_member_int(out, first, "objects", r.objects);
  json_member_int(out, first, "pageCount", r.pageCount);
  json_member_int(out, first, "scannedPages", r.scannedPages);
  json_member_int(out, first, "croppedPages", r.croppedPages);
  json_member_bool(out, first, "linearized", r.linearized);
  json_member_bool(out, first, "xmp", r.xmp);
  json_member_text(out, first, "pdfa", r.pdfa);
  if (r.tagged != -1) json_member_bool(out, first, "tagged", r.tagged == 1);
  json_member_bool(out, first, "outline", r.outline);
  json_member_bool(out, first, "acroForm", r.acroForm);
  json_member_bool(out, first, "attachments", r.attachments);
  // The colour spaces come from resources and images; operators in the page content are not
  // searched for them, and this tells the reader so.
  json_member_bool(out, first, "contentSpacesScanned", false);
  if (r.signatures.has_any()) out += ",\"signatures\":" + signatures_json(r.signatures);
  // Begins with a comma, so it has to follow a member already written in the same object.
  auto strings = [&out](const char* name, const auto& items) {
    out += ",\"";
    out += name;
    out += "\":[";
    bool f = true;
    for (const std::string& s : items) {
      if (!f) out += ',';
      f = false;
      velo::json_append_quoted(s, out);
    }
    out += ']';
  };
  if (!r.outputIntents.empty()) strings("outputIntents", r.outputIntents);
  if (r.encrypted) {
    out += ",\"encryption\":{";
    bool e = true;
    json_member_int(out, e, "R", r.R);
    json_member_int(out, e, "P", r.P);
    json_member_int(out, e, "V", r.V);
    json_member_text(out, e, "streamMethod", r.streamMethod);
    json_member_text(out, e, "stringMethod", r.stringMethod);
    json_member_bool(out, e, "print", r.print);
    json_member_bool(out, e, "printHighRes", r.printHighRes);
    json_member_bool(out, e, "extract", r.extract);
    json_member_bool(out, e, "accessibility", r.accessibility);
    json_member_bool(out, e, "modify", r.modify);
    json_member_bool(out, e, "annotate", r.annotate);
    json_member_bool(out, e, "fillForms", r.fillForms);
    json_member_bool(out, e, "assemble", r.assemble);
    out += '}';
  }
  if (!r.meta.empty()) {
    // A list of pairs rather than an object, which keeps the order build_report gave the entries.
    out += ",\"meta\":[";
    for (std::size_t i = 0; i < r.meta.size(); ++i) {
      if (i) out += ',';
      out += "{\"key\":";
      velo::json_append_quoted(r.meta[i].first, out);
      out += ",\"value\":";
      velo::json_append_quoted(r.meta[i].second, out);
      out += '}';
    }
    out += ']';
  }
  // Written even when empty, like the fonts, colour spaces and notes, so a reader finds the array
  // in each valid report.
  out += ",\"sizes\":[";
  for (std::size_t i = 0; i < r.sizes.size(); ++i) {
    const SizeGroup& g = r.sizes[i];
    if (i) out += ',';
    out += '{';
    bool f = true;
    json_member_number(out, f, "w", g.w);
    json_member_number(out, f, "h", g.h);
    // Both stay 0 for pages without a crop of their own, and the members are then left out.
    if (g.cropW > 0 && g.cropH > 0) {
      json_member_number(out, f, "cropW", g.cropW);
      json_member_number(out, f, "cropH", g.cropH);
    }
    json_member_int(out, f, "rotate", g.rotate);
    json_member_int(out, f, "count", g.count);
    json_member_int(out, f, "firstPage", g.firstPage);
    out += '}';
  }
  out += ']';
  // Goes on with the outer flag, which is false by now, so the comma after the sizes array comes
  // from member_name.
  json_member_int(out, first, "fontsEmbedded", r.fontsEmbedded);
  json_member_int(out, first, "fontsNotEmbedded", r.fontsNotEmbedded);
  out += ",\"fonts\":[";
  for (std::size_t i = 0; i < r.fonts.size(); ++i) {
    const FontEntry& e = r.fonts[i];
    if (i) out += ',';
    out += '{';
    bool f = true;
    json_member_text(out, f, "name", e.name);
    json_member_text(out, f, "family", e.family);
    json_member_bool(out, f, "subset", e.subset);
    json_member_text(out, f, "subtype", e.subtype);
    json_member_text(out, f, "cidSubtype", e.cidSubtype);
    json_member_text(out, f, "ordering", e.ordering);
    json_member_text(out, f, "encoding", e.encoding);
    json_member_bool(out, f, "embedded", e.embedded);
    json_member_text(out, f, "program", e.program);
    json_member_text(out, f, "programKind", e.programKind);
    json_member_bool(out, f, "type3", e.type3);
    json_member_bool(out, f, "unreadable", e.unreadable);
    json_member_bool(out, f, "inForm", e.inForm);
    json_member_int(out, f, "pages", e.pages);
    out += '}';
  }
  out += "],\"colorSpaces\":[";
  for (std::size_t i = 0; i < r.colorSpaces.size(); ++i) {
    const ColorSpaceEntry& e = r.colorSpaces[i];
    if (i) out += ',';
    out += '{';
    bool f = true;
    json_member_text(out, f, "family", e.family);
    json_member_int(out, f, "components", e.components);
    json_member_text(out, f, "detail", e.detail);
    json_member_int(out, f, "pages", e.pages);
    json_member_bool(out, f, "fromImage", e.fromImage);
    out += '}';
  }
  out += "],\"images\":{";
  bool im = true;
  json_member_int(out, im, "count", r.images.count);
  json_member_int(out, im, "withAlpha", r.images.withAlpha);
  json_member_int(out, im, "stencilMasks", r.images.stencilMasks);
  json_member_int(out, im, "maxPixels", r.images.maxPixels);
  // Numbers are written without quotes, so the `strings` helper does not serve here. The set holds
  // each depth once.
  out += ",\"bpc\":[";
  bool b = true;
  for (std::int32_t v : r.images.bpc) {
    if (!b) out += ',';
    b = false;
    out += std::to_string(v);
  }
  out += ']';
  strings("filters", r.images.filters);
  strings("spaces", r.images.spaces);
  out += "},\"transparency\":{";
  bool t = true;
  json_member_bool(out, t, "any", r.transparency.any);
  json_member_int(out, t, "pageGroups", r.transparency.pageGroups);
  json_member_int(out, t, "softMasks", r.transparency.softMasks);
  json_member_int(out, t, "constantAlpha", r.transparency.constantAlpha);
  strings("blendModes", r.transparency.blendModes);
  out += '}';
  strings("notes", r.notes);
  out += '}';
  return out;
}

}  // namespace pdfd
