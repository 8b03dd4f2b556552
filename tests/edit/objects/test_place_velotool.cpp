// The place-image and place-pdf steps of velotool edit, tried as a user would: files written by
// the fixture script and by the tree's JPEG encoder placed on real pages, the saved results read
// back by qpdf, pdfimages, pdffonts, pdftotext and pdftoppm, and the memory a hostile PNG costs
// measured by GNU time.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "edit_tool_util.h"
#include "foundation/image_codec.h"
#include "place_test_util.h"

namespace {

using edittool::JsonValue;
using edittool::member;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string place(const char* op, const std::string& file, double x, double y, double w, double h,
                  const std::string& more = "") {
  return std::string("{\"op\":\"") + op + "\",\"page\":1,\"file\":\"" + file + "\",\"x\":" + num(x) + ",\"y\":" +
         num(y) + ",\"w\":" + num(w) + ",\"h\":" + num(h) + more + "}";
}

// Pixel (x, y) of a drawing as 0xRRGGBB.
uint32_t at(const edittool::Picture& p, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
  return (uint32_t{static_cast<unsigned char>(p.rgb[i])} << 16) | (uint32_t{static_cast<unsigned char>(p.rgb[i + 1])} << 8) |
         static_cast<unsigned char>(p.rgb[i + 2]);
}

bool near(uint32_t c, uint32_t want) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 40) return false;
  return true;
}

// The box (x0 y0 x1 y1, pixels) of the pixels near `colour`; x0 > x1 when there are none.
std::array<int, 4> box_of(const edittool::Picture& p, uint32_t colour) {
  std::array<int, 4> b = {p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (!near(at(p, x, y), colour)) continue;
      b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    }
  }
  return b;
}

