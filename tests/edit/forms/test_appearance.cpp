// The appearance builders: text layout (single line, comb, multi-line, rotation, automatic
// size), line wrapping, button drawings and colours, list box content, and the journal entries
// each builder appends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/forms/appearance.h"
#include "edit/forms/form_read.h"
#include "form_fixture.h"
#include "pdf/model/session_refs.h"
#include "pdf/text/text_font.h"

namespace {

using formfix::field;
using formfix::form_pdf;
using pdfm::JournalEntry;

// The search resumes one character after each hit, so overlapping matches count too. The tests
// count " Tj" to learn how many strings are shown, and " re f" for filled rectangles.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Metrics whose codes are ASCII with the given width each.
pdfform::FontMetrics fixed_metrics(double width) {
  // Widths are in thousandths of the font size, so a width of 500 measures 5 units per code at
  // size 10 and 6 at size 12. All the positions expected below follow from this. Every code gets
  // the width, but only the characters 32 to 126 have a code.
  pdfform::FontMetrics m;
  m.font = std::make_shared<pdft::TextFont>();
  m.font->widths.fill(width);
  for (int c = 32; c < 127; ++c) m.code_of[static_cast<uint32_t>(c)] = c;
  return m;
}

pdfform::TextAppearance layout(double w, double h, int rotation, const std::string& codes, const std::string& da,
                               const pdfform::FontMetrics& m, int q = 0, bool multiline = false, bool comb = false,
                               int max_len = -1) {
  // The default appearance goes in twice, as text and parsed. At a fixed size the text is copied
  // into the content as it stands, while the parsed form supplies the size. No frame is passed, so
  // these layouts have no border.
  return pdfform::text_appearance(w, h, rotation, codes, da, pdfform::parse_da(da), m, q, multiline, comb, max_len);
}

TEST(TextAppearance, SingleLineExample) {
  const pdfform::FontMetrics m = fixed_metrics(500);
  const pdfform::TextAppearance a = layout(100, 20, 0, "Hi", "/Helv 10 Tf 0 g", m);
  // The clip is the box less 1 unit on each side, 98 by 18, and the text starts 2 units from the
  // left edge. The whole string is compared, so a change in operator order or number formatting
  // fails here.
  EXPECT_EQ(a.content, "/Tx BMC\nq\n1 1 98 18 re\nW\nn\nBT\n/Helv 10 Tf 0 g\n2 7.445 Td\n(Hi) Tj\nET\nQ\nEMC\n");
  EXPECT_EQ(a.content.size(), 74u);
  EXPECT_EQ(a.bbox_width, 100);
  EXPECT_TRUE(a.matrix.empty());
  EXPECT_EQ(a.font_size, 10);
  // Centred and right-aligned lines.
  EXPECT_NE(layout(100, 20, 0, "Hi", "/Helv 10 Tf", m, 1).content.find("\n45 7.445 Td\n"), std::string::npos);
  // At size 10 "Hi" is 2 * 5 = 10 units wide. Centring starts it at (100 - 10) / 2 = 45 and right
  // alignment at 100 - 2 - 10 = 88. The baseline stays at 7.445 because alignment moves the text
  // only sideways.
  EXPECT_NE(layout(100, 20, 0, "Hi", "/Helv 10 Tf", m, 2).content.find("\n88 7.445 Td\n"), std::string::npos);
}

TEST(TextAppearance, RotationAndAutomaticSize) {
  const pdfform::FontMetrics m = fixed_metrics(500);
  // A quarter turn swaps the sides of the box: the text is laid out in 100 by 20 and the matrix
  // turns it back into the 20 by 100 widget. The matrix has no translation, since a PDF viewer
  // fits the transformed box to the widget's rectangle.
  const pdfform::TextAppearance r90 = layout(20, 100, 90, "x", "/Helv 10 Tf", m);
  EXPECT_EQ(r90.bbox_width, 100);
  EXPECT_EQ(r90.bbox_height, 20);
  EXPECT_EQ(r90.matrix, "[ 0 1 -1 0 0 0 ]");
  EXPECT_EQ(layout(20, 100, 270, "x", "/Helv 10 Tf", m).matrix, "[ 0 -1 1 0 0 0 ]");
  EXPECT_EQ(layout(20, 100, 180, "x", "/Helv 10 Tf", m).matrix, "[ -1 0 0 -1 0 0 ]");
  // An angle that is not a multiple of 90 gives no matrix, just like an unrotated widget.
  EXPECT_TRUE(layout(20, 100, 45, "x", "/Helv 10 Tf", m).matrix.empty());

  // An empty value at automatic size takes the height fit: (20 - 4) / 0.925.
  const pdfform::TextAppearance empty = layout(100, 20, 0, "", "/Helv 0 Tf 0 g", m);
  EXPECT_NEAR(empty.font_size, 16 / 0.925, 1e-9);
  // An empty value still shows an empty string, so the content keeps its usual structure.
  EXPECT_NE(empty.content.find("() Tj"), std::string::npos);
  // At automatic size the default appearance cannot be copied, because its size is 0. The font
  // operator is written anew with the computed size and ends its own line, ahead of the colour.
  EXPECT_NE(empty.content.find("/Helv " + pdfform::num(empty.font_size) + " Tf\n"), std::string::npos);
  // A long value is fitted to the width: 96 / (20 * 0.5).
  EXPECT_NEAR(layout(100, 20, 0, std::string(20, 'a'), "/Helv 0 Tf", m).font_size, 9.6, 1e-9);
  // Line breaks of a single-line field are not drawn.
  EXPECT_NE(layout(100, 20, 0, "a\r\nb", "/Helv 10 Tf", m).content.find("(ab) Tj"), std::string::npos);
}

TEST(TextAppearance, CombCells) {
  const pdfform::FontMetrics m = fixed_metrics(500);
  const pdfform::TextAppearance a = layout(100, 20, 0, "12", "/Helv 10 Tf", m, 0, false, true, 5);
  // Cells of 20: each code of width 5 centred at 7.5 and 27.5, each followed by the move back.
  EXPECT_NE(a.content.find("7.5 7.445 Td\n(1) Tj\n-7.5 -7.445 Td\n27.5 7.445 Td\n(2) Tj\n-27.5 -7.445 Td\n"),
            std::string::npos)
      << a.content;
  // The field length sets the number of cells, and codes beyond it are dropped: seven codes in
  // five cells give five strings.
  EXPECT_EQ(count(layout(100, 20, 0, "1234567", "/Helv 10 Tf", m, 0, false, true, 5).content, " Tj"), 5u);
}

TEST(TextAppearance, MultiLineWrapsAtSpaces) {
  const pdfform::FontMetrics m = fixed_metrics(500);
  // Size 12, 6 units per code, 36 units available: six codes per line.
  const pdfform::TextAppearance a = layout(40, 100, 0, "aa bb cc dd", "/Helv 0 Tf", m, 0, true);
  // Multi-line text at automatic size takes 12 here and wraps, instead of shrinking to one line.
  // The single-line width fit would give 36 / (11 * 0.5), about 6.5.
  EXPECT_EQ(a.font_size, 12);
  EXPECT_EQ(count(a.content, " Tj"), 2u);
  // "aa bb" and its following space fill 36 units, and the next "c" overflows. The line is
  // therefore cut at that last space, which neither line keeps.
  EXPECT_NE(a.content.find("(aa bb) Tj"), std::string::npos);
  EXPECT_NE(a.content.find("(cc dd) Tj"), std::string::npos);

  using Lines = std::vector<std::string>;
  // Six codes measure exactly 36 units and still fit, so a line breaks only once it is wider than
  // the space.
  EXPECT_EQ(pdfform::wrap_lines("aaaaaaaa", m, 12, 36), (Lines{"aaaaaa", "aa"}));  // no space: before the overflow
  // A carriage return with line feed counts as one break, and either one alone also breaks. A
  // break at the end leaves an empty last line.
  EXPECT_EQ(pdfform::wrap_lines("a\r\nb\rc\n", m, 12, 36), (Lines{"a", "b", "c", ""}));
  // Even empty text gives one line, so a caller has a line to draw.
  EXPECT_EQ(pdfform::wrap_lines("", m, 12, 36), (Lines{""}));
  // Size 0 leaves the text unwrapped, although it has a space to break at.
  EXPECT_EQ(pdfform::wrap_lines("ab cd", m, 0, 36), (Lines{"ab cd"}));
  const pdfform::FontMetrics wide = fixed_metrics(5000);  // every code wider than the box
  // Each code is 60 units wide against 36 available. One code is still put on each line, so the
  // wrapping moves forward and ends, here with an empty last line.
  EXPECT_EQ(pdfform::wrap_lines("ab", wide, 12, 36), (Lines{"a", "b", ""}));
}

// The box readers draw around a value: background, border in each style, and how far the
// value keeps inside it.
TEST(WidgetFrame, StylesWidthsAndTheValueInside) {
  struct Case {
    const char* widget;
    const char* frame;  // frame_content of a 100 by 20 box
    // How far the border reaches in from each edge. The text builder adds its own margins to this.
    double inset;
  };
  // Without /BC there is no border and no inset, whatever the background. The width is 1 unless
  // /BS /W or the third number of /Border sets it, and 0 removes the border. The stroke runs half
  // its width inside the edge: width 2 gives 1 1 98 18. Inset and bevelled styles take twice the
  // width, the outer half for the line and the inner for two shaded polygons. The bevel's dark
  // side is half the background, 1 1 0 becoming 0.5 0.5 0. A dash pattern is reset after its
  // stroke.
  const Case cases[] = {
      {"<< >>", "", 0},
      {"<< /MK << /BG [ 0.9 ] >> >>", "q\n0.9 g\n0 0 100 20 re f\nQ\n", 0},
      {"<< /MK << /BC [ 1 0 0 ] >> /BS << /W 2 >> >>", "q\n2 w 1 0 0 RG\n1 1 98 18 re S\nQ\n", 2},
      {"<< /MK << /BC [ 0 ] >> /Border [ 0 0 3 ] >>", "q\n3 w 0 G\n1.5 1.5 97 17 re S\nQ\n", 3},
      {"<< /MK << /BC [ 0 ] >> /BS << /S /D /D [ 2 1 ] >> >>",
       "q\n1 w 0 G\n[ 2 1 ] 0 d\n0.5 0.5 99 19 re S\n[ ] 0 d\nQ\n", 1},
      {"<< /MK << /BC [ 0 ] >> /BS << /S /U >> >>", "q\n1 w 0 G\n0 0.5 m 100 0.5 l S\nQ\n", 1},
      {"<< /MK << /BC [ 0 ] >> /BS << /S /I >> >>",
       "q\n0.5 g\n1 1 m 1 19 l 99 19 l 98 18 l 2 18 l 2 2 l f\n0.75 g\n99 19 m 99 1 l 1 1 l 2 2 l 98 2 l 98 18 l f\n"
       "1 w 0 G\n0.5 0.5 99 19 re S\nQ\n",
       2},
      {"<< /MK << /BC [ 0 ] /BG [ 1 1 0 ] >> /BS << /S /B >> >>",
       "q\n1 1 0 rg\n0 0 100 20 re f\n1 g\n1 1 m 1 19 l 99 19 l 98 18 l 2 18 l 2 2 l f\n0.5 0.5 0 rg\n"
       "99 19 m 99 1 l 1 1 l 2 2 l 98 2 l 98 18 l f\n1 w 0 G\n0.5 0.5 99 19 re S\nQ\n",
       2},
      {"<< /MK << /BC [ 0 ] >> /BS << /W 0 >> >>", "", 0},
      {"<< /MK << /BC [ 0 ] >> /Border [ 0 0 1 [ 3 2 ] ] >>",
       "q\n1 w 0 G\n[ 3 2 ] 0 d\n0.5 0.5 99 19 re S\n[ ] 0 d\nQ\n", 1},
  };
  for (const Case& c : cases) {
    // The frame is read from the widget dictionary alone, so a parsed literal is enough and no
    // document is needed.
    const pdfform::WidgetFrame f = pdfform::read_widget_frame(QPDFObjectHandle::parse(c.widget));
    EXPECT_EQ(pdfform::frame_content(f, 100, 20), c.frame) << c.widget;
    EXPECT_EQ(pdfform::frame_inset(f), c.inset) << c.widget;
  }
  // The value keeps inside a border 2 wide: clip, left and right positions, fitting width.
  const pdfform::FontMetrics m = fixed_metrics(500);
  const pdfform::WidgetFrame f = pdfform::read_widget_frame(QPDFObjectHandle::parse("<< /MK << /BC [ 0 ] >> /BS << /W 2 >> >>"));
  const std::string da = "/Helv 10 Tf 0 g";
  const auto left = pdfform::text_appearance(100, 20, 0, "Hi", da, pdfform::parse_da(da), m, 0, false, false, -1, &f);
  // Searching backwards from position 0 tests for a prefix. The frame comes before the /Tx marked
  // content, so it lies outside both the value's marked section and its clip. The clip is the
  // inset of 2 plus the usual 1 on each side: 3 3 94 14.
  EXPECT_EQ(left.content.rfind("q\n2 w 0 G\n1 1 98 18 re S\nQ\n/Tx BMC\nq\n3 3 94 14 re\nW\nn\n", 0), 0u) << left.content;
  EXPECT_NE(left.content.find("\n4 7.445 Td\n"), std::string::npos);
  const auto right = pdfform::text_appearance(100, 20, 0, "Hi", da, pdfform::parse_da(da), m, 2, false, false, -1, &f);
  // The right margin grows by the border as well: 100 - 2 - 2 - 10 = 86, where the borderless box
  // gave 88.
  EXPECT_NE(right.content.find("\n86 7.445 Td\n"), std::string::npos);
  const std::string automatic = "/Helv 0 Tf 0 g";
  const auto fit = pdfform::text_appearance(100, 20, 0, "Hi", automatic, pdfform::parse_da(automatic), m, 0, false,
                                            false, -1, &f);
  // The width does not limit the size here: "Hi" would fit the remaining 92 units at size 92, far
  // above the 12.97 that the height allows.
  EXPECT_NEAR(fit.font_size, (20 - 4 - 4) / 0.925, 1e-9);  // the height fit inside the border
}

TEST(ButtonAppearance, CheckBoxRadioAndColours) {
  const pdfform::ButtonStyle plain;
  // The first flag chooses radio or check box, the second on or off. The off drawing holds the
  // complete box, because each state's appearance is shown in place of the other.
  EXPECT_EQ(pdfform::button_appearance(false, false, 10, 10, plain),
            "q\n1 g\n0 0 10 10 re f\n1 w 0.35 0.38 0.44 RG\n0.5 0.5 9 9 re S\nQ\n");
  // The on drawing is the off drawing with a stroked tick added before the final Q.
  EXPECT_EQ(pdfform::button_appearance(false, true, 10, 10, plain),
            "q\n1 g\n0 0 10 10 re f\n1 w 0.35 0.38 0.44 RG\n0.5 0.5 9 9 re S\n1.25 w 0 G 1 J 1 j\n"
            "1.5 4.5 m 3.5 2.5 l 8.5 7.5 l S\nQ\n");
  const std::string radio = pdfform::button_appearance(true, true, 12, 12, plain);
  EXPECT_EQ(radio.find(pdfform::circle_path(6, 6, 5.5)), 6u);  // after "q\n1 g\n"
  // The ring has radius 12 / 2 - 0.5 = 5.5, which keeps its 1 wide stroke inside the box. The dot
  // is filled at 0.45 of that radius, 2.475.
  EXPECT_NE(radio.find("0 g\n" + pdfform::circle_path(6, 6, 2.475) + "f\n"), std::string::npos);
  EXPECT_EQ(pdfform::circle_path(0, 0, 1).substr(0, 6), "1 0 m\n");

  QPDFObjectHandle w = QPDFObjectHandle::parse("<< /MK << /BG [ ] /BC [ 0 0 1 ] >> /BS << /W 0 >> >>");
  // The text colour of the default appearance becomes the colour of the mark, once as a fill
  // operator for the radio dot and once as a stroke operator for the tick. An empty /BG array
  // falls back to white.
  pdfform::ButtonStyle s = pdfform::read_button_style(w, "/ZaDb 0 Tf 1 0 0 rg");
  EXPECT_EQ(s.background, "1 g");
  EXPECT_EQ(s.border, "0 0 1 RG");
  EXPECT_EQ(s.border_width, 0);
  EXPECT_EQ(s.mark_fill, "1 0 0 rg");
  EXPECT_EQ(s.mark_stroke, "1 0 0 RG");
  // A width of 0 is kept in the style but drawn as 1, so a built button still shows its outline.
  // This differs from the frame of a text field, where 0 draws no border.
  EXPECT_NE(pdfform::button_appearance(false, false, 10, 10, s).find("1 w 0 0 1 RG"), std::string::npos);
  s = pdfform::read_button_style(QPDFObjectHandle::parse("<< /BS << /W 25 >> /C [ 0.5 ] >>"), "");
  // A width of 25 is not accepted and becomes 1. Without /MK /BC the border colour comes from /C,
  // and an empty default appearance gives a black mark.
  EXPECT_EQ(s.border_width, 1);
  EXPECT_EQ(s.border, "0.5 G");
  EXPECT_EQ(s.mark_fill, "0 g");
  // Built buttons take the widget's border style: a dashed circle, a bevelled box.
  s = pdfform::read_button_style(QPDFObjectHandle::parse("<< /MK << /BC [ 0 ] >> /BS << /S /D /D [ 2 ] >> >>"), "");
  EXPECT_NE(pdfform::button_appearance(true, false, 12, 12, s).find("1 w 0 G\n[ 2 ] 0 d\n" + pdfform::circle_path(6, 6, 5.5) + "S\n[ ] 0 d\n"),
            std::string::npos);
  s = pdfform::read_button_style(QPDFObjectHandle::parse("<< /MK << /BC [ 0 ] >> /BS << /S /B >> >>"), "");
  EXPECT_NE(pdfform::button_appearance(false, false, 10, 10, s).find("1 1 m 1 9 l 9 9 l 8 8 l 2 8 l 2 2 l f\n"),
            std::string::npos);

  // The number of components chooses the operator, four meaning CMYK, and the flag chooses stroke
  // over fill. A count with no colour space, or a component that is not a number, gives an empty
  // string.
  EXPECT_EQ(pdfform::color_operator(QPDFObjectHandle::parse("[ 0 1 0 0 ]"), false), "0 1 0 0 k");
  EXPECT_EQ(pdfform::color_operator(QPDFObjectHandle::parse("[ 1 0 ]"), false), "");
  EXPECT_EQ(pdfform::color_operator(QPDFObjectHandle::parse("[ 1 (x) 0 ]"), true), "");
  // When fill colour is asked for, the stroke operator RG is passed over, and so is the final rg,
  // which lacks its three numbers. That leaves 0.5 g.
  EXPECT_EQ(pdfform::da_color_operator("0 0 1 RG /F 9 Tf 0.5 g /x rg", false), "0.5 g");
}

// -- Builders on documents

struct Built {
  // One builder call and its outcome. The builder appends its entries to the step and fills in the
  // result, or the error when it returns false. Each call gets a fresh one, so the entries of
  // earlier calls do not mix in.
  pdfm::JournalStep step;
  pdfform::FillResult result;
  std::string error;
  bool ok = false;
};

std::string override_text(const Built& b, int object) {
  // The first override of the object is returned, and an empty string means the builder did not
  // touch it. Tests also use that to show that a widget was skipped.
  for (const JournalEntry& e : b.step.entries)
    if (e.kind == JournalEntry::OverrideSet && e.ovr_object == object) return e.ovr_after.text;
  return "";
}

// The kinds keep their order, which matters: a new stream is journalled before the override that
// refers to it.
std::vector<int> kinds(const Built& b) {
  std::vector<int> out;
  for (const JournalEntry& e : b.step.entries) out.push_back(e.kind);
  return out;
}

TEST(TextBuilder, EntriesApTextAndMissingGlyphs) {
  // 7: a field with two kid widgets, 8 without /Rect; 9 with /AP /N /D /R and /X; 10: a merged field.
  pdfm::Doc doc;
  // The listed objects are numbered from 6, so the font is 6 and the last stream is 11. Adding an
  // object in the middle shifts every reference after it.
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 7 0 R 10 0 R ] /DR << /Font << /Helv 6 0 R >> >> >>", "8 0 R 9 0 R 10 0 R",
                                    {
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                        "<< /FT /Tx /T (t) /DA (/Helv 10 Tf 0 g) /Kids [ 8 0 R 9 0 R ] >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [ 0 0 100 20 ] "
                                        "/AP << /N 11 0 R /D 11 0 R /R 11 0 R /X 11 0 R >> /AS /N >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (m) /DA (/Helv 10 Tf 0 g) "
                                        "/Rect [ 0 0 100 20 ] /V (old) >>",
                                        testpdf::stream_obj("", ""),
                                    }));
  const pdfform::Forms forms = pdfform::read(doc);
  Built t;
  t.ok = pdfform::apdict(doc, t.step, field(forms, "t"), "A\xE2\x82\xAC\xE4\xB8\x80", t.result, t.error);
  ASSERT_TRUE(t.ok) << t.error;
  // One stream and one override belong to widget 9, and the last override to field 7. Widget 8 has
  // no rectangle to draw in and is skipped without failing the call.
  EXPECT_EQ(kinds(t), (std::vector<int>{JournalEntry::MintedLive, JournalEntry::OverrideSet, JournalEntry::OverrideSet}));
  EXPECT_EQ(t.result.appearances, 1);
  EXPECT_EQ(t.result.missing_glyphs, 1);  // the euro is in WinAnsiEncoding, the CJK character is not
  EXPECT_EQ(t.result.font, "/Helv");
  EXPECT_EQ(t.result.font_size, 10);
  const std::string minted = pdfm::ref_string(doc.model.minted[0].number);
  // The new stream replaces /N, and /D and /R go because they would still show the old value. The
  // unknown key /X is kept.
  EXPECT_NE(override_text(t, 9).find("/AP << /X 11 0 R /N " + minted + " >>"), std::string::npos) << override_text(t, 9);
  // The value belongs to the field, so the kid widget receives only the appearance.
  EXPECT_EQ(override_text(t, 9).find("/V "), std::string::npos);
  // A value outside plain ASCII is stored as UTF-16 in hexadecimal, with the byte order mark feff
  // first and then 0041 for the A.
  EXPECT_NE(override_text(t, 7).find("/V <feff0041"), std::string::npos) << override_text(t, 7);
  // The euro has code 80 hexadecimal in WinAnsiEncoding. The character without a code is left out
  // of the drawn string.
  EXPECT_NE(doc.model.minted[0].stream.find("(A\x80) Tj"), std::string::npos) << doc.model.minted[0].stream;
  EXPECT_NE(doc.model.minted[0].text.find("/Resources << /Font << /Helv 6 0 R >> >>"), std::string::npos)
      << doc.model.minted[0].text;

  Built m;
  m.ok = pdfform::apdict(doc, m.step, field(forms, "m"), "new", m.result, m.error);
  ASSERT_TRUE(m.ok) << m.error;
  // Field and widget are the same object here, so a single override carries both the appearance
  // and the value.
  EXPECT_EQ(kinds(m), (std::vector<int>{JournalEntry::MintedLive, JournalEntry::OverrideSet}));
  EXPECT_NE(override_text(m, 10).find("/V (new)"), std::string::npos);

  pdfform::Field none = field(forms, "t");
  // Works on a copy. Removing the last kid, widget 9, leaves only widget 8 without a rectangle,
  // and with nothing to draw the whole call fails.
  none.widgets.pop_back();
  Built n;
  EXPECT_FALSE(pdfform::apdict(doc, n.step, none, "x", n.result, n.error));
  EXPECT_EQ(n.error, "no widget of \"t\" has a usable /Rect");
}

