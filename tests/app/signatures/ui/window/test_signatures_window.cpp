// The real velomark under a virtual X server with a signature library the test writes: the
// signatures palette (shown by x_show_signatures_palette) lists every picture in a tile of its own, the
// screenshot shows each picture in its tile, and a garbage index is kept aside with the pictures
// listed all the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include "common/shell.h"
#include "foundation/json.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using velowin::JsonValue;

class SignaturesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "import", "/usr/bin/python3"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << "needs xvfb-run and ImageMagick (scripts/setup.sh)";
    SIG_NEED_FIXTURES();
    root_ = testshell::temp_dir("velo-sigwindow");
    data_ = root_ + "/data/velomark";
    ASSERT_EQ(std::system(("mkdir -p " + testshell::q(data_) + " " + testshell::q(root_ + "/config")).c_str()), 0);
    // Four pictures: three signatures (a PNG, a blue PNG, a PDF) and a set of initials.
    const std::string script = root_ + "/library.json";
    testshell::spit(script, "{\"steps\":[{\"op\":\"import\",\"path\":\"" + sigfixtures::file("sig-400x100.png") +
                                "\"},{\"op\":\"import\",\"path\":\"" + sigfixtures::file("blue.png") +
                                "\"},{\"op\":\"import\",\"path\":\"" + sigfixtures::file("one-page.pdf") +
                                "\"},{\"op\":\"add\",\"file\":\"" + sigfixtures::file("sig-400x100.png") +
                                "\",\"kind\":\"initials\",\"name\":\"JS\"}]}");
    int status = 0;
    testshell::capture(env() + "'" + VELOTOOL_PATH + "' siglib " + testshell::q(data_ + "/Signatures") + " " +
                           testshell::q(script),
                       &status);
    ASSERT_EQ(status, 0);
    // Where the palette stands and how tall it is; it starts hidden, and the run shows it.
    testshell::spit(data_ + "/palettes.ini", "[signatures]\nx=700\ny=100\nw=250\nh=640\nvisible=0\n");
  }
  void TearDown() override {
    if (!std::getenv("VELO_KEEP_TEST_FILES")) testshell::remove_dir(root_);
  }

  std::string env() const {
    return "env XDG_DATA_HOME=" + testshell::q(root_ + "/data") + " XDG_CONFIG_HOME=" + testshell::q(root_ + "/config") +
           " XDG_RUNTIME_DIR=" + testshell::q(root_) + " ";
  }

  // Runs velomark on a one-page fixture, x_show_signatures_palette through the scripted run,
  // until the palette has painted its tiles (its content dump follows a paint); the palette's
  // content dump, and a screenshot. *listed tells whether the palettes dump has the signatures
  // palette visible.
  JsonValue run(const std::string& shot, bool* listed = nullptr) {
    const std::string dump = root_ + "/palettes.json", shell_dump = root_ + "/shell-palettes.json";
    ::unlink(dump.c_str());
    const std::string wait = "/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/common/xwait.py' json ";
    const std::string script = root_ + "/run.sh";
    testshell::spit(
        script,
        env() + "VELO_RUN_VERBS=x_show_signatures_palette VELO_PALETTES_DUMP=" + testshell::q(shell_dump) +
            " VELO_PALETTE_CONTENT_DUMP=" + testshell::q(dump) +
            // The bound only ends a run whose waits never held; the run ends once the shot is taken.
            " VELO_QUIT_AFTER_MS=420000 '" + VELOMARK_PATH + "' " + testshell::q(sigfixtures::file("one-page.pdf")) +
            " &\nP=$!\n" + wait + testshell::q(dump) +
            " \"[p for p in d['palettes'] if p['id'] == 'signatures' and p['shown'] and 'tiles' in p['content']]\" && " +
            wait + testshell::q(shell_dump) + " \"[p for p in d['palettes'] if p['id'] == 'signatures' and p['visible']]\"\n"
            "import -window root " + testshell::q(shot) + "\ncp " + testshell::q(dump) + " " + testshell::q(dump + ".open") +
            "\ncp " + testshell::q(shell_dump) + " " + testshell::q(shell_dump + ".open") + "\nkill $P\nwait\n");
    testshell::capture("timeout 540 '" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1280x900x24 -nolisten tcp' bash " +
                       testshell::q(script) + " 2>/dev/null");
    JsonValue v, shell;
    std::string error;
    if (listed) {
      *listed = false;
      velowin::json_parse(testshell::slurp(shell_dump + ".open"), &shell, &error);
      if (const JsonValue* list = velowin::json_find_member(shell, "palettes"))
        for (const JsonValue& p : list->items)
          if (sigfixtures::text(p, "id") == "signatures")
            *listed = velowin::json_find_member(p, "visible") && velowin::json_find_member(p, "visible")->boolean;
    }
    // The dumps as they stood while the window was open (the quit writes them once more, hidden).
    velowin::json_parse(testshell::slurp(dump + ".open"), &v, &error);
    const JsonValue* list = velowin::json_find_member(v, "palettes");
    if (list)
      for (const JsonValue& p : list->items)
        if (const JsonValue* id = velowin::json_find_member(p, "id"); id && id->text == "signatures") return p;
    return JsonValue();
  }

  std::string root_, data_;
};

