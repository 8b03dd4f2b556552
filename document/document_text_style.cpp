// Restyling the marked text (the selection, or the word at the caret) and the style report of
// the text at the caret, with the process-wide descriptions of font names behind it.
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "document/document.h"
#include "edit/objects/restyle_text.h"
#include "foundation/log.h"
#include "pdf/colour/converter.h"
#include "pdf/text/installed_font.h"

namespace velo {

namespace {

std::string lower_ascii(const std::string& s) {
  std::string out = s;
  // std::tolower is undefined for negative values, so each char passes through unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains_ignoring_case(const std::string& haystack, const char* needle) {
  return lower_ascii(haystack).find(lower_ascii(needle)) != std::string::npos;
}

// Abbreviated style words of font names and the words they stand for.
const char* spelt_out_style(const std::string& lowered) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"bd", "Bold"},      {"bld", "Bold"},     {"blk", "Black"},    {"cn", "Condensed"}, {"cond", "Condensed"},
      {"it", "Italic"},    {"ita", "Italic"},   {"obl", "Oblique"},  {"lt", "Light"},     {"md", "Medium"},
      {"med", "Medium"},   {"rg", "Regular"},   {"reg", "Regular"},  {"rom", "Roman"},    {"sb", "Semibold"},
      {"smbd", "Semibold"}, {"hv", "Heavy"},    {"th", "Thin"},      {"ul", "Ultra"},
  };
  for (const auto& [abbreviation, word] : kWords)
    if (lowered == abbreviation) return word;
  return nullptr;
}

// The mutex guards the map. Keys are font names exactly as asked for, and names that resolved to
// no installed font are kept as well.
struct FaceCache {
  std::mutex mutex;
  std::map<std::string, FaceInfo> faces;
};

FaceCache& face_cache() {
  static FaceCache* cache = new FaceCache();  // used by threads until the process ends
  return *cache;
}

}  // namespace

// -- Targets and restyling

RestyleTarget restyle_target_for_range(const PageTextModel& model, std::int64_t start, std::int64_t end) {
  RestyleTarget t;
  // The range is half open, so start equal to end marks no glyph. Callers test `ok` before using
  // any position.
  if (start >= end) return t;
  // A non-empty span is addressed as a replacement addresses it.
  const EditTarget span = replace_target_for_range(model, start, end, false);
  if (!span.ok) return t;
  t.ok = true;
  t.oid = span.oid;
  t.startOp = span.startOp;
  t.startElement = span.startElement;
  t.startByte = span.startByte;
  t.endOp = span.endOp;
  t.endElement = span.endElement;
  t.endByte = span.endByte;
  return t;
}

// Returns 1 when the text was restyled, 0 when there was nothing to act on and 2 when the edit was
// refused. The mark is turned into operator, element and byte positions under the document lock,
// the edit runs under a second lock, and the mark is then set again.
int Document::restyleMarkedText(std::int32_t sizeFlag, double size, const colr::ColorSpec* color,
                                const std::string& family, std::string* message) {
  if (message) message->clear();
  auto answer = [message](int code, const char* why) {
    if (message) *message = why;
    return code;
  };
  // At least one of size, colour and family must be asked for. This exit leaves the message empty.
  if (!pdfDoc || !documentMutex || (sizeFlag == 0 && !color && family.empty())) return 0;
  const bool selection = hasTextSelection();
  std::int64_t page = 0;
  Range range;
  if (selection) {
    // A target names positions on a single page, so a selection across pages is refused.
    if (textSelection.startPage != textSelection.endPage) return answer(2, "selection-not-editable");
    page = textSelection.startPage;
    range = selectionRangeOnPage(page);
  } else {
    if (textCaret.glyph < 0) return answer(0, "no-text-marked");
    page = textCaret.page;
    range = caretWordRange();
  }
  if (range.count == 0) return answer(0, "no-text-marked");
  // Copied before the edit so that the same caret position can be restored after it.
  const std::int64_t caretPage = textCaret.page, caretGlyph = textCaret.glyph;

  RestyleTarget target;
  int page_id = -1;
  {
    // The glyph table is read only under this lock. What outlives the block is the page record and
    // the target's own values, not the table pointer.
    std::lock_guard lock(*documentMutex);
    if (page < 0 || std::size_t(page) >= pagePlacements.size()) return answer(0, "no-text-marked");
    page_id = pagePlacements[std::size_t(page)].page;
    const PageTextModel* m = glyphTable(int(page));
    if (!m || m->glyphs.empty()) return answer(0, "page-has-no-text");
    // The mark may be older than the table. With 100 glyphs, a range starting at 90 with a count
    // of 20 ends at 110 and is turned away before anything is indexed.
    if (static_cast<std::int64_t>(m->glyphs.size()) < range.start + range.count) return answer(0, "stale-selection");
    target = restyle_target_for_range(*m, range.start, range.start + range.count);
  }
  if (!target.ok) return answer(2, "selection-not-editable");

  pdfw::TextRestyle restyle;
  restyle.op_first = target.startOp;
  restyle.elem_first = target.startElement;
  restyle.byte_first = target.startByte;
  restyle.byte_end = target.endByte;
  restyle.op_last = target.endOp;
  restyle.elem_last = target.endElement;
  // The size is handed over regardless; this flag tells whether it counts.
  restyle.set_size = sizeFlag != 0;
  restyle.size = size;
  if (color) {
    restyle.set_color = true;
    restyle.color = *color;
  }
  if (!family.empty()) {
    restyle.set_font = true;
    restyle.font = family;
  }
  pdfw::WbResult result;
  {
    std::lock_guard lock(*documentMutex);
    result = pdfw::restyle_text(*pdfDoc, page_id, target.oid, restyle);
  }
  if (!result.ok) {
    if (message) *message = result.message.empty() ? pdfw::refusal_name(result.code) : result.message;
    return 2;
  }
  // The edit's lock has been released here. Caches go before the mark is set again, and listeners
  // are told last, when the mark is back in place.
  if (writeBack) reconcileLastStep();
  invalidateCaches();
  if (selection) {
    selectTextRange(page, range);
  } else {
    setTextCaret(caretPage, caretGlyph);
  }
  if (onModelChanged) notifyModelChanged(result.label, false);
  return 1;
}