TEST(ButtonBuilder, ExistingStatesOnlyChangeTheState) {
  // 7: a box with states and a /D appearance; 8: a box without /AP; 9: a box whose /N holds only
  // /Off; 10: a radio group of three widgets without appearances, 13 without /Rect.
  pdfm::Doc doc;
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 7 0 R 8 0 R 9 0 R 10 0 R ] >>", "7 0 R 8 0 R 9 0 R 11 0 R 12 0 R 13 0 R",
                                    {
                                        testpdf::stream_obj("", ""),
                                        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (s) /Rect [ 0 0 10 10 ] "
                                        "/AP << /N << /Off 6 0 R /On 6 0 R >> /D << /Off 6 0 R >> >> /AS /Off >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (n) /Rect [ 0 0 10 10 ] >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (o) /Rect [ 0 0 10 10 ] "
                                        "/AP << /N << /Off 6 0 R >> >> >>",
                                        "<< /FT /Btn /Ff 49152 /T (r) /Kids [ 11 0 R 12 0 R 13 0 R ] >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [ 0 20 12 32 ] >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [ 20 20 32 32 ] >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R >>",
                                    }));
  const pdfform::Forms forms = pdfform::read(doc);
  // The button builder asks a callback for the state of each widget by its index. This helper
  // makes one that gives the same state to every widget, enough for a field with a single box.
  auto on = [](const std::string& s) { return [s](unsigned) { return s; }; };
  Built s;
  ASSERT_TRUE(pdfform::btnap(doc, s.step, field(forms, "s"), "/On", on("/On"), s.result, s.error));
  EXPECT_EQ(kinds(s), (std::vector<int>{JournalEntry::OverrideSet}));
  EXPECT_TRUE(doc.model.minted.empty());
  // The existing states and the /D appearance are kept. The dictionary is written with /D before
  // /N, so the text differs in order from the source above.
  EXPECT_NE(override_text(s, 7).find("/AP << /D << /Off 6 0 R >> /N << /Off 6 0 R /On 6 0 R >> >>"),
            std::string::npos)
      << override_text(s, 7);
  EXPECT_NE(override_text(s, 7).find("/AS /On /V /On >>"), std::string::npos);

  Built n;
  ASSERT_TRUE(pdfform::btnap(doc, n.step, field(forms, "n"), "/Yes", on("/Yes"), n.result, n.error));
  EXPECT_EQ(kinds(n), (std::vector<int>{JournalEntry::MintedLive, JournalEntry::MintedLive, JournalEntry::OverrideSet}));
  ASSERT_EQ(doc.model.minted.size(), 2u);
  // The off state is created first and the on state second. The size check above must stop the
  // test before these indexes are used.
  const std::string ap = "/AP << /N << /Off " + pdfm::ref_string(doc.model.minted[0].number) + " /Yes " +
                         pdfm::ref_string(doc.model.minted[1].number) + " >> >>";
  EXPECT_NE(override_text(n, 8).find("/AS /Yes /V /Yes " + ap), std::string::npos) << override_text(n, 8);
  // The drawing box comes from the widget's rectangle. There are no resources, since a button is
  // drawn with path operators and needs no font.
  EXPECT_EQ(doc.model.minted[1].text, "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 10 10 ] /Length " +
                                          std::to_string(doc.model.minted[1].stream.size()) + " >>");

  Built o;
  ASSERT_TRUE(pdfform::btnap(doc, o.step, field(forms, "o"), "/Yes", on("/Yes"), o.result, o.error));
  EXPECT_EQ(doc.model.minted.size(), 4u);  // only /Off: new appearances

  Built r;
  // The callback selects the middle of the three kids: index 1, object 12.
  ASSERT_TRUE(pdfform::btnap(doc, r.step, field(forms, "r"), "/1",
                             [](unsigned i) { return i == 1 ? std::string("/1") : std::string("/Off"); }, r.result,
                             r.error));
  EXPECT_EQ(r.result.appearances, 2);  // widget 13 has no /Rect and no states: no entry
  EXPECT_NE(override_text(r, 11).find("/AS /Off"), std::string::npos);
  // The unselected kid also gets an on appearance, named /0 after its index, so it can be switched
  // on later without new streams.
  EXPECT_NE(override_text(r, 11).find(" /0 "), std::string::npos);
  EXPECT_NE(override_text(r, 12).find("/AS /1"), std::string::npos);
  EXPECT_EQ(override_text(r, 13), "");
  // The value goes on the group, object 10, while each drawn kid has only its own state.
  EXPECT_NE(override_text(r, 10).find("/V /1"), std::string::npos);
}

