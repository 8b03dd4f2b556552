/*
 * Resolves a font family to a face, turns UTF-8 into single-byte codes, measures and wraps those
 * codes, and mints the font objects of an embedded face. choose_text_box_face fills the ChosenFace
 * that the width, cap-height, coverage and minting functions take. Coverage, widths and wrapping
 * work on the bytes encode_text_box_text produces, not on UTF-8. The installed-font lookup is
 * process-wide state, replaced through set_font_program_lookup.
 */
#include "edit/annotations/text_box.h"

#include <utility>

#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_session.h"
#include "edit/objects/font_embed.h"
#include "pdf/model/doc.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/std14_widths.h"

namespace pdfm {

namespace {

// Thousandths of an em, used for codes a base-14 width table gives no width for.
constexpr double kUnknownWidth = 556;

// The text-box code of a code point, or -1.
int text_box_code(char32_t cp) {
  if (cp == 0x09) return 32;
  if (cp == 0x0A || cp == 0x0D) return 10;
  // ASCII and Latin-1 codes equal their code points. 0x80 to 0x9F is left out because WinAnsi
  // keeps punctuation there, which the switch maps from its Unicode code points.
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  switch (cp) {
    case 0x2013:
      return 150;
    case 0x2014:
      return 151;
    case 0x2018:
      return 145;
    case 0x2019:
      return 146;
    case 0x201C:
      return 147;
    case 0x201D:
      return 148;
    case 0x2022:
      return 149;
    case 0x2026:
      return 133;
    case 0x20AC:
      return 128;
    case 0x2122:
      return 153;
    default:
      return -1;
  }
}

// The width in ems of single-byte codes, each `width(code)` thousandths.
template <class Width>
double sum_widths(const std::string& bytes, Width width) {
  double sum = 0;
  // The cast keeps codes above 127 positive where char is signed. Two codes of width 556 sum to
  // 1.112 ems.
  for (char c : bytes) sum += width(static_cast<unsigned char>(c));
  return sum / 1000;
}

}  // namespace

bool encode_text_box_text(const std::string& s, std::string* encoded, std::string* offending) {
  encoded->clear();
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      if (offending) *offending = s.substr(i, 1);
      return false;
    }
    // Tested before the loop so that a sequence cut off at the end of the string is reported, not
    // read past.
    if (i + len > s.size()) {
      if (offending) *offending = s.substr(i);
      return false;
    }
    // The lead byte gives the top bits and each following byte adds six: E2 82 AC goes through 0x2
    // and 0x82 to 0x20AC, which becomes the single byte 128.
    for (size_t k = 1; k < len; ++k) {
      const unsigned char f = static_cast<unsigned char>(s[i + k]);
      if ((f & 0xC0) != 0x80) {
        if (offending) *offending = s.substr(i, len);
        return false;
      }
      cp = (cp << 6) | (f & 0x3F);
    }
    const int code = text_box_code(cp);
    if (code < 0) {
      if (offending) *offending = s.substr(i, len);
      return false;
    }
    encoded->push_back(static_cast<char>(code));
    i += len;
  }
  return true;
}

