// svgscene::TextLayout: the text context of the scene renderer. It owns the font manager through
// which every typeface of scene text is found, the shaper, and the caches that make repeated
// drawing cheap: typefaces by request, shaped plain text by font and text.
//
// Threads: every operation may be called from any thread. The typeface and shaped-run caches
// are guarded by the caches' mutex; the one-entry cache of the last font is kept per thread,
// and the anti-alias edging travels with each font request rather than living in the layout.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gfx/typeface.h"
#include "scene/render/text/text_font.h"

namespace gfx {
class Canvas;
}
namespace pdft {
class PlatformFontMgr;
}
namespace lumofont {
class WebKitCompatFontMgr;
}

namespace svgscene {

class RunHandler;
class TextShaper;
struct CapturedRun;
struct TextChunk;
struct TextPathGeometry;
struct TextPathSettings;

// Plain text shaped once: its runs with positions relative to the text's start, and the total
// advance. Shared and immutable, so a holder keeps it however the cache changes.
struct ShapedRunEntry {
  std::vector<CapturedRun> runs;
  gfx::Point advance;
};
using ShapedRunPtr = std::shared_ptr<const ShapedRunEntry>;

struct GraphemeExtent {
  std::uint64_t start = 0, end = 0;  // byte range in the UTF-8 text
  double x0 = 0, x1 = 0;             // extent along the line
};

struct TextMeasurement {
  std::vector<GraphemeExtent> graphemes;
  double advance = 0;
  double ascent = 0;   // negative, above the baseline
  double descent = 0;  // positive, below the baseline
};

struct TextLayoutCaches {
  std::mutex mutex;  // guards everything below
  std::unordered_map<std::string, ShapedRunPtr> shaped;
  std::size_t shaped_bytes = 0;
  std::list<std::pair<std::string, gfx::TypefacePtr>> typefaces;  // most recently used first
  std::unordered_map<std::string, std::list<std::pair<std::string, gfx::TypefacePtr>>::iterator> typeface_index;

  // A hit (null typefaces included) moves the entry to the front.
  bool find_typeface(const std::string& key, gfx::TypefacePtr& out);
  void store_typeface(const std::string& key, gfx::TypefacePtr typeface);
};

class TextLayout {
 public:
  // Over the process-wide platform font manager.
  TextLayout();
  // Over the given platform font manager; a null one makes a layout that is not ready.
  explicit TextLayout(std::shared_ptr<pdft::PlatformFontMgr> platform);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Font manager and shaper both present. When false, typeface_for gives null, font_for a font
  // without typeface and measure an empty result; the registry operations work regardless.
  bool ready() const;

  TextFont font_for(const TextFontSpec& request, bool antialias = true) const;
  gfx::TypefacePtr typeface_for(const TextFontSpec& request) const;

  // Shaped plain text from the cache, shaping it on a miss; null for an empty text, a text
  // the shaper turns into nothing, or when not ready. Texts longer than the cache takes are
  // shaped and returned without being stored.
  ShapedRunPtr cached_run(const TextFont& font, const std::string& utf8, bool kerning) const;
  // One call of the shaper over the whole text; with a finite pen limit it may stop early
  // (TextShaper::shape) and then returns false.
  bool shape(const std::string& utf8, const TextFont& font, RunHandler& handler, bool kerning,
             double pen_limit = HUGE_VAL) const;
  // Advance, ascent, descent and the extent of every grapheme of the text in the request's font,
  // with its letter and word spacing and its scales applied. Ill-formed UTF-8 is measured as
  // its sanitised form (U+FFFD), to which the byte ranges then refer.
  TextMeasurement measure(const std::string& utf8, const TextFontSpec& request, bool antialias = true) const;

  // Draws laid-out chunks (text_element.h) and returns the number of glyph runs drawn; 0 when
  // not ready.
  int draw_chunks(gfx::Canvas& canvas, const std::vector<TextChunk>& chunks) const;
  // Draws one flattened chunk along a path (text_path.h); returns the number of glyphs drawn.
  int draw_on_path(gfx::Canvas& canvas, const TextChunk& chunk, const TextPathGeometry& path,
                   const TextPathSettings& settings) const;

  // The process-wide registry (font_registry.h); the layout called on plays no part.
  void register_font(const std::string& name, gfx::TypefacePtr typeface);
  std::int64_t unregister_fonts(const std::string& prefix);
  void register_family(const std::string& name, gfx::TypefacePtr typeface) { register_font(name, std::move(typeface)); }
  std::int64_t remove_family_prefix(const std::string& prefix) { return unregister_fonts(prefix); }

  const lumofont::WebKitCompatFontMgr* font_manager() const { return mgr_.get(); }
  TextLayoutCaches& caches() const { return *caches_; }

 private:
  std::shared_ptr<lumofont::WebKitCompatFontMgr> mgr_;
  std::unique_ptr<TextShaper> shaper_;
  std::unique_ptr<TextLayoutCaches> caches_;
  std::uint64_t serial_;  // tells layouts apart in the per-thread last-font cache
};

// The renderer's layout: one per process, made on first use, never destroyed.
TextLayout& text_layout_instance();

// The typeface cache key of a request with its normalised weight, width class and slant.
std::string typeface_cache_key(const TextFontSpec& request, int weight, int width_class, int slant);

// Whether the typeface has a 'wdth' axis reaching at least 50.
bool has_width_axis(const gfx::Typeface* typeface);

}  // namespace svgscene
