// The value fields: typing with select-all, filters and limits, commit and ranges, clipboard,
// stepping, the Tab cycle, Enter and Escape, and the setters with the CMYK and Lab pins.
#include <gtest/gtest.h>

#include "app/colorpick/dialog.h"
#include "foundation/clipboard.h"
#include "tests/app/colorpick/fake_host.h"

namespace {

using colorpick::Dialog;
using colorpick::DialogRequest;
using colorpick::Phase;
using Fields = testpick::Picker;
namespace vk = velowinui;

DialogRequest without_buttons() {
  DialogRequest r;
  r.show_buttons = false;
  return r;
}

TEST(PickerFields, TypingReplacesThenAppendsWithinTheLimit) {
  Fields f(without_buttons());
  Dialog& d = *f.d;
  f.type(3, "12");
  EXPECT_EQ(d.edit_text, "12");
  d.on_char('3');
  EXPECT_EQ(d.edit_text, "123");
  f.type(3, "1234567890");
  EXPECT_EQ(d.edit_text, "12345678");
  f.enter();
  EXPECT_EQ(d.field_text(3), "255");
  EXPECT_EQ(d.edit_text, "255");
  EXPECT_TRUE(d.edit_replace);
  // Letters go nowhere in numbers; g nowhere in hex; a becomes A there.
  f.type(4, "x1y");
  EXPECT_EQ(d.edit_text, "1");
  f.type(colorpick::kFieldHex, "g");
  EXPECT_EQ(d.edit_text, d.field_text(colorpick::kFieldHex));
  f.type(colorpick::kFieldHex, "a");
  EXPECT_EQ(d.edit_text, "A");
  f.type(colorpick::kFieldHex, "abcdef12");
  EXPECT_EQ(d.edit_text, "ABCDEF");
  // The name takes any character from 32 up and is cut at 64 bytes, never inside a character.
  DialogRequest named = without_buttons();
  named.show_name = true;
  Fields n(named);
  n.d->focus_field(colorpick::kFieldName);
  for (int i = 0; i < 40; ++i) n.d->on_char(0x00E9);  // two bytes each
  EXPECT_EQ(n.d->edit_text.size(), 64u);
  n.d->on_char(0xD83D);  // a pair beyond the BMP arrives unit by unit
  n.d->on_char(0xDE00);
  EXPECT_EQ(n.d->edit_text.size(), 64u);
  n.type(colorpick::kFieldName, "ok ");
  n.d->on_char(0xD83D);
  n.d->on_char(0xDE00);
  EXPECT_EQ(n.d->edit_text, "ok \xF0\x9F\x98\x80");
  n.d->on_key_down(vk::VK_BACK, false, false);
  EXPECT_EQ(n.d->edit_text, "ok ");
}

TEST(PickerFields, CommitReadsDecimalsClampsAndReverts) {
  Fields f(without_buttons());
  Dialog& d = *f.d;
  f.type(0, "12,5");
  f.enter();
  EXPECT_EQ(d.hue, 12.5);
  EXPECT_EQ(d.field_text(0), "13");
  f.type(3, "400");
  f.enter();
  EXPECT_EQ(d.field_text(3), "255");
  const std::string before = d.field_text(4);
  f.type(4, "--");
  f.enter();
  EXPECT_EQ(d.field_text(4), before);
  EXPECT_EQ(d.edit_text, before);
  // -5,5 in a commits -5.5, shown as -6; the Lab triple is pinned and L and b keep their numbers.
  d.set_rgb(colorpick::Rgb{0.2, 0.6, 0.4}, nullptr);
  const std::string L = d.field_text(6), b = d.field_text(8);
  f.type(7, "-5,5");
  f.enter();
  EXPECT_TRUE(d.has_lab);
  EXPECT_EQ(d.lab[1], -5.5);
  EXPECT_EQ(d.field_text(7), "-6");
  EXPECT_EQ(d.field_text(6), L);
  EXPECT_EQ(d.field_text(8), b);
  // The same rounded number changes nothing and keeps the pins.
  f.rec.previews.clear();
  f.type(6, L + ".4");
  f.enter();
  EXPECT_TRUE(f.rec.previews.empty());
  EXPECT_TRUE(d.has_lab);
  // An empty or four-digit hex field shows the colour's hex again after Enter.
  const std::string hex = d.field_text(colorpick::kFieldHex);
  for (const char* text : {"", "ABCD"}) {
    d.focus_field(colorpick::kFieldHex);
    d.on_key_down(vk::VK_DELETE, false, false);
    for (const char* c = text; *c; ++c) d.on_char(static_cast<unsigned char>(*c));
    f.enter();
    EXPECT_EQ(d.edit_text, hex) << text;
  }
}

TEST(PickerFields, ClipboardCopiesAndPastes) {
  Fields f(without_buttons());
  Dialog& d = *f.d;
  velo::clipboard_write_text("#ff8800");
  d.focus_field(colorpick::kFieldHex);
  d.on_key_down('V', false, true);
  EXPECT_EQ(d.edit_text, "FF8800");
  f.enter();
  EXPECT_EQ(d.current_argb(), 0xFFFF8800u);
  velo::clipboard_write_text("f80");
  d.set_rgb(colorpick::Rgb{0, 0, 0}, nullptr);
  d.focus_field(colorpick::kFieldHex);
  d.on_key_down('V', false, true);
  EXPECT_EQ(d.edit_text, "FF8800");
  d.on_key_down(vk::VK_ESCAPE, false, false);  // discarded: no buttons
  velo::clipboard_write_text("orange");
  d.focus_field(colorpick::kFieldHex);
  d.on_key_down('V', false, true);
  EXPECT_EQ(d.edit_text, "AE");
  f.enter();
  EXPECT_EQ(d.field_text(colorpick::kFieldHex), "000000");
  d.focus_field(colorpick::kFieldHex);
  d.on_key_down('C', false, true);
  EXPECT_EQ(velo::clipboard_read_text().value_or(""), "#000000");
  d.on_key_down(vk::VK_DELETE, false, false);
  d.on_key_down('C', false, true);
  EXPECT_EQ(velo::clipboard_read_text().value_or(""), "#000000");
}

TEST(PickerFields, SteppingWrapsAndStopsAtTheRanges) {
  Fields f(without_buttons());
  Dialog& d = *f.d;
  d.hue = 359;
  d.saturation = 1;
  d.value = 1;
  d.focus_field(0);
  d.on_key_down(vk::VK_UP, false, false);
  EXPECT_EQ(d.hue, 0);
  d.hue = 5;
  d.on_key_down(vk::VK_DOWN, true, false);
  EXPECT_EQ(d.hue, 355);
  d.focus_field(1);
  d.on_key_down(vk::VK_UP, false, false);
  EXPECT_EQ(d.field_text(1), "100");
  // a at 127 stays 127; Lab steps pin Lab.
  d.has_lab = true;
  d.lab = {50, 127, 0};
  d.focus_field(7);
  d.on_key_down(vk::VK_UP, false, false);
  EXPECT_EQ(d.field_text(7), "127");
  d.on_key_down(vk::VK_DOWN, true, false);
  EXPECT_EQ(d.field_text(7), "117");
  // The hex field does not step.
  d.focus_field(colorpick::kFieldHex);
  const std::string hex = d.edit_text;
  d.on_key_down(vk::VK_UP, false, false);
  EXPECT_EQ(d.edit_text, hex);
}

TEST(PickerFields, PinsAndTheHueRule) {
  Fields f(without_buttons());
  Dialog& d = *f.d;
  d.set_rgb(colorpick::argb_to_rgb(0xFF406A80u), nullptr);
  f.type(3, "128");
  f.enter();
  EXPECT_EQ(d.field_text(0), "300");
  for (int field : {4, 5}) {
    f.type(field, "128");
    f.enter();
  }
  EXPECT_EQ(d.field_text(0), "300");  // a grey keeps the hue it had
  EXPECT_EQ(d.field_text(1), "0");
  f.type(4, "200");
  f.enter();
  EXPECT_EQ(d.field_text(0), "120");
  // C pins CMYK (the other inks keep their derived numbers); a ring drag clears the pin.
  f.type(9, "20");
  f.enter();
  EXPECT_TRUE(d.has_cmyk);
  EXPECT_EQ(d.field_text(9), "20");
  const double H = d.header_height();
  d.tab = colorpick::kTabPicker;
  d.focus_field(-1);
  ASSERT_TRUE(d.on_pointer_down(150 - 81.7, H + 95));
  d.on_pointer_up(150 - 81.7, H + 95);
  EXPECT_FALSE(d.has_cmyk);
  EXPECT_EQ(d.field_text(9), std::to_string(colorpick::round_half_away(colorpick::rgb_to_cmyk(d.current_rgb()).c)));
  // LCH: hue 360 is stored as 0; a chroma beyond the gamut keeps the pinned numbers.
  d.set_lch(60, 132, 360);
  EXPECT_EQ(d.field_text(16), "0");
  EXPECT_EQ(d.field_text(15), "132");
  EXPECT_TRUE(d.has_lab);
  // A hex that formats like the current colour changes nothing, pins included.
  f.rec.previews.clear();
  d.apply_hex(d.field_text(colorpick::kFieldHex));
  EXPECT_TRUE(f.rec.previews.empty());
  EXPECT_TRUE(d.has_lab);
}

TEST(PickerKeys, TabCycleEnterAndEscape) {
  DialogRequest named;
  named.show_name = true;
  Fields with_name(named);
  Dialog& d = *with_name.d;
  d.on_key_down(vk::VK_TAB, false, false);
  EXPECT_EQ(d.editing_field, 0);
  d.on_key_down(vk::VK_TAB, true, false);
  EXPECT_EQ(d.editing_field, colorpick::kFieldName);
  d.on_key_down(vk::VK_TAB, false, false);
  EXPECT_EQ(d.editing_field, 0);
  d.focus_field(colorpick::kFieldHex);
  d.on_key_down(vk::VK_TAB, false, false);
  EXPECT_EQ(d.editing_field, colorpick::kFieldName);
  d.focus_field(15);  // outside the cycle
  d.on_key_down(vk::VK_TAB, true, false);
  EXPECT_EQ(d.editing_field, colorpick::kFieldName);

  Fields plain;
  Dialog& p = *plain.d;
  p.focus_field(12);
  p.on_key_down(vk::VK_TAB, false, false);
  EXPECT_EQ(p.editing_field, colorpick::kFieldHex);
  p.on_key_down(vk::VK_TAB, false, false);
  EXPECT_EQ(p.editing_field, 0);
  // Escape with a dirty edit commits it (Set reaches the preview), then cancels.
  p.focus_field(3);
  p.on_char('9');
  p.on_key_down(vk::VK_ESCAPE, false, false);
  ASSERT_EQ(plain.rec.previews.size(), 1u);
  EXPECT_EQ(plain.rec.previews[0].second, Phase::Set);
  EXPECT_EQ(plain.rec.cancels, 1);
  EXPECT_EQ(p.field_text(3), "9");
  // Enter accepts and remembers the colour.
  p.on_key_down(vk::VK_RETURN, false, false);
  EXPECT_EQ(plain.rec.accepts, 1);
  EXPECT_EQ(plain.host.saved.front(), p.current_argb());

  // Without buttons, Escape discards; a search field restores its last applied query.
  Fields search(without_buttons());
  Dialog& s = *search.d;
  s.tab = colorpick::kTabUniverse;
  search.type(colorpick::kFieldUniverseSearch, "teal");
  EXPECT_EQ(s.universe_search, "teal");
  s.on_key_down(vk::VK_ESCAPE, false, false);
  EXPECT_EQ(s.edit_text, "teal");
  EXPECT_TRUE(s.edit_replace);
  s.on_key_down(vk::VK_BACK, false, false);
  EXPECT_EQ(s.universe_search, "");
  search.type(3, "7");
  s.on_key_down(vk::VK_ESCAPE, false, false);
  EXPECT_EQ(s.edit_text, s.field_text(3));
  EXPECT_EQ(search.rec.cancels, 0);
}

TEST(PickerKeys, OpacityRowAndCheckBox) {
  DialogRequest r;
  r.show_opacity = true;
  r.show_cmyk_check = true;
  r.color = 0xFF00FF00u;
  Fields f(r);
  Dialog& d = *f.d;
  const gfx::Rect track = d.opacity_track_rect();
  const double top = d.subtitle_height() + d.model_row_height() + d.name_row_height() + d.check_row_height();
  ASSERT_TRUE(d.on_pointer_down(track.x0 - 5, top + 1));
  EXPECT_EQ(d.opacity, 0);
  d.on_pointer_move(5000, top + 1);
  EXPECT_EQ(d.opacity, 1);
  d.on_pointer_move(track.x0 + track.width() / 2, top + 1);
  d.on_pointer_up(0, 0);
  EXPECT_EQ(d.opacity, 0.5);
  EXPECT_EQ(d.current_argb(), 0x8000FF00u);
  EXPECT_EQ(f.rec.previews.back().second, Phase::DragEnd);
  const double check_top = d.subtitle_height() + d.model_row_height() + d.name_row_height();
  d.on_pointer_down(1, check_top + 1);
  EXPECT_TRUE(d.cmyk_check);
  d.on_pointer_down(1, check_top + 1);
  EXPECT_FALSE(d.cmyk_check);
}

}  // namespace
