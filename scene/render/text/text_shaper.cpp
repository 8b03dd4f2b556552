/*
 * Converts UTF-8 text into glyph runs with HarfBuzz and splits text into grapheme clusters with
 * ICU. Shaping decodes the text, gives each code point a BiDi level, a script and a face, groups
 * equal neighbours into pieces, and hands the pieces to the caller's handler in visual order.
 * HarfBuzz fonts and fallback faces are kept in two maps shared between threads under one mutex,
 * while slow creation and matching happen outside it. Faces that HarfBuzz cannot read go through a
 * simpler path with one glyph per character.
 */
#include "scene/render/text/text_shaper.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>

#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/font_manager.h"
#include "scene/render/text/text_limits.h"

namespace svgscene {

namespace {

// Counts calls, including those that return early for empty text or an unusable font; being per
// thread, it needs no lock.
thread_local std::uint64_t t_shape_calls = 0;

struct HbFontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
using HbFont = std::unique_ptr<hb_font_t, HbFontDeleter>;

struct HbBufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// Deletes the heap-held shared pointer a blob carries, which is what keeps the font bytes alive
// for as long as HarfBuzz uses them.
void release_bytes(void* p) { delete static_cast<gfx::FontBytesPtr*>(p); }

// A HarfBuzz font over the typeface's bytes, scaled to font units, at the typeface's design
// coordinates; null when HarfBuzz finds no glyphs in it (bare CFF, Type 1).
hb_font_t* make_hb_font(const gfx::Typeface& tf) {
  const auto& bytes = tf.bytes();
  if (!bytes || bytes->empty() || bytes->size() > 0x7FFFFFFF) return nullptr;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                                   HB_MEMORY_MODE_READONLY, new gfx::FontBytesPtr(bytes),
                                   release_bytes);
  hb_face_t* face = hb_face_create(blob, unsigned(tf.face_index()));
  // The face holds its own reference to the blob, and later the font to the face, so dropping ours
  // here leaves a single owner, the returned font.
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return nullptr;
  }
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  const int upem = int(hb_face_get_upem(hb_font_get_face(font)));
  // Advances then come out in design units, so one cached font serves every text size and the
  // caller multiplies by size over units per em.
  hb_font_set_scale(font, upem, upem);
  if (!tf.variations().empty()) {
    std::vector<float> coords;
    // Coordinates are passed by position without axis tags, so their order has to match the font's
    // axes.
    for (const auto& v : tf.variations()) coords.push_back(float(v.value));
    hb_font_set_var_coords_design(font, coords.data(), unsigned(coords.size()));
  }
  // The font is shared between threads through the cache, so it must not change after this point.
  hb_font_make_immutable(font);
  return font;
}

