// The XML reader of the Word import: expat under a compact tree of element and text nodes.
// Element and attribute names keep only their local part (after the last ':'), so the
// namespace prefix never matters. No DTD or external entity is loaded, expat's entity
// amplification limit stays on, and nesting deeper than kMaxXmlDepth is refused, which also
// bounds every recursive walk over the tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velo::docx {

inline constexpr int kMaxXmlDepth = 1000;
// Nodes one part may hold (elements and text runs): some 40 bytes each, so a part of tiny
// elements cannot take more memory than a large real document needs.
inline constexpr std::uint32_t kMaxXmlNodes = 8u * 1024 * 1024;

enum class XmlStatus { ok, malformed, too_deep, too_large };

class XmlTree {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  // Node 0 is the root element when the parse succeeded.
  XmlStatus parse(const std::string& bytes);

  std::uint32_t root() const { return nodes_.empty() ? kNone : 0; }
  bool is_element(std::uint32_t n) const { return !nodes_[n].is_text; }
  std::string_view name(std::uint32_t n) const { return view(nodes_[n].name_off, nodes_[n].name_len); }
  std::uint32_t first_child(std::uint32_t n) const { return nodes_[n].first_child; }
  std::uint32_t next_sibling(std::uint32_t n) const { return nodes_[n].next_sibling; }
  // The character data of a text node (pieces delivered apart are joined).
  std::string_view text(std::uint32_t n) const { return view(nodes_[n].text_off, nodes_[n].text_len); }
  // The value of the first attribute whose local name is `local`.
  std::optional<std::string_view> attr(std::uint32_t n, std::string_view local) const;

  // Parse callbacks (expat's C interface); not for callers.
  struct Builder;

 private:
  struct Node {
    std::uint32_t name_off = 0, name_len = 0;
    std::uint32_t attr_begin = 0, attr_count = 0;
    std::uint32_t first_child = kNone, next_sibling = kNone, last_child = kNone;
    std::uint32_t text_off = 0, text_len = 0;
    bool is_text = false;
  };
  struct Attr {
    std::uint32_t name_off, name_len, value_off, value_len;
  };
  std::string_view view(std::uint32_t off, std::uint32_t len) const { return std::string_view(pool_).substr(off, len); }

  std::vector<Node> nodes_;
  std::vector<Attr> attrs_;
  std::string pool_;  // names, values and texts
};

// The part after the last ':' of a qualified name.
std::string_view local_name(std::string_view qualified);

std::optional<std::string_view> xml_attr(const XmlTree& tree, std::uint32_t node, std::string_view local);
// A `val` read as on/off: false only for exactly "0", "false" or "off".
bool is_on(const XmlTree& tree, std::uint32_t node);
// strtod semantics: a value only when the attribute is present, non-empty and some prefix reads.
std::optional<double> attr_number(const XmlTree& tree, std::uint32_t node, std::string_view local);
// atol semantics (no leading digits give 0), saturated to 64 bits.
std::int64_t read_integer(std::string_view text);

}  // namespace velo::docx
