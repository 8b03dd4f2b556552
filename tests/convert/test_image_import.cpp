// Images and Photoshop files into PDF: frame listing, re-encoding, the page layout, and whole
// imports through velotool judged by poppler's tools. Fixtures come from make_import_fixtures.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "convert/images_to_pdf.h"
#include "convert/psd.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "scene/render/process_run.h"

namespace {

// Exercises image and Photoshop import at two levels: direct calls to the velo functions on
// fixture bytes, and whole velotool runs whose PDF is taken apart with external tools. The
// fixtures are generated once per suite into a temporary directory, which also receives the
// outputs. import() writes out.pdf unless told otherwise, so checks on one PDF must come before
// the next import replaces it. Tests skip themselves when the fixtures or the tools they need are
// not there.
class Import : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the script runs, so TearDownTestSuite has a directory to remove even when
    // generating the fixtures fails.
    dir_ = new std::string(testshell::temp_dir("import-fixtures"));
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/convert/make_import_fixtures.py";
    // The script is started only if the interpreter is executable, and it must exit with 0. The
    // single quotes keep paths with spaces whole in the shell.
    ready_ = ::access("/usr/bin/python3", X_OK) == 0 &&
             std::system(("/usr/bin/python3 '" + script + "' '" + *dir_ + "'").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    testshell::remove_dir(*dir_);
    delete dir_;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test reads fixtures that were not
    // made.
    if (!ready_) GTEST_SKIP() << "the fixtures need /usr/bin/python3 with Pillow";
  }
  static std::string path(const std::string& name) { return *dir_ + "/" + name; }
  static std::string bytes(const std::string& name) {
    std::string b;
    // The result of the read is not checked here. PhotoshopFiles relies on a fixture that was not
    // made coming back as an empty string.
    testshell::read_file(path(name), &b);
    return b;
  }
  static bool have(const char* tool) { return testshell::tool_exists(tool); }
  // velotool import of the named fixtures into DIR/out.pdf: exit code and its JSON.
  static int import(const std::vector<std::string>& names, velowin::JsonValue* json, const std::string& out = "out.pdf") {
    std::vector<std::string> argv = {VELOTOOL_PATH, "import"};
    for (const std::string& n : names) argv.push_back(path(n));
    argv.push_back("-o");
    argv.push_back(path(out));
    const scenetest::ToolRun r = scenetest::run(argv);
    std::string error;
    // Output that does not parse is replaced by a default value, so later lookups do not see a
    // half-filled one. Callers that need only the exit code pass null.
    if (json && !velowin::json_parse(r.out, json, &error)) *json = velowin::JsonValue();
    return r.exit_code;
  }
  static double number(const velowin::JsonValue& v, const char* key) {
    const velowin::JsonValue* m = velowin::json_find_member(v, key);
    // A missing member reads as -1, which no test expects, so it fails the comparison instead of
    // passing as zero.
    return m ? m->number : -1;
  }
  static std::string pdfinfo_sizes(const std::string& pdf) {
    // Leaves one line per page, such as "600 x 400 pts", each ending in a newline, which is why
    // the expected strings end in one too. Pages after the 99th are not listed.
    return testshell::capture("pdfinfo -f 1 -l 99 '" + path(pdf) + "' | grep '^Page.*size:' | sed 's/.*size: *//'");
  }
  // The pixels of a PNG or any image, as BGRA.
  static std::vector<uint8_t> pixels(const std::string& file_bytes, int* w = nullptr, int* h = nullptr) {
    int pw = 0, ph = 0;
    bool alpha = false;
    std::vector<uint8_t> px;
    wic_decode_bgra(file_bytes, pw, ph, px, alpha);
    if (w) *w = pw;
    if (h) *h = ph;
    return px;
  }
  static std::string* dir_;
  static bool ready_;
};

std::string* Import::dir_ = nullptr;
bool Import::ready_ = false;

