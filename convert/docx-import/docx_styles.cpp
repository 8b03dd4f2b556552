/*
 * Reads the style part into a map keyed by style id, then flattens a style's basedOn chain into
 * one set of properties. parse_styles walks a temporary XML tree once and hands the children of
 * rPr and pPr to the apply functions, which convert units and record in has_ flags what was
 * stated. The resolve functions merge the chain from its farthest ancestor down, and those flags
 * decide which values override. make_run turns the merged result into a run.
 */
#include "convert/docx-import/docx_styles.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velo::docx {

// 3000000000 becomes 2147483647, where a plain cast would wrap it to a negative level.
std::int32_t clamp_to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Takes exactly six hex digits: "FF8000" gives "#ff8000", while "auto" fails on its length. `out`
// is written only after all six pass, so a bad value leaves it as it was.
bool parse_hex_colour(std::string_view value, std::string& out) {
  if (value.size() != 6) return false;
  std::string colour = "#";
  for (char c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    colour += c;
  }
  out = colour;
  return true;
}

// A has_ flag is set even when the value read is off, so that a style can switch off what its
// ancestor switched on. Names not listed here change nothing.
void apply_run_property(const XmlTree& tree, std::uint32_t el, std::string_view name, DocxRunProps& p) {
  if (name == "b") {
    p.has_bold = true;
    p.bold = is_on(tree, el);
  } else if (name == "i") {
    p.has_italic = true;
    p.italic = is_on(tree, el);
  } else if (name == "strike") {
    p.has_strike = true;
    p.strike = is_on(tree, el);
  } else if (name == "u") {
    const std::optional<std::string_view> v = xml_attr(tree, el, "val");
    p.has_underline = true;
    p.underline = !(v && *v == "none");
  } else if (name == "sz") {
    // The value is in half-points: 22 gives 11 points. An unreadable number leaves the size and
    // its flag as they were.
    if (const std::optional<double> n = attr_number(tree, el, "val")) {
      p.has_size = true;
      p.size = *n / 2;
    }
  } else if (name == "color") {
    const std::optional<std::string_view> v = xml_attr(tree, el, "val");
    if (v && parse_hex_colour(*v, p.colour)) p.has_colour = true;
  } else if (name == "rFonts") {
    std::optional<std::string_view> v = xml_attr(tree, el, "ascii");
    if (!v) v = xml_attr(tree, el, "hAnsi");
    if (v && !v->empty()) {
      p.has_family = true;
      p.family = std::string(*v);
    }
  }
}

void apply_paragraph_property(const XmlTree& tree, std::uint32_t el, std::string_view name, DocxParaProps& p) {
  if (name == "jc") {
    const std::string_view v = xml_attr(tree, el, "val").value_or("");
    p.has_alignment = true;
    // A missing val or an unknown word gives 0, and with the flag set that 0 still overrides an
    // inherited alignment.
    p.alignment = v == "center" ? 1 : (v == "right" || v == "end") ? 2 : (v == "both" || v == "distribute") ? 3 : 0;
  } else if (name == "spacing") {
    // Lengths come in twentieths of a point: 240 gives 12 points.
    if (const auto n = attr_number(tree, el, "before")) p.has_before = true, p.before = *n / 20;
    if (const auto n = attr_number(tree, el, "after")) p.has_after = true, p.after = *n / 20;
  } else if (name == "ind") {
    // Presence, not readability, picks the attribute: a left that holds no number does not fall
    // back to start.
    const auto left = xml_attr(tree, el, "left") ? attr_number(tree, el, "left") : attr_number(tree, el, "start");
    if (left) p.has_left = true, p.left = *left / 20;
    if (const auto n = attr_number(tree, el, "hanging")) p.has_hanging = true, p.hanging = *n / 20;
    if (const auto n = attr_number(tree, el, "firstLine")) p.has_first_line = true, p.first_line = *n / 20;
  } else if (name == "ilvl") {
    if (const auto v = xml_attr(tree, el, "val")) p.has_level = true, p.level = clamp_to_int32(read_integer(*v));
  } else if (name == "numId") {
    if (const auto v = xml_attr(tree, el, "val")) p.has_num_id = true, p.num_id = std::string(*v);
  } else if (name == "pageBreakBefore") {
    p.page_break_before = is_on(tree, el);
  }
}

namespace {

// Context of the recursive walk: the open style, and whether the current element lies under
// docDefaults, rPr or pPr.
struct StyleWalk {
  const XmlTree& tree;
  DocxStyles& out;
  bool in_defaults = false, in_run = false, in_para = false;
  std::string current{};

  // Null outside a style and for a style without an id, which makes the callers drop its
  // properties.
  DocxStyle* current_style() {
    if (current.empty()) return nullptr;
    auto it = out.styles.find(current);
    return it == out.styles.end() ? nullptr : &it->second;
  }

