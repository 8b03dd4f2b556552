// Page marks: Bates numbers, headers and footers and watermarks, each one line of Latin-1 text in
// a standard font stamped on a range of pages as one undo step. A mark goes into the page
// content as a placed one-page PDF (a form XObject), or, for a watermark on request, becomes a
// /Watermark annotation carrying /LMBatch, which Remove Watermarks finds again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/journal.h"

namespace pdfm {

class Doc;
struct PageRec;

// -- Records --------------------------------------------------------------------------------

struct PageSelection {
  int32_t first = 1;   // from 1; below 1 means page 1
  int32_t last = 0;    // from 1; below 1 means the last page
  int32_t parity = 0;  // 1 odd pages only, 2 even pages only, else all
};

enum StampFont : int32_t {
  kHelvetica = 0,
  kHelveticaBold = 1,
  kHelveticaOblique = 2,
  kTimesRoman = 3,
  kTimesBold = 4,
  kTimesItalic = 5,
  kCourier = 6,
  kCourierBold = 7,
};

struct StampStyle {
  int32_t font = kHelvetica;  // a StampFont; other values Helvetica
  double size = 12;
  double red = 0, green = 0, blue = 0;  // 0..1
  double opacity = 1;                   // (0, 1]
};

// Anchor codes; anything outside 0..5 centres the stamp both ways.
enum StampAnchor : int32_t {
  kTopLeft = 0,
  kTopCenter = 1,
  kTopRight = 2,
  kBottomLeft = 3,
  kBottomCenter = 4,
  kBottomRight = 5,
  kPageCenter = 6,
};

struct BatesSpec {
  std::string prefix, suffix;  // UTF-8
  int64_t start = 1;
  int32_t digits = 6;  // minimum digits, zero-padded
  int32_t anchor = kBottomRight;
  double margin_h = 36, margin_v = 36;
  StampStyle style;
};

struct HeaderFooterSpec {
  // Box templates in anchor order; tokens {page}, {pages} and {date}.
  std::string top_left, top_center, top_right, bottom_left, bottom_center, bottom_right;
  std::string date;  // replaces {date} as it stands
  double margin_h = 36, margin_v = 36;
  StampStyle style;
};

enum WatermarkMedium : int32_t { kOverContent = 0, kBehindContent = 1, kAnnotation = 2 };

struct WatermarkSpec {
  std::string text;     // UTF-8
  double rotation = 0;  // degrees counter-clockwise, on top of the page's own turn
  double scale = 1;     // applied to the style's size
  int32_t anchor = kPageCenter;
  int32_t medium = kOverContent;
  double margin_h = 0, margin_v = 0;
  StampStyle style;
};

// One built stamp: its content stream and resources drawn in its own box (0, 0)-(width, height),
// and where it lands on the page.
struct Stamp {
  std::string content;
  std::string resources;
  double width = 0, height = 0;
  double x = 0, y = 0;  // lower-left corner in the page's default user space
  bool behind = false;  // under all existing content
  // The page's turn still to come when placed: the page-object editor shows a placed graphic
  // upright on a turned page by itself, so content stamps are built without that turn and
  // cover a box turned by it (width and height exchanged for 90 and 270).
  int32_t turn = 0;
};

struct StampResult {
  bool ok = false;
  std::string message;  // failure: "pdf: " + the operation's text
  std::string label;    // success: the committed step's label
  int64_t count = 0;
  std::string first_label, last_label;  // Bates numbering
  std::vector<int32_t> skipped_pages;   // watermark: pages (from 1) the page check refused
};

// -- Selection, page check, commit ---------------------------------------------------------

// Positions (from 0) of pages first..last (from 1) of the page order, ascending, filtered by
// parity; empty for an empty document or first > last.
std::vector<int32_t> select_pages(const Doc& doc, int32_t first, int32_t last, int32_t parity);
// select_pages with a `last` below 1 meaning the last page.
std::vector<int32_t> select_mark_pages(const Doc& doc, const PageSelection& selection);
// The page record index at page position `pos` (from 0), or -1 when there is none.
int mark_page_record(const Doc& doc, int32_t pos);
// Whether page record `page` (shown as page `number`) can carry a mark: it exists, is not
// deleted and has content of the opened file. False with the reason in `message`.
bool check_stampable_page(const Doc& doc, int page, int number, std::string* message);
StampResult stamp_failure(const std::string& text);
// Commits `entries` as one step; "watermark: nothing to place" when there are none.
StampResult commit_mark_entries(Doc& doc, const std::string& label, std::vector<JournalEntry>&& entries,
                                int64_t count);

// -- Text stamps -----------------------------------------------------------------------------

// UTF-8 into one byte per character, each in 32..126 or 160..255; false with the reason.
bool to_latin1(const std::string& utf8, std::string* out, std::string* message);
// Advance width in points of Latin-1 bytes in a standard font (base name without slash).
double stamp_text_width(const std::string& latin1, const std::string& base_font, double size);
// The base font of a StampFont code, with its slash.
const char* stamp_base_font(int32_t font);
// Fills content, resources, width and height of `stamp` with the text turned by `rotation`
// degrees counter-clockwise; false with the reason in `message`, the stamp untouched.
bool build_text_stamp(const std::string& text, const StampStyle& style, double rotation, Stamp* stamp,
                      std::string* message);

// -- Stamps in page content ------------------------------------------------------------------

// Records the offset of object `number` and appends it ("n 0 obj\n" dict "\nendobj\n").
void append_object(int number, const std::string& dict, std::string& out, std::vector<size_t>& offsets);
// A one-page PDF whose page is exactly the stamp's box and draws its content.
std::string stamp_document(const Stamp& stamp);
// Places the stamp on page record `page` at (x, y) through the page-object editor: one committed
// journal step. False with the editor's refusal in `message`.
bool place_stamp_on_page(Doc& doc, int page, const Stamp& stamp, double x, double y, bool behind,
                         std::string* message);

// -- Placement and the three operations ------------------------------------------------------

// The stamp's size as it covers the page in user space (its box turned by `turn`).
void stamp_footprint(const Stamp& stamp, double* w, double* h);
// Sets stamp.x and stamp.y so that the stamp sits at `anchor` of the page as it is shown.
void stamp_origin(const PageRec& page, int32_t anchor, double margin_h, double margin_v, Stamp& stamp);
// {page}, {pages} and {date} replaced; anything else copied as it stands.
std::string expand_stamp_template(const std::string& tmpl, int64_t page, int64_t pages, const std::string& date);
// Places stamps[i] on the page at positions[i], all as one undo step `label`; on any refusal the
// journal is left as it was. `prefix` starts every failure text.
StampResult stamp_pages(Doc& doc, const std::vector<int32_t>& positions, const std::string& label,
                        const std::string& prefix, const std::vector<std::vector<Stamp>>& stamps);

StampResult add_bates_numbers(Doc& doc, const PageSelection& selection, const BatesSpec& spec);
StampResult add_header_footer(Doc& doc, const PageSelection& selection, const HeaderFooterSpec& spec);
StampResult add_watermark(Doc& doc, const PageSelection& selection, const WatermarkSpec& spec);

// -- Watermark annotations -------------------------------------------------------------------

// A text string for people: PDFDocEncoding when every character has a code there, else UTF-16BE
// with a byte-order mark.
std::string text_string_literal(const std::string& utf8);
// Mints the appearance form and the /Watermark annotation at (x, y) and appends the three
// entries that make them live and list the annotation on the page.
void write_watermark_annotation(Doc& doc, int page, const Stamp& stamp, double x, double y, const WatermarkSpec& spec,
                                std::vector<JournalEntry>& entries);
bool is_batch_watermark(QPDFObjectHandle object);
// The page's batch watermarks of the opened file still on it.
std::vector<QPDFObjGen> page_watermark_objects(const Doc& doc, int page);
// Minted indices of the page's live session annotations that are batch watermarks.
std::vector<int32_t> wmark(const Doc& doc, int page);
int32_t count_watermarks(const Doc& doc, const PageSelection& selection);
StampResult remove_watermarks(Doc& doc, const PageSelection& selection);

}  // namespace pdfm
