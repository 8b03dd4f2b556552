// Text fields (typing, the byte limit, surrogate pairs, the editing count), text areas (the
// scroll that keeps the caret in view, the placeholder) and the scroll bar's cases.
#include <gtest/gtest.h>

#include "app/palettes/fields.h"
#include "app/palettes/kit.h"
#include "platform/gfx/surface.h"

namespace {

using veloui::PaletteScroll;
using veloui::PaletteTextField;

// The field must report every unit as taken, even one it drops, so that a swallowed key goes no
// further while the user is typing.
void type(PaletteTextField& f, const std::u16string& units, std::size_t max = 100) {
  for (char16_t u : units) EXPECT_TRUE(f.on_char(u, max));
}

// Keys go in as UTF-16 units and the text is kept as UTF-8, so the limit counts bytes: with 7 of 8
// used, a two-byte character is dropped but a following one-byte letter still fits.
TEST(PaletteTextField, Typing) {
  struct Case {
    const char* name;
    std::string start;
    std::u16string keys;
    std::size_t max;
    std::string text;
  };
  const Case cases[] = {
      {"the first letter replaces the selected text", "abc", u"x", 100, "x"},
      {"Backspace at once clears it", "abc", u"\b", 100, ""},
      {"Backspace removes a whole character", "abc", u"x\xE9\b", 100, "x"},
      {"Enter, Tab, Escape and controls never reach the text", "", u"a\r\n\t\x1B\x01" u"b", 100, "ab"},
      {"the byte limit", "", u"abcdefghij", 8, "abcdefgh"},
      {"a two-byte character that would end past the limit", "", u"abcdefg\xE9" u"h", 8, "abcdefgh"},
      {"a surrogate pair is one character", "", u"a\xD83D\xDE00" u"b", 100, "a\xF0\x9F\x98\x80" "b"},
      {"Backspace after a pair removes all four bytes", "", u"a\xD83D\xDE00\b", 100, "a"},
      {"a lone low half is dropped", "", u"a\xDE00" u"b", 100, "ab"},
      {"a lone high half is dropped", "", u"a\xD83D" u"b", 100, "ab"},
      {"a pair past the limit is refused whole", "", u"abcde\xD83D\xDE00", 8, "abcde"},
  };
  for (const Case& c : cases) {
    PaletteTextField f;
    f.begin_edit(c.start);
    // begin_edit selects the whole text. Cases that start empty clear that flag, so they test
    // plain typing with no replacement.
    if (c.start.empty()) f.select_all = false;
    type(f, c.keys, c.max);
    // Compared before end_edit, because ending the edit empties the text. Ending it also lowers
    // the shared count that the next test expects to be zero.
    EXPECT_EQ(f.text, c.text) << c.name;
    f.end_edit();
  }
  PaletteTextField idle;
  // A field that is not being edited refuses the key and stays empty.
  EXPECT_FALSE(idle.on_char('a', 10));
  EXPECT_TRUE(idle.text.empty());
}

TEST(PaletteTextField, EditingCountAndFocus) {
  // The count is shared by the whole process, so this also checks that earlier tests ended their
  // edits.
  EXPECT_FALSE(veloui::palette_text_editing_active());
  PaletteTextField a, b;
  a.begin_edit("one");
  a.begin_edit("one again");  // counted once
  b.begin_edit("two");
  EXPECT_EQ(veloui::focused_text_field(), &b);
  a.end_edit();
  EXPECT_TRUE(veloui::palette_text_editing_active());
  // Ending a field that no longer has the focus must not take the focus from the one that has it.
  EXPECT_EQ(veloui::focused_text_field(), &b);
  b.end_edit();
  EXPECT_FALSE(veloui::palette_text_editing_active());
  EXPECT_EQ(veloui::focused_text_field(), nullptr);
  b.end_edit();  // never below zero
  // If the extra end_edit had pushed the count to -1, a later edit would bring it just to zero and
  // go unnoticed.
  EXPECT_FALSE(veloui::palette_text_editing_active());
  EXPECT_TRUE(b.text.empty());
  // A field that goes while editing leaves neither the count nor a dangling focus.
  {
    PaletteTextField gone;
    gone.begin_edit("x");
  }
  EXPECT_FALSE(veloui::palette_text_editing_active());
  EXPECT_EQ(veloui::focused_text_field(), nullptr);
}

// Drawing is what corrects the scroll: draw_text_area writes the corrected offset back into the
// field.
TEST(PaletteTextArea, ScrollKeepsTheCaretInViewAndIsClamped) {
  // Ten lines of H = 12 x 1.35 = 16.2 in a box 60 high: 162 - 50 = 112.
  auto s = gfx::RasterSurface::make(300, 80);
  PaletteTextField f;
  f.begin_edit("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  veloui::draw_text_area(s->canvas(), 1.0, false, 0, 0, 200, 60, f, "Type here", 12, 0, true);
  // The caret stands after the last line, so bringing it into view scrolls to the very end.
  EXPECT_NEAR(f.scroll, 112, 1e-9);
  // Saved because end_edit clears it. Drawn without an edit, the field has no caret to follow, so
  // the next checks test the clamp alone.
  const std::string text = f.text;
  f.end_edit();
  f.text = text;
  f.scroll = 500;  // a wheel handler went too far
  veloui::draw_text_area(s->canvas(), 1.0, false, 0, 0, 200, 60, f, "Type here", 12, 0, true);
  EXPECT_NEAR(f.scroll, 112, 1e-9);
  f.scroll = -5;
  veloui::draw_text_area(s->canvas(), 1.0, false, 0, 0, 200, 60, f, "Type here", 12, 0, true);
  EXPECT_EQ(f.scroll, 0);
}

TEST(PaletteTextArea, PlaceholderOnlyWhileEmpty) {
  // Counts dark pixels on a white surface, which tells whether text was drawn without depending on
  // glyph shapes.
  auto ink = [](const std::string& text, const std::string& placeholder) {
    auto s = gfx::RasterSurface::make_white(200, 60);
    PaletteTextField f;
    f.text = text;
    veloui::draw_text_area(s->canvas(), 1.0, false, 0, 0, 200, 60, f, placeholder, 12, 0, true);
    int dark = 0;
    // The outer 3 pixels are left out so that the box's edge is not counted as text.
    for (int y = 3; y < 57; ++y)
      for (int x = 3; x < 197; ++x) dark += (s->rgba_at(x, y) >> 24) < 200;
    return dark;
  };
  EXPECT_EQ(ink("", ""), 0);
  EXPECT_GT(ink("", "Describe the problem"), 20);
  // Equal counts mean that the placeholder adds nothing beneath typed text.
  EXPECT_EQ(ink("typed", "Describe the problem"), ink("typed", ""));
}

TEST(PaletteScroll, Cases) {
  // Content shorter than the view: the offset goes back to 0, and neither a click nor a drag is
  // taken.
  PaletteScroll a;
  a.content = 100;
  a.view = 200;
  a.offset = 30;
  EXPECT_EQ(a.clamp(), 0);
  EXPECT_EQ(a.offset, 0);
  EXPECT_FALSE(a.page_click(50, 0));
  EXPECT_FALSE(a.begin_thumb_drag(5, 0));

  PaletteScroll b;
  b.content = 200.4;
  b.view = 200;
  b.offset = 1;
  EXPECT_FALSE(b.has_thumb());
  // An overflow of 0.4 is too small for a thumb, but the offset may still reach it.
  EXPECT_NEAR(b.clamp(), 0.4, 1e-9);
  EXPECT_NEAR(b.offset, 0.4, 1e-9);

  PaletteScroll c;
  c.content = 10000;
  c.view = 100;
  // In proportion the thumb would be 100 * 100 / 10000 = 1 high; 12 is the least it may be.
  EXPECT_DOUBLE_EQ(c.thumb_height(), 12);

  PaletteScroll d;
  d.content = 400;
  d.view = 100;
  EXPECT_DOUBLE_EQ(d.thumb_top(0), 0);
  // A quarter of the content is visible, so the thumb covers a quarter of the 100 high track.
  EXPECT_DOUBLE_EQ(d.thumb_height(), 25);
  EXPECT_TRUE(d.page_click(50, 0));
  // A click below the thumb moves by nine tenths of the view, leaving a little of the old page
  // visible.
  EXPECT_DOUBLE_EQ(d.offset, 90);
  d.offset = 0;
  EXPECT_TRUE(d.begin_thumb_drag(10, 0));
  EXPECT_DOUBLE_EQ(d.grab, 10);
  // Grabbed 10 below its top, the thumb's top goes to 85 - 10 = 75. That is the end of its 75 of
  // travel, so the offset is the full 400 - 100 = 300.
  EXPECT_TRUE(d.drag_thumb(85));
  EXPECT_DOUBLE_EQ(d.offset, 300);
  EXPECT_FALSE(d.drag_thumb(400));  // already at the end
  EXPECT_FALSE(d.page_click(80, 0));  // on the thumb

  PaletteScroll e;
  e.content = 400;
  e.view = 100;
  // Positive amounts scroll towards the top, where the bar already is, so nothing changes and the
  // result is false.
  EXPECT_FALSE(e.scroll_by(20));
  EXPECT_TRUE(e.scroll_by(-20));
  EXPECT_DOUBLE_EQ(e.offset, 20);

  PaletteScroll f;
  f.content = 400;
  f.view = 0;
  EXPECT_FALSE(f.has_thumb());
  auto s = gfx::RasterSurface::make(20, 20);
  f.draw(s->canvas(), 1.0, false, 5, 0);
  EXPECT_EQ(s->rgba_at(6, 5), 0u);
  d.draw(s->canvas(), 1.0, false, 5, 0);  // the thumb at the end of the track: rows 75-100
  // The surface is only 20 high, so a thumb starting at row 75 leaves this pixel untouched.
  EXPECT_EQ(s->rgba_at(6, 5), 0u);
  d.offset = 0;
  d.draw(s->canvas(), 1.0, false, 5, 0);
  // Back at the top the thumb covers rows 0 to 25, and the low byte is the pixel's alpha.
  EXPECT_EQ(s->rgba_at(6, 5) & 0xFF, 0x50u);
}

}  // namespace
