/*
 * Turns the XML tree of a document body into a flat list of paragraphs with resolved formatting.
 * The walk collects direct properties and style names in member fields as it meets them, text
 * elements become runs using what has been read so far, and the end of each paragraph element
 * merges styles, numbering and direct formatting. Properties must therefore precede the text they
 * apply to. Page size, margins and flags for tables and embedded objects are picked up on the same
 * pass.
 */
#include "convert/docx-import/docx_body.h"

#include <algorithm>

namespace velo::docx {

// Surrogates and values from 0x110000 up give an empty string, which add_run then ignores. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
std::string utf8_of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    // Surrogates have no UTF-8 form.
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

namespace {

bool is_structural(std::string_view n) {
  static constexpr std::string_view kNames[] = {"p",  "pPr", "pStyle", "rPr", "rStyle", "r",    "t",
                                                "tab", "br", "cr",     "sym", "tbl",    "pgSz", "pgMar"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

std::optional<double> margin_of(const XmlTree& tree, std::uint32_t n, std::string_view side) {
  return attr_number(tree, n, side);
}

}  // namespace

// Handles n and its following siblings, recursing into children. The three flags say which
// property block encloses the node; they are copied for each element, so a change reaches its
// children but not its siblings.
void DocxBodyReader::walk(const XmlTree& tree, std::uint32_t n, bool in_para_props, bool in_run_props,
                          bool in_mark_props) {
  for (; n != XmlTree::kNone; n = tree.next_sibling(n)) {
    if (!tree.is_element(n)) continue;
    const std::string_view name = tree.name(n);
    bool para = in_para_props, run = in_run_props, mark = in_mark_props;
    // The subtree is skipped, so text inside a drawing is not imported; only the flag tells that
    // something was there.
    if (name == "drawing" || name == "pict" || name == "object") {
      saw_embedded = true;
      continue;
    }
    // Fallback repeats the content of its alternative, and del holds deleted text; reading either
    // would add unwanted text.
    if (name == "Fallback" || name == "footnoteReference" || name == "endnoteReference" ||
        name == "commentRangeStart" || name == "commentReference" || name == "del")
      continue;
    if (name == "p") {
      // Cleared before the children are read, so nothing carries over from the previous paragraph.
      paragraph_style.clear();
      direct_para = DocxParaProps{};
      runs.clear();
      walk(tree, tree.first_child(n), para, run, mark);
      finish_paragraph();
      continue;
    }
    if (name == "t") {
      std::string text;
      for (std::uint32_t c = tree.first_child(n); c != XmlTree::kNone; c = tree.next_sibling(c))
        if (!tree.is_element(c)) text += tree.text(c);
      add_run(std::move(text));
      continue;
    }
    if (name == "pPr") {
      para = true;
    } else if (name == "pStyle") {
      if (in_para_props) paragraph_style = std::string(xml_attr(tree, n, "val").value_or(""));
    } else if (name == "rPr") {
      // Inside pPr this block formats the paragraph mark, not a run, so it goes to a separate
      // target.
      if (in_para_props)
        mark = true;
      else
        run = true;
    } else if (name == "rStyle") {
      if (in_run_props) run_style = std::string(xml_attr(tree, n, "val").value_or(""));
    } else if (name == "r") {
      // Each run starts without direct formatting or a character style, or it would take those of
      // the run before.
      direct_run = DocxRunProps{};
      run_style.clear();
    } else if (name == "tab") {
      // Inside paragraph properties a tab element defines a tab stop and is not a character.
      if (!in_para_props) add_run("\t");
    } else if (name == "br") {
      add_run(xml_attr(tree, n, "type") == std::optional<std::string_view>("page") ? "\f" : "\n");
    } else if (name == "cr") {
      add_run("\n");
    } else if (name == "sym") {
      const std::string_view hex = xml_attr(tree, n, "char").value_or("");
      std::uint64_t cp = 0;
      for (const char c : hex) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        cp = cp * 16 + static_cast<std::uint64_t>(d);
        // Stops at the private-use codes of symbol fonts, which also keeps long input from
        // overflowing. "00B7" yields U+00B7, while "F0B7" is dropped by the test below.
        if (cp >= 0xF000) break;
      }
      if (cp > 0 && cp < 0xF000) add_run(utf8_of(static_cast<std::uint32_t>(cp)));
    } else if (name == "tbl") {
      saw_table = true;
    } else if (name == "pgSz") {
      const auto w = attr_number(tree, n, "w"), h = attr_number(tree, n, "h");
      if (w && h) {
        has_page_size = true;
        // Twentieths of a point become points: 12240 gives 612. A later pgSz overwrites an earlier
        // one.
        page_width = *w / 20;
        page_height = *h / 20;
      }
    } else if (name == "pgMar") {
      has_margins = true;
      // A missing side falls back to 1440, which is 72 points.
      margin_top = margin_of(tree, n, "top").value_or(1440) / 20;
      margin_left = margin_of(tree, n, "left").value_or(1440) / 20;
      margin_bottom = margin_of(tree, n, "bottom").value_or(1440) / 20;
      margin_right = margin_of(tree, n, "right").value_or(1440) / 20;
    } else if (!is_structural(name)) {
      // The mark test must come before the paragraph test, since both flags are set inside a
      // mark's properties.
      if (in_run_props)
        apply_run_property(tree, n, name, direct_run);
      else if (in_mark_props)
        apply_run_property(tree, n, name, direct_para.mark);
      else if (in_para_props)
        apply_paragraph_property(tree, n, name, direct_para);
    }
    // Elements without a case of their own are still entered, so paragraphs in table cells join
    // the same list in document order.
    walk(tree, tree.first_child(n), para, run, mark);
  }
}

// Later layers win: paragraph style, then character style, then the run's direct properties.
void DocxBodyReader::add_run(std::string text) {
  if (text.empty()) return;
  const std::string& style = paragraph_style.empty() ? styles.default_paragraph_style : paragraph_style;
  DocxRunProps props = resolve_paragraph_style(styles, style).mark;
  if (!run_style.empty()) merge_run_props(props, resolve_character_style(styles, run_style));
  merge_run_props(props, direct_run);
  runs.push_back(make_run(props, std::move(text)));
}

void DocxBodyReader::finish_paragraph() {
  DocxParaProps s = resolve_paragraph_style(styles, paragraph_style.empty() ? styles.default_paragraph_style
                                                                            : paragraph_style);
  // Direct numbering overrides the style's, and a direct "0" is kept as a value, which turns off a
  // list set by the style.
  const std::string instance = direct_para.has_num_id ? direct_para.num_id : s.has_num_id ? s.num_id : std::string();
  const std::int32_t level = direct_para.has_level ? direct_para.level : s.has_level ? s.level : 0;
  if (!instance.empty())
    if (const DocxLevel* d = numbering.level(instance, level)) {
      // The level's indents replace the style's but are merged before direct formatting, so the
      // paragraph's own indents have the last word.
      if (d->has_left) s.has_left = true, s.left = d->left;
      if (d->has_hanging) s.has_hanging = true, s.hanging = d->hanging;
    }
  merge_paragraph_props(s, direct_para);

  DocxParagraph p;
  p.runs = std::move(runs);
  runs.clear();
  p.alignment = s.has_alignment ? s.alignment : 0;
  p.before = s.has_before ? s.before : 0;
  p.after = s.has_after ? s.after : 0;
  p.left = s.has_left ? s.left : 0;
  p.hanging = s.has_hanging ? s.hanging : 0;
  p.first_line = s.has_first_line ? s.first_line : 0;
  // The first paragraph never asks for a break, as nothing precedes it.
  p.page_break_before = s.page_break_before && !paragraphs.empty();
  p.mark = s.mark;
  if (instance.empty() || instance == "0") {
    p.text_indent = p.left;
    // Left 36 with hanging 50 would start at -14 and is held at 0.
    p.first_indent = std::max(0.0, p.left - p.hanging + p.first_line);
  } else {
    p.label = numbering.label(instance, level);
    // Lists keep at least 18 for the label: left 36 without hanging puts the text at 36 and the
    // first line at 18.
    p.text_indent = std::max(18.0, p.left);
    p.first_indent = std::max(0.0, p.text_indent - (p.hanging > 0 ? p.hanging : 18));
  }
  paragraphs.push_back(std::move(p));
}

}  // namespace velo::docx
