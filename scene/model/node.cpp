#include "scene/model/node.h"

#include <cctype>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "scene/model/numbers.h"

namespace svgscene {

// A long document's scene holds two nodes and four attributes for every page not brought in:
// 112 bytes a node, since an element's name, nearly always a few letters, is held in place, and its
// end tag where a text node holds its text.
static_assert(sizeof(void*) != 8 || sizeof(Node) <= 112, "a node grew");
static_assert(sizeof(void*) != 8 || sizeof(Attr) <= 88, "an attribute grew");

// -- Node: deep copy and destruction without recursion

namespace {
// Copies every field but the children.
void copy_shallow(Node& dst, const Node& src) {
  dst.kind = src.kind;
  dst.raw = src.raw;
  dst.tag = src.tag;
  dst.name = src.name;
  dst.self_closing = src.self_closing;
  dst.sheet = src.sheet;
  dst.attrs = src.attrs;
  dst.tail = src.tail;
  dst.id = src.id;
}

// Copies the children of src below dst (dst has none), level by level through a work list.
// Each child vector is reserved to its final size first, so the addresses pushed on the work
// list stay valid.
void copy_children(Node& dst, const Node& src) {
  std::vector<std::pair<Node*, const Node*>> work;
  work.emplace_back(&dst, &src);
  while (!work.empty()) {
    auto [d, s] = work.back();
    work.pop_back();
    d->children.reserve(s->children.size());
    for (const Node& sc : s->children) {
      d->children.emplace_back();
      copy_shallow(d->children.back(), sc);
    }
    for (size_t i = 0; i < s->children.size(); ++i)
      if (!s->children[i].children.empty()) work.emplace_back(&d->children[i], &s->children[i]);
  }
}

// Tears a subtree down list by list so no destructor ever sees grandchildren: each list's own
// child lists are taken out before it goes. Lists move, nodes never do (moving every node
// through one flat list cost as much as freeing them).
void destroy_children(std::vector<Node>& children) {
  if (children.empty()) return;
  std::vector<std::vector<Node>> pending;
  pending.push_back(std::move(children));
  children.clear();
  while (!pending.empty()) {
    std::vector<Node> list = std::move(pending.back());
    pending.pop_back();
    for (Node& c : list)
      if (!c.children.empty()) {
        pending.push_back(std::move(c.children));
        c.children.clear();
      }
  }
}
}  // namespace

Node::Node(const Node& other) {
  copy_shallow(*this, other);
  copy_children(*this, other);
}

Node& Node::operator=(const Node& other) {
  if (this == &other) return *this;
  Node copy(other);
  *this = std::move(copy);
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this == &other) return *this;
  // Keep the old subtree alive until the new one is in place: `other` may live inside it.
  std::vector<Node> old = std::move(children);
  kind = other.kind;
  raw = std::move(other.raw);
  tag = other.tag;
  name = std::move(other.name);
  self_closing = other.self_closing;
  sheet = other.sheet;
  attrs = std::move(other.attrs);
  tail = std::move(other.tail);
  id = other.id;
  children = std::move(other.children);
  destroy_children(old);
  return *this;
}

Node::~Node() { destroy_children(children); }

// -- Names and attributes

std::string local_name(std::string_view qname) {
  const size_t colon = qname.rfind(':');
  return std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
}

namespace {
std::string_view local_part(std::string_view qname) {
  const size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}
}  // namespace

int attr_index(const Node& node, const std::string& local) {
  for (size_t i = 0; i < node.attrs.size(); ++i)
    if (local_part(node.attrs[i].qname) == local) return static_cast<int>(i);
  return -1;
}

const Attr* find_attr(const Node& node, const std::string& local) {
  if (bare_sheet(node)) {
    // Made for the asking and kept for a few more askings on this thread: a reader holds the
    // pointer while it reads the value, never across a change of the tree.
    std::string_view v;
    if (!bare_sheet_value(node, local, &v)) return nullptr;
    thread_local Attr asked[16];
    thread_local size_t next = 0;
    Attr& a = asked[next++ % 16];
    // Filled in place: the texts keep their room from one asking to the next.
    a.space = " ";
    a.qname = local;
    a.value.assign(v);
    a.raw.clear();
    a.has_value = true;
    a.quote = '"';
    a.dirty = false;
    return &a;
  }
  const int i = attr_index(node, local);
  return i < 0 ? nullptr : &node.attrs[static_cast<size_t>(i)];
}

std::string attr_value(const Node& node, const std::string& local) {
  if (bare_sheet(node)) {
    std::string_view v;
    return bare_sheet_value(node, local, &v) ? std::string(v) : std::string();
  }
  const Attr* a = find_attr(node, local);
  return a ? a->value : std::string();
}

std::optional<std::string> attr_optional(const Node& node, const std::string& local) {
  if (bare_sheet(node)) {
    std::string_view v;
    if (!bare_sheet_value(node, local, &v)) return std::nullopt;
    return std::string(v);
  }
  const Attr* a = find_attr(node, local);
  if (!a) return std::nullopt;
  return a->value;
}

std::string href_of(const Node& node) { return attr_value(node, "href"); }

double attr_number(const Node& node, const std::string& local, double fallback) {
  const Attr* a = find_attr(node, local);
  if (!a || a->value.empty()) return fallback;
  double v = 0;
  return leading_number(a->value, v) ? v : fallback;
}

TagCode tag_code_of(std::string_view name) {
  // Built once, thread-safe by the rules for function-local statics; read-only afterwards.
  static const std::unordered_map<std::string_view, TagCode> table = {
      {"svg", TagCode::svg},
      {"g", TagCode::g},
      {"path", TagCode::path},
      {"rect", TagCode::rect},
      {"circle", TagCode::circle},
      {"ellipse", TagCode::ellipse},
      {"line", TagCode::line},
      {"polyline", TagCode::polyline},
      {"polygon", TagCode::polygon},
      {"text", TagCode::text},
      {"tspan", TagCode::tspan},
      {"image", TagCode::image},
      {"use", TagCode::use},
      {"defs", TagCode::defs},
      {"linearGradient", TagCode::linearGradient},
      {"radialGradient", TagCode::radialGradient},
      {"stop", TagCode::stop},
      {"pattern", TagCode::pattern},
      {"clipPath", TagCode::clipPath},
      {"filter", TagCode::filter},
      {"meshgradient", TagCode::meshgradient},
      {"meshrow", TagCode::meshrow},
      {"meshpatch", TagCode::meshpatch},
  };
  const std::string_view local = local_part(name);
  if (auto it = table.find(local); it != table.end()) return it->second;
  if (local.size() > 2 && local[0] == 'f' && local[1] == 'e' &&
      std::isupper(static_cast<unsigned char>(local[2])))
    return TagCode::filter_primitive;
  return TagCode::other;
}

// -- Tree lookups

namespace {
// Pre-order walk with an explicit stack; `visit` returns true to stop.
template <typename N, typename F>
N* walk_preorder(N& from, F&& visit) {
  std::vector<N*> stack{&from};
  while (!stack.empty()) {
    N* n = stack.back();
    stack.pop_back();
    if (visit(*n)) return n;
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(&n->children[i]);
  }
  return nullptr;
}
}  // namespace

namespace {
bool hides(const Node& n, uint64_t id) { return n.sheet && n.id != 0 && id > n.id && id - n.id <= kSheetHiddenIds; }
}  // namespace

Node* find_node(Node& from, uint64_t id) {
  // A folded sheet that holds the id unfolds, so that its child can be reached; one found is
  // clothed, so that its attributes can be edited.
  Node* found = walk_preorder(from, [id](Node& n) {
    if (hides(n, id)) unfold_sheet(n);
    return n.id == id;
  });
  if (found) clothe_sheet(*found);
  return found;
}

Node* find_node_unfolded(Node& from, uint64_t id) {
  Node* n = find_node(from, id);
  if (n) unfold_sheet(*n);
  return n;
}

const Node* find_node(const Node& from, uint64_t id) {
  return walk_preorder(from, [id](const Node& n) { return n.id == id; });
}

bool find_parent(Node& from, uint64_t id, Node*& parent, size_t& index) {
  Node* found_parent = nullptr;
  size_t found_index = 0;
  // Pre-order over (parent, index) pairs: a child is reported at the moment it is visited.
  std::vector<std::pair<Node*, size_t>> stack;
  for (size_t i = from.children.size(); i-- > 0;) stack.emplace_back(&from, i);
  while (!stack.empty()) {
    auto [p, i] = stack.back();
    stack.pop_back();
    Node& c = p->children[i];
    if (c.id == id) {
      found_parent = p;
      found_index = i;
      break;
    }
    if (hides(c, id)) unfold_sheet(c);
    for (size_t k = c.children.size(); k-- > 0;) stack.emplace_back(&c, k);
  }
  if (!found_parent) return false;
  parent = found_parent;
  index = found_index;
  return true;
}

uint64_t max_id(const Node& node) {
  uint64_t m = 0;
  walk_preorder(node, [&m](const Node& n) {
    const uint64_t last = n.sheet && n.id != 0 ? n.id + kSheetHiddenIds : n.id;
    if (last > m) m = last;
    return false;
  });
  return m;
}

void assign_ids(Node& node, uint64_t& counter) {
  walk_preorder(node, [&counter](Node& n) {
    if (n.id == 0) {
      n.id = counter++;
      if (n.sheet) counter += kSheetHiddenIds;
    }
    return false;
  });
}

void reset_ids(Node& node) {
  walk_preorder(node, [](Node& n) {
    n.id = 0;
    return false;
  });
}

size_t count_nodes(const Node& node) {
  size_t count = 0;
  walk_preorder(node, [&count](const Node& n) {
    count += n.sheet ? 1 + kSheetHiddenIds : 1;
    return false;
  });
  return count;
}

// -- Folded sheets

namespace {
constexpr std::string_view kSheetOpen = "\n    ";
constexpr std::string_view kSheetClose = "\n  ";
// The rect's attributes as the projection writes them; width and height are taken as written.
constexpr std::string_view kSheetAttrs[7][2] = {{"x", "0"},       {"y", "0"},         {"width", ""},
                                                {"height", ""},   {"fill", "#ffffff"}, {"stroke", "none"},
                                                {"data-lumo-locked", "true"}};

bool plain_attr(const Attr& a) { return a.space == " " && a.raw.empty() && !a.dirty && a.has_value && a.quote == '"'; }

// A value the fields write back unchanged, with no space (the folded form separates by one).
bool plain_size(const std::string& v) {
  if (v.empty()) return false;
  for (const char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u > 0x7E || c == '&' || c == '<' || c == '"' || c == '\'') return false;
  }
  return true;
}

bool is_text(const Node& n, std::string_view text) {
  return n.kind == NodeKind::text && n.raw == text && n.children.empty();
}

Attr sheet_attr(std::string_view name, std::string_view value) {
  Attr a;
  a.space = " ";
  a.qname = std::string(name);
  a.value = std::string(value);
  a.has_value = true;
  a.quote = '"';
  return a;
}

// A bare sheet's attributes, in the order the projection writes them; the class is always the
// page's, the translation is held without its "translate(" and ")".
constexpr std::string_view kBareNames[4] = {"class", "data-pdf-page", "transform", "data-pdf-pagem"};
constexpr std::string_view kPageClass = "lumo-pdf-page";
constexpr std::string_view kTranslateOpen = "translate(";

// The size, then the page key, the translation and the matrix, each on a line of its own.
std::string_view raw_line(const Node& g, size_t line) {
  std::string_view rest = g.raw.view();
  for (size_t k = 0; k < line; ++k) {
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return {};
    rest.remove_prefix(nl + 1);
  }
  return rest.substr(0, line < 3 ? rest.find('\n') : std::string_view::npos);
}

// The sheet's size as written, "W H".
std::string_view size_text(const Node& g) { return raw_line(g, 0); }

bool bare_value_fits(std::string_view v) { return v.find('\n') == std::string_view::npos; }
}  // namespace

bool bare_sheet_value(const Node& g, std::string_view local, std::string_view* value) {
  if (!bare_sheet(g)) return false;
  if (local == kBareNames[0]) {
    *value = kPageClass;
    return true;
  }
  for (size_t i = 1; i < 4; ++i) {
    if (local != kBareNames[i]) continue;
    std::string_view v = raw_line(g, i);
    if (i == 2) {
      // Handed out whole: the line stands between "translate(" and ")", which the raw text
      // lacks, so the whole is made once per thread and asking.
      thread_local std::string whole[16];
      thread_local size_t next = 0;
      std::string& w = whole[next++ % 16];
      w.assign(kTranslateOpen);
      w.append(v);
      w += ')';
      v = w;
    }
    *value = v;
    return true;
  }
  return false;
}

std::vector<Attr> sheet_attrs(const Node& g) {
  if (!bare_sheet(g)) return g.attrs;
  std::vector<Attr> out;
  out.reserve(4);
  for (std::string_view name : kBareNames) {
    std::string_view v;
    bare_sheet_value(g, name, &v);
    out.push_back(sheet_attr(name, v));
  }
  return out;
}

void clothe_sheet(Node& g) {
  if (!bare_sheet(g)) return;
  std::vector<Attr> attrs = sheet_attrs(g);
  g.raw = std::string(size_text(g));
  g.attrs = std::move(attrs);
}

bool set_bare_sheet_transform(Node& g, std::string_view transform) {
  if (!bare_sheet(g)) return false;
  if (transform.size() < kTranslateOpen.size() + 1 || transform.substr(0, kTranslateOpen.size()) != kTranslateOpen ||
      transform.back() != ')' || !bare_value_fits(transform)) {
    clothe_sheet(g);
    return false;
  }
  std::string raw;
  const std::string_view inner = transform.substr(kTranslateOpen.size(), transform.size() - kTranslateOpen.size() - 1);
  const std::string_view size = raw_line(g, 0), key = raw_line(g, 1), matrix = raw_line(g, 3);
  raw.reserve(size.size() + key.size() + inner.size() + matrix.size() + 3);
  raw.append(size).append(1, '\n').append(key).append(1, '\n').append(inner).append(1, '\n').append(matrix);
  g.raw = raw;
  return true;
}

bool is_page_group(const Node& n) {
  if (!n.is_element() || n.tag != TagCode::g) return false;
  if (bare_sheet(n)) return true;
  const Attr* c = find_attr(n, "class");
  return c && c->value == kPageClass;
}

