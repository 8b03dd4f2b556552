/*
 * Keeps the frame rect of a text area in step with its text element. At commit the sync step
 * indexes ids and text areas in one walk, pairs each area with its rect and queues the attributes
 * that differ. The queue is written through the transaction only after every area has been read,
 * because those writes may move nodes and leave the collected pointers stale.
 */
#include "scene/model/text_area.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "scene/model/numbers.h"
#include "scene/model/scene.h"

namespace svgscene {

bool is_text_area(const Node& node) {
  return node.kind == NodeKind::element && node.tag == TagCode::text && find_attr(node, "data-lumo-area-shape") &&
         find_attr(node, "data-lumo-area");
}

bool has_text_area(const Node& node) {
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (is_text_area(*n)) return true;
    for (const Node& c : n->children) stack.push_back(&c);
  }
  return false;
}

void index_ids_and_text_areas(const Node& root, std::unordered_map<std::string, ElementRef>& ids,
                              std::vector<ElementRef>& text_areas) {
  std::vector<ElementRef> stack{{&root, nullptr}};
  while (!stack.empty()) {
    const ElementRef r = stack.back();
    stack.pop_back();
    const Node& n = *r.node;
    if (n.kind == NodeKind::element) {
      if (const Attr* id = find_attr(n, "id"); id && !id->value.empty()) ids.try_emplace(id->value, r);
      if (is_text_area(n)) text_areas.push_back(r);
    }
    // Pushed last to first, so nodes pop in document order and try_emplace keeps the first element
    // when an id occurs twice.
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back({&n.children[i], &n});
  }
}

std::string strip_hash(const std::string& s) { return !s.empty() && s[0] == '#' ? s.substr(1) : s; }

// Rounds to hundredths and drops trailing zeros: 12.5 gives "12.5" and 100 gives "100".
std::string format_attr_number(double v) {
  if (!std::isfinite(v)) return "0";
  const double scaled = v * 100;
  // Beyond 1e306 there are no hundredths to round to.
  double r = std::isfinite(scaled) ? std::round(scaled) / 100 : v;
  if (r == 0) r = 0;  // -0 is written "0"
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

void queue_number_attr(std::vector<PendingAttr>& queue, const Node& rect, const char* name, double v) {
  if (const Attr* a = find_attr(rect, name)) {
    double current = 0;
    if (!leading_number(a->value, current)) current = 0;
    // A value with more than two decimals differs from its rounded text and is queued again;
    // set_attr then finds equal text and records nothing new.
    if (std::fabs(current - v) < 1e-6) return;
  }
  queue.push_back({rect.id, name, format_attr_number(v)});
}

// Reads "120, 40" as 120 and 40. Space may precede either number but not the comma, and text after
// the second number is ignored.
bool parse_area_size(const std::string& value, double& w, double& h) {
  size_t i = 0;
  while (i < value.size() && is_svg_space(value[i])) ++i;
  const size_t n1 = scan_number(value, i, w);
  if (n1 == 0) return false;
  i += n1;
  if (i >= value.size() || value[i] != ',') return false;
  ++i;
  while (i < value.size() && is_svg_space(value[i])) ++i;
  return scan_number(value, i, h) > 0;
}

void sync_text_area_frames(Node& root, SceneTransaction& tx) {
  if (!has_text_area(root)) return;
  std::unordered_map<std::string, ElementRef> ids;
  std::vector<ElementRef> areas;
  index_ids_and_text_areas(root, ids, areas);
  if (areas.empty()) return;
  std::set<uint64_t> touched;
  tx.set.collect(touched);
  if (touched.empty()) return;

  std::vector<PendingAttr> queue;
  for (const ElementRef& area : areas) {
    const Node& t = *area.node;
    auto it = ids.find(strip_hash(attr_value(t, "data-lumo-area-shape")));
    if (it == ids.end()) continue;
    const Node& r = *it->second.node;
    if (r.tag != TagCode::rect) continue;
    if (const std::string back = attr_value(r, "data-lumo-area-text"); !back.empty() && strip_hash(back) != attr_value(t, "id"))
      continue;
    // Under one parent both elements inherit the same transforms, so positions carry over
    // unchanged.
    if (it->second.parent != area.parent) continue;
    // An edit to either the text or its frame brings the pair back in step; other pairs are left
    // as they are.
    if (!touched.count(t.id) && !touched.count(r.id)) continue;
    double w = 0, h = 0;
    if (!parse_area_size(attr_value(t, "data-lumo-area"), w, h)) continue;
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) continue;
    const double x = attr_number(t, "x", 0) + 0.5;
    const double y = attr_number(t, "y", 0) + 0.5;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    queue_number_attr(queue, r, "x", x);
    queue_number_attr(queue, r, "y", y);
    // The frame lies half a unit inside the area: x 10 and width 100 give 10.5 and 99, ending at
    // 109.5. A width of 1.5 gives 1, not 0.5.
    queue_number_attr(queue, r, "width", std::max(w - 1, 1.0));
    queue_number_attr(queue, r, "height", std::max(h - 1, 1.0));
    const std::optional<std::string> tt = attr_optional(t, "transform");
    const std::optional<std::string> rt = attr_optional(r, "transform");
    // A text without a transform queues an empty value, which removes the one on the rect.
    if (tt != rt) queue.push_back({r.id, "transform", tt});
  }
  // The queue holds ids only; set_attr may move nodes in memory.
  for (PendingAttr& p : queue) tx.set_attr(p.node_id, p.name, std::move(p.value));
}

}  // namespace svgscene
