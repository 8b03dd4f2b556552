// Attachments: which files go as they are, which are converted or zipped, the fit ladder and the
// limits, with Pillow, ImageMagick's identify and unzip as referees of what comes out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "feedback_env.h"
#include "services/feedback/attachments.h"

namespace {

using velofeedback::Attachment;

class FeedbackAttachments : public feedbacktest::FeedbackEnv {
 protected:
  void SetUp() override {
    FeedbackEnv::SetUp();
    if (!feedbacktest::have_fixtures()) GTEST_SKIP() << "Pillow is not installed: no attachment fixtures";
  }
  static std::string fixture(const char* name) { return feedbacktest::fixture(name); }
  static std::string bytes_of(const char* name) { return testshell::slurp(fixture(name)); }
  // Writes the bytes and asks Pillow what they are: "FORMAT WxH MODE".
  std::string pillow(const std::string& bytes) {
    const std::string path = root_ + "/pillow-probe";
    testshell::spit(path, bytes);
    return testshell::capture("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                              "im.load(); print(im.format, '%dx%d' % im.size, im.mode)\" " + testshell::q(path) +
                              " 2>&1");
  }
};

TEST_F(FeedbackAttachments, LoadingDecidesByTypeSizeAndReadability) {
  const std::string empty = root_ + "/empty.png";
  testshell::spit(empty, "");
  const std::string huge = root_ + "/huge.png";  // one byte over 64 MiB - 1, sparse
  ASSERT_EQ(truncate((testshell::spit(huge, "x"), huge).c_str(), 67108864), 0);
  const std::string fifo = root_ + "/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int result;
    const char* mime;
    const char* error;
  } cases[] = {
      {fixture("small.png"), 1, "image/png", ""},
      {fixture("exact.png"), 1, "image/png", ""},  // exactly the limit goes as it is
      {fixture("over.png"), 0, "", ""},            // one byte more: converted by the caller
      {fixture("photo.jpg"), 0, "", ""},
      {fixture("scan.tiff"), 0, "", ""},
      {fixture("logo.ai"), 0, "", ""},
      {fixture("big.svg"), -1, "", "SVG is 6 MB, over the 5.2 MB per-file limit"},
      {empty, -1, "", "could not be read"},
      {huge, -1, "", "could not be read"},
      {fifo, -1, "", "could not be read"},
      {root_, -1, "", "could not be read"},
      {root_ + "/missing.png", -1, "", "could not be read"},
  };
  for (const Case& c : cases) {
    Attachment a;
    std::string bytes, error;
    EXPECT_EQ(velofeedback::load_attachment_file(c.path, &a, &bytes, &error), c.result) << c.path;
    EXPECT_EQ(a.mime, c.mime) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    if (c.result >= 0) {
      EXPECT_EQ(bytes.size(), std::filesystem::file_size(c.path)) << c.path;
    }
    if (c.result == 1) {
      EXPECT_EQ(a.name, std::filesystem::path(c.path).filename().string());
    }
  }
}

