// The installed font catalogue on made-up fontconfig patterns (names by language, families in
// collation order, faces, face choice, availability and its sentences) and on the installed
// fonts (Inter's axes when fonts-inter-variable is there), and the axis helpers (order, names,
// value text, variation settings).
#include <gtest/gtest.h>

#include <clocale>

#include "app/palettes/fonts_catalogue.h"
#include "foundation/utf.h"

namespace {

using veloui::InstalledFace;

// Builds a face with one English family name and one English style. Numbers follow fontconfig's
// scales: weight 80 is regular and 200 bold, slant 100 is italic and 110 oblique, width 100 is
// normal.
InstalledFace face(const char* family, const char* style, int weight, int slant = 0, int width = 100,
                   const char* format = "TrueType", const char* ps = "") {
  InstalledFace f;
  f.families = {{family, "en"}};
  f.styles = {{style, "en"}};
  f.weight = weight;
  f.slant = slant;
  f.width = width;
  f.format = format;
  f.postscript_name = ps;
  return f;
}

TEST(FontCatalogue, NamesByLanguage) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Sans Alpha", "en"}, {"Sans Alfa", "it"}, {"Sans Alpha DE", "de-de"}, {"Sans Zh", "zh-tw"}};
  EXPECT_EQ(veloui::localized_name(names, "it"), "Sans Alfa");
  // With no exact "de", a name whose language starts with it is taken. Tags compare without regard
  // to case, as the next line shows.
  EXPECT_EQ(veloui::localized_name(names, "de"), "Sans Alpha DE");
  EXPECT_EQ(veloui::localized_name(names, "DE-DE"), "Sans Alpha DE");
  // The script form has no exact entry either; the shared "zh" is enough.
  EXPECT_EQ(veloui::localized_name(names, "zh-Hant"), "Sans Zh");
  // With no match for the language, English is preferred; with no English either, the first name
  // listed is used.
  EXPECT_EQ(veloui::localized_name(names, "fr"), "Sans Alpha");
  EXPECT_EQ(veloui::localized_name({{"Only", "ja"}, {"Second", "ko"}}, "fr"), "Only");
  // No names at all gives an empty string, not a failure.
  EXPECT_EQ(veloui::localized_name({}, "en"), "");
}

TEST(FontCatalogue, FamiliesInCollationOrderWithoutType1OrWholeVariableFonts) {
  // Alpha is Type 1 and Bitmap is PCF, so both families must vanish, while Beta as CFF stays. Zeta
  // has two faces but must be listed once.
  std::vector<InstalledFace> faces = {face("Font 10", "Regular", 80),       face("font 9", "Regular", 80),
                                      face("Zeta", "Regular", 80),          face("Alpha", "Regular", 80, 0, 100, "Type 1"),
                                      face("Beta", "Regular", 80, 0, 100, "CFF"), face("Zeta", "Bold", 200),
                                      face("Bitmap", "Regular", 80, 0, 100, "PCF"), face("Abc", "Regular", 80),
                                      face("ABD", "Regular", 80)};
  // Marks the entry that describes a variable font as a whole; a family known only from such an
  // entry is not listed.
  InstalledFace whole = face("Variable Only", "", 80);
  whole.variable = true;
  faces.push_back(whole);
  InstalledFace unnamed = face("", "Regular", 80);
  // The helper stores one empty name, so the list is cleared to get a face with no family name at
  // all.
  unnamed.families.clear();
  faces.push_back(unnamed);
  // Case is ignored and digit runs compare as numbers, which puts "font 9" before "Font 10" and
  // "Abc" before "ABD".
  EXPECT_EQ(veloui::catalogue_families(faces, "en"),
            (std::vector<std::string>{"Abc", "ABD", "Beta", "font 9", "Font 10", "Zeta"}));
  EXPECT_TRUE(veloui::catalogue_families({}, "en").empty());
  EXPECT_TRUE(veloui::compare_family_names("Font 9", "Font 10"));
  // Names differing only in case are equal here, so neither comes before the other, as a sort's
  // comparison requires.
  EXPECT_FALSE(veloui::compare_family_names("abc", "ABC"));
}

