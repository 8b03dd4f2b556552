// The invisible text layer of recognised text: recognised lines written into a page after its
// own content, in text rendering mode 3, one Tj per line in a standard Latin font over
// WinAnsiEncoding, each line stretched so that its Helvetica advance spans its box. A viewer
// draws nothing new; extraction, search and selection find the words where the scan shows them.
//
// The layer is authored as content text, parsed back and checked against the page's own
// operators (appending may not change, re-read or merge one of them) before one journal step
// "Recognize Text" commits it; undo takes the whole layer away. The caller serialises access to
// the document (nothing here locks) and merges the steps of several pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/content.h"
#include "pdf/model/res_scope.h"
#include "scene/model/geometry.h"

namespace pdfm {

class Doc;

inline constexpr const char* kRecognizeTextLabel = "Recognize Text";

// One recognised line: its text and its box in the page's default user space (unrotated page
// coordinates, y upwards).
struct OcrLine {
  std::string text;  // UTF-8
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Distance from the box edge under the text to the baseline, in page units; when absent or
  // not finite, 0.207 times the box height.
  double baseline_offset = 0;
  bool has_baseline_offset = false;
};

// What writing one page's layer did. A failure has ok false, "pdf: " and the reason in `error`,
// and every other field empty or 0.
struct OcrLayerResult {
  bool ok = false;
  std::string error;
  std::string label;  // "Recognize Text" when a step was committed, else empty
  int32_t lines_written = 0;
  int32_t lines_skipped = 0;
  std::string first_skip_reason;
  std::string font_name;  // the Tf name, with its slash
  bool new_font = false;  // a Helvetica font object was made for the layer
  int32_t fallback_glyphs = 0;  // glyphs measured with the fallback width of half an em
};

// Writes the layer of `lines` into page record `page` (see the file comment). Lines that cannot
// be written are skipped and counted; when none is left, the result is ok with an empty label
// and nothing is committed. On failure the page, its resources and the journal are unchanged (a
// font object made on the way stays behind, unreferenced).
OcrLayerResult add_ocr_text_layer(Doc& doc, int page, const std::vector<OcrLine>& lines);

// Whether the page record can take new content. On false `reason` (may be null) receives "no
// such page", "the page is deleted" or "a blank/duplicate/imported page has no pristine content
// stream".
bool check_pristine_page(const Doc& doc, int page, std::string* reason);

// Whether the page already carries extractable text: the words (maximal runs of bytes other than
// space, tab, line feed and carriage return) of its plain text go to `words` (may be null; 0
// first). False for a page index outside the records and for a deleted page. `safe_point`
// (if any) is asked before each operator of the text's walk; when it answers false the answer
// is false with -1 words.
bool page_has_text(Doc& doc, int page, int* words, const std::function<bool()>& safe_point = {});

// The number of words of a text: maximal runs of bytes other than space, tab, line feed and
// carriage return.
int text_word_count(std::string_view text);

// Decodes UTF-8 into code points; false for a bad lead byte, a sequence cut short or a
// continuation byte outside 0x80-0xBF (over-long forms, surrogates and values past U+10FFFF are
// decoded as they stand).
bool decode_utf8(std::string_view text, std::vector<uint32_t>* out);

// The text in WinAnsiEncoding: U+0020-U+007E and U+00A0-U+00FF as the same byte, the 27
// characters Windows-1252 puts at 0x80-0x9F as those bytes. False at the first other character,
// with "U+%04X" of it in `message` (may be null), or "malformed UTF-8".
bool utf8_to_winansi(std::string_view text, std::string* out, std::string* message);

// The advance of the first min(bytes, code points) characters in Helvetica, in em: the standard
// Helvetica width of code points 32-255 that have one, else half an em, each such fallback
// counted in `fallback`.
double helvetica_text_width(std::string_view bytes, const std::vector<uint32_t>& code_points, int& fallback);

// Whether an existing font can carry the layer: a Type1 dictionary without /Widths and
// /FontDescriptor, over /WinAnsiEncoding, whose /BaseFont is one of the twelve standard
// Helvetica, Times and Courier faces.
bool reusable_ocr_font(QPDFObjectHandle font);

// "/LM_OCR", else the first of "/LM_OCR1" ... "/LM_OCR99999" the map lacks, else "/LM_OCR_x".
std::string unused_ocr_font_name(const pdfi::ResMap& fonts);

// The transformation matrix in force after the last top-level operator of the content (q, Q and
// cm with six finite numbers; a Q without its q is ignored; forms are not entered).
svgscene::Mat3 end_ctm(const pdfc::ContentList& content);

}  // namespace pdfm