TEST_F(SignaturesWindow, ThePaletteShowsEveryPictureInItsTile) {
  const std::string shot = root_ + "/shot.png";
  bool listed = false;
  JsonValue palette = run(shot, &listed);
  EXPECT_TRUE(listed) << "the palettes dump shows \"signatures\" visible";
  ASSERT_TRUE(palette.is_object()) << "no signatures palette in the dump";
  EXPECT_TRUE(velowin::json_find_member(palette, "shown")->boolean);
  const JsonValue* content = velowin::json_find_member(palette, "content");
  ASSERT_TRUE(content);
  const JsonValue* tiles = velowin::json_find_member(*content, "tiles");
  ASSERT_TRUE(tiles && tiles->is_array());
  ASSERT_EQ(tiles->items.size(), 4u);
  std::string names, boxes;
  for (const JsonValue& t : tiles->items) {
    names += velowin::json_find_member(t, "name")->text + ",";
    const JsonValue* r = velowin::json_find_member(t, "rect");
    ASSERT_TRUE(r && r->is_array() && r->items.size() == 4);
    boxes += velowin::json_dump(*r) + " ";
  }
  EXPECT_EQ(names, "sig-400x100,blue,one-page,JS,");
  // Each tile's picture box (its top 58 DIPs at scale 1) holds ink: pixels darker or more coloured
  // than the box and its faint checkerboard (white and about 226 grey) ever are.
  const std::string counts = testshell::capture(
      "/usr/bin/python3 -c \"import sys, json; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
      "out = []\nfor r in sys.argv[2:]:\n  x, y, w, h = json.loads(r)\n  n = 0\n  for j in range(y, y + 58):\n"
      "    for i in range(x, x + w):\n      p = im.getpixel((i, j))\n      n += (min(p) < 200 or max(p) - min(p) > 30)\n  out.append(n)\n"
      "print(*out)\" " +
      testshell::q(shot) + " " + [&] {
        std::string args;
        for (const JsonValue& t : tiles->items) args += testshell::q(velowin::json_dump(*velowin::json_find_member(t, "rect"))) + " ";
        return args;
      }());
  int a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d %d %d", &a, &b, &c, &d), 4) << counts << boxes;
  for (int n : {a, b, c, d}) EXPECT_GT(n, 100) << counts << " for " << boxes;
}

TEST_F(SignaturesWindow, AGarbageIndexIsKeptAsideAndThePicturesListed) {
  testshell::spit(data_ + "/Signatures/signatures.json", "not json at all {");
  JsonValue palette = run(root_ + "/shot.png");
  ASSERT_TRUE(palette.is_object());
  const JsonValue* tiles = velowin::json_find_member(*velowin::json_find_member(palette, "content"), "tiles");
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->items.size(), 4u) << "every picture listed as a signature";
  EXPECT_EQ(testshell::capture("cat " + testshell::q(data_ + "/Signatures") + "/signatures.json.damaged-*"),
            "not json at all {");
}

}  // namespace
