// Importing files into the library (kept, converted or refused, each refusal naming the file),
// and the pictures made of assets: natural sizes, thumbnails, placement bytes and fitting.
#include <gtest/gtest.h>

#include "app/signatures/library.h"
#include "app/signatures/photo_image.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/settings.h"
#include "tests/app/signatures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using veloui::FitRect;
using veloui::SignatureAsset;
using veloui::SignatureLibrary;

// Tests that import fixture files into a real library on disk and check what was stored, what was
// refused, and which pictures are later made from the assets. Each fixture test gets its own
// temporary root holding both the settings and the library folder. Stored files are compared byte
// for byte with their sources when kept, and by decoding or sniffing their bytes when converted.
// The fitting test at the end is pure arithmetic and uses neither the library nor the fixtures.
class SignatureImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: its fatal assertion returns from SetUp, and GoogleTest then skips the
    // test body but still runs TearDown, with root_ still empty.
    SIG_NEED_FIXTURES();
    root_ = sigfixtures::fresh_library_home("velo-sigimport", lib_);
  }
  void TearDown() override {
    // The config home is set outside lib_ and outlives this object, so it is reset before the
    // folder it points into goes away.
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  // A copy of a fixture under another name.
  std::string as(const std::string& fixture, const std::string& name) {
    // The copy lands beside the Signatures folder, not in it, so it is not a library picture until
    // it is imported.
    const std::string path = root_ + "/" + name;
    testshell::spit(path, testshell::slurp(sigfixtures::file(fixture)));
    return path;
  }
  std::string root_;
  SignatureLibrary lib_;
};

