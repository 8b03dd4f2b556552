#include <gtest/gtest.h>

#include "edit/annotations/dict_text.h"

namespace {

std::string set(const std::string& dict, const std::string& key, const std::string& value) {
  std::string out = "untouched";
  EXPECT_TRUE(pdfm::dict_text_set(dict, key, value, &out)) << dict;
  return out;
}

std::string remove(const std::string& dict, const std::string& key) {
  std::string out = "untouched";
  EXPECT_TRUE(pdfm::dict_text_remove(dict, key, &out)) << dict;
  return out;
}

}  // namespace

TEST(DictText, SetReplacesTopLevelValues) {
  struct Case {
    const char* dict;
    const char* key;
    const char* value;
    const char* expect;
  } cases[] = {
      {"<< /Type /Annot /C [ 0 0 1 ] /F 4 >>", "/C", "[ 1 0 0 ]", "<< /Type /Annot /C [ 1 0 0 ] /F 4 >>"},
      {"<< /Type /Annot >>", "/F", "4", "<< /Type /Annot /F 4 >>"},
      {"<< /P 12 0 R /F 4 >>", "/P", "7 0 R", "<< /P 7 0 R /F 4 >>"},
      {"<< /AP 12 0 R >>", "/AP", "<< /N 3 0 R >>", "<< /AP << /N 3 0 R >> >>"},
      // /W only exists inside /BS: a new top-level entry is appended.
      {"<< /BS << /W 2 >> >>", "/W", "3", "<< /BS << /W 2 >> /W 3 >>"},
      // Line breaks and double spaces go; strings keep their escapes.
      {"<<\n/T  (a\\)b\\n)\r\n/F 4>>", "/F", "2", "<< /T (a\\)b\\n) /F 2 >>"},
      // Only the first occurrence is edited.
      {"<< /F 1 /F 2 >>", "/F", "3", "<< /F 3 /F 2 >>"},
      // Value at the very end of an unclosed dictionary.
      {"<< /A [ 1 2", "/A", "0", "<< /A 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(set(c.dict, c.key, c.value), c.expect) << c.dict;
}

TEST(DictText, RemoveTakesKeyAndValue) {
  EXPECT_EQ(remove("<< /A 1 0 R /B [ 1 [ 2 ] ] /C 3 >>", "/B"), "<< /A 1 0 R /C 3 >>");
  EXPECT_EQ(remove("<< /A 1 0 R /B 2 >>", "/A"), "<< /B 2 >>");
  // Absent, nested only, or not a dictionary: the text comes back exactly as given.
  EXPECT_EQ(remove("<<  /BS << /W 2 >>  >>", "/W"), "<<  /BS << /W 2 >>  >>");
  EXPECT_EQ(remove("[ /W 2 ]", "/W"), "[ /W 2 ]");
  EXPECT_EQ(remove("/W", "/W"), "/W");
}

TEST(DictText, FailuresLeaveOutputAlone) {
  std::string out = "untouched";
  EXPECT_FALSE(pdfm::dict_text_set("<< /T (abc >>", "/T", "1", &out));
  EXPECT_FALSE(pdfm::dict_text_remove("<< /T (abc >>", "/T", &out));
  EXPECT_FALSE(pdfm::dict_text_set("<< /A 1 >>", "/A", "(open", &out));
  EXPECT_FALSE(pdfm::dict_text_set("", "/A", "1", &out));
  EXPECT_FALSE(pdfm::dict_text_set("   % only a comment\n", "/A", "1", &out));
  // Nowhere to append: not a dictionary.
  EXPECT_FALSE(pdfm::dict_text_set("[ 1 2 ]", "/A", "1", &out));
  EXPECT_EQ(out, "untouched");
}

TEST(DictText, ValueExtents) {
  pdfm::DictTokens t;
  ASSERT_TRUE(pdfm::tokenize_dict_text("<< /A [ << /B 1 >> ] /C 1 2 R /D 1 2 /E >>", &t));
  // "1 2 R" is one reference; "1 2" without R is not.
  EXPECT_EQ(pdfm::dict_value_end(t, 1), 8u);
  EXPECT_EQ(pdfm::dict_value_end(t, 8), 12u);
  EXPECT_EQ(pdfm::dict_value_end(t, 12), 14u);
  EXPECT_EQ(pdfm::find_top_level_key(t, "/D"), 12u);
  EXPECT_EQ(pdfm::find_top_level_key(t, "/B"), std::string::npos);
  EXPECT_EQ(pdfm::dict_value_end(t, t.size() - 1), t.size());
  // Opens and closes of both kinds count together.
  ASSERT_TRUE(pdfm::tokenize_dict_text("<< /A [ << ] >> /B 1 >>", &t));
  EXPECT_EQ(pdfm::dict_value_end(t, 1), 6u);
  EXPECT_EQ(pdfm::find_top_level_key(t, "/B"), 6u);
}
