/*
 * Reads SVG number lists, point lists and transform lists, and combines node transforms down the
 * tree. The parsers share one cursor that read_number moves forward, and they keep what they read
 * before the first malformed part instead of reporting an error. world_transform_of finds the
 * chain of nodes leading to an id and multiplies their parsed transforms from the outermost
 * inwards.
 */
#include "scene/model/geometry.h"

#include <cmath>

#include "scene/model/node.h"
#include "scene/model/numbers.h"

namespace svgscene {

namespace {
constexpr double kPi = 3.141592653589793;
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

// Skips at most one comma with the white space around it, so in "1,,2" the second comma is left
// for the number scan to meet.
void skip_separators(const std::string& text, size_t& cursor) {
  while (cursor < text.size() && is_svg_space(text[cursor])) ++cursor;
  if (cursor < text.size() && text[cursor] == ',') {
    ++cursor;
    while (cursor < text.size() && is_svg_space(text[cursor])) ++cursor;
  }
}

// On failure the cursor still stays past the separators it skipped.
bool read_number(const std::string& text, size_t& cursor, double& out) {
  skip_separators(text, cursor);
  if (cursor >= text.size()) return false;
  const size_t n = scan_number(text, cursor, out);
  cursor += n;
  return n > 0;
}

std::vector<Point> parse_points(const std::string& text) {
  std::vector<Point> pts;
  size_t cur = 0;
  double x = 0, y = 0;
  if (!read_number(text, cur, x)) return pts;
  while (read_number(text, cur, y)) {
    pts.push_back({x, y});
    // An x without a y is dropped: "1,2 3" gives the single point (1, 2).
    if (!read_number(text, cur, x)) break;
  }
  return pts;
}

Mat3 parse_transform_list(const std::string& text) {
  Mat3 m;
  const size_t n = text.size();
  size_t i = 0;
  while (true) {
    while (i < n && (is_svg_space(text[i]) || text[i] == ',')) ++i;
    if (i >= n) return m;
    const size_t name_begin = i;
    while (i < n && is_letter(text[i])) ++i;
    if (i == name_begin || i >= n) return m;
    const std::string name = text.substr(name_begin, i - name_begin);
    while (i < n && is_svg_space(text[i])) ++i;
    if (i >= n || text[i] != '(') return m;
    ++i;
    // Values past the seventh are counted but not stored; no function below reads more than six.
    double w[7] = {};
    size_t count = 0;
    double v = 0;
    while (read_number(text, i, v)) {
      if (count < 7) w[count] = v;
      ++count;
    }
    while (i < n && (is_svg_space(text[i]) || text[i] == ',')) ++i;
    // A missing ")" is tolerated: the function still applies, and the next round goes on from the
    // cursor.
    if (i < n && text[i] == ')') ++i;

    bool known = true;
    Mat3 t;
    if (name == "matrix" && count >= 6) {
      t = Mat3{w[0], w[1], w[2], w[3], w[4], w[5]};
    } else if (name == "translate" && count >= 1) {
      t = Mat3{1, 0, 0, 1, w[0], count >= 2 ? w[1] : 0};
    } else if (name == "scale" && count >= 1) {
      t = Mat3{w[0], 0, 0, count >= 2 ? w[1] : w[0], 0, 0};
    } else if (name == "rotate" && count >= 1) {
      const double th = w[0] * kPi / 180;
      const double cs = std::cos(th), sn = std::sin(th);
      // The centre counts only when both coordinates are given; with two values the second is
      // ignored.
      if (count < 3) {
        t = Mat3{cs, sn, -sn, cs, 0, 0};
      } else {
        const double cx = w[1], cy = w[2];
        // Moves the centre to the origin, rotates and moves it back, in one matrix: "rotate(90 10
        // 0)" gives, up to rounding, e = 10 and f = -10, which leaves (10, 0) in place.
        t = Mat3{cs, sn, -sn, cs, cx - cx * cs + cy * sn, cy - cx * sn - cy * cs};
      }
    } else if (name == "skewX" && count >= 1) {
      t = Mat3{1, 0, std::tan(w[0] * kPi / 180), 1, 0, 0};
    } else if (name == "skewY" && count >= 1) {
      t = Mat3{1, std::tan(w[0] * kPi / 180), 0, 1, 0, 0};
    } else {
      // An unknown name or too few values skips this function alone; the rest of the list still
      // applies.
      known = false;
    }
    if (known) m = m * t;
  }
}

Mat3 transform_of(const Node& node) {
  if (node.kind != NodeKind::element) return Mat3{};
  const std::string t = attr_value(node, "transform");
  return t.empty() ? Mat3{} : parse_transform_list(t);
}

double attr_x(const Node& node, double fallback) { return attr_number(node, "x", fallback); }
double attr_y(const Node& node, double fallback) { return attr_number(node, "y", fallback); }
double attr_width(const Node& node, double fallback) { return attr_number(node, "width", fallback); }
double attr_height(const Node& node, double fallback) { return attr_number(node, "height", fallback); }
double attr_cx(const Node& node, double fallback) { return attr_number(node, "cx", fallback); }
double attr_cy(const Node& node, double fallback) { return attr_number(node, "cy", fallback); }

// Depth-first search in document order, so the first node with a repeated id wins. `chain` gains
// the nodes from a child of `from` down to the match; `from` itself is neither tested nor added.
// On failure `chain` returns to its former length. The pointers hold only while the tree's child
// lists are unchanged.
bool path_to_node(const Node& from, uint64_t id, std::vector<const Node*>& chain) {
  // The stack of (node, next child) is the chain itself: its entries below `from` are the
  // ancestors of whatever is being visited.
  const size_t base = chain.size();
  std::vector<std::pair<const Node*, size_t>> stack{{&from, 0}};
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    if (next >= n->children.size()) {
      stack.pop_back();
      // The entry for `from` has no counterpart in `chain`, so popping it must not remove an
      // element the caller put there.
      if (chain.size() > base) chain.pop_back();
      continue;
    }
    const Node* child = &n->children[next++];
    chain.push_back(child);
    if (child->id == id) return true;
    // May reallocate the stack and invalidate `n` and `next`, so `next` is advanced before this
    // and neither is used after it.
    stack.emplace_back(child, 0);
  }
  chain.resize(base);
  return false;
}

// The root's own transform is left out. An id that is not found below the root gives the identity,
// just as a node without transforms does.
Mat3 world_transform_of(const Node& root, uint64_t id) {
  std::vector<const Node*> chain;
  if (!path_to_node(root, id, chain)) return Mat3{};
  Mat3 m;
  for (const Node* n : chain) m = m * transform_of(*n);
  return m;
}

}  // namespace svgscene
