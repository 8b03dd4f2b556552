// The four collectors of shaper output that the text layout uses (internal to scene text).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/typeface.h"
#include "scene/render/text/text_shaper.h"

namespace svgscene {

// A text blob: glyph runs positioned relative to the blob's origin.
using GlyphBlob = std::vector<gfx::GlyphRun>;

// Glyphs written straight into a blob, from a pen the caller sets and reads back.
class BaselineRunHandler final : public RunHandler {
 public:
  RunBuffer run_buffer(const RunInfo& info) override;
  void commit_run_buffer(const RunInfo& info) override;
  GlyphBlob blob;
  gfx::Point pen;
};

// One shaped run kept for reuse: font, glyphs, positions relative to the text's start, and
// clusters (so that spacing and placement can reuse cached shaping too).
struct CapturedRun {
  TextFont font;
  std::vector<std::uint16_t> glyphs;
  std::vector<gfx::Point> positions;
  std::vector<std::uint32_t> clusters;
};

class CapturingRunHandler final : public RunHandler {
 public:
  RunBuffer run_buffer(const RunInfo& info) override;
  void commit_run_buffer(const RunInfo& info) override;
  std::vector<CapturedRun> runs;
  gfx::Point advance;
};

struct CollectedGlyph {
  std::uint16_t glyph = 0;
  double x = 0, y = 0;
  std::uint32_t cluster = 0;  // byte offset of the glyph's first character in the shaped text
};

struct CollectedRun {
  TextFont font;
  std::vector<CollectedGlyph> glyphs;
};

// Handlers that read a run's glyphs, positions and clusters from scratch buffers once the
// shaper has filled them; positions are relative to where the pen stood.
class ScratchRunHandler : public RunHandler {
 public:
  RunBuffer run_buffer(const RunInfo& info) override;
  gfx::Point pen;

 protected:
  std::vector<std::uint16_t> glyphs_;
  std::vector<gfx::Point> positions_;
  std::vector<std::uint32_t> clusters_;
};

// Runs with glyph clusters, for spacing and placement after shaping; the pen carries on across
// several shaping calls.
class CollectRunHandler final : public ScratchRunHandler {
 public:
  void commit_run_buffer(const RunInfo& info) override;
  std::vector<CollectedRun> runs;
};

struct MeasuredGlyph {
  double x = 0;
  double advance = 0;  // to the next glyph of the run, or to the run's end for its last glyph
  std::uint32_t cluster = 0;
};

class MeasuringRunHandler final : public ScratchRunHandler {
 public:
  void commit_run_buffer(const RunInfo& info) override;
  std::vector<MeasuredGlyph> glyphs;
  TextFont last_font;
  bool has_run = false;
};

}  // namespace svgscene
