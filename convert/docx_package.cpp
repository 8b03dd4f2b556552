// The seven parts of the package: no images, numbering, fonts or settings, and no dates, so the
// same pages give the same bytes.
#include <algorithm>
#include <cmath>

#include "convert/docx.h"

namespace velo {
namespace {

// Builds the XML parts of a Word package as strings and packs them into a zip archive. Six small
// parts come from docx_parts_before_body, and the body is set between docx_main_document_head and
// docx_main_document_tail. docx_build_package joins all this in memory, while a caller that
// streams the body can use the same head, tail and parts by itself. Title, page size and counts
// are read from the DocxWriter at the moment a part is made, so the pages have to be written
// first.
constexpr const char* kDocxDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kDocxMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kDocxRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kDocxOfficeRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Page records carry sizes from the file; anything beyond what Word accepts is held to a bound
// that still converts to an integer.
std::string docx_twips(double points) {
  // A twip is a twentieth of a point: 612 points give 12240. NaN and negative sizes fail the test
  // against zero below and give 0.
  const double twips = std::round(points * 20);
  return std::to_string(static_cast<long long>(twips > 0 ? std::min(twips, 1e12) : 0));
}

// Used where the whole body is still in the writer. An empty body is reported to the tail, which
// then adds the paragraph.
std::string docx_main_document(const DocxWriter& w) {
  std::string s = docx_main_document_head();
  s.reserve(w.body.size() + 512);
  s += w.body;
  s += docx_main_document_tail(w, w.body.empty());
  return s;
}

// The two relationship parts are covered by the "rels" default; the other parts each have an
// override. A part renamed or added in docx_parts_before_body needs its name changed here too, or
// Word will not know its type.
std::string docx_content_types() {
  std::string s = kDocxDeclaration;
  s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
       "</Types>";
  return s;
}

// Nothing is escaped here: callers pass fixed strings that hold no XML special characters.
std::string docx_relationship(const char* id, const std::string& type, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

std::string docx_package_relationships() {
  const std::string office = kDocxOfficeRel;
  std::string s = kDocxDeclaration;
  s += "<Relationships xmlns=\"";
  s += kDocxRelsNs;
  s += "\">";
  // Targets in this part are relative to the package root.
  s += docx_relationship("rId1", office + "/officeDocument", "word/document.xml");
  s += docx_relationship("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                         "docProps/core.xml");
  s += docx_relationship("rId3", office + "/extended-properties", "docProps/app.xml");
  s += "</Relationships>";
  return s;
}

std::string docx_document_relationships() {
  std::string s = kDocxDeclaration;
  s += "<Relationships xmlns=\"";
  s += kDocxRelsNs;
  s += "\">";
  s += docx_relationship("rId1", std::string(kDocxOfficeRel) + "/styles", "styles.xml");
  s += "</Relationships>";
  return s;
}

// Spacing is in twips, so "240" is 12 points. The outline level counts from zero: "0" is the top
// level. No size is set, since the runs carry their own.
std::string docx_heading_style(const char* id, const char* name, const char* before, const char* after,
                               const char* level) {
  return std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" + name +
         "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:spacing w:before=\"" +
         before + "\" w:after=\"" + after + "\"/><w:outlineLvl w:val=\"" + level +
         "\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style>";
}

std::string docx_styles() {
  std::string s = kDocxDeclaration;
  s += "<w:styles xmlns:w=\"";
  s += kDocxMainNs;
  // What docx_run_properties leaves out falls back to these defaults: Helvetica at 22 half-points,
  // which is 11 points. Paragraphs get 120 twips, or 6 points, after them and single line spacing.
  s += "\"><w:docDefaults><w:rPrDefault><w:rPr>"
       "<w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\" w:cs=\"Helvetica\"/>"
       "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr></w:rPrDefault>"
       "<w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
       "</w:docDefaults>"
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
       "</w:style>";
  // The ids must stay equal to the ones docx_write_paragraphs puts into w:pStyle, or headings lose
  // their style.
  s += docx_heading_style("Heading1", "heading 1", "240", "120", "0");
  s += docx_heading_style("Heading2", "heading 2", "200", "100", "1");
  s += "</w:styles>";
  return s;
}

}  // namespace

std::string docx_main_document_head() {
  std::string s = kDocxDeclaration;
  s += "<w:document xmlns:w=\"";
  s += kDocxMainNs;
  s += "\"><w:body>";
  return s;
}

// Whether the body is empty is passed in, not read from the writer, because a streaming caller
// clears w.body after each page.
std::string docx_main_document_tail(const DocxWriter& w, bool emptyBody) {
  // Word wants at least one paragraph in a body.
  std::string s = emptyBody ? "<w:p/>" : "";
  // The single section at the end of the body gives every page of the Word document the same size.
  s += "<w:sectPr><w:pgSz w:w=\"" + docx_twips(w.pageWidth) + "\" w:h=\"" + docx_twips(w.pageHeight) + "\"/>";
  s += "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"709\" "
       "w:footer=\"709\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return s;
}

std::vector<ZipEntry> docx_parts_before_body(const DocxWriter& writer) {
  std::vector<ZipEntry> entries;
  // Room for the six parts made here and the body entry that callers add last.
  entries.reserve(7);
  entries.push_back(zip_make_entry("[Content_Types].xml", docx_content_types()));
  entries.push_back(zip_make_entry("_rels/.rels", docx_package_relationships()));
  entries.push_back(zip_make_entry("docProps/core.xml", docx_core_properties(writer.title)));
  entries.push_back(zip_make_entry("docProps/app.xml", docx_app_properties(writer.stats)));
  entries.push_back(zip_make_entry("word/_rels/document.xml.rels", docx_document_relationships()));
  entries.push_back(zip_make_entry("word/styles.xml", docx_styles()));
  return entries;
}

std::string docx_core_properties(const std::string& title) {
  std::string s = kDocxDeclaration;
  s += "<cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
  // The title goes in as it is and must already be escaped, as docx_document_title returns it.
  // Escaping it again would turn "&amp;" into "&amp;amp;".
  if (!title.empty()) s += "<dc:title>" + title + "</dc:title>";
  s += "<dc:creator>Velomark</dc:creator><cp:lastModifiedBy>Velomark</cp:lastModifiedBy></cp:coreProperties>";
  return s;
}

std::string docx_app_properties(const DocxStats& stats) {
  std::string s = kDocxDeclaration;
  s += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
       "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
  // This is the number of source pages written, not a count of how Word lays the text out.
  s += "<Pages>" + std::to_string(stats.pages) + "</Pages>";
  s += "<Words>" + std::to_string(stats.words) + "</Words>";
  s += "<Paragraphs>" + std::to_string(stats.paragraphs) + "</Paragraphs>";
  s += "<Application>Velomark</Application><DocSecurity>0</DocSecurity></Properties>";
  return s;
}

// Returns the archive, or an empty string with stats.error set. stats.bytes is set only on
// success.
std::string docx_build_package(DocxWriter& writer) {
  std::vector<ZipEntry> entries = docx_parts_before_body(writer);
  entries.push_back(zip_make_entry(kDocxBodyPart, docx_main_document(writer)));
  bool too_large = false;
  std::string archive = zip_write(entries, &too_large);
  if (archive.empty()) {
    writer.stats.error = too_large ? kDocxTooLarge : "the .docx package could not be assembled";
    return {};
  }
  writer.stats.bytes = std::int64_t(archive.size());
  return archive;
}

}  // namespace velo