TEST_F(SignatureImportTest, KeptConvertedAndRefused) {
  SignatureAsset a;
  std::string error;
  // Scan.JPEG without orientation: byte for byte, as jpg, named Scan, a signature imported.
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("Scan.JPEG"), &a, &error)) << error;
  EXPECT_EQ(a.file, a.id + ".jpg");
  // The name keeps the stem's capitals, while the stored extension is normalised from .JPEG to
  // .jpg.
  EXPECT_EQ(a.name, "Scan");
  EXPECT_EQ(a.sourceRaw, "imported");
  EXPECT_EQ(a.kindRaw, "");
  EXPECT_EQ(testshell::slurp(lib_.asset_path(a)), testshell::slurp(sigfixtures::file("Scan.JPEG")));
  ASSERT_TRUE(lib_.import_file(as("sig-400x100.png", "a.b.png"), &a, &error)) << error;
  // Only the last extension is cut, so "a.b.png" gives "a.b" and not "a".
  EXPECT_EQ(a.name, "a.b");
  EXPECT_EQ(testshell::slurp(lib_.asset_path(a)), testshell::slurp(sigfixtures::file("sig-400x100.png")));
  ASSERT_TRUE(lib_.import_file(as("sig-400x100.png", ".png"), &a, &error)) << error;
  // Nothing stands before the dot, so the name is blank and the default takes its place. The
  // extension still counts as png, although std::filesystem would see a stem without an extension
  // here.
  EXPECT_EQ(a.name, "Signature");
  // A turned phone photo is stored upright as PNG.
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("exif6.jpg"), &a, &error)) << error;
  EXPECT_EQ(a.file, a.id + ".png");
  veloui::PhotoImage up;
  ASSERT_TRUE(veloui::decode_rgba(testshell::slurp(lib_.asset_path(a)), &up));
  EXPECT_EQ(up.width, 200);
  EXPECT_EQ(up.height, 300);
  // The turn is now in the pixels. Were an orientation other than 1 stored as well, a viewer that
  // applies it would turn the picture a second time.
  EXPECT_EQ(image_orientation(testshell::slurp(lib_.asset_path(a))), 1);
  // Raster formats become PNG, whatever the case of their extension.
  for (const char* name : {"sig-400x100.tiff", "sig-400x100.gif", "sig-400x100.bmp", "sig-400x100.heic"}) {
    ASSERT_TRUE(lib_.import_file(sigfixtures::file(name), &a, &error)) << name << ": " << error;
    EXPECT_EQ(a.file, a.id + ".png") << name;
    // Sniffs the stored bytes, since the .png in the file name alone would not prove a conversion.
    EXPECT_EQ(image_format_extension(testshell::slurp(lib_.asset_path(a))), "png") << name;
  }
  ASSERT_TRUE(lib_.import_file(as("sig-400x100.webp", "Sig.WEBP"), &a, &error)) << error;
  EXPECT_EQ(image_format_extension(testshell::slurp(lib_.asset_path(a))), "png");
  // A one-page PDF is kept as it is.
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("one-page.pdf"), &a, &error)) << error;
  EXPECT_EQ(a.file, a.id + ".pdf");
  EXPECT_EQ(testshell::slurp(lib_.asset_path(a)), testshell::slurp(sigfixtures::file("one-page.pdf")));
  // Counted after the last accepted import, so the comparison at the end covers every refusal
  // below.
  const std::size_t stored = lib_.assets.size();
  testshell::spit(root_ + "/empty.png", "");
  // The extension is judged before the content: the same bytes are unreadable as text.png but an
  // unsupported type as notes.txt, and a good PNG without an extension is refused too.
  const struct {
    std::string path;
    std::string message;
  } refused[] = {
      {sigfixtures::file("text.png"), "\u201Ctext.png\u201D could not be read."},
      {sigfixtures::file("fake.pdf"), "\u201Cfake.pdf\u201D could not be read."},
      {sigfixtures::file("huge-30000.png"), "\u201Chuge-30000.png\u201D could not be read."},
      {sigfixtures::file("truncated.jpg"), "\u201Ctruncated.jpg\u201D could not be read."},
      {sigfixtures::file("huge.bmp"), "\u201Chuge.bmp\u201D could not be converted losslessly to PNG."},
      {root_ + "/empty.png", "\u201Cempty.png\u201D could not be read."},
      {root_ + "/missing.png", "\u201Cmissing.png\u201D could not be read."},
      {as("text.png", "notes.txt"),
       "\u201Cnotes.txt\u201D is not a signature this palette can hold. Import a PNG or JPEG image (PNG with "
       "transparency works best), a raster image (TIFF, GIF, HEIC, BMP, WebP \u2014 converted to PNG), or a vector "
       "PDF."},
      {as("sig-400x100.png", "noextension"), "\u201Cnoextension\u201D is not a signature this palette can hold."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    // Cleared for each row, so that a message left by the previous refusal cannot satisfy this
    // one.
    error.clear();
    EXPECT_FALSE(lib_.import_file(r.path, &a, &error));
    // Compares a prefix only: the "noextension" row gives just the first sentence of the longer
    // message spelled out for notes.txt.
    EXPECT_EQ(error.substr(0, r.message.size()), r.message);
  }
  // A path whose only dot is in a folder name has no extension.
  fs::create_directories(root_ + "/v1.0");
  // The bytes are a readable PNG, so only the path can cause the refusal. Searching the whole path
  // for the last dot would yield "0/scan" as the extension.
  testshell::spit(root_ + "/v1.0/scan", testshell::slurp(sigfixtures::file("sig-400x100.png")));
  EXPECT_FALSE(lib_.import_file(root_ + "/v1.0/scan", &a, &error));
  EXPECT_EQ(veloui::lower_extension(root_ + "/v1.0/scan"), "");
  EXPECT_EQ(lib_.assets.size(), stored) << "refusals store nothing";
}

