/*
 * Builds PDF source text for annotations: content streams made of drawing operators, and the
 * dictionaries that go with them. The content comes first, since the dictionary builders take its
 * byte count as a length argument. Both halves must agree on two things: the content draws from 0
 * 0 to the rectangle's width and height, which is the /BBox, and its text selects the font as /F1,
 * the name the form's /Resources defines. Object numbers are passed in and written as references,
 * so the caller has to create the objects under those numbers. The functions keep no state between
 * calls, and dictionary results replace whatever the output strings held.
 */
#include "edit/annotations/media_dicts.h"

#include <algorithm>
#include <utility>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/annotations/annot_text.h"
#include "edit/objects/font_validate.h"
#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"
#include "pdf/text/std14_widths.h"

namespace pdfm {

namespace {

using pdfc::format_number;

std::string n(double v) { return format_number(v); }

// "r g b " with each component followed by one space.
std::string components(double r, double g, double b) { return n(r) + " " + n(g) + " " + n(b) + " "; }

// The dictionary is left open on purpose: the caller still has to append /Resources, /Length and
// the closing brackets.
std::string form_head(double w, double h) {
  return "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 " + n(w) + " " + n(h) + " ]";
}

// An empty title or date leaves its key out altogether instead of writing an empty string.
void append_title_date(std::string& out, const std::string& title, const std::string& date) {
  if (!title.empty()) out += " /T " + pdf_text_string(title);
  if (!date.empty()) out += " /M " + pdf_literal_string(date);
}

// A name from the caller as one name token: delimiters and white space inside it are escaped,
// so it cannot end the name early and add entries of its own.
std::string name_token(const std::string& name) {
  // The slash is optional in the input, so "Approved" and "/Approved" give the same token.
  return QPDFObjectHandle::newName(!name.empty() && name[0] == '/' ? name : "/" + name).unparse();
}

}  // namespace

std::string free_text_appearance(double w, double h, const std::vector<std::string>& lines, double size, double r,
                                 double g, double b, bool outline, double or_, double og, double ob, int32_t align,
                                 const WidthFn& measure, double cap_height) {
  // The clip is set inside q and Q, so it ends with the text and long lines are cut at the box
  // edge.
  std::string out = "q\n0 0 " + n(w) + " " + n(h) + " re W n\n";
  out += components(r, g, b) + "rg\n";
  if (outline) {
    out += components(or_, og, ob) + "RG\n";
    // The stroke is 5% of the font size but at least 0.5: size 20 gives 1, while size 8 would give
    // 0.4 and is raised to 0.5.
    out += n(std::max(0.05 * size, 0.5)) + " w\n";
  }
  out += "BT\n";
  // Text rendering mode 2 fills and then strokes the glyphs, which is why both rg and RG were set
  // above.
  if (outline) out += "2 Tr\n";
  const double leading = 1.2 * size;
  out += "/F1 " + n(size) + " Tf\n" + n(leading) + " TL\n";
  // The first baseline lies one capital height below a 2-unit top inset. With h 100, size 10 and
  // cap_height 0.7 it is 100 - 2 - 7 = 91.
  const double first_y = h - 2 - size * cap_height;
  // Any alignment other than 1 or 2 is set left. One Td is enough here, because T* goes back to
  // the same left edge and down by the TL leading; an empty line still gets its T*.
  if (align != 1 && align != 2) {
    out += "2 " + n(first_y) + " Td\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty()) out += pdf_literal_string(lines[i]) + " Tj\n";
      if (i + 1 < lines.size()) out += "T*\n";
    }
  } else {
    // The usable width leaves 2 units free at each side, and a box narrower than 4 counts as
    // having none.
    const double usable = std::max(w - 4, 0.0);
    const double f = align == 1 ? 0.5 : 1.0;
    double px = 0, py = 0, y = first_y;
    for (size_t i = 0; i < lines.size(); ++i) {
      const double lw = measure(lines[i]) * size;
      // With w 104 and size 10, a line of 4 ems is 40 wide and starts at 32 when centred or 62
      // when set right. A line of 12 ems would start at -8 when centred; the lower bound of 2
      // keeps its beginning visible and lets the end be clipped.
      const double x = std::max(2.0, (usable - lw) * f + 2);
      if (i > 0) y -= leading;
      // Td moves relative to the start of the previous line, so the difference from the last
      // position is written. Going from x 32 to x 42 with a leading of 12 gives "10 -12 Td".
      out += n(x - px) + " " + n(y - py) + " Td\n";
      px = x;
      py = y;
      if (!lines[i].empty()) out += pdf_literal_string(lines[i]) + " Tj\n";
    }
  }
  out += "ET\nQ\n";
  return out;
}