class PlaceVelotool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm", "pdfimages", "pdffonts", "pdftotext", "python3"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = testshell::temp_dir("place-velotool");
    ASSERT_FALSE(dir_.empty());
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/edit/objects/fixtures/make_place_fixtures.py";
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + dir_ + "'").c_str()), 0);
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  std::string write(const std::string& name, const std::string& bytes) { return edittool::write_file(dir_, name, bytes); }

  void expect_clean(const std::string& pdf) {
    int status = -1;
    const std::string check = testshell::capture("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  }

  edittool::EditRun run(const std::string& file, const std::vector<std::string>& steps, const std::string& out) {
    return edittool::run_edit(dir_, file, edittool::join(steps), out);
  }

  std::string dir_;
};

// Every colour type and row filter: the size, a soft mask exactly when some alpha is below 255,
// and the pixels pdfimages extracts (alpha included) equal to the script's.
TEST_F(PlaceVelotool, ScriptedPngsOnSizes) {
  VELO_REQUIRE_CORPUS();
  const std::vector<std::string> names = {"grey", "rgb", "palette", "palette_trns", "grey_alpha", "rgba", "rgba_opaque"};
  std::vector<std::string> steps;
  for (size_t i = 0; i < names.size(); ++i) steps.push_back(place("place-image", names[i] + ".png", 20 + 80.0 * i, 600, 69, 51));
  const std::string out = dir_ + "/pngs.pdf";
  const edittool::EditRun r = run(testcorpus::corpus_path("pdfjs/sizes.pdf"), steps, out);
  ASSERT_EQ(r.exit_code, 0);
  for (const JsonValue& s : r.steps) EXPECT_EQ(member(s, "code").text, "none") << member(s, "message").text;
  expect_clean(out);

  // Listed in drawing order, each mask right after its image.
  const std::string list = testshell::capture("pdfimages -list '" + out + "'");
  std::vector<std::string> rows;
  for (size_t pos = list.find("\n", list.find("-----")); pos != std::string::npos && pos + 1 < list.size();) {
    const size_t end = list.find('\n', pos + 1);
    rows.push_back(list.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  ASSERT_EQ(std::system(("pdfimages -png '" + out + "' '" + dir_ + "/x'").c_str()), 0);
  size_t row = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string rgb, alpha;
    ASSERT_TRUE(testshell::read_file(dir_ + "/" + name + ".rgb", &rgb));
    const bool masked = testshell::read_file(dir_ + "/" + name + ".alpha", &alpha);
    ASSERT_LT(row, rows.size());
    EXPECT_NE(rows[row].find(" image      23    17 "), std::string::npos) << rows[row];
    auto decode = [&](size_t index, std::vector<uint8_t>* bgra) {
      char file[32];
      std::snprintf(file, sizeof file, "/x-%03zu.png", index);
      std::string bytes;
      int w = 0, h = 0;
      bool has_alpha = false;
      ASSERT_TRUE(testshell::read_file(dir_ + file, &bytes));
      ASSERT_TRUE(wic_decode_bgra(bytes, w, h, *bgra, has_alpha));
      ASSERT_EQ(w, 23);
      ASSERT_EQ(h, 17);
    };
    std::vector<uint8_t> pixels;
    decode(row, &pixels);
    std::string got;
    for (size_t i = 0; i < pixels.size(); i += 4) got += {static_cast<char>(pixels[i + 2]), static_cast<char>(pixels[i + 1]), static_cast<char>(pixels[i])};
    EXPECT_EQ(got, rgb);
    ++row;
    const bool listed_mask = row < rows.size() && rows[row].find(" smask ") != std::string::npos;
    EXPECT_EQ(listed_mask, masked);
    if (!listed_mask) continue;
    decode(row, &pixels);
    std::string got_alpha;
    for (size_t i = 0; i < pixels.size(); i += 4) got_alpha += static_cast<char>(pixels[i]);
    EXPECT_EQ(got_alpha, alpha);
    ++row;
  }
  EXPECT_EQ(row, rows.size());
}

TEST_F(PlaceVelotool, JpegExtractedByteIdentical) {
  VELO_REQUIRE_CORPUS();
  const std::string jpeg = placetest::rgb_jpeg(64, 48, [](uint32_t x, uint32_t y) { return (x * 4) << 16 | (y * 5) << 8 | 0x40; });
  ASSERT_FALSE(jpeg.empty());
  write("photo.jpg", jpeg);
  const std::string out = dir_ + "/jpeg.pdf";
  ASSERT_EQ(run(testcorpus::corpus_path("pdfjs/sizes.pdf"), {place("place-image", "photo.jpg", 50, 50, 128, 96)}, out).exit_code, 0);
  expect_clean(out);
  ASSERT_EQ(std::system(("pdfimages -j '" + out + "' '" + dir_ + "/j'").c_str()), 0);
  std::string extracted;
  ASSERT_TRUE(testshell::read_file(dir_ + "/j-000.jpg", &extracted));
  EXPECT_EQ(extracted, jpeg);
}

TEST_F(PlaceVelotool, ScriptedRefusals) {
  VELO_REQUIRE_CORPUS();
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"interlaced.png", "interlaced (Adam7) PNG is refused — re-export non-interlaced"},
      {"sixteen.png", "PNG bit depth 16 is refused (only 8-bit is authored losslessly)"},
      {"colour_key.png", "colour-key transparency (tRNS on gray/RGB) is refused — export with a real alpha channel"},
      {"not_png.gif", "not a PNG (no signature)"},
      {"cmyk.jpg",
       "4-component (CMYK/YCCK) JPEG is refused — the APP14 Adobe-transform semantics belong to the colour lane (a "
       "wrong guess inverts the image)"},
      {"twelve.jpg", "JPEG precision 12 (only 8-bit rides DCTDecode here)"},
      {"sof3.jpg", "JPEG coding process SOF3 is outside DCTDecode's baseline/extended/progressive set"},
      {"sof9.jpg", "JPEG coding process SOF9 is outside DCTDecode's baseline/extended/progressive set"},
  };
  std::vector<std::string> steps;
  for (const auto& c : cases) steps.push_back(place("place-image", c.first, 10, 10, 50, 50));
  const edittool::EditRun r = run(testcorpus::corpus_path("pdfjs/sizes.pdf"), steps, "");
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(r.steps.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(member(r.steps[i], "code").text, "image-unsupported");
    EXPECT_EQ(member(r.steps[i], "message").text, std::string("image-unsupported: ") + cases[i].second);
  }
}

// A header claiming 60000 x 60000 pixels and image data inflating to 10 GiB are refused without
// the memory either would take. A sanitized velotool carries its shadow memory and quarantine.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakBoundKb = 512 * 1024;
#else
constexpr long kPeakBoundKb = 200 * 1024;
#endif
TEST_F(PlaceVelotool, HostilePngsStayUnderTheirMemory) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
  for (const auto& [file, message] : {std::pair{"huge.png", "image-unsupported: degenerate PNG size"},
                                      std::pair{"bomb.png", "image-unsupported: PNG pixel data has the wrong size"}}) {
    SCOPED_TRACE(file);
    const std::string script = dir_ + "/hostile.json";
    write("hostile.json", edittool::join({place("place-image", file, 10, 10, 50, 50)}));
    const std::string cmd = "/usr/bin/time -f 'peak=%M' -o '" + dir_ + "/time.txt' '" + VELOTOOL_PATH + "' edit '" +
                            testcorpus::corpus_path("pdfjs/sizes.pdf") + "' '" + script + "' 2>/dev/null";
    const std::string printed = testshell::capture(cmd);
    EXPECT_NE(printed.find(message), std::string::npos) << printed;
    std::string timing;
    ASSERT_TRUE(testshell::read_file(dir_ + "/time.txt", &timing));
    const size_t at = timing.find("peak=");
    ASSERT_NE(at, std::string::npos) << timing;
    const long kb = std::stol(timing.substr(at + 5));
    EXPECT_LT(kb, kPeakBoundKb) << "peak resident " << kb << " KB";
  }
}

