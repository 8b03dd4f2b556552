// The page probe: replays one page without drawing and reports the glyph outlines that a
// range of operators shows, or only their bounds. Used by the projection, the write-back and
// the object tools to learn what each text object covers.
//
// A probe belongs to one thread and points into the document's page record: hold the
// document's mutex for its whole life and destroy it before the page is edited or re-parsed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pdf/interp/interp.h"
#include "platform/gfx/canvas.h"

namespace pdfi {

// Filled by text showing while a traced range runs. `reason` is one of the literal strings
// "text-outline", "text-tr-mode", "text-pattern-paint", "text-multi-paint", "text-type3";
// the first one set wins.
struct ProbeCapture {
  // Without outlines only `bounds` and `points` are gathered, from each glyph's hull: a page of
  // prose holds megabytes of outline points for a box.
  bool outlines = true;
  gfx::Path path;  // probe device space: PDF units, top-left origin, y down
  bool has_bounds = false;
  gfx::Rect bounds;
  std::size_t points = 0;  // the points `path` would hold
  bool unsupported = false;
  const char* reason = nullptr;
  bool has_glyphs = false;
  bool paint_seen = false;
  gfx::Color4f color{0, 0, 0, 1};
  bool pattern = false;
  float alpha = 1;
  std::int32_t blend = 3;
  std::int64_t mask_count = 0;
  std::size_t glyphs = 0;  // outlines appended (bounded)
};

// What a trace gathers: the outlines as one path, or only what that path's bounds and point
// count would be.
enum class Trace { Outlines, Bounds };

// Result of a trace. When ok, `has_outline` says whether any glyph outline was shown, `bounds`
// (set only then) are its points' bounds and `points` their count; `path` holds the outlines
// themselves for Trace::Outlines. `stopped`: the probe's safe point ended it (not ok), and
// every later trace of the probe ends so too.
struct OpsShape {
  bool ok = false;
  bool stopped = false;
  const char* reason = nullptr;
  bool has_outline = false;
  gfx::Rect bounds;
  std::size_t points = 0;
  gfx::Path path;
};

class PageProbe {
 public:
  // Always returns a probe; it is ready only for a valid page whose content parses.
  // `safe_point` (when set) is asked between the operators replayed, as by a draw: a page's text
  // traced glyph by glyph takes milliseconds, and a waiting locker is let in meanwhile.
  static std::unique_ptr<PageProbe> create(pdfm::Doc& doc, int page, const std::function<bool()>& safe_point = {});
  ~PageProbe();
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;

  static bool ready(const std::unique_ptr<PageProbe>& probe);
  // Outlines of the text shown by operators [first, last), or their bounds alone. Ranges must
  // come in ascending order without reaching back before the end of the previous one; otherwise
  // (or when not ready) the result is not ok and has no reason.
  static OpsShape trace_ops(std::unique_ptr<PageProbe>& probe, int first, int last, Trace what = Trace::Outlines);

  // Counters of everything replayed so far.
  const RenderInfo& stats() const;

 private:
  PageProbe() = default;
  pdfm::Doc* doc_ = nullptr;
  int page_ = -1;
  // Destroyed in reverse order: scope, interpreter, canvas.
  std::unique_ptr<gfx::Canvas> canvas_;
  std::unique_ptr<Interp> interp_;
  Resources scope_;
  const pdfc::ContentList* content_ = nullptr;
  int cursor_ = 0;
  bool ready_ = false;
  bool halted_ = false;  // the safe point ended the replay
};

std::unique_ptr<PageProbe> make_page_probe(pdfm::Doc& doc, int page, const std::function<bool()>& safe_point = {});

}  // namespace pdfi
