#include "edit/objects/page_fonts.h"

#include <exception>

#include "edit/objects/authoring.h"
#include "edit/objects/text_support.h"

namespace pdfw {

FontStyle read_font_style(const std::string& raw) {
  std::string name = raw;
  // The length test leaves at least one character after the tag; of the tag itself only the plus
  // sign's position is checked.
  if (name.size() > 7 && name[6] == '+') name = name.substr(7);
  FontStyle s;
  const auto has = [&name](const char* part) { return name.find(part) != std::string::npos; };
  s.bold = has("Bold") || has("bold");
  s.italic = has("Italic") || has("Oblique") || has("-It");
  // The family ends at the first hyphen or comma, so Arial,Bold gives Arial; with neither, the
  // whole name is kept.
  const std::string family = name.substr(0, name.find_first_of("-,"));
  const auto starts = [&family](const char* prefix) { return family.rfind(prefix, 0) == 0; };
  s.standard = true;
  if (starts("Helvetica") || starts("Arial"))
    s.family = "Helvetica";
  else if (starts("Times"))
    s.family = "Times";
  else if (starts("Courier"))
    s.family = "Courier";
  else {
    s.family = family;
    s.standard = false;
  }
  return s;
}

std::string standard_face_name(const FontStyle& style) { return base14_font_name(style.family, style.bold, style.italic); }

bool encode_in_font(const pdft::TextFont& font, const std::vector<int32_t>& code_points, std::string* bytes,
                    int32_t* missing) {
  bytes->clear();
  for (int32_t cp : code_points) {
    auto it = font.unicode_to_code.find(static_cast<uint32_t>(cp));
    // Each code point must fit one byte, so a code above 255 counts as missing; on failure bytes
    // keeps only the prefix encoded so far.
    if (it == font.unicode_to_code.end() || it->second < 0 || it->second > 255) {
      if (missing) *missing = cp;
      return false;
    }
    *bytes += static_cast<char>(it->second);
  }
  return true;
}

bool find_covering_page_font(pdfm::Doc& doc, int page, const std::vector<int32_t>& code_points,
                             const std::string& skip_resource, const std::string& old_font_name, FontChoice* out,
                             int32_t* score) {
  *score = -1;
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return false;
  const FontStyle old = read_font_style(old_font_name);
  const pdfi::ResMap& fonts = page_resource_map(doc.model.pages[static_cast<size_t>(page)], pdfm::kResFont);
  bool found = false;
  for (const auto& [name, ref] : fonts) {
    if (name == skip_resource) continue;
    std::shared_ptr<pdft::TextFont> font;
    try {
      font = pdft::load_text_font(doc.mapped_object(ref.handle));
    } catch (const std::exception&) {
      // A font that fails to load is passed over, so one broken resource does not end the search.
      continue;
    }
    if (!font || !authorable_font(*font)) continue;
    std::string bytes;
    if (!encode_in_font(*font, code_points, &bytes)) continue;
    int32_t s = 0;
    if (!old_font_name.empty()) {
      const FontStyle st = read_font_style(font->base_font);
      // Family outweighs slant and weight together: the right family with the wrong slant and
      // right weight scores 4 + 0 + 1 = 5, while another family with both right scores 3.
      s = (st.family == old.family ? 4 : 0) + (st.italic == old.italic ? 2 : 0) + (st.bold == old.bold ? 1 : 0);
    }
    if (s > *score) {
      *score = s;
      out->resource = name;
      out->font = std::move(font);
      out->bytes = std::move(bytes);
      found = true;
    }
  }
  return found;
}

}  // namespace pdfw
