// The lossless SVG node tree: nodes, attributes, parse statistics and the lookups every part
// of the scene model and renderer uses. Nodes own their children by value; ids are the only
// lasting references to nodes (an edit moves siblings in memory).
//
// Deep trees are safe: destroying and copying a node, and every tree walk here, use explicit
// work lists rather than recursion, so a million nested elements cannot overflow the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/model/short_text.h"

namespace svgscene {

// Stored in a byte.
enum class NodeKind : uint8_t {
  document = 0,
  element = 1,
  text = 2,                    // character data exactly as written (entities not decoded)
  comment = 3,                 // "<!--" .. "-->"
  cdata = 4,                   // "<![CDATA[" .. "]]>"
  processing_instruction = 5,  // "<?" .. "?>", the XML declaration included
  declaration = 6,             // any other "<!" markup (DOCTYPE with internal subset)
  unmatched_end_tag = 7,       // an end tag that closed no open element
};

// Element tag codes from the local name (exact, case-sensitive); stored in a byte.
enum class TagCode : uint8_t {
  svg = 0,
  g = 1,
  path = 2,
  rect = 3,
  circle = 4,
  ellipse = 5,
  line = 6,
  polyline = 7,
  polygon = 8,
  text = 9,
  tspan = 10,
  image = 11,
  use = 12,
  defs = 13,
  linearGradient = 14,
  radialGradient = 15,
  stop = 16,
  pattern = 17,
  clipPath = 18,
  filter = 19,
  meshgradient = 20,
  meshrow = 21,
  meshpatch = 22,
  filter_primitive = 23,  // "fe" followed by an upper-case letter and more
  other = 24,             // every other element name and every non-element node
};

struct Attr {
  TinyText space;        // white space (and any stray bytes) written before the attribute
  ShortText qname;       // name as written, prefix included
  std::string value;     // references decoded
  // Exactly as written, leading `space` included; empty when the fields write it the same
  // (the parser keeps no second copy of most attributes).
  TinyText raw;
  // The flags together after the texts: an attribute is kept for every attribute of a scene.
  bool has_value = false;
  char quote = 0;        // '"' or '\'' around the value, 0 when unquoted ('"' when valueless)
  bool dirty = false;    // set by an edit: written from the fields, not from `raw`

  bool operator==(const Attr&) const = default;
};

struct Node {
  // The small fields together: a long document's scene holds several nodes a page.
  NodeKind kind = NodeKind::element;
  TagCode tag = TagCode::other;
  bool self_closing = false;
  // A page's blank sheet group held folded (see fold_sheet): no children, `raw` holding the
  // sheet's width and height as written, "W H" (a bare sheet's attributes after them). It stands for the group with its white space, its
  // locked white rect and its white space, whose ids are the three after its own.
  bool sheet = false;
  // The complete source text of a non-element node; an element's end tag as written ("" when
  // self-closing or closed implicitly; end_tag() reads it); a folded sheet's size.
  ShortText raw;
  ShortText name;           // qualified element name as written
  std::vector<Attr> attrs;
  TinyText tail;            // start-tag text after the last attribute, through ">" or "/>"
  uint64_t id = 0;
  std::vector<Node> children;

