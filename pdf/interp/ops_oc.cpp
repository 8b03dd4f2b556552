// Optional content: whether a marked-content section's properties, or an XObject's /OC entry,
// hide it. A group's state comes from the document's default configuration (/BaseState, then
// /ON and /OFF); a membership dictionary combines its groups by /P or by a visibility
// expression /VE.
#include <algorithm>
#include <exception>

#include "pdf/interp/interp.h"
#include "pdf/interp/optional_content.h"

namespace pdfi {

namespace {

// Visibility expressions nest; hostile ones are cut here (treated as visible).
constexpr int kMaxExpressionDepth = 16;
// Groups read from one list of the configuration or of a membership dictionary.
constexpr int kMaxGroupList = 65536;

void collect(QPDFObjectHandle list, std::set<std::pair<int, int>>& out) {
  if (!list.isArray()) return;
  const int n = list.getArrayNItems();
  for (int i = 0; i < n && i < kMaxGroupList; ++i) {
    QPDFObjectHandle g = list.getArrayItem(i);
    if (g.isIndirect()) out.insert({g.getObjectID(), g.getGeneration()});
  }
}

}  // namespace

bool OptionalContent::group_on(QPDFObjectHandle g) const {
  if (!g.isIndirect()) return true;
  const std::pair<int, int> key{g.getObjectID(), g.getGeneration()};
  if (off_.count(key)) return false;
  if (on_.count(key)) return true;
  return !base_off_;
}

bool OptionalContent::expression_on(QPDFObjectHandle ve, int depth) const {
  if (depth > kMaxExpressionDepth) return true;
  if (ve.isDictionary()) return group_on(ve);
  if (!ve.isArray() || ve.getArrayNItems() < 2 || !ve.getArrayItem(0).isName()) return true;
  const std::string op = ve.getArrayItem(0).getName();
  const int n = std::min(ve.getArrayNItems(), kMaxGroupList);
  if (op == "/Not") return !expression_on(ve.getArrayItem(1), depth + 1);
  const bool is_and = op == "/And";
  if (!is_and && op != "/Or") return true;
  for (int i = 1; i < n; ++i) {
    const bool v = expression_on(ve.getArrayItem(i), depth + 1);
    if (is_and && !v) return false;
    if (!is_and && v) return true;
  }
  return is_and;
}

void OptionalContent::load() {
  loaded_ = true;  // before reading: a failed load is not retried
  if (!qpdf_) return;
  QPDFObjectHandle d = qpdf_->getRoot().getKey("/OCProperties").getKey("/D");
  if (!d.isDictionary()) return;
  QPDFObjectHandle base = d.getKey("/BaseState");
  base_off_ = base.isName() && base.getName() == "/OFF";
  collect(d.getKey("/ON"), on_);
  collect(d.getKey("/OFF"), off_);
  // A group listed under both follows the base state's opposite list: off when the base state
  // is off, on otherwise.
  if (!base_off_)
    for (const auto& k : on_) off_.erase(k);
}

bool Interp::oc_hidden(QPDFObjectHandle props) { return optional_content.hidden(props); }

bool OptionalContent::hidden(QPDFObjectHandle props) {
  try {
    if (!loaded_) load();
    if (!props.isDictionary()) return false;
    QPDFObjectHandle type = props.getKey("/Type");
    const std::string t = type.isName() ? type.getName() : std::string();
    if (t == "/OCG") return !group_on(props);
    if (t != "/OCMD") return false;
    QPDFObjectHandle ve = props.getKey("/VE");
    if (ve.isArray()) return !expression_on(ve, 0);
    QPDFObjectHandle ocgs = props.getKey("/OCGs");
    std::vector<QPDFObjectHandle> groups;
    if (ocgs.isDictionary()) groups.push_back(ocgs);
    if (ocgs.isArray()) {
      const int n = std::min(ocgs.getArrayNItems(), kMaxGroupList);
      for (int i = 0; i < n; ++i)
        if (ocgs.getArrayItem(i).isDictionary()) groups.push_back(ocgs.getArrayItem(i));
    }
    if (groups.empty()) return false;  // no groups: the content is visible
    QPDFObjectHandle p = props.getKey("/P");
    const std::string policy = p.isName() ? p.getName() : std::string("/AnyOn");
    std::size_t on = 0;
    for (auto& g : groups) on += group_on(g) ? 1 : 0;
    bool visible = on > 0;
    if (policy == "/AllOn") visible = on == groups.size();
    else if (policy == "/AnyOff") visible = on < groups.size();
    else if (policy == "/AllOff") visible = on == 0;
    return !visible;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfi
