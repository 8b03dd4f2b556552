/*
 * Turns the bytes of one XML part into flat arrays that are walked by index. XmlTree::parse feeds
 * expat in pieces, and expat calls the Builder, which appends nodes, attributes and characters to
 * the tree and keeps a stack of open elements to link each new node to its parent. A failed parse
 * leaves the tree empty. The free functions then read attribute values as switches, numbers and
 * integers.
 */
#include "convert/docx-import/docx_xml.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace velo::docx {

// Lives for one parse call. Its handlers are static because expat calls plain C functions and
// passes the Builder back as the user pointer.
struct XmlTree::Builder {
  XmlTree* tree = nullptr;
  XML_Parser parser = nullptr;
  std::vector<std::uint32_t> open;  // the elements from the root down to the current one
  std::unordered_map<std::string, std::uint32_t> names;  // interned local names: offset in the pool
  XmlStatus stop = XmlStatus::ok;

  // Each distinct name is stored once and kept as an offset; a pointer would break when the pool
  // grows.
  std::uint32_t intern(std::string_view local) {
    auto it = names.find(std::string(local));
    if (it != names.end()) return it->second;
    const auto off = static_cast<std::uint32_t>(tree->pool_.size());
    tree->pool_.append(local);
    names.emplace(std::string(local), off);
    return off;
  }

  // Keeps the first reason. Expat may still deliver a few callbacks after XML_StopParser, so the
  // handlers test `stop` before touching the tree.
  void halt(XmlStatus why) {
    if (stop == XmlStatus::ok) stop = why;
    XML_StopParser(parser, XML_FALSE);
  }

  // Appends a node under the current element (none for the root) and answers its index.
  std::uint32_t add(const Node& node) {
    const auto index = static_cast<std::uint32_t>(tree->nodes_.size());
    // May move the whole array, so the parent is looked up only afterwards.
    tree->nodes_.push_back(node);
    if (!open.empty()) {
      Node& parent = tree->nodes_[open.back()];
      if (parent.last_child == kNone)
        parent.first_child = index;
      else
        tree->nodes_[parent.last_child].next_sibling = index;
      parent.last_child = index;
    }
    return index;
  }

  bool room_for_node() {
    if (tree->nodes_.size() < kMaxXmlNodes && tree->pool_.size() < 0x7fffffffu) return true;
    halt(XmlStatus::too_large);
    return false;
  }

  static void on_start(void* self, const XML_Char* qname, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(self);
    if (b->stop != XmlStatus::ok) return;
    // The root arrives with `open` empty, so nesting level 1000 is taken and level 1001 is
    // refused.
    if (b->open.size() >= static_cast<std::size_t>(kMaxXmlDepth)) return b->halt(XmlStatus::too_deep);
    if (b->open.empty() && !b->tree->nodes_.empty()) return b->halt(XmlStatus::malformed);
    if (!b->room_for_node()) return;
    Node node;
    const std::string_view local = local_name(qname);
    node.name_off = b->intern(local);
    node.name_len = static_cast<std::uint32_t>(local.size());
    node.attr_begin = static_cast<std::uint32_t>(b->tree->attrs_.size());
    for (const XML_Char** a = atts; a && a[0] && a[1]; a += 2) {
      const std::string_view an = local_name(a[0]);
      const std::string_view av(a[1]);
      Attr attr{b->intern(an), static_cast<std::uint32_t>(an.size()), static_cast<std::uint32_t>(b->tree->pool_.size()),
                static_cast<std::uint32_t>(av.size())};
      b->tree->pool_.append(av);
      b->tree->attrs_.push_back(attr);
      ++node.attr_count;
    }
    // Pushed after add, which takes the top of `open` as the parent.
    b->open.push_back(b->add(node));
  }

  static void on_end(void* self, const XML_Char*) {
    auto* b = static_cast<Builder*>(self);
    if (b->stop == XmlStatus::ok && !b->open.empty()) b->open.pop_back();
  }

