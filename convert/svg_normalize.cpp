/*
 * Rewrites SVG text so that styling from style elements ends up in presentation attributes, and
 * expands entities declared in the DOCTYPE. normalize_svg runs the steps in order: entities, then
 * a scan that records elements and style blocks as offsets, then the style sheet, then the cascade
 * for each element. The cascade leaves the text alone and collects TextEdit records, which
 * apply_edits carries out together. The offsets refer to the text after entity expansion, so that
 * text must not change between the scan and the edits.
 */
#include "convert/svg_normalize.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "scene/model/parser.h"

namespace svgexport {

namespace {

// Expanded entities may make the text at most this many times the input, and never larger
// than kMaxExpandedBytes.
constexpr std::size_t kMaxExpansionFactor = 16;
constexpr std::size_t kMaxExpandedBytes = std::size_t{64} << 20;
// An entity reference's name is at most 39 characters (its ';' at most 40 further on).
constexpr std::size_t kMaxEntityReach = 40;

bool norm_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Positions are offsets into the scanned text. start to end spans the attribute with its quotes,
// value_start to value_end only what lies between them, so a value can be replaced without
// touching the quotes. A name without '=' leaves quoted false and value empty.
struct ScannedAttribute {
  std::string name;
  std::string value;
  std::size_t start = 0, end = 0;
  std::size_t value_start = 0, value_end = 0;
  bool quoted = false;
};

// attributes_end is where a new attribute can be inserted: at the '>' of the tag, or at the '/' of
// a self-closing one.
struct ScannedElement {
  std::string name;
  std::size_t start = 0, after = 0, attributes_end = 0;
  std::vector<ScannedAttribute> attributes;
};

// start to end covers the whole element with its tags, since that is what gets deleted; css is the
// text inside.
struct StyleBlock {
  std::size_t start = 0, end = 0;
  std::string css;
};

// An optional type, at most one id and a number of classes, all of which must match the same
// element. Test valid before using the rest, because a refused selector can be partly filled.
struct CompoundSelector {
  std::string type;
  std::string id;
  std::vector<std::string> classes;
  int specificity = 0;
  bool valid = false;
};

struct Declaration {
  std::string name, value;
};

// order numbers the rules across all style blocks and settles ties between equal specificities.
struct StyleRule {
  std::vector<CompoundSelector> selectors;
  std::vector<Declaration> declarations;
  int order = 0;
};

// Equal start and end make an insertion, an empty replacement a deletion.
struct TextEdit {
  std::size_t start = 0, end = 0;
  std::string replacement;
};

struct CascadeEntry {
  std::string value;
  int specificity = 0;
  int order = 0;
};

// parse_declarations drops properties outside this set. Entries must be lower case, because names
// are lowered before the lookup.
const std::unordered_set<std::string>& presentation_properties() {
  static const std::unordered_set<std::string> names = {
      "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit",
      "stroke-dasharray", "stroke-dashoffset", "opacity", "fill-opacity", "stroke-opacity", "fill-rule",
      "clip-rule", "font-family", "font-size", "font-weight", "font-style", "letter-spacing", "text-anchor",
      "baseline-shift", "font-variation-settings", "font-stretch", "mix-blend-mode", "stop-color",
      "stop-opacity", "display", "visibility"};
  return names;
}

std::string local_name(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string trim_space(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && norm_space(s[a])) ++a;
  while (b > a && norm_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Both kinds of quote are escaped because the value may be put into an attribute delimited by
// either one.
std::string xml_escape(const std::string& text) {
  if (text.find_first_of("&<\"'") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string apply_edits(const std::string& text, std::vector<TextEdit> edits) {
  // Working from the end backwards keeps the offsets of the edits still to come valid. Edits with
  // the same start are applied in the order given, so of two insertions at one place the later one
  // ends up in front.
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
  std::string out = text;
  for (const TextEdit& e : edits) {
    if (e.start > out.size() || e.end > out.size() || e.start > e.end) continue;
    out.replace(e.start, e.end - e.start, e.replacement);
  }
  return out;
}

// The end of a DOCTYPE or other "<!" declaration starting its scan at `from`: just past the
// first '>' at bracket depth 0, or npos. `subset` tells whether a '[' was seen.
std::size_t declaration_end(const std::string& text, std::size_t from, bool* subset) {
  // The depth is needed because each entity declaration in an internal subset ends in a '>' of its
  // own, which is at depth 1 and is passed over.
  int depth = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[') {
      ++depth;
      if (subset) *subset = true;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      return i + 1;
    }
  }
  return std::string::npos;
}

// Replaces references to entities declared in the internal subset and removes the DOCTYPE. A
// DOCTYPE without a subset stays, and so does the whole text when the expansion would pass the
// limit.
void expand_entities(std::string& text, NormalizeResult& result) {
  const std::size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string::npos) return;
  bool subset = false;
  std::size_t end = declaration_end(text, doctype + 9, &subset);
  if (end == std::string::npos) end = text.size();
  if (!subset) return;
  std::map<std::string, std::string> entities;
  std::size_t at = doctype;
  for (;;) {
    at = text.find("<!ENTITY", at);
    if (at == std::string::npos || at >= end) break;
    std::size_t i = at + 8;
    at += 8;
    while (i < end && norm_space(text[i])) ++i;
    const std::size_t name_start = i;
    while (i < end && !norm_space(text[i])) ++i;
    const std::string name = text.substr(name_start, i - name_start);
    while (i < end && norm_space(text[i])) ++i;
    // Only a quoted value directly after the name is taken. An external entity has SYSTEM or
    // PUBLIC here, and a parameter entity has its real name here, since '%' was read as the name;
    // both are passed over.
    if (i >= end || (text[i] != '"' && text[i] != '\'')) continue;
    const char quote = text[i];
    std::size_t close = text.find(quote, i + 1);
    if (close == std::string::npos || close > end) close = end;
    entities[name] = text.substr(i + 1, close - i - 1);
  }
  std::string body = text.substr(0, doctype) + text.substr(end);
  if (!entities.empty()) {
    // A first pass measures the expansion, so that an entity bomb is refused before any of it
    // is built.
    const std::size_t limit = std::min(kMaxExpandedBytes, std::max<std::size_t>(text.size(), 1) * kMaxExpansionFactor);
    // The same code measures when out is null and builds when it is not, so both passes follow the
    // same rules. A 1,000-byte text may grow to 16,000 bytes; for inputs above 4 MiB the 64 MiB
    // cap decides.
    auto scan = [&](std::string* out) -> bool {
      std::size_t size = 0, i = 0;
      int expanded = 0;
      while (i < body.size()) {
        const std::size_t amp = body.find('&', i);
        const std::size_t stop = amp == std::string::npos ? body.size() : amp;
        size += stop - i;
        if (out) out->append(body, i, stop - i);
        if (amp == std::string::npos) break;
        const std::size_t semi = body.find(';', amp + 1);
        if (semi != std::string::npos && semi - amp <= kMaxEntityReach) {
          // Names that were not declared, such as the built-in amp, fall through and are copied
          // with their '&'. An inserted value is not scanned again, so one reference adds the
          // length of its value and no more.
          const auto it = entities.find(body.substr(amp + 1, semi - amp - 1));
          if (it != entities.end()) {
            size += it->second.size();
            if (out) out->append(it->second);
            ++expanded;
            i = semi + 1;
            if (size > limit) return false;
            continue;
          }
        }
        size += 1;
        if (out) out->push_back('&');
        i = amp + 1;
      }
      if (size > limit) return false;
      if (out) result.entities_expanded = expanded;
      return true;
    };
    if (!scan(nullptr)) {
      // Nothing has been changed yet, so the text goes on with its DOCTYPE and its references.
      result.warnings.push_back("entity expansion stopped");
      return;
    }
    std::string expanded;
    scan(&expanded);
    body = std::move(expanded);
  }
  text = std::move(body);
  result.doctype_removed = true;
  result.changed = true;
}

// Reads the attributes between two offsets, names without a value included. Each round moves i
// forward, so malformed input cannot hold the loop.
std::vector<ScannedAttribute> parse_attributes(const std::string& text, std::size_t from, std::size_t to) {
  std::vector<ScannedAttribute> out;
  std::size_t i = from;
  while (i < to) {
    while (i < to && (norm_space(text[i]) || text[i] == '/')) ++i;
    if (i >= to) break;
    const std::size_t name_start = i;
    while (i < to && !norm_space(text[i]) && text[i] != '=' && text[i] != '/' && text[i] != '>') ++i;
    if (i == name_start) {
      ++i;  // a stray character such as '='
      continue;
    }
    ScannedAttribute a;
    a.name = text.substr(name_start, i - name_start);
    a.start = name_start;
    a.end = i;
    std::size_t j = i;
    while (j < to && norm_space(text[j])) ++j;
    if (j >= to || text[j] != '=') {
      out.push_back(std::move(a));
      continue;
    }
    ++j;
    while (j < to && norm_space(text[j])) ++j;
    if (j < to && (text[j] == '"' || text[j] == '\'')) {
      const char quote = text[j];
      std::size_t close = text.find(quote, j + 1);
      // A quote that is not closed inside the tag makes the value run to the end of the
      // attributes.
      if (close == std::string::npos || close > to) close = to;
      a.quoted = true;
      a.value_start = j + 1;
      a.value_end = close;
      a.end = close < to ? close + 1 : to;
    } else {
      std::size_t k = j;
      while (k < to && !norm_space(text[k]) && text[k] != '>') ++k;
      a.value_start = j;
      a.value_end = k;
      a.end = k;
    }
    a.value = text.substr(a.value_start, a.value_end - a.value_start);
    i = a.end;
    out.push_back(std::move(a));
  }
  return out;
}

// Walks the text once from '<' to '<' without building a tree; end tags are skipped because
// matching looks at one element at a time. Comments, CDATA sections and processing instructions
// are jumped whole, so markup inside them is not taken for elements. When one of these is not
// closed the scan stops, and what was found before is kept.
void scan_markup(const std::string& text, std::vector<ScannedElement>& elements, std::vector<StyleBlock>& blocks) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skip_past = [&](const char* close, std::size_t from) -> bool {
    const std::size_t at = text.find(close, from);
    if (at == std::string::npos) return false;
    i = at + std::char_traits<char>::length(close);
    return true;
  };
  while (i < n) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string::npos) break;
    if (text.compare(lt, 4, "<!--") == 0) {
      if (!skip_past("-->", lt + 4)) break;
      continue;
    }
    if (text.compare(lt, 9, "<![CDATA[") == 0) {
      if (!skip_past("]]>", lt + 9)) break;
      continue;
    }
    if (text.compare(lt, 2, "<?") == 0) {
      if (!skip_past("?>", lt + 2)) break;
      continue;
    }
    if (text.compare(lt, 2, "<!") == 0) {
      const std::size_t end = declaration_end(text, lt + 2, nullptr);
      i = end == std::string::npos ? n : end;
      continue;
    }
    if (text.compare(lt, 2, "</") == 0) {
      if (!skip_past(">", lt + 2)) break;
      continue;
    }
    std::size_t j = lt + 1;
    while (j < n && !norm_space(text[j]) && text[j] != '>' && text[j] != '/') ++j;
    if (j >= n) break;
    ScannedElement e;
    e.name = text.substr(lt + 1, j - lt - 1);
    e.start = lt;
    const std::size_t k = svgscene::start_tag_end(text, j);
    if (k == std::string::npos) break;
    const bool self_closing = k > j && text[k - 1] == '/';
    e.attributes_end = self_closing ? k - 1 : k;
    e.after = k + 1;
    e.attributes = parse_attributes(text, j, e.attributes_end);
    const bool style = local_name(e.name) == "style" && !self_closing;
    elements.push_back(std::move(e));
    i = k + 1;
    if (!style) continue;
    StyleBlock b;
    b.start = lt;
    const std::size_t close = text.find("</style", i);
    if (close == std::string::npos) {
      b.end = n;
    } else {
      b.css = text.substr(i, close - i);
      const std::size_t gt = text.find('>', close);
      b.end = gt == std::string::npos ? n : gt + 1;
    }
    // Left in place, the CDATA marker would be read as the start of the first selector and get it
    // refused.
    const std::size_t cdata = b.css.find("<![CDATA[");
    if (cdata != std::string::npos) {
      const std::size_t from = cdata + 9;
      const std::size_t stop = b.css.find("]]>", from);
      b.css = b.css.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
    }
    i = b.end;
    blocks.push_back(std::move(b));
  }
}

// Serves both style sheets and style attributes. Names are lowered, and only listed properties
// with a value are kept: "Fill: red; foo: 1; stroke:" yields just fill with red.
std::vector<Declaration> parse_declarations(const std::string& block) {
  std::vector<Declaration> out;
  const auto& properties = presentation_properties();
  std::size_t i = 0;
  while (i <= block.size()) {
    std::size_t semi = block.find(';', i);
    if (semi == std::string::npos) semi = block.size();
    const std::string piece = block.substr(i, semi - i);
    i = semi + 1;
    const std::size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    std::string name = trim_space(piece.substr(0, colon));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::string value = trim_space(piece.substr(colon + 1));
    if (name.empty() || value.empty() || !properties.count(name)) continue;
    out.push_back(Declaration{std::move(name), std::move(value)});
  }
  return out;
}

CompoundSelector parse_selector(const std::string& piece) {
  CompoundSelector s;
  std::string t;
  for (const char c : piece)
    if (!norm_space(c)) t += c;
  // Attribute selectors, pseudo-classes, the universal selector and the combinators '+', '>' and
  // '~' contain one of these characters, and the selector is returned with valid still false.
  if (t.empty() || t.find_first_of("[]()*+:>~") != std::string::npos) return s;
  std::size_t i = 0;
  if (t[0] != '.' && t[0] != '#') {
    i = t.find_first_of(".#");
    if (i == std::string::npos) i = t.size();
    s.type = t.substr(0, i);
  }
  bool has_id = false;
  while (i < t.size()) {
    const char mark = t[i];
    std::size_t next = t.find_first_of(".#", i + 1);
    if (next == std::string::npos) next = t.size();
    std::string name = t.substr(i + 1, next - i - 1);
    if (name.empty()) return s;
    if (mark == '.') {
      s.classes.push_back(std::move(name));
    } else {
      if (has_id) return s;
      has_id = true;
      s.id = std::move(name);
    }
    i = next;
  }
  // A class outweighs a type, and one id outweighs 99 classes: rect.big.red scores 201 and #logo
  // 10000.
  s.specificity = (has_id ? 10000 : 0) + 100 * int(s.classes.size()) + (s.type.empty() ? 0 : 1);
  s.valid = true;
  return s;
}

std::vector<StyleRule> parse_stylesheet(const std::vector<StyleBlock>& blocks, NormalizeResult& result) {
  std::vector<StyleRule> rules;
  int order = 0;
  for (const StyleBlock& block : blocks) {
    const std::string& css = block.css;
    std::size_t i = 0;
    for (;;) {
      while (i < css.size() && norm_space(css[i])) ++i;
      if (css.compare(i, 2, "/*") == 0) {
        const std::size_t close = css.find("*/", i + 2);
        if (close == std::string::npos) break;
        i = close + 2;
        continue;
      }
      const std::size_t open = css.find('{', i);
      if (open == std::string::npos) break;
      const std::string prelude = css.substr(i, open - i);
      std::size_t close = css.find('}', open + 1);
      const std::string body = css.substr(open + 1, (close == std::string::npos ? css.size() : close) - open - 1);
      i = close == std::string::npos ? css.size() : close + 1;
      std::size_t lead = 0;
      while (lead < prelude.size() && norm_space(prelude[lead])) ++lead;
      if (lead < prelude.size() && prelude[lead] == '@') {
        ++result.rules_skipped;
        result.warnings.push_back("unsupported at-rule skipped: " + prelude.substr(lead, 24));
        continue;
      }
      StyleRule rule;
      rule.order = order++;
      rule.declarations = parse_declarations(body);
      bool unsupported = false;
      std::size_t p = 0;
      while (p <= prelude.size()) {
        std::size_t comma = prelude.find(',', p);
        if (comma == std::string::npos) comma = prelude.size();
        const std::string piece = prelude.substr(p, comma - p);
        p = comma + 1;
        if (trim_space(piece).empty()) continue;
        // The selectors of a list stand alone. In ".a, .b:hover" the first is kept and the second
        // only sets unsupported, so this rule counts as both used and skipped.
        CompoundSelector s = parse_selector(piece);
        if (s.valid) rule.selectors.push_back(std::move(s));
        else unsupported = true;
      }
      ++result.rules_read;
      if (!rule.selectors.empty()) ++result.rules_used;
      if (unsupported) {
        ++result.rules_skipped;
        std::string squeezed;
        for (const char c : prelude)
          if (!norm_space(c)) squeezed += c;
        result.warnings.push_back("unsupported selector left unapplied: " + squeezed.substr(0, 41));
      }
      // A rule whose declarations were all filtered out could change nothing; it is counted above
      // but not kept.
      if (!rule.selectors.empty() && !rule.declarations.empty()) rules.push_back(std::move(rule));
    }
  }
  return rules;
}

void apply_rules(const std::string& text, const std::vector<ScannedElement>& elements, const std::vector<StyleRule>& rules,
                 std::vector<TextEdit>& edits, NormalizeResult& result) {
  for (const ScannedElement& e : elements) {
    const std::string local = local_name(e.name);
    if (local == "style") continue;
    std::string id;
    std::unordered_set<std::string> classes, inline_props;
    std::unordered_map<std::string, const ScannedAttribute*> by_name;
    const ScannedAttribute* class_attr = nullptr;
    for (const ScannedAttribute& a : e.attributes) {
      by_name[a.name] = &a;
      if (a.name == "id") id = a.value;
      if (a.name == "class") {
        class_attr = &a;
        std::size_t i = 0;
        while (i < a.value.size()) {
          while (i < a.value.size() && norm_space(a.value[i])) ++i;
          const std::size_t s = i;
          while (i < a.value.size() && !norm_space(a.value[i])) ++i;
          if (i > s) classes.insert(a.value.substr(s, i - s));
        }
      }
      if (a.name == "style")
        for (const Declaration& d : parse_declarations(a.value)) inline_props.insert(d.name);
    }
    // With rules present every element goes on, since a bare type selector can match one that has
    // no id or class. Without rules, a class still has to be removed.
    if (classes.empty() && id.empty() && rules.empty()) continue;
    std::unordered_map<std::string, CascadeEntry> cascade;
    std::vector<std::string> property_order;
    for (const StyleRule& rule : rules) {
      // The rule takes part with its most specific matching selector; -1 means that none matched.
      int best = -1;
      for (const CompoundSelector& s : rule.selectors) {
        if (!s.type.empty() && s.type != local) continue;
        if (!s.id.empty() && s.id != id) continue;
        bool all = true;
        for (const std::string& c : s.classes) all = all && classes.count(c) != 0;
        if (all) best = std::max(best, s.specificity);
      }
      if (best < 0) continue;
      for (const Declaration& d : rule.declarations) {
        const auto it = cascade.find(d.name);
        // Higher specificity wins, then the later rule. Equal order does not block, so a property
        // repeated inside one rule takes its last value: "fill: red; fill: blue" gives blue.
        if (it != cascade.end() && (it->second.specificity > best ||
                                    (it->second.specificity == best && it->second.order > rule.order)))
          continue;
        if (it == cascade.end()) property_order.push_back(d.name);
        cascade[d.name] = CascadeEntry{d.value, best, rule.order};
      }
    }
    int written = 0;
    for (const std::string& property : property_order) {
      // The style attribute outranks the style sheet, so a property set there is left to it.
      if (inline_props.count(property)) continue;
      const std::string value = xml_escape(cascade[property].value);
      const auto found = by_name.find(property);
      // A missing attribute is inserted. An existing one is overwritten, because a style sheet
      // rule outranks a presentation attribute, unless its value is already the same. One without
      // quotes stays, since a new value may hold spaces.
      if (found == by_name.end()) {
        edits.push_back(TextEdit{e.attributes_end, e.attributes_end, " " + property + "=\"" + value + "\""});
        ++written;
      } else if (found->second->quoted && found->second->value != value) {
        edits.push_back(TextEdit{found->second->value_start, found->second->value_end, value});
        ++written;
      }
    }
    result.attributes_written += written;
    if (written > 0) ++result.elements_styled;
    // The class goes whether or not a rule matched, because the style blocks that could give it a
    // meaning here are removed too.
    if (class_attr) {
      std::size_t start = class_attr->start;
      // Takes one space along, so that removing the class from between two attributes leaves a
      // single space.
      if (start > 0 && norm_space(text[start - 1])) --start;
      edits.push_back(TextEdit{start, class_attr->end, {}});
      ++result.classes_removed;
    }
  }
}

}  // namespace

NormalizeResult normalize_svg(const std::string& svg) {
  NormalizeResult result;
  result.text = svg;
  expand_entities(result.text, result);
  std::vector<ScannedElement> elements;
  std::vector<StyleBlock> blocks;
  scan_markup(result.text, elements, blocks);
  // Without a style block, classes and attributes stay as they are, and changed tells only whether
  // the entity step did something.
  if (blocks.empty()) return result;
  const std::vector<StyleRule> rules = parse_stylesheet(blocks, result);
  std::vector<TextEdit> edits;
  apply_rules(result.text, elements, rules, edits, result);
  // These deletions cannot overlap the other edits: the scan records no elements inside a block,
  // and apply_rules passes over the style element itself.
  for (const StyleBlock& b : blocks) edits.push_back(TextEdit{b.start, b.end, {}});
  result.text = apply_edits(result.text, std::move(edits));
  result.changed = true;
  return result;
}

}  // namespace svgexport
