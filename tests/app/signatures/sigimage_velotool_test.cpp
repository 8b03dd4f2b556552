// velotool sigimage as a user would run it, on the photos the tree's script makes: the ink kept
// and the paper cleared as numpy counts them, refusals with their messages and within their
// memory, typed pictures and cards, the colour verbs and drawn strokes.
#include <gtest/gtest.h>

#include "common/shell.h"
#include "foundation/json.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using velowin::JsonValue;

// Runs the built velotool binary through the shell and judges it by its exit status and the JSON
// on its standard output. Each test gets its own temporary directory, so files written by one test
// cannot be picked up by another.
class SigImageTool : public ::testing::Test {
 protected:
  void SetUp() override {
    SIG_NEED_FIXTURES();
    out_ = testshell::temp_dir("velo-sigimage");
  }
  void TearDown() override { testshell::remove_dir(out_); }

  // Runs `velotool sigimage ARGS`; the JSON it printed (null when none) and its exit status.
  JsonValue run(const std::string& args, int* status, std::string* peak_kb = nullptr) {
    // The arguments are pasted in unquoted and the shell expands them. Callers must pass each path
    // through testshell::q, and one test below relies on the expansion to build a long name.
    std::string cmd = std::string("'") + VELOTOOL_PATH + "' sigimage " + args;
    // GNU time reports the peak resident size in KB (%M) and passes on the exit status of the
    // command it ran. Its report goes to a file of its own, because standard output must hold only
    // the JSON and standard error is thrown away.
    if (peak_kb) cmd = "/usr/bin/time -f 'peak %M' -o " + testshell::q(out_ + "/time.txt") + " " + cmd;
    const std::string text = testshell::capture(cmd + " 2>/dev/null", status);
    if (peak_kb) {
      const std::string t = testshell::slurp(out_ + "/time.txt");
      // The number is searched for, not read from the start, because time puts a line about a
      // non-zero exit status ahead of it. Adding 5 skips "peak " itself.
      const std::size_t at = t.find("peak ");
      *peak_kb = at == std::string::npos ? "" : t.substr(at + 5);
    }
    JsonValue v;
    std::string error;
    // The parse result is not checked here: runs with bad arguments need not print JSON, and their
    // callers look at the status alone.
    velowin::json_parse(text, &v, &error);
    return v;
  }
  static std::string text(const JsonValue& v, const char* key) { return sigfixtures::text(v, key); }
  static double number(const JsonValue& v, const char* key) { return sigfixtures::number(v, key); }
  std::string out(const std::string& name) const { return out_ + "/" + name; }

  // Set in SetUp and removed with all its contents in TearDown; out() builds paths inside it.
  std::string out_;
};

// Extraction crops the picture, so the script that scores it against the photo's mask also needs
// the crop offset to line the two up.
TEST_F(SigImageTool, InkFromPhotosKeepsTheStrokesAndClearsThePaper) {
  const std::string score = std::string(VELO_SOURCE_DIR) + "/tools/gen/make_signature_photos.py";
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string photo = sigfixtures::file("photo-" + std::to_string(n) + ".jpg");
    int status = 0;
    const JsonValue ink = run("ink " + testshell::q(photo) + " -o " + testshell::q(out("ink.png")), &status);
    ASSERT_EQ(status, 0);
    const JsonValue* crop = velowin::json_find_member(ink, "crop");
    // Fatal, because both items are indexed below when the script's command line is built.
    ASSERT_TRUE(crop && crop->is_array() && crop->items.size() == 2);
    EXPECT_GT(number(ink, "blobs_removed"), 20) << "the dust is gone";
    EXPECT_NE(text(ink, "ledger").find("stray blobs"), std::string::npos);
    const std::string cmd = "/usr/bin/python3 " + testshell::q(score) + " score " +
                            testshell::q(sigfixtures::file("photo-" + std::to_string(n) + "-mask.png")) + " " +
                            testshell::q(out("ink.png")) + " " + velowin::json_format_number(crop->items[0].number) + " " +
                            velowin::json_format_number(crop->items[1].number);
    JsonValue s;
    std::string error;
    // The script's exit status is not collected, so a run that prints no valid JSON is caught
    // here.
    ASSERT_TRUE(velowin::json_parse(testshell::capture(cmd), &s, &error)) << error;
    // The two bounds hold each other in check: a picture left opaque everywhere would keep all
    // strokes but clear no paper, and an empty one would do the reverse.
    EXPECT_GE(number(s, "stroke_kept"), 0.90);
    EXPECT_GE(number(s, "paper_clear"), 0.99);
  }
}

