#include "edit/structure/links.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <exception>

#include "edit/structure/destinations.h"
#include "edit/structure/tags.h"
#include "pdf/model/doc.h"

namespace pdfl {
namespace {

double number_or_zero(QPDFObjectHandle h) {
  double v = 0;
  return pdfo::finite_number(h, &v) ? v : 0;
}

double unit(double v) { return std::clamp(v, 0.0, 1.0); }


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
  QPDFObjectHandle rect = a.getKey("/Rect");
  if (rect.isArray() && rect.getArrayNItems() == 4) {
    double v[4];
    for (int i = 0; i < 4; ++i) v[i] = number_or_zero(rect.getArrayItem(i));
    link.rect = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  }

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
  if (!width_given && border.isArray() && border.getArrayNItems() > 2) {
    pdfo::finite_number(border.getArrayItem(2), &link.width);
    if (border.getArrayNItems() > 3 && border.getArrayItem(3).isArray()) link.dashed = true;
  }
  link.invisible = !(link.width > 0);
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
      link.colour = {unit((1 - v[0]) * (1 - v[3])), unit((1 - v[1]) * (1 - v[3])), unit((1 - v[2]) * (1 - v[3]))};
    }
  }

  describe_target(doc, a, link);

  for (const std::string& key : a.getKeys())
    if (!is_standard_link_key(key) && !a.getKey(key).isNull()) link.carried_keys.push_back(key);
  return link;
}

std::vector<Link> read_links(const pdfm::Doc& doc, int page_record) {
  std::vector<Link> out;
  if (page_record < 0 || static_cast<size_t>(page_record) >= doc.model.pages.size()) return out;
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page_record)];
  QPDFObjectHandle annots = pdfm::page_annots_array(rec);
  const int n = annots.isArray() ? annots.getArrayNItems() : 0;
  for (int i = 0; i < n; ++i) {
    try {
      QPDFObjectHandle entry = annots.getArrayItem(i);
      if (pdfm::annotation_removed(rec, entry)) continue;
      // A stored link moved or re-authored in this session reads as the document now shows it.
      QPDFObjectHandle shown = doc.mapped_object(entry);
      if (!is_link(shown)) continue;
      Link link = describe_link(doc, shown);
      if (entry.isIndirect()) {
        link.object_id = {entry.getObjectID(), entry.getGeneration()};
        link.object_number = entry.getObjectID();
      }
      out.push_back(std::move(link));
    } catch (const std::exception&) {
      // An entry the object layer cannot read is left out; the rest is still listed.
    }
  }
  for (int32_t index : rec.added_annotations) {
    if (index < 0 || static_cast<size_t>(index) >= doc.model.minted.size()) continue;
    const pdfm::MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
    if (!m.alive) continue;
    try {
      QPDFObjectHandle dict = QPDFObjectHandle::parse(doc.qpdf.get(), m.text, "pdfl::link");
      if (!is_link(dict)) continue;
      Link link = describe_link(doc, dict);
      link.session = true;
      link.object_number = m.number;
      out.push_back(std::move(link));
    } catch (const std::exception&) {
    }
  }
  return out;
}

}  // namespace pdfl
