// Word export: the text of pages as a WordprocessingML package (.docx) of seven parts.
//
// docx_writer.cpp turns page text models into body paragraphs and runs; docx_package.cpp wraps
// the body and the statistics into the package parts; docx_zip.cpp packs the parts into a ZIP
// archive and writes it to a file; docx_stream.cpp writes the package into its file as the
// pages come, so that an export holds about one page however long the document;
// docx_export.cpp drives all of it as a document job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
  std::int64_t heldPeak = 0;  // most bytes of the package held in memory at once
  std::string error;
};

// One export's writer state, filled page by page.
struct DocxWriter {
  bool detectHeadings = false;
  DocxStats stats;
  std::string body;   // body content not yet handed to the package (UTF-8 XML)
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
  std::int64_t heldPeak = 0;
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

inline constexpr const char* kDocxBodyPart = "word/document.xml";
inline constexpr const char* kDocxTooLarge = "the exported text is too large for a .docx package";

// The archive of the seven parts, or empty bytes with stats.error set. Sets stats.bytes.
std::string docx_build_package(DocxWriter& writer);
// word/document.xml is the head, the body, and the tail (which holds the section's page size).
std::string docx_main_document_head();
std::string docx_main_document_tail(const DocxWriter& writer, bool emptyBody);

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
  std::int64_t written = -1;  // length of data written straight to the file, not held in `data`
};

// Bytes of data the entry's header announces.
std::uint64_t zip_data_size(const ZipEntry& e);
// The local header of an entry, its name included.
std::string zip_local_header(const ZipEntry& e);
// The central directory of the entries (their offsets set) and the end record, the directory
// starting at `at`; empty with *tooLarge set when a field would not hold its value.
std::string zip_directory(const std::vector<ZipEntry>& entries, std::uint64_t at, bool* tooLarge);
inline constexpr std::uint64_t kZipLimit = 4294967280ull;  // 2^32 - 16

// The six parts the archive holds before word/document.xml, in their order (docx_package.cpp).
std::vector<ZipEntry> docx_parts_before_body(const DocxWriter& writer);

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
// write_file with the bytes written by `fill` into the new file's descriptor (called at most
// once, never when the file cannot be made); an error the filler left in stats->error is kept.
bool write_file_by(const std::function<bool(int fd)>& fill, const std::string& pathUtf8, DocxStats* stats);
// Writes all `size` bytes at offset `at` of `fd`, again after an interrupted call; false on an error.
bool write_all_to(int fd, const char* data, std::size_t size, std::uint64_t at);

// -- The package written as it goes (docx_stream.cpp)

// The archive written into a file from offset 0 while the body arrives: word/document.xml is
// held until it passes `holdLimit` bytes and is then deflated piece by piece into the file, so
// that the export holds about `holdLimit` and a page whatever its length. A package that never
// passes the limit is docx_build_package's to the byte; a longer one too, whenever deflate
// shrinks its body (markup around text always does). With fd < 0 nothing is written and only
// the sizes are counted.
class DocxPackageStream {
 public:
  static constexpr std::size_t kHoldLimit = std::size_t(1) << 20;
  explicit DocxPackageStream(int fd, std::size_t holdLimit = kHoldLimit);
  ~DocxPackageStream();
  DocxPackageStream(const DocxPackageStream&) = delete;
  DocxPackageStream& operator=(const DocxPackageStream&) = delete;

  // Appends body XML. False once the file cannot be written (errno kept) or the part passes
  // what the format can hold; nothing more is taken then.
  bool append(const std::string& xml);
  // Writes the tail of word/document.xml, the six other parts, the directory and the end
  // record; sets writer.stats.bytes, or writer.stats.error on a failure that is not the file's.
  bool finish(DocxWriter& writer);
  // Most bytes held at once, the callers' pieces (by their capacity) included.
  std::size_t heldPeak() const { return heldPeak_; }

 private:
  bool feed(const char* data, std::size_t size, bool last);
  bool put(const char* data, std::size_t size, std::uint64_t at);
  bool move(std::uint64_t from, std::uint64_t to, std::uint64_t size);
  void note(std::size_t extra);

  int fd_;
  std::size_t holdLimit_;
  std::string pending_;  // word/document.xml so far, until it passes the limit
  std::string out_;      // deflated bytes not yet written
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::uint64_t rawSize_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t written_ = 0;  // deflated bytes in the file
  bool bodySeen_ = false;
  bool tooLarge_ = false;
  bool failed_ = false;
  std::size_t heldPeak_ = 0;
};

}  // namespace velo
