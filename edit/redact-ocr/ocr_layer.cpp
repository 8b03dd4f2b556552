/*
 * Recognised lines become one appended block of invisible text. The page is parsed, the matrix
 * left at its end is worked out, and each usable line yields a Tm and Tj pair that cancels that
 * matrix. A font is then picked or made, the block is parsed both alone and behind the page's own
 * operators, and only then does a single journal step commit the content and any new font binding.
 * Until that commit the page's content and resources are only read, so each earlier exit leaves
 * them as they were.
 */
#include "edit/redact-ocr/ocr_layer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <exception>

#include "edit/objects/authoring.h"
#include "edit/objects/text_support.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"
#include "pdf/text/page_text.h"
#include "pdf/text/std14_widths.h"
#include "scene/model/geometry.h"

namespace pdfm {
namespace {

constexpr const char* kOcrFontName = "/LM_OCR";
constexpr int kOcrFontNameLast = 99999;
constexpr double kOcrFallbackWidth = 0.5;   // em, for characters Helvetica's table lacks
constexpr double kOcrBaselineShare = 0.207;  // of the box height, below the baseline

bool ocr_pdf_space(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Starts from a fresh result, so counts, label and font name gathered before the failure do not
// leak out.
OcrLayerResult ocr_layer_failure(const std::string& message) {
  OcrLayerResult r;
  r.error = "pdf: recognize text: " + message;
  return r;
}

// Cos, sin, the corner where each line's text starts, its length along the text and its height.
struct OcrLineFrame {
  double cos = 1, sin = 0;
  double ox = 0, oy = 0;
  double length = 0, height = 0;
};

// Picks the reading direction in unrotated page space that looks upright once the viewer applies
// the page's rotation. At 90 degrees text runs up the page from the lower right corner: a box of x
// 100 to 120 and y 200 to 500 gives origin (120, 200), length 300 and height 20. Any value other
// than 90, 180 or 270 counts as unrotated.
OcrLineFrame ocr_line_frame(int rotation, const OcrLine& l) {
  OcrLineFrame f;
  switch (rotation) {
    case 90:
      f = {0, 1, l.x1, l.y0, l.y1 - l.y0, l.x1 - l.x0};
      break;
    case 180:
      f = {-1, 0, l.x1, l.y1, l.x1 - l.x0, l.y1 - l.y0};
      break;
    case 270:
      f = {0, -1, l.x0, l.y1, l.y1 - l.y0, l.x1 - l.x0};
      break;
    default:
      f = {1, 0, l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0};
      break;
  }
  return f;
}

std::string ocr_join_texts(const std::vector<pdfc::Op>& ops, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end && i < ops.size(); ++i) out += ops[i].text;
  return out;
}

}  // namespace

bool check_pristine_page(const Doc& doc, int page, std::string* reason) {
  const char* why = nullptr;
  // The range test must stay first in the chain, since the later ones index the page list.
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size())
    why = "no such page";
  else if (doc.model.pages[static_cast<size_t>(page)].tombstone)
    why = "the page is deleted";
  else if (doc.model.pages[static_cast<size_t>(page)].added_since_open)
    why = "a blank/duplicate/imported page has no pristine content stream";
  if (why && reason) *reason = why;
  return why == nullptr;
}

bool page_has_text(Doc& doc, int page, int* words, const std::function<bool()>& safe_point) {
  if (words) *words = 0;
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size() ||
      doc.model.pages[static_cast<size_t>(page)].tombstone)
    return false;
  const pdft::PageText text = pdft::extract_page_text(doc, page, nullptr, safe_point);
  if (text.stopped) {
    if (words) *words = -1;
    return false;
  }
  const int count = text_word_count(text.plain_text());
  if (words) *words = count;
  return count > 0;
}

// Counts the steps from gap to non-gap, so repeated gaps add nothing. Working on bytes is sound
// for UTF-8, whose multi-byte sequences contain no byte below 0x80.
int text_word_count(std::string_view text) {
  int count = 0;
  bool inside = false;
  for (const char ch : text) {
    const bool gap = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    if (!gap && !inside) ++count;
    inside = !gap;
  }
  return count;
}

