#include "scene/model/parser.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "foundation/utf.h"
#include "scene/model/numbers.h"

namespace svgscene {

namespace {

constexpr bool is_space(char c) { return is_svg_space(c); }

bool is_hex(char c, uint32_t& v) {
  if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<uint32_t>(c - 'A' + 10);
  else return false;
  return true;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A numeric reference at s[i] == '&' followed by '#': on success appends the character and
// returns the length of the reference; 0 on failure.
size_t decode_char_ref(const std::string& s, size_t i, std::string& out) {
  size_t j = i + 2;
  bool hex = false;
  if (j < s.size() && (s[j] == 'x' || s[j] == 'X')) {
    hex = true;
    ++j;
  }
  uint32_t value = 0;
  size_t digits = 0;
  while (j < s.size()) {
    uint32_t d = 0;
    if (hex) {
      if (!is_hex(s[j], d)) break;
    } else {
      if (s[j] < '0' || s[j] > '9') break;
      d = static_cast<uint32_t>(s[j] - '0');
    }
    value = value * (hex ? 16 : 10) + d;
    if (value > 0x10FFFF) return 0;
    ++digits;
    ++j;
  }
  if (digits == 0 || j >= s.size() || s[j] != ';') return 0;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  append_utf8(out, value);
  return j + 1 - i;
}

struct Entity {
  std::string_view text;
  char ch;
};
constexpr Entity kEntities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};

std::string_view local_view(std::string_view qname) {
  const size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Counts of open elements by name, looked up without building strings.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameCounts = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

int count_of(const NameCounts& counts, std::string_view name) {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

void adjust(NameCounts& counts, std::string_view name, int delta) {
  auto it = counts.find(name);
  if (it == counts.end()) it = counts.emplace(std::string(name), 0).first;
  it->second += delta;
}

class XmlParser {
 public:
  explicit XmlParser(const std::string& text) : text_(text) {}

  ParseResult run() {
    result_.root.kind = NodeKind::document;
    result_.root.tag = TagCode::other;
    result_.root.id = next_id_++;
    stack_.push_back(&result_.root);
    grown_.push_back({});
    const size_t n = text_.size();
    while (p_ < n) {
      if (text_[p_] != '<') {
        size_t e = text_.find('<', p_);
        if (e == std::string::npos) e = n;
        add_leaf(NodeKind::text, p_, e);
        ++result_.stats.text_nodes;
        p_ = e;
        continue;
      }
      if (starts_with("<!--")) {
        leaf_until(NodeKind::comment, "-->", p_ + 4);
        ++result_.stats.comments;
      } else if (starts_with("<![CDATA[")) {
        leaf_until(NodeKind::cdata, "]]>", p_ + 9);
        ++result_.stats.cdata_sections;
      } else if (starts_with("<?")) {
        leaf_until(NodeKind::processing_instruction, "?>", p_ + 2);
        ++result_.stats.processing_instructions;
      } else if (starts_with("<!")) {
        declaration();
        ++result_.stats.declarations;
      } else if (starts_with("</")) {
        end_tag();
      } else if (!start_tag()) {
        break;
      }
    }
    result_.stats.unclosed_elements += static_cast<uint32_t>(stack_.size() - 1);
    while (stack_.size() > 1) pop();
    trim(result_.root);
    return std::move(result_);
  }

 private:
  // The attribute value text_[from, to) with its references decoded, into `out`; a value without
  // references (nearly all) is copied once.
  void decode_value(size_t from, size_t to, std::string& out) {
    const std::string_view raw = std::string_view(text_).substr(from, to - from);
    if (raw.find('&') == std::string_view::npos) {
      out.assign(raw);
      return;
    }
    out = decode_entities(std::string(raw));
  }

  bool starts_with(std::string_view s) const {
    return text_.compare(p_, s.size(), s) == 0 && text_.size() - p_ >= s.size();
  }

  Node& add_child(NodeKind kind) {
    Node& parent = *stack_.back();
    if (parent.children.size() == parent.children.capacity()) grow(parent.children, grown_.back());
    parent.children.emplace_back();
    Node& n = parent.children.back();
    n.kind = kind;
    n.tag = TagCode::other;
    n.id = next_id_++;
    return n;
  }

  void add_leaf(NodeKind kind, size_t from, size_t to) { add_child(kind).raw.assign(text_, from, to - from); }

  void leaf_until(NodeKind kind, std::string_view terminator, size_t search_from) {
    size_t e = text_.find(terminator, search_from);
    e = e == std::string::npos ? text_.size() : e + terminator.size();
    add_leaf(kind, p_, e);
    p_ = e;
  }

  void declaration() {
    int depth = 0;
    size_t i = p_ + 2;
    size_t e = text_.size();
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        e = i + 1;
        break;
      }
    }
    add_leaf(NodeKind::declaration, p_, e);
    p_ = e;
  }

  void end_tag() {
    size_t k = text_.find('>', p_ + 2);
    k = k == std::string::npos ? text_.size() : k + 1;
    size_t s = p_ + 2;
    while (s < k && is_space(text_[s])) ++s;
    size_t e = s;
    while (e < k && !is_space(text_[e]) && text_[e] != '>') ++e;
    close_element(std::string_view(text_).substr(s, e - s), p_, k);
    p_ = k;
  }

  // Open elements are counted by name and local name, so an end tag that matches nothing
  // costs no scan of the stack; a scan that finds its element pops everything it passed, so
  // the total work of matching stays linear in the input.
  void close_element(std::string_view name, size_t from, size_t to) {
    size_t found = 0;  // stack index; 0 = not found (the document node is never matched)
    if (count_of(open_names_, name) > 0) {
      for (size_t i = stack_.size(); i-- > 1;)
        if (stack_[i]->name == name) {
          found = i;
          break;
        }
    }
    if (!found) {
      const std::string_view local = local_view(name);
      if (count_of(open_locals_, local) > 0) {
        for (size_t i = stack_.size(); i-- > 1;)
          if (local_view(stack_[i]->name) == local) {
            found = i;
            break;
          }
      }
    }
    if (!found) {
      add_leaf(NodeKind::unmatched_end_tag, from, to);
      ++result_.stats.unmatched_end_tags;
      return;
    }
    stack_[found]->raw.assign(text_, from, to - from);  // the end tag
    while (stack_.size() > found + 1) pop();
    // A page's blank sheet is held folded: a long document's scene is mostly such pages.
    fold_sheet(*stack_.back());
    pop();
  }

  void push(Node* n) {
    stack_.push_back(n);
    grown_.push_back({});
    adjust(open_names_, n->name, 1);
    adjust(open_locals_, local_view(n->name), 1);
  }

  void pop() {
    Node* n = stack_.back();
    adjust(open_names_, n->name, -1);
    adjust(open_locals_, local_view(n->name), -1);
    trim(*n);
    stack_.pop_back();
    grown_.pop_back();
  }

  // A closed element's children are let go of the room their list grew by: grown by doubling, a
  // long run (a long document's root, two nodes a page; a text's spans) sits in up to twice its
  // bytes for as long as the scene holds it. A short run's few spare nodes are not worth the
  // move. Only the element's own list moves (nothing on the stack points into it).
  // Where a list of children last grew: the text position and its length then.
  struct Grown {
    size_t at = 0;
    size_t size = 0;
  };

  // A long list grows to what the rest of the text holds at the rate of its children since it
  // last grew, never by more than doubling would: a long document's root is sized once, instead
  // of sitting in up to twice its bytes while it parses and being moved again when it closes.
  void grow(std::vector<Node>& children, Grown& last) const {
    const size_t have = children.size();
    if (have >= kEstimatedRun && last.size > 0 && last.size < have && p_ > last.at) {
      const double per_child = double(p_ - last.at) / double(have - last.size);
      const double rest = double(text_.size() - p_) / per_child;
      children.reserve(have + 1 + size_t(std::min(rest * 1.02 + 16, double(have))));
    }
    last = {p_, have};
  }

  static void trim(Node& n) {
    if (n.children.capacity() - n.children.size() > n.children.size() / 8 + 16) n.children.shrink_to_fit();
  }

  // Returns false when the tag has no closing '>' (the rest became character data).
  bool start_tag() {
    const size_t n = text_.size();
    size_t name_end = p_ + 1;
    while (name_end < n && !is_space(text_[name_end]) && text_[name_end] != '>' && text_[name_end] != '/')
      ++name_end;
    size_t quoted = 0;  // quoted values: about the number of attributes
    size_t g = start_tag_end(text_, name_end, &quoted);
    if (g == std::string::npos) g = n;
    if (g >= n) {
      add_leaf(NodeKind::text, p_, n);
      ++result_.stats.text_nodes;
      p_ = n;
      return false;
    }
    const bool self_closing = g > name_end && text_[g - 1] == '/';
    const size_t region_end = self_closing ? g - 1 : g;

    Node& el = add_child(NodeKind::element);
    el.name.assign(text_, p_ + 1, name_end - p_ - 1);
    el.self_closing = self_closing;
    el.tag = tag_code_of(el.name);
    el.attrs.reserve(std::min<size_t>(quoted, 64));
    const size_t attrs_end = parse_attributes(el, name_end, region_end);
    el.tail.assign(text_, attrs_end, g + 1 - attrs_end);

    ++result_.stats.elements;
    if (el.tag != TagCode::other) {
      ++result_.stats.known_elements;
    } else {
      ++result_.stats.unknown_elements;
      count_unknown_name(local_name(el.name));
    }
    if (!self_closing) push(&el);
    p_ = g + 1;
    return true;
  }

  // Reads the attributes in [begin, end). Bytes that belong to no attribute (a stray '/', '='
  // or '>') are kept in front of the next attribute's `space` and `raw`, so they are written
  // back wherever they stand. Returns where the last attribute ended.
  size_t parse_attributes(Node& el, size_t begin, size_t end) {
    size_t s = begin;
    size_t i = begin;
    while (true) {
      while (i < end && is_space(text_[i])) ++i;
      if (i >= end) break;
      const char c = text_[i];
      if (c == '/' || c == '=' || c == '>') {
        ++i;
        continue;
      }
      const size_t name_begin = i;
      while (i < end && !is_space(text_[i]) && text_[i] != '=' && text_[i] != '/' && text_[i] != '>') ++i;
      Attr a;
      a.space.assign(text_, s, name_begin - s);
      a.qname.assign(text_, name_begin, i - name_begin);
      size_t j = i;
      while (j < end && is_space(text_[j])) ++j;
      size_t attr_end = i;
      if (j < end && text_[j] == '=') {
        ++j;
        while (j < end && is_space(text_[j])) ++j;
        a.has_value = true;
        if (j >= end) {
          a.quote = 0;
          attr_end = j;
        } else if (text_[j] == '"' || text_[j] == '\'') {
          a.quote = text_[j];
          // Search the region only: an unmatched quote must not scan the rest of the text.
          const size_t close = std::string_view(text_).substr(0, end).find(a.quote, j + 1);
          if (close == std::string::npos) {
            decode_value(j + 1, end, a.value);
            attr_end = end;
          } else {
            decode_value(j + 1, close, a.value);
            attr_end = close + 1;
          }
        } else {
          size_t v = j;
          while (v < end && !is_space(text_[v]) && text_[v] != '>') ++v;
          a.quote = 0;
          decode_value(j, v, a.value);
          attr_end = v;
        }
      } else {
        a.has_value = false;
        a.quote = '"';
      }
      // What the fields write back is not kept twice: `raw` only where the source differs.
      if (!writes_as_source(a, s, attr_end)) a.raw.assign(text_, s, attr_end - s);
      el.attrs.push_back(std::move(a));
      s = i = attr_end;
    }
    return s;
  }

  // Whether the attribute's fields, written as an edit writes them, give the source text
  // [from, to) byte for byte: no value, or a plain printable ASCII value quoted right after
  // "=". Anything an escape could change keeps its source.
  bool writes_as_source(const Attr& a, size_t from, size_t to) const {
    const size_t named = from + a.space.size() + a.qname.size();
    if (!a.has_value) return named == to;
    if (a.quote == 0 || to != named + a.value.size() + 3) return false;
    if (text_[named] != '=' || text_[named + 1] != a.quote || text_[to - 1] != a.quote) return false;
    for (const char c : a.value) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u > 0x7E || c == '&' || c == '<' || c == '"' || c == '\'') return false;
    }
    return true;
  }

