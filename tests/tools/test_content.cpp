// velotool content: a page's segmentation as a developer sees it from the shell.
#include <gtest/gtest.h>

#include <string>

#include "common/corpus.h"
#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

// Runs velotool's content command on one page and checks the JSON it prints, or just the exit code
// where it should refuse. Paths are built with their shell quotes already on, for corpus files
// here and for the bundled sample in kSample. Tests on corpus files start with
// VELO_REQUIRE_CORPUS, while those on the sample run without it. Parsed output is read through
// present_member, so a missing key fails the test by name.
std::string qpdf_quoted(const std::string& name) { return "'" + std::string(VELO_CORPUS_DIR) + "/qpdf/" + name + "'"; }
const std::string kSample = "'" + std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf'";

using velotest::parse_json;

// Every member these tests read must be there.
const velowin::JsonValue& present_member(const velowin::JsonValue& o, const char* key) {
  // The lookup result is checked on its own, so that an absent key can't pass as a zero or false
  // value. The check is not fatal, and the read goes on.
  EXPECT_TRUE(velowin::json_find_member(o, key)) << key;
  return velotest::member(o, key);
}

// Corners come as left, bottom, right, top. A failed assertion leaves this helper alone; the
// calling test carries on.
void expect_bbox(const velowin::JsonValue& seg, double x0, double y0, double x1, double y1) {
  const auto& b = present_member(seg, "bbox");
  ASSERT_TRUE(b.is_array());
  ASSERT_EQ(b.items.size(), 4u);
  EXPECT_DOUBLE_EQ(b.items[0].number, x0);
  EXPECT_DOUBLE_EQ(b.items[1].number, y0);
  EXPECT_DOUBLE_EQ(b.items[2].number, x1);
  EXPECT_DOUBLE_EQ(b.items[3].number, y1);
}

TEST(VelotoolContent, PageWithTextImagesAndForm) {
  VELO_REQUIRE_CORPUS();
  // Text, two images placed by cm, and a form with a /BBox, resources inherited from /Pages.
  auto r = velotest::run_velotool("content " + qpdf_quoted("form-xobjects-some-resources2.pdf") + " --page 1");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto v = parse_json(r.out);
  EXPECT_EQ(present_member(v, "ops").number, 17);
  EXPECT_EQ(present_member(v, "problems").number, 0);
  EXPECT_TRUE(present_member(v, "lossless").boolean);
  EXPECT_TRUE(present_member(v, "mc_balanced").boolean);
  EXPECT_EQ(present_member(v, "unresolved_xobjects").number, 0);
  const auto& segs = present_member(v, "segments");
  ASSERT_EQ(segs.items.size(), 8u);
  // The graphics state runs between the painted objects are segments too, which is how one text,
  // two images and a form come to eight.
  const char* kinds[] = {"Text", "GStateRun", "ImageXObject", "GStateRun", "ImageXObject", "GStateRun", "FormRef",
                         "GStateRun"};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(present_member(segs.items[i], "kind").text, kinds[i]) << i;
    // Object ids count pages from 0, so --page 1 gives "p0/0" to "p0/7".
    EXPECT_EQ(present_member(segs.items[i], "oid").text, "p0/" + std::to_string(i));
  }
  EXPECT_EQ(present_member(segs.items[0], "end_op").number, 5);
  EXPECT_FALSE(present_member(segs.items[0], "geometric").boolean);
  expect_bbox(segs.items[0], 48, 696, 96, 744);
  EXPECT_EQ(present_member(segs.items[2], "name").text, "/Im1");
  // An image fills the unit square, so its box is what the matrix makes of it: 100 wide, from 72
  // to 172. The next image starts 20 further on, at 192.
  expect_bbox(segs.items[2], 72, 600, 172, 700);
  expect_bbox(segs.items[4], 192, 600, 292, 700);
  expect_bbox(segs.items[6], 72, 200, 372, 700);
  // A run that paints nothing has no box, but the key must still be there with a null value.
  EXPECT_TRUE(present_member(segs.items[1], "bbox").is_null());
}

TEST(VelotoolContent, DamagedStreamIsSalvagedAndStillLossless) {
  VELO_REQUIRE_CORPUS();
  // The first content stream's LZW data is broken: an empty salvaged part, then a good one.
  auto r = velotest::run_velotool("content " + qpdf_quoted("broken-lzw.pdf") + " --page 1");
  ASSERT_EQ(r.exit_code, 0);
  const auto v = parse_json(r.out);
  EXPECT_EQ(present_member(v, "parts").number, 2);
  // Just the damaged stream is counted as salvaged; the second one decodes as usual.
  EXPECT_EQ(present_member(v, "fallback_parts").number, 1);
  EXPECT_TRUE(present_member(v, "lossless").boolean);
}

TEST(VelotoolContent, EncryptedFileNeedsItsPassword) {
  VELO_REQUIRE_CORPUS();
  const std::string file = qpdf_quoted("enc-R3,V2,U=view,O=view.pdf");
  auto r = velotest::run_velotool("content " + file + " --page 1 --password view");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(present_member(parse_json(r.out), "lossless").boolean);
  // A wrong password is a failure to open the file, with exit code 1, and not a usage error.
  r = velotest::run_velotool("content " + file + " --page 1 --password wrong 2>/dev/null");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(VelotoolContent, PagesCountFromOne) {
  // The sample's third page is the one turned by /Rotate 90: its only text object says so.
  auto r = velotest::run_velotool("content " + kSample + " --page 3");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto v = parse_json(r.out);
  // The page number is echoed as it was given, from 1, unlike the page index inside object ids.
  EXPECT_EQ(present_member(v, "page").number, 3);
  EXPECT_TRUE(present_member(v, "lossless").boolean);
  ASSERT_EQ(present_member(v, "segments").items.size(), 1u);
  EXPECT_EQ(present_member(present_member(v, "segments").items[0], "kind").text, "Text");
}

TEST(VelotoolContent, Refusals) {
  // Page 4 is a valid number past the end of the sample, so the document refuses it with 1. Page
  // 0, a word or no page at all never make a valid request and give 2.
  EXPECT_EQ(velotest::run_velotool("content " + kSample + " --page 4 2>/dev/null").exit_code, 1);
  EXPECT_EQ(velotest::run_velotool("content " + kSample + " --page 0 2>/dev/null").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool("content " + kSample + " --page x 2>/dev/null").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool("content " + kSample + " 2>/dev/null").exit_code, 2);
  // A file that can't be opened gives 1, like other trouble with the document.
  EXPECT_EQ(velotest::run_velotool("content /nonexistent.pdf --page 1 2>/dev/null").exit_code, 1);
}

}  // namespace
