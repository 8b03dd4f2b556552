// Typed signatures and profile cards: which faces count as installed, the typed pictures and
// their limit, the card's lines (read back by tesseract), dates, display names and initials.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "app/signatures/glyph_text.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "common/scoped_env.h"
#include "common/shell.h"

namespace {

using veloui::SignerProfile;

// Runs the signature code from face name to finished pixels and reads the results back. A family
// goes through the candidate list and fontconfig matching, is drawn to a PNG, and the PNG is
// decoded so that sizes and ink can be measured. Profile cards take the same road from trimmed
// lines to a picture. The text helpers are checked on plain strings, with the locale variables set
// for the length of a block. The face tests need Dancing Script, Kaushan Script, Kristi and Z003
// installed on the machine.
TEST(SignatureTypedFaces, OnlyTheFamilyAskedForCounts) {
  const auto& candidates = veloui::script_face_candidates();
  // A fatal check, because the fixed indexes below reach up to 16 and would read past a shorter
  // list.
  ASSERT_EQ(candidates.size(), 17u);
  EXPECT_EQ(candidates[0].family, "Edwardian Script ITC");
  EXPECT_EQ(candidates[0].label, "Edwardian Script");
  EXPECT_EQ(candidates[12].family, "Ink Free");
  EXPECT_EQ(candidates[16].family, "Z003");
  EXPECT_EQ(candidates[16].label, "Chancery");
  // The installed list keeps candidate order; scripts/setup.sh installs the four free faces.
  const auto& installed = veloui::installed_script_faces();
  // Names are collected first because the entries are whole faces, while the search below goes by
  // family alone.
  std::vector<std::string> families;
  for (const auto& f : installed) families.push_back(f.family);
  for (const char* f : {"Dancing Script", "Kaushan Script", "Kristi", "Z003"})
    EXPECT_NE(std::find(families.begin(), families.end(), f), families.end()) << f;
  // The position only moves forward, so gaps are fine but a step back is not. With candidates A,
  // B, C and installed B, A, it stops at 1 for B, then runs to 3 looking for A and fails.
  std::size_t at = 0;
  for (const auto& f : installed) {
    while (at < candidates.size() && !(candidates[at] == f)) ++at;
    EXPECT_LT(at, candidates.size()) << f.family << " is out of candidate order";
  }
  // fontconfig answers every name; a stand-in family is not the face asked for.
  EXPECT_EQ(veloui::match_installed_typeface("Brush Script MT", false), nullptr);
  // The expectation holds only on a machine without this family.
  EXPECT_EQ(veloui::match_installed_typeface("Segoe UI", false), nullptr);
  EXPECT_EQ(veloui::match_installed_typeface("", false), nullptr);
  EXPECT_NE(veloui::match_installed_typeface("dancing SCRIPT", false), nullptr) << "the family compares without case";
  EXPECT_EQ(veloui::find_installed_face("dancing script"), nullptr) << "the installed list compares exactly";
  // Fatal, since the next line dereferences the result.
  ASSERT_NE(veloui::find_installed_face("Kristi"), nullptr);
  EXPECT_EQ(veloui::find_installed_face("Kristi")->label, "Kristi");
}

TEST(SignatureTypedFaces, TypedPicturesInEveryInstalledFace) {
  for (const auto& face : veloui::installed_script_faces()) {
    SCOPED_TRACE(face.family);
    std::string png, trimmed;
    ASSERT_TRUE(veloui::render_typed_png(" \tJane Signer\n ", face.family, 96, 2, &png));
    ASSERT_TRUE(veloui::render_typed_png("Jane Signer", face.family, 96, 2, &trimmed));
    // Comparing the PNG bytes also demands that drawing and encoding the same text twice gives the
    // same file.
    EXPECT_EQ(png, trimmed) << "blanks around the text are not typed";
    veloui::PhotoImage img;
    ASSERT_TRUE(veloui::decode_rgba(png, &img));
    // Black ink on a transparent ground, cropped close: wider than tall, ink in the corners'
    // rows and columns only where the crop's one-pixel border allows.
    EXPECT_GT(img.width, img.height);
    // The picture is made at size 96 and scale 2, an em of 192 pixels, so ink cropped close still
    // stands taller than 96.
    EXPECT_GT(img.height, 96);
    int opaque = 0;
    // Each pixel takes four bytes with alpha last. Alpha above 200 leaves out the soft edge
    // pixels, and the three colour bytes can only add up to 0 when each is 0.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
      if (img.pixels[i + 3] > 200) {
        ++opaque;
        EXPECT_EQ(img.pixels[i] + img.pixels[i + 1] + img.pixels[i + 2], 0);
      }
    EXPECT_GT(opaque, 2000);
    veloui::PhotoImage preview;
    // The preview takes no scale argument; at size 30 it must come out lower than the picture made
    // at size 96 and scale 2.
    ASSERT_TRUE(veloui::render_typed_pixels("Jane", face.family, 30, &preview));
    EXPECT_LT(preview.height, img.height);
    // Nothing is left after trimming, so the call reports failure instead of giving an empty
    // picture.
    EXPECT_FALSE(veloui::render_typed_png(" \t ", face.family, 96, 2, &png));
  }
  std::string png;
  // A family that does not match fails here too; the text is not drawn in some other face.
  EXPECT_FALSE(veloui::render_typed_png("Jane", "Brush Script MT", 96, 2, &png));
}

TEST(SignatureTypedFaces, TheTypedLimitIsEightThousandPixels) {
  const veloui::ScriptFace* face = veloui::find_installed_face("Dancing Script");
  ASSERT_NE(face, nullptr);
  // The measuring below uses the typeface matched for the same family as the rendering, so both
  // work from the same advances.
  const gfx::TypefacePtr tf = veloui::match_installed_typeface(face->family, false);
  ASSERT_TRUE(tf);
  // The longest run of "m" whose block, 2 x (advance + 2 x 96), stays below 8000 pixels.
  std::string fits;
  while (2 * (veloui::plain_run(*tf, 96, fits + "m").advance + 2 * 96) < 8000) fits += "m";
  // The bound works out to an advance below 3808, as 2 x (3808 + 192) is 8000. It is measured
  // rather than written as a letter count, which would depend on the font's version.
  std::string png;
  EXPECT_TRUE(veloui::render_typed_png(fits, face->family, 96, 2, &png));
  // The loop stopped because this extra letter brings the block to 8000 or more, so the two calls
  // sit on either side of the limit.
  EXPECT_FALSE(veloui::render_typed_png(fits + "m", face->family, 96, 2, &png));
}

TEST(SignatureProfileCards, LinesNamesAndEmptiness) {
  // The three texts are followed by the date flag. Blank lines are dropped and the rest trimmed,
  // and the first line with text serves as the display name.
  SignerProfile company_only{"", " ", "  Acme Holdings ", false};
  EXPECT_EQ(veloui::profile_display_name(company_only), "Acme Holdings");
  EXPECT_FALSE(veloui::profile_is_empty(company_only));
  EXPECT_EQ(veloui::profile_lines(company_only, ""), (std::vector<std::string>{"Acme Holdings"}));
  SignerProfile date_only{" ", "", "\t", true};
  // The date flag does not count as content, yet the same profile still yields a date line and a
  // card below. Emptiness and having something to draw are separate questions.
  EXPECT_TRUE(veloui::profile_is_empty(date_only));
  EXPECT_EQ(veloui::profile_display_name(date_only), "Signer Profile");
  EXPECT_EQ(veloui::profile_lines(date_only, "12 May 2024"), (std::vector<std::string>{"12 May 2024"}));
  std::string png;
  EXPECT_TRUE(veloui::render_profile_png(date_only, "12 May 2024", 2, &png)) << "the date line alone is a card";
  SignerProfile nothing{"", "", "", false};
  EXPECT_FALSE(veloui::render_profile_png(nothing, "", 2, &png));
  // This profile has a line to draw, so it is the scale of 0 that is refused.
  EXPECT_FALSE(veloui::render_profile_png(company_only, "", 0, &png));
  SignerProfile full{" Jane Signer", "Director", "Acme", true};
  const auto lines = veloui::profile_lines(full, "");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Jane Signer");
  EXPECT_EQ(lines[3], veloui::today_long_date()) << "no date given: today's";
  // One line of size 14 is lower than the name line of size 22 and the full card.
  std::string one, card;
  ASSERT_TRUE(veloui::render_profile_png(company_only, "", 2, &one));
  ASSERT_TRUE(veloui::render_profile_png(full, "", 2, &card));
  veloui::PhotoImage a, b;
  ASSERT_TRUE(veloui::decode_rgba(one, &a));
  ASSERT_TRUE(veloui::decode_rgba(card, &b));
  // A single line of size 14 at scale 2 has an em of 28 pixels, which leaves room for margins
  // below 50.
  EXPECT_LT(a.height, 50);
  EXPECT_GT(b.height, 3 * a.height);
}

TEST(SignatureProfileCards, TesseractReadsTheCard) {
  if (!testshell::tool_exists("tesseract") || !testshell::tool_exists("convert")) GTEST_SKIP() << "needs tesseract and convert";
  SignerProfile p{"Jane Signer", "Director of Finance", "Acme Holdings", true};
  std::string png;
  // The date is passed in, so the text searched for does not change with the day.
  ASSERT_TRUE(veloui::render_profile_png(p, "12 May 2024", 2, &png));
  const std::string dir = testshell::temp_dir("velo-sigcard");
  testshell::spit(dir + "/card.png", png);
  // The card is flattened onto white first, so that transparency cannot disturb the reading. If
  // convert fails, tesseract does not run and the searches below find nothing.
  const std::string text = testshell::capture("convert " + testshell::q(dir + "/card.png") +
                                              " -background white -flatten " + testshell::q(dir + "/flat.png") +
                                              " && tesseract " + testshell::q(dir + "/flat.png") + " - 2>/dev/null");
  testshell::remove_dir(dir);
  for (const char* line : {"Jane Signer", "Director of Finance", "Acme Holdings", "12 May 2024"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
}

TEST(SignatureTextHelpers, LongDatesFollowLcTime) {
  // LC_ALL outranks LC_TIME and LANG stands behind it, so both are removed to let LC_TIME decide
  // alone in the blocks below.
  testenv::ScopedEnv all("LC_ALL", std::nullopt);
  testenv::ScopedEnv lang("LANG", std::nullopt);
  {
    testenv::ScopedEnv time("LC_TIME", std::string("C"));
    EXPECT_EQ(veloui::long_date_text(2026, 1, 5), "2026-01-05");
  }
  {
    testenv::ScopedEnv time("LC_TIME", std::nullopt);
    EXPECT_EQ(veloui::long_date_text(2024, 12, 31), "2024-12-31");
  }
  {
    // A locale the system does not know falls back to the year-month-day form, as do C and no
    // setting at all.
    testenv::ScopedEnv time("LC_TIME", std::string("xx_NOWHERE.UTF-8"));
    EXPECT_EQ(veloui::long_date_text(2026, 1, 5), "2026-01-05");
  }
  {
    testenv::ScopedEnv time("LC_TIME", std::string("de_DE.UTF-8"));
    EXPECT_EQ(veloui::long_date_text(2026, 1, 5), "5. Januar 2026");
  }
  {
    testenv::ScopedEnv time("LC_TIME", std::string("en_US.UTF-8"));
    EXPECT_EQ(veloui::long_date_text(2026, 1, 5), "January 5, 2026");
    // Set while LC_TIME still says en_US, so the French text can only come from LC_ALL.
    testenv::ScopedEnv all_fr("LC_ALL", std::string("fr_FR.UTF-8"));
    EXPECT_EQ(veloui::long_date_text(2026, 1, 5), "5 janvier 2026") << "LC_ALL comes first";
  }
  // Fields show numbers in the C locale's form whatever the numeric locale.
  EXPECT_EQ(veloui::format_c_locale(256, "%.1f%%", 12.34), "12.3%");
  // A buffer of 4 holds three digits and the terminator, so the number is cut short rather than
  // written past the end.
  EXPECT_EQ(veloui::format_c_locale(4, "%d", 123456), "123");
}

TEST(SignatureTextHelpers, DisplayNameAndInitials) {
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
  // Only the part before the first comma is the name. Without a comma find gives npos, and substr
  // then keeps the whole string.
  gecos = veloui::trim_ascii_space(gecos.substr(0, gecos.find(',')));
  EXPECT_EQ(veloui::user_display_name(), gecos.empty() ? std::string(pw->pw_name) : gecos);
  // Blanks and hyphens both part words, a word without a letter adds nothing, and the result stops
  // at four bytes, not four letters. The accented É takes two bytes and Z one, so that pair still
  // fits.
  const struct {
    const char* name;
    const char* initials;
  } cases[] = {
      {"alpha-beta gamma", "ABG"},
      {"one two three four five", "OTTF"},
      {"2024 42", ""},
      {"  jean-luc   picard ", "JLP"},
      {"Drawn Signature", "DS"},
      {"\xC3\xA9mile zola", "\xC3\x89Z"},  // é upper-cased to É
      {"\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\xBF\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0 x",
       "\xD0\x90\xD0\x9F"},  // two Cyrillic initials are four bytes: the scan stops
      {"3d printer", "DP"},  // the first letter of a word, not its first character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(veloui::initials_from_name(c.name), c.initials) << c.name;
  EXPECT_EQ(veloui::trim_ascii_space("\v\f \tx y\r\n"), "x y");
}

}  // namespace
