// The process-wide registry of fonts registered under the system's own family names.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "scene/render/text/font_registry.h"

namespace {

// Asks fontconfig for a font file and loads it once: the static local keeps one typeface for the
// whole process, so tests can compare pointers. If popen fails, the path stays empty, and callers
// check the result for null before using it.
gfx::TypefacePtr any_typeface() {
  static gfx::TypefacePtr tf = [] {
    std::string path;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans'", "r")) {
      char buf[4096];
      size_t n = fread(buf, 1, sizeof buf, p);
      path.assign(buf, n);
      pclose(p);
    }
    return gfx::Typeface::from_file(path);
  }();
  return tf;
}

// Registrations outlive the layout that made them, so each test clears the registry on both sides.
// The empty prefix matches every name.
class FontRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { layout.remove_family_prefix(""); }
  void TearDown() override { layout.remove_family_prefix(""); }
  svgscene::TextLayout layout;
};

TEST_F(FontRegistryTest, RegisterReplaceRemove) {
  auto tf = any_typeface();
  ASSERT_NE(tf, nullptr);
  layout.register_family("pdf:1//F1", tf);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:1//F1"), tf);
  // Same bytes but a separate object, so the pointer comparison shows that the second registration
  // replaced the first.
  auto other = gfx::Typeface::from_data(tf->bytes());
  layout.register_family("pdf:1//F1", other);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:1//F1"), other);
  layout.register_family("pdf:1//F1", nullptr);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:1//F1"), nullptr);
  // An empty name is ignored. The zero count also proves that registering null above erased the
  // entry instead of storing a null.
  layout.register_family("", tf);
  EXPECT_EQ(svgscene::registered_family_count(), 0u);
}

TEST_F(FontRegistryTest, FamilyListsFindTheirFirstItem) {
  auto tf = any_typeface();
  ASSERT_NE(tf, nullptr);
  layout.register_font("pdf:1/F1", tf);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:1/F1"), tf);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:1/F1, serif"), tf);
  EXPECT_EQ(svgscene::find_registered_typeface(" \"pdf:1/F1\" , serif"), tf);
  EXPECT_EQ(svgscene::find_registered_typeface("'pdf:1/F1',serif"), tf);
  EXPECT_EQ(svgscene::find_registered_typeface("\"pdf:1/F1\""), nullptr);  // quoted alone: no comma
  EXPECT_EQ(svgscene::find_registered_typeface("serif, pdf:1/F1"), nullptr);
  // The leading comma makes the first item empty, and the lookup does not go on to the second.
  EXPECT_EQ(svgscene::find_registered_typeface(", pdf:1/F1"), nullptr);
  EXPECT_EQ(lumofont::clean_family_name("\f 'My Font'\t"), "My Font");
  // One quote character cannot serve as both the opening and the closing quote, so it is kept.
  EXPECT_EQ(lumofont::clean_family_name("'"), "'");
  EXPECT_EQ(lumofont::clean_family_name("\"a'"), "\"a'");
}

TEST_F(FontRegistryTest, PrefixRemoval) {
  auto tf = any_typeface();
  ASSERT_NE(tf, nullptr);
  for (const char* n : {"pdf:1/F1", "pdf:1/F2", "pdf:1/", "pdf:12/F1", "pdf:1", "other"}) layout.register_family(n, tf);
  // Matches F1, F2 and the bare "pdf:1/". The slash keeps "pdf:12/F1" and "pdf:1" out, which with
  // "other" leaves three for the empty prefix below.
  EXPECT_EQ(layout.remove_family_prefix("pdf:1/"), 3);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:12/F1"), tf);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:1"), tf);
  EXPECT_EQ(layout.remove_family_prefix("pdf:7/"), 0);
  EXPECT_EQ(layout.unregister_fonts(""), 3);
  EXPECT_EQ(svgscene::registered_family_count(), 0u);
  // A removed typeface stays valid for whoever still holds it.
  EXPECT_GT(tf->glyph_count(), 0);
}

TEST_F(FontRegistryTest, ConcurrentDocumentsRegisterIndependently) {
  auto tf = any_typeface();
  ASSERT_NE(tf, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, tf] {
      svgscene::TextLayout own;
      const std::string prefix = "pdf:" + std::to_string(t) + "/";
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 20; ++i) own.register_family(prefix + "/F" + std::to_string(i), tf);
        svgscene::find_registered_typeface(prefix + "/F3, serif");
        // Exactly 20 on every round, since each thread's prefix, "pdf:0/" to "pdf:5/", covers only
        // its own names.
        EXPECT_EQ(own.remove_family_prefix(prefix), 20);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(svgscene::registered_family_count(), 0u);
}

}  // namespace