// On a page shown turned by 90 degrees a picture shows upright, its red top half at the top of
// the rectangle as the page shows it; a JPEG whose EXIF orientation is 6 shows upright too.
TEST_F(PlaceVelotool, UprightOnTurnedPagesAndInExifOrientation) {
  VELO_REQUIRE_CORPUS();
  write("redtop.png", placetest::rgb_png(40, 40, [](uint32_t, uint32_t y) { return y < 20 ? 0xff0000u : 0x0000ffu; }));
  // Stored with red on the left: turned a quarter clockwise for display, red is on top.
  const std::string jpeg = placetest::rgb_jpeg(128, 64, [](uint32_t x, uint32_t) { return x < 64 ? 0xff0000u : 0x0000ffu; });
  write("turned.jpg", placetest::with_exif_orientation(jpeg, 6));
  struct Case {
    const char* pdf;
    const char* file;
    std::array<int, 4> shown;  // the rectangle as drawn at 144 dpi: x0 y0 x1 y1
    int slack;                 // pixels; JPEG blurs the colours' meeting line a little
  };
  // hello_world_rotated.pdf: /Rotate 90 over 612 x 792, shown 792 wide; user (x, y) shows at (y, x).
  for (const Case& c : {Case{"pdfjs/hello_world_rotated.pdf", "redtop.png", {400, 200, 600, 600}, 3},
                        Case{"pdfjs/sizes.pdf", "turned.jpg", {200, 784, 400, 1184}, 8}}) {
    SCOPED_TRACE(c.file);
    const std::string out = dir_ + "/upright.pdf";
    // 200 x 100 at (100, 200) in user space on the turned page; 100 x 200 at (100, 200) on sizes.
    const bool turned_page = std::string(c.pdf).find("rotated") != std::string::npos;
    ASSERT_EQ(run(testcorpus::corpus_path(c.pdf),
                  {place("place-image", c.file, 100, 200, turned_page ? 200 : 100, turned_page ? 100 : 200)}, out)
                  .exit_code,
              0);
    expect_clean(out);
    const edittool::Picture p = edittool::render(dir_, out, 1, "upright");
    const std::array<int, 4> red = box_of(p, 0xff0000), blue = box_of(p, 0x0000ff);
    ASSERT_LE(red[0], red[2]);
    ASSERT_LE(blue[0], blue[2]);
    // Red fills the top half of the rectangle, blue the bottom half: 100 x 200 pt as shown.
    EXPECT_NEAR(red[0], c.shown[0], c.slack);
    EXPECT_NEAR(red[2], c.shown[2], c.slack);
    EXPECT_NEAR(red[1], c.shown[1], c.slack);
    EXPECT_NEAR(red[3], (c.shown[1] + c.shown[3]) / 2, c.slack);
    EXPECT_NEAR(blue[1], (c.shown[1] + c.shown[3]) / 2, c.slack);
    EXPECT_NEAR(blue[3], c.shown[3], c.slack);
    EXPECT_NEAR(blue[0], c.shown[0], c.slack);
    EXPECT_NEAR(blue[2], c.shown[2], c.slack);
  }
}