// The lead byte gives the sequence length and the top bits, and each continuation byte adds six
// more. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9. On failure the code points decoded so far
// remain in the output.
bool decode_utf8(std::string_view text, std::vector<uint32_t>* out) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return false;
    }
    // The lead byte and all its continuation bytes must fit in what is left; the loop below reads
    // them without another bounds check.
    if (text.size() - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if (c < 0x80 || c > 0xBF) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    out->push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Writes exactly one byte per code point, so byte i and code point i are the same character; the
// width measurement pairs them by index.
bool utf8_to_winansi(std::string_view text, std::string* out, std::string* message) {
  out->clear();
  std::vector<uint32_t> cps;
  if (!decode_utf8(text, &cps)) {
    if (message) *message = "malformed UTF-8";
    return false;
  }
  for (const uint32_t cp : cps) {
    // Four-byte sequences can decode to values up to 0x1FFFFF, so those past the Unicode range are
    // turned away here.
    const int32_t code = cp > 0x10FFFF ? -1 : pdfw::winansi_code(static_cast<int32_t>(cp));
    if (code < 0) {
      if (message) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04" PRIX32, cp);
        *message = buf;
      }
      // A caller never sees the part encoded before the bad character.
      out->clear();
      return false;
    }
    out->push_back(static_cast<char>(code));
  }
  return true;
}

// Looks widths up by code point, not by encoded byte. "Hi" measures 0.722 + 0.222 = 0.944 em,
// while the euro sign, U+20AC, lies past 255 and takes the fallback. The counter is added to and
// never reset, so the caller starts it at zero.
double helvetica_text_width(std::string_view bytes, const std::vector<uint32_t>& code_points, int& fallback) {
  const std::int16_t* widths = pdft::standard14_for("Helvetica");
  const size_t n = std::min(bytes.size(), code_points.size());
  double em = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t cp = code_points[i];
    const int w = widths && cp >= pdft::kStd14FirstCodePoint && cp <= 255 ? widths[cp - pdft::kStd14FirstCodePoint] : 0;
    if (w > 0) {
      em += w / 1000.0;
    } else {
      em += kOcrFallbackWidth;
      ++fallback;
    }
  }
  return em;
}

bool reusable_ocr_font(QPDFObjectHandle font) {
  static constexpr const char* kFaces[] = {
      "/Helvetica",   "/Helvetica-Bold", "/Helvetica-Oblique", "/Helvetica-BoldOblique",
      "/Times-Roman", "/Times-Bold",     "/Times-Italic",      "/Times-BoldItalic",
      "/Courier",     "/Courier-Bold",   "/Courier-Oblique",   "/Courier-BoldOblique"};
  try {
    // Either key would mean the font brings metrics or a description of its own instead of relying
    // on the standard face.
    if (!font.isDictionary() || font.hasKey("/Widths") || font.hasKey("/FontDescriptor")) return false;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    QPDFObjectHandle base = font.getKey("/BaseFont");
    if (!subtype.isName() || subtype.getName() != "/Type1") return false;
    if (!encoding.isName() || encoding.getName() != "/WinAnsiEncoding") return false;
    if (!base.isName()) return false;
    const std::string name = base.getName();
    for (const char* face : kFaces)
      if (name == face) return true;
  } catch (const std::exception&) {
  }
  return false;
}

// Binding a name already in use would change the font of the page's existing text. With /LM_OCR
// and /LM_OCR1 taken, the result is /LM_OCR2.
std::string unused_ocr_font_name(const pdfi::ResMap& fonts) {
  const std::string base = kOcrFontName;
  if (!fonts.count(base)) return base;
  for (int k = 1; k <= kOcrFontNameLast; ++k) {
    std::string name = base + std::to_string(k);
    if (!fonts.count(name)) return name;
  }
  return base + "_x";
}

// Replays just the operators that save, restore or change the matrix. Content that ends without
// restoring leaves its matrix to whatever is appended: after an unenclosed 0.5 0 0 0.5 0 0 cm, new
// text would come out at half size.
svgscene::Mat3 end_ctm(const pdfc::ContentList& content) {
  svgscene::Mat3 current;
  std::vector<svgscene::Mat3> stack;
  for (const pdfc::Op& op : content.ops) {
    if (op.code == pdfc::OpCode::q) {
      stack.push_back(current);
    } else if (op.code == pdfc::OpCode::Q) {
      if (!stack.empty()) {
        current = stack.back();
        stack.pop_back();
      }
    } else if (op.code == pdfc::OpCode::cm && op.operands.size() == 6) {
      double m[6];
      if (!pdfc::last_numbers(op, 6, m)) continue;
      bool finite = true;
      for (const double v : m) finite = finite && std::isfinite(v);
      if (!finite) continue;
      // The PDF order [m] x C: m applies first.
      current = current * svgscene::Mat3{m[0], m[1], m[2], m[3], m[4], m[5]};
    }
  }
  return current;
}

