// Text boxes: encoding, wrapping, widths, face choice and the font minted for an installed face,
// the appearance and dictionaries, and the add and edit operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "annot_fixture.h"
#include "common/sfnt_builder.h"
#include "edit/annotations/annot_journal.h"
#include "edit/annotations/text_box.h"
#include "pdf/model/doc.h"

namespace {

// A lookup that hands over DejaVu Sans (when installed) for "DejaVu Sans" only.
bool dejavu_program(std::string* out) {
  // Binary mode and the stream buffer copy keep the font's bytes exactly as they are on disk.
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  // False on a machine without the font; the tests that need it then skip instead of failing.
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Installs a lookup for the test's duration and puts the earlier one back.
class LookupScope {
 public:
  // The current lookup is copied into saved_ before the body replaces it. Scopes in one test must
  // end in reverse order of their start, which nested blocks ensure; otherwise an outer lookup
  // would be put back too early.
  explicit LookupScope(pdfw::InstalledFontLookup lookup) : saved_(pdfw::installed_font_lookup()) {
    pdfm::set_font_program_lookup(std::move(lookup));
  }
  ~LookupScope() { pdfw::installed_font_lookup() = saved_; }

 private:
  // A copy and not a reference, since the constructor overwrites the very object it came from.
  pdfw::InstalledFontLookup saved_;
};

pdfw::InstalledFontLookup dejavu_lookup() {
  return [](const std::string& family, std::string* program, std::string* face, std::string* error) {
    // The family is compared first, so the font file is read for the matching name only and
    // program stays untouched for others.
    if (family != "DejaVu Sans" || !dejavu_program(program)) {
      *error = "that font is not installed on this computer under that name";
      return false;
    }
    *face = "DejaVu Sans";
    return true;
  };
}

// Turns a refusal into the string "<refused>", so one comparison covers both outcomes. The
// offending bytes are handed over only on refusal; after a success the caller's string is
// unchanged.
std::string encode(const std::string& text, std::string* offending = nullptr) {
  std::string out, bad;
  if (!pdfm::encode_text_box_text(text, &out, &bad)) {
    if (offending) *offending = bad;
    return "<refused>";
  }
  return out;
}

// One em per byte, so a line of n bytes at size 1 is n points wide.
double per_byte(const std::string& s) { return static_cast<double>(s.size()); }

using Lines = std::vector<std::string>;

// The framework builds a new fixture object for each test, so minted objects, journal steps and
// page flags set in one test do not reach the next.
class TextBoxes : public ::testing::Test {
 protected:
  void SetUp() override { annotfix::open_bytes(doc, annotfix::families_pdf()); }
  // Meant for numbers of minted objects only, as the index is used unchecked. Look the object up
  // again after an add or edit, which can grow the list.
  const pdfm::MintedObject& numbered(int64_t number) {
    return doc.model.minted[static_cast<size_t>(pdfm::minted_index_of(doc, number))];
  }
  pdfm::Doc doc;
};

}  // namespace

TEST(TextBoxEncoding, TableAndRefusals) {
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" is one. The same holds for the split literals further down.
  EXPECT_EQ(encode("Grüße € …"),
            "Gr\xFC\xDF"
            "e \x80 \x85");
  EXPECT_EQ(encode("a\tb"), "a b");
  // Carriage return and line feed each become a line feed, so the pair leaves an empty line
  // between a and b.
  EXPECT_EQ(encode("a\r\nb"), "a\n\nb");
  // Dashes, curly quotes, bullet and trademark sign take three bytes each in UTF-8 but one byte
  // between 0x80 and 0x9F in the encoding. A plain copy of the low code point byte would get these
  // wrong.
  EXPECT_EQ(encode("\xE2\x80\x93\xE2\x80\x94\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x84\xA2"),
            "\x96\x97\x91\x92\x93\x94\x95\x99");
  // The offending text is the exact run of bytes to report. Its length follows from the first
  // byte: 0xE2 announces three bytes and so takes "AB" along but not "!", while 0xF8 starts no
  // valid sequence and is reported alone.
  struct Case {
    std::string text, offending;
  } cases[] = {
      {"x\xE2\x86\x92y", "\xE2\x86\x92"},  // the arrow is outside the encoding
      {"\x80", "\x80"},                    // a lone continuation byte
      {"ab\xE2\x82", "\xE2\x82"},          // cut short: the rest of the text
      {"\xE2"
       "AB!",
       "\xE2"
       "AB"},  // a sequence's expected length from its first byte
      {"\xF8\x80", "\xF8"},
      {"\x7F", "\x7F"},
      {"\xC2\x85", "\xC2\x85"},  // U+0085, a C1 control
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that a case cannot pass on what the one before it left behind.
    std::string offending;
    EXPECT_EQ(encode(c.text, &offending), "<refused>");
    EXPECT_EQ(offending, c.offending);
  }
}

TEST(TextBoxWrapping, EdgeCases) {
  EXPECT_EQ(pdfm::wrap_text_lines("a\n\nb", 1, 100, per_byte), (Lines{"a", "", "b"}));
  // Spaces at the start are dropped, whereas the next case shows that a double space inside a line
  // that fits is kept.
  EXPECT_EQ(pdfm::wrap_text_lines("  x", 1, 100, per_byte), (Lines{"x"}));
  EXPECT_EQ(pdfm::wrap_text_lines("x  y", 1, 100, per_byte), (Lines{"x  y"}));
  // "hello" is exactly 5 wide and still fits, so the limit is inclusive. The space at the break
  // belongs to neither line.
  EXPECT_EQ(pdfm::wrap_text_lines("hello world", 1, 5, per_byte), (Lines{"hello", "world"}));
  // With room for 3, the first word is cut into abc, def and g. "g hi" would be 4 wide, so hi
  // starts a new line. The long word after it is not cut but stands whole on its own line, so a
  // returned line can be wider than the limit.
  EXPECT_EQ(pdfm::wrap_text_lines("abcdefg hi abcdefgh", 1, 3, per_byte), (Lines{"abc", "def", "g", "hi", "abcdefgh"}));
  // A line feed at the end opens one more line, which is empty.
  EXPECT_EQ(pdfm::wrap_text_lines("ab\n", 1, 100, per_byte), (Lines{"ab", ""}));
  EXPECT_EQ(pdfm::wrap_text_lines("", 1, 100, per_byte), (Lines{""}));
  // The size scales the widths.
  EXPECT_EQ(pdfm::wrap_text_lines("ab cd", 10, 40, per_byte), (Lines{"ab", "cd"}));
}

TEST(TextBoxWidths, BaseFourteenTables) {
  const pdfm::WidthFn helvetica = pdfm::width_em_for("Helvetica");
  // The widths of the straight quote and the grave accent, not the 0.222 of Helvetica's curly
  // quotes.
  EXPECT_DOUBLE_EQ(helvetica("'"), 0.191);
  EXPECT_DOUBLE_EQ(helvetica("`"), 0.333);
  EXPECT_DOUBLE_EQ(helvetica("A"), 0.667);
  EXPECT_DOUBLE_EQ(helvetica("\xDF"), 0.556);  // beyond 126: 556
  // Codes below the printable range use the same 0.556, so a control character still has a width.
  EXPECT_DOUBLE_EQ(helvetica("\n"), 0.556);
  const pdfm::WidthFn bold = pdfm::width_em_for("Helvetica-Bold");
  EXPECT_DOUBLE_EQ(bold("A"), 0.722);
  EXPECT_DOUBLE_EQ(bold("\xDF"), 0.611);  // the standard metrics of its name
  EXPECT_DOUBLE_EQ(bold("\x80"), 0.556);  // no Latin-1 character at 128
  EXPECT_DOUBLE_EQ(bold("\n"), 0.556);
  // Widths add up over the string: two characters of 0.6 each.
  EXPECT_DOUBLE_EQ(pdfm::width_em_for("Courier")("ab"), 1.2);
  EXPECT_DOUBLE_EQ(pdfm::width_em_for("Times-Roman")("A"), 0.722);
  // Helvetica's own A is 0.667, so an unknown name does not borrow Helvetica's table.
  EXPECT_DOUBLE_EQ(pdfm::width_em_for("NoSuchFont")("A"), 0.556);

  pdfm::ChosenFace face;
  face.embedded = true;
  face.font_program.first_char = 32;
  face.font_program.widths = {250, 300};
  // The space (32) and the exclamation mark (33) have entries, 250 + 300 = 550 thousandths. The
  // double quote (34) lies past the end of the table and 0x1F before its start; both add nothing
  // instead of reading outside it.
  EXPECT_DOUBLE_EQ(pdfm::width_em_for_face(face)(" !\"\x1F"), 0.55);
  // 1500 thousandths of an em is not accepted as a cap height, and the value used for built-in
  // faces takes its place.
  face.font_program.cap_height = 1500;
  EXPECT_EQ(pdfm::face_cap_height(face), 0.718);
  face.font_program.cap_height = 716;
  EXPECT_EQ(pdfm::face_cap_height(face), 0.716);
  // The program still holds 716, but it is ignored once the face is not an embedded one.
  face.embedded = false;
  EXPECT_EQ(pdfm::face_cap_height(face), 0.718);
}

TEST(TextBoxFaces, BaseFourteenAndTheLookup) {
  pdfm::ChosenFace face;
  std::string error;
  // Family and style are both mapped: Arial goes to Helvetica, and its italic to the Oblique name.
  ASSERT_TRUE(pdfm::choose_text_box_face("Arial Bold Italic", &face, &error));
  EXPECT_FALSE(face.embedded);
  EXPECT_EQ(face.base_font_name, "Helvetica-BoldOblique");
  EXPECT_EQ(face.resource_name, "HeBO");
  ASSERT_TRUE(pdfm::choose_text_box_face("", &face, &error));
  EXPECT_EQ(face.resource_name, "Helv");

  {
    LookupScope none(nullptr);
    // With no lookup installed only the built-in faces remain. A name that merely begins with
    // Helvetica must not be taken for one of them.
    EXPECT_FALSE(pdfm::choose_text_box_face("Helvetica Neue", &face, &error));
    EXPECT_EQ(error,
              "pdf: 'Helvetica Neue' is not one of the built-in PDF fonts (Helvetica, Times, Courier and their "
              "bold/italic styles), and this build cannot read the font programs installed on the machine, so it "
              "cannot be embedded");
    EXPECT_EQ(pdfm::text_box_font_problem("Calibri").substr(0, 10), "'Calibri' ");
    // An empty result means the font can be used. This name maps to a built-in face, so the absent
    // lookup does not matter.
    EXPECT_EQ(pdfm::text_box_font_problem("Times New Roman Bold"), "");
  }
  {
    // The lookup's own reason has to reach the user, so its text is expected after the dash in the
    // message.
    LookupScope missing([](const std::string&, std::string*, std::string*, std::string* e) {
      *e = "that font is not installed on this computer under that name";
      return false;
    });
    EXPECT_EQ(pdfm::text_box_font_problem("Arial Black"),
              "'Arial Black' cannot be used in a text box — that font is not installed on this computer under that "
              "name");
  }
  {
    // Reports success but hands over four bytes, so the refusal has to come from reading the font
    // and not from the lookup.
    LookupScope broken([](const std::string&, std::string* p, std::string*, std::string*) {
      *p = "ttcf";
      return true;
    });
    EXPECT_FALSE(pdfm::choose_text_box_face("Odd", &face, &error));
    EXPECT_EQ(error, "pdf: 'Odd' cannot be embedded in this PDF — the font file is empty or truncated");
  }
  std::string program;
  // Skipping leaves the test here, after the checks that need no installed font have run.
  if (!dejavu_program(&program)) GTEST_SKIP() << "DejaVu Sans is not installed";
  LookupScope dejavu(dejavu_lookup());
  ASSERT_TRUE(pdfm::choose_text_box_face("DejaVu Sans", &face, &error)) << error;
  EXPECT_TRUE(face.embedded);
  EXPECT_EQ(face.base_font_name, "DejaVuSans");
  EXPECT_EQ(face.resource_name, "DejaVuSans");
  EXPECT_EQ(face.family, "DejaVu Sans");
  std::string missing;
  // Takes text that is already encoded, one byte for each character. The line feed in it must not
  // be asked for a glyph.
  EXPECT_TRUE(pdfm::face_covers_text(face,
                                     "Gr\xFC\xDF"
                                     "e\n\x80",
                                     &missing));
}

TEST(TextBoxAppearance, LayoutEdgeCases) {
  const pdfm::WidthFn helv = pdfm::width_em_for("Helvetica");
  const std::string left =
      pdfm::free_text_appearance(100, 100, {"A", "", "", "B"}, 12, 0, 0, 0, false, 0, 0, 0, 0, helv, 0.718);
  // The first baseline is 100 - 2 - 0.718 * 12 = 89.384: the box height less the margin and the
  // cap height. The leading is 1.2 * 12, printed with its rounding error. An empty line writes a
  // bare T*, so B is three steps below A.
  EXPECT_EQ(left,
            "q\n0 0 100 100 re W n\n0 0 0 rg\nBT\n/F1 12 Tf\n14.399999999999999 TL\n2 89.384 Td\n(A) Tj\nT*\nT*\nT*\n"
            "(B) Tj\nET\nQ\n");
  const std::string right =
      pdfm::free_text_appearance(50, 40, {"WWWWWWWW", "i"}, 10, 1, 0, 0, true, 0, 0, 1, 2, helv, 0.718);
  EXPECT_NE(right.find("0 0 1 RG\n0.5 w\nBT\n2 Tr\n"), std::string::npos) << right;
  // Eight W at 0.944 em and size 10 are 75.52 wide, more than the 46 between the margins. Right
  // alignment would put the start left of the box, so it is held at the margin. The baseline is 40
  // - 2 - 7.18 = 30.82.
  EXPECT_NE(right.find("2 30.82 Td\n(WWWWWWWW) Tj\n"), std::string::npos) << right;  // never left of 2
  // Td moves relative to the start of the line before, so the 2 of the first line is taken off
  // again. Changing one line's start therefore changes the next line's operands.
  EXPECT_NE(right.find("43.78 -12 Td\n(i) Tj\n"), std::string::npos) << right;       // (46 - 2.22) + 2 - 2

  std::string annot, form;
  // Font object 0 means a built-in face, which the form describes inline. /BBox starts at 0 0 and
  // has the size of the rectangle, 100 by 40, while /Contents is UTF-16 with a byte order mark.
  pdfm::free_text_dicts(7, {10, 20, 110, 60}, "hi", 12, 0, 0, 1, 99, "Helvetica", "Helv", 0, 0, "", &annot, &form);
  EXPECT_EQ(annot,
            "<< /Type /Annot /Subtype /FreeText /F 4 /Rect [ 10 20 110 60 ] /Contents <FEFF00680069> "
            "/DA (0 0 1 rg /Helv 12 Tf) /Q 0 /AP << /N 7 0 R >> >>");
  EXPECT_EQ(form,
            "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 100 40 ] /Resources << /Font << /F1 << /Type "
            "/Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> /Length 99 >>");
  pdfm::free_text_dicts(7, {10, 20, 110, 60}, "hi", 12, 0, 0, 1, 99, "DejaVuSans", "DejaVuSans", 1, 5, "DejaVu Sans",
                        &annot, &form);
  // The name in /DA has to be the key under /DR, or a reader could not find the font. The form
  // itself calls it /F1 in both cases.
  EXPECT_NE(annot.find("/DA (0 0 1 rg /DejaVuSans 12 Tf) /DR << /Font << /DejaVuSans 5 0 R >> >> "
                       "/LMFontFamily (DejaVu Sans) /Q 1"),
            std::string::npos)
      << annot;
  EXPECT_NE(form.find("/Font << /F1 5 0 R >>"), std::string::npos);
}

TEST_F(TextBoxes, AddInHelvetica) {
  const int n = annotfix::next_number(doc);
  pdfm::TextBoxStyle style;
  // Neither this size nor the alignment below is usable. The add does not refuse them but falls
  // back to 12 and 0, as /DA and /Q show.
  style.size = 0;
  style.align = 5;
  style.color = {1, 0, 0};
  const pdfm::MarkupResult r = pdfm::add_text_box(doc, 0, {100, 100, 300, 150}, "Grüße € …", style);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Add Text Box");
  EXPECT_EQ(r.object_number, n + 1);
  const pdfm::MintedObject& annot = numbered(n + 1);
  EXPECT_NE(annot.text.find("/DA (1 0 0 rg /Helv 12 Tf) /Q 0 "), std::string::npos) << annot.text;
  EXPECT_EQ(annot.text.find("/DR"), std::string::npos);
  // The stream holds the encoded bytes, whereas the contents read back further down are the UTF-8
  // text that was passed in.
  EXPECT_NE(numbered(n).stream.find("(Gr\xFC\xDF"
                                    "e \x80 \x85) Tj"),
            std::string::npos)
      << numbered(n).stream;
  const std::vector<pdfm::TextBoxRow> rows = pdfm::read_text_boxes(doc, 0);
  // Stops the test here when nothing was read, because back() on an empty vector is undefined.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().contents, "Grüße € …");
  EXPECT_EQ(rows.back().family, "Helvetica");
  EXPECT_EQ(rows.back().font_size, 12);

  // A text of one line feed is not empty.
  EXPECT_TRUE(pdfm::add_text_box(doc, 0, {0, 0, 3, 3}, "\n", pdfm::TextBoxStyle()).ok);
}

TEST_F(TextBoxes, AddRefusals) {
  pdfm::TextBoxStyle style;
  const size_t minted = doc.model.minted.size();
  struct Case {
    int page;
    pdfm::Rect4 rect;
    std::string text;
    std::string error;
  } cases[] = {
      {1, {0, 0, 10, 10}, "x", "pdf: text box added to a page that does not exist"},
      {0, {0, 0, 0, 10}, "x", "pdf: text box rectangle is degenerate"},
      {0,
       {0, 0, std::numeric_limits<double>::infinity(), 10},
       "x",
       "pdf: annotation coordinates are not finite numbers"},
      {0, {0, 0, 10, 10}, "", "pdf: text box has no text"},
      {0,
       {0, 0, 10, 10},
       "a \xE2\x86\x92",
       "pdf: the text box font (Helvetica) cannot write '\xE2\x86\x92' — the character is outside its encoding"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfm::add_text_box(doc, c.page, c.rect, c.text, style).error, c.error);
  style.family = "Helvetica Neue";
  {
    LookupScope none(nullptr);
    EXPECT_NE(pdfm::add_text_box(doc, 0, {0, 0, 10, 10}, "x", style).error.find("is not one of the built-in"),
              std::string::npos);
  }
  // The flag is set by hand; the page is otherwise the one that took part in the cases above.
  doc.model.pages[0].added_since_open = true;
  EXPECT_EQ(pdfm::add_text_box(doc, 0, {0, 0, 10, 10}, "x", pdfm::TextBoxStyle()).error,
            "pdf: text boxes on session-added pages are not yet supported (save first, then reopen)");
  // The page now carries both flags, and the deleted one decides the message, so it is checked
  // first.
  doc.model.pages[0].tombstone = true;
  EXPECT_EQ(pdfm::add_text_box(doc, 0, {0, 0, 10, 10}, "x", pdfm::TextBoxStyle()).error,
            "pdf: text box added to a deleted page");
  // No refusal may leave anything behind, neither an object nor a step that undo would then act
  // on.
  EXPECT_EQ(doc.model.minted.size(), minted);
  EXPECT_TRUE(doc.journal().steps.empty());
}

TEST_F(TextBoxes, EmbeddedFaceIsMintedOnceAndAgainAfterUndo) {
  std::string program;
  if (!dejavu_program(&program)) GTEST_SKIP() << "DejaVu Sans is not installed";
  LookupScope dejavu(dejavu_lookup());
  pdfm::TextBoxStyle style;
  style.family = "DejaVu Sans";
  const int a = annotfix::next_number(doc);
  const pdfm::MarkupResult first = pdfm::add_text_box(doc, 0, {100, 100, 300, 150}, "Grüße", style);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.object_number, a + 4);  // program, descriptor, font, appearance, annotation
  // One entry more than the five objects minted. The second box below shows the same pattern: two
  // objects, three entries.
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 6u);
  EXPECT_EQ(pdfm::find_minted_font(doc, "DejaVuSans"), a + 2);
  EXPECT_NE(numbered(a + 4).text.find("/DR << /Font << /DejaVuSans " + std::to_string(a + 2) + " 0 R >> >>"),
            std::string::npos);
  EXPECT_NE(numbered(a + 2).text.find("/Subtype /TrueType /BaseFont /DejaVuSans "), std::string::npos);
  EXPECT_TRUE(numbered(a).is_stream);
  EXPECT_NE(numbered(a).text.find("/Length1"), std::string::npos);