// Page 1 of tracemonkey.pdf placed into 200 x 100 on sizes.pdf: clean, its fonts come along,
// nothing outside the rectangle changes. hello_world_rotated.pdf placed reads as on its own
// page: down the page, "Hello" above "world".
TEST_F(PlaceVelotool, PlacedPagesOnSizes) {
  VELO_REQUIRE_CORPUS();
  const std::string sizes = testcorpus::corpus_path("pdfjs/sizes.pdf");
  const std::string out = dir_ + "/graphic.pdf";
  const edittool::EditRun r = run(sizes,
                                  {place("place-pdf", testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), 100, 300, 200, 100),
                                   place("place-pdf", testcorpus::corpus_path("pdfjs/hello_world_rotated.pdf"), 350,
                                         300, 100, 200)},
                                  out);
  ASSERT_EQ(r.exit_code, 0) << member(r.steps.at(0), "message").text;
  expect_clean(out);
  const std::string fonts = testshell::capture("pdffonts -f 1 -l 1 '" + out + "'");
  EXPECT_NE(fonts.find("NimbusRomNo9L-Regu"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("NimbusRomNo9L-Medi"), std::string::npos) << fonts;
  const edittool::Picture before = edittool::render(dir_, sizes, 1, "a"), after = edittool::render(dir_, out, 1, "b");
  // Page-space boxes (y down from the top of the 792 pt page).
  EXPECT_EQ(edittool::differences_outside(before, after, {{100, 392, 200, 100}, {350, 292, 100, 200}}), 0u);
  EXPECT_GT(edittool::differences_outside(before, after, {}), 1000u);

  const std::string words = testshell::capture("pdftotext -bbox -f 1 -l 1 '" + out + "' -");
  auto word_box = [&](const std::string& word) {
    std::array<double, 4> b{};
    const size_t end = words.find(">" + word + "</word>");
    const size_t start = words.rfind("<word", end);
    if (end == std::string::npos || start == std::string::npos) return b;
    std::sscanf(words.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &b[0], &b[1], &b[2], &b[3]);
    return b;
  };
  const std::array<double, 4> hello = word_box("Hello"), world = word_box("world");
  EXPECT_GT(hello[3] - hello[1], 3 * (hello[2] - hello[0])) << words;  // reads downwards
  EXPECT_LT(hello[3], world[1] + 1);
  for (const auto& b : {hello, world}) {
    EXPECT_GE(b[0], 350);
    EXPECT_LE(b[2], 450);
    EXPECT_GE(b[1], 292);
    EXPECT_LE(b[3], 492);
  }
}

TEST_F(PlaceVelotool, CopyCapClipAndAmbientAlpha) {
  const edittool::EditRun cap = run(dir_ + "/tree4096.pdf",
                                    {place("place-pdf", "tree4097.pdf", 0, 0, 50, 50), place("place-pdf", "tree4096.pdf", 0, 0, 50, 50)},
                                    "");
  ASSERT_EQ(cap.steps.size(), 2u);
  EXPECT_EQ(member(cap.steps[0], "message").text,
            "vector-unsupported: placed resource tree exceeds the declared 4096-object copy cap");
  EXPECT_EQ(member(cap.steps[1], "code").text, "none") << member(cap.steps[1], "message").text;

  write("red.png", placetest::rgb_png(8, 8, [](uint32_t, uint32_t) { return 0xff0000u; }));
  const edittool::EditRun clipped = run(dir_ + "/clipped.pdf", {place("place-image", "red.png", 100, 100, 50, 50)}, "");
  ASSERT_EQ(clipped.steps.size(), 1u);
  EXPECT_EQ(member(clipped.steps[0], "message").text,
            "bad-geometry: the clip in force at the insertion point does not contain the destination rect");

  // After "/GS1 gs" with /ca 0.2 the image and the graphic still draw at full opacity.
  const std::string out = dir_ + "/faint_out.pdf";
  const edittool::EditRun faint = run(dir_ + "/faint.pdf",
                                      {place("place-image", "red.png", 100, 100, 50, 50),
                                       place("place-pdf", "clipped.pdf", 200, 200, 60, 60)},
                                      out);
  ASSERT_EQ(faint.exit_code, 0);
  expect_clean(out);
  const edittool::Picture p = edittool::render(dir_, out, 1, "faint");
  EXPECT_EQ(at(p, 250, 350), 0xff0000u);  // 144 dpi, y down from the top of the 300 pt page
  EXPECT_EQ(at(p, 450, 150), 0x0000ffu);  // the placed page's blue, at full strength
  EXPECT_EQ(at(p, 50, 550), 0x0000ffu);   // drawn before the faint state
}

// Undoing a placement saves exactly the opened bytes.
TEST_F(PlaceVelotool, UndoSavesTheInputBytes) {
  VELO_REQUIRE_CORPUS();
  write("red.png", placetest::rgb_png(8, 8, [](uint32_t, uint32_t) { return 0xff0000u; }));
  const std::string sizes = testcorpus::corpus_path("pdfjs/sizes.pdf");
  const std::string out = dir_ + "/undone.pdf";
  ASSERT_EQ(run(sizes,
                {place("place-image", "red.png", 10, 10, 50, 50),
                 place("place-pdf", testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), 10, 100, 50, 50, ",\"after\":\"@1\""),
                 "{\"op\":\"undo\"}", "{\"op\":\"undo\"}"},
                out)
                .exit_code,
            0);
  std::string a, b;
  ASSERT_TRUE(testshell::read_file(sizes, &a));
  ASSERT_TRUE(testshell::read_file(out, &b));
  EXPECT_TRUE(a == b) << "the saved file differs from the input";
}

}  // namespace