  Node() = default;
  // Deep copy, ids included; iterative.
  Node(const Node& other);
  Node& operator=(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(Node&& other) noexcept;
  // Iterative: never recurses once per level.
  ~Node();

  bool is_element() const { return kind == NodeKind::element; }
  // The element's end tag as written; a folded sheet's is "</g>". Held in `raw`, which an element
  // has no other use for.
  std::string_view end_tag() const { return kind != NodeKind::element ? std::string_view() : sheet ? "</g>" : raw.view(); }
  void set_end_tag(std::string_view tag) {
    if (kind == NodeKind::element && !sheet) raw = tag;
  }
};

struct ParseStats {
  uint32_t elements = 0;
  uint32_t known_elements = 0;
  uint32_t unknown_elements = 0;
  uint32_t text_nodes = 0;
  uint32_t comments = 0;
  uint32_t cdata_sections = 0;
  uint32_t processing_instructions = 0;
  uint32_t declarations = 0;
  uint32_t unmatched_end_tags = 0;
  uint32_t unclosed_elements = 0;
  std::vector<std::string> unknown_names;   // local names of tag-24 elements, first appearance order
  std::vector<int32_t> unknown_name_counts;  // parallel to unknown_names
};

struct ParseResult {
  Node root;  // kind document, id 1
  ParseStats stats;
};

// -- Names and attributes (exact, case-sensitive; lookups by local name)

// Text after the last ':'; the whole string without one; "" when it ends in ':'.
std::string local_name(std::string_view qname);
// First attribute whose local name is `local`; null when none. A prefixed `local` never matches.
// A bare sheet's is made for the asking and stays for the next few askings on this thread.
const Attr* find_attr(const Node& node, const std::string& local);
// The found value, "" when absent.
std::string attr_value(const Node& node, const std::string& local);
std::optional<std::string> attr_optional(const Node& node, const std::string& local);
// Value of the attribute with local name "href" (xlink:href or href, whichever comes first).
std::string href_of(const Node& node);
// The number at the start of the value (leading white space skipped, anything after ignored:
// "12px" is 12); `fallback` when absent, empty, not a number or not finite. Locale-free.
double attr_number(const Node& node, const std::string& local, double fallback);
// Index in attrs of the first attribute with that local name; -1 when none.
int attr_index(const Node& node, const std::string& local);
TagCode tag_code_of(std::string_view name);

// -- Tree lookups (iterative, pre-order, document order)

Node* find_node(Node& from, uint64_t id);
const Node* find_node(const Node& from, uint64_t id);
// As find_node, and the node found unfolded when it is a folded sheet (for a caller that reaches
// for its children).
Node* find_node_unfolded(Node& from, uint64_t id);
// Parent and index of the node with `id` below `from` (never `from` itself).
bool find_parent(Node& from, uint64_t id, Node*& parent, size_t& index);
uint64_t max_id(const Node& node);
// Gives every node with id 0 the counter's value, incrementing it; pre-order.
void assign_ids(Node& node, uint64_t& counter);
// Sets every id in the subtree to 0 (for inserting a copy of an existing subtree).
void reset_ids(Node& node);
// Number of nodes in the subtree, the node itself included (a folded sheet as the four it holds).
size_t count_nodes(const Node& node);

// -- Folded sheets
//
// A long document's scene is mostly groups of pages not brought in: each a class "lumo-pdf-page"
// group holding only white space and a locked white rect. Held folded, such a group keeps its own
// attributes and no children; it writes the same text, and it unfolds in place, with the same ids,
// whenever its children are reached for an edit (the non-const lookups above unfold it).

// Ids a folded sheet keeps for its children: its own id + 1 .. + kSheetHiddenIds.
inline constexpr uint64_t kSheetHiddenIds = 3;
// Folds the group when it is exactly such a sheet as the projection writes it; true when folded.
// When its own attributes are the four the projection writes for a page not brought in (its
// class, page key, translation and page matrix, as the fields write them), the group holds them
// in `raw` after its size and keeps `attrs` empty (a bare sheet): every page of a long document
// takes that form, and a stored attribute costs several times its text. The lookups by name
// below read a bare sheet's attributes as stored ones; a caller that reads or edits `attrs`
// itself clothes the group first (the non-const lookups above do).
bool fold_sheet(Node& group);
// Whether the group is a bare sheet.
inline bool bare_sheet(const Node& group) { return group.sheet && group.attrs.empty(); }
// Whether the node is a page's group (a bare sheet, or a group of class "lumo-pdf-page"), read
// without clothing a sheet.
bool is_page_group(const Node& n);
// The bare sheet's attributes stored in `attrs` again, the group still folded; nothing otherwise.
void clothe_sheet(Node& group);
// The value of the bare sheet's attribute of that local name; false when it has none so named
// (or is no bare sheet). The view points into the group, or for the translation into a text
// this thread keeps for the next few askings.
bool bare_sheet_value(const Node& group, std::string_view local, std::string_view* value);
// Sets the bare sheet's translation to that value (as written in its `transform`, whole);
// false when the group is no bare sheet or the value cannot be held so (it is then clothed
// and left to the caller).
bool set_bare_sheet_transform(Node& group, std::string_view transform);
// The attributes a bare sheet stands for, as stored attributes (any other node's own).
std::vector<Attr> sheet_attrs(const Node& group);
// Unfolds a folded sheet in place (nothing otherwise).
void unfold_sheet(Node& group);
// A copy of the node unfolded (the node itself when not folded), its subtree not copied.
Node unfolded_copy(const Node& group);
// The folded sheet's width and height as numbers; false when not a folded sheet.
bool sheet_size(const Node& group, double& width, double& height);
// The text between the folded sheet's start and end tags.
void append_sheet_text(const Node& group, std::string& out);

}  // namespace svgscene