void free_text_dicts(int appearance, const Rect4& rect, const std::string& contents, double size, double r, double g,
                     double b, size_t length, const std::string& base_font, const std::string& resource, int32_t align,
                     int64_t font_object, const std::string& family, std::string* annot, std::string* form) {
  const double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  std::string f = form_head(w, h) + " /Resources << /Font << /F1 ";
  // A font object is referred to by number; without one a complete Type 1 font dictionary is
  // written in place.
  f += font_object >= 1 ? std::to_string(font_object) + " 0 R"
                        : "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " /Encoding /WinAnsiEncoding >>";
  f += " >> >> /Length " + std::to_string(length) + " >>";
  *form = std::move(f);
  // The default appearance names the font by `resource`, not by the /F1 of the form. With a font
  // object, the /DR below defines that same name, so the two must stay equal.
  const std::string da = components(r, g, b) + "rg /" + resource + " " + n(size) + " Tf";
  std::string a = "<< /Type /Annot /Subtype /FreeText /F 4 /Rect " + rect_array(rect) + " /Contents " +
                  pdf_text_string(contents) + " /DA " + pdf_literal_string(da);
  if (font_object >= 1) {
    a += " /DR << /Font << /" + resource + " " + std::to_string(font_object) + " 0 R >> >>";
    a += " /LMFontFamily " + pdf_literal_string(family);
  }
  a += " /Q " + std::to_string(align) + ap_entry(appearance) + " >>";
  *annot = std::move(a);
}

std::string note_icon_appearance(double w, double h, double r, double g, double b) {
  // All measures follow the shorter side. A 20 by 20 icon has a margin of 2.4, a sheet from 2.4 to
  // 17.6, a fold of 5.168 and a line width of 0.9.
  const double m = 0.12 * std::min(w, h);
  const double a = w - m, bb = h - m;
  const double fold = 0.34 * std::min(h - 2 * m, w - 2 * m);
  const double lw = std::max(0.045 * std::min(w, h), 0.4);
  std::string out = "q\n" + components(r, g, b) + "rg\n0.25 0.2 0.05 RG\n";
  out += n(lw) + " w\n1 j\n1 J\n";
  // The sheet is one closed path with its top right corner cut off diagonally, filled and stroked
  // together.
  out += point_text(m, m) + "m\n" + point_text(m, bb) + "l\n" + point_text(a - fold, bb) + "l\n" +
         point_text(a, bb - fold) + "l\n" + point_text(a, m) + "l\nh\nB\n";
  // The two inner edges of the fold are an open path and are stroked only; filling them would have
  // no visible use on the sheet.
  out +=
      point_text(a - fold, bb) + "m\n" + point_text(a - fold, bb - fold) + "l\n" + point_text(a, bb - fold) + "l\nS\n";
  out += n(std::max(0.8 * lw, 0.4)) + " w\n";
  const double x0 = m + 0.18 * (w - 2 * m), x1 = a - 0.18 * (w - 2 * m);
  for (int k = 0; k < 3; ++k) {
    const double y = (0.32 + 0.2 * k) * (h - 2 * m) + m;
    // The writing lines stand at 32%, 52% and 72% of the sheet's height. On a square icon the fold
    // starts at 66%, so the top line has to end at the fold's left edge.
    const double xe = k == 2 && a - fold < x1 ? a - fold : x1;
    out += point_text(x0, y) + "m\n" + point_text(xe, y) + "l\n";
  }
  out += "S\nQ\n";
  return out;
}