int Document::restyleMarkedTextFont(const std::string& family, std::string* message) {
  return restyleMarkedText(0, 0, nullptr, family, message);
}

int Document::restyleMarkedTextWith(std::int32_t sizeFlag, double size, bool colorFlag, double red, double green,
                                    double blue, std::string* message) {
  colr::ColorSpec rgb;
  rgb.family = colr::SpecFamily::Rgb;
  // The colour lives on this stack frame, which lasts for the whole call. Without colorFlag a null
  // pointer goes on instead and the components are ignored.
  rgb.comps = {red, green, blue};
  return restyleMarkedText(sizeFlag, size, colorFlag ? &rgb : nullptr, std::string(), message);
}

// -- Style report

std::optional<TextStyleInfo> Document::caretTextStyle() {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  // Held until the return, because `m` and `ga` refer into the document's glyph table.
  std::lock_guard lock(*documentMutex);
  std::int64_t page = 0, a = 0, b = 0;
  if (!hasTextSelection()) {
    if (textCaret.glyph < 0 || textCaret.page < 0) return std::nullopt;
    page = textCaret.page;
    a = textCaret.glyph;
    b = a + 1;
  } else {
    page = textSelection.startPage;
    a = textSelection.startGlyph;
    // The selection's end glyph is inclusive, so glyphs 4 to 9 become a=4, b=10. A selection over
    // several pages is judged by its first glyph alone.
    b = textSelection.startPage == textSelection.endPage ? textSelection.endGlyph + 1 : a + 1;
  }
  if (std::size_t(page) >= pagePlacements.size()) return std::nullopt;
  const PageTextModel* m = glyphTable(int(page));
  if (!m || m->glyphs.empty()) return std::nullopt;
  const std::int64_t n = static_cast<std::int64_t>(m->glyphs.size());
  // A caret may stand behind the last glyph: with n=10 and a=10, the report describes glyph 9. The
  // table is not empty here, so n - 1 is a valid index.
  a = std::min(a, n - 1);
  b = std::min(b, n);

  TextStyleInfo info;
  const TextGlyph& ga = m->glyphs[std::size_t(a)];
  const pdft::TextStyle& s = m->styleOf(ga);
  const std::string font = strip_subset_tag(s);
  for (std::int64_t k = a + 1; k < b; ++k) {
    const TextGlyph& g = m->glyphs[std::size_t(k)];
    // Sizes within 0.05 of the first glyph's count as equal: 12 and 12.04 agree, 12 and 12.1 are
    // mixed.
    if (std::fabs(g.size - ga.size) > 0.05) info.mixedSize = true;
    if (strip_subset_tag(m->styleOf(g)) != font) info.mixedFont = true;
  }
  // This takes the face cache's mutex while the document's is held, so code holding the cache
  // mutex must not wait for the document.
  const FaceInfo f = describe_face(font);
  info.bold = f.bold || s.weight >= 600;
  info.italic = f.italic || s.italic;
  // An installed face keeps its own style name. Otherwise a missing or "Regular" style is rebuilt
  // from the flags, so an unresolved "Foo" of weight 700 reads "Bold".
  if (!f.resolved && (f.style.empty() || f.style == "Regular")) {
    info.style = info.bold && info.italic ? "Bold Italic" : info.bold ? "Bold" : info.italic ? "Italic" : "Regular";
  } else {
    info.style = f.style;
  }
  const pdfc::Paint& paint = s.fill;
  // Only plain device RGB and grey are reported. Named colour spaces, patterns and other kinds
  // leave hasColor unset.
  if (paint.cs_name.empty() && paint.pattern.empty()) {
    if (paint.kind == pdfc::CsSpace::DeviceRGB && paint.comps.size() == 3) {
      info.red = paint.comps[0];
      info.green = paint.comps[1];
      info.blue = paint.comps[2];
      info.hasColor = true;
    } else if (paint.kind == pdfc::CsSpace::DeviceGray && paint.comps.size() == 1) {
      info.red = info.green = info.blue = paint.comps[0];
      info.hasColor = true;
    }
  }
  info.family = f.family;
  info.source = f.source;
  info.resolved = f.resolved;
  // One decimal is kept: 11.96 becomes 12.0.
  info.size = std::round(ga.size * 10) / 10;
  return info;
}