  void count_unknown_name(const std::string& local) {
    ParseStats& st = result_.stats;
    auto [it, inserted] = unknown_index_.try_emplace(local, st.unknown_names.size());
    if (inserted) {
      st.unknown_names.push_back(local);
      st.unknown_name_counts.push_back(1);
    } else {
      ++st.unknown_name_counts[it->second];
    }
  }

  const std::string& text_;
  size_t p_ = 0;
  uint64_t next_id_ = 1;
  std::vector<Node*> stack_;
  std::vector<Grown> grown_;  // for each open node
  static constexpr size_t kEstimatedRun = 1024;  // a shorter list grows as a vector does
  NameCounts open_names_;
  NameCounts open_locals_;
  std::unordered_map<std::string, size_t> unknown_index_;
  ParseResult result_;
};

}  // namespace

ParseResult parse(const std::string& text) { return XmlParser(text).run(); }

std::string decode_entities(const std::string& value) {
  if (value.find('&') == std::string::npos) return value;
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    if (value[i] != '&') {
      out += value[i++];
      continue;
    }
    bool done = false;
    for (const Entity& e : kEntities) {
      if (value.compare(i, e.text.size(), e.text) == 0) {
        out += e.ch;
        i += e.text.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (i + 1 < value.size() && value[i + 1] == '#') {
      if (size_t len = decode_char_ref(value, i, out)) {
        i += len;
        continue;
      }
    }
    out += '&';
    ++i;
  }
  return out;
}

std::string escape_attr_value(const std::string& value, char quote) {
  std::string out;
  out.reserve(value.size());
  velo::xml_append_escaped(out, value, {.quote = quote, .escape_gt = false, .white_space_refs = true});
  return out;
}

namespace {
void append_attr(const Attr& a, std::string& out) {
  if (!a.dirty && !a.raw.empty()) {
    out += a.raw;
    return;
  }
  out += a.space;
  out += a.qname;
  if (a.has_value) {
    const char q = a.quote ? a.quote : '"';
    out += '=';
    out += q;
    out += escape_attr_value(a.value, q);
    out += q;
  }
}
}  // namespace

std::string attr_text(const Attr& attr) {
  std::string out;
  append_attr(attr, out);
  return out;
}

void write_node(const Node& node, std::string& out) {
  // Explicit stack of (node, next child); an element's end tag is written when its last
  // child is done.
  std::vector<std::pair<const Node*, size_t>> stack;
  auto open = [&](const Node& n) {
    switch (n.kind) {
      case NodeKind::document:
        stack.emplace_back(&n, 0);
        return;
      case NodeKind::element:
        out += '<';
        out += n.name;
        if (bare_sheet(n)) {
          // Written as the stored attributes would be, none made: a long document's scene is
          // mostly such pages.
          for (const std::string_view name : {"class", "data-pdf-page", "transform", "data-pdf-pagem"}) {
            std::string_view value;
            bare_sheet_value(n, name, &value);
            out += ' ';
            out += name;
            out += "=\"";
            velo::xml_append_escaped(out, value, {.quote = '"', .escape_gt = false, .white_space_refs = true});
            out += '"';
          }
        } else {
          for (const Attr& a : n.attrs) append_attr(a, out);
        }
        out += n.tail;
        append_sheet_text(n, out);
        stack.emplace_back(&n, 0);
        return;
      default:
        out += n.raw;
        return;
    }
  };
  open(node);
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    if (next < n->children.size()) {
      const Node& child = n->children[next++];
      open(child);  // may grow the stack; the references above are not used after this
      continue;
    }
    if (n->kind == NodeKind::element) out += n->end_tag();
    stack.pop_back();
  }
}

std::string to_text(const Node& node) {
  std::string out;
  write_node(node, out);
  return out;
}

size_t start_tag_end(const std::string& text, size_t from, size_t* quoted) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      if (quoted) ++*quoted;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace svgscene
