/*
 * Reads a page's link annotations into Link records, both those listed in the file's /Annots and
 * those minted in this session. visit_annotations walks the two lists in that order, file_link and
 * session_link turn an entry into a dictionary, and describe_link interprets it. read_links
 * returns full records. link_spots returns rectangles and places, taking file entries from a scan
 * of their bytes where it can, and link_at_spot later turns one such place into the full record.
 */
#include "edit/structure/links.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "edit/structure/destinations.h"
#include "edit/structure/tags.h"
#include "pdf/model/doc.h"
#include "pdf/model/page_scan.h"

namespace pdfl {
namespace {

double number_or_zero(QPDFObjectHandle h) {
  double v = 0;
  return pdfo::finite_number(h, &v) ? v : 0;
}

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// Anything but a four-element array gives an empty rectangle, which edit_link refuses as too small
// unless it gets a new one. An element that is not a finite number counts as 0.
std::array<double, 4> link_rect(QPDFObjectHandle rect) {
  if (!rect.isArray() || rect.getArrayNItems() != 4) return {0, 0, 0, 0};
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = number_or_zero(rect.getArrayItem(i));
  return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}


void copy_destination(const pdfo::Destination& d, Link& link) {
  link.action = kActionPage;
  link.target_page = d.page;
  link.has_x = d.has_x;
  link.x = d.x;
  link.has_y = d.has_y;
  link.y = d.y;
  link.has_zoom = d.has_zoom;
  link.zoom = d.zoom;
  switch (d.mode) {
    case pdfo::kModeXYZ:
      // An /XYZ with no position and no zoom gets code 5 to tell it from one that sets a view;
      // fit_mode_code maps both 0 and 5 back to kModeXYZ.
      link.fit = (d.has_x || d.has_y || d.has_zoom) ? 0 : 5;
      break;
    case pdfo::kModeFit:
      link.fit = 1;
      break;
    case pdfo::kModeFitH:
    case pdfo::kModeFitBH:
      link.fit = 2;
      break;
    case pdfo::kModeFitV:
    case pdfo::kModeFitBV:
      link.fit = 3;
      break;
    // Several modes share a code, so the code does not tell which was read: fit_mode_code turns 4
    // into kModeFitB for a /FitR as well.
    case pdfo::kModeFitR:
    case pdfo::kModeFitB:
      link.fit = 4;
      break;
    default:
      link.fit = 0;
  }
  link.summary = "Go to page " + std::to_string(d.page + 1);
}

void describe_target(const pdfm::Doc& doc, QPDFObjectHandle a, Link& link) {
  QPDFObjectHandle action = a.getKey("/A");
  // A dictionary under /A decides the result even when it cannot be resolved; /Dest is looked at
  // just when /A is no dictionary. Whatever is not understood becomes kActionOther, which lets an
  // edit carry the original over.
  if (action.isDictionary()) {
    QPDFObjectHandle s = action.getKey("/S");
    if (s.isName() && s.getName() == "/URI") {
      QPDFObjectHandle uri = action.getKey("/URI");
      if (uri.isString()) {
        link.action = kActionUri;
        link.uri = pdfa::string_text(uri);
        link.summary = link.uri;
      } else {
        link.action = kActionOther;
        link.summary = "/URI action with no address (kept as-is)";
      }
      return;
    }
    std::string name;
    const pdfo::Destination d = pdfo::resolve_target(doc, action, true, &name);
    if (d.ok) {
      copy_destination(d, link);
    } else {
      link.action = kActionOther;
      link.summary = "/" + (name.empty() ? std::string("This") : name) + " action (kept as-is): " + d.refusal;
    }
    return;
  }
  QPDFObjectHandle dest = a.getKey("/Dest");
  if (dest.isNull()) {
    link.action = kActionNone;
    link.summary = "No action";
    return;
  }
  const pdfo::Destination d = pdfo::resolve_target(doc, dest, false);
  if (d.ok) {
    copy_destination(d, link);
  } else {
    link.action = kActionOther;
    link.summary = "Destination kept as-is: " + d.refusal;
  }
}

}  // namespace

bool is_link(QPDFObjectHandle object) {
  if (!object.isInitialized() || !object.isDictionary()) return false;
  QPDFObjectHandle s = object.getKey("/Subtype");
  return s.isName() && s.getName() == "/Link";
}

// These are the keys that link_dict and border_text write themselves. A key they write but that is
// missing here would appear twice in an edited link.
bool is_standard_link_key(const std::string& key) {
  static const char* const kKeys[] = {"/Type", "/Subtype", "/Rect", "/Border", "/BS", "/C", "/H", "/F", "/AP"};
  return std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }) != std::end(kKeys);
}