// Nine faces go in, out of order. The list built from them is then used to pick a face for each
// bold and italic request.
TEST(FontCatalogue, FacesAndTheFaceForAStyle) {
  std::vector<InstalledFace> faces = {
      face("Serif", "Medium", 100, 0, 100, "TrueType", "Serif-Medium"),
      face("Serif", "Thin", 0),
      face("Serif", "Regular", 80, 0, 100, "TrueType", "Serif-Regular"),
      face("Serif", "Regular Copy", 80, 0, 100, "TrueType", "Serif-Second"),
      face("Serif", "SemiBold", 180, 0, 100, "TrueType", "Serif-SemiBold"),
      face("Serif", "Bold", 200, 0, 100, "TrueType", "Serif-Bold"),
      face("Serif", "Nearly", 170, 0, 100, "TrueType", "Serif-Nearly"),
      face("Serif", "Condensed Italic", 80, 100, 75, "TrueType", "Serif-CondIt"),
      face("Serif", "Oblique Bold", 200, 110, 100, "TrueType", "Serif-BoldOblique"),
  };
  // Thin has no PostScript name, so its full name has to serve as the font name.
  faces[1].full_names = {{"Serif Thin Full", "en"}};
  const std::vector<veloui::FamilyFace> list = veloui::catalogue_faces(faces, "Serif", "en");
  // One face per weight, width and slant (the first listed); normal width, upright, light first.
  std::vector<std::string> names;
  for (const veloui::FamilyFace& f : list) names.push_back(f.face_name);
  // Regular Copy has the same weight, width and slant as Regular and is dropped. Normal-width
  // upright faces come first by weight, 0 to 200, then the oblique one, then the condensed one.
  EXPECT_EQ(names, (std::vector<std::string>{"Thin", "Regular", "Medium", "Nearly", "SemiBold", "Bold", "Oblique Bold",
                                             "Condensed Italic"}));
  EXPECT_EQ(list[0].font_name, "Serif Thin Full");
  // SemiBold at 180 counts as bold and Nearly at 170 does not, so the limit lies between them.
  EXPECT_TRUE(list[4].bold);
  EXPECT_FALSE(list[3].bold);
  // Oblique counts as italic, so a family with just a slanted cut can still answer an italic
  // request.
  EXPECT_TRUE(list[6].italic);
  EXPECT_FALSE(list[7].normal_width);
  // Thin, Medium and Nearly are also upright and not bold, and Thin is listed first, yet the
  // regular weight is the one chosen.
  EXPECT_EQ(veloui::match_face_in(list, false, false), "Serif-Regular");
  // SemiBold comes earlier in the list and is bold too, but the true Bold is preferred.
  EXPECT_EQ(veloui::match_face_in(list, true, false), "Serif-Bold");
  EXPECT_EQ(veloui::match_face_in(list, true, true), "Serif-BoldOblique");
  // Only a condensed italic: the second pass takes it.
  EXPECT_EQ(veloui::match_face_in(list, false, true), "Serif-CondIt");
  faces.push_back(face("Serif", "Italic", 80, 100, 100, "TrueType", "Serif-Italic"));
  // Once a normal-width italic exists it wins over the condensed one, which was a last resort.
  EXPECT_EQ(veloui::match_face_in(veloui::catalogue_faces(faces, "Serif", "en"), false, true), "Serif-Italic");
  // A name with no PostScript or full name: family and style.
  EXPECT_EQ(veloui::face_font_name(face("X", "", 80), "Serif", "Book", "en"), "Serif Book");
  EXPECT_EQ(veloui::face_font_name(face("X", "", 80), "Serif", "", "en"), "Serif");
  // A family known by another of its names takes the faces carrying it.
  InstalledFace legacy = face("DejaVu-like", "Condensed", 80, 0, 87);
  // The face now carries two family names, and a lookup by the second, in another case, must find
  // it.
  legacy.families.push_back({"DejaVu-like Condensed", "en"});
  EXPECT_EQ(veloui::catalogue_faces({legacy}, "dejavu-like condensed", "en").size(), 1u);
  // An empty family name matches nothing rather than everything.
  EXPECT_TRUE(veloui::catalogue_faces({legacy}, "", "en").empty());
}

