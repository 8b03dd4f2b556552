// The recognition layer: language tags to Tesseract codes, the data folder and packages, the
// environment's languages, line texts, and the engine's refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "platform/ocr/ocr.h"

namespace {

using EnvVar = testenv::ScopedEnv;

TEST(OcrEngine, LanguageCodes) {
  // Matching ignores case and takes '-' or '_' between subtags. The region is dropped except for
  // Chinese, where a script subtag outranks it: zh-HK alone is traditional, but zh-Hans-HK is
  // simplified. A tag that is not recognised, such as xx-YY or english, gives an empty code.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "eng"},          {"en-US", "eng"},       {"EN-gb", "eng"},        {"de-DE", "deu"},
      {"de_AT", "deu"},       {"nb-NO", "nor"},       {"nn", "nor"},           {"no", "nor"},
      {"pt-BR", "por"},       {"uk-UA", "ukr"},       {"he-IL", "heb"},        {"ja-JP", "jpn"},
      {"zh", "chi_sim"},      {"zh-CN", "chi_sim"},   {"zh-Hans-HK", "chi_sim"}, {"zh-SG", "chi_sim"},
      {"zh-TW", "chi_tra"},   {"zh-HK", "chi_tra"},   {"zh-Hant", "chi_tra"},  {"zh_TW", "chi_tra"},
      {"xx-YY", ""},          {"", ""},               {"english", ""},         {"e", ""},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(ocr::language_code(tag), code) << tag;
  EXPECT_EQ(ocr::language_package("eng"), "tesseract-ocr-eng");
  // Package names carry a hyphen where the language code has an underscore.
  EXPECT_EQ(ocr::language_package("chi_sim"), "tesseract-ocr-chi-sim");
}

TEST(OcrEngine, DataFolder) {
  const std::string dir = testshell::temp_dir("velo-ocr-data");
  std::ofstream(dir + "/fra.traineddata") << "";
  {
    EnvVar prefix("TESSDATA_PREFIX", dir);
    // The second block expects another folder in the same process, so the variable has to be read
    // on each call and not cached.
    EXPECT_EQ(ocr::tessdata_folder(), dir);
    EXPECT_TRUE(ocr::language_installed("fra"));
    EXPECT_FALSE(ocr::language_installed("deu"));
    EXPECT_FALSE(ocr::language_installed(""));
    // This path leads back to the fra file that does exist, so a bare existence check would accept
    // it; the code has to be refused as a name.
    EXPECT_FALSE(ocr::language_installed("../" + dir.substr(dir.rfind('/') + 1) + "/fra"));
    // Present but not Tesseract's data: refused with a message, not a crash.
    std::string error;
    EXPECT_FALSE(ocr::Engine::create("fra", &error));
    EXPECT_EQ(error, "the OCR language data fra could not be loaded from " + dir);
    // A missing file is reported before any loading, so this message names no folder, unlike the
    // one for fra.
    EXPECT_FALSE(ocr::Engine::create("deu", &error));
    EXPECT_EQ(error, "the OCR language data deu is not installed");
  }
  {
    EnvVar prefix("TESSDATA_PREFIX", std::string());
    EXPECT_EQ(ocr::tessdata_folder(), "/usr/share/tesseract-ocr/5/tessdata");
  }
  testshell::remove_dir(dir);
}

TEST(OcrEngine, ProfileLanguages) {
  struct Case {
    // nullopt stands for a variable that is not set.
    std::optional<std::string> language, all, messages, lang;
    std::vector<std::string> tags;
  };
  // Encoding and modifier are cut off, and POSIX or C counts as en. In the fourth row LC_ALL adds
  // en yet does not hide LANG, which still adds de-DE. A final en is added only when no English
  // tag is present, so en-GB suffices in the last row.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"en"}},
      {std::nullopt, std::nullopt, std::nullopt, "C", {"en"}},
      {std::nullopt, std::nullopt, std::nullopt, "de_DE.UTF-8", {"de-DE", "en"}},
      {"fr:de", "POSIX", std::nullopt, "de_DE.UTF-8", {"fr", "de", "en", "de-DE"}},
      {"", std::nullopt, "pt_BR.UTF-8@x", "en_GB.UTF-8", {"pt-BR", "en-GB"}},
  };
  for (const Case& c : cases) {
    // All four variables are set for every case, so the machine's own locale cannot leak into the
    // result.
    EnvVar a("LANGUAGE", c.language), b("LC_ALL", c.all), m("LC_MESSAGES", c.messages), l("LANG", c.lang);
    EXPECT_EQ(ocr::profile_language_tags(), c.tags) << (c.lang ? *c.lang : "(no LANG)");
  }
}

TEST(OcrEngine, LineTexts) {
  // The bytes EF AC 80 to EF AC 86 are U+FB00 to U+FB06; the last two both become st. Outer white
  // space goes, inner spaces stay.
  EXPECT_EQ(ocr::normalise_line_text("  \xef\xac\x81nal \xef\xac\x80\xef\xac\x82 \xef\xac\x83x \xef\xac\x84"
                                     "\xef\xac\x85\xef\xac\x86 \n"),
            "final fffl ffix fflstst");
  EXPECT_EQ(ocr::normalise_line_text("\xef\xac\x87 kept"), "\xef\xac\x87 kept");  // U+FB07 is no ligature
  EXPECT_EQ(ocr::normalise_line_text("\t\n"), "");
}

TEST(OcrEngine, Recognition) {
  if (!ocr::language_installed("eng")) GTEST_SKIP() << "tesseract-ocr-eng is not installed";
  std::string error;
  std::unique_ptr<ocr::Engine> engine = ocr::Engine::create("eng", &error);
  ASSERT_TRUE(engine) << error;
  EXPECT_EQ(engine->language(), "eng");
  // One line is put in beforehand so that the emptiness check below shows that a refused call
  // clears the output.
  std::vector<ocr::Line> lines(1);
  std::vector<std::uint8_t> white(200 * 4 * 100, 0xFF);
  // A row of 200 pixels at 4 bytes needs 800 bytes, so a stride of 700 is refused.
  EXPECT_FALSE(engine->recognize(white.data(), 200, 100, 700, 300, &lines, &error));
  EXPECT_EQ(error, "invalid page raster");
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(engine->recognize(nullptr, 200, 100, 800, 300, &lines, &error));
  // A blank page: recognised, nothing found; the engine serves again afterwards.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(engine->recognize(white.data(), 200, 100, 800, 300, &lines, &error)) << error;
    EXPECT_TRUE(lines.empty());
  }
}

}  // namespace