int fit_mode_code(int fit) {
  switch (fit) {
    case 1:
      return pdfo::kModeFit;
    case 2:
      return pdfo::kModeFitH;
    case 3:
      return pdfo::kModeFitV;
    case 4:
      return pdfo::kModeFitB;
    default:
      return pdfo::kModeXYZ;
  }
}

Link describe_link(const pdfm::Doc& doc, QPDFObjectHandle a) {
  Link link;
  link.rect = link_rect(a.getKey("/Rect"));

  QPDFObjectHandle h = a.getKey("/H");
  if (h.isName()) {
    const std::string n = h.getName();
    link.highlight = n == "/N" ? 0 : n == "/O" ? 2 : n == "/P" ? 3 : 1;
  }

  bool width_given = false;
  QPDFObjectHandle bs = a.getKey("/BS");
  if (bs.isDictionary()) {
    width_given = pdfo::finite_number(bs.getKey("/W"), &link.width);
    QPDFObjectHandle style = bs.getKey("/S");
    link.dashed = style.isName() && style.getName() == "/D";
  }
  QPDFObjectHandle border = a.getKey("/Border");
  // /Border counts only when /BS gave no usable width. Its third element is the width, and an
  // array in fourth place is the dash pattern.
  if (!width_given && border.isArray() && border.getArrayNItems() > 2) {
    pdfo::finite_number(border.getArrayItem(2), &link.width);
    if (border.getArrayNItems() > 3 && border.getArrayItem(3).isArray()) link.dashed = true;
  }
  link.invisible = !(link.width > 0);
  // The limits lie halfway between the widths border_width writes: 2 gives class 1 and is written
  // as 2 again, while 0.5 gives class 0 and would be written as 1.
  link.width_class = link.width >= 2.5 ? 2 : link.width >= 1.5 ? 1 : 0;

  QPDFObjectHandle c = a.getKey("/C");
  if (c.isArray()) {
    const int n = c.getArrayNItems();
    double v[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; ++i) v[i] = number_or_zero(c.getArrayItem(i));
    if (n == 1) {
      link.colour = {unit(v[0]), unit(v[0]), unit(v[0])};
    } else if (n == 3) {
      link.colour = {unit(v[0]), unit(v[1]), unit(v[2])};
    } else if (n == 4) {
      // Four components are CMYK, turned into RGB as (1 - ink) * (1 - black): 0.2 0 0 0.5 gives
      // 0.4, 0.5, 0.5. Counts other than 1, 3 and 4 leave the default colour.
      link.colour = {unit((1 - v[0]) * (1 - v[3])), unit((1 - v[1]) * (1 - v[3])), unit((1 - v[2]) * (1 - v[3]))};
    }
  }

  describe_target(doc, a, link);

  // Here /A and /Dest are listed too, whereas carried_keys_text drops them when the action is
  // replaced.
  for (const std::string& key : a.getKeys())
    if (!is_standard_link_key(key) && !a.getKey(key).isNull()) link.carried_keys.push_back(key);
  return link;
}