  const pdfm::MarkupResult second = pdfm::add_text_box(doc, 0, {100, 200, 300, 250}, "zwei", style);
  ASSERT_TRUE(second.ok);
  // The font at a + 2 is reused, so only an appearance (a + 5) and an annotation (a + 6) are
  // added.
  EXPECT_EQ(second.object_number, a + 6);
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 3u);
  EXPECT_NE(numbered(a + 6).text.find(std::to_string(a + 2) + " 0 R"), std::string::npos);

  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  // 0 means no live font. The undone one must not be found, or the next box would refer to a font
  // that is no longer there.
  EXPECT_EQ(pdfm::find_minted_font(doc, "DejaVuSans"), 0);
  const pdfm::MarkupResult third = pdfm::add_text_box(doc, 0, {100, 100, 300, 150}, "drei", style);
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 6u);
  // Undone numbers are not handed out again. With a to a + 6 spent, the program is a + 7, the
  // descriptor a + 8 and the font a + 9.
  EXPECT_EQ(pdfm::find_minted_font(doc, "DejaVuSans"), a + 9);
}

TEST_F(TextBoxes, EmbeddedFaceWithoutAGlyphRefuses) {
  // A face with glyphs for A, B and the euro sign only.
  LookupScope tiny([](const std::string&, std::string* program, std::string*, std::string*) {
    *program = testfont::build_font(testfont::FontSpec());
    // Accepts whatever family is asked for and leaves the face name unset, so the messages below
    // use the name from the style.
    return true;
  });
  pdfm::TextBoxStyle style;
  style.family = "Tiny Sans";
  EXPECT_TRUE(pdfm::add_text_box(doc, 0, {0, 0, 100, 20}, "AB\n€", style).ok);
  // Counted after the successful add, so the check at the end covers the two refusals.
  const size_t minted = doc.model.minted.size();
  // The missing character is named as the UTF-8 text the user typed, not as its encoded byte.
  EXPECT_EQ(pdfm::add_text_box(doc, 0, {0, 0, 100, 20}, "ABü", style).error,
            "pdf: 'Tiny Sans' has no glyph for 'ü' — the character would come out as an empty box, so the text box "
            "was not added");
  const pdfm::TextBoxRow row = pdfm::read_text_boxes(doc, 0).back();
  EXPECT_EQ(row.family, "Tiny Sans");
  // Both the space and the C lack a glyph, and the first one is named. A space needs a glyph
  // although a line feed does not. The ending differs from that of an add, since here a box
  // already exists.
  EXPECT_EQ(pdfm::edit_text_box(doc, 0, row, "A€ C", style).error,
            "pdf: 'Tiny Sans' has no glyph for ' ' — the character would come out as an empty box, so the text box "
            "was left as it was");
  EXPECT_EQ(doc.model.minted.size(), minted);
}

