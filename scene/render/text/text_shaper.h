// Shaping of scene text: HarfBuzz over runs itemised by ICU (BiDi levels with a left-to-right
// base, scripts) and by font (characters the requested face lacks come from the fallback face
// the font manager names). Runs reach a RunHandler in visual order, each positioned where the
// previous one ended; clusters are UTF-8 byte offsets into the shaped text.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/geometry.h"
#include "scene/render/text/text_font.h"

namespace lumofont {
class WebKitCompatFontMgr;
}

namespace svgscene {

// One shaped run as the shaper reports it.
struct RunInfo {
  const TextFont& font;      // the requested font, or a fallback at the same size
  std::uint8_t bidi_level;   // odd for right-to-left
  gfx::Point advance;        // of the whole run
  std::size_t glyph_count;
  std::size_t utf8_begin, utf8_end;  // the run's characters in the shaped text
};

// Where the shaper writes one run: glyph ids, positions (relative to `point`) and, when the
// handler wants them, clusters. Each array holds glyph_count entries.
struct RunBuffer {
  std::uint16_t* glyphs = nullptr;
  gfx::Point* positions = nullptr;
  std::uint32_t* clusters = nullptr;  // may be null
  gfx::Point point;
};

class RunHandler {
 public:
  virtual ~RunHandler() = default;
  virtual RunBuffer run_buffer(const RunInfo& info) = 0;
  virtual void commit_run_buffer(const RunInfo& info) = 0;
};

class TextShaper {
 public:
  // `fallback` names faces for characters the requested face lacks; it may be null.
  explicit TextShaper(std::shared_ptr<const lumofont::WebKitCompatFontMgr> fallback);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  // Shapes the whole text on one line (never wrapped). `kerning` false turns the font's
  // kerning off. Ill-formed UTF-8 is shaped as its sanitised form (U+FFFD), and clusters then
  // refer to that form: callers pass sanitised text. Thread-safe.
  //
  // With a finite `pen_limit`, a text without right-to-left characters may stop once its pen
  // has passed the limit (whole slices of runs are reported, so a little more than needed);
  // false then tells the caller that the text was cut and the pen is not its full advance.
  bool shape(const std::string& utf8, const TextFont& font, RunHandler& handler, bool kerning,
             double pen_limit = HUGE_VAL) const;

  // Shaping calls made on the calling thread so far (every thread counts its own).
  static std::uint64_t calls_on_this_thread();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Byte offsets of the grapheme boundaries of the UTF-8 text: 0, every grapheme start, then the
// text length (only 0 for an empty text).
std::vector<std::size_t> grapheme_boundaries(const std::string& utf8);

}  // namespace svgscene