// The order of the stages matters: lines come before the font, so a page with no writable line
// returns without making one, and verification comes before the commit, so a block that disturbs
// the page is never journaled.
OcrLayerResult add_ocr_text_layer(Doc& doc, int page, const std::vector<OcrLine>& lines) {
  std::string reason;
  if (!check_pristine_page(doc, page, &reason)) return ocr_layer_failure(reason);
  std::string parse_error;
  if (!doc.parse_page(page, &parse_error)) return ocr_layer_failure("content parse failed: " + parse_error);
  PageRec& rec = doc.page(page);
  const pdfc::ContentList& content = rec.content;

  OcrLayerResult result;
  result.ok = true;
  result.label = kRecognizeTextLabel;

  const svgscene::Mat3 end = end_ctm(content);
  svgscene::Mat3 inverse;
  // Each line matrix is multiplied by this inverse, so without one no line can be placed. The
  // determinant is tested first because finite entries can still overflow in the products.
  if (!std::isfinite(end.a * end.d - end.b * end.c) || !end.invert_absolute(&inverse))
    return ocr_layer_failure("the graphics state left at the end of the page has a singular matrix");

  std::string lines_text;
  auto skip = [&result](const std::string& why) {
    ++result.lines_skipped;
    if (result.first_skip_reason.empty()) result.first_skip_reason = why;
  };
  for (const OcrLine& line : lines) {
    if (line.text.empty()) {
      skip("empty text");
      continue;
    }
    // The finiteness tests are needed besides the comparisons, since NaN would pass both of those.
    if (!std::isfinite(line.x0) || !std::isfinite(line.y0) || !std::isfinite(line.x1) || !std::isfinite(line.y1) ||
        line.x1 <= line.x0 || line.y1 <= line.y0) {
      skip("degenerate line box");
      continue;
    }
    std::string bytes, message;
    if (!utf8_to_winansi(line.text, &bytes, &message)) {
      skip("WinAnsiEncoding cannot write " + message);
      continue;
    }
    std::vector<uint32_t> cps;
    // The return value can be ignored: the encoding step above has already decoded this same text
    // successfully.
    decode_utf8(line.text, &cps);
    int fallback = 0;
    const double w = helvetica_text_width(bytes, cps, fallback);
    if (!(w > 0)) {
      skip("the line measures zero");
      continue;
    }
    const OcrLineFrame f = ocr_line_frame(rec.rotation, line);
    // The font is set at size 1, so the matrix carries the whole size. A box 94.4 long holding
    // "Hi" at 0.944 em gives a horizontal scale of 100, whatever the height.
    const double scale_x = f.length / w;
    const double h = f.height;
    if (!std::isfinite(scale_x) || !(scale_x > 0) || !std::isfinite(h) || !(h > 0)) {
      skip("degenerate line scale");
      continue;
    }
    // Added only after the last reason to skip, so skipped lines do not count.
    result.fallback_glyphs += fallback;
    // Raises the baseline from the box edge under the text; a box 20 high without a usable offset
    // gets 0.207 * 20 = 4.14.
    const double j =
        line.has_baseline_offset && std::isfinite(line.baseline_offset) ? line.baseline_offset : kOcrBaselineShare * h;
    // The first pair is the reading direction times the stretch, the second the upward direction
    // times the height, and the last the start corner moved up to the baseline. On a page rotated
    // by 90 degrees, corner (120, 200) with an offset of 4.14 becomes (115.86, 200).
    const svgscene::Mat3 m{scale_x * f.cos, scale_x * f.sin, -h * f.sin, h * f.cos, f.ox - j * f.sin, f.oy + j * f.cos};
    // M applies first, then the inverse of the end matrix: under the page's leftover matrix the
    // text lands in default user space.
    const svgscene::Mat3 t = inverse * m;
    // Tm sets the text matrix outright instead of adding to it, so each line stands alone and a
    // skipped one does not shift the next.
    for (const double v : {t.a, t.b, t.c, t.d, t.e, t.f}) lines_text += pdfc::format_number(v) + " ";
    lines_text += "Tm\n";
    lines_text += pdfm::pdf_literal_string(bytes, pdfm::LiteralEscapes::Octal) + " Tj\n";
    ++result.lines_written;
  }
  if (result.lines_written == 0) {
    result.label.clear();
    return result;
  }

  // The font: a reusable standard font of the page, else a new Helvetica.
  std::vector<JournalEntry> entries;
  const pdfi::ResMap& fonts = rec.resources().font;
  // The first suitable font in the map's order wins, which spares the page another resource.
  for (const auto& [name, ref] : fonts) {
    if (reusable_ocr_font(doc.mapped_object(ref.handle))) {
      result.font_name = name;
      break;
    }
  }
  if (result.font_name.empty()) {
    const int32_t index =
        doc.mint_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "", false);
    const std::string name = unused_ocr_font_name(fonts);
    ResourceRef binding;
    try {
      // Spells out the same font as the text minted above, so a change to either has to be made in
      // both.
      QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
      dict.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
      dict.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
      // Session objects live in the import document: the document's own QPDF numbers new
      // objects where minted objects are saved.
      binding.handle = doc.import_target().makeIndirectObject(dict);
      binding.ref = binding.handle.getObjGen();
    } catch (const std::exception& e) {
      return ocr_layer_failure(std::string("the layer's font could not be made: ") + e.what());
    }
    entries.push_back(pdfw::minted_live_entry(index));
    // The index ties this name binding to the minted object, whose own entry goes into the step
    // just before it.
    entries.push_back(pdfw::resource_entry(rec, page, kResFont, name, binding, index));
    result.font_name = name;
    result.new_font = true;
  }

  // The page may have left spacing, horizontal scale, leading or rise set, and any of these could
  // displace the text or spoil its width, so all are reset. The q and Q pair keeps these settings
  // and the invisible mode from reaching anything appended later.
  std::string layer = "q\nBT\n3 Tr\n" + result.font_name + " 1 Tf\n0 Tc 0 Tw 100 Tz 0 TL 0 Ts\n" + lines_text + "ET\nQ\n";
  if (!content.ops.empty()) {
    const std::string& last = content.ops.back().text;
    // Without a separator, a page ending in Q and the layer's opening q would be read as one
    // token, Qq.
    if (!last.empty() && pdfw::is_regular_char(static_cast<unsigned char>(last.back()))) layer.insert(0, "\n");
  }

  // Verification: the layer parses alone, and appended it leaves every page operator as it was.
  const pdfc::ContentList alone = pdfc::parse_content(layer);
  if (alone.ops.empty() || !alone.tail.empty() || alone.problems != 0)
    return ocr_layer_failure("the authored text layer did not parse");
  const size_t n = content.ops.size();
  const std::string page_ops = ocr_join_texts(content.ops, 0, n);
  // The page's unparsed tail goes behind the layer, as the layer is spliced in after the last
  // operator.
  const std::string candidate = page_ops + ocr_join_texts(alone.ops, 0, alone.ops.size()) + content.tail;
  const pdfc::ContentList reparsed = pdfc::parse_content(candidate);
  if (pdfc::concat_streams(reparsed) != candidate)
    return ocr_layer_failure("the candidate content does not round-trip");
  // Bad tokens the page already had are tolerated; only additional ones fail.
  if (reparsed.problems > content.problems) return ocr_layer_failure("the candidate introduced bad tokens");
  if (reparsed.ops.size() != n + alone.ops.size())
    return ocr_layer_failure("the appended ops did not tokenize apart from the page's own");
  // The first n operators must still begin with the page's exact bytes. The last of them may have
  // taken in white space from the start of the layer, such as the separating newline, and the loop
  // below accepts nothing else.
  const std::string seam = ocr_join_texts(reparsed.ops, 0, n);
  if (seam.size() < page_ops.size() || seam.compare(0, page_ops.size(), page_ops) != 0)
    return ocr_layer_failure("appending changed a byte of the page's existing content");
  for (size_t i = page_ops.size(); i < seam.size(); ++i)
    if (!ocr_pdf_space(static_cast<unsigned char>(seam[i])))
      return ocr_layer_failure("the seam absorbed more than whitespace");
  // Equal bytes and an equal count do not prove an equal reading, so the operator codes are
  // compared as well.
  for (size_t i = 0; i < n; ++i)
    if (reparsed.ops[i].code != content.ops[i].code)
      return ocr_layer_failure("appending re-read one of the page's own operators");

  JournalEntry splice;
  splice.kind = JournalEntry::ContentSplice;
  splice.splice_page = page;
  // Inserting at the operator count places the block after everything the page draws; the
  // operators are those parsed from the layer alone.
  splice.splice_first = static_cast<int32_t>(n);
  splice.splice_inserted = alone.ops;
  splice.splice_edited_before = rec.content_edited;
  entries.push_back(std::move(splice));
  JournalStep step;
  step.label = kRecognizeTextLabel;
  // Font entries, if any, precede the splice in the same step, so one undo removes the text and
  // its font binding together.
  step.entries = std::move(entries);
  try {
    doc.journal().commit(doc, std::move(step));
  } catch (const std::exception& e) {
    return ocr_layer_failure(std::string("the journal step failed: ") + e.what());
  }
  return result;
}

}  // namespace pdfm
