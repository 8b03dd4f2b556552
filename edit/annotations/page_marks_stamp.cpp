// Text stamps: a Latin-1 line in a standard font, measured, turned and optionally translucent,
// and the one-page PDF that carries a stamp to the page-object editor.
#include <cmath>
#include <cstdio>
#include <utility>

#include "edit/annotations/page_marks.h"
#include "edit/objects/place_vector.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"
#include "pdf/text/std14_widths.h"

namespace pdfm {
namespace {

// Opacities this close to 1 draw as opaque and need no graphics state.
constexpr double kOpaque = 0.999999999;

// Returns false in every case, so a check can report and fail in one return statement; a null
// message just drops the text.
bool set_message(std::string* message, std::string text) {
  if (message) *message = std::move(text);
  return false;
}

std::string num(double v) { return pdfc::format_number(v); }

}  // namespace

// Decodes one character at a time and stops at the first one it can't accept. Empty input succeeds
// with empty output, and build_text_stamp turns that down itself.
bool to_latin1(const std::string& utf8, std::string* out, std::string* message) {
  out->clear();
  // Clearing the output again means a failure never leaves the half of the text converted so far.
  const auto refuse = [&](std::string text) {
    out->clear();
    return set_message(message, std::move(text));
  };
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // Overlong forms and surrogates decode like any other sequence and are judged by value.
    const size_t extra = lead < 0x80             ? 0
                         : (lead & 0xE0) == 0xC0 ? 1
                         : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3
                                                 : 4;  // 4: not a lead byte
    // The second test catches a sequence cut off by the end of the string, before the loop below
    // reads its continuation bytes.
    if (extra == 4 || i + extra >= n) return refuse("the text is not valid UTF-8");
    // The shift leaves only the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three extra bytes. For C3 A9, 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9, stored as the single
    // byte 233.
    uint32_t cp = extra == 0 ? lead : lead & (0x7Fu >> (extra + 1));
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      if (c < 0x80 || c > 0xBF) return refuse("the text is not valid UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    // Control characters, line breaks included, fail here, which keeps a stamp to one line.
    // 128..159 is left out because WinAnsiEncoding, which the stamp's font uses, has other
    // characters at those codes.
    if (!((cp >= 32 && cp <= 126) || (cp >= 160 && cp <= 255))) {
      char text[96];
      std::snprintf(text, sizeof text, "U+%04X is outside the Latin-1 alphabet the base-14 fonts can spell here",
                    static_cast<unsigned>(cp));
      return refuse(text);
    }
    out->push_back(static_cast<char>(cp));
    i += extra + 1;
  }
  return true;
}

double stamp_text_width(const std::string& latin1, const std::string& base_font, double size) {
  const std::int16_t* table = pdft::standard14_for(base_font);
  double ems = 0;
  for (const char ch : latin1) {
    const unsigned b = static_cast<unsigned char>(ch);
    // The width table starts at code 32 and is in thousandths of an em. A font without a table, or
    // a character without a width, counts as half an em, so the text still gets a usable box.
    const int w = (b >= 32 && table) ? table[b - 32] : 0;
    ems += w > 0 ? w / 1000.0 : 0.5;
  }
  return ems * size;
}

const char* stamp_base_font(int32_t font) {
  static const char* const kNames[] = {"/Helvetica",   "/Helvetica-Bold", "/Helvetica-Oblique", "/Times-Roman",
                                       "/Times-Bold",  "/Times-Italic",   "/Courier",           "/Courier-Bold"};
  return font >= 0 && font < 8 ? kNames[font] : kNames[0];
}

// Treats the text as a box w wide and size high, turns it about its lower-left corner and measures
// the upright rectangle around the result. That rectangle becomes the stamp's width and height.
bool build_text_stamp(const std::string& text, const StampStyle& style, double rotation, Stamp* stamp,
                      std::string* message) {
  std::string bytes;
  if (!to_latin1(text, &bytes, message)) return false;
  if (bytes.empty()) return set_message(message, "the text is empty");
  const double size = style.size;
  if (!std::isfinite(size) || size <= 0) return set_message(message, "the type size must be finite and > 0");
  if (!std::isfinite(rotation)) return set_message(message, "the rotation is not a number");
  for (const double c : {style.red, style.green, style.blue})
    if (!std::isfinite(c) || c < 0 || c > 1) return set_message(message, "a colour component is outside 0..1");
  if (!std::isfinite(style.opacity) || style.opacity <= 0 || style.opacity > 1)
    return set_message(message, "the opacity must be in (0, 1]");
  const std::string font = stamp_base_font(style.font);
  // The width lookup wants the name without the slash that the resource dictionary needs.
  const double w = stamp_text_width(bytes, font.substr(1), size);
  if (!(w > 0)) return set_message(message, "the text measures zero");

  const double theta = rotation * M_PI / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  // Corners in order: text start, text end, top of the start, top of the end. With w 60, size 12
  // and a turn of 90, x runs from -12 to 0 and y from 0 to 60 (up to rounding), so the box is 12
  // by 60.
  const double xs[4] = {0, w * c, -size * s, w * c - size * s};
  const double ys[4] = {0, w * s, size * c, w * s + size * c};
  double min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (int i = 1; i < 4; ++i) {
    min_x = std::fmin(min_x, xs[i]);
    max_x = std::fmax(max_x, xs[i]);
    min_y = std::fmin(min_y, ys[i]);
    max_y = std::fmax(max_y, ys[i]);
  }
  const double box_w = max_x - min_x, box_h = max_y - min_y;
  if (!(box_w > 0) || !(box_h > 0)) return set_message(message, "the rotated text box is degenerate");
  // This one flag decides both the /GS0 resource and its use in the content; the two must stay
  // together, or the content would name a missing graphics state.
  const bool translucent = style.opacity < kOpaque;

  std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont " + font +
                          " /Encoding /WinAnsiEncoding >> >>";
  if (translucent)
    resources += " /ExtGState << /GS0 << /Type /ExtGState /ca " + num(style.opacity) + " /CA " + num(style.opacity) +
                 " >> >>";
  resources += " >>";

  std::string content = "q\n";
  if (translucent) content += "/GS0 gs\n";
  // Turns the text and then shifts it by the negated minimums, so the turned box starts at (0, 0).
  // In the 90 degree case above the shift is 12 to the right.
  content += num(c) + " " + num(s) + " " + num(-s) + " " + num(c) + " " + num(-min_x) + " " + num(-min_y) + " cm\n";
  // Text state carries over from whatever was drawn before, so spacing, scaling, rise and render
  // mode are set outright; otherwise the drawn text could differ from the measured width.
  content += "BT\n/F1 " + num(size) + " Tf\n0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr\n";
  content += num(style.red) + " " + num(style.green) + " " + num(style.blue) + " rg\n";
  // The baseline sits a quarter of the size above the bottom of the box, leaving room for
  // descenders: 3 points at size 12.
  content += "0 " + num(size * 0.25) + " Td\n";
  content += pdf_literal_string(bytes) + " Tj\nET\nQ\n";

  stamp->content = std::move(content);
  stamp->resources = std::move(resources);
  stamp->width = box_w;
  stamp->height = box_h;
  return true;
}

void append_object(int number, const std::string& dict, std::string& out, std::vector<size_t>& offsets) {
  // The offset has to be taken before the object is written. Objects must also be appended in
  // number order, since the cross-reference table lists the offsets in the order they were
  // recorded.
  offsets.push_back(out.size());
  out += std::to_string(number) + " 0 obj\n" + dict + "\nendobj\n";
}

std::string stamp_document(const Stamp& stamp) {
  // The comment with four bytes above 127 marks the file as binary for programs that would
  // otherwise treat it as text.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  append_object(1, "<< /Type /Catalog /Pages 2 0 R >>", out, offsets);
  append_object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>", out, offsets);
  append_object(3,
                "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 " + num(stamp.width) + " " + num(stamp.height) +
                    " ] /Resources " + stamp.resources + " /Contents 4 0 R >>",
                out, offsets);
  // Written out by hand because append_object has no place for a stream, but its offset is still
  // recorded as the fourth. build_text_stamp ends the content with a newline, which /Length counts
  // and which puts endstream on its own line.
  offsets.push_back(out.size());
  out += "4 0 obj\n<< /Length " + std::to_string(stamp.content.size()) + " >>\nstream\n" + stamp.content +
         "endstream\nendobj\n";
  const size_t xref = out.size();
  // Five entries: the free entry for object 0 and the four objects above. Adding an object means
  // changing this count and /Size in the trailer.
  out += "xref\n0 5\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, so the space before the newline is part of the format.
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    out += line;
  }
  out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void stamp_footprint(const Stamp& stamp, double* w, double* h) {
  // The second modulo brings negative turns into 0..359: -90 becomes 270, which exchanges width
  // and height just as 90 does.
  const int turn = ((stamp.turn % 360) + 360) % 360;
  const bool across = turn == 90 || turn == 270;
  *w = across ? stamp.height : stamp.width;
  *h = across ? stamp.width : stamp.height;
}

bool place_stamp_on_page(Doc& doc, int page, const Stamp& stamp, double x, double y, bool behind,
                         std::string* message) {
  pdfw::InsertVectorSpec spec;
  spec.bytes = stamp_document(stamp);
  spec.x = x;
  spec.y = y;
  // The editor gets the size as it covers the page, not the stamp's own box, because it adds the
  // remaining turn itself.
  stamp_footprint(stamp, &spec.w, &spec.h);
  spec.at_start = behind;
  const pdfw::WbResult r = pdfw::insert_vector_object(doc, page, spec);
  if (r.ok) return true;
  return set_message(message, r.message.empty() ? "the page refused the element" : r.message);
}

}  // namespace pdfm