TEST_F(SignatureImportTest, NaturalSizesThumbnailsAndPlacementBytes) {
  SignatureAsset png, pdf, turned, photo;
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("sig-400x100.png"), &png));
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("one-page.pdf"), &pdf));
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("turned.pdf"), &turned));
  double w = 0, h = 0;
  ASSERT_TRUE(lib_.natural_size(png, &w, &h));
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 100);
  ASSERT_TRUE(lib_.natural_size(pdf, &w, &h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 80);
  ASSERT_TRUE(lib_.natural_size(turned, &w, &h));
  EXPECT_EQ(w, 80) << "a turned page swaps its sides";
  EXPECT_EQ(h, 200);
  // 400 x 100 into 120 x 60 gives 120 x 30; into 1 x 1, 1 x 1.
  gfx::ImagePtr t = lib_.thumbnail(png, 120, 60);
  // The 4:1 picture is limited by its width: 120 / 400 = 0.3, and 100 x 0.3 = 30.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width(), 120);
  EXPECT_EQ(t->height(), 30);
  EXPECT_EQ(lib_.thumbnail(png, 120, 60), t) << "served from the cache";
  t = lib_.thumbnail(png, 1, 1);
  ASSERT_TRUE(t);
  // Scaling to width 1 would leave a height of 0.25, so each side is held to at least one pixel.
  EXPECT_EQ(t->width(), 1);
  EXPECT_EQ(t->height(), 1);
  EXPECT_FALSE(lib_.thumbnail(png, 0, 10));
  EXPECT_FALSE(lib_.thumbnail(png, 30000, 30000)) << "a thumbnail above the pixel limit is refused";
  t = lib_.thumbnail(pdf, 100, 100);
  ASSERT_TRUE(t);
  // The 200 x 80 page is halved to fit the width, giving 100 x 40.
  EXPECT_EQ(t->width(), 100);
  EXPECT_EQ(t->height(), 40);
  // A deleted picture gives no thumbnail, and keeps giving none until the cache is emptied.
  ASSERT_TRUE(lib_.thumbnail(png, 50, 50));
  fs::remove(lib_.asset_path(png));
  // A size not asked for before, so the cache cannot answer and the file has to be read.
  EXPECT_FALSE(lib_.thumbnail(png, 60, 60));
  testshell::spit(lib_.asset_path(png), testshell::slurp(sigfixtures::file("sig-400x100.png")));
  // The file is back, but the failure for 60 x 60 was itself cached. Code that restores a picture
  // must empty the cache to see it.
  EXPECT_FALSE(lib_.thumbnail(png, 60, 60));
  lib_.thumbnails.clear();
  EXPECT_TRUE(lib_.thumbnail(png, 60, 60));
  // Placement: the picture's own bytes, recoloured once an ink is chosen, left alone when it is
  // of several colours; a profile card drawn anew with today's date.
  std::string bytes;
  ASSERT_TRUE(lib_.placement_bytes(png, &bytes));
  EXPECT_EQ(bytes, testshell::slurp(lib_.asset_path(png)));
  lib_.set_ink(png, veloui::SignatureInk::blue);
  // Looks the record up again, because png is the copy handed out at import, before the ink was
  // chosen.
  ASSERT_TRUE(lib_.placement_bytes(*lib_.find(png.id), &bytes));
  veloui::PhotoImage blue;
  ASSERT_TRUE(veloui::decode_rgba(bytes, &blue));
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < blue.pixels.size(); i += 4)
    if (blue.pixels[i + 3] == 255) {
      ++opaque;
      EXPECT_EQ(blue.pixels[i + 2], 140);
    }
  // Without this count the loop would pass on a picture with no opaque pixels, having checked
  // nothing.
  EXPECT_GT(opaque, 100u);
  SignatureAsset two;
  ASSERT_TRUE(lib_.import_file(sigfixtures::file("two-colours.png"), &two));
  lib_.find(two.id)->inkRaw = "blue";  // as an index written elsewhere might say
  // set_ink declines a two-coloured picture, so the field was written directly to reach this case.
  ASSERT_TRUE(lib_.placement_bytes(*lib_.find(two.id), &bytes));
  EXPECT_EQ(bytes, testshell::slurp(sigfixtures::file("two-colours.png")));
  ASSERT_TRUE(lib_.placement_bytes(pdf, &bytes));
  EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
  SignatureAsset card;
  ASSERT_TRUE(lib_.add(testshell::slurp(sigfixtures::file("sig-400x100.png")), "png", "", veloui::SignatureSource::typed,
                       veloui::SignatureAssetKind::profile, "", "", &card));
  lib_.set_profile(card, veloui::SignerProfile{"Jane", "", "", true});
  ASSERT_TRUE(lib_.placement_bytes(*lib_.find(card.id), &bytes));
  EXPECT_EQ(image_format_extension(bytes), "png");
  fs::remove(lib_.asset_path(card));
  ASSERT_TRUE(lib_.placement_bytes(*lib_.find(card.id), &bytes)) << "the stored picture is not used for a card";
  SignatureAsset gone = png;
  fs::remove(lib_.asset_path(png));
  // Unlike the card, a plain signature has no profile to be drawn from, so losing its file means
  // there is nothing to place.
  EXPECT_FALSE(lib_.placement_bytes(gone, &bytes));
}

