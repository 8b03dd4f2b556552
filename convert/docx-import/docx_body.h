// The walk over the main part ("word/document.xml"): paragraphs with their runs, list labels
// and indents, the last section's page size and margins, and whether tables or embedded
// objects were met.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/docx-import/docx_numbering.h"
#include "convert/docx-import/docx_styles.h"
#include "convert/docx-import/docx_xml.h"

namespace velo::docx {

struct DocxParagraph {
  std::vector<DocxRun> runs;  // a tab, line break or page break is a run of one TAB, LF or FF
  std::int32_t alignment = 0;
  double before = 0, after = 0;
  double left = 0, hanging = 0, first_line = 0;
  bool page_break_before = false;
  std::string label;
  double text_indent = 0;   // where lines after the first start, from the left margin
  double first_indent = 0;  // where the first line (or the label) starts
  DocxRunProps mark;
};

class DocxBodyReader {
 public:
  DocxBodyReader(const DocxStyles& styles, DocxNumbering& numbering) : styles(styles), numbering(numbering) {}

  // Walks a sibling list from `first`; the tree's depth bounds the recursion.
  void walk(const XmlTree& tree, std::uint32_t first, bool in_para_props, bool in_run_props, bool in_mark_props);
  void add_run(std::string text);
  void finish_paragraph();

  const DocxStyles& styles;
  DocxNumbering& numbering;
  std::vector<DocxParagraph> paragraphs;
  bool has_page_size = false;
  double page_width = 0, page_height = 0;
  bool has_margins = false;
  double margin_top = 72, margin_left = 72, margin_bottom = 72, margin_right = 72;
  bool saw_embedded = false;
  bool saw_table = false;
  std::string paragraph_style;
  DocxParaProps direct_para;
  std::vector<DocxRun> runs;
  DocxRunProps direct_run;
  std::string run_style;
};

// The UTF-8 bytes of a code point; nothing for surrogates and values past U+10FFFF.
std::string utf8_of(std::uint32_t code_point);

}  // namespace velo::docx
