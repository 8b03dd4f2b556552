// The records and free helpers of the document's text: the spans that text edits and restyles
// hand to the page-object editor, the style report of the caret's text, font-name descriptions,
// and the plain text conversions behind copying and fill-spot labels.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdf/text/page_text_model.h"

namespace pdfm {
class Doc;
}

namespace velo {

class Document;

// One span of one text object as a replacement addresses it. An empty span (a caret) leaves the
// end operator and element at -1: the editor takes the start's.
struct EditTarget {
  bool ok = false;
  std::string oid;
  std::int32_t startOp = -1;
  std::int32_t startElement = 0;
  std::int32_t startByte = 0;
  std::int32_t endByte = 0;  // just past the span
  std::int32_t endOp = -1;   // of the span's last glyph
  std::int32_t endElement = -1;
};

// One non-empty span of one text object as a restyle addresses it.
struct RestyleTarget {
  bool ok = false;
  std::string oid;
  std::int32_t startOp = -1;
  std::int32_t startElement = 0;
  std::int32_t startByte = 0;
  std::int32_t endOp = -1;
  std::int32_t endElement = 0;
  std::int32_t endByte = 0;
};

// A font name described: the installed face it resolves to, or what its name says.
struct FaceInfo {
  std::string family;
  std::string style;
  std::string source;
  bool bold = false;
  bool italic = false;
  bool resolved = false;  // an installed face was found
};

// The style of the marked text as the text palette shows it.
struct TextStyleInfo {
  std::int32_t version = 1;
  std::string family;
  std::string source;
  std::string style;
  bool resolved = false;
  double size = 0;  // rounded to one decimal
  bool bold = false;
  bool italic = false;
  bool mixedSize = false;
  bool mixedFont = false;
  double red = 0, green = 0, blue = 0;
  bool hasColor = false;
};

// The span of glyphs [start, end) of the model, or at the caret `start` == `end` (after the
// glyph before it when `caretAfterPrevious`, or at the end of the page). Not ok across text
// objects or over glyphs the content cannot address.
EditTarget replace_target_for_range(const PageTextModel& model, std::int64_t start, std::int64_t end,
                                    bool caretAfterPrevious);
// The non-empty span [start, end) of one text object.
RestyleTarget restyle_target_for_range(const PageTextModel& model, std::int64_t start, std::int64_t end);

// Text of the pages (page records; ids outside the document skipped), built afresh, pages apart
// by a line feed. With object ids only the glyphs of those text objects count. `missing` (may
// be null) adds the glyphs without text. No value when there is no text.
std::optional<std::string> text_of_pages(const pdfm::Doc& doc, const std::vector<int>& pageIds,
                                         const std::set<std::string>& objectIds, std::int64_t* missing);
// The text of the object ids ("p<page>/..."; others ignored) through the document's textOfPages.
std::optional<std::string> text_of_objects(Document& document, const std::vector<std::string>& objectIds,
                                           std::int64_t* missing);
// The text's ASCII letters (lower-cased) and digits, everything else dropped.
std::string label_key(const std::string& text);
// The text with words hyphenated at a line end joined (hyphen and line feed dropped).
std::string join_hyphenated_lines(const std::string& text);

// Describes a font name, once per process (cached under a mutex of its own).
FaceInfo describe_face(const std::string& fontName);
// The style's font name without a subset tag ("ABCDEF+").
std::string strip_subset_tag(const pdft::TextStyle& style);
// The name without a subset tag, cut before its first "-" or "," (when not the first byte).
std::string base_family_name(const std::string& name);
// Style words of a name suffix ("BdIt" -> "Bold Italic"), abbreviations spelt out.
std::string expand_style_words(const std::string& text);
bool is_bold_face_name(const std::string& name);
bool is_italic_face_name(const std::string& name);

}  // namespace velo