// Characters that stay in the face of the character before them (marks, joiners, variation
// selectors), so a cluster is never split between faces.
bool follows_previous_face(char32_t cp) {
  if (cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  const int8_t t = u_charType(UChar32(cp));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK;
}

// Controls and invisible formatting characters: no face is looked for them.
bool needs_no_face(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// Whether anything in the text can give a right-to-left level (Hebrew and later blocks that
// hold right-to-left scripts, and the explicit controls); otherwise BiDi analysis is skipped.
bool may_be_rtl(char32_t cp) {
  // A true result only allows the BiDi analysis, which still decides the real levels; it also
  // turns off early stopping in shape().
  if (cp < 0x0590) return false;
  if (cp <= 0x08FF) return true;                     // Hebrew, Arabic, Syriac, Thaana, NKo...
  if (cp == 0x200F || cp == 0x202B || cp == 0x202E || cp == 0x2067) return true;
  if (cp >= 0xFB1D && cp <= 0xFDFF) return true;     // presentation forms
  if (cp >= 0xFE70 && cp <= 0xFEFF) return true;
  if (cp >= 0x10800 && cp <= 0x10FFF) return true;   // historic right-to-left scripts
  if (cp >= 0x1E800 && cp <= 0x1EFFF) return true;
  return false;
}

// A stretch of code points with the same level, script and face, the unit HarfBuzz can shape in
// one call; end is exclusive and face indexes the list of faces built during shaping.
struct Piece {
  std::size_t begin, end;  // code point indexes
  std::uint8_t level;
  UScriptCode script;
  std::uint16_t face;
};

}  // namespace

struct TextShaper::Impl {
  std::shared_ptr<const lumofont::WebKitCompatFontMgr> mgr;
  std::mutex mutex;  // guards the two maps below; a leaf lock
  struct FontEntry {
    gfx::TypefacePtr typeface;
    hb_font_t* font = nullptr;  // owned; null when HarfBuzz cannot read the face
  };
  std::unordered_map<std::uint64_t, FontEntry> fonts;
  std::unordered_map<std::uint64_t, gfx::TypefacePtr> fallbacks;  // (style, code point) -> face or null

  ~Impl() { clear_fonts(); }
  void clear_fonts() {
    for (auto& [id, e] : fonts)
      if (e.font) hb_font_destroy(e.font);
    fonts.clear();
  }

  // The typeface's HarfBuzz font with a reference of the caller's own; null for faces HarfBuzz
  // cannot read.
  HbFont font_for(const gfx::TypefacePtr& tf) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = fonts.find(tf->unique_id());
      if (it != fonts.end()) return HbFont(it->second.font ? hb_font_reference(it->second.font) : nullptr);
    }
    // The font is built without the lock so other threads are not held up. Two threads may
    // therefore build the same one; emplace keeps the first and the loser's copy is destroyed
    // below.
    hb_font_t* made = make_hb_font(*tf);
    std::lock_guard<std::mutex> lock(mutex);
    if (fonts.size() >= text_limits::kShaperFontEntries) clear_fonts();  // holders keep their references
    auto [it, fresh] = fonts.emplace(tf->unique_id(), FontEntry{tf, made});
    if (!fresh && made) hb_font_destroy(made);  // another thread made it first
    return HbFont(it->second.font ? hb_font_reference(it->second.font) : nullptr);
  }

  gfx::TypefacePtr fallback_for(char32_t cp, const pdft::FontStyle& style) {
    if (!mgr) return nullptr;
    // Code points fit in 21 bits, so weight starts at bit 21 with ten bits, width at bit 31 with
    // four, and slant at bit 35.
    const std::uint64_t key = std::uint64_t(cp) | std::uint64_t(style.weight & 0x3FF) << 21 |
                              std::uint64_t(style.width & 0xF) << 31 | std::uint64_t(style.slant) << 35;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = fallbacks.find(key);
      if (it != fallbacks.end()) return it->second;
    }
    gfx::TypefacePtr tf = mgr->match_family_style_character("", style, {}, cp);
    std::lock_guard<std::mutex> lock(mutex);
    if (fallbacks.size() >= text_limits::kFallbackEntries) fallbacks.clear();
    // A null result is stored too, so a character without a fallback is not searched for again
    // until the map is cleared.
    fallbacks[key] = tf;
    return tf;
  }
};

TextShaper::TextShaper(std::shared_ptr<const lumofont::WebKitCompatFontMgr> fallback) : impl_(new Impl) {
  impl_->mgr = std::move(fallback);
}

TextShaper::~TextShaper() = default;

std::uint64_t TextShaper::calls_on_this_thread() { return t_shape_calls; }