TEST_F(Import, FramesAndResolutions) {
  const struct {
    const char* name;
    // Width and height in pixels, then horizontal and vertical dpi. The two resolutions are
    // separate because they can differ, as in aniso.bmp with 96 and 48.
    std::vector<velo::ImageFrameInfo> frames;
  } cases[] = {
      {"red.png", {{600, 400, 72, 72}}},
      {"dpi300.png", {{600, 400, 300, 300}}},
      {"jpeg150.jpg", {{600, 400, 150, 150}}},
      {"exifdpi.jpg", {{600, 400, 200, 100}}},
      {"turned.jpg", {{600, 400, 72, 72}}},  // stored size: the orientation is not applied here
      {"aniso.bmp", {{60, 40, 96, 48}}},
      {"aniso.tif", {{30, 20, 300, 72}}},
      {"three.tif", {{60, 40, 100, 100}, {30, 50, 101.6, 101.6}, {20, 20, 72, 72}}},
      {"anim.gif", {{50, 30, 72, 72}, {50, 30, 72, 72}, {50, 30, 72, 72}}},
  };
  for (const auto& c : cases) {
    // Preset so that the check below proves a successful probe leaves the error text untouched.
    std::string err = "kept";
    const std::vector<velo::ImageFrameInfo> got = velo::probe_image_frames(bytes(c.name), &err);
    EXPECT_EQ(err, "kept") << c.name;
    // Must stop the test on a mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(got.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].width, c.frames[i].width) << c.name << " " << i;
      EXPECT_EQ(got[i].height, c.frames[i].height) << c.name << " " << i;
      EXPECT_NEAR(got[i].dpi_x, c.frames[i].dpi_x, 1e-3) << c.name << " " << i;
      EXPECT_NEAR(got[i].dpi_y, c.frames[i].dpi_y, 1e-3) << c.name << " " << i;
    }
  }
  const struct {
    // The GIF case passes its length, 14, because the literal contains zero bytes. Built from the
    // bare pointer, the string would end after 7 bytes and test something else.
    std::string bytes;
    const char* message;
  } refusals[] = {
      {"", "The file is empty."},
      {bytes("corrupt.png"), "This file is not an image Velomark can read."},
      {"plain text", "This file is not an image Velomark can read."},
      {std::string("GIF89a\x02\0\x02\0\0\0\0;", 14), "The image container declares no frame."},
  };
  for (const auto& r : refusals) {
    std::string err;
    EXPECT_TRUE(velo::probe_image_frames(r.bytes, &err).empty());
    EXPECT_EQ(err, r.message);
  }
}

TEST_F(Import, FramesAsPngAndDataUris) {
  // A frame of the TIFF, re-encoded: its own pixels, opaque (RGB, colour type 2).
  const std::string png = velo::frame_to_png(bytes("three.tif"), 1);
  // Byte 25 of a PNG is the colour type: 8 bytes of signature, 8 of chunk length and type, 8 of
  // width and height, 1 of bit depth. The size check keeps that index in range.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[25], 2);
  // Compares decoded pixels, not file bytes, since two encoders can compress the same picture
  // differently.
  EXPECT_EQ(pixels(png), pixels(bytes("three-1.png")));
  std::string err;
  // Frames count from 0, so index 3 is one past the last of the three.
  EXPECT_TRUE(velo::frame_to_png(bytes("three.tif"), 3, &err).empty());
  EXPECT_FALSE(err.empty());
  // Transparency is kept, unpremultiplied (colour type 6).
  const std::string rgba = velo::frame_to_png(bytes("psd-rgba-src.png"), 0);
  ASSERT_GT(rgba.size(), 26u);
  EXPECT_EQ(rgba[25], 6);
  EXPECT_EQ(pixels(rgba), pixels(bytes("psd-rgba-src.png")));
  const struct {
    // The kind is matched with its case: "JPG" is not taken as "jpg" and falls back to image/png,
    // as the empty kind does.
    const char* kind;
    const char* prefix;
  } uris[] = {{"jpg", "data:image/jpeg;base64,"}, {"jpeg", "data:image/jpeg;base64,"}, {"gif", "data:image/gif;base64,"},
              {"bmp", "data:image/bmp;base64,"},  {"webp", "data:image/webp;base64,"}, {"JPG", "data:image/png;base64,"},
              {"", "data:image/png;base64,"}};
  // Four input bytes leave one over after the first group of three, so the expected text also
  // covers the "==" padding.
  for (const auto& u : uris) EXPECT_EQ(velo::image_data_uri("abcd", u.kind), std::string(u.prefix) + "YWJjZA==");
}

