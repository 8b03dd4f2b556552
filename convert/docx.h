// Word export: the text of pages as a WordprocessingML package (.docx) of seven parts.
//
// docx_writer.cpp turns page text models into body paragraphs and runs; docx_package.cpp wraps
// the body and the statistics into the package parts; docx_zip.cpp packs the parts into a ZIP
// archive and writes it to a file; docx_export.cpp drives all of it as a document job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/model/gstate.h"

namespace pdfm {
class Doc;
}

namespace velo {

struct PageTextModel;

// What an export wrote; `bytes` and `error` are set by the package builder and the file writer.
struct DocxStats {
  std::int32_t pages = 0;
  std::int32_t paragraphs = 0;
  std::int32_t words = 0;
  std::int32_t glyphsWithoutText = 0;
  std::int32_t images = 0;
  std::int32_t emptyPages = 0;
  std::int32_t headings = 0;
  std::int64_t bytes = 0;
  std::string error;
};

// One export's writer state, filled page by page.
struct DocxWriter {
  bool detectHeadings = false;
  DocxStats stats;
  std::string body;   // body content so far (UTF-8 XML)
  std::string title;  // already escaped
  bool titleLooked = false;
  bool firstPage = true;
  bool pageSizeKnown = false;
  double pageWidth = 612;  // points; US Letter until a page sets it
  double pageHeight = 792;
};

// A run of one paragraph: text not yet escaped and its formatting.
struct DocxRun {
  std::string text;
  std::string font;    // family; empty for none
  std::string colour;  // RRGGBB upper case; empty for black or no usable colour
  std::int32_t size = 0;  // half-points; 0 for none
  bool bold = false;
  bool italic = false;
};

// The outcome of an export as its caller receives it.
struct DocxResult {
  bool ok = false;
  std::int64_t pages = 0;
  std::int64_t paragraphs = 0;
  std::int64_t words = 0;
  std::int64_t headings = 0;
  std::int64_t glyphsWithoutText = 0;
  std::int64_t images = 0;
  std::int64_t emptyPages = 0;
  std::int64_t bytes = 0;
  std::optional<std::string> error;  // present only when ok is false
};

// -- WordprocessingML writer (docx_writer.cpp)

// Writes the page with that record index (the record's text model, its images counted, a page
// break before every page but the first). A record index outside the records does nothing.
void docx_write_page(DocxWriter& writer, pdfm::Doc& doc, int recordIndex);
// Appends the paragraphs of one page; true when at least one was written.
bool docx_write_paragraphs(const PageTextModel& model, const DocxWriter& writer, std::string& body, DocxStats& stats);
// The run formatting of one glyph, with empty text.
DocxRun docx_run_style(const PageTextModel& model, std::size_t glyph);
// A paint's colour as RRGGBB, or empty (black, or a colour space without a plain mapping).
std::string docx_paint_hex(const pdfc::Paint& paint);
// Appends <w:rPr>…</w:rPr>, or nothing for a run without any property.
void docx_run_properties(std::string& out, const DocxRun& run);
// The page's body text size: the upper median of its positive line sizes, 0 when none.
double docx_body_text_size(const PageTextModel& model);
// The /Title of the document information, as UTF-8 and escaped; empty when there is none.
std::string docx_document_title(const pdfm::Doc& doc);
// Image XObjects and inline images painted by the page's content; 0 when it cannot be read.
int docx_image_count(pdfm::Doc& doc, int recordIndex);
// Words of a text: runs of bytes other than space, tab, line feed and carriage return that hold
// an ASCII letter or digit or any non-ASCII byte.
std::int32_t docx_word_count(const std::string& text);
// Text escaped for an XML 1.0 part: markup characters as entities; control characters other
// than tab, line feed and carriage return, U+FFFE, U+FFFF and surrogates dropped; each malformed
// UTF-8 sequence written as U+FFFD.
std::string xml_escape(const std::string& text);

// -- Package parts (docx_package.cpp)

// The archive of the seven parts, or empty bytes with stats.error set. Sets stats.bytes.
std::string docx_build_package(DocxWriter& writer);
std::string docx_core_properties(const std::string& title);
std::string docx_app_properties(const DocxStats& stats);

// -- ZIP archive and file output (docx_zip.cpp)

struct ZipEntry {
  std::string name;
  std::string data;  // raw-deflated, or the part itself
  std::uint32_t crc = 0;
  std::uint32_t size = 0;    // of the uncompressed part
  std::uint32_t method = 8;  // 8 deflate, 0 stored
  std::uint32_t offset = 0;  // of the local header, set by zip_write
};

ZipEntry zip_make_entry(const std::string& name, const std::string& part);
// Raw deflate (no zlib header or trailer) at zlib's default level; an empty input succeeds
// with empty output.
bool raw_deflate(const std::string& in, std::string& out);
// The classic ZIP archive of the entries in order, or empty bytes (with *tooLarge set when an
// entry or the archive passes 2^32 - 16 bytes).
std::string zip_write(std::vector<ZipEntry>& entries, bool* tooLarge);
// Replaces the file atomically. On failure stats->error is "cannot write " and the path when
// the file cannot be made, or "the file could not be written completely".
bool write_file(const std::string& bytes, const std::string& pathUtf8, DocxStats* stats);

}  // namespace velo
