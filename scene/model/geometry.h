// The scene's geometry: its names for the affine point, matrix and rectangle, and the readers of
// SVG numbers, point lists and transforms. Narrowing to float happens only where drawing calls
// need it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/affine.h"

namespace svgscene {

// The tree's one affine geometry (foundation/affine.h), under the scene's names. A node's
// placement in its parent's space is parent * transform_of(node). Rect is the box grown from
// points: the box of a point or a line is not empty.
using Mat3 = velo::Matrix;
using Point = velo::Point;
using Rect = velo::Bounds;
using velo::map_point;
using velo::map_rect;

// -- Readers. White space is exactly space, TAB, LF, FF and CR. Numbers are read without the
// locale and are always finite (see numbers.h).

struct Node;

// Skips white space, then at most one comma and the white space after it.
void skip_separators(const std::string& text, size_t& cursor);
// Skips separators, then reads one number. On failure the cursor stays at the number's start
// (the separators stay consumed), `out` is unchanged and the result is false.
bool read_number(const std::string& text, size_t& cursor, double& out);
// Pairs of numbers; a trailing single number and anything after the first unreadable token
// are dropped.
std::vector<Point> parse_points(const std::string& text);
// An SVG transform list; functions are post-multiplied in reading order (the first written
// is applied to points last). Reading stops at the first malformed piece, keeping the product
// so far; unknown functions and functions with too few numbers are skipped.
Mat3 parse_transform_list(const std::string& text);
// The element's "transform" attribute, parsed; the identity for non-elements or no transform.
Mat3 transform_of(const Node& node);

// Numeric attributes by local name; `fallback` when absent, empty or not a number. No units.
double attr_x(const Node& node, double fallback);
double attr_y(const Node& node, double fallback);
double attr_width(const Node& node, double fallback);
double attr_height(const Node& node, double fallback);
double attr_cx(const Node& node, double fallback);
double attr_cy(const Node& node, double fallback);

// Product of the transforms from a child of `root` down to the node with `id` (its own
// transform included, the root's excluded); the identity when no node below root has the id.
Mat3 world_transform_of(const Node& root, uint64_t id);
// Depth-first search below `from` for `id`; on success `chain` holds the path from a child of
// `from` down to the found node (appended to what it held). Iterative.
bool path_to_node(const Node& from, uint64_t id, std::vector<const Node*>& chain);

}  // namespace svgscene
