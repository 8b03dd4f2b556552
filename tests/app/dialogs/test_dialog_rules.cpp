// The host's rules without a toolkit: the number filter, clamps and roundings, picture sizes,
// and the card layout.
#include <gtest/gtest.h>

#include "app/dialogs/dialog_rules.h"

namespace {

using namespace velowin;

TEST(DialogRules, NumberFilter) {
  struct Case {
    std::u16string text;
    bool real;
    bool ok;
  };
  // The filter judges text while it is being typed, so unfinished input passes: an empty box, and
  // a lone minus when real is true. Without real only digits pass, leading zeros included. With
  // it, one minus is allowed at the front and one point anywhere, so "1-2" and "1.2.3" fail. The
  // last case is a full-width digit one, which shows that only ASCII digits count.
  const Case cases[] = {{u"", false, true},     {u"0123", false, true}, {u"12a", false, false},
                        {u"-1", false, false},   {u"1.5", false, false}, {u"-12.5", true, true},
                        {u"1-2", true, false},   {u"1.2.3", true, false}, {u"--1", true, false},
                        {u".5", true, true},     {u"-", true, true},     {u"\uFF11", false, false}};
  for (const Case& c : cases) EXPECT_EQ(number_text_allowed(c.text, c.real), c.ok) << int(c.text.size());
}

TEST(DialogRules, SelectionsRangesAndRounding) {
  // A combo index is clamped into the list, so 7 of 3 becomes 2 and -2 becomes 0. An empty list
  // has nothing to select and gives -1.
  EXPECT_EQ(combo_selection(7, 3), 2);
  EXPECT_EQ(combo_selection(-2, 3), 0);
  EXPECT_EQ(combo_selection(0, 0), -1);
  // Unlike a combo, a segment index past the end selects nothing instead of the last item, while a
  // negative one still goes to the first.
  EXPECT_EQ(segment_selection(5, 3), -1);
  EXPECT_EQ(segment_selection(-1, 3), 0);
  EXPECT_EQ(segment_selection(0, 0), -1);
  // A maximum that is not above the minimum becomes the minimum plus one, so 10 and 5 give 11 and
  // the range is never empty.
  EXPECT_EQ(slider_maximum(0, 0), 1);
  EXPECT_EQ(slider_maximum(10, 5), 11);
  EXPECT_EQ(slider_maximum(0, 10), 10);
  // A maximum of zero marks progress of unknown length, yet the bar still gets a usable range of
  // 100.
  EXPECT_EQ(progress_maximum(0), 100);
  EXPECT_TRUE(progress_indeterminate(0));
  EXPECT_FALSE(progress_indeterminate(50));
  EXPECT_EQ(round_half_away(7.5), 8);
  // This is the case that tells the rules apart: rounding halves to even would give -2.
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(2.4), 2);
  // Zero gives a taller box than three does, so it acts as an unset value and not as a small
  // count.
  EXPECT_EQ(multiline_height(0), 130);
  EXPECT_EQ(multiline_height(3), 73);
  // A reading of zero counts as full pressure, values between are kept and those above one are
  // capped. With false as the first argument the reading is ignored.
  EXPECT_EQ(pointer_pressure(true, 0), 1.0);
  EXPECT_EQ(pointer_pressure(true, 0.4), 0.4);
  EXPECT_EQ(pointer_pressure(true, 1.5), 1.0);
  EXPECT_EQ(pointer_pressure(false, 0.4), 1.0);
}

TEST(DialogRules, PictureSizes) {
  DlgField preview;
  preview.kind = kDlgPreview;
  DlgField canvas;
  canvas.kind = kDlgCanvas;
  int w = 0, h = 0, pw = 0, ph = 0;
  built_picture_size(preview, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(160, 120));
  built_picture_size(canvas, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(520, 220));
  struct Case {
    double scale;
    int pw, ph;
  };
  // The scale is held between 1 and 3: 4 gives 160 * 3 = 480 and 0.75 leaves 160. Only the pixel
  // size follows it, while the layout size stays 160 by 120.
  for (const Case& c : {Case{1.5, 240, 180}, Case{4, 480, 360}, Case{0.75, 160, 120}, Case{1.0, 160, 120}}) {
    picture_pixel_size(preview, c.scale, &w, &h, &pw, &ph);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(160, 120));
    EXPECT_EQ(std::make_pair(pw, ph), std::make_pair(c.pw, c.ph)) << c.scale;
  }
  // A canvas without a size renders at the picture default.
  picture_pixel_size(canvas, 1, &w, &h, &pw, &ph);
  // built_picture_size gave this same canvas 520 by 220, so the two functions cannot stand in for
  // each other.
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(160, 120));
}