bool fold_sheet(Node& g) {
  if (g.sheet || g.kind != NodeKind::element || g.tag != TagCode::g || g.name != "g" || g.tail != ">" ||
      g.end_tag() != "</g>" || g.children.size() != 3)
    return false;
  const Attr* c = find_attr(g, "class");
  if (!c || c->value != "lumo-pdf-page") return false;
  if (!is_text(g.children[0], kSheetOpen) || !is_text(g.children[2], kSheetClose)) return false;
  const Node& r = g.children[1];
  if (r.kind != NodeKind::element || r.tag != TagCode::rect || r.name != "rect" || !r.self_closing ||
      r.tail != "/>" || !r.end_tag().empty() || !r.children.empty() || r.attrs.size() != 7)
    return false;
  for (size_t i = 0; i < 7; ++i) {
    const Attr& a = r.attrs[i];
    if (!plain_attr(a) || a.qname != kSheetAttrs[i][0]) return false;
    if (i == 2 || i == 3 ? !plain_size(a.value) : a.value != kSheetAttrs[i][1]) return false;
  }
  // Folded only when the hidden ids are the children's: unfolding gives the same nodes back.
  if (g.id != 0) {
    for (uint64_t k = 0; k < kSheetHiddenIds; ++k)
      if (g.children[k].id != g.id + 1 + k) return false;
  } else if (g.children[0].id != 0 || g.children[1].id != 0 || g.children[2].id != 0) {
    return false;
  }
  std::string size = r.attrs[2].value + ' ' + r.attrs[3].value;
  // Bare when its own attributes are those written for a page not brought in.
  bool bare = g.attrs.size() == 4;
  for (size_t i = 0; bare && i < 4; ++i) {
    const Attr& a = g.attrs[i];
    bare = plain_attr(a) && a.qname == kBareNames[i] && bare_value_fits(a.value);
  }
  bare = bare && g.attrs[0].value == kPageClass && g.attrs[2].value.size() > kTranslateOpen.size() &&
         std::string_view(g.attrs[2].value).substr(0, kTranslateOpen.size()) == kTranslateOpen &&
         g.attrs[2].value.back() == ')';
  if (bare) {
    const std::string& t = g.attrs[2].value;
    size.reserve(size.size() + g.attrs[1].value.size() + t.size() + g.attrs[3].value.size());
    size += '\n';
    size += g.attrs[1].value;
    size += '\n';
    size.append(t, kTranslateOpen.size(), t.size() - kTranslateOpen.size() - 1);
    size += '\n';
    size += g.attrs[3].value;
    std::vector<Attr>().swap(g.attrs);
  }
  g.children.clear();
  g.children.shrink_to_fit();
  g.raw = std::move(size);
  g.sheet = true;
  return true;
}

void unfold_sheet(Node& g) {
  if (!g.sheet) return;
  clothe_sheet(g);
  const std::string_view size = g.raw.view();
  const size_t space = size.find(' ');
  const std::string width(size.substr(0, space));
  const std::string height(space == std::string_view::npos ? std::string_view() : size.substr(space + 1));
  std::vector<Node> kids(3);
  kids[0].kind = NodeKind::text;
  kids[0].raw = std::string(kSheetOpen);
  Node& r = kids[1];
  r.kind = NodeKind::element;
  r.tag = TagCode::rect;
  r.name = "rect";
  r.self_closing = true;
  r.tail = "/>";
  r.attrs.reserve(7);
  for (size_t i = 0; i < 7; ++i)
    r.attrs.push_back(sheet_attr(kSheetAttrs[i][0], i == 2 ? width : i == 3 ? height : kSheetAttrs[i][1]));
  kids[2].kind = NodeKind::text;
  kids[2].raw = std::string(kSheetClose);
  for (uint64_t k = 0; k < kSheetHiddenIds; ++k) kids[k].id = g.id == 0 ? 0 : g.id + 1 + k;
  g.children = std::move(kids);
  g.raw = "</g>";
  g.sheet = false;
}

Node unfolded_copy(const Node& g) {
  Node out;
  copy_shallow(out, g);
  if (g.sheet) unfold_sheet(out);
  else copy_children(out, g);
  return out;
}

bool sheet_size(const Node& g, double& width, double& height) {
  if (!g.sheet) return false;
  const std::string_view size = size_text(g);
  const size_t space = size.find(' ');
  if (space == std::string_view::npos) return false;
  return leading_number(std::string(size.substr(0, space)), width) &&
         leading_number(std::string(size.substr(space + 1)), height);
}

void append_sheet_text(const Node& g, std::string& out) {
  if (!g.sheet) return;
  const std::string_view size = size_text(g);
  const size_t space = size.find(' ');
  out += kSheetOpen;
  out += "<rect x=\"0\" y=\"0\" width=\"";
  out += size.substr(0, space);
  out += "\" height=\"";
  if (space != std::string_view::npos) out += size.substr(space + 1);
  out += "\" fill=\"#ffffff\" stroke=\"none\" data-lumo-locked=\"true\"/>";
  out += kSheetClose;
}

}  // namespace svgscene