TEST(FontCatalogue, AvailabilityAndItsSentences) {
  // The flags after the family are bold and italic. The wording must fit the missing face: "an
  // italic", "a bold italic", or "a plain" when neither is asked for.
  EXPECT_EQ(veloui::missing_face_message("Arial Black", false, true),
            "\xE2\x80\x9C" "Arial Black\xE2\x80\x9D is installed on this computer, but it does not ship an italic face. "
            "A PDF carries a real font program, so this cannot be faked by slanting or thickening the letters "
            "\xE2\x80\x94 choose a family that has one.");
  EXPECT_NE(veloui::missing_face_message("F", true, true).find("ship a bold italic face"), std::string::npos);
  EXPECT_NE(veloui::missing_face_message("F", false, false).find("ship a plain face"), std::string::npos);
  // An empty name would leave empty quotation marks in the sentence, so a phrase takes its place.
  EXPECT_NE(veloui::font_not_installed_message("").find("(the file does not name it)"), std::string::npos);
  // A family that is not installed: nothing toggles, both notes say why.
  const veloui::StyleAvailability none = veloui::style_availability("No Such Family 123", false, false);
  EXPECT_FALSE(none.can_toggle_bold || none.can_toggle_italic);
  EXPECT_EQ(none.bold_note, veloui::font_not_installed_message("No Such Family 123"));
  EXPECT_EQ(none.italic_note, none.bold_note);
  // The answer is cached: the same vector comes back.
  EXPECT_EQ(&veloui::family_faces("No Such Family 123"), &veloui::family_faces("No Such Family 123"));
  // An installed family with regular, bold and their obliques toggles both ways.
  if (!veloui::family_faces("DejaVu Sans").empty()) {
    const veloui::StyleAvailability dv = veloui::style_availability("DejaVu Sans", false, false);
    EXPECT_TRUE(dv.can_toggle_bold && dv.can_toggle_italic);
    EXPECT_TRUE(dv.bold_note.empty());
  }
  // Dancing Script ships no italic.
  if (!veloui::family_faces("Dancing Script").empty()) {
    const veloui::StyleAvailability ds = veloui::style_availability("Dancing Script", false, false);
    EXPECT_TRUE(ds.can_toggle_bold);
    EXPECT_FALSE(ds.can_toggle_italic);
    // The note names the face that the toggle would have needed: not bold, italic.
    EXPECT_EQ(ds.italic_note, veloui::missing_face_message("Dancing Script", false, true));
  }
}

// The checks that need no installed font come first, because the skip below ends the test.
TEST(FontAxes, OrderNamesTagsAndInter) {
  std::vector<veloui::FontAxis> axes = {{"slnt", "", -10, 0, 0}, {"XOPQ", "", 1, 2, 1}, {"wght", "", 100, 900, 400},
                                        {"abcd", "", 0, 1, 0},  {"ABCD", "", 0, 1, 0}, {"opsz", "", 8, 72, 12}};
  veloui::sort_font_axes(axes);
  std::vector<std::string> tags;
  for (const veloui::FontAxis& a : axes) tags.push_back(a.tag);
  // Known axes lead in their fixed order; the others follow by tag in byte order, so the capitals
  // of XOPQ come before the lower case of abcd.
  EXPECT_EQ(tags, (std::vector<std::string>{"wght", "opsz", "slnt", "ABCD", "XOPQ", "abcd"}));
  // The tag is packed with its first letter in the highest byte: 77 67 68 74 is w, g, h, t.
  EXPECT_EQ(veloui::axis_tag_string(0x77676874), "wght");
  // The last byte, 01, is not a printable character, so the whole tag is rejected.
  EXPECT_EQ(veloui::axis_tag_string(0x77676801), "");
  EXPECT_EQ(veloui::axis_display_name("wght"), "Weight");
  EXPECT_EQ(veloui::axis_display_name("opsz"), "Optical Size");
  // Tags are case-sensitive, so WGHT is a custom axis and shows its own tag as its name.
  EXPECT_EQ(veloui::axis_display_name("WGHT"), "WGHT");
  EXPECT_EQ(veloui::axis_rank("ital"), 3);
  // -1 marks a tag outside the known order; ital, at 3, is inside it.
  EXPECT_EQ(veloui::axis_rank("GRAD"), -1);
  // An unreadable file gives no axes and no error.
  EXPECT_TRUE(veloui::read_font_axes("/no/such/font.ttf", 0).empty());
  EXPECT_TRUE(veloui::family_axes("").empty());
  if (veloui::family_faces("Inter").empty()) GTEST_SKIP() << "fonts-inter-variable is not installed";
  const std::vector<veloui::FontAxis>& inter = veloui::family_axes("Inter");
  ASSERT_FALSE(inter.empty());
  EXPECT_EQ(inter[0].tag, "wght");
  EXPECT_EQ(inter[0].name, "Weight");
  EXPECT_EQ(inter[0].min_value, 100);
  EXPECT_EQ(inter[0].max_value, 900);
  EXPECT_EQ(inter[0].default_value, 400);
  // A static font has none.
  if (!veloui::family_faces("DejaVu Sans").empty()) {
    EXPECT_TRUE(veloui::family_axes("DejaVu Sans").empty());
  }
}

