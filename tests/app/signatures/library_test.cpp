// The signature library on a folder of its own: the index's exact form, the clamps and the
// last-used rules, reading indexes of every shape (damaged ones kept aside), and path steering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "app/signatures/files.h"
#include "app/signatures/library.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/settings.h"

namespace {

namespace fs = std::filesystem;
using veloui::SignatureAsset;
using veloui::SignatureAssetKind;
using veloui::SignatureInk;
using veloui::SignatureLibrary;
using veloui::SignatureSource;

// A PNG of w x h: opaque `rgb` strokes on transparent paper, or two colours side by side.
std::string png_of(int w, int h, std::uint32_t rgb, std::uint32_t second = 0) {
  // Zeroed pixels are fully transparent. Only the middle half of the rows is painted, so a 40 x 20
  // picture has ink in rows 5 to 14 and clear paper above and below.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 0);
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = 0; x < w; ++x) {
      // Zero stands for no second colour, so black cannot be asked for as the second one.
      const std::uint32_t c = second && x >= w / 2 ? second : rgb;
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      // The encoder takes blue first: 0xC81414 is stored as 0x14, 0x14, 0xC8 and then full alpha.
      p[0] = std::uint8_t(c), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c >> 16), p[3] = 255;
    }
  std::string png;
  // Not an ASSERT, because GoogleTest's fatal assertions need a function returning void; on
  // failure the caller gets whatever png holds.
  EXPECT_TRUE(encode_bgra_image(px.data(), w, h, true, &png));
  return png;
}

// Runs each test on an empty library under a temporary root, with the settings redirected there
// too. Tests change the library through lib_, then look at its records by identifier or at the raw
// index text; some write the index by hand and reload it.
class SignatureLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testshell::temp_dir("velo-siglib");
    settings_set_config_home_for_testing(root_ + "/config");
    // The fixture makes none of these nested folders: the library has to create them when the
    // first asset is added. The parent folder also serves the tests on file names that point
    // outside.
    lib_.folder = root_ + "/data/velomark/Signatures";
    lib_.reload();
  }
  void TearDown() override {
    // The settings location is not part of lib_, so it must be reset or later tests would use a
    // removed folder.
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  SignatureAsset add(const std::string& name, SignatureAssetKind kind = SignatureAssetKind::signature,
                     const std::string& bytes = png_of(40, 20, 0x101018), const std::string& ext = "png") {
    // The caller gets a copy. Later changes are made to the library's own record, so tests fetch
    // that with lib_.find(id) instead of reading the copy.
    SignatureAsset a;
    std::string error;
    EXPECT_TRUE(lib_.add(bytes, ext, name, SignatureSource::drawn, kind, "", "", &a, &error)) << error;
    return a;
  }
  std::string index_text() const { return testshell::slurp(lib_.folder / "signatures.json"); }
  // Goes behind the library's back: lib_ keeps its assets until reload() is called.
  void write_index(const std::string& text) { testshell::spit(lib_.folder / "signatures.json", text); }

  std::string root_;
  SignatureLibrary lib_;
};