  static void on_text(void* self, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(self);
    if (b->stop != XmlStatus::ok || b->open.empty() || len <= 0) return;
    XmlTree& t = *b->tree;
    const Node& parent = t.nodes_[b->open.back()];
    // Character data arriving in pieces joins the text node it continues.
    if (parent.last_child != kNone) {
      Node& last = t.nodes_[parent.last_child];
      // A text node is one offset and one length, so a piece can join only while the node's bytes
      // end the pool: "AT", "&" and "T" become one node of length 4.
      if (last.is_text && last.text_off + last.text_len == t.pool_.size()) {
        t.pool_.append(s, static_cast<std::size_t>(len));
        last.text_len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    if (!b->room_for_node()) return;
    Node node;
    node.is_text = true;
    node.text_off = static_cast<std::uint32_t>(t.pool_.size());
    node.text_len = static_cast<std::uint32_t>(len);
    t.pool_.append(s, static_cast<std::size_t>(len));
    b->add(node);
  }
};

// Everything needed is copied into the tree, so `bytes` may go afterwards, but a new parse
// invalidates the views handed out before.
XmlStatus XmlTree::parse(const std::string& bytes) {
  nodes_.clear();
  attrs_.clear();
  pool_.clear();
  Builder b;
  b.tree = this;
  b.parser = XML_ParserCreate(nullptr);
  if (!b.parser) return XmlStatus::malformed;
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, &Builder::on_start, &Builder::on_end);
  XML_SetCharacterDataHandler(b.parser, &Builder::on_text);
  // Parameter entities (and so any external DTD subset) are never read; without an external
  // entity handler no external entity is loaded either.
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);

  constexpr std::size_t kChunk = 1 << 20;
  bool failed = false;
  std::size_t at = 0;
  // 2.5 MiB goes in as 1, 1 and 0.5 MiB, with `last` set on the third. The body runs once even for
  // no bytes, so that expat reports the missing root.
  do {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const bool last = at + n == bytes.size();
    if (XML_Parse(b.parser, bytes.data() + at, static_cast<int>(n), last ? 1 : 0) != XML_STATUS_OK) {
      failed = true;
      break;
    }
    at += n;
  } while (at < bytes.size());
  XML_ParserFree(b.parser);

  // The Builder's reason comes first, because halting makes XML_Parse fail too and a part nested
  // too deep would otherwise count as malformed.
  XmlStatus status = b.stop != XmlStatus::ok ? b.stop : failed || nodes_.empty() ? XmlStatus::malformed : XmlStatus::ok;
  if (status != XmlStatus::ok) {
    nodes_ = {};
    attrs_ = {};
    pool_ = {};
  }
  return status;
}

// An absent attribute gives nullopt, a present but empty one an empty view. The view points into
// pool_.
std::optional<std::string_view> XmlTree::attr(std::uint32_t n, std::string_view local) const {
  const Node& node = nodes_[n];
  for (std::uint32_t i = 0; i < node.attr_count; ++i) {
    const Attr& a = attrs_[node.attr_begin + i];
    if (view(a.name_off, a.name_len) == local) return view(a.value_off, a.value_len);
  }
  return std::nullopt;
}

std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<std::string_view> xml_attr(const XmlTree& tree, std::uint32_t node, std::string_view local) {
  return tree.attr(node, local);
}

bool is_on(const XmlTree& tree, std::uint32_t node) {
  const std::optional<std::string_view> v = tree.attr(node, "val");
  // A missing val counts as on, so a bare b element means bold.
  return !(v && (*v == "0" || *v == "false" || *v == "off"));
}

std::optional<double> attr_number(const XmlTree& tree, std::uint32_t node, std::string_view local) {
  const std::optional<std::string_view> v = tree.attr(node, local);
  if (!v) return std::nullopt;
  std::string_view s = *v;
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  // from_chars takes no leading plus sign, so it is dropped here; "+-5" keeps its plus and fails.
  if (!s.empty() && s.front() == '+' && (s.size() < 2 || s[1] != '-')) s.remove_prefix(1);
  double value = 0;
  // Reads the longest numeric prefix, "12pt" as 12, whatever the locale; a value out of range sets
  // ec.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  // Non-finite values would carry NaN or infinity into every length of the layout.
  if (r.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::int64_t read_integer(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') break;
    const int d = c - '0';
    // Tested before multiplying, which could overflow: at 922337203685477580 a next digit of 7
    // still fits exactly, and 8 saturates.
    if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
      value = std::numeric_limits<std::int64_t>::max();
      break;
    }
    value = value * 10 + d;
  }
  // `value` is not negative here, so negating it cannot overflow; the lowest result is one above
  // the int64 minimum.
  return negative ? -value : value;
}

}  // namespace velo::docx
