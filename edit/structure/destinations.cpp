#include "edit/structure/destinations.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"

namespace pdfo {
namespace {

constexpr int kMaxNameTreeDepth = 64;
constexpr size_t kMaxNamedDestinations = 50000;
constexpr int kMaxBoxAncestors = 64;

struct Point {
  double x = 0, y = 0;
};

Point view_point(const PageView& v, double x, double y) {
  Point p;
  to_view(v, x, y, &p.x, &p.y);
  return p;
}

// The first usable /MediaBox of the page or its ancestors, normalised.
bool media_box(QPDFObjectHandle page, double box[4]) {
  QPDFObjectHandle node = page;
  for (int i = 0; i < kMaxBoxAncestors; ++i) {
    if (!node.isInitialized() || !node.isDictionary()) return false;
    QPDFObjectHandle mb = node.getKey("/MediaBox");
    if (mb.isArray() && mb.getArrayNItems() == 4) {
      double v[4];
      bool all = true;
      for (int k = 0; k < 4 && all; ++k) all = finite_number(mb.getArrayItem(k), &v[k]);
      if (all) {
        box[0] = std::min(v[0], v[2]);
        box[1] = std::min(v[1], v[3]);
        box[2] = std::max(v[0], v[2]);
        box[3] = std::max(v[1], v[3]);
        if (box[2] - box[0] > 0 && box[3] - box[1] > 0) return true;
      }
    }
    node = node.getKey("/Parent");
  }
  return false;
}

bool given(QPDFObjectHandle array, int n, int index, double* out) {
  return index < n && finite_number(array.getArrayItem(index), out);
}

int mode_of(const std::string& name) {
  static const char* const kNames[] = {"/XYZ", "/Fit", "/FitH", "/FitV", "/FitR", "/FitB", "/FitBH", "/FitBV"};
  for (int i = 0; i < 8; ++i)
    if (name == kNames[i]) return i + 1;
  return kModeNone;
}

bool in_page_order(const pdfm::Doc& doc, int record) {
  const auto& order = doc.model.page_order;
  return std::find(order.begin(), order.end(), record) != order.end();
}

}  // namespace

void to_view(const PageView& v, double x, double y, double* vx, double* vy) {
  *vx = v.a * x + v.c * y + v.e;
  *vy = v.b * x + v.d * y + v.f;
}

QPDFObjectHandle dict_get(QPDFObjectHandle object, const std::string& key) {
  if (!object.isInitialized() || !object.isDictionary()) return QPDFObjectHandle::newNull();
  return object.getKey(key);
}

bool finite_number(QPDFObjectHandle object, double* out) {
  if (!object.isInitialized() || !object.isNumber()) return false;
  const double v = object.isInteger() ? static_cast<double>(object.getIntValue()) : object.getNumericValue();
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

const char* mode_name(int mode) {
  static const char* const kNames[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
  return mode >= 1 && mode <= 8 ? kNames[mode - 1] : "";
}

PageView page_view(const pdfm::Doc& doc, int page_record) {
  if (page_record < 0 || static_cast<size_t>(page_record) >= doc.model.pages.size())
    throw std::out_of_range("pdfo::page_view");
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page_record)];
  PageView v;
  v.rotation = rec.rotation;
  double box[4];
  if (!media_box(rec.handle, box)) {
    const bool turned = rec.rotation == 90 || rec.rotation == 270;
    box[0] = box[1] = 0;
    box[2] = turned ? rec.height : rec.width;
    box[3] = turned ? rec.width : rec.height;
  }
  v.x0 = box[0];
  v.y0 = box[1];
  v.x1 = box[2];
  v.y1 = box[3];
  switch (rec.rotation) {
    case 90:
      v.a = 0, v.b = 1, v.c = 1, v.d = 0, v.e = -v.y0, v.f = -v.x0;
      break;
    case 180:
      v.a = -1, v.b = 0, v.c = 0, v.d = 1, v.e = v.x1, v.f = -v.y0;
      break;
    case 270:
      v.a = 0, v.b = -1, v.c = -1, v.d = 0, v.e = v.y1, v.f = v.x1;
      break;
    default:
      v.a = 1, v.b = 0, v.c = 0, v.d = -1, v.e = -v.x0, v.f = v.y1;
      break;
  }
  return v;
}

bool view_to_user(const pdfm::Doc& doc, int page_record, bool has_x, double x, bool has_y, double y, bool* has_left,
                  double* left, bool* has_top, double* top) {
  if (page_record < 0 || static_cast<size_t>(page_record) >= doc.model.pages.size()) return false;
  if (doc.model.pages[static_cast<size_t>(page_record)].tombstone || !in_page_order(doc, page_record)) return false;
  const PageView v = page_view(doc, page_record);
  *has_left = upright(v) ? has_x : has_y;
  *has_top = upright(v) ? has_y : has_x;
  const Point corner = view_point(v, v.x0, v.y1);
  if (!has_x) x = corner.x;
  if (!has_y) y = corner.y;
  const double det = v.a * v.d - v.c * v.b;
  if (!(std::fabs(det) > 1e-12)) return false;
  *left = ((x - v.e) * v.d - (y - v.f) * v.c) / det;
  *top = ((y - v.f) * v.a - (x - v.e) * v.b) / det;
  return true;
}

bool destination_text(const pdfm::Doc& doc, int page_record, int mode, bool has_x, double x, bool has_y, double y,
                      bool has_zoom, double zoom, std::string& out) {
  out.clear();
  if (mode == kModeFit) {
    out = "/Fit";
    return true;
  }
  if (mode == kModeFitB) {
    out = "/FitB";
    return true;
  }
  if (mode != kModeXYZ && mode != kModeFitH && mode != kModeFitV) return false;
  bool has_left = false, has_top = false;
  double left = 0, top = 0;
  if (!view_to_user(doc, page_record, has_x, x, has_y, y, &has_left, &left, &has_top, &top)) return false;
  auto num = [](bool has, double v) { return has ? pdfc::format_number(v) : std::string("null"); };
  if (mode == kModeFitH) {
    out = "/FitH " + num(has_top, top);
  } else if (mode == kModeFitV) {
    out = "/FitV " + num(has_left, left);
  } else {
    out = "/XYZ " + num(has_left, left) + " " + num(has_top, top) + " " + num(has_zoom && zoom > 0, zoom);
  }
  return true;
}

DestContext::DestContext(const pdfm::Doc& d) : doc(d) {
  const auto& pages = doc.model.pages;
  for (int32_t record : doc.model.page_order) {
    if (record < 0 || static_cast<size_t>(record) >= pages.size()) continue;
    const pdfm::PageRec& rec = pages[static_cast<size_t>(record)];
    if (rec.tombstone) continue;
    const int32_t position = static_cast<int32_t>(live_pages.size());
    live_pages.push_back(record);
    if (rec.object.getObj() != 0 || rec.object.getGen() != 0) page_by_object.emplace(rec.object, position);
    page_by_record.emplace(record, position);
  }
}

Destination DestContext::resolve_destination(QPDFObjectHandle dest) {
  if (dest.isArray() || dest.isDictionary()) return resolve_explicit(dest);
  Destination d;
  QPDFObjectHandle found;
  if (dest.isName()) {
    const std::string name = dest.getName();
    if (find_named(name.substr(1), &found)) return resolve_explicit(found);
    d.refusal = "named destination " + name + " is not in this document";
  } else if (dest.isString()) {
    if (find_named(dest.getStringValue(), &found)) return resolve_explicit(found);
    d.refusal = "named destination is not in this document's /Dests";
  } else {
    d.refusal = "the bookmark has no destination";
  }
  return d;
}

void DestContext::walk_names(QPDFObjectHandle node, int depth) {
  if (depth > kMaxNameTreeDepth || !node.isDictionary()) return;
  // A node reached twice (a /Kids entry naming an ancestor, or one node listed twice) would make
  // the walk exponential in the depth.
  if (node.isIndirect()) {
    if (!name_nodes_seen_.insert(node.getObjGen()).second) return;
  }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (kids.isArray()) {
    const int n = kids.getArrayNItems();
    for (int i = 0; i < n && named.size() < kMaxNamedDestinations; ++i) walk_names(kids.getArrayItem(i), depth + 1);
  }
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray()) {
    const int n = names.getArrayNItems();
    for (int i = 1; i < n; i += 2) {
      QPDFObjectHandle key = names.getArrayItem(i - 1);
      if (!key.isString()) continue;
      named.emplace(key.getStringValue(), names.getArrayItem(i));
    }
  }
}