TEST_F(TextBoxes, EditSessionAndStoredBoxes) {
  pdfm::TextBoxStyle style;
  const pdfm::MarkupResult added = pdfm::add_text_box(doc, 0, {100, 100, 300, 150}, "one", style);
  ASSERT_TRUE(added.ok);
  std::vector<pdfm::TextBoxRow> rows = pdfm::read_text_boxes(doc, 0);
  // A copy, because rows is read again below and the row is needed once more for the last refusal.
  const pdfm::TextBoxRow session = rows.back();
  ASSERT_TRUE(session.minted);
  // Read from the annotation's own text, so the check after the edit shows that /AP still names
  // the same object.
  const int32_t appearance = pdfm::text_box_appearance_number(numbered(added.object_number).text);
  style.size = -3;
  style.align = 7;
  style.family = "Courier";
  pdfm::MarkupResult edited = pdfm::edit_text_box(doc, 0, session, "two", style);
  ASSERT_TRUE(edited.ok) << edited.error;
  EXPECT_EQ(edited.label, "Edit Text Box");
  EXPECT_EQ(edited.object_number, added.object_number);
  EXPECT_EQ(pdfm::text_box_appearance_number(numbered(added.object_number).text), appearance);
  EXPECT_NE(numbered(added.object_number).text.find("/DA (0 0 0 rg /Cour 12 Tf) /Q 0"), std::string::npos);
  EXPECT_NE(numbered(appearance).stream.find("(two) Tj"), std::string::npos);
  // A single undo has to bring back the appearance as well as the annotation.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_NE(numbered(appearance).stream.find("(one) Tj"), std::string::npos);

  // The stored box (object 10) is replaced by a session box with a new number.
  rows = pdfm::read_text_boxes(doc, 0);
  ASSERT_EQ(rows[0].object_number, 10);
  // A stored box is not rewritten under its own number: it leaves the page's list and a session
  // box takes its place with the same rectangle. Undoing that one step brings object 10 back.
  edited = pdfm::edit_text_box(doc, 0, rows[0], "new", pdfm::TextBoxStyle());
  ASSERT_TRUE(edited.ok) << edited.error;
  EXPECT_NE(edited.object_number, 10);
  rows = pdfm::read_text_boxes(doc, 0);
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const pdfm::TextBoxRow& r) { return r.object_number == 10; }));
  EXPECT_EQ(rows.back().object_number, edited.object_number);
  EXPECT_EQ(rows.back().contents, "new");
  EXPECT_EQ(rows.back().rect, (pdfm::Rect{300, 300, 400, 340}));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfm::read_text_boxes(doc, 0)[0].object_number, 10);

  // Refusals: the stored box with a degenerate rectangle (object 18), a box without an object.
  const size_t steps = doc.journal().steps.size();
  pdfm::TextBoxRow degenerate = rows[0];
  degenerate.rect = {0, 0, 0, 20};
  EXPECT_EQ(pdfm::edit_text_box(doc, 0, degenerate, "fine", style).error, "pdf: text box rectangle is degenerate");
  // With minted off and an empty id, the row points neither to a session object nor to one in the
  // file.
  pdfm::TextBoxRow direct = rows[0];
  direct.minted = false;
  direct.object_id = QPDFObjGen();
  EXPECT_EQ(pdfm::edit_text_box(doc, 0, direct, "x", style).error,
            "pdf: the text box has no on-disk object to replace");
  // The same row yields the page error on page 3 and the text error for empty text, so both are
  // checked before the missing object.
  EXPECT_EQ(pdfm::edit_text_box(doc, 3, direct, "x", style).error,
            "pdf: text box edited on a page that does not exist");
  EXPECT_EQ(pdfm::edit_text_box(doc, 0, direct, "", style).error, "pdf: text box has no text");
  // Still marked as a session row, but under a number that no minted object has.
  pdfm::TextBoxRow gone = session;
  gone.object_number = 9999;
  EXPECT_EQ(pdfm::edit_text_box(doc, 0, gone, "x", style).error,
            "pdf: the session text box has no minted object to re-author");
  EXPECT_EQ(doc.journal().steps.size(), steps);
}