// The two directions of axis values: numbers written as text, and settings text parsed to tags and
// numbers.
TEST(FontAxes, ValueTextAndVariationSettings) {
  // At most three decimals, with trailing zeros cut: 399.9996 rounds to 400 and 0.1234 to 0.123.
  // Rounding -0.0004 gives a plain 0 with no minus sign.
  const struct {
    double v;
    const char* text;
  } values[] = {{400, "400"}, {399.9996, "400"}, {12.25, "12.25"}, {-0.0004, "0"}, {12.5, "12.5"},
                {0.25, "0.25"}, {0.1234, "0.123"}, {-12, "-12"},    {1e20, "100000000000000000000"}};
  for (const auto& c : values) EXPECT_EQ(veloui::format_axis_value(c.v), c.text) << c.v;
  // Flattens the parsed list into one string, so that order, tags and values are checked together.
  auto settings = [](const std::string& text) {
    std::string out;
    for (const veloui::AxisSetting& s : veloui::parse_variation_settings(text))
      out += s.tag + "=" + veloui::format_axis_value(s.value) + ";";
    return out;
  };
  EXPECT_EQ(settings("'wght' 700, \"wdth\" 85"), "wght=700;wdth=85;");
  // A repeated tag keeps its last value, but stays where it first appeared, as the next line shows
  // with wdth.
  EXPECT_EQ(settings("wght 700, wght 300"), "wght=300;");
  EXPECT_EQ(settings("wdth 80, wght 700, wdth 90"), "wdth=90;wght=700;");
  // The keyword for no settings is accepted in any case and with spaces around it.
  EXPECT_EQ(settings(" NORMAL "), "");
  // A setting without a value, with a unit, or with a tag that is not four characters long is
  // dropped.
  EXPECT_EQ(settings("wght"), "");
  EXPECT_EQ(settings("wght 700px"), "");
  EXPECT_EQ(settings("weigh 700"), "");
  // A separate word after a complete number does no harm, whereas "700px" spoils the number
  // itself.
  EXPECT_EQ(settings("wght 700 bold"), "wght=700;");
  EXPECT_EQ(settings("WGHT 700"), "WGHT=700;");
  // Empty items are passed over, a tab separates as a space does, and a sign and an exponent are
  // read: 12.5e1 is 125.
  EXPECT_EQ(settings(",, wght\t+12.5e1 ,"), "wght=125;");
  // A carriage return does not count as a separator, so no value is found.
  EXPECT_EQ(settings("wght\r700"), "");
  EXPECT_EQ(settings("'wght 700"), "");
  // The C locale's point, whatever the process locale says.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(settings("wght 12.5"), "wght=12.5;");
    EXPECT_EQ(veloui::format_axis_value(12.5), "12.5");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
  }
}

}  // namespace
