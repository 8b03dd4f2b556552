// The picture of a visible signature from a file: PDF pages and raster images, their sizes,
// transparency, and the files that cannot be used.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "edit/signatures/signature_picture.h"
#include "foundation/image_codec.h"

namespace {

// Each test gets its own temporary directory, removed with its files afterwards. The helpers write
// a file there and return its path, so a call to one can stand directly as the path argument of
// load_signature_picture.
class SignaturePicture : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("sig-picture"); }
  void TearDown() override { testshell::remove_dir(dir_); }

  // The stream is a temporary that is closed at the end of its statement, so the bytes are on disk
  // before the path is returned. A name used twice replaces the earlier file, as p.pdf is on each
  // pass of the page size loop.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A PNG (or opaque JPEG) of w x h: transparent left half, opaque blue right half.
  std::string image(const std::string& name, int w, int h, bool png) {
    // All zeros means transparent black, so the left half needs no writing, and the white that the
    // tests find there does not come from this buffer.
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
      for (int x = w / 2; x < w; ++x) {
        // The cast comes before the multiplication so that the offset is computed in size_t and
        // not in int.
        std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        // 200 is 0xC8; the loaded picture is RGB, so it is expected there as the third byte of a
        // pixel.
        p[0] = 200;  // blue (BGRA)
        p[3] = 255;
      }
    std::string bytes;
    EXPECT_TRUE(encode_bgra_image(px.data(), w, h, png, &bytes));
    return write(name, bytes);
  }
  // Objects are numbered by their place in the list, which is why the page, third, refers to 2 0 R
  // and 4 0 R. The extra text lands inside the page dictionary. The content paints only a 10 by 10
  // point red square at the origin and leaves the rest of the page unpainted.
  std::string page_pdf(const std::string& name, double w, double h, const std::string& extra = "") {
    return write(name, testpdf::make_pdf({
                           "<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                               "] /Contents 4 0 R" + extra + " >>",
                           testpdf::stream_obj("", "1 0 0 rg 0 0 10 10 re f"),
                       }));
  }

  std::string dir_;
};

TEST_F(SignaturePicture, FileExtension) {
  // Only a dot after the last slash or backslash counts, and of several the last one: scan.pdf.png
  // gives png, while the dot in a/b.c/file belongs to a directory. The result is in lower case.
  const struct {
    const char *path, *ext;
  } cases[] = {{"Signature.PDF", "pdf"}, {"scan.pdf.png", "png"}, {"a/b.c/file", ""}, {"a\\b.c\\file", ""},
               {"noext", ""},            {"x.", ""},               {"/tmp/S.JpEg", "jpeg"}};
  for (const auto& c : cases) EXPECT_EQ(velo::signing::file_extension(c.path), c.ext) << c.path;
}

TEST_F(SignaturePicture, RasterImagesAreOnlyScaledDown) {
  pdfsig::SigAppearance a;
  std::string error;
  ASSERT_TRUE(velo::signing::load_signature_picture(image("big.png", 3000, 1000, true), &a, &error)) << error;
  // The longer side is brought to 1200: 1200 / 3000 = 0.4, and 1000 * 0.4 = 400.
  EXPECT_EQ(a.image_width, 1200);
  EXPECT_EQ(a.image_height, 400);
  // Three colour bytes and one alpha byte per pixel. These are assertions because the reads below
  // would run past shorter buffers.
  ASSERT_EQ(a.rgb.size(), 1200u * 400 * 3);
  ASSERT_EQ(a.alpha.size(), 1200u * 400);
  // Transparent pixels are white; opaque ones keep their colour.
  EXPECT_EQ(a.rgb.substr(0, 3), "\xFF\xFF\xFF");
  EXPECT_EQ(static_cast<unsigned char>(a.alpha[0]), 0);
  // The last pixel of the top row, in the opaque half; its colour starts at byte 1199 * 3 = 3597.
  const size_t right = 1199;
  // The length is given because the literal starts with zero bytes, which would otherwise end the
  // string at once.
  EXPECT_EQ(a.rgb.substr(right * 3, 3), std::string("\x00\x00\xC8", 3));
  EXPECT_EQ(static_cast<unsigned char>(a.alpha[right]), 255);

  // The same structure is loaded again without a reset, so a load has to replace what the previous
  // picture left, alpha included.
  ASSERT_TRUE(velo::signing::load_signature_picture(image("small.png", 300, 100, true), &a, &error)) << error;
  EXPECT_EQ(a.image_width, 300);
  EXPECT_EQ(a.image_height, 100);
  // An opaque picture carries no alpha samples.
  ASSERT_TRUE(velo::signing::load_signature_picture(image("photo.jpg", 1600, 1200, false), &a, &error)) << error;
  EXPECT_EQ(a.image_width, 1200);
  EXPECT_EQ(a.image_height, 900);
  EXPECT_TRUE(a.alpha.empty());
}