namespace {

// The file's link at `entry` of the page's /Annots, as the document now shows it.
bool file_link(const pdfm::Doc& doc, const pdfm::PageRec& rec, QPDFObjectHandle entry, Link* out) {
  if (pdfm::annotation_removed(rec, entry)) return false;
  // A stored link moved or re-authored in this session reads as the document now shows it.
  QPDFObjectHandle shown = doc.mapped_object(entry);
  if (!is_link(shown)) return false;
  *out = describe_link(doc, shown);
  // The id comes from the file's entry and not from `shown`, because edit_link and delete_link use
  // it to name the file's object. A dictionary written directly in /Annots has no number, so the
  // id stays unset.
  if (entry.isIndirect()) {
    out->object_id = {entry.getObjectID(), entry.getGeneration()};
    out->object_number = entry.getObjectID();
  }
  return true;
}

bool session_link(const pdfm::Doc& doc, int32_t index, Link* out) {
  if (index < 0 || static_cast<size_t>(index) >= doc.model.minted.size()) return false;
  const pdfm::MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
  if (!m.alive) return false;
  QPDFObjectHandle dict = QPDFObjectHandle::parse(doc.qpdf.get(), m.text, "pdfl::link");
  if (!is_link(dict)) return false;
  *out = describe_link(doc, dict);
  // This flag makes edit_link and delete_link refuse the link; object_id is left unset, as the
  // object is not in the file.
  out->session = true;
  out->object_number = m.number;
  return true;
}

// A name written without escapes, which reads as its text.
bool plain_name(std::string_view t) {
  if (t.size() < 2 || t[0] != '/') return false;
  // An escape such as the one in "/L#69nk" holds a # and fails here, so scanned_link leaves that
  // name to QPDF.
  for (char c : t.substr(1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// "[ a b c d ]" of four numbers written plainly ("12", "-3.5", ".5"), which QPDF reads to the
// same values; false for anything else.
bool four_plain_numbers(std::string_view t, double v[4]) {
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  t = t.substr(1, t.size() - 2);
  auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
  int n = 0;
  size_t i = 0;
  while (true) {
    while (i < t.size() && space(t[i])) ++i;
    if (i == t.size()) break;
    size_t j = i;
    while (j < t.size() && !space(t[j])) ++j;
    const std::string_view token = t.substr(i, j - i);
    const size_t digits = token.find_first_not_of("-");
    // The n == 4 test also keeps v[n] below from running past the array. At most one leading minus
    // and one point are allowed, which shuts out "1e5", a form from_chars would read but PDF does
    // not have. A reference such as "4 0 R" fails at the R.
    if (n == 4 || token.size() > 24 || digits > 1 || digits == std::string_view::npos ||
        token.find_first_not_of("0123456789.", digits) != std::string_view::npos ||
        std::count(token.begin(), token.end(), '.') > 1 || token.find_first_of("0123456789") == std::string_view::npos)
      return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v[n]);
    if (error != std::errc() || end != token.data() + token.size()) return false;
    ++n;
    i = j;
  }
  return n == 4;
}

// Whether a file's annotation is a link, and its rectangle, read from the bytes without QPDF
// parsing it; false when that cannot be told so.
bool scanned_link(const pdfm::Doc& doc, QPDFObjectHandle entry, bool* link, std::array<double, 4>* rect) {
  pdfm::ScannedDict dict;
  // The return value says whether the scan could tell, and *link holds the answer. An annotation
  // of another kind returns true with *link false and `rect` untouched.
  if (!pdfm::scan_file_dictionary(doc, entry, &dict)) return false;
  // The common spellings are told from their text: QPDF parsing each costs most of the read.
  const auto subtype = dict.values.find("/Subtype");
  if (subtype != dict.values.end() && plain_name(subtype->second)) {
    *link = subtype->second == "/Link";
  } else {
    QPDFObjectHandle s = pdfm::scanned_value(*doc.qpdf, dict, "/Subtype");
    *link = s.isName() && s.getName() == "/Link";
  }
  if (!*link) return true;
  const auto r = dict.values.find("/Rect");
  double v[4];
  if (r != dict.values.end() && four_plain_numbers(r->second, v)) {
    *rect = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  } else {
    *rect = link_rect(pdfm::scanned_value(*doc.qpdf, dict, "/Rect"));
  }
  return true;
}

// Calls `file` (record, place, entry) for each entry of the page's /Annots, then `session`
// (place, minted index) for each annotation added in this session. An entry the object layer
// cannot read is left out; the rest are still visited.
template <typename File, typename Session>
void visit_annotations(const pdfm::Doc& doc, int page_record, File file, Session session,
                       const std::function<bool()>& safe_point = {}) {
  if (page_record < 0 || static_cast<size_t>(page_record) >= doc.model.pages.size()) return;
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page_record)];
  QPDFObjectHandle annots = pdfm::page_annots_array(rec);
  const int n = annots.isArray() ? annots.getArrayNItems() : 0;
  for (int i = 0; i < n; ++i) {
    // Asked before each entry in both loops. A false answer ends the whole visit, so the caller
    // keeps what was found up to then; an empty function means no check.
    if (safe_point && !safe_point()) return;
    try {
      file(rec, i, annots.getArrayItem(i));
    } catch (const std::exception&) {
    }
  }
  for (size_t k = 0; k < rec.added_annotations.size(); ++k) {
    if (safe_point && !safe_point()) return;
    try {
      session(static_cast<int32_t>(k), rec.added_annotations[k]);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

std::vector<Link> read_links(const pdfm::Doc& doc, int page_record) {
  std::vector<Link> out;
  visit_annotations(
      doc, page_record,
      [&](const pdfm::PageRec& rec, int, QPDFObjectHandle entry) {
        Link link;
        if (file_link(doc, rec, entry, &link)) out.push_back(std::move(link));
      },
      [&](int32_t, int32_t index) {
        Link link;
        if (session_link(doc, index, &link)) out.push_back(std::move(link));
      });
  return out;
}

std::vector<LinkSpot> link_spots(const pdfm::Doc& doc, int page_record, const std::function<bool()>& safe_point) {
  std::vector<LinkSpot> out;
  visit_annotations(
      doc, page_record,
      [&](const pdfm::PageRec& rec, int i, QPDFObjectHandle entry) {
        bool link = false;
        std::array<double, 4> rect{0, 0, 0, 0};
        // When the scan cannot tell, the entry is read in full below. One that is known not to be
        // a link ends here without a spot.
        if (!pdfm::annotation_removed(rec, entry) && scanned_link(doc, entry, &link, &rect)) {
          if (link) out.push_back({rect, i});
          return;
        }
        Link parsed;
        if (file_link(doc, rec, entry, &parsed)) out.push_back({parsed.rect, i});
      },
      [&](int32_t k, int32_t index) {
        Link link;
        // Session links get negative places, so one number covers both lists: added annotation 0
        // is -1 and 2 is -3. link_at_spot undoes it with -1 - (-3) = 2.
        if (session_link(doc, index, &link)) out.push_back({link.rect, -1 - k});
      },
      safe_point);
  return out;
}

// A spot holds a position, not an identity, so it is checked afresh: a place past the end, an
// annotation removed since or a minted object no longer alive gives false.
bool link_at_spot(const pdfm::Doc& doc, int page_record, const LinkSpot& spot, Link* out) {
  if (page_record < 0 || static_cast<size_t>(page_record) >= doc.model.pages.size()) return false;
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page_record)];
  try {
    if (spot.entry < 0) {
      const size_t k = static_cast<size_t>(-1 - static_cast<int64_t>(spot.entry));
      return k < rec.added_annotations.size() && session_link(doc, rec.added_annotations[k], out);
    }
    QPDFObjectHandle annots = pdfm::page_annots_array(rec);
    return annots.isArray() && spot.entry < annots.getArrayNItems() &&
           file_link(doc, rec, annots.getArrayItem(spot.entry), out);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfl
