/*
 * Turns chat entries into styled blocks, wraps these into positioned text runs and paints them.
 * layout_transcript() splits each entry into lines and sorts them into block kinds, with
 * parse_inline() cutting a line's text into plain, code, bold and link spans. wrap_block() then
 * places the spans for a given width, and both transcript_height() and draw_transcript() call it
 * with the same arguments, so the measured height matches what is painted. Nothing is cached here:
 * a new width or scale needs only another call, while changed entries need a new layout.
 */
#include "services/ai/formatting.h"

#include "services/ai/profile.h"
#include "services/feedback/palette_shapes.h"

namespace veloui {

namespace {

using Kind = TranscriptBlockKind;

constexpr std::uint32_t kLinkColor = 0xFF0A66C2;
constexpr std::uint32_t kCodeBackground = 0xFFF2F2F7;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The star counts as a word byte so that a star next to another star cannot open or close
// single-star emphasis in parse_inline().
bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '*';
}

TranscriptBlock text_block(Kind kind, veloai::ChatRole role, const std::string& text) {
  TranscriptBlock b;
  b.kind = kind;
  b.role = role;
  b.spans = parse_inline(text);
  return b;
}

}  // namespace

// Gives at least one element: an empty text yields one empty line, and "a\n" yields "a" and "".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<TranscriptBlock> layout_transcript(const std::vector<veloai::ChatEntry>& entries) {
  std::vector<TranscriptBlock> blocks;
  for (const veloai::ChatEntry& entry : entries) {
    std::string text = entry.text;
    // The mark is added before lines are classified, so the first line of a user or error entry is
    // a paragraph even if its own text starts with "# " or "- ".
    if (entry.role == veloai::ChatRole::User) text = "> " + text;
    else if (entry.role == veloai::ChatRole::Error) text = "\u2717 " + text;
    bool code = false;
    std::string buffer;
    // Tells "no line yet" from "first line was empty", which buffer.empty() could not; a blank
    // first code line thus survives.
    bool buffered = false;
    auto add_code = [&] {
      TranscriptBlock b;
      b.kind = Kind::Code;
      b.role = entry.role;
      TextSpan s;
      s.text = buffer;
      s.code = true;
      b.spans.push_back(std::move(s));
      blocks.push_back(std::move(b));
      buffer.clear();
      buffered = false;
    };
    for (const std::string& line : split_lines(text)) {
      // A fence counts only at the very start of the line, and whatever follows the backticks,
      // such as a language name, is dropped.
      if (line.size() >= 3 && starts_with(line, "```")) {
        if (code) add_code();
        code = !code;
        continue;
      }
      if (code) {
        if (buffered) buffer += '\n';
        buffer += line;
        buffered = true;
        continue;
      }
      const std::string t = veloai::trim(line);
      // Markers are looked for in the trimmed line, so indented list items become bullets at one
      // level. The bullet character takes three bytes in UTF-8, hence substr(4) in the next case.
      if (starts_with(t, "- ") || starts_with(t, "* ")) blocks.push_back(text_block(Kind::Bullet, entry.role, t.substr(2)));
      else if (starts_with(t, "\u2022 ")) blocks.push_back(text_block(Kind::Bullet, entry.role, t.substr(4)));
      else if (starts_with(t, "### ")) blocks.push_back(text_block(Kind::Heading3, entry.role, t.substr(4)));
      else if (starts_with(t, "## ")) blocks.push_back(text_block(Kind::Heading2, entry.role, t.substr(3)));
      else if (starts_with(t, "# ")) blocks.push_back(text_block(Kind::Heading1, entry.role, t.substr(2)));
      else if (t.empty()) {
        TranscriptBlock gap;
        gap.kind = Kind::Gap;
        gap.role = entry.role;
        blocks.push_back(std::move(gap));
      } else {
        // Passes the untrimmed line, so a paragraph keeps its leading spaces.
        blocks.push_back(text_block(Kind::Paragraph, entry.role, line));
      }
    }
    // A fence that was never closed still shows its code.
    if (code) add_code();
    TranscriptBlock end;
    end.kind = Kind::Gap;
    end.role = entry.role;
    // Sets the gap that closes an entry apart from a blank line inside it: block_style() makes it
    // 8 high instead of 6.
    end.ends_entry = true;
    blocks.push_back(std::move(end));
  }
  return blocks;
}

BlockStyle block_style(const TranscriptBlock& block) {
  BlockStyle s;
  switch (block.kind) {
    case Kind::Paragraph:
    case Kind::Bullet:
      if (block.role == veloai::ChatRole::Info) {
        s.size = 11;
        s.line_height = 16;
      } else {
        s.size = 12;
        s.line_height = 17;
        s.bold = block.role == veloai::ChatRole::User;
      }
      break;
    case Kind::Heading1: s = {15, 20, 6, 3, false, true}; break;
    case Kind::Heading2: s = {14, 19, 6, 3, false, true}; break;
    case Kind::Heading3: s = {13, 18, 6, 3, false, true}; break;
    case Kind::Code: s = {11, 15, 4, 4, true, false}; break;
    case Kind::Gap: s.line_height = block.ends_entry ? 8 : 6; break;
  }
  return s;
}

// Scans once from left to right, trying the markers at each position; one that does not form a
// complete construct is kept as literal text. Bodies are not parsed again, so backticks inside
// bold text stay visible. The result has at least one span, possibly empty.
std::vector<TextSpan> parse_inline(const std::string& text) {
  std::vector<TextSpan> spans;
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) {
      TextSpan s;
      s.text = std::move(pending);
      spans.push_back(std::move(s));
      // Needed after the move, which leaves the string in an unspecified state.
      pending.clear();
    }
  };
  auto special = [&](std::string body, bool code, bool bold, std::string url) {
    flush();
    TextSpan s;
    s.text = std::move(body);
    s.code = code;
    s.bold = bold;
    s.url = std::move(url);
    spans.push_back(std::move(s));
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '`') {
      const std::size_t close = text.find('`', i + 1);
      if (close != std::string::npos && close > i + 1) {
        special(text.substr(i + 1, close - i - 1), true, false, "");
        i = close + 1;
        continue;
      }
    }
    if (c == '*' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("**", i + 2);
      // Empty bodies and bodies containing a star are refused, so "****" and "**a*b**" stay as
      // typed.
      if (close != std::string::npos && close > i + 2 && text.substr(i + 2, close - i - 2).find('*') == std::string::npos) {
        special(text.substr(i + 2, close - i - 2), false, true, "");
        i = close + 2;
        continue;
      }
    }
    // Single stars are removed but give a span without any style. The outer neighbours must not be
    // word bytes, so "2*3*4" keeps its stars.
    if (c == '*' && (i + 1 >= n || text[i + 1] != '*')) {
      const char before = i == 0 ? ' ' : text[i - 1];
      if (!word_byte(before)) {
        // Starting two bytes on guarantees a body of at least one byte: in "*a*" the closing star
        // is at index 2.
        std::size_t close = i + 2;
        bool found = false;
        for (; close < n && text[close] != '\n'; ++close) {
          if (text[close] != '*') continue;
          const char after = close + 1 < n ? text[close + 1] : ' ';
          if (!word_byte(after)) {
            found = true;
            break;
          }
        }
        if (found) {
          special(text.substr(i + 1, close - i - 1), false, false, "");
          i = close + 1;
          continue;
        }
      }
    }
    if (c == '[') {
      const std::size_t close = text.find(']', i + 1);
      if (close != std::string::npos && close + 1 < n && text[close + 1] == '(') {
        const std::size_t paren = text.find(')', close + 2);
        const std::string address =
            paren == std::string::npos ? std::string() : text.substr(close + 2, paren - close - 2);
        // Only http and https addresses without a space become links; "[x](page.html)" remains
        // plain text.
        if ((starts_with(address, "http://") || starts_with(address, "https://")) &&
            address.find(' ') == std::string::npos) {
          special(text.substr(i + 1, close - i - 1), false, false, address);
          i = paren + 1;
          continue;
        }
      }
    }
    if (c == 'h' && (text.compare(i, 7, "http://") == 0 || text.compare(i, 8, "https://") == 0)) {
      std::size_t end = text.find_first_of(" \t<\n", i);
      if (end == std::string::npos) end = n;
      while (end > i && std::string(".,;:!?)").find(text[end - 1]) != std::string::npos) --end;
      if (end - i > 8) {
        const std::string address = text.substr(i, end - i);
        special(address, false, false, address);
        i = end;
        continue;
      }
    }
    pending += c;
    ++i;
  }
  flush();
  if (spans.empty()) spans.emplace_back();
  return spans;
}

double block_indent(const TranscriptBlock& block) { return block.kind == Kind::Bullet ? 18 : 0; }

// Run positions start at the indent on each line, so wrapped bullet text stays aligned. An empty
// paragraph still yields one line and keeps its height.
std::vector<TranscriptLine> wrap_block(const TranscriptBlock& block, double width, double scale, double indent,
                                       AiPaintKit& kit) {
  const BlockStyle s = block_style(block);
  std::vector<TranscriptLine> lines;
  if (block.kind == Kind::Gap) {
    lines.push_back({{}, s.line_height});
    return lines;
  }
  if (block.kind == Kind::Code) {
    const std::string text = block.spans.empty() ? std::string() : block.spans[0].text;
    // Code lines are not wrapped; one wider than the view is cut off by the clip in
    // draw_transcript().
    for (const std::string& piece : split_lines(text)) {
      TextRun run;
      run.text = piece;
      run.x = indent;
      run.width = kit.measure_text(piece, s.size, scale, true, false);
      run.monospace = true;
      run.size = s.size;
      lines.push_back({{std::move(run)}, s.line_height});
    }
    return lines;
  }
  TranscriptLine line{{}, s.line_height};
  double x = indent;
  for (const TextSpan& span : block.spans) {
    const double size = span.code ? 11 : s.size;
    const bool bold = span.bold || s.bold, mono = span.code;
    std::size_t i = 0;
    const std::string& t = span.text;
    while (i < t.size()) {
      std::size_t j = t.find(' ', i);
      // The word keeps its trailing space, so the next word's x already includes the gap.
      j = j == std::string::npos ? t.size() : j + 1;
      const std::string word = t.substr(i, j - i);
      i = j;
      const double w = kit.measure_text(word, size, scale, mono, bold);
      // The test x > indent lets a word wider than the line stand alone on it instead of leaving
      // an empty line before it.
      if (x > indent && x + w > width) {
        lines.push_back(std::move(line));
        line = TranscriptLine{{}, s.line_height};
        x = indent;
        // A lone space that caused the break is dropped, so the new line does not start shifted.
        if (word == " ") continue;
      }
      line.runs.push_back(TextRun{word, x, w, mono, bold, size, span.url});
      x += w;
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

// The width less 24 leaves 12 on each side, and 10 is added above and below. Margins, indent and
// spacing must stay equal to those in draw_transcript(), or the end of the transcript could not be
// scrolled to correctly.
double transcript_height(const std::vector<TranscriptBlock>& blocks, double width, double scale, AiPaintKit& kit) {
  double h = 10;
  for (const TranscriptBlock& b : blocks) {
    const BlockStyle s = block_style(b);
    h += s.space_before + s.space_after;
    for (const TranscriptLine& l : wrap_block(b, width - 24, scale, block_indent(b), kit)) h += l.height;
  }
  return h + 10;
}

std::uint32_t role_color(veloai::ChatRole role) {
  switch (role) {
    case veloai::ChatRole::User: return 0xFF000000;
    case veloai::ChatRole::Error: return 0xFFC62828;
    case veloai::ChatRole::Info: return 0xFF6E6E73;
    default: return 0xFF1D1D1F;
  }
}

// Every block is laid out and drawn, with the clip hiding what lies outside the view. Link regions
// are appended, not replaced, and have the scroll offset already subtracted, so they fit only this
// paint; links may be null.
void draw_transcript(gfx::Canvas& canvas, double scale, const std::vector<TranscriptBlock>& blocks, double width,
                     double top, double view_height, double offset, std::vector<LinkRegion>* links, AiPaintKit& kit) {
  {
    gfx::Paint white = gfx::Paint::fill(shapes::color_of(0xFFFFFFFF));
    canvas.draw_rect(gfx::Rect::xywh(0, top, width, view_height), white);
  }
  // Restores the canvas when the function returns, so the clip does not affect later drawing.
  gfx::AutoRestore keep(canvas);
  canvas.clip_rect(gfx::Rect::xywh(0, top, width, view_height));
  double y = top + 10 - offset;
  for (const TranscriptBlock& b : blocks) {
    const BlockStyle s = block_style(b);
    y += s.space_before;
    const std::vector<TranscriptLine> lines = wrap_block(b, width - 24, scale, block_indent(b), kit);
    const std::uint32_t color = role_color(b.role);
    if (b.kind == Kind::Code && !lines.empty()) {
      double total = 0;
      for (const TranscriptLine& l : lines) total += l.height;
      // The box spans all lines plus 2 above and below: three code lines of 15 give 45, so it is
      // 49 high.
      shapes::round_rect(canvas, scale, 8, y - 2, width - 16, total + 4, 5, kCodeBackground, 0);
    }
    bool first = true;
    for (const TranscriptLine& l : lines) {
      // The dot goes at 16 on the first line only; the text starts at 30, the indent of 18 plus
      // the margin of 12.
      if (first && b.kind == Kind::Bullet) kit.draw_text(canvas, "\u2022", 16, y + s.size, s.size, scale, color, 0, false, false);
      first = false;
      for (const TextRun& run : l.runs) {
        const std::uint32_t c = run.url.empty() ? color : kLinkColor;
        // Inline code gets its own small box, 2 wider than the run on each side; a code block
        // already has its background.
        if (run.monospace && b.kind != Kind::Code)
          shapes::round_rect(canvas, scale, run.x + 10, y + 1, run.width + 4, s.line_height - 2, 3, kCodeBackground, 0);
        kit.draw_text(canvas, run.text, run.x + 12, y + run.size, run.size, scale, c, 0, run.monospace, run.bold);
        if (!run.url.empty() && links) links->push_back({run.x + 12, y, run.width, s.line_height, run.url});
      }
      y += l.height;
    }
    y += s.space_after;
  }
}

}  // namespace veloui