// The note and its popup get the same open state and refer to one rectangle: the popup is 200 wide
// and 120 high, with its top left corner at the note's bottom left.
void note_dicts(int popup, int appearance, const Rect4& rect, const std::string& title, const std::string& contents,
                const std::string& date, bool open, size_t length, double r, double g, double b, std::string* note,
                std::string* popup_dict, std::string* form) {
  const char* open_text = open ? "true" : "false";
  std::string t =
      "<< /Type /Annot /Subtype /Text /Name /Note /F 4 /Rect " + rect_array(rect) + " /C " + colour_array(r, g, b);
  append_title_date(t, title, date);
  t += " /Contents " + pdf_text_string(contents) + " /Open " + open_text + " /Popup " + std::to_string(popup) + " 0 R" +
       ap_entry(appearance) + " >>";
  *note = std::move(t);
  *popup_dict = "<< /Type /Annot /Subtype /Popup /Rect " +
                rect_array({rect.x0, rect.y0 - 120, rect.x0 + 200, rect.y0}) + " /Open " + open_text + " >>";
  // A caller that keeps the existing appearance passes a null `form`, and `length` is then not
  // used.
  if (form)
    *form = form_head(rect.x1 - rect.x0, rect.y1 - rect.y0) + " /Resources << /ProcSet [ /PDF ] >> /Length " +
            std::to_string(length) + " >>";
}

void sound_dicts(int sound, const Rect4& rect, const std::string& title, const std::string& date, size_t length,
                 double rate, int32_t channels, int32_t bits, const std::string& encoding, std::string* annot,
                 std::string* stream_dict, int appearance, size_t icon_length, std::string* form) {
  *stream_dict = "<< /Type /Sound /R " + n(rate) + " /C " + std::to_string(channels) + " /B " + std::to_string(bits) +
                 " /E " + (encoding.empty() ? std::string("/Signed") : name_token(encoding)) + " /Length " +
                 std::to_string(length) + " >>";
  std::string a = "<< /Type /Annot /Subtype /Sound /Name /Speaker /F 4 /Rect " + rect_array(rect) + " /C [ 1 1 0 ]";
  append_title_date(a, title, date);
  a += " /Sound " + std::to_string(sound) + " 0 R";
  // An appearance number of 0 or less leaves out /AP, and no form dictionary is written either.
  if (appearance > 0) a += ap_entry(appearance);
  *annot = std::move(a + " >>");
  if (form && appearance > 0)
    *form = form_head(rect.x1 - rect.x0, rect.y1 - rect.y0) + " /Resources << /ProcSet [ /PDF ] >> /Length " +
            std::to_string(icon_length) + " >>";
}

std::string sound_icon_appearance(double w, double h) {
  // A rounded yellow tile with a speaker cone and two sound waves, drawn like the note icon.
  const double s = std::min(w, h), m = 0.12 * s;
  const double lw = std::max(0.045 * s, 0.4);
  std::string out = "q\n1 1 0 rg\n0.25 0.2 0.05 RG\n" + n(lw) + " w\n1 j\n1 J\n";
  out += n(m) + " " + n(m) + " " + n(w - 2 * m) + " " + n(h - 2 * m) + " re\nB\n";
  // The speaker is laid out around the centre in units of a tenth of the tile's shorter side, so
  // it keeps its proportions on an oblong tile.
  const double cx = w / 2, cy = h / 2, u = (s - 2 * m) / 10;
  // The fill changes from the tile's yellow to the dark outline colour; without this the cone
  // would vanish into the tile.
  out += "0.25 0.2 0.05 rg\n";
  out += point_text(cx - 3.5 * u, cy - 1.2 * u) + "m\n" + point_text(cx - 1.8 * u, cy - 1.2 * u) + "l\n" +
         point_text(cx + 0.5 * u, cy - 3.2 * u) + "l\n" + point_text(cx + 0.5 * u, cy + 3.2 * u) + "l\n" +
         point_text(cx - 1.8 * u, cy + 1.2 * u) + "l\n" + point_text(cx - 3.5 * u, cy + 1.2 * u) + "l\nh\nf\n";
  // The waves are chevrons starting 2.3 and 3.4 units right of the centre. The outer tip reaches
  // 4.2 units, still inside the half tile of at least 5.
  for (int k = 1; k <= 2; ++k) {
    const double x = cx + (1.2 + 1.1 * k) * u, d = 1.1 * k * u;
    out += point_text(x, cy + d) + "m\n" + point_text(x + 0.8 * u, cy) + "l\n" + point_text(x, cy - d) + "l\nS\n";
  }
  out += "Q\n";
  return out;
}