  // Siblings in a loop, children by recursion: the depth is the XML's, bounded by the reader.
  void walk(std::uint32_t n) {
    for (; n != XmlTree::kNone; n = tree.next_sibling(n)) {
      if (!tree.is_element(n)) continue;
      const std::string_view name = tree.name(n);
      if (name == "docDefaults") {
        in_defaults = true;
        walk(tree.first_child(n));
        in_defaults = false;
      } else if (name == "style") {
        current = std::string(xml_attr(tree, n, "styleId").value_or(""));
        if (!current.empty()) {
          // A repeated styleId starts again from an empty style, so no property of the earlier
          // definition is left.
          out.styles[current] = DocxStyle{};
          if (xml_attr(tree, n, "default") == std::optional<std::string_view>("1") &&
              xml_attr(tree, n, "type") == std::optional<std::string_view>("paragraph"))
            out.default_paragraph_style = current;
        }
        walk(tree.first_child(n));
        current.clear();
      } else if (name == "basedOn") {
        const auto v = xml_attr(tree, n, "val");
        if (DocxStyle* s = current_style(); s && v) s->based_on = std::string(*v);
        walk(tree.first_child(n));
      } else if (name == "rPr") {
        in_run = true;
        walk(tree.first_child(n));
        in_run = false;
      } else if (name == "pPr") {
        in_para = true;
        walk(tree.first_child(n));
        in_para = false;
      } else {
        // Wrappers such as rPrDefault get here with neither flag set and are only descended into.
        // Run context is tested first, so an rPr nested in a pPr supplies run properties.
        if (in_run) {
          if (in_defaults)
            apply_run_property(tree, n, name, out.default_run);
          else if (DocxStyle* s = current_style())
            apply_run_property(tree, n, name, s->run);
        } else if (in_para) {
          if (in_defaults)
            apply_paragraph_property(tree, n, name, out.default_para);
          else if (DocxStyle* s = current_style())
            apply_paragraph_property(tree, n, name, s->para);
        }
        walk(tree.first_child(n));
      }
    }
  }
};

// Nearest style first, ending at an empty or unknown id. The limit of 12 also ends a basedOn loop:
// with A on B on A the two alternate, and merged from the back A still overrides B. The pointers
// lead into `styles`, which must not change meanwhile.
std::vector<const DocxStyle*> style_chain(const DocxStyles& styles, const std::string& id) {
  std::vector<const DocxStyle*> chain;
  const std::string* at = &id;
  while (!at->empty() && chain.size() < 12) {
    auto it = styles.styles.find(*at);
    if (it == styles.styles.end()) break;
    chain.push_back(&it->second);
    at = &it->second.based_on;
  }
  return chain;
}

}  // namespace

void parse_styles(const std::string& part, DocxStyles& styles) {
  if (part.empty()) return;
  XmlTree tree;
  if (tree.parse(part) != XmlStatus::ok) return;
  // The tree dies on return, so the walk copies what it keeps into strings.
  StyleWalk walk{tree, styles};
  walk.walk(tree.first_child(tree.root()));
}

void merge_run_props(DocxRunProps& into, const DocxRunProps& from) {
  if (from.has_bold) into.has_bold = true, into.bold = from.bold;
  if (from.has_italic) into.has_italic = true, into.italic = from.italic;
  if (from.has_underline) into.has_underline = true, into.underline = from.underline;
  if (from.has_strike) into.has_strike = true, into.strike = from.strike;
  if (from.has_size) into.has_size = true, into.size = from.size;
  if (from.has_colour) into.has_colour = true, into.colour = from.colour;
  if (from.has_family) into.has_family = true, into.family = from.family;
}

void merge_paragraph_props(DocxParaProps& into, const DocxParaProps& from) {
  if (from.has_alignment) into.has_alignment = true, into.alignment = from.alignment;
  if (from.has_before) into.has_before = true, into.before = from.before;
  if (from.has_after) into.has_after = true, into.after = from.after;
  if (from.has_left) into.has_left = true, into.left = from.left;
  if (from.has_hanging) into.has_hanging = true, into.hanging = from.hanging;
  if (from.has_first_line) into.has_first_line = true, into.first_line = from.first_line;
  if (from.has_num_id) into.has_num_id = true, into.num_id = from.num_id;
  if (from.has_level) into.has_level = true, into.level = from.level;
  into.page_break_before = into.page_break_before || from.page_break_before;
  merge_run_props(into.mark, from.mark);
}

// The last merge wins, so the general comes before the specific: defaults of 11 points, a base
// style of 14 and a derived style stating only bold give 14 points bold. An empty or unknown id
// yields the defaults alone.
DocxParaProps resolve_paragraph_style(const DocxStyles& styles, const std::string& id) {
  DocxParaProps result = styles.default_para;
  result.mark = styles.default_run;
  const std::vector<const DocxStyle*> chain = style_chain(styles, id);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    merge_paragraph_props(result, (*it)->para);
    merge_run_props(result.mark, (*it)->run);
  }
  return result;
}

DocxRunProps resolve_character_style(const DocxStyles& styles, const std::string& id) {
  // Starts empty rather than from default_run, so that the result holds only what the chain states
  // and can be merged over other properties without bringing the defaults back.
  DocxRunProps result;
  const std::vector<const DocxStyle*> chain = style_chain(styles, id);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) merge_run_props(result, (*it)->run);
  return result;
}

DocxRun make_run(const DocxRunProps& p, std::string text) {
  DocxRun run;
  run.text = std::move(text);
  run.family = p.has_family && !p.family.empty() ? p.family : "Times New Roman";
  // A size of zero or below falls back to 12 just as an unstated one does.
  run.size = p.has_size && p.size > 0 ? p.size : 12;
  run.bold = p.has_bold && p.bold;
  run.italic = p.has_italic && p.italic;
  run.underline = p.has_underline && p.underline;
  run.strike = p.has_strike && p.strike;
  if (p.has_colour) run.colour = p.colour;
  return run;
}

}  // namespace velo::docx
