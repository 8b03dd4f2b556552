// A console conversation formatted for drawing: blocks from a small Markdown subset (headings,
// bullets, fenced code, inline code, bold, links), wrapped into lines for a width, measured, and
// drawn into a scrolled band with the rectangles of the links collected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "services/ai/palette_parts.h"
#include "services/ai/transcript.h"

namespace veloui {

enum class TranscriptBlockKind : int { Paragraph = 0, Bullet = 1, Heading1 = 2, Heading2 = 3, Heading3 = 4, Code = 5, Gap = 6 };

struct TextSpan {
  std::string text;
  bool code = false;
  bool bold = false;
  std::string url;
};

struct TranscriptBlock {
  TranscriptBlockKind kind = TranscriptBlockKind::Paragraph;
  veloai::ChatRole role = veloai::ChatRole::Info;
  std::vector<TextSpan> spans;
  bool ends_entry = false;
};

struct TextRun {
  std::string text;
  double x = 0, width = 0;
  bool monospace = false, bold = false;
  double size = 0;
  std::string url;
};

struct TranscriptLine {
  std::vector<TextRun> runs;
  double height = 0;
};

struct BlockStyle {
  double size = 0, line_height = 0, space_before = 0, space_after = 0;
  bool monospace = false, bold = false;
};

struct LinkRegion {
  double x = 0, y = 0, width = 0, height = 0;
  std::string url;
};

std::vector<TranscriptBlock> layout_transcript(const std::vector<veloai::ChatEntry>& entries);
BlockStyle block_style(const TranscriptBlock& block);
std::vector<TextSpan> parse_inline(const std::string& text);
std::vector<TranscriptLine> wrap_block(const TranscriptBlock& block, double width, double scale, double indent,
                                       AiPaintKit& kit);
double transcript_height(const std::vector<TranscriptBlock>& blocks, double width, double scale, AiPaintKit& kit);
void draw_transcript(gfx::Canvas& canvas, double scale, const std::vector<TranscriptBlock>& blocks, double width,
                     double top, double view_height, double offset, std::vector<LinkRegion>* links, AiPaintKit& kit);
std::vector<std::string> split_lines(const std::string& text);
// The text colour of a role.
std::uint32_t role_color(veloai::ChatRole role);
// The wrap indent of a block: 18 for bullets, else 0.
double block_indent(const TranscriptBlock& block);

}  // namespace veloui
