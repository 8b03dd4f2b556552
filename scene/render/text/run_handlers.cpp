/*
 * Lends the shaper buffers to fill and turns each filled run into what its handler keeps.
 * run_buffer sizes the buffers to the run's glyph count and passes on the current pen;
 * commit_run_buffer then moves that pen by the run's advance, so it must follow once per run. Two
 * handlers let the shaper write straight into their stored result, while the other two share
 * scratch buffers and copy out on commit.
 */
#include "scene/render/text/run_handlers.h"

namespace svgscene {

namespace {

gfx::GlyphRun empty_run(const TextFont& font, std::size_t count) {
  gfx::GlyphRun run;
  run.typeface = font.typeface;
  run.size = font.size;
  run.scale_x = font.scale_x;
  run.skew_x = font.skew_x;
  run.glyphs.assign(count, 0);
  run.positions.assign(count, gfx::Point{});
  return run;
}

}  // namespace

RunBuffer BaselineRunHandler::run_buffer(const RunInfo& info) {
  blob.push_back(empty_run(info.font, info.glyph_count));
  // A glyph run has no place for clusters, hence the null pointer.
  return RunBuffer{blob.back().glyphs.data(), blob.back().positions.data(), nullptr, pen};
}

void BaselineRunHandler::commit_run_buffer(const RunInfo& info) {
  pen.x += info.advance.x;
  pen.y += info.advance.y;
}

RunBuffer CapturingRunHandler::run_buffer(const RunInfo& info) {
  runs.push_back(CapturedRun{info.font, std::vector<std::uint16_t>(info.glyph_count),
                             std::vector<gfx::Point>(info.glyph_count), std::vector<std::uint32_t>(info.glyph_count)});
  CapturedRun& r = runs.back();
  return RunBuffer{r.glyphs.data(), r.positions.data(), r.clusters.data(), advance};
}

void CapturingRunHandler::commit_run_buffer(const RunInfo& info) {
  advance.x += info.advance.x;
  advance.y += info.advance.y;
}

RunBuffer ScratchRunHandler::run_buffer(const RunInfo& info) {
  // The next run overwrites these buffers, so a derived handler has to copy what it needs in its
  // commit.
  glyphs_.assign(info.glyph_count, 0);
  positions_.assign(info.glyph_count, gfx::Point{});
  clusters_.assign(info.glyph_count, 0);
  return RunBuffer{glyphs_.data(), positions_.data(), clusters_.data(), pen};
}

void CollectRunHandler::commit_run_buffer(const RunInfo& info) {
  CollectedRun run{info.font, {}};
  run.glyphs.reserve(glyphs_.size());
  for (std::size_t i = 0; i < glyphs_.size(); ++i)
    run.glyphs.push_back(CollectedGlyph{glyphs_[i], positions_[i].x, positions_[i].y, clusters_[i]});
  runs.push_back(std::move(run));
  pen.x += info.advance.x;
  pen.y += info.advance.y;
}

void MeasuringRunHandler::commit_run_buffer(const RunInfo& info) {
  // Taken before the pen moves. Positions already include the pen: with pen 10, advance 12 and
  // glyphs at 10 and 15, the advances come out as 5 and 7.
  const double end = pen.x + info.advance.x;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const double x = positions_[i].x;
    const double next = i + 1 < positions_.size() ? positions_[i + 1].x : end;
    glyphs.push_back(MeasuredGlyph{x, next - x, clusters_[i]});
  }
  pen.x += info.advance.x;
  pen.y += info.advance.y;
  last_font = info.font;
  has_run = true;
}

}  // namespace svgscene