TEST(SignatureFitting, BoxesAndPoints) {
  FitRect r;
  ASSERT_TRUE(veloui::fit_signature_in_box(100, 200, 200, 50, 400, 100, 160, &r));
  // Width 160 gives height 40, centred in the box: x = 100 + (200 - 160) / 2 = 120, y = 200 + (50
  // - 40) / 2 = 205.
  EXPECT_EQ(r, (FitRect{120, 205, 160, 40}));
  ASSERT_TRUE(veloui::fit_signature_in_box(0, 0, 10, 10, 400, 100, 160, &r));
  // The picture stops short of the box's edges: of 10 units it takes 8.4, and the height follows
  // as 8.4 x 100 / 400 = 2.1.
  EXPECT_DOUBLE_EQ(r.width, 8.4);
  EXPECT_DOUBLE_EQ(r.height, 2.1);
  EXPECT_FALSE(veloui::fit_signature_in_box(0, 0, 1, 40, 400, 100, 160, &r));
  // A natural width of zero has no usable proportions and is refused.
  EXPECT_FALSE(veloui::fit_signature_in_box(0, 0, 100, 40, 0, 100, 160, &r));
  // A tall picture in a wide spot: the height decides.
  ASSERT_TRUE(veloui::fit_signature_in_box(0, 0, 200, 50, 100, 400, 160, &r));
  // Of the 50 units of height 46 are used, and the width follows as 46 x 100 / 400 = 11.5, far
  // below the 160 allowed.
  EXPECT_DOUBLE_EQ(r.height, 46);
  EXPECT_DOUBLE_EQ(r.width, 11.5);
  // At a point: centred, kept on the page.
  ASSERT_TRUE(veloui::fit_signature_at_point(612, 792, 10, 400, 400, 100, 160, &r));
  // Centring on x = 10 would start at 10 - 80 = -70, so the left edge moves to 0; y = 400 - 20 =
  // 380 needs no change.
  EXPECT_EQ(r, (FitRect{0, 380, 160, 40}));
  ASSERT_TRUE(veloui::fit_signature_at_point(612, 792, 600, 790, 400, 100, 160, &r));
  // Both far edges are held: x = 520 becomes 612 - 160 = 452, and y = 770 becomes 792 - 40 = 752.
  EXPECT_EQ(r, (FitRect{452, 752, 160, 40}));
  ASSERT_TRUE(veloui::fit_signature_at_point(612, 100, 300, 50, 100, 400, 160, &r));
  // At width 160 the height would be 640 on a page 100 high, so the height sets the scale and the
  // width becomes 100 / 4 = 25.
  EXPECT_DOUBLE_EQ(r.height, 100) << "a picture taller than the page shrinks to it";
  EXPECT_DOUBLE_EQ(r.width, 25);
  EXPECT_FALSE(veloui::fit_signature_at_point(0, 792, 10, 10, 400, 100, 160, &r));
}

}  // namespace