// Sets only what the layout tests vary and leaves the rest at its default. The label must not be
// null, since it is assigned to a string.
DlgField field(int kind, const char16_t* label = u"", bool same_row = false) {
  DlgField f;
  f.kind = kind;
  f.label = label;
  f.same_row = same_row;
  return f;
}

TEST(DialogRules, CardLayout) {
  // A heading that opens the card has no margin; one after other content has.
  auto rows = card_layout({field(kDlgHeading, u"A"), field(kDlgText), field(kDlgHeading, u"B")}, false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].top_margin);
  EXPECT_TRUE(rows[2].top_margin);
  // With true as the second argument even a heading in the first row gets its margin.
  EXPECT_TRUE(card_layout({field(kDlgHeading, u"A")}, true)[0].top_margin);
  // A heading joining a row gets none; a first field marked same_row starts a row all the same.
  rows = card_layout({field(kDlgText, u"", true), field(kDlgHeading, u"H", true)}, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].top_margin);
  EXPECT_EQ(rows[0].cells.size(), 2u);
  // One star column per row: the first stretching field's.
  rows = card_layout({field(kDlgText), field(kDlgCombo, u"", true), field(kDlgNumber, u"N", true)}, false);
  ASSERT_EQ(rows[0].cells.size(), 3u);
  EXPECT_TRUE(rows[0].cells[0].star);
  EXPECT_FALSE(rows[0].cells[1].star);
  EXPECT_FALSE(rows[0].cells[2].star);
  // Beside a labelled single-line text box a button aligns to the bottom; elsewhere centred.
  rows = card_layout({field(kDlgText, u"Name"), field(kDlgAction, u"Go", true)}, false);
  // The label sits above the text box and makes that cell taller, so bottom alignment puts the
  // button level with the box itself.
  EXPECT_TRUE(rows[0].cells[1].align_bottom);
  EXPECT_FALSE(rows[0].cells[0].align_bottom);
  rows = card_layout({field(kDlgText), field(kDlgAction, u"Go", true)}, false);
  EXPECT_FALSE(rows[0].cells[1].align_bottom);
  rows = card_layout({field(kDlgNumber, u"N"), field(kDlgAction, u"Go", true)}, false);
  // A number's label goes in the first column instead of above the control, so there is no extra
  // height to make up for.
  EXPECT_FALSE(rows[0].cells[1].align_bottom);
  // Kinds outside 0..16 are left out.
  rows = card_layout({field(17), field(kDlgNote)}, false);
  ASSERT_EQ(rows.size(), 1u);
  // The cell keeps the field's index in the list passed in. The note is still 1 after field 0 is
  // dropped, so the index can be used on the original fields.
  EXPECT_EQ(rows[0].cells[0].field, 1u);
}

TEST(DialogRules, LabelsAndAlignmentByKind) {
  EXPECT_TRUE(label_in_first_column(field(kDlgNumber, u"N")));
  EXPECT_TRUE(label_in_first_column(field(kDlgSlider, u"S")));
  EXPECT_FALSE(label_in_first_column(field(kDlgSlider)));
  EXPECT_FALSE(label_in_first_column(field(kDlgText, u"T")));
  DlgField multi = field(kDlgText, u"T");
  multi.multiline = true;
  // The label alone is not enough: the same text field without multiline has its label above.
  EXPECT_FALSE(label_above_control(multi));
  EXPECT_TRUE(label_above_control(field(kDlgText, u"T")));
  EXPECT_TRUE(label_above_control(field(kDlgPassword, u"P")));
  EXPECT_TRUE(label_above_control(field(kDlgCombo, u"C")));
  EXPECT_FALSE(label_above_control(field(kDlgCombo)));
  for (int k : {kDlgNumber, kDlgCheck, kDlgRadio, kDlgColorWell, kDlgAction, kDlgCanvas}) {
    EXPECT_FALSE(kind_stretches(k)) << k;
    EXPECT_TRUE(kind_aligns_left(k)) << k;
  }
  for (int k : {kDlgHeading, kDlgText, kDlgSlider, kDlgSegment, kDlgPreview}) EXPECT_TRUE(kind_stretches(k)) << k;
  DlgSpec spec;
  DlgField wide = field(kDlgPreview);
  wide.width = 480;
  spec.fields = {wide};
  EXPECT_FALSE(spec_is_wide(spec));
  // The limit is exclusive: 480 is not yet wide, 481 is.
  spec.fields[0].width = 481;
  EXPECT_TRUE(spec_is_wide(spec));
  spec.fields = {field(kDlgCanvas)};
  // A canvas makes the dialog wide even with no width set, but does not make it tall. The segment
  // added next does that.
  EXPECT_TRUE(spec_is_wide(spec));
  EXPECT_FALSE(spec_is_tall(spec));
  spec.fields.push_back(field(kDlgSegment));
  EXPECT_TRUE(spec_is_tall(spec));
}

}  // namespace