bool DestContext::find_named(const std::string& key, QPDFObjectHandle* out) {
  QPDFObjectHandle catalog = doc.qpdf->getRoot();
  if (!named_loaded) {
    named_loaded = true;
    QPDFObjectHandle dests = dict_get(dict_get(catalog, "/Names"), "/Dests");
    if (dests.isDictionary()) walk_names(dests, 0);
    name_nodes_seen_.clear();
  }
  auto it = named.find(key);
  if (it != named.end()) {
    *out = it->second;
    return true;
  }
  QPDFObjectHandle old = dict_get(catalog, "/Dests");
  if (old.isDictionary()) {
    QPDFObjectHandle v = old.getKey("/" + key);
    if (!v.isNull()) {
      *out = v;
      return true;
    }
  }
  return false;
}

Destination DestContext::resolve_explicit(QPDFObjectHandle dest) {
  Destination d;
  if (dest.isDictionary()) dest = dest.getKey("/D");
  const int n = dest.isArray() ? dest.getArrayNItems() : 0;
  if (n < 1) {
    d.refusal = "the destination is not a destination array";
    return d;
  }
  QPDFObjectHandle target = dest.getArrayItem(0);
  int32_t position = -1;
  if (target.isIndirect() || target.isDictionary()) {
    auto it = page_by_object.find(target.getObjGen());
    if (it != page_by_object.end()) position = it->second;
  } else if (target.isInteger()) {
    const long long p = target.getIntValue();
    if (p >= 0 && p < static_cast<long long>(live_pages.size())) position = static_cast<int32_t>(p);
  }
  if (position < 0) {
    d.refusal = "the destination names no page of this document";
    return d;
  }
  d.ok = true;
  d.page = position;
  if (n < 2 || !dest.getArrayItem(1).isName()) return d;
  d.mode = mode_of(dest.getArrayItem(1).getName());
  if (d.mode == kModeNone || d.mode == kModeFit || d.mode == kModeFitB) return d;

  const PageView v = page_view(doc, live_pages[static_cast<size_t>(position)]);
  double left = 0, top = 0, right = 0, bottom = 0, zoom = 0;
  switch (d.mode) {
    case kModeXYZ: {
      const bool has_left = given(dest, n, 2, &left);
      const bool has_top = given(dest, n, 3, &top);
      const Point p = view_point(v, has_left ? left : v.x0, has_top ? top : v.y1);
      d.x = p.x;
      d.y = p.y;
      d.has_x = upright(v) ? has_left : has_top;
      d.has_y = upright(v) ? has_top : has_left;
      if (given(dest, n, 4, &zoom) && zoom > 0) {
        d.has_zoom = true;
        d.zoom = zoom;
      }
      break;
    }
    case kModeFitH:
    case kModeFitBH: {
      const bool has_top = given(dest, n, 2, &top);
      const Point p = view_point(v, v.x0, has_top ? top : v.y1);
      d.x = p.x;
      d.y = p.y;
      (upright(v) ? d.has_y : d.has_x) = has_top;
      break;
    }
    case kModeFitV:
    case kModeFitBV: {
      const bool has_left = given(dest, n, 2, &left);
      const Point p = view_point(v, has_left ? left : v.x0, v.y1);
      d.x = p.x;
      d.y = p.y;
      (upright(v) ? d.has_x : d.has_y) = has_left;
      break;
    }
    case kModeFitR:
      if (given(dest, n, 2, &left) && given(dest, n, 3, &bottom) && given(dest, n, 4, &right) &&
          given(dest, n, 5, &top)) {
        const Point p = view_point(v, left, bottom), q = view_point(v, right, top);
        d.rect_x = std::min(p.x, q.x);
        d.rect_y = std::min(p.y, q.y);
        d.rect_width = std::fabs(q.x - p.x);
        d.rect_height = std::fabs(q.y - p.y);
        d.has_rect = d.rect_width > 0 && d.rect_height > 0;
      }
      break;
    default:
      break;
  }
  return d;
}

Destination DestContext::resolve_action(QPDFObjectHandle action, std::string* name) {
  Destination d;
  if (!action.isDictionary()) {
    d.refusal = "the bookmark's /A is not an action dictionary";
    return d;
  }
  QPDFObjectHandle s = action.getKey("/S");
  const std::string text = s.isName() ? s.getName() : "/?";
  const std::string bare = text.size() < 2 ? text : text.substr(1);
  if (name) *name = bare;
  if (text == "/GoTo") return resolve_destination(action.getKey("/D"));
  d.refusal = "this bookmark's action is /" + bare + ", which does not navigate inside this document";
  return d;
}

Destination resolve_target(const pdfm::Doc& doc, QPDFObjectHandle target, bool is_action, std::string* action_name) {
  try {
    DestContext context(doc);
    return is_action ? context.resolve_action(target, action_name) : context.resolve_destination(target);
  } catch (const std::exception& e) {
    Destination d;
    d.refusal = std::string("destination unreadable: ") + e.what();
    return d;
  }
}

}  // namespace pdfo
