/*
 * Lays out a visible signature and writes the PDF objects that draw it. SigAppearance::build turns
 * the picture and text lines into a content stream and compressed samples, held in an
 * AppearanceParts. The object body functions then wrap those parts, and the form ties them
 * together through the resource names /SigIm and /SigHv, which must match the names used in the
 * content stream.
 */
#include "edit/signatures/sig_appearance.h"

#include <algorithm>

#include "edit/forms/form_text.h"
#include "edit/objects/text_support.h"
#include "edit/signatures/sig_write.h"
#include "pdf/model/pdf_string.h"
#include "pdf/model/session_refs.h"

namespace pdfsig {
namespace {

// The line in the font's WinAnsiEncoding: one byte per character, "?" for a character the
// encoding lacks (and for bytes that are not UTF-8), counted in *missing.
std::string winansi_line(const std::string& utf8, int32_t* missing) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const unsigned n = pdfform::utf8_decode(utf8, i, cp);
    const int32_t code = n ? pdfw::winansi_code(static_cast<int32_t>(cp)) : -1;
    // An undecodable byte advances by one, so the loop always moves on and each such byte yields
    // one "?". The two bytes C3 A9 decode to U+00E9 and become a single byte.
    i += n ? n : 1;
    if (code < 0) {
      out += '?';
      ++*missing;
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

bool picture_valid(const SigAppearance& a) {
  if (a.image_width < 1 || a.image_height < 1) return false;
  // Widened to 64 bits before multiplying, as 65536 x 65536 would overflow 32. A 2 x 2 picture
  // needs 12 colour bytes and either 0 or 4 alpha bytes.
  const uint64_t pixels = static_cast<uint64_t>(a.image_width) * static_cast<uint64_t>(a.image_height);
  return a.rgb.size() == 3 * pixels && (a.alpha.empty() || a.alpha.size() == pixels);
}

}  // namespace

bool SigAppearance::build(double w, double h, AppearanceParts* parts, std::string* error) const {
  *parts = AppearanceParts();
  const bool picture = !rgb.empty();
  if (picture && !picture_valid(*this)) {
    if (error) *error = "the appearance image's sample count does not match its size";
    return false;
  }
  const bool text = !line1.empty() || !line2.empty();
  double c = 0;  // the picture band at the top
  double e = 0;  // the text band below it
  if (picture && text) {
    // In a box 100 high the picture gets the upper 62 and the text the lower 38. With only one of
    // them present, that one gets the full height.
    c = 0.62 * h;
    e = h - c;
  } else if (picture) {
    c = h;
  } else {
    e = h;
  }
  std::string& out = parts->content;
  if (picture) {
    const double W = image_width;
    const double H = image_height;
    // Fits the picture to the full width first and, if it is then too tall for its band, to the
    // band's height, keeping its proportions. In a 100 x 100 box with text, a 200 x 100 picture is
    // drawn 100 x 50 at y = (62 - 50) / 2 + 38 = 44; a 100 x 200 one becomes 31 x 62 at x = 34.5.
    double g = H * w / W;
    double d = w;
    if (g > c) {
      g = c;
      d = W * c / H;
    }
    const double tx = (w - d) / 2;
    const double ty = (c - g) / 2 + (h - c);
    // An image is drawn in a unit square, so the matrix carries its size and position. The q and Q
    // pair keeps that matrix from applying to the text that follows.
    out += "q\n" + number_text(d) + " 0 0 " + number_text(g) + " " + number_text(tx) + " " + number_text(ty) +
           " cm\n/SigIm Do\nQ\n";
    if (!deflate_bytes(rgb, &parts->image)) {
      if (error) *error = "the appearance image would not compress";
      return false;
    }
    if (!alpha.empty() && !deflate_bytes(alpha, &parts->mask)) {
      if (error) *error = "the appearance image's transparency would not compress";
      return false;
    }
    parts->image_width = image_width;
    parts->image_height = image_height;
  }
  if (text) {
    const int lines = (line1.empty() ? 0 : 1) + (line2.empty() ? 0 : 1);
    // Two lines in a band 20 high give 20 / 2 * 0.72 = 7.2; a band 38 high would give 13.68 and is
    // capped at 9. The minimum of 4 below applies to a requested size as well.
    double size = font_size > 0 ? font_size : std::min(9.0, e / std::max(1, lines) * 0.72);
    size = std::max(size, 4.0);
    out += "BT\n/SigHv " + number_text(size) + " Tf\n0 g\n";
    double y = std::max(0.0, e - size);
    for (const std::string* line : {&line1, &line2}) {
      if (line->empty()) continue;
      // Tm sets an absolute position, so lines do not build on each other. Baselines that would
      // fall below the box are held at 0.
      out += "1 0 0 1 0 " + number_text(std::max(0.0, y)) + " Tm\n" +
             pdfm::pdf_literal_string(winansi_line(*line, &parts->unencodable)) + " Tj\n";
      y -= 1.18 * size;
    }
    out += "ET\n";
    parts->text_drawn = true;
  }
  return true;
}

std::string image_object_body(const AppearanceParts& parts, int32_t mask) {
  std::string entries = "/Type /XObject /Subtype /Image /Width " + std::to_string(parts.image_width) + " /Height " +
                        std::to_string(parts.image_height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
  if (mask > 0) entries += " /SMask " + pdfm::ref_string(mask);
  return stream_body(entries, parts.image, true);
}

std::string mask_object_body(const AppearanceParts& parts) {
  return stream_body("/Type /XObject /Subtype /Image /Width " + std::to_string(parts.image_width) + " /Height " +
                         std::to_string(parts.image_height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                     parts.mask, true);
}

// The encoding named here has to agree with winansi_line, which produces the bytes shown in this
// font.
std::string font_object_body() { return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"; }

// Resources are listed only for object numbers above 0, so pass numbers for whatever build has
// drawn. *body is written only on success.
bool form_object_body(const AppearanceParts& parts, double w, double h, int32_t image, int32_t font, std::string* body,
                      std::string* error) {
  std::string resources = "<< /ProcSet [ /PDF";
  if (image > 0) resources += " /ImageC";
  if (font > 0) resources += " /Text";
  resources += " ]";
  if (image > 0) resources += " /XObject << /SigIm " + pdfm::ref_string(image) + " >>";
  if (font > 0) resources += " /Font << /SigHv " + pdfm::ref_string(font) + " >>";
  resources += " >>";
  std::string packed;
  if (!deflate_bytes(parts.content, &packed)) {
    if (error) *error = "the appearance stream would not compress";
    return false;
  }
  *body = stream_body("/Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 " + number_text(w) + " " + number_text(h) +
                          " ] /Resources " + resources,
                      packed, true);
  return true;
}

}  // namespace pdfsig