TEST_F(SigImageTool, RefusalsCarryTheirMessagesWithinTheirMemory) {
  const struct {
    const char* verb;
    const char* file;
    const char* message;
  } cases[] = {
      {"ink", "blank.jpg", "No ink could be separated from the paper at this setting."},
      {"ink", "grey.png", "No ink could be separated from the paper at this setting."},
      {"photo", "huge-header.png", "This image is too large to use as a signature."},
      {"ink", "huge-header.png", "This image is too large to use as a signature."},
      {"photo", "truncated.jpg", "This image could not be decoded."},
      {"photo", "text.png", "This file is not an image this computer can decode."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.file);
    int status = 0;
    std::string peak;
    const JsonValue r = run(std::string(c.verb) + " " + testshell::q(sigfixtures::file(c.file)) + " -o " +
                                testshell::q(out("x.png")),
                            &status, &peak);
    // Status 1 means the request was understood but refused, with the reason in the JSON; status
    // 2, further down, means the arguments or the input were malformed.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text(r, "message"), c.message);
    // The limit is 512,000 KB. It matters most for the huge header, which has to be turned down
    // before memory is set aside for its pixels.
    EXPECT_LT(std::stol(peak.empty() ? "0" : peak), 500L * 1024) << "peak RSS in KB";
  }
  // An EXIF-6 photo comes upright.
  int status = 0;
  const JsonValue r = run("photo " + testshell::q(sigfixtures::file("exif6.jpg")) + " -o " + testshell::q(out("up.png")), &status);
  ASSERT_EQ(status, 0);
  // Orientation 6 is a quarter turn, so the sides swap: the file stores 300 x 200 and the result
  // is 200 x 300.
  EXPECT_EQ(number(r, "width"), 200);
  EXPECT_EQ(number(r, "height"), 300);
  // The pixel check needs ImageMagick and is skipped without it. It takes the mean, on a scale of
  // 0 to 1, of a 20 x 20 patch near the top left, where the upright photo has its black square.
  if (testshell::tool_exists("convert")) {
    EXPECT_LT(std::stod(testshell::capture("convert " + testshell::q(out("up.png")) +
                                           " -crop 20x20+5+5 -format '%[fx:mean]' info:")),
              0.2);
  }
  // Bad arguments.
  for (const char* bad : {"", "ink", "photo a b -o x", "recolour x --ink original -o y", "typed --face Kristi -o y",
                          "nonsense"}) {
    // In turn: no verb, no file, two input files, an ink that has no colour to apply, no name to
    // type, and an unknown verb.
    run(bad, &status);
    EXPECT_EQ(status, 2) << bad;
  }
}