TEST_F(SignatureLibraryTest, TheIndexIsWrittenInItsExactForm) {
  SignatureAsset a;
  std::string error;
  // The name tests trimming and escaping together: the outer spaces go, while the inner quotes,
  // tab and backslash stay and are escaped in the index. The accented letter is written as plain
  // UTF-8.
  ASSERT_TRUE(lib_.add(png_of(40, 20, 0x101018), "png", " Jos\xC3\xA9 \"J\"\tSigner\\ ", SignatureSource::typed,
                       SignatureAssetKind::initials, "JS", "Kristi", &a, &error))
      << error;
  EXPECT_TRUE(std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_EQ(a.file, a.id + ".png");
  EXPECT_TRUE(std::regex_match(a.addedAt, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z")));
  // The starting width depends on the kind: 44 for initials, 160 for a signature and 180 for a
  // profile.
  EXPECT_EQ(a.defaultWidth, 44);
  // Gives a a fitted width, so the index must show the member for it and leave it out for b.
  lib_.set_last_fitted_width(a, 44.5);
  SignatureAsset b = add("  \t ");
  EXPECT_EQ(b.name, "Signature") << "a blank name becomes the kind's name";
  EXPECT_NE(a.id, b.id);
  // Members come in alphabetical order without spaces, and unset ones are left out. An ordinary
  // signature has no kindRaw at all, and whole widths carry no decimals: 44 beside 44.5.
  const std::string expected =
      "[{\"addedAt\":\"" + a.addedAt + "\",\"defaultWidth\":44,\"file\":\"" + a.file + "\",\"id\":\"" + a.id +
      "\",\"kindRaw\":\"initials\",\"lastFittedWidth\":44.5,\"name\":\"Jos\xC3\xA9 \\\"J\\\"\\tSigner\\\\\","
      "\"sourceRaw\":\"typed\",\"typedFace\":\"Kristi\",\"typedText\":\"JS\"},"
      "{\"addedAt\":\"" + b.addedAt + "\",\"defaultWidth\":160,\"file\":\"" + b.file + "\",\"id\":\"" + b.id +
      "\",\"name\":\"Signature\",\"sourceRaw\":\"drawn\"}]";
  EXPECT_EQ(index_text(), expected);
  EXPECT_EQ(testshell::mode_of(lib_.folder.string()), 0700u);
  EXPECT_EQ(testshell::mode_of((lib_.folder / "signatures.json").string()), 0600u);
  EXPECT_EQ(testshell::mode_of(lib_.asset_path(a).string()), 0600u);
  // A restart reads it back unchanged.
  SignatureLibrary again;
  again.folder = lib_.folder;
  again.reload();
  ASSERT_EQ(again.assets.size(), 2u);
  // Compared with the library's record and not with a, which was copied before the fitted width
  // was set; b has not changed since, so its copy will do.
  EXPECT_EQ(again.assets[0], *lib_.find(a.id));
  EXPECT_EQ(again.assets[1], b);
  // Removing the last asset leaves an empty array and no picture.
  lib_.remove(*lib_.find(a.id));
  lib_.remove(b);
  EXPECT_EQ(index_text(), "[]");
  EXPECT_FALSE(fs::exists(lib_.asset_path(a)));
}

TEST_F(SignatureLibraryTest, WidthsNamesAndInks) {
  SignatureAsset a = add("Mine");
  // The generation serves as the sign of a change: a call that should do nothing must leave it as
  // it was.
  const auto gen = [&] { return lib_.generation; };
  std::int64_t g = gen();
  lib_.set_default_width(a, 10);
  // Default widths are held to 24 through 600, so 10 is raised and 1000 lowered.
  EXPECT_EQ(lib_.find(a.id)->defaultWidth, 24);
  lib_.set_default_width(a, 1000);
  EXPECT_EQ(lib_.find(a.id)->defaultWidth, 600);
  g = gen();
  lib_.set_default_width(a, 600);
  EXPECT_EQ(gen(), g) << "the same width writes nothing";
  lib_.set_last_fitted_width(a, 1);
  // A width of 1 is ignored instead of being raised to the minimum, whereas 12 below is accepted
  // and stored as 24.
  EXPECT_FALSE(lib_.find(a.id)->lastFittedKnown);
  lib_.set_last_fitted_width(a, 12);
  EXPECT_EQ(lib_.find(a.id)->lastFittedWidth, 24);
  g = gen();
  lib_.set_last_fitted_width(a, 24);
  EXPECT_EQ(gen(), g) << "repeating the last fitted width writes nothing";
  // The default is already 600, yet this call has an effect because a fitted width is known. The
  // same call earlier, with none known, changed nothing.
  lib_.set_default_width(a, 600);
  EXPECT_FALSE(lib_.find(a.id)->lastFittedKnown) << "choosing a default width forgets the fitted one";
  EXPECT_EQ(lib_.find(a.id)->lastFittedWidth, 0);
  lib_.rename(a, " \t ");
  // Renaming to blanks keeps the old name, unlike adding with a blank name, which takes the kind's
  // name.
  EXPECT_EQ(lib_.find(a.id)->name, "Mine");
  lib_.rename(a, " Yours ");
  EXPECT_EQ(lib_.find(a.id)->name, "Yours");
  // Inks: a single-colour picture takes one, a two-colour one and a PDF do not.
  lib_.thumbnail(a, 30, 30);
  lib_.set_ink(a, SignatureInk::blue);
  EXPECT_EQ(lib_.find(a.id)->inkRaw, "blue");
  // The thumbnail made just before matters: with a cache that was empty anyway, this would prove
  // nothing.
  EXPECT_TRUE(lib_.thumbnails.empty()) << "a new ink empties the thumbnail cache";
  // Choosing an ink tests the picture for a single colour and remembers the answer on the record.
  EXPECT_TRUE(lib_.find(a.id)->monochromeKnown);
  lib_.set_ink(a, SignatureInk::original);
  EXPECT_EQ(lib_.find(a.id)->inkRaw, "original") << "the original ink is stored by name";
  SignatureAsset two = add("Stamp", SignatureAssetKind::signature, png_of(40, 20, 0xC81414, 0x1428C8));
  lib_.set_ink(two, SignatureInk::black);
  // set_ink declines without reporting it, so the reason has to be asked for through
  // recolour_refusal.
  EXPECT_EQ(lib_.find(two.id)->inkRaw, "");
  EXPECT_NE(lib_.recolour_refusal(two).find("not a single colour"), std::string::npos);
  // A negative answer is remembered too: known and not monochrome differs from not yet tested.
  EXPECT_TRUE(lib_.find(two.id)->monochromeKnown);
  EXPECT_FALSE(lib_.find(two.id)->monochrome);
  // The bytes are no real PDF, but add goes by the extension it is given. Checking the content is
  // done when importing a file.
  SignatureAsset pdf = add("Vector", SignatureAssetKind::signature, "%PDF-1.4 not really", "pdf");
  lib_.set_ink(pdf, SignatureInk::black);
  EXPECT_EQ(lib_.find(pdf.id)->inkRaw, "");
  EXPECT_NE(lib_.recolour_refusal(pdf).find("vector PDF"), std::string::npos);
  // Unknown identifiers change nothing.
  SignatureAsset ghost;
  ghost.id = "nope";
  g = gen();
  lib_.rename(ghost, "x");
  lib_.set_default_width(ghost, 50);
  lib_.remove(ghost);
  EXPECT_EQ(gen(), g);
}

TEST_F(SignatureLibraryTest, ProfilesAndTheLastUsed) {
  SignatureAsset card = add("", SignatureAssetKind::profile);
  EXPECT_EQ(card.name, "Signer Profile");
  EXPECT_EQ(card.defaultWidth, 180);
  const std::string before = testshell::slurp(lib_.asset_path(card));
  lib_.set_profile(card, veloui::SignerProfile{" Jane ", "Director", "", true});
  // The asset takes its name from the profile's, trimmed: " Jane " becomes "Jane".
  EXPECT_EQ(lib_.find(card.id)->name, "Jane");
  EXPECT_TRUE(lib_.find(card.id)->hasProfile);
  EXPECT_NE(testshell::slurp(lib_.asset_path(card)), before) << "the card is drawn into the picture";
  const std::int64_t g = lib_.generation;
  lib_.set_profile(card, veloui::SignerProfile{" Jane ", "Director", "", true});
  // The same untrimmed profile counts as unchanged, so the card is not written again.
  EXPECT_EQ(lib_.generation, g);
  SignatureAsset plain = add("Plain");
  lib_.set_profile(plain, veloui::SignerProfile{"X", "", "", true});
  EXPECT_FALSE(lib_.find(plain.id)->hasProfile) << "only profiles take a profile";
  // Last used: the remembered asset, else the newest of the kind.
  SignatureAsset i1 = add("I1", SignatureAssetKind::initials), i2 = add("I2", SignatureAssetKind::initials);
  // Times are set by hand because stamps hold whole seconds and two quick adds could be equal. The
  // asset added first gets the later time, so picking by position from the end would fail here.
  lib_.find(i1.id)->addedAt = "2024-01-02T00:00:00Z";
  lib_.find(i2.id)->addedAt = "2024-01-01T00:00:00Z";
  ASSERT_TRUE(lib_.last_used(SignatureAssetKind::initials));
  EXPECT_EQ(lib_.last_used(SignatureAssetKind::initials)->id, i1.id);
  lib_.remember_last_used(i2);
  // The choice is kept in the settings under a key for the kind, not in the index; i2 wins
  // although it is the older one.
  EXPECT_EQ(settings_read_string("velo_signature_last_used_initials", ""), i2.id);
  EXPECT_EQ(lib_.last_used(SignatureAssetKind::initials)->id, i2.id);
  lib_.remove(i2);
  EXPECT_EQ(lib_.last_used(SignatureAssetKind::initials)->id, i1.id) << "a removed asset falls back";
  lib_.find(i1.id)->addedAt = "2024-01-01T00:00:00Z";
  SignatureAsset i3 = add("I3", SignatureAssetKind::initials);
  lib_.find(i3.id)->addedAt = "2024-01-01T00:00:00Z";
  EXPECT_EQ(lib_.last_used(SignatureAssetKind::initials)->id, i1.id) << "equal times: the earliest in order";
  // i1 and i3 remain: i2 was removed, and the card and the plain signature are of other kinds.
  EXPECT_EQ(lib_.assets_of_kind(SignatureAssetKind::initials).size(), 2u);
}

TEST_F(SignatureLibraryTest, AddRefusalsLeaveTheLibraryAlone) {
  std::string error;
  // Empty bytes are refused before anything is stored. The null asset pointer shows that the
  // result is optional.
  EXPECT_FALSE(lib_.add("", "png", "Mine", SignatureSource::drawn, SignatureAssetKind::signature, "", "", nullptr, &error));
  EXPECT_EQ(error, "\u201CMine\u201D could not be converted losslessly to PNG.");
  SignatureLibrary blocked;
  testshell::spit(root_ + "/plainfile", "x");
  // A folder cannot be made beneath a plain file whatever the user's rights, so this fails even
  // for root, where a permission test would not.
  blocked.folder = root_ + "/plainfile/Signatures";
  // The bytes are not empty, so this refusal comes from the folder and not from the check seen
  // above.
  EXPECT_FALSE(blocked.add("png", "png", "Mine", SignatureSource::drawn, SignatureAssetKind::signature, "", "", nullptr,
                           &error));
  EXPECT_EQ(error, "The signature library folder could not be created.");
  EXPECT_TRUE(blocked.assets.empty());
  EXPECT_FALSE(blocked.save());
  SignatureLibrary nowhere;
  EXPECT_FALSE(nowhere.add("png", "png", "x", SignatureSource::drawn, SignatureAssetKind::signature, "", "", nullptr, &error));
  // With no folder set the path is empty, not a bare file name that would resolve against the
  // working directory.
  EXPECT_TRUE(nowhere.asset_path(SignatureAsset{}).empty());
}

TEST_F(SignatureLibraryTest, ReadingIndexesOfEveryShape) {
  const SignatureAsset a = add("A");
  const SignatureAsset b = add("B");
  // Members of the wrong type, a profile of no members, steering file names, a missing picture,
  // a folder, duplicates and members the index does not know.
  ASSERT_TRUE(fs::create_directory(lib_.folder / "folder.png"));
  // A real file one level above the library, so "../x.png" must be dropped for its name and not
  // because nothing is there.
  testshell::spit(root_ + "/data/velomark/x.png", "outside");
  // Ten of the thirteen elements must be dropped, leaving A and B twice. X5 hides a NUL after B's
  // real file name: C file calls would stop there and open B's picture.
  const std::string index =
      "[{\"id\":\"" + a.id + "\",\"file\":\"" + a.file + "\",\"defaultWidth\":\"wide\",\"monochrome\":\"yes\","
      "\"profile\":{},\"extra\":1,\"name\":\"first\",\"name\":\"last\"},"
      "{\"id\":\"X1\",\"file\":\"../x.png\"},{\"id\":\"X2\",\"file\":\"/etc/passwd\"},{\"id\":\"X3\",\"file\":\".\"},"
      "{\"id\":\"X4\",\"file\":\"..\"},{\"id\":\"X5\",\"file\":\"" + b.file + "\\u0000x\"},{\"id\":\"X6\",\"file\":\"\"},"
      "{\"id\":\"\",\"file\":\"" + b.file + "\"},{\"id\":\"X7\",\"file\":\"gone.png\"},"
      "{\"id\":\"X8\",\"file\":\"folder.png\"},7,"
      "{\"id\":\"" + b.id + "\",\"file\":\"" + b.file + "\",\"defaultWidth\":70},"
      "{\"id\":\"" + b.id + "\",\"file\":\"" + b.file + "\",\"lastFittedWidth\":33}]";
  write_index(index);
  lib_.reload();
  ASSERT_EQ(lib_.assets.size(), 3u);
  // A member of the wrong type counts as absent: "wide" gives the default 160, and "yes" leaves
  // the colour test undone.
  EXPECT_EQ(lib_.assets[0].defaultWidth, 160);
  EXPECT_FALSE(lib_.assets[0].monochromeKnown);
  EXPECT_TRUE(lib_.assets[0].hasProfile);
  // An empty profile object still makes a profile, with the date switched on by default.
  EXPECT_TRUE(lib_.assets[0].profile.includeDate);
  // Of two members with the same key, the later one wins.
  EXPECT_EQ(lib_.assets[0].name, "last");
  EXPECT_EQ(lib_.assets[1].defaultWidth, 70) << "values are taken as read";
  EXPECT_TRUE(lib_.assets[2].lastFittedKnown) << "equal identifiers are all kept";
  EXPECT_EQ(index_text(), index) << "reading never writes";
  // Removing what a dropped element named cannot reach outside the folder.
  SignatureAsset steer;
  steer.id = "X1";
  steer.file = "../x.png";
  // The asset is built by hand, since X1 never entered the library; removal must not follow the
  // file name it carries.
  lib_.remove(steer);
  EXPECT_TRUE(fs::exists(root_ + "/data/velomark/x.png"));
  // This is the first write since the index was put there by hand, so only now do the dropped
  // elements and unknown members vanish from it.
  lib_.save();
  EXPECT_EQ(index_text().find("extra"), std::string::npos) << "unknown members are not written back";
  EXPECT_EQ(index_text().find("../x.png"), std::string::npos);
}

TEST_F(SignatureLibraryTest, DamagedIndexesAreKeptAsideAndThePicturesListed) {
  const SignatureAsset a = add("A");
  const SignatureAsset b = add("B");
  // Neither this file nor the next may be listed: recovery takes only pictures whose name is an
  // identifier.
  testshell::spit(lib_.folder / "notes.txt", "not a picture");
  testshell::spit(lib_.folder / "1234.png", "not an identifier");
  // Cut off in the middle of a member, not JSON at all, valid JSON but not an array, and an empty
  // file: each counts as damaged.
  const std::string damaged[] = {"[{\"id\":\"" + a.id + "\",\"fi", "garbage", "{}", ""};
  std::set<std::string> kept;
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    write_index(text);
    lib_.reload();
    ASSERT_EQ(lib_.assets.size(), 2u);
    for (const SignatureAsset& r : lib_.assets) {
      EXPECT_TRUE(r.id == a.id || r.id == b.id);
      // Only the identifier and file can be recovered from a picture's name. The rest falls back
      // to defaults, so "A" and "B" are both called "Signature" and the source is blank.
      EXPECT_EQ(r.name, "Signature");
      EXPECT_EQ(r.defaultWidth, 160);
      EXPECT_EQ(r.sourceRaw, "");
      EXPECT_FALSE(r.addedAt.empty());
    }
    // The damaged bytes, untouched, under a name no earlier one took.
    bool found = false;
    for (const auto& e : fs::directory_iterator(lib_.folder)) {
      const std::string name = e.path().filename().string();
      // Passes over other files and those kept in earlier rounds, so found means that this round
      // added one.
      if (name.rfind("signatures.json.damaged-", 0) != 0 || kept.count(name)) continue;
      // The stamp has whole seconds and the rounds can run within one, so a number may follow to
      // keep the names apart.
      EXPECT_TRUE(std::regex_match(name, std::regex("signatures\\.json\\.damaged-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?")));
      EXPECT_EQ(testshell::slurp(e.path()), text);
      kept.insert(name);
      found = true;
    }
    EXPECT_TRUE(found);
    // The listing was saved as the new index.
    SignatureLibrary again;
    again.folder = lib_.folder;
    again.reload();
    EXPECT_EQ(again.assets.size(), 2u);
  }
  // One file for each damaged index: had a later round reused a name, there would be fewer.
  EXPECT_EQ(kept.size(), 4u);
}

TEST_F(SignatureLibraryTest, WholeFileReads) {
  const std::string path = root_ + "/bytes";
  testshell::spit(path, "0123456789");
  std::string out = "stale";
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_TRUE(veloui::read_file_limited(path, 10, &out));
  EXPECT_EQ(out, "0123456789");
  EXPECT_FALSE(veloui::read_file_limited(path, 9, &out));
  // A failed read empties the output, so a caller never mistakes earlier content for the file's.
  EXPECT_EQ(out, "");
  // One byte over a gibibyte is refused from its size, before anything is read.
  const int fd = ::open((root_ + "/sparse").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Extending with ftruncate makes a sparse file of 1,073,741,825 bytes that takes up almost no
  // disk space.
  ASSERT_EQ(::ftruncate(fd, (off_t(1) << 30) + 1), 0);
  ::close(fd);
  EXPECT_FALSE(veloui::read_file_bytes(root_ + "/sparse", &out));
  EXPECT_FALSE(veloui::read_file_bytes(root_, &out)) << "a folder";
  EXPECT_FALSE(veloui::read_file_bytes(root_ + "/missing", &out));
  // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would wait
  // forever and hang the test.
  ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(veloui::read_file_bytes(root_ + "/fifo", &out)) << "a FIFO does not stall the read";
  testshell::spit(root_ + "/empty", "");
  // An empty file is a success. Its output looks the same as after a failure, so only the return
  // value tells them apart.
  EXPECT_TRUE(veloui::read_file_bytes(root_ + "/empty", &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
