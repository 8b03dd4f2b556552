/*
 * Walks a form's field tree from /Fields down and hands the visitor one FieldNode per dictionary,
 * with name, value and attributes already inherited. Walk::node calls read_field_node to build the
 * node from its parent's, shows it to the visitor and only then descends into /Kids, so a kid
 * always inherits from a finished parent. Depth, entry and node limits, plus the set of objects
 * already seen, make cyclic or huge trees end. Exceptions raised by malformed objects are
 * swallowed, which costs a branch and not the whole walk.
 */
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

// A /T that is no string, or that fails to convert, reads as "" and so counts as no name at all.
std::string text_of(QPDFObjectHandle h) {
  try {
    if (h.isString()) return velo::pdf_text_string_to_utf8(h.getStringValue());
  } catch (const std::exception&) {
  }
  return {};
}

bool widget_like(QPDFObjectHandle d) {
  return name_or_empty(dict_get(d, "/Subtype")) == "/Widget" || dict_get(d, "/Rect").isArray() ||
         !dict_get(d, "/AP").isNull();
}

// `budget`: nodes still to look at, so that a search from every node of a hostile tree stays
// bounded.
bool named_below(QPDFObjectHandle kids, int depth, std::set<QPDFObjGen>& seen, int* budget) {
  // One budget is shared by the whole recursion and is spent on skipped entries too: starting from
  // 4096, at most 4095 entries are looked at.
  if (!kids.isArray() || depth > kMaxFieldDepth) return false;
  const int n = std::min(kids.getArrayNItems(), kMaxFieldEntries);
  for (int i = 0; i < n && --*budget > 0; ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    // Direct objects have no object number to remember, so for them only the depth and the budget
    // bound the search.
    if (!kid.isDictionary() || (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)) continue;
    if (names_field(kid)) return true;
    if (named_below(dict_get(kid, "/Kids"), depth + 1, seen, budget)) return true;
  }
  return false;
}

}  // namespace

// Example: a kid with /T (b) and a /Rect, but neither /Kids nor /Parent, gives false; add a
// /Parent and it gives true.
bool names_field(QPDFObjectHandle node) {
  try {
    if (!node.isDictionary() || text_of(dict_get(node, "/T")).empty()) return false;
    return dict_get(node, "/Kids").isArray() || !dict_get(node, "/Parent").isNull() || !widget_like(node);
  } catch (const std::exception&) {
    return false;
  }
}

bool has_named_descendant(QPDFObjectHandle kids) {
  try {
    std::set<QPDFObjGen> seen;
    int budget = kMaxFieldEntries;
    return named_below(kids, 0, seen, &budget);
  } catch (const std::exception&) {
    return false;
  }
}

bool read_field_node(QPDFObjectHandle h, const FieldNode& parent, int depth, const FieldResolver& resolver,
                     FieldNode* out) {
  // The node is built in a local and moved to *out at the end, so a failure leaves *out as it was.
  try {
    if (!h.isDictionary()) return false;
    QPDFObjectHandle d = h;
    if (resolver) {
      // The resolver may supply another dictionary to read from; anything else it returns is
      // ignored. The original handle stays in `node`.
      QPDFObjectHandle r = resolver(h);
      if (r.isInitialized() && r.isDictionary()) d = r;
    }
    FieldNode n;
    n.dict = d;
    n.node = h;
    n.kids = dict_get(d, "/Kids");
    n.depth = depth;
    QPDFObjectHandle v = dict_get(d, "/V");
    // A /V that is present but null counts as absent and inherits.
    n.v = v.isNull() ? parent.v : v;
    // A widget that names no parent takes no name of its own: it is its parent's.
    const std::string t = depth == 0 || names_field(d) ? text_of(dict_get(d, "/T")) : std::string();
    if (t.empty()) {
      n.full_name = parent.full_name;
    } else {
      // With parent "a" and /T "b" this gives "a.b"; a node without a name keeps "a".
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
    n.has_named_kid = has_named_descendant(n.kids);
    const std::string subtype = name_or_empty(dict_get(d, "/Subtype"));
    if (subtype == "/Widget") {
      n.is_widget = true;
    } else {
      // Without /Subtype /Widget, a /Rect makes a widget only of a node that has no /Kids array.
      n.is_widget = !n.kids.isArray() && dict_get(d, "/Rect").isArray();
    }
    *out = std::move(n);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

class Walk {
 public:
  Walk(const FieldVisitor& visitor, const FieldResolver& resolver, const std::function<bool()>& safe_point = {})
      : visitor_(visitor), resolver_(resolver), safe_point_(safe_point) {}

  bool stopped() const { return stopped_; }

  void node(QPDFObjectHandle h, const FieldNode& parent, int depth) {
    // The assignment inside the condition is deliberate: when safe_point_ answers false, stopped_
    // becomes true and the node is left, and the calls still pending on the stack then return at
    // their first test.
    if (stopped_ || (safe_point_ && !(safe_point_() || !(stopped_ = true)))) return;
    try {
      if (!h.isDictionary() || depth > kMaxFieldDepth) return;
      // Repeated objects count as well, since this comes before the seen_ test. Reaching the limit
      // skips further nodes without setting stopped_.
      if (++count_ > kMaxFieldNodes) return;
      if (h.isIndirect() && !seen_.insert(h.getObjGen()).second) return;
      FieldNode n;
      if (!read_field_node(h, parent, depth, resolver_, &n)) return;
      const int kid_count = n.kids.isArray() ? std::min(n.kids.getArrayNItems(), kMaxFieldEntries) : 0;
      visitor_(n);
      for (int i = 0; i < kid_count; ++i) node(n.kids.getArrayItem(i), n, depth + 1);
    } catch (const std::exception&) {
      // A malformed part ends this branch only.
    }
  }

 private:
  // The callables are held by reference and must outlive the Walk.
  const FieldVisitor& visitor_;
  const FieldResolver& resolver_;
  const std::function<bool()>& safe_point_;
  bool stopped_ = false;
  int count_ = 0;
  std::set<QPDFObjGen> seen_;
};

}  // namespace

void walk_fields(QPDFObjectHandle acro_form, const FieldVisitor& visitor, const FieldResolver& resolver) {
  walk_fields_stepping(acro_form, visitor, {}, resolver);
}

bool walk_fields_stepping(QPDFObjectHandle acro_form, const FieldVisitor& visitor,
                          const std::function<bool()>& safe_point, const FieldResolver& resolver) {
  try {
    if (!visitor || !acro_form.isInitialized() || !acro_form.isDictionary()) return true;
    QPDFObjectHandle fields = acro_form.getKey("/Fields");
    if (!fields.isArray()) return true;
    const FieldNode root;  // null handles, empty texts, ff 0, q and max_len -1
    // One Walk serves all top-level entries, so the node limit and the seen objects span the whole
    // form.
    Walk walk(visitor, resolver, safe_point);
    const int n = std::min(fields.getArrayNItems(), kMaxFieldEntries);
    for (int i = 0; i < n && !walk.stopped(); ++i) walk.node(fields.getArrayItem(i), root, 0);
    return !walk.stopped();
  } catch (const std::exception&) {
    // False is kept for a stop by safe_point; true does not promise that the whole tree was read.
    return true;
  }
}

}  // namespace detail
}  // namespace pdfd