std::string stamp_upper(const std::string& label) {
  std::string out = label;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Capitals lie 0x20 below their small letters, so 0xE9 becomes 0xC9. 0xFF stays out of the
    // range because the subtraction would turn it into 0xDF, the sharp s.
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) c = static_cast<char>(u - 0x20);
  }
  return out;
}

double stamp_label_width(const std::string& upper) {
  const std::int16_t* bold = pdft::tables::kHelveticaBold;
  double sum = 0;
  for (char c : upper) {
    const int code = static_cast<unsigned char>(c);
    // Widths are in thousandths of an em. Control codes, and high codes for which no positive
    // width is found, count as 600.
    double w = 600;
    if (code >= 32 && code <= 126) {
      // The table starts at the space, code 32, so 'A' (65) is entry 33.
      w = bold[code - 32];
    } else if (code > 126) {
      const double m = pdft::standard14_width(bold, static_cast<std::uint32_t>(pdfw::winansi_char(code)));
      if (m > 0) w = m;
    }
    sum += w;
  }
  return sum / 1000;
}

// Two rounded rings with the label centred between them. The label starts at 60% of the inner
// height and shrinks when it is too wide for the straight part of the inner ring.
std::string stamp_appearance(double w, double h, const std::string& label, double r, double g, double b) {
  const std::string upper = stamp_upper(label);
  const double e = 0.08 * h;
  const double inner = h - 2 * e;
  const double outer_radius = std::max(0.48 * inner, 2.0);
  const double lw = std::max(0.05 * h, 1.0);
  const double gap = std::max(0.055 * h, 1.6 * lw);
  const double inner_radius = std::max(outer_radius - gap, 1.0);
  double s = 0.6 * inner;
  const double width = stamp_label_width(upper);
  // For w 200 and h 50, e is 4, gap 4 and inner_radius 16.16, which leaves 184 - 19.392 = 164.608.
  // A label of 8 ems at the starting size 25.2 needs 201.6, so its size drops to 20.576.
  const double room = std::max((w - e - gap) - (gap + e) - 2 * 0.6 * inner_radius, 1.0);
  if (width > 0 && width * s > room) s = room / width;
  // The floor of 4 is applied last and so wins over the fit to the room.
  const double size = std::max(std::min(s, 0.72 * inner), 4.0);
  // The height of the capitals, 0.718 of the size, is what gets centred, not the full line height
  // with descenders.
  const double x = (w - size * width) * 0.5, y = (h - size * 0.718) * 0.5;
  const std::string c = components(r, g, b);
  std::string out = "q\n" + c + "RG\n" + c + "rg\n" + n(lw) + " w\n";
  rounded_rect_path(out, e, e, w - e, h - e, outer_radius);
  out += "S\n";
  // On a tiny stamp the inner ring would turn inside out and is left out: with h 3 its edges would
  // be at 1.84 and 1.16.
  if (gap + e < w - e - gap && gap + e < h - e - gap) {
    rounded_rect_path(out, gap + e, gap + e, w - e - gap, h - e - gap, inner_radius);
    out += "S\n";
  }
  out += "BT\n/F1 " + n(size) + " Tf\n" + n(x) + " " + n(y) + " Td\n" + pdf_literal_string(upper) + " Tj\nET\nQ\n";
  return out;
}

void stamp_dicts(int appearance, const Rect4& rect, const std::string& name, const std::string& contents,
                 const std::string& title, const std::string& date, size_t length, std::string* annot,
                 std::string* form) {
  *form = form_head(rect.x1 - rect.x0, rect.y1 - rect.y0) +
          " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold"
          " /Encoding /WinAnsiEncoding >> >> >> /Length " +
          std::to_string(length) + " >>";
  std::string a = "<< /Type /Annot /Subtype /Stamp /F 4 /Rect " + rect_array(rect);
  // An empty name, title, date or contents leaves its key out.
  if (!name.empty()) a += " /Name " + name_token(name);
  append_title_date(a, title, date);
  if (!contents.empty()) a += " /Contents " + pdf_text_string(contents);
  a += ap_entry(appearance) + " >>";
  *annot = std::move(a);
}

}  // namespace pdfm