TEST_F(FeedbackAttachments, ConvertedAndFittedPicturesAsTheRefereesSeeThem) {
  Attachment a;
  std::string note, error;
  ASSERT_TRUE(velofeedback::prepare_image_attachment(bytes_of("scan.tiff"), "scan", "tiff", false, &a, &note, &error));
  EXPECT_EQ(a.name, "scan.png");
  EXPECT_EQ(a.mime, "image/png");
  EXPECT_EQ(note, "converted from .tiff to PNG");
  EXPECT_EQ(pillow(a.data), "PNG 600x400 RGB\n");

  // A 9 MB photograph over the limit: a JPEG that fits, as large as the ladder allows.
  ASSERT_TRUE(velofeedback::prepare_image_attachment(bytes_of("photo.jpg"), "photo", "jpg", true, &a, &note, &error));
  EXPECT_EQ(a.name, "photo.jpg");
  EXPECT_EQ(a.mime, "image/jpeg");
  EXPECT_LE(a.data.size(), velofeedback::kAttachmentMaxBytes);
  EXPECT_TRUE(note == "recompressed to JPEG to fit 5.2 MB" || note.rfind("scaled to ", 0) == 0) << note;
  const std::string path = root_ + "/fitted.jpg";
  testshell::spit(path, a.data);
  const std::string identify = testshell::capture("identify -format '%m %w %h' " + testshell::q(path) + " 2>&1");
  int w = 0, h = 0;
  char format[16] = {};
  ASSERT_EQ(std::sscanf(identify.c_str(), "%15s %d %d", format, &w, &h), 3) << identify;
  EXPECT_STREQ(format, "JPEG");
  EXPECT_EQ(w * 2775, h * 3700) << identify;  // the proportions kept

  // An accepted type over the limit whose PNG fits goes as PNG.
  ASSERT_TRUE(velofeedback::prepare_image_attachment(bytes_of("flat-big.jpg"), "flat", "jpg", true, &a, &note, &error));
  EXPECT_EQ(a.name, "flat.png");
  EXPECT_EQ(note, "recompressed to fit 5.2 MB");

  // Transparency survives in a PNG.
  ASSERT_TRUE(velofeedback::prepare_image_attachment(bytes_of("alpha.png"), "a", "bmp", false, &a, &note, &error));
  EXPECT_EQ(pillow(a.data), "PNG 64x48 RGBA\n");

  EXPECT_FALSE(velofeedback::prepare_image_attachment("not a picture", "x", "", false, &a, &note, &error));
  EXPECT_EQ(error, "\u201C.\u201D is not an image format we can send \u2014 attach a PNG, JPEG or SVG (or paste a "
                   "screenshot)");
  EXPECT_FALSE(velofeedback::prepare_image_attachment("not a picture", "x", "png", true, &a, &note, &error));
  EXPECT_EQ(error, "is 13 bytes, over the 5.2 MB limit, and could not be recompressed");
}

TEST_F(FeedbackAttachments, ScalingRoundsHalfAwayAndNeverVanishes) {
  gfx::ImagePtr one;
  std::string png;
  ASSERT_TRUE(velofeedback::decode_image_bytes(bytes_of("alpha.png"), &one));
  struct Case {
    double factor;
    int w, h;
  } cases[] = {{0.15, 10, 7}, {0.5, 32, 24}, {0.75, 48, 36}, {0.001, 1, 1}};
  for (const Case& c : cases) {
    const gfx::ImagePtr s = velofeedback::scale_bitmap(one, c.factor, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width(), c.w);
    EXPECT_EQ(s->height(), c.h);
    EXPECT_TRUE(s->is_opaque());  // white underneath
  }
  EXPECT_FALSE(velofeedback::scale_bitmap(one, 0.5, false)->is_opaque());
}

TEST_F(FeedbackAttachments, ZippedOriginals) {
  Attachment z;
  std::string note, error;
  ASSERT_TRUE(velofeedback::zip_original("logo.ai", bytes_of("logo.ai"), &z, &note, &error));
  EXPECT_EQ(z.name, "logo.ai.zip");
  EXPECT_EQ(z.mime, "image/png");
  EXPECT_EQ(note.rfind("original sent zipped as \u201Clogo.ai.zip\u201D (", 0), 0u) << note;
  const std::string path = root_ + "/logo.ai.zip";
  testshell::spit(path, z.data);
  const std::string listing = testshell::capture("unzip -l " + testshell::q(path));
  EXPECT_NE(listing.find("80000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("logo.ai\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
  int status = -1;
  testshell::capture("unzip -p " + testshell::q(path) + " logo.ai | cmp - " + testshell::q(fixture("logo.ai")), &status);
  EXPECT_EQ(status, 0);

  EXPECT_FALSE(velofeedback::zip_original("noise.bin", bytes_of("noise.bin"), &z, &note, &error));
  EXPECT_EQ(error.rfind("zipped it is 6 MB (from 6 MB), over the 5.2 MB per-attachment limit \u2014 zip it yourself", 0),
            0u)
      << error;
}

TEST_F(FeedbackAttachments, TheSendCheck) {
  const Attachment png{"a.png", "image/png", "x", ""};
  EXPECT_TRUE(velofeedback::attachments_acceptable({}));
  EXPECT_TRUE(velofeedback::attachments_acceptable(std::vector<Attachment>(6, png)));
  EXPECT_FALSE(velofeedback::attachments_acceptable(std::vector<Attachment>(7, png)));
  EXPECT_TRUE(velofeedback::attachments_acceptable({{"a", "IMAGE/JPEG", "x", ""}}));
  EXPECT_FALSE(velofeedback::attachments_acceptable({{"a", "image/jpg", "x", ""}}));
  EXPECT_FALSE(velofeedback::attachments_acceptable({{"a", "image/png", std::string(5242881, 'x'), ""}}));
}

}  // namespace