TEST_F(Import, LayoutOfPages) {
  std::string body;
  std::vector<svgexport::ExportPage> pages;
  double bottom = 0;
  std::vector<velo::ImageFrameInfo> frames;
  // The frames are stacked down one drawing, 16 units apart, each scaled to points by its own
  // resolution.
  ASSERT_TRUE(velo::append_image_pages(bytes("three.tif"), "tif", 0, body, pages, &bottom, &frames, nullptr));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].y, 0);
  // The first frame is 40 pixels high at 100 dpi: 40 * 72 / 100 = 28.8, then the gap of 16.
  EXPECT_DOUBLE_EQ(pages[1].y, 28.8 + 16);
  EXPECT_DOUBLE_EQ(pages[2].y, 28.8 + 16 + 50 * 72 / 101.6 + 16);
  // The last frame adds its own 20 points and no gap after it.
  EXPECT_DOUBLE_EQ(bottom, pages[2].y + 20);
  EXPECT_EQ(frames.size(), 3u);
  // The same file under another kind is one page, its first frame.
  pages.clear();
  // The list was cleared first so that its size counts this call alone. The frame list and the
  // error text may both be null.
  ASSERT_TRUE(velo::append_image_pages(bytes("three.tif"), "png", 0, body, pages, &bottom, nullptr, nullptr));
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(velo::svg_number(16), "16");
  EXPECT_EQ(velo::svg_number(612.5), "612.5000");
  // Being whole is not enough for the short form: 16 and -3 print without decimals, but 2e9 gets
  // four.
  EXPECT_EQ(velo::svg_number(2e9), "2000000000.0000");
  EXPECT_EQ(velo::svg_number(-3), "-3");
  EXPECT_EQ(velo::svg_image_element("data:x", 0, 16, 612.5, 10),
            " <image x=\"0\" y=\"16\" width=\"612.5000\" height=\"10\" preserveAspectRatio=\"none\" xlink:href=\"data:x\"/>\n");
  std::string err;
  EXPECT_TRUE(velo::images_to_pdf({}, nullptr, nullptr, &err).empty());
  EXPECT_EQ(err, "There is nothing to open.");
  EXPECT_TRUE(velo::convert_to_pdf("", "png", nullptr, &err).empty());
  EXPECT_EQ(err, "The file could not be read.");
  velo::ConvertInfo info;
  EXPECT_FALSE(velo::convert_to_pdf("<svg width='30' height='20'/>", "svg", &info, &err).empty());
  EXPECT_EQ(info.page_count, 1);
  // An SVG has no pixel size, so the width is reported as 0 and the resolution as 72, which makes
  // one unit one point: 30 wide gives a 30-point page.
  EXPECT_EQ(info.pixel_width, 0);
  EXPECT_EQ(info.dpi_x, 72);
  EXPECT_EQ(info.page_width, 30);
  // Content wins over the file name: PNG bytes named x.jpg are still "png".
  EXPECT_EQ(velo::import_kind(bytes("red.png"), "x.jpg"), "png");
  EXPECT_EQ(velo::import_kind(std::string("8BPS\0\x01", 6), "x"), "psd");
  // The byte order mark, the space and the XML declaration before the svg element do not hide it.
  EXPECT_EQ(velo::import_kind("\xEF\xBB\xBF <?xml version='1.0'?><svg/>", "x.txt"), "svg");
  // With unrecognised content the extension decides, in lower case and taken from the last part of
  // the path, not from "dir.d".
  EXPECT_EQ(velo::import_kind("hello", "dir.d/Photo.HEIC"), "heic");
}