TEST(ListBuilder, SelectionKeysAndContent) {
  // 7: a merged list of three options, 100 x 30; 8: a list with two kid widgets.
  pdfm::Doc doc;
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 7 0 R 8 0 R ] /DR << /Font << /Helv 6 0 R >> >> >>", "7 0 R 9 0 R 10 0 R",
                                    {
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (l) /DA (/Helv 10 Tf 0 g) "
                                        "/Opt [ (a) (b) <FEFF03A9> ] /V (a) /I [ 0 ] /Rect [ 0 0 100 30 ] >>",
                                        "<< /FT /Ch /Ff 2097152 /T (k) /DA (/Helv 0 Tf 0 g) /Opt [ (x) (y) (z) ] "
                                        "/Kids [ 9 0 R 10 0 R ] >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [ 0 0 40 40 ] >>",
                                        "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [ 50 0 90 40 ] >>",
                                    }));
  const pdfform::Forms forms = pdfform::read(doc);
  Built one;
  // The selection is given as option indexes, not texts.
  ASSERT_TRUE(pdfform::listap(doc, one.step, field(forms, "l"), {1}, one.result, one.error)) << one.error;
  EXPECT_EQ(kinds(one), (std::vector<int>{JournalEntry::MintedLive, JournalEntry::OverrideSet}));
  EXPECT_NE(override_text(one, 7).find("/V (b) /I [ 1 ] >>"), std::string::npos) << override_text(one, 7);
  // Rows are 1.2 times the font size, 12 units at size 10. Row 1 lies from 30 - 12 = 18 down to 6,
  // hence the bar 0 6 100 12. The bar is filled before BT so that the text is drawn over it.
  EXPECT_EQ(doc.model.minted[0].stream.rfind("/Tx BMC\nq\n1 1 98 28 re\nW\nn\n0.6 0.7569 0.8549 rg\n0 6 100 12 re f\n"
                                             "BT\n/Helv 10 Tf 0 g\n",
                                             0),
            0u)
      << doc.model.minted[0].stream;
  // The third row starts at height 6 and is only partly visible, yet it is still drawn. Its option
  // has no drawable character but keeps its show operator.
  EXPECT_EQ(count(doc.model.minted[0].stream, " Tj"), 3u);
  EXPECT_EQ(one.result.missing_glyphs, 1);  // the omega of option 2

  Built unicode;
  ASSERT_TRUE(pdfform::listap(doc, unicode.step, field(forms, "l"), {2}, unicode.result, unicode.error));
  EXPECT_NE(override_text(unicode, 7).find("/V <feff03a9>"), std::string::npos) << override_text(unicode, 7);

  Built none;
  ASSERT_TRUE(pdfform::listap(doc, none.step, field(forms, "l"), {}, none.result, none.error));
  // An empty selection removes both keys, including the /V (a) and /I [ 0 ] that the field started
  // with.
  EXPECT_EQ(override_text(none, 7).find("/V"), std::string::npos);
  EXPECT_EQ(override_text(none, 7).find("/I"), std::string::npos);
  // The clip rectangle is not counted, because its "re" is followed by a line break and not by "
  // f".
  EXPECT_EQ(count(doc.model.minted.back().stream, " re f"), 0u);

  Built two;
  ASSERT_TRUE(pdfform::listap(doc, two.step, field(forms, "k"), {0, 2}, two.result, two.error));
  // Each widget's stream is followed at once by its override, and the override of the parent field
  // comes last, after both kids.
  EXPECT_EQ(kinds(two), (std::vector<int>{JournalEntry::MintedLive, JournalEntry::OverrideSet, JournalEntry::MintedLive,
                                          JournalEntry::OverrideSet, JournalEntry::OverrideSet}));
  // Several selected options make /V an array, where a single one is a plain string. /I lists the
  // same options by index.
  EXPECT_NE(override_text(two, 8).find("/V [ (x) (z) ] /I [ 0 2 ] >>"), std::string::npos) << override_text(two, 8);
  EXPECT_EQ(two.result.font_size, 12);
  // Rows of 14.4 in a widget 40 high: tops 40, 25.6 and 11.2 drawn.
  EXPECT_EQ(count(doc.model.minted.back().stream, " Tj"), 3u);
  EXPECT_NE(doc.model.minted.back().stream.find("/Helv 12 Tf\n"), std::string::npos);
}

}  // namespace