bool TextShaper::shape(const std::string& input, const TextFont& font, RunHandler& handler, bool kerning,
                       double pen_limit) const {
  ++t_shape_calls;
  // Nothing to draw counts as complete: false is kept for stopping at the pen limit.
  if (input.empty() || !font.typeface || !std::isfinite(font.size) || font.size <= 0) return true;
  std::string sanitized;
  const std::string* src = &input;
  if (!velo::utf8_is_valid(input)) {
    // From here on, byte offsets, including the clusters given to the handler, refer to this
    // sanitized copy.
    sanitized = velo::utf8_sanitize(input);
    src = &sanitized;
  }
  std::size_t length = src->size();
  if (length > text_limits::kMaxShapedText) {
    // If the first byte left out is a continuation byte, the cut lies inside a character, so it
    // moves back to that character's lead byte. Text beyond the cut is dropped and the result is
    // not false for it.
    length = text_limits::kMaxShapedText;
    while (length > 0 && (std::uint8_t((*src)[length]) & 0xC0) == 0x80) --length;  // whole code points only
  }
  const std::string& text = *src;

  // Code points with their byte offsets.
  std::vector<std::uint32_t> offsets;
  std::vector<char32_t> cps;
  offsets.reserve(length + 1);
  cps.reserve(length);
  bool rtl_possible = false;
  for (std::size_t i = 0; i < length;) {
    char32_t cp = 0;
    const std::size_t n = velo::utf8_decode_at(text, i, cp);
    offsets.push_back(std::uint32_t(i));
    cps.push_back(cp);
    rtl_possible = rtl_possible || may_be_rtl(cp);
    // Stepping by at least one byte guarantees the loop ends even if nothing was decoded.
    i += n ? n : 1;
  }
  // The extra entry gives the last piece an end offset, since offsets[p.end] is read with p.end
  // equal to count.
  offsets.push_back(std::uint32_t(length));
  const std::size_t count = cps.size();
  if (count == 0) return true;

  // BiDi levels, base left to right.
  std::vector<std::uint8_t> levels(count, 0);
  if (rtl_possible) {
    // ICU works in UTF-16, so unit_to_cp maps units back to code points. U+1F600 becomes D83D DE00
    // and adds two entries with the same index.
    std::vector<UChar> u16;
    std::vector<std::uint32_t> unit_to_cp;
    u16.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t cp = cps[i];
      if (cp >= 0x10000) {
        u16.push_back(UChar(0xD800 + ((cp - 0x10000) >> 10)));
        u16.push_back(UChar(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        unit_to_cp.push_back(std::uint32_t(i));
      } else {
        u16.push_back(UChar(cp));
      }
      unit_to_cp.push_back(std::uint32_t(i));
    }
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(u16.size()), 0, &err);
    if (U_SUCCESS(err)) ubidi_setPara(bidi, u16.data(), int32_t(u16.size()), 0, nullptr, &err);
    const UBiDiLevel* unit_levels = U_SUCCESS(err) ? ubidi_getLevels(bidi, &err) : nullptr;
    if (U_SUCCESS(err) && unit_levels) {
      // Walking backwards lets the first unit of a surrogate pair write last, so its level is
      // kept. If ICU fails, the levels stay 0 and the text is laid out left to right.
      for (std::size_t u = u16.size(); u-- > 0;) levels[unit_to_cp[u]] = unit_levels[u];
    }
    if (bidi) ubidi_close(bidi);
  }

  // Scripts: common and inherited characters take the script around them.
  std::vector<std::int16_t> scripts(count, std::int16_t(USCRIPT_COMMON));
  {
    // In "(abc) " the opening bracket waits in pending until "a" makes it Latin, and the closing
    // bracket and space take Latin from last. Text with no script of its own stays common.
    UScriptCode last = USCRIPT_INVALID_CODE;
    std::size_t pending = 0;  // leading characters without a script of their own
    for (std::size_t i = 0; i < count; ++i) {
      UErrorCode err = U_ZERO_ERROR;
      UScriptCode s = uscript_getScript(UChar32(cps[i]), &err);
      const bool neutral = U_FAILURE(err) || s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_UNKNOWN;
      if (neutral) {
        if (last != USCRIPT_INVALID_CODE) scripts[i] = std::int16_t(last);
        else ++pending;
        continue;
      }
      if (last == USCRIPT_INVALID_CODE)
        for (std::size_t j = 0; j < pending; ++j) scripts[j] = std::int16_t(s);
      last = s;
      scripts[i] = std::int16_t(s);
    }
  }

  // Faces: the requested one where it has the character, else a fallback that has it.
  std::vector<gfx::TypefacePtr> faces{font.typeface};
  std::vector<HbFont> hb_fonts;
  hb_fonts.push_back(impl_->font_for(font.typeface));
  // Asks the same source that will later produce the glyphs, HarfBuzz or the face's charmap, so a
  // face is not chosen for a character it would then fail to map.
  auto has_glyph = [&](std::size_t face, char32_t cp) {
    if (hb_fonts[face]) {
      hb_codepoint_t g = 0;
      return hb_font_get_nominal_glyph(hb_fonts[face].get(), hb_codepoint_t(cp), &g) && g != 0;
    }
    return faces[face]->glyph_for_char(std::uint32_t(cp)) != 0;
  };
  std::vector<std::uint16_t> face_of(count, 0);
  {
    bool have_style = false;
    pdft::FontStyle style;
    // Index 0 is the requested face, so 0 here means no fallback yet. Trying the last fallback
    // first keeps neighbouring characters in one piece and avoids a lookup.
    std::size_t last_fallback = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t cp = cps[i];
      if (i > 0 && follows_previous_face(cp)) {
        face_of[i] = face_of[i - 1];
        continue;
      }
      if (needs_no_face(cp) || has_glyph(0, cp)) continue;
      if (last_fallback && has_glyph(last_fallback, cp)) {
        face_of[i] = std::uint16_t(last_fallback);
        continue;
      }
      // Face indexes are stored in 16 bits; past that, characters stay with the requested face.
      if (faces.size() >= 0xFFFF) continue;
      if (!have_style) {
        style = pdft::typeface_style(*font.typeface);
        have_style = true;
      }
      gfx::TypefacePtr fb = impl_->fallback_for(cp, style);
      if (!fb) continue;
      std::size_t index = 0;
      for (std::size_t f = 1; f < faces.size() && !index; ++f)
        if (faces[f] == fb) index = f;
      if (!index) {
        faces.push_back(fb);
        hb_fonts.push_back(impl_->font_for(fb));
        index = faces.size() - 1;
      }
      // The matched face is checked as well; if it lacks the character, the requested face stays
      // and shows its missing glyph.
      if (!has_glyph(index, cp)) continue;
      face_of[i] = std::uint16_t(index);
      last_fallback = index;
    }
  }

  // Pieces in logical order, then in visual order.
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i + 1;
    while (j < count && levels[j] == levels[i] && scripts[j] == scripts[i] && face_of[j] == face_of[i]) ++j;
    pieces.push_back(Piece{i, j, levels[i], UScriptCode(scripts[i]), face_of[i]});
    i = j;
  }
  // Entry n is the logical index of the piece drawn nth: levels 0, 1, 1, 0 give the order 0, 2, 1,
  // 3.
  std::vector<int32_t> visual(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) visual[i] = int32_t(i);
  if (rtl_possible && pieces.size() > 1) {
    std::vector<UBiDiLevel> piece_levels;
    for (const Piece& p : pieces) piece_levels.push_back(p.level);
    ubidi_reorderVisual(piece_levels.data(), int32_t(pieces.size()), visual.data());
  }

  // Long pieces are shaped in slices, cut after a space where one is near: HarfBuzz's buffers
  // then stay small, and a text far longer than the visible line can stop early.
  auto slices_of = [&](const Piece& p) {
    std::vector<Piece> out;
    // With a slice size of 8, "abcde fgh" is cut after the space into "abcde " and "fgh". The
    // search for a space goes back half a slice at most, so slices do not become tiny.
    for (std::size_t b = p.begin; b < p.end;) {
      std::size_t e = std::min(p.end, b + text_limits::kShapeSlice);
      if (e < p.end) {
        std::size_t cut = e;
        while (cut > b + text_limits::kShapeSlice / 2 && cps[cut - 1] != ' ') --cut;
        if (cps[cut - 1] != ' ') {
          // Staying above b + 1 keeps each slice at least one code point long, so the loop always
          // advances.
          cut = e;
          while (cut > b + 1 && follows_previous_face(cps[cut])) --cut;  // never split a cluster's marks off
        }
        e = cut;
      }
      out.push_back(Piece{b, e, p.level, p.script, p.face});
      b = e;
    }
    // Right-to-left slices are emitted last first, because the pen moves left to right through
    // visual order.
    if (p.level & 1) std::reverse(out.begin(), out.end());
    return out;
  };
  // Stopping early is sound only when the pen never comes back: no right-to-left text.
  const bool may_stop = !rtl_possible && std::isfinite(pen_limit);

  std::unique_ptr<hb_buffer_t, HbBufferDeleter> buffer(hb_buffer_create());
  hb_feature_t kern_off{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
  std::vector<std::uint16_t> glyphs;
  std::vector<gfx::Point> positions;
  std::vector<std::uint32_t> clusters;
  double line_pen = 0;
  for (int32_t vi : visual) {
    for (const Piece& p : slices_of(pieces[std::size_t(vi)])) {
      // Checked before each slice, so glyphs already delivered may reach past the limit, and false
      // means at least one slice was left unshaped.
      if (may_stop && line_pen > pen_limit) return false;
      const gfx::TypefacePtr& tf = faces[p.face];
      TextFont run_font = font;
      run_font.typeface = tf;
      const bool rtl = (p.level & 1) != 0;
      const std::size_t b = offsets[p.begin], e = offsets[p.end];
      glyphs.clear();
      positions.clear();
      clusters.clear();
      double pen = 0;
      if (hb_fonts[p.face]) {
        hb_font_t* hf = hb_fonts[p.face].get();
        const double k = font.size / double(hb_face_get_upem(hb_font_get_face(hf)));
        hb_buffer_clear_contents(buffer.get());
        // The whole text is passed with the slice as a range, so HarfBuzz sees the neighbouring
        // characters, which Arabic joining needs, and clusters come back as byte offsets into the
        // full text.
        hb_buffer_add_utf8(buffer.get(), text.data(), int(length), unsigned(b), int(e - b));
        hb_buffer_set_direction(buffer.get(), rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer.get(), hb_script_from_string(uscript_getShortName(p.script), -1));
        hb_buffer_set_language(buffer.get(), hb_language_get_default());
        int flags = HB_BUFFER_FLAG_DEFAULT;
        // Only the real ends of the text are marked; a slice border inside it must not look like a
        // beginning or an end.
        if (b == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (e == length) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(buffer.get(), hb_buffer_flags_t(flags));
        hb_shape(hf, buffer.get(), kerning ? nullptr : &kern_off, kerning ? 0 : 1);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), nullptr);
        for (unsigned g = 0; g < n; ++g) {
          // Glyph ids are kept in 16 bits, so larger ones become glyph 0.
          glyphs.push_back(info[g].codepoint <= 0xFFFF ? std::uint16_t(info[g].codepoint) : 0);
          // At size 20 with 1000 units per em, k is 0.02, so an advance of 500 moves the pen 10,
          // or 5 after a scale_x of 0.5. HarfBuzz's y points up and the output's down, hence the
          // minus sign.
          positions.push_back(gfx::Point{(pen + pos[g].x_offset * k) * font.scale_x, -pos[g].y_offset * k});
          clusters.push_back(info[g].cluster);
          pen += pos[g].x_advance * k;
        }
      } else {
        // A face HarfBuzz cannot read: one glyph per character from the face's own charmap.
        const double k = font.size / double(tf->units_per_em());
        for (std::size_t c = 0; c < p.end - p.begin; ++c) {
          // Right-to-left pieces are read from their last character so that glyphs come out in
          // visual order, as HarfBuzz delivers them.
          const std::size_t ci = rtl ? p.end - 1 - c : p.begin + c;
          const std::uint16_t g = tf->glyph_for_char(std::uint32_t(cps[ci]));
          glyphs.push_back(g);
          positions.push_back(gfx::Point{pen * font.scale_x, 0});
          clusters.push_back(offsets[ci]);
          pen += tf->advance(g) * k;
        }
      }
      if (glyphs.empty()) continue;
      const RunInfo info{run_font, p.level, gfx::Point{pen * font.scale_x, 0}, glyphs.size(), b, e};
      RunBuffer rb = handler.run_buffer(info);
      for (std::size_t g = 0; g < glyphs.size(); ++g) {
        if (rb.glyphs) rb.glyphs[g] = glyphs[g];
        // Positions are relative to this run's start, so the origin supplied by the handler is
        // added. Each array is optional, and a null one is skipped.
        if (rb.positions) rb.positions[g] = gfx::Point{rb.point.x + positions[g].x, rb.point.y + positions[g].y};
        if (rb.clusters) rb.clusters[g] = clusters[g];
      }
      handler.commit_run_buffer(info);
      // The running total includes scale_x, so it is in the same units as pen_limit.
      line_pen += pen * font.scale_x;
    }
  }
  return true;
}