// -- Font names

FaceInfo describe_face(const std::string& fontName) {
  FaceCache& cache = face_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.faces.find(fontName);
    if (it != cache.faces.end()) return it->second;
  }
  FaceInfo f;
  f.source = fontName;
  std::optional<pdft::ResolvedFace> face;
  // Resolved without the cache lock, so other names can be looked up meanwhile. Two threads may
  // resolve the same name, and the later store replaces the earlier.
  if (!fontName.empty()) face = pdft::resolve_face(fontName);
  if (face && !face->family.empty()) {
    f.family = face->family;
    f.style = face->style.empty() ? "Regular" : face->style;
    f.source = face->postscript_name.empty() ? fontName : face->postscript_name;
    f.bold = face->bold;
    f.italic = face->italic;
    f.resolved = true;
  } else {
    f.family = base_family_name(fontName);
    const std::size_t cut = fontName.find_first_of("-,");
    // "Foo-BdIt" gives "Bold Italic"; a name ending in its separator, such as "Foo-", leaves the
    // style empty.
    if (cut != std::string::npos && cut + 1 < fontName.size()) f.style = expand_style_words(fontName.substr(cut + 1));
    // The expanded style is tested too, since "Foo-Bd" contains no bold word until "Bd" is spelt
    // out.
    f.bold = is_bold_face_name(fontName) || is_bold_face_name(f.style);
    f.italic = is_italic_face_name(fontName) || is_italic_face_name(f.style);
    if (f.family.empty()) f.family = fontName;
  }
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.faces[fontName] = f;
  return f;
}

std::string strip_subset_tag(const pdft::TextStyle& style) { return strip_subset_prefix(style.base_font); }

std::string base_family_name(const std::string& name) {
  std::string s = strip_subset_prefix(name);
  const std::size_t cut = s.find_first_of("-,");
  // A separator at the very start does not cut, which would leave an empty family: "Foo-Bold"
  // gives "Foo", "-Foo" stays whole.
  if (cut != std::string::npos && cut > 0) s.resize(cut);
  return s;
}

bool is_bold_face_name(const std::string& name) {
  // Matches anywhere in the name and in any case, so "FooSEMIBOLD" counts as bold.
  for (const char* word :
       {"Bold", "Black", "Heavy", "Semibold", "SemiBold", "Demibold", "DemiBold", "Extrabold", "ExtraBold"})
    if (contains_ignoring_case(name, word)) return true;
  return false;
}

bool is_italic_face_name(const std::string& name) {
  return contains_ignoring_case(name, "Italic") || contains_ignoring_case(name, "Oblique");
}

std::string expand_style_words(const std::string& text) {
  // Plain ASCII ranges, so bytes of multi-byte characters are neither letters nor digits and start
  // no new word.
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::vector<std::string> words;
  std::string word;
  auto close = [&] {
    // Adjacent separators reach this with nothing collected and add no empty word.
    if (word.empty()) return;
    const char* full = spelt_out_style(lower_ascii(word));
    words.push_back(full ? std::string(full) : word);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-' || c == ' ' || c == ',' || c == '_') {
      close();
      continue;
    }
    if (upper(c) && i > 0) {
      const char prev = text[i - 1];
      const bool next_lower = i + 1 < text.size() && lower(text[i + 1]);
      // A capital opens a word after a small letter or digit, or when it ends a run of capitals:
      // "BoldItalic" gives "Bold Italic", "55Rom" gives "55 Roman", "MTBold" gives "MT Bold". The
      // T in "BoldMT" has no small letter after it, so "MT" stays together.
      if (lower(prev) || digit(prev) || (upper(prev) && next_lower)) close();
    }
    word.push_back(c);
  }
  // The last word has no separator after it and would be lost without this call.
  close();
  return join_strings(words, " ");
}

}  // namespace velo