TEST_F(SigImageTool, TypedProfileColourAndStrokes) {
  int status = 0;
  JsonValue faces = run("faces", &status);
  ASSERT_EQ(status, 0);
  const JsonValue* installed = velowin::json_find_member(faces, "installed");
  ASSERT_TRUE(installed && installed->is_array());
  EXPECT_GE(installed->items.size(), 4u);
  for (const JsonValue& f : installed->items) {
    const std::string family = text(f, "family");
    // Family names can contain spaces, hence the quoting. Each installed face must produce a
    // picture wider than it is high for this name.
    const JsonValue r = run("typed 'Jane Signer' --face " + testshell::q(family) + " -o " + testshell::q(out("t.png")), &status);
    EXPECT_EQ(status, 0) << family;
    EXPECT_GT(number(r, "width"), number(r, "height")) << family;
  }
  JsonValue r = run("typed Jane --face 'Brush Script MT' -o " + testshell::q(out("t.png")), &status);
  // A face that is not installed is refused by name and not replaced by another one.
  EXPECT_EQ(status, 1);
  EXPECT_NE(text(r, "message").find("not an installed script face"), std::string::npos);
  // printf repeats its format for each of the 400 numbers from seq, and %.0s prints none of their
  // characters, so the name is 400 times W. The double quotes keep it a single argument.
  r = run("typed \"$(printf 'W%.0s' $(seq 1 400))\" --face Kristi -o " + testshell::q(out("t.png")), &status);
  EXPECT_EQ(status, 1) << "a name reaching 8000 pixels is refused";
  // Colour verdicts and recolouring on fixtures with a second colour.
  r = run("colour " + testshell::q(sigfixtures::file("two-colours.png")), &status);
  EXPECT_EQ(number(r, "verdict"), 0);
  EXPECT_NE(text(r, "refusal").find("not a single colour"), std::string::npos);
  r = run("recolour " + testshell::q(sigfixtures::file("two-colours.png")) + " --ink blue -o " + testshell::q(out("r.png")),
          &status);
  // The recolour verb applies the verdict itself, so a mixed picture is refused even if the caller
  // never ran the colour verb.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(number(run("colour " + testshell::q(sigfixtures::file("fringe.png")), &status), "verdict"), 1);
  EXPECT_EQ(number(run("colour " + testshell::q(sigfixtures::file("transparent.png")), &status), "verdict"), -1);
  r = run("recolour " + testshell::q(sigfixtures::file("blue.png")) + " --ink darkRed -o " + testshell::q(out("r.png")),
          &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(number(r, "width"), 600);
  {
    // Pillow: the opaque pixels carry the dark red ink (122, 18, 26).
    const std::string mean = testshell::capture(
        "/usr/bin/python3 -c \"import numpy as np; from PIL import Image; "
        "a = np.asarray(Image.open('" + out("r.png") + "').convert('RGBA')).astype(float); "
        "o = a[..., 3] > 250; print(*[int(round(a[..., c][o].mean())) for c in range(3)])\"");
    int red = 0, green = 0, blue = 0;
    // If no pixel were above alpha 250, the mean would be NaN and Python would fail on the
    // conversion to int. Nothing would be printed, and the test would stop here instead of
    // comparing zeros.
    ASSERT_EQ(std::sscanf(mean.c_str(), "%d %d %d", &red, &green, &blue), 3) << mean;
    EXPECT_NEAR(red, 122, 2);
    EXPECT_NEAR(green, 18, 2);
    EXPECT_NEAR(blue, 26, 2);
  }
  // Strokes filling the pad at scale 3: 1585 x 685.
  testshell::spit(out("strokes.json"), "[[[0,0,1],[260,110,1],[520,220,1]],[[0,220],[520,0]]]");
  r = run("strokes " + testshell::q(out("strokes.json")) + " -o " + testshell::q(out("s.png")), &status);
  ASSERT_EQ(status, 0);
  // The points span 520 x 220, the whole pad. At scale 3 that is 1560 x 660, and the picture is 25
  // pixels larger each way. The second stroke leaves out the third number of its points, which is
  // accepted too.
  EXPECT_EQ(number(r, "width"), 1585);
  EXPECT_EQ(number(r, "height"), 685);
  testshell::spit(out("bad.json"), "{\"strokes\":1}");
  run("strokes " + testshell::q(out("bad.json")) + " -o " + testshell::q(out("s.png")), &status);
  // An object where a list of strokes is expected is malformed input and gives 2. The empty
  // strokes below are well formed but leave nothing to draw, which gives 1.
  EXPECT_EQ(status, 2);
  testshell::spit(out("empty.json"), "[[],[]]");
  run("strokes " + testshell::q(out("empty.json")) + " -o " + testshell::q(out("s.png")), &status);
  EXPECT_EQ(status, 1);
  r = run("profile --name 'Jane Signer' --company Acme --date '12 May 2024' -o " + testshell::q(out("p.png")), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(text(r, "display_name"), "Jane Signer");
  r = run("profile --no-date -o " + testshell::q(out("p.png")), &status);
  // With no name, no company and the date switched off, the card would have nothing on it, so it
  // is refused.
  EXPECT_EQ(status, 1);
}

}  // namespace