// Returns byte offsets in rising order, from 0 to the text's size: "e" with a combining acute,
// then "x", gives 0, 3, 4. Empty text gives just 0.
std::vector<std::size_t> grapheme_boundaries(const std::string& utf8) {
  std::vector<std::size_t> out{0};
  if (utf8.empty()) return out;
  struct BreakDeleter {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
  };
  // One iterator per thread: opening one costs more than walking a short text.
  thread_local std::unique_ptr<UBreakIterator, BreakDeleter> iter = [] {
    // Runs once per thread; if opening fails, the null iterator stays and that thread uses the
    // code point fallback below.
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
    if (U_FAILURE(err)) {
      if (b) ubrk_close(b);
      b = nullptr;
    }
    return std::unique_ptr<UBreakIterator, BreakDeleter>(b);
  }();
  bool done = false;
  if (iter && utf8.size() <= std::size_t(INT32_MAX)) {
    UErrorCode err = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &err);
    if (U_SUCCESS(err)) ubrk_setUText(iter.get(), ut, &err);
    if (U_SUCCESS(err)) {
      // The two ends are left out here because 0 is already in the list and the size is added
      // after the loop.
      for (int32_t b = ubrk_first(iter.get()); b != UBRK_DONE; b = ubrk_next(iter.get()))
        if (b > 0 && std::size_t(b) < utf8.size()) out.push_back(std::size_t(b));
      out.push_back(utf8.size());
      done = true;
    }
    // The iterator must not keep pointing at this text.
    UErrorCode reset = U_ZERO_ERROR;
    ubrk_setText(iter.get(), nullptr, 0, &reset);
    if (ut) utext_close(ut);
  }
  if (!done) {
    // Without ICU, each code point becomes its own cluster, so the same example gives 0, 1, 3, 4.
    // A stray byte counts as one, and the clamp keeps a truncated sequence within the text.
    out.assign(1, 0);
    for (std::size_t i = 0; i < utf8.size();) {
      const std::uint8_t lead = std::uint8_t(utf8[i]);
      const std::size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
      i = std::min(i + n, utf8.size());
      out.push_back(i);
    }
  }
  return out;
}

}  // namespace svgscene
