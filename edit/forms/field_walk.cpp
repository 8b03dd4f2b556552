#include "edit/forms/field_walk.h"

#include <algorithm>
#include <exception>
#include <set>

#include <qpdf/QPDFObjGen.hh>

#include "foundation/utf.h"

namespace pdfd {

QPDFObjectHandle dict_get(QPDFObjectHandle h, const std::string& key) {
  try {
    if (h.isInitialized() && h.isDictionary()) return h.getKey(key);
  } catch (const std::exception&) {
  }
  return QPDFObjectHandle::newNull();
}

std::string name_or_empty(QPDFObjectHandle h) {
  try {
    if (h.isInitialized() && h.isName()) return h.getName();
  } catch (const std::exception&) {
  }
  return {};
}

namespace detail {

namespace {

std::string text_of(QPDFObjectHandle h) {
  try {
    if (h.isString()) return velo::pdf_text_string_to_utf8(h.getStringValue());
  } catch (const std::exception&) {
  }
  return {};
}

class Walk {
 public:
  Walk(const FieldVisitor& visitor, const FieldResolver& resolver) : visitor_(visitor), resolver_(resolver) {}

  void node(QPDFObjectHandle h, const FieldNode& parent, int depth) {
    try {
      if (!h.isDictionary() || depth > kMaxFieldDepth) return;
      if (++count_ > kMaxFieldNodes) return;
      if (h.isIndirect() && !seen_.insert(h.getObjGen()).second) return;
      QPDFObjectHandle d = h;
      if (resolver_) {
        QPDFObjectHandle r = resolver_(h);
        if (r.isInitialized() && r.isDictionary()) d = r;
      }
      FieldNode n;
      n.dict = d;
      n.node = h;
      n.kids = dict_get(d, "/Kids");
      n.depth = depth;
      QPDFObjectHandle v = dict_get(d, "/V");
      n.v = v.isNull() ? parent.v : v;
      const std::string t = text_of(dict_get(d, "/T"));
      if (t.empty()) {
        n.full_name = parent.full_name;
      } else {
        n.full_name = parent.full_name.empty() ? t : parent.full_name + "." + t;
      }
      QPDFObjectHandle ft = dict_get(d, "/FT");
      n.ft = ft.isName() ? ft.getName() : parent.ft;
      QPDFObjectHandle da = dict_get(d, "/DA");
      n.da = da.isString() ? da.getStringValue() : parent.da;
      QPDFObjectHandle ff = dict_get(d, "/Ff");
      n.ff = ff.isInteger() ? ff.getIntValue() : parent.ff;
      QPDFObjectHandle q = dict_get(d, "/Q");
      n.q = q.isInteger() ? q.getIntValueAsInt() : parent.q;
      QPDFObjectHandle ml = dict_get(d, "/MaxLen");
      n.max_len = ml.isInteger() ? ml.getIntValueAsInt() : parent.max_len;
      n.named = !t.empty() || depth == 0;
      const int kid_count = n.kids.isArray() ? std::min(n.kids.getArrayNItems(), kMaxFieldEntries) : 0;
      for (int i = 0; i < kid_count && !n.has_named_kid; ++i) {
        if (!text_of(dict_get(n.kids.getArrayItem(i), "/T")).empty()) n.has_named_kid = true;
      }
      const std::string subtype = name_or_empty(dict_get(d, "/Subtype"));
      if (subtype == "/Widget") {
        n.is_widget = true;
      } else {
        n.is_widget = !n.kids.isArray() && dict_get(d, "/Rect").isArray();
      }
      visitor_(n);
      for (int i = 0; i < kid_count; ++i) node(n.kids.getArrayItem(i), n, depth + 1);
    } catch (const std::exception&) {
      // A malformed part ends this branch only.
    }
  }

 private:
  const FieldVisitor& visitor_;
  const FieldResolver& resolver_;
  int count_ = 0;
  std::set<QPDFObjGen> seen_;
};

}  // namespace

void walk_fields(QPDFObjectHandle acro_form, const FieldVisitor& visitor, const FieldResolver& resolver) {
  try {
    if (!visitor || !acro_form.isInitialized() || !acro_form.isDictionary()) return;
    QPDFObjectHandle fields = acro_form.getKey("/Fields");
    if (!fields.isArray()) return;
    const FieldNode root;  // null handles, empty texts, ff 0, q and max_len -1
    Walk walk(visitor, resolver);
    const int n = std::min(fields.getArrayNItems(), kMaxFieldEntries);
    for (int i = 0; i < n; ++i) walk.node(fields.getArrayItem(i), root, 0);
  } catch (const std::exception&) {
  }
}

}  // namespace detail
}  // namespace pdfd
