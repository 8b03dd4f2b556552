// Page text as WordprocessingML paragraphs: one paragraph per text block of the page's text
// model, runs merged while their formatting stays the same, short large blocks as headings.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <qpdf/QPDF.hh>

#include "convert/docx.h"
#include "document/font_family_name.h"
#include "edit/objects/prepare.h"
#include "foundation/utf.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text_model.h"

namespace velo {
namespace {

// Turns PDF pages into WordprocessingML, appended page by page to the writer's body along with
// running counts. docx_write_page is the entry: it segments the page, builds its text model and
// passes that to docx_write_paragraphs, which makes a paragraph from each block that has text and
// groups glyphs of equal format into runs. What must last from page to page, such as the title,
// the page size and whether a page came before, is kept in the writer's own fields, so a caller
// may empty the body between pages.
bool docx_contains_nocase(const std::string& haystack, const char* needle) {
  const auto it = std::search(haystack.begin(), haystack.end(), needle, needle + std::char_traits<char>::length(needle),
                              [](char a, char b) {
                                // Only ASCII letters are folded, so the result does not depend on
                                // the locale.
                                const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
                                return lower(a) == lower(b);
                              });
  return it != haystack.end();
}

// NaN counts as 0 so that it can never reach an integer conversion.
double docx_clamp01(double v) { return v > 1 ? 1 : (v > 0 ? v : 0); }

// Compares everything but the text. Sizes are already whole half-points, so glyphs of 10.9 and
// 11.1 points both have size 22 and can share a run.
bool docx_same_format(const DocxRun& a, const DocxRun& b) {
  return a.font == b.font && a.colour == b.colour && a.size == b.size && a.bold == b.bold && a.italic == b.italic;
}

// A space may sit in a run of its own, as after a bold word. Such a run is removed and the one
// before it is trimmed in turn. A block of nothing but spaces ends with no runs, which the caller
// takes as no paragraph.
void docx_trim_trailing_spaces(std::vector<DocxRun>& runs) {
  while (!runs.empty()) {
    std::string& t = runs.back().text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty()) return;
    runs.pop_back();
  }
}

// The value is written as it is, so it must be escaped before the call.
void docx_append_attr(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

// The letters a Latin ligature code point (U+FB00-U+FB06) stands for, so that a search of the
// Word document for "difficult" finds "di\uFB03cult" as it was typeset.
std::string expand_ligatures(const std::string& text) {
  // Indexed by the third UTF-8 byte less 0x80: U+FB03 is EF AC 83, which gives entry 3, "ffi".
  static const char* const kLetters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (text.find("\xEF\xAC") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Other characters begin with EF AC too, such as the Hebrew forms from U+FB1D on, so the third
    // byte is checked and those are copied unchanged.
    if (i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xAC' &&
        static_cast<unsigned char>(text[i + 2]) >= 0x80 && static_cast<unsigned char>(text[i + 2]) <= 0x86) {
      out += kLetters[static_cast<unsigned char>(text[i + 2]) - 0x80];
      // Two here and one from the loop pass the three bytes.
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

// The result fits both element text and quoted attributes. Characters XML 1.0 forbids are dropped.
// Escape a text once only, since a second pass would escape the ampersands of the first.
std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
          if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out.push_back(char(c));
      }
      ++i;
      continue;
    }
    // An encoded surrogate (ED A0..BF 80..BF) is a code point XML forbids, not a broken sequence.
    if (c == 0xED && i + 2 < n && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = utf8_decode_at(text, i, cp);
    // The length tells a broken byte from a real U+FFFD, which takes three bytes and is copied
    // like other text. U+FFFE and U+FFFF are dropped as XML does not allow them.
    if (cp == kReplacementChar && len == 1) {
      utf8_append(out, kReplacementChar);
    } else if (cp != 0xFFFE && cp != 0xFFFF) {
      out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

// A word is a stretch between ASCII white space that holds a letter, a digit or a non-ASCII byte:
// "- 12 a" has two words, "well-known" one. A no-break space does not separate words, and text
// without spaces, as in Chinese, counts as one.
std::int32_t docx_word_count(const std::string& text) {
  std::int32_t words = 0;
  bool in_word = false, counted = false;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      counted = false;
    }
    if (!counted && (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      counted = true;
      ++words;
    }
  }
  return words;
}

// Returns six hex digits, or an empty string for "write no colour": black, a colour space not
// handled here, or too few components.
std::string docx_paint_hex(const pdfc::Paint& paint) {
  const std::vector<double>& v = paint.comps;
  double rgb[3] = {0, 0, 0};
  const auto gray = [&] { rgb[0] = rgb[1] = rgb[2] = docx_clamp01(v[0]); };
  const auto rgbv = [&] {
    for (int i = 0; i < 3; ++i) rgb[i] = docx_clamp01(v[std::size_t(i)]);
  };
  const auto cmyk = [&] {
    // Black is added to each ink and the sum held to 1: cyan 0.2 with black 0.3 leaves red at 0.5,
    // written as 80.
    for (int i = 0; i < 3; ++i) rgb[i] = docx_clamp01(1 - std::min(1.0, v[std::size_t(i)] + v[3]));
  };
  switch (paint.kind) {
    case pdfc::CsSpace::DeviceGray:
    case pdfc::CsSpace::CalGray:
      if (v.empty()) return {};
      gray();
      break;
    case pdfc::CsSpace::DeviceRGB:
    case pdfc::CsSpace::CalRGB:
      if (v.size() < 3) return {};
      rgbv();
      break;
    case pdfc::CsSpace::DeviceCMYK:
      if (v.size() < 4) return {};
      cmyk();
      break;
    case pdfc::CsSpace::ICCBased:
      // The profile itself is not consulted; the number of components decides between gray, RGB
      // and CMYK.
      if (v.size() == 1) {
        gray();
      } else if (v.size() == 3) {
        rgbv();
      } else if (v.size() == 4) {
        cmyk();
      } else {
        return {};
      }
      break;
    default:
      return {};
  }
  int bytes[3];
  for (int i = 0; i < 3; ++i) bytes[i] = int(std::round(rgb[i] * 255));
  // Tested after rounding, so that nearly black text also goes without a colour and can merge with
  // black runs.
  if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0) return {};
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
  return hex;
}

// Fills in the format only; the caller sets the text. An index past the end gives a default run.
DocxRun docx_run_style(const PageTextModel& model, std::size_t glyph) {
  DocxRun run;
  if (glyph >= model.glyphs.size()) return run;
  const TextGlyph& g = model.glyphs[glyph];
  const pdft::TextStyle& style = model.styleOf(g);
  run.font = font_family_from_name(style.base_font);
  // "Bold" also finds SemiBold, DemiBold and ExtraBold once case is ignored.
  run.bold = docx_contains_nocase(style.base_font, "bold") || docx_contains_nocase(style.base_font, "black") ||
             docx_contains_nocase(style.base_font, "heavy") || style.weight >= 600;
  run.italic = docx_contains_nocase(style.base_font, "italic") || docx_contains_nocase(style.base_font, "oblique") ||
               style.italic;
  run.colour = docx_paint_hex(style.fill);
  const double half_points = std::round(g.size * 2);
  // Word sizes are in half-points: 10.6 points become 21. The negated test also catches NaN, and 0
  // means that no size is written. The upper bound is 1638 points.
  run.size = !(half_points >= 2) ? 0 : half_points > 3276 ? 3276 : std::int32_t(half_points);
  return run;
}

// Writes nothing when there is nothing to set, leaving the run to the defaults in styles.xml. The
// colour needs no escaping because docx_paint_hex gives only hex digits.
void docx_run_properties(std::string& out, const DocxRun& run) {
  if (run.font.empty() && run.colour.empty() && run.size == 0 && !run.bold && !run.italic) return;
  out += "<w:rPr>";
  if (!run.font.empty()) {
    const std::string font = xml_escape(run.font);
    out += "<w:rFonts";
    docx_append_attr(out, "w:ascii", font);
    docx_append_attr(out, "w:hAnsi", font);
    docx_append_attr(out, "w:cs", font);
    out += "/>";
  }
  if (run.bold) out += "<w:b/><w:bCs/>";
  if (run.italic) out += "<w:i/><w:iCs/>";
  if (run.size > 0) {
    const std::string size = std::to_string(run.size);
    out += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/>";
  }
  if (!run.colour.empty()) out += "<w:color w:val=\"" + run.colour + "\"/>";
  out += "</w:rPr>";
}

// The median of the page's line sizes, the upper one for an even count: 10, 10, 11 and 24 give 11.
// A few large titles therefore hardly move it. It is 0 when no line has a size, and that turns
// heading detection off.
double docx_body_text_size(const PageTextModel& model) {
  std::vector<double> sizes;
  sizes.reserve(model.lines.size());
  // The test also keeps NaN out, which would break the ordering nth_element relies on.
  for (const TextLine& l : model.lines)
    if (l.maxSize > 0) sizes.push_back(l.maxSize);
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
  return sizes[sizes.size() / 2];
}

// Returns whether at least one paragraph was added; docx_write_page treats false as an empty page.
bool docx_write_paragraphs(const PageTextModel& model, const DocxWriter& writer, std::string& body, DocxStats& stats) {
  if (model.glyphs.empty() || model.blocks.empty()) return false;
  const double body_size = docx_body_text_size(model);
  bool wrote = false;
  std::vector<DocxRun> runs;
  std::string piece, text;
  for (const TextBlock& block : model.blocks) {
    if (block.firstLine >= model.lines.size() || block.lastLine >= model.lines.size()) continue;
    const std::size_t g0 = model.lines[block.firstLine].first;
    const std::size_t g1 = model.lines[block.lastLine].last;
    // Both ends are inclusive, so g1 itself must be a valid glyph.
    if (g0 > g1 || g1 >= model.glyphs.size()) continue;
    runs.clear();
    // Starting as true drops spaces at the head of the block. It is kept across glyphs and runs,
    // so a space that ends one run also swallows one that would begin the next.
    bool after_space = true;
    for (std::size_t g = g0; g <= g1; ++g) {
      const std::string& own = model.glyphs[g].text;
      // Counts glyphs with no text of their own, even in a block that ends up without a paragraph.
      if (own.empty()) ++stats.glyphsWithoutText;
      const std::string raw = g == g0 ? own : glyph_text_at(model, g);
      piece.clear();
      for (char c : raw) {
        // Breaks become spaces before the collapsing test, so the lines of a block flow into one
        // paragraph: a carriage return, line feed and space together leave one space.
        if (c == '\n' || c == '\r') c = ' ';
        if (c == ' ' && after_space) continue;
        piece.push_back(c);
        after_space = c == ' ';
      }
      // A glyph that adds no text must not start a run, or it would split the text around it.
      if (piece.empty()) continue;
      DocxRun style = docx_run_style(model, g);
      if (!runs.empty() && docx_same_format(runs.back(), style)) {
        runs.back().text += piece;
      } else {
        style.text = piece;
        runs.push_back(std::move(style));
      }
    }
    docx_trim_trailing_spaces(runs);
    if (runs.empty()) continue;

    // No step below skips the rest of the block, so an opened paragraph is closed.
    body += "<w:p>";
    if (writer.detectHeadings && body_size > 0) {
      double largest = 0;
      for (std::uint64_t l = block.firstLine; l <= block.lastLine; ++l) largest = std::max(largest, model.lines[l].maxSize);
      // For a reversed range the loop above does not run, largest stays 0 and no heading is
      // chosen.
      const std::uint64_t lines = block.lastLine >= block.firstLine ? block.lastLine - block.firstLine + 1 : 0;
      const char* heading = nullptr;
      if (lines <= 3) {
        // The larger ratio is tested first. With body text of 10 points, a block whose largest
        // line is 15 becomes Heading1, one of 12.5 Heading2, and one of 11 stays plain.
        if (largest >= 1.4 * body_size) {
          heading = "Heading1";
        } else if (largest >= 1.2 * body_size) {
          heading = "Heading2";
        }
      }
      if (heading) {
        body += "<w:pPr><w:pStyle w:val=\"";
        body += heading;
        body += "\"/></w:pPr>";
        ++stats.headings;
      }
    }
    // Words are counted over the whole paragraph, so a word whose letters fall into two runs
    // counts once.
    text.clear();
    for (const DocxRun& run : runs) {
      body += "<w:r>";
      docx_run_properties(body, run);
      // Without this attribute Word drops spaces at the ends of a run, and words in neighbouring
      // runs would join.
      body += "<w:t xml:space=\"preserve\">";
      // Ligatures are expanded before escaping, and the count uses the unescaped letters: in "A &
      // B" an escaped ampersand would count as a third word.
      const std::string letters = expand_ligatures(run.text);
      body += xml_escape(letters);
      body += "</w:t></w:r>";
      text += letters;
    }
    stats.words += docx_word_count(text);
    body += "</w:p>";
    ++stats.paragraphs;
    wrote = true;
  }
  return wrote;
}

// Reads the title from the information dictionary the trailer names. It comes back already escaped
// for XML, and is empty when missing, not a string or unreadable.
std::string docx_document_title(const pdfm::Doc& doc) {
  if (!doc.qpdf) return {};
  try {
    QPDFObjectHandle info = doc.qpdf->getTrailer().getKey("/Info");
    if (!info.isDictionary()) return {};
    QPDFObjectHandle title = info.getKey("/Title");
    if (!title.isString()) return {};
    return xml_escape(title.getUTF8Value());
  } catch (...) {
    // QPDF reports damaged objects by throwing; the export can do without a title.
    return {};
  }
}

namespace {

// Counts image segments, not distinct images.
int count_images(const pdfc::Segmentation& segmentation) {
  int images = 0;
  for (const pdfc::Segment& s : segmentation.segments)
    if (s.kind == pdfc::SegmentKind::ImageXObject || s.kind == pdfc::SegmentKind::InlineImage) ++images;
  return images;
}

}  // namespace

// Makes a segmentation of its own. A failure gives 0, which a caller cannot tell from a page
// without images.
int docx_image_count(pdfm::Doc& doc, int recordIndex) {
  try {
    return count_images(pdfw::segment_page(doc, recordIndex));
  } catch (...) {
    return 0;
  }
}

// Appends one page to writer.body and adds to its counts. Call it in page order with the same
// writer; a record index out of range changes nothing.
void docx_write_page(DocxWriter& writer, pdfm::Doc& doc, int recordIndex) {
  if (recordIndex < 0 || std::size_t(recordIndex) >= doc.model.pages.size()) return;
  ++writer.stats.pages;
  const pdfm::PageRec& rec = doc.page(recordIndex);
  // The first page with a usable size sets the size for the whole document; later pages do not
  // change it.
  if (!writer.pageSizeKnown && rec.width > 1 && rec.height > 1) {
    writer.pageWidth = rec.width;
    writer.pageHeight = rec.height;
    writer.pageSizeKnown = true;
  }
  // The second flag keeps a document without a title from being searched again on each page.
  if (writer.title.empty() && !writer.titleLooked) {
    writer.title = docx_document_title(doc);
    writer.titleLooked = true;
  }
  // One segmentation serves the image count and the text's groups.
  pdfc::Segmentation segmentation;
  try {
    segmentation = pdfw::segment_page(doc, recordIndex);
  } catch (...) {
    // A page that cannot be segmented adds no images but still goes on to the text model.
    segmentation = pdfc::Segmentation();
  }
  writer.stats.images += count_images(segmentation);
  // The break goes before the page's text and before it is known whether there is any, so that an
  // empty page keeps its place.
  if (!writer.firstPage) writer.body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  writer.firstPage = false;
  const PageTextModel model = build_page_text_model(doc, recordIndex, segmentation);
  if (!docx_write_paragraphs(model, writer, writer.body, writer.stats)) {
    writer.body += "<w:p/>";
    ++writer.stats.emptyPages;
  }
}

}  // namespace velo
