// The transcript's Markdown subset, its wrapping and height, and its drawing's link regions.
#include <gtest/gtest.h>

#include "platform/gfx/surface.h"
#include "services/ai/formatting.h"

namespace {

using namespace veloui;
using veloai::ChatEntry;
using veloai::ChatRole;

std::string spans_text(const std::vector<TextSpan>& spans) {
  std::string out;
  for (const TextSpan& s : spans) {
    out += "[";
    if (s.code) out += "c:";
    if (s.bold) out += "b:";
    if (!s.url.empty()) out += s.url + "|";
    out += s.text + "]";
  }
  return out;
}

TEST(AiFormatting, InlineSpans) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"plain", "[plain]"},
      {"", "[]"},
      {"a `code` b", "[a ][c:code][ b]"},
      {"``", "[``]"},
      {"**bold** x", "[b:bold][ x]"},
      {"**a*b**", "[**a*b**]"},
      {"2*3*4", "[2*3*4]"},
      {"an *emph* word", "[an ][emph][ word]"},
      {"[site](https://example.com/a) end", "[https://example.com/a|site][ end]"},
      // The label stays plain, brackets included; the address in it is still a bare link.
      {"[site](https://ab c.com)", "[[site](][https://ab|https://ab][ c.com)]"},
      {"[site](ftp://x.org)", "[[site](ftp://x.org)]"},
      {"see https://example.com/x).", "[see ][https://example.com/x|https://example.com/x][).]"},
      {"http://a", "[http://a]"},
      {"go https://x.io<b", "[go ][https://x.io|https://x.io][<b]"},
  };
  for (const Case& c : cases) EXPECT_EQ(spans_text(parse_inline(c.text)), c.want) << c.text;
}

std::string kinds(const std::vector<TranscriptBlock>& blocks) {
  std::string out;
  for (const TranscriptBlock& b : blocks) {
    out += "PBhHtCG"[int(b.kind)];
    if (b.ends_entry) out += "!";
  }
  return out;
}

TEST(AiFormatting, BlocksOfAnEntry) {
  const std::vector<TranscriptBlock> blocks = layout_transcript(
      {{ChatRole::Assistant, "# T\n## U\n### V\n- a\n   - b\n* c\n\u2022 d\n\n   lead\n```js\nx = 1\n\ny\n```\nafter\n```\nopen"}});
  ASSERT_EQ(kinds(blocks), "hHtBBBBGPCPCG!");
  EXPECT_EQ(blocks[4].spans[0].text, "b");
  EXPECT_EQ(blocks[8].spans[0].text, "   lead");
  EXPECT_EQ(blocks[9].spans[0].text, "x = 1\n\ny");
  EXPECT_TRUE(blocks[9].spans[0].code);
  EXPECT_EQ(blocks[11].spans[0].text, "open");  // an unclosed fence keeps its code
  const std::vector<TranscriptBlock> roles =
      layout_transcript({{ChatRole::User, "q"}, {ChatRole::Error, "bad"}, {ChatRole::Info, ""}});
  ASSERT_EQ(kinds(roles), "PG!PG!GG!");
  EXPECT_EQ(roles[0].spans[0].text, "> q");
  EXPECT_EQ(roles[2].spans[0].text, "\u2717 bad");
  EXPECT_TRUE(block_style(roles[0]).bold);
  EXPECT_FALSE(block_style(roles[2]).bold);
  EXPECT_EQ(block_style(roles[4]).size, 0);
  EXPECT_EQ(block_style(roles[5]).line_height, 8);
  EXPECT_EQ(block_style(roles[4]).line_height, 6);
  EXPECT_EQ(split_lines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string>{"a\r", "b", ""}));
}

TEST(AiFormatting, WrappingHeightAndLinks) {
  AiPaintKit& kit = plain_paint_kit();  // 0.55 x size per character
  TranscriptBlock p;
  p.kind = TranscriptBlockKind::Paragraph;
  p.role = ChatRole::Assistant;
  p.spans = parse_inline("aaaa bbbb cccc");
  // Each word with its blank is 5 x 6.6 = 33 DIPs; 70 DIPs hold two.
  const std::vector<TranscriptLine> lines = wrap_block(p, 70, 1, 0, kit);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].runs.size(), 2u);
  EXPECT_DOUBLE_EQ(lines[1].runs[0].x, 0);
  EXPECT_DOUBLE_EQ(lines[0].height, 17);
  TranscriptBlock longword = p;
  longword.spans = parse_inline(std::string(40, 'w'));
  EXPECT_EQ(wrap_block(longword, 70, 1, 0, kit).size(), 1u);
  TranscriptBlock bullet = p;
  bullet.kind = TranscriptBlockKind::Bullet;
  EXPECT_DOUBLE_EQ(wrap_block(bullet, 200, 1, block_indent(bullet), kit)[0].runs[0].x, 18);
  const std::vector<TranscriptBlock> blocks = layout_transcript({{ChatRole::Assistant, "see https://example.com/page now"}});
  EXPECT_DOUBLE_EQ(transcript_height(blocks, 400, 1, kit), 10 + 17 + 8 + 10);
  auto surface = gfx::RasterSurface::make(400, 100);
  std::vector<LinkRegion> links;
  draw_transcript(surface->canvas(), 1, blocks, 400, 0, 100, 0, &links, kit);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].url, "https://example.com/page");
  EXPECT_DOUBLE_EQ(links[0].x, 12 + kit.measure_text("see ", 12, 1, false, false));
  EXPECT_DOUBLE_EQ(links[0].y, 10);
}

}  // namespace