std::vector<std::string> wrap_text_lines(const std::string& encoded, double size, double line_width,
                                         const WidthFn& width) {
  const auto fits = [&](const std::string& piece) { return width(piece) * size <= line_width; };
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    // A line feed at the very end still opens a last, empty paragraph: "a\n" gives "a" and an
    // empty line. Empty text gives one empty line, so the result always has an element.
    const size_t end = encoded.find('\n', start);
    const std::string paragraph = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    size_t w = 0;
    while (true) {
      const size_t space = paragraph.find(' ', w);
      const std::string word = paragraph.substr(w, space == std::string::npos ? std::string::npos : space - w);
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (fits(candidate)) {
        line = candidate;
      } else if (line.empty()) {
        std::string piece;
        for (char c : word) {
          // A byte is always accepted onto an empty piece, so a line width smaller than one glyph
          // still makes progress, one byte per line.
          if (!piece.empty() && !fits(piece + c)) {
            lines.push_back(std::move(piece));
            piece.clear();
          }
          piece += c;
        }
        // The remainder stays open as the current line so that the next word can join it.
        line = std::move(piece);
      } else {
        lines.push_back(std::move(line));
        line = word;
      }
      if (space == std::string::npos) break;
      w = space + 1;
    }
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

WidthFn width_em_for(const std::string& base_font) {
  if (base_font == "Helvetica") {
    return [](const std::string& bytes) {
      return sum_widths(bytes, [](int code) -> double {
        return code >= 32 && code <= 126 ? pdft::tables::kHelvetica[code - 32] : kUnknownWidth;
      });
    };
  }
  const std::int16_t* table = pdft::standard14_for(base_font);
  return [table](const std::string& bytes) {
    return sum_widths(bytes, [table](int code) -> double {
      // With no table for the font, every code gets the fallback width, so measuring still works
      // for an unknown name.
      if (!table || code < 32) return kUnknownWidth;
      return table[code - 32] >= 1 ? table[code - 32] : kUnknownWidth;
    });
  };
}

WidthFn width_em_for_face(const ChosenFace& face) {
  if (!face.embedded) return width_em_for(face.base_font_name);
  // The widths are copied into the function so that it may outlive `face`. With first_char 32,
  // code 65 reads widths[33], while code 31 falls outside the table and counts as zero.
  return [widths = face.font_program.widths, first = face.font_program.first_char](const std::string& bytes) {
    return sum_widths(bytes, [&](int code) -> double {
      const int64_t i = int64_t(code) - first;
      return i >= 0 && i < static_cast<int64_t>(widths.size()) ? widths[static_cast<size_t>(i)] : 0;
    });
  };
}

double face_cap_height(const ChosenFace& face) {
  if (face.embedded) {
    // A cap height outside this range, such as zero, is treated as unusable, and the fixed
    // fraction serves instead, as it does for base-14 faces.
    const double cap = face.font_program.cap_height / 1000;
    if (cap > 0.2 && cap < 1.4) return cap;
  }
  return 0.718;
}

bool face_covers_text(const ChosenFace& face, const std::string& bytes, std::string* missing) {
  if (!face.embedded) return true;
  for (char c : bytes) {
    if (c == '\n') continue;
    if (!face.font_program.has_glyph(static_cast<unsigned char>(c))) {
      if (missing) *missing = std::string(1, c);
      return false;
    }
  }
  return true;
}

// A base-14 match wins, so the system lookup runs only for other families. `face` is written only
// on success.
bool choose_text_box_face(const std::string& family, ChosenFace* face, std::string* error) {
  std::string base, resource;
  if (standard_font_for_family(family, &base, &resource)) {
    face->embedded = false;
    face->base_font_name = std::move(base);
    face->resource_name = std::move(resource);
    return true;
  }
  pdfw::EmbeddedFace loaded;
  int32_t reason = 0;
  std::string why;
  if (!pdfw::load_system_face(family, &loaded, &reason, &why)) {
    if (!error) return false;
    if (reason == pdfw::kNoFontLookup)
      *error = "pdf: '" + family +
               "' is not one of the built-in PDF fonts (Helvetica, Times, Courier and their bold/italic styles), and " +
               why;
    else if (reason == pdfw::kFontProgramInvalid)
      *error = "pdf: '" + family + "' cannot be embedded in this PDF — " + why;
    else
      *error = "pdf: '" + family + "' cannot be used in a text box — " + why;
    return false;
  }
  face->embedded = true;
  face->base_font_name = loaded.name;
  face->resource_name = loaded.name;
  face->family = family;
  face->font_program = std::move(loaded.info);
  return true;
}

std::string text_box_font_problem(const std::string& family) {
  ChosenFace face;
  std::string error;
  if (choose_text_box_face(family, &face, &error)) return "";
  if (error.size() > 4 && error.compare(0, 5, "pdf: ") == 0) return error.substr(5);
  return error;
}

int32_t find_minted_font(const Doc& doc, const std::string& base_font) {
  // The trailing space ends the name, so a search for Sans does not match /BaseFont /Sans-Bold. It
  // relies on the font text having a space after the name.
  const std::string needle = "/BaseFont /" + base_font + " ";
  for (const MintedObject& m : doc.model.minted) {
    if (!m.alive || m.is_stream) continue;
    if (m.text.find("/Type /Font") != std::string::npos && m.text.find("/FontDescriptor") != std::string::npos &&
        m.text.find(needle) != std::string::npos)
      return m.number;
  }
  return 0;
}

int32_t mint_text_box_font(Doc& doc, const ChosenFace& face, std::vector<JournalEntry>* entries) {
  const int32_t found = find_minted_font(doc, face.base_font_name);
  if (found > 0) return found;
  // The objects refer to one another by number before they exist, so they must be minted in
  // exactly this order with nothing in between: program a, descriptor a + 1, font a + 2. With a =
  // 40 the font returned is 42.
  const int a = next_minted_number(doc);
  std::string program_dict, program_bytes, descriptor, font;
  pdfw::write_font_objects(face.font_program, face.base_font_name, a, a + 1, &program_dict, &program_bytes, &descriptor,
                           &font);
  const int program = doc.mint_object(std::move(program_dict), std::move(program_bytes), true);
  const int desc = doc.mint_object(std::move(descriptor), std::string(), false);
  const int dict = doc.mint_object(std::move(font), std::string(), false);
  for (int index : {program, desc, dict}) entries->push_back(minted_live_entry(index));
  return a + 2;
}

void set_font_program_lookup(pdfw::InstalledFontLookup&& lookup) {
  pdfw::installed_font_lookup() = std::move(lookup);
  // A moved-from function is left in an unspecified state, so it is emptied explicitly.
  lookup = nullptr;
}

pdfw::InstalledFontLookup installed_fonts_lookup() {
  return [](const std::string& family, std::string* program, std::string* face_name, std::string* error) {
    return pdft::fetch_font_program(family, program, face_name, error);
  };
}

}  // namespace pdfm
