/*
 * Turns the bytes of a package into PDF bytes in stages: read the XML parts, walk the main one
 * into paragraphs, settle the page geometry, lay out lines, write them as SVG text and draw that
 * page by page. Styles and numbering are parsed before the walk because the body reader works
 * through references to both. A stage that fails returns through one helper, which completes the
 * report and gives back an empty string.
 */
#include "convert/docx-import/docx_import.h"

#include <algorithm>
#include <limits>

#include "convert/docx-import/docx_body.h"
#include "convert/docx-import/docx_layout.h"
#include "convert/docx-import/docx_package.h"
#include "convert/images_to_pdf.h"
#include "convert/svg_export.h"
#include "scene/model/parser.h"
#include "scene/render/text/text_layout.h"

namespace velo {

namespace {

constexpr const char* kNotDocx = "The system Office reader could not read this document. It is not a Word (.docx) package.";
constexpr const char* kTooLarge =
    "The system Office reader could not read this document. A part of it is larger than this build reads.";
constexpr const char* kNotXml = "The system Office reader could not read this document. Its main part is not well-formed XML.";
constexpr const char* kTooDeep =
    "The system Office reader could not read this document. Its main part nests deeper than this build reads.";
constexpr const char* kNoText = "The document contains no text or graphics to convert.";
constexpr const char* kNotLaidOut = "The document could not be laid out as PDF pages. ";

// Clamps only at the top, which is enough for counts that start at zero: 3,000,000,000 becomes
// 2,147,483,647 instead of wrapping.
std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Collects the report privately and copies it to the caller only on exit. Values set before a
// failure stay in it, so a layout failure still reports the page size and margins.
struct Import {
  DocxImportReport work;
  DocxImportReport* out;

  std::string fail(std::string message) {
    work.ok = false;
    work.error = std::move(message);
    if (out) *out = work;
    return {};
  }
};

}  // namespace

std::string docx_to_pdf(const std::string& package, DocxImportReport* report) {
  using namespace docx;
  Import im{DocxImportReport{}, report};
  if (package.empty()) return im.fail("The file could not be read.");

  std::string main_part;
  const PartStatus main_status = read_package_part(package, "word/document.xml", main_part);
  if (main_status == PartStatus::too_large) return im.fail(kTooLarge);
  if (main_status != PartStatus::ok || main_part.empty()) return im.fail(kNotDocx);

  DocxStyles styles;
  DocxNumbering numbering;
  {
    // Only an oversized part stops the import here. When a part cannot be read the buffer comes
    // back empty, and the numbering tables then stay empty too.
    std::string part;
    if (read_package_part(package, "word/styles.xml", part) == PartStatus::too_large) return im.fail(kTooLarge);
    parse_styles(part, styles);
    if (read_package_part(package, "word/numbering.xml", part) == PartStatus::too_large) return im.fail(kTooLarge);
    parse_numbering(part, numbering);
  }

  DocxBodyReader reader(styles, numbering);
  {
    XmlTree tree;
    const XmlStatus status = tree.parse(main_part);
    main_part.clear();
    main_part.shrink_to_fit();
    if (status == XmlStatus::too_deep) return im.fail(kTooDeep);
    if (status == XmlStatus::too_large) return im.fail(kTooLarge);
    if (status != XmlStatus::ok) return im.fail(kNotXml);
    reader.walk(tree, tree.first_child(tree.root()), false, false, false);
  }
  if (reader.paragraphs.empty()) return im.fail(kNoText);

  PageGeometry g;
  DocxImportReport& w = im.work;
  // Each side falls back by itself when it is under 72 points: 50 by 800 becomes 612 by 800.
  w.page_width = reader.has_page_size && reader.page_width >= 72 ? reader.page_width : 612;
  w.page_height = reader.has_page_size && reader.page_height >= 72 ? reader.page_height : 792;
  if (reader.has_margins) {
    w.margin_left = reader.margin_left;
    w.margin_right = reader.margin_right;
    w.margin_top = reader.margin_top;
    w.margin_bottom = reader.margin_bottom;
  }
  g.page_width = w.page_width;
  g.page_height = w.page_height;
  g.margin_left = w.margin_left;
  g.margin_top = w.margin_top;
  // A 612-point page with 72-point margins leaves 612 - 72 - 72 = 468. The two floors keep a
  // column to write in and a bottom limit below the top margin even when the margins exceed the
  // page.
  g.content_width = std::max(72.0, w.page_width - w.margin_left - w.margin_right);
  g.bottom_limit = std::max(w.page_height - w.margin_bottom, w.margin_top + 1);

  svgscene::TextLayout text_layout;
  if (!text_layout.ready()) return im.fail(std::string(kNotLaidOut) + "The text engine is not available.");
  TextMeasurer measurer(text_layout);
  // The result points at runs inside reader.paragraphs, so that vector must stay unchanged until
  // write_svg_pages has copied the text out.
  const LaidOutDocument laid_out = layout_paragraphs(reader.paragraphs, g, measurer);

  std::string body, why, pdf;
  std::vector<svgexport::ExportPage> rects;
  std::vector<std::size_t> ends;
  write_svg_pages(laid_out, g, body, rects, &ends);
  // Each page is parsed and drawn from its own elements, in the one document's coordinates:
  // drawing every page from the whole document would cost pages times elements.
  const std::string start_tag = svg_pages_start_tag(rects);
  // With ends of 500 and 900, page 1 (counting from 0) takes bytes 500 to 899 of the body, wrapped
  // in an svg element of its own.
  const auto page_drawing = [&](std::size_t i) {
    const std::size_t from = i == 0 ? 0 : ends[i - 1];
    std::string text;
    text.reserve(start_tag.size() + ends[i] - from + 8);
    text += start_tag;
    text.append(body, from, ends[i] - from);
    text += "</svg>\n";
    return svgscene::parse(text);
  };
  if (!svgexport::page_drawings_to_pdf(page_drawing, rects, std::string(), pdf, &why))
    return im.fail(kNotLaidOut + (why.empty() ? std::string("The renderer refused it.") : why));

  w.ok = true;
  w.pages = saturate(static_cast<std::int64_t>(rects.size()));
  w.paragraphs = saturate(laid_out.paragraphs);
  w.runs = saturate(laid_out.runs);
  w.text_bytes = saturate(laid_out.text_bytes);
  if (reader.saw_table) w.approximations.push_back("tables");
  if (reader.saw_embedded) w.approximations.push_back("embedded objects");
  if (report) *report = w;
  return pdf;
}

}  // namespace velo