TEST_F(SignaturePicture, PdfFirstPageWithoutBackground) {
  // 100 x 50 at 4 pixels per point is 400 x 200. 792 points would give 3168 pixels, so the scale
  // drops to 1200 / 792 and the width becomes 612 * 1200 / 792 = 927.3, that is 927. With the
  // rotation, 200 x 100 is shown as 100 x 200 and gives 400 x 800.
  const struct {
    double w, h;
    const char* extra;
    int pw, ph;
  } cases[] = {
      {100, 50, "", 400, 200},                // at most 4 pixels per point
      {612, 792, "", 927, 1200},              // the longer side 1200
      {200, 100, " /Rotate 90", 400, 800},    // turned: taller than wide
  };
  for (const auto& c : cases) {
    pdfsig::SigAppearance a;
    std::string error;
    ASSERT_TRUE(velo::signing::load_signature_picture(page_pdf("p.pdf", c.w, c.h, c.extra), &a, &error)) << error;
    EXPECT_EQ(a.image_width, c.pw) << c.w << "x" << c.h << c.extra;
    EXPECT_EQ(a.image_height, c.ph) << c.w << "x" << c.h << c.extra;
    ASSERT_EQ(a.alpha.size(), static_cast<size_t>(c.pw) * c.ph);  // unpainted areas stay transparent
    // The last sample is the bottom right pixel, which the red square does not reach, turned or
    // not.
    EXPECT_EQ(static_cast<unsigned char>(a.alpha.back()), 0);
    EXPECT_EQ(a.rgb.substr(a.rgb.size() - 3), "\xFF\xFF\xFF");
  }
  // The red square at the page's lower left corner, 10 points drawn at 4 pixels per point.
  pdfsig::SigAppearance a;
  std::string error;
  // The upper case extension must lead to the PDF reader as well.
  ASSERT_TRUE(velo::signing::load_signature_picture(page_pdf("q.PDF", 100, 50), &a, &error)) << error;
  // Rows run from the top down, so row 199 of 200 is the bottom of the page. The square covers 10
  // * 4 = 40 pixels each way, and the second pixel lies inside it, one away from the edge.
  const size_t corner = static_cast<size_t>(199) * 400 + 1;  // bottom row, second pixel
  EXPECT_EQ(static_cast<unsigned char>(a.alpha[corner]), 255);
  EXPECT_EQ(a.rgb.substr(corner * 3, 3), std::string("\xFF\x00\x00", 3));
}

TEST_F(SignaturePicture, FilesThatCannotBeUsed) {
  // The message depends on how far the loading gets: a missing file, an empty one and a directory
  // all count as unreadable, then the decoder chosen by the extension reports its own failure, and
  // a readable PDF can still fail on its page size.
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir_ + "/missing.png", "that signature file could not be read"},
      {write("empty.pdf", ""), "that signature file could not be read"},
      {dir_, "that signature file could not be read"},
      {write("notes.png", "these are not pixels\n"), "that signature file is not an image this computer can decode"},
      {write("picture.pdf", "%PDF-1.7 but nothing else"), "that signature file could not be read as a PDF"},
      {write("nopages.pdf", testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})),
       "that signature file could not be read as a PDF"},
      {page_pdf("thin.pdf", 0.5, 100), "that signature file has no usable page size"},
  };
  for (const auto& c : cases) {
    pdfsig::SigAppearance a;
    // A marker value that shows whether a failed load wrote to the caller's structure.
    a.image_width = 7;
    std::string error;
    EXPECT_FALSE(velo::signing::load_signature_picture(c.path, &a, &error)) << c.path;
    EXPECT_EQ(error, c.message) << c.path;
    EXPECT_EQ(a.image_width, 7) << c.path;  // untouched
  }
  // A PNG whose name says PDF is read as a PDF.
  std::string png;
  // The bytes are a good PNG, so only the name can be the reason for the refusal.
  testshell::read_file(image("real.png", 4, 4, true), &png);
  pdfsig::SigAppearance a;
  std::string error;
  EXPECT_FALSE(velo::signing::load_signature_picture(write("Signature.PDF", png), &a, &error));
  EXPECT_EQ(error, "that signature file could not be read as a PDF");
}

}  // namespace