TEST_F(Import, SizesAndEmbeddedPictures) {
  if (!have("pdfinfo") || !have("pdfimages")) GTEST_SKIP() << "poppler-utils are not installed";
  velowin::JsonValue j;
  ASSERT_EQ(import({"red.png"}, &j), 0);
  EXPECT_EQ(pdfinfo_sizes("out.pdf"), "600 x 400 pts\n");
  ASSERT_EQ(import({"dpi300.png"}, &j), 0);
  // 600 * 72 / 300 = 144 and 400 * 72 / 300 = 96.
  EXPECT_EQ(pdfinfo_sizes("out.pdf"), "144 x 96 pts\n");
  EXPECT_EQ(number(j, "dpi_x"), 300);
  EXPECT_EQ(number(j, "page_width"), 144);
  // A JPEG that needs no turning is embedded as its own DCT data, byte for byte.
  ASSERT_EQ(import({"jpeg150.jpg"}, &j), 0);
  EXPECT_EQ(pdfinfo_sizes("out.pdf"), "288 x 192 pts\n");
  EXPECT_NE(testshell::capture("pdfimages -list '" + path("out.pdf") + "'").find(" jpeg "), std::string::npos);
  // With -j, pdfimages writes a DCT stream out as it is stored, which makes the byte comparison
  // below possible.
  ASSERT_EQ(std::system(("pdfimages -j '" + path("out.pdf") + "' '" + path("jpg") + "'").c_str()), 0);
  EXPECT_EQ(bytes("jpg-000.jpg"), bytes("jpeg150.jpg"));
  // One that needs turning is drawn upright on an upright page, from its pixels.
  ASSERT_EQ(import({"turned.jpg"}, &j), 0);
  // The stored picture is 600 x 400; turned upright, its sides swap.
  EXPECT_EQ(pdfinfo_sizes("out.pdf"), "400 x 600 pts\n");
  EXPECT_EQ(testshell::capture("pdfimages -list '" + path("out.pdf") + "'").find(" jpeg "), std::string::npos);
  // Non-square pixels fill their page.
  ASSERT_EQ(import({"aniso.bmp"}, &j), 0);
  // Each axis uses its own resolution: 60 * 72 / 96 = 45 and 40 * 72 / 48 = 60. One resolution for
  // both would give 45 x 30.
  EXPECT_EQ(pdfinfo_sizes("out.pdf"), "45 x 60 pts\n");
  // Three TIFF frames of their own sizes and units, each page showing its frame's pixels.
  ASSERT_EQ(import({"three.tif"}, &j), 0);
  EXPECT_EQ(number(j, "pages"), 3);
  EXPECT_EQ(pdfinfo_sizes("out.pdf"), "43.2 x 28.8 pts\n21.2598 x 35.4331 pts\n20 x 20 pts\n");
  ASSERT_EQ(std::system(("pdfimages -png '" + path("out.pdf") + "' '" + path("tif") + "'").c_str()), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(pixels(bytes("tif-00" + std::to_string(i) + ".png")), pixels(bytes("three-" + std::to_string(i) + ".png")))
        << "frame " << i;
  // An animated GIF is one page.
  ASSERT_EQ(import({"anim.gif"}, &j), 0);
  // FramesAndResolutions finds three frames in this same file, so the frame count alone does not
  // decide the page count.
  EXPECT_EQ(number(j, "pages"), 1);
}

TEST_F(Import, SeveralFilesSkipWhatFails) {
  if (!have("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  velowin::JsonValue j;
  ASSERT_EQ(import({"red.png", "empty.png", "corrupt.png", "blue.jpg"}, &j), 0);
  EXPECT_EQ(number(j, "pages"), 2);
  const velowin::JsonValue* skipped = velowin::json_find_member(j, "skipped");
  // Checks both the pointer and the size before the items are indexed below.
  ASSERT_TRUE(skipped && skipped->items.size() == 2);
  EXPECT_EQ(skipped->items[0].text, path("empty.png"));
  EXPECT_EQ(skipped->items[1].text, path("corrupt.png"));
  // The message comes from the last failure, corrupt.png; empty.png came earlier.
  EXPECT_EQ(velowin::json_find_member(j, "message")->text, "This file is not an image Velomark can read.");
  // 18 dpi is a quarter of 72, so 600 x 400 points become 150 x 100 pixels and 288 x 192 become 72
  // x 48.
  ASSERT_EQ(std::system(("pdftoppm -r 18 -png '" + path("out.pdf") + "' '" + path("pages") + "'").c_str()), 0);
  // Each page only its own picture: red, then blue (the JPEG's colour within its coding error).
  // (blue.jpg states 150 dpi: its page is 288 x 192 points.)
  const struct {
    int page;
    uint32_t want;
    int w, h;
  } pages[] = {{1, 0xFF0000, 150, 100}, {2, 0x0000FF, 72, 48}};
  for (const auto& [page, want, pw, ph] : pages) {
    int w = 0, h = 0;
    const std::vector<uint8_t> px = pixels(bytes("pages-" + std::to_string(page) + ".png"), &w, &h);
    // Without the size checks a picture that decoded to nothing would pass, because the loop below
    // would not run.
    ASSERT_EQ(w, pw);
    ASSERT_EQ(h, ph);
    for (size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i + 2], g = px[i + 1], b = px[i];
      // The limit of 12 is for the three channel differences together. A pixel of 2, 1, 250
      // against pure blue gives 2 + 1 + 5 = 8 and passes.
      ASSERT_LE(std::abs(r - int(want >> 16)) + std::abs(g - int(want >> 8 & 255)) + std::abs(b - int(want & 255)), 12)
          << "page " << page << " pixel " << i / 4;
    }
  }
  // Nothing converted: exit 1 with the last message.
  EXPECT_EQ(import({"empty.png", "corrupt.png"}, nullptr), 1);
  EXPECT_EQ(import({"corrupt.png"}, nullptr), 1);
}

TEST_F(Import, PhotoshopFiles) {
  if (!have("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  const struct {
    const char* psd;
    const char* source;
  } reads[] = {{"psd-rgb-raw.psd", "psd-src.png"}, {"psd-rgb-rle.psd", "psd-src.png"},
               {"psd-grey.psd", "psd-grey-src.png"}, {"psd-rgba.psd", "psd-rgba-src.png"},
               {"psd-big.psb", "psd-src.png"}};
  // Counts the files really compared, so that a run without any ends as skipped and not as passed.
  int read = 0;
  for (const auto& c : reads) {
    if (bytes(c.psd).empty()) continue;  // ImageMagick is not installed
    ++read;
    velowin::JsonValue j;
    ASSERT_EQ(import({c.psd}, &j), 0) << c.psd;
    ASSERT_EQ(std::system(("pdfimages -png '" + path("out.pdf") + "' '" + path("psd") + "'").c_str()), 0);
    // The source's colours, made opaque.
    std::vector<uint8_t> want = pixels(bytes(c.source));
    // Starts at 3 because alpha is the fourth byte of a BGRA pixel. The comparison covers all four
    // bytes, so the source's transparency has to go first.
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(pixels(bytes("psd-000.png")), want) << c.psd;
  }
  const struct {
    const char* psd;
    const char* message;
  } refusals[] = {{"psd-16bit.psd", "Only 8-bit-per-channel Photoshop files are read (this one is not)."},
                  {"psd-cmyk.psd", "Only Grayscale and RGB Photoshop files are read (this one is neither)."},
                  {"psd-truncated.psd", "The composite image of this Photoshop file is truncated."},
                  {"psd-25.psd", "This is not a Photoshop file."}};
  for (const auto& c : refusals) {
    const std::string b = bytes(c.psd);
    if (b.empty()) continue;
    std::string err;
    // Each refusal is checked twice: here for its exact message, then through velotool for exit
    // code 1.
    EXPECT_TRUE(velo::psd_to_png(b, &err).empty()) << c.psd;
    EXPECT_EQ(err, c.message) << c.psd;
    EXPECT_EQ(import({c.psd}, nullptr), 1) << c.psd;
  }
  // Has to stay last: GTEST_SKIP returns from the test, so placed earlier it would leave out the
  // refusals.
  if (read == 0) GTEST_SKIP() << "ImageMagick is not installed: only the refusals were checked";
}

}  // namespace
