// The real velomark under a virtual X server, driven by real keys and clicks (xdotool), signing
// the tree's fixture form (tools/gen/make_signature_photos.py): a signature and initials typed
// through the type sheets, then every signing spot walked with Return; a vector signature, a
// skip, going back and one undo; the take-photo sheet with the test camera and with none; the
// image import dialog, Change… in the HUD, a pick in the palette for the spot and a tile dragged
// onto the page. The saved files are judged by qpdf, poppler (pdfimages, pdftotext, pdftoppm
// through walk_referee.py) and python's json.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "common/shell.h"
#include "foundation/json.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using velowin::JsonValue;

JsonValue parse(const std::string& text) {
  JsonValue v;
  std::string error;
  velowin::json_parse(text, &v, &error);
  return v;
}

double num(const JsonValue& v, const char* key) { return sigfixtures::number(v, key); }
bool flag(const JsonValue& v, const char* key) {
  const JsonValue* m = velowin::json_find_member(v, key);
  return m && m->type == 1 && m->boolean;
}

// The shell helpers every run's script starts with: waiting for a file to hold a text, focusing
// a window by its title, a key to the focused window, waiting on the menu dump, choosing in a file
// dialog. A wait's limit only turns a hang into a failure: three minutes for a dump or a window
// (the first come after the program's start on a loaded machine), a minute for a window to go or
// a step's outcome.
const char* kHelpers = R"SH(
wait_for() { local i; for i in $(seq 1800); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; echo "timeout: $1 never held $2" >&2; return 1; }
window_of() { local i W; for i in $(seq 1800); do W=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1); [ -n "$W" ] && { echo $W; return 0; }; sleep 0.1; done; echo "no window $1" >&2; return 1; }
focus() { local W; W=$(window_of "$1") && xdotool windowfocus --sync $W && sleep 0.3; }
main() { focus '.*walk-form\.pdf.*'; }
# Waits up to a minute for no visible window to have the title (the window system unmaps a window
# a little after the program let it go); what is still visible then goes to the file.
gone() { local i; for i in $(seq 600); do xdotool search --onlyvisible --name "$1" > "$2" 2>/dev/null || return 0; sleep 0.1; done; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.15; }
# Waits for the menu dump to hold the expression over d (an edit taken shows in Undo and Redo).
menu() { /usr/bin/python3 "$XWAIT" --limit step json "$ROOT/menu.json" "$1" > /dev/null; }
# Chooses in the file dialog of that title: the text typed into its name field once the dialog
# holds the focus, and again while the field holds another (xtype.py); then Return, again while
# the dialog stays open.
choose() {
  local i W
  /usr/bin/python3 "$XTYPE" "$1" "$2" || return 1
  for i in 1 2 3; do
    key Return
    /usr/bin/python3 "$XWAIT" --limit step gone "$1" && return 0
    W=$(window_of "$1") && xdotool windowfocus --sync $W
  done
  return 1
}
)SH";

class SigningWalkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "xdotool", "xclip", "qpdf", "pdfimages", "pdftotext", "pdftoppm", "/usr/bin/python3"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << "needs xvfb-run, xdotool, xclip, qpdf and poppler (scripts/setup.sh)";
    SIG_NEED_FIXTURES();
    root_ = testshell::temp_dir("velo-signwalk-x");
    ASSERT_EQ(::chmod(root_.c_str(), 0700), 0);
    data_ = root_ + "/data/velomark";
    ASSERT_EQ(std::system(("mkdir -p " + testshell::q(data_ + "/Signatures") + " " + testshell::q(root_ + "/config")).c_str()), 0);
    form_ = sigfixtures::file("walk-form.pdf");
  }
  void TearDown() override {
    if (!std::getenv("VELO_KEEP_TEST_FILES")) testshell::remove_dir(root_);
  }

  std::string env() const {
    return "export XDG_DATA_HOME=" + testshell::q(root_ + "/data") + " XDG_CONFIG_HOME=" + testshell::q(root_ + "/config") +
           " XDG_RUNTIME_DIR=" + testshell::q(root_) + " VELO_SAVE_CHANGES=dontsave VELO_QUIT_AFTER_MS=480000 VELO_WALK_DUMP=" +
           testshell::q(path("walk.json")) + " VELO_DIALOG_DUMP=" + testshell::q(path("dialog.json")) + " VELO_MENU_DUMP=" + testshell::q(path("menu.json")) + "\nROOT=" + testshell::q(root_) +
           " WALK=" + testshell::q(path("walk.json")) + " DIALOG=" + testshell::q(path("dialog.json")) +
           " XWAIT='" VELO_SOURCE_DIR "/tests/common/xwait.py' XTYPE='" VELO_SOURCE_DIR "/tests/common/xtype.py'\n";
  }
  std::string path(const std::string& leaf) const { return root_ + "/" + leaf; }

  // The library the run starts with, made by velotool siglib.
  void library(const std::string& steps) {
    testshell::spit(path("library.json"), "{\"steps\":[" + steps + "]}");
    int status = 0;
    const std::string out = testshell::capture("env XDG_CONFIG_HOME=" + testshell::q(root_ + "/config") + " '" VELOTOOL_PATH "' siglib " +
                                                   testshell::q(data_ + "/Signatures") + " " + testshell::q(path("library.json")),
                                               &status);
    ASSERT_EQ(status, 0) << out;
  }

  // Runs velomark on the form with the variables and the script's steps, then quits it with
  // Alt+F4 on the main window (the document saved to signed.pdf) or as `ending` says; the
  // script's own log. The program's exit status goes to exit.txt.
  std::string run(const std::string& variables, const std::string& steps, const std::string& ending = "main; key alt+F4") {
    const std::string script = path("run.sh");
    testshell::spit(script, std::string(kHelpers) + env() + variables + "\nexport VELO_SAVE_ON_QUIT=1 VELO_SAVE_PATH=" +
                                testshell::q(path("signed.pdf")) + "\n'" VELOMARK_PATH "' " + testshell::q(form_) +
                                " > " + testshell::q(path("velomark.log")) + " 2>&1 &\nPROGRAM=$!\n" + steps + "\n" +
                                ending + "\nwait $PROGRAM\necho $? > \"$ROOT/exit.txt\"\n");
    return testshell::capture("timeout 540 '" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1280x900x24 -nolisten tcp' bash " + testshell::q(script) +
                              " 2>&1");
  }

  JsonValue walk_dump(const std::string& leaf) const { return parse(testshell::slurp(path(leaf))); }

  // The referee's counts of changed pixels per region of walk-spots.json.
  JsonValue changes() const {
    return parse(testshell::capture("/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/app/signatures/ui/window/walk_referee.py' " +
                                    testshell::q(form_) + " " + testshell::q(path("signed.pdf")) + " " +
                                    testshell::q(sigfixtures::file("walk-spots.json"))));
  }

  int images() const {
    const std::string list = testshell::capture("pdfimages -list " + testshell::q(path("signed.pdf")));
    // Rows whose type column reads "image" (soft masks are rows of their own).
    int n = 0;
    std::istringstream rows(list);
    for (std::string row; std::getline(rows, row);) {
      std::istringstream cells(row);
      std::string page, number, type;
      if (cells >> page >> number >> type && type == "image") ++n;
    }
    return n;
  }

  // The words poppler finds, with their boxes (PDF points, y down).
  std::string words() const { return testshell::capture("pdftotext -bbox " + testshell::q(path("signed.pdf")) + " -"); }

  // Today's date as the program writes it ("%x" in the environment's LC_TIME).
  static std::string today() {
    std::string d = testshell::capture("date +%x");
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    return d;
  }

  JsonValue index() const {
    const JsonValue v = parse(testshell::slurp(data_ + "/Signatures/signatures.json"));
    return v;
  }

  std::string root_, data_, form_;
};

// The date as a word of the first page inside the Date box (x 359.5 to 480.5, y 67.1 to 93.5 down
// from the top).
bool date_in_box(const std::string& words, const std::string& date) {
  const std::string needle = ">" + date + "</word>";
  const std::size_t at = words.find(needle);
  if (at == std::string::npos) return false;
  const std::size_t open = words.rfind("<word", at);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (std::sscanf(words.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) != 4)
    return false;
  return x0 >= 359.5 && x1 <= 480.5 && y0 >= 67.1 && y1 <= 93.5 && words.rfind("<page", at) == words.find("<page");
}

TEST_F(SigningWalkWindow, TypedSignaturesThenReturnOnEverySpot) {
  const std::string log = run(
      "export VELO_RUN_VERBS=x_signature_type,x_signature_type_initials,x_sign_all_spots",
      // Each sheet: Tab into its text field (the first field is its hint), type, Return.
      R"SH(
wait_for "$DIALOG" '"title":"Type Signature"'
focus "Type Signature"; key Tab; xdotool type --delay 30 "Jane Q Example"
wait_for "$DIALOG" '"text":"Jane Q Example"'; key Return
wait_for "$DIALOG" '"title":"Type Initials"'
focus "Type Initials"; key Tab; xdotool type --delay 30 "JQE"
wait_for "$DIALOG" '"text":"JQE"'; key Return
wait_for "$DIALOG" '"open":false'
xdotool search --onlyvisible --name "^Sign Every Spot$" > "$ROOT/hud.txt"
xdotool getwindowgeometry --shell $(head -1 "$ROOT/hud.txt") > "$ROOT/hud-geometry.txt"
cp "$WALK" "$ROOT/walk-0.json"
main
MAIN=$(xdotool getwindowfocus)
for i in 1 2 3 4 5; do
  key Return
  wait_for "$WALK" "\"placed\":$i"; cp "$WALK" "$ROOT/walk-$i.json"
  [ $i = 1 ] && xdotool getwindowfocus > "$ROOT/focus-after.txt" && echo $MAIN > "$ROOT/focus-before.txt"
done
gone "^Sign Every Spot$" "$ROOT/hud-after.txt"
focus "Finished walking 5 signing spots"; key Return
)SH");
  SCOPED_TRACE(log + testshell::slurp(path("velomark.log")));
  // The two sheets made a typed signature and typed initials.
  const JsonValue lib = index();
  ASSERT_TRUE(lib.is_array()) << testshell::slurp(data_ + "/Signatures/signatures.json");
  ASSERT_EQ(lib.items.size(), 2u);
  EXPECT_EQ(sigfixtures::text(lib.items[0], "name"), "Jane Q Example");
  EXPECT_EQ(sigfixtures::text(lib.items[0], "sourceRaw"), "typed");
  EXPECT_EQ(sigfixtures::text(lib.items[0], "typedFace"), "Dancing Script");
  EXPECT_EQ(sigfixtures::text(lib.items[1], "name"), "JQE");
  EXPECT_EQ(sigfixtures::text(lib.items[1], "kindRaw"), "initials");
  // The walk: five stops, each Return one placement; the HUD by its title, 300 x 132, gone at the end.
  const JsonValue start = walk_dump("walk-0.json");
  EXPECT_TRUE(flag(start, "running"));
  EXPECT_EQ(num(start, "total"), 5);
  EXPECT_TRUE(flag(start, "hud"));
  EXPECT_TRUE(flag(start, "hud_topmost"));
  EXPECT_TRUE(flag(start, "hud_enabled"));
  EXPECT_FALSE(testshell::slurp(path("hud.txt")).empty()) << "a window titled Sign Every Spot";
  const std::string geometry = testshell::slurp(path("hud-geometry.txt"));
  EXPECT_NE(geometry.find("WIDTH=300"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=132"), std::string::npos) << geometry;
  EXPECT_EQ(testshell::slurp(path("focus-after.txt")), testshell::slurp(path("focus-before.txt")))
      << "raising the HUD leaves the focus in the main window";
  for (int i = 1; i <= 4; ++i) {
    const JsonValue w = walk_dump("walk-" + std::to_string(i) + ".json");
    EXPECT_EQ(num(w, "index"), i);
    EXPECT_EQ(num(w, "placed"), i);
    EXPECT_EQ(sigfixtures::text(w, "refusal"), "");
  }
  const JsonValue end = walk_dump("walk-5.json");
  EXPECT_FALSE(flag(end, "running"));
  EXPECT_EQ(num(end, "placed"), 5);
  EXPECT_EQ(num(end, "skipped"), 0);
  EXPECT_FALSE(flag(end, "hud"));
  EXPECT_TRUE(testshell::slurp(path("hud-after.txt")).empty());
  // The saved document.
  int status = 0;
  testshell::capture("qpdf --check " + testshell::q(path("signed.pdf")), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(images(), 5) << "one new image per spot";
  EXPECT_TRUE(date_in_box(words(), today())) << today() << "\n" << words();
  const JsonValue c = changes();
  EXPECT_EQ(num(c, "outside"), 0) << velowin::json_dump(c);
  for (const char* spot : {"signature_dark", "date_dark", "initials_dark", "cell_dark", "witness_dark", "field_dark"})
    EXPECT_GT(num(c, spot), 3) << spot << " " << velowin::json_dump(c);
}

TEST_F(SigningWalkWindow, AVectorSignatureASkipGoingBackAndOneUndo) {
  library("{\"op\":\"import\",\"path\":\"" + sigfixtures::file("vector-signature.pdf") +
          "\"},{\"op\":\"add\",\"file\":\"" + sigfixtures::file("sig-400x100.png") + "\",\"kind\":\"initials\",\"name\":\"JS\"}");
  const std::string log = run("export VELO_RUN_VERBS=x_sign_all_spots", R"SH(
wait_for "$WALK" '"running":true'
main
key Right;  wait_for "$WALK" '"skipped":1'
key Return; wait_for "$WALK" '"placed":1'
key Return; wait_for "$WALK" '"placed":2'
key Left; wait_for "$WALK" '"index":2'
key Left; wait_for "$WALK" '"index":1'
key Left; wait_for "$WALK" '"index":0'
key Return; wait_for "$WALK" '"placed":3'
key Escape; wait_for "$WALK" '"running":false'
cp "$WALK" "$ROOT/walk-end.json"
key ctrl+z; menu "[i for i in d if i.get('selector') == 'redo:' and i.get('enabled')]"
)SH");
  SCOPED_TRACE(log + testshell::slurp(path("velomark.log")));
  const JsonValue end = walk_dump("walk-end.json");
  EXPECT_EQ(num(end, "placed"), 3);
  EXPECT_EQ(num(end, "skipped"), 1);
  EXPECT_EQ(sigfixtures::text(end, "refusal"), "");
  int status = 0;
  testshell::capture("qpdf --check " + testshell::q(path("signed.pdf")), &status);
  EXPECT_EQ(status, 0);
  // The vector signature went into the cell without an image; the initials are the one image.
  // One undo took the dated signature and its date together.
  EXPECT_EQ(images(), 1);
  EXPECT_EQ(words().find(">" + today() + "<"), std::string::npos) << words();
  const JsonValue c = changes();
  EXPECT_EQ(num(c, "outside"), 0) << velowin::json_dump(c);
  EXPECT_GT(num(c, "cell_dark"), 10) << velowin::json_dump(c);
  EXPECT_GT(num(c, "initials"), 10) << velowin::json_dump(c);
  EXPECT_EQ(num(c, "signature"), 0) << velowin::json_dump(c);
  EXPECT_EQ(num(c, "date"), 0) << velowin::json_dump(c);
}

TEST_F(SigningWalkWindow, TakePhotoWithTheTestCameraAndWithNone) {
  // With the test frames: the sheet lists "Test frames", Take Photo turns the frame into the
  // photo sheet, and Add leaves a photo in the library.
  run("export VELO_RUN_VERBS=x_signature_take_photo VELO_CAMERA_FRAMES=" + testshell::q(sigfixtures::file("photo-1.jpg")),
      R"SH(
wait_for "$DIALOG" '"primary_enabled":true'
cp "$DIALOG" "$ROOT/camera.json"
focus "Take Photo"; key Return
wait_for "$DIALOG" '"title":"Signature from Photo"'
wait_for "$DIALOG" '"primary_enabled":true'
focus "Signature from Photo"; key Return
wait_for "$DIALOG" '"open":false'
)SH");
  const JsonValue camera = parse(testshell::slurp(path("camera.json")));
  EXPECT_EQ(sigfixtures::text(camera, "title"), "Take Photo");
  const JsonValue* fields = velowin::json_find_member(camera, "fields");
  ASSERT_TRUE(fields && fields->is_array());
  std::string ids;
  for (const JsonValue& f : fields->items) ids += sigfixtures::text(f, "id") + ",";
  EXPECT_EQ(ids, "sig_cam_hint,sig_cam_view,sig_cam_device,");
  EXPECT_EQ(sigfixtures::text(fields->items[2], "text"), "Test frames");
  const JsonValue lib = index();
  ASSERT_TRUE(lib.is_array());
  ASSERT_EQ(lib.items.size(), 1u);
  EXPECT_EQ(sigfixtures::text(lib.items[0], "sourceRaw"), "photo");
  EXPECT_EQ(sigfixtures::text(lib.items[0], "name"), "Signature");

  // No camera at all: the note says so, in the alert colour, and Take Photo stays disabled. The
  // sheet's first dump tells it: the cameras are listed before the sheet is made.
  if (!testshell::capture("ls /dev/video* 2>/dev/null").empty()) GTEST_SKIP() << "this machine has a camera";
  run("export VELO_RUN_VERBS=x_signature_take_photo", R"SH(
wait_for "$DIALOG" '"title":"Take Photo"'
cp "$DIALOG" "$ROOT/none.json"
focus "Take Photo"; key Escape
wait_for "$DIALOG" '"open":false'
)SH");
  const JsonValue none = parse(testshell::slurp(path("none.json")));
  EXPECT_FALSE(flag(none, "primary_enabled"));
  const JsonValue* nf = velowin::json_find_member(none, "fields");
  ASSERT_TRUE(nf && nf->items.size() == 3);
  EXPECT_NE(sigfixtures::text(nf->items[0], "text").find("This computer has no camera"), std::string::npos);
  EXPECT_TRUE(flag(nf->items[0], "alert"));
  EXPECT_EQ(sigfixtures::text(nf->items[2], "text"), "No camera available");
  EXPECT_FALSE(flag(nf->items[2], "enabled"));
  EXPECT_EQ(index().items.size(), 1u) << "nothing added";
}

// The import dialog takes two files; the walk's Change… opens the palette for the spot, a pick
// there places the vector signature with its date and moves the walk on; a tile dragged onto
// the page lands centred on the drop point.
TEST_F(SigningWalkWindow, ImportDialogChangeInTheHudAndADraggedTile) {
  testshell::spit(data_ + "/palettes.ini", "[signatures]\nx=20\ny=120\nw=250\nh=560\nvisible=0\n");
  const std::string png = sigfixtures::file("sig-400x100.png"), vec = sigfixtures::file("vector-signature.pdf");
  const std::string log = run(
      "export VELO_RUN_VERBS=x_signature_import,x_sign_all_spots VELO_CANVAS_RECT=" + testshell::q(path("canvas.json")) +
          " VELO_POINT_PT=300,500 VELO_PALETTE_CONTENT_DUMP=" + testshell::q(path("content.json")),
      "PNG=" + testshell::q(png) + "\nVEC=" + testshell::q(vec) + R"SH(
choose "Choose signature images — a PNG with transparency or a vector PDF works best" "\"$PNG\" \"$VEC\""
wait_for "$WALK" '"running":true'
wait_for "$ROOT/canvas.json" '"x"'
# The palette's tiles on the screen: name, and a point in the picture of each, once the palette
# shows them (its content dump follows a paint).
tiles() {
/usr/bin/python3 "$XWAIT" --limit step json "$ROOT/content.json" "[t for p in d['palettes'] if p['id'] == 'signatures' and p['shown'] for t in p['content']['tiles'] if t['rect'][2] > 0]" > /dev/null
/usr/bin/python3 - "$ROOT/content.json" > "$ROOT/tiles.txt" <<'PY'
import json, sys
for p in json.load(open(sys.argv[1]))["palettes"]:
    if p["id"] == "signatures":
        for t in p["content"]["tiles"]:
            x, y, w, h = t["rect"]
            print(t["name"], x + w // 2, y + h // 3)
PY
}
HUD=$(window_of "Sign Every Spot")
eval $(xdotool getwindowgeometry --shell $HUD)
# Change… is 78 x 30 at (170, 88) in the HUD.
xdotool mousemove $((X + 209)) $((Y + 103)); sleep 0.3; xdotool click 1
wait_for "$ROOT/content.json" '"spot_page":0'
tiles; cp "$ROOT/tiles.txt" "$ROOT/tiles-spot.txt"
read -r _ VX VY < <(grep '^vector-signature ' "$ROOT/tiles.txt")
xdotool mousemove $VX $VY; sleep 0.3; xdotool click 1
wait_for "$ROOT/content.json" '"spot_page":-1'
main; key Escape
wait_for "$WALK" '"running":false'; cp "$WALK" "$ROOT/walk-end.json"
tiles
read -r _ PX PY < <(grep '^sig-400x100 ' "$ROOT/tiles.txt")
eval $(/usr/bin/python3 -c "import json,sys; c=json.load(open(sys.argv[1])); print('DX=%d DY=%d' % (c['x'] + c['px'] * c['scale'], c['y'] + c['py'] * c['scale']))" "$ROOT/canvas.json")
xdotool mousemove $PX $PY; sleep 0.2; xdotool mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((PX + (DX - PX) * i / 10)) $((PY + (DY - PY) * i / 10)); sleep 0.05; done
sleep 0.3; xdotool mouseup 1
menu "[i for i in d if i.get('selector') == 'undo:' and i.get('title') == 'Undo Place Image']"
)SH");
  SCOPED_TRACE(log + testshell::slurp(path("velomark.log")));
  // Both files came in through the one dialog.
  const JsonValue lib = index();
  ASSERT_TRUE(lib.is_array());
  ASSERT_EQ(lib.items.size(), 2u) << testshell::slurp(path("tiles.txt"));
  EXPECT_EQ(sigfixtures::text(lib.items[0], "name"), "sig-400x100");
  EXPECT_EQ(sigfixtures::text(lib.items[1], "name"), "vector-signature");
  const JsonValue end = walk_dump("walk-end.json");
  EXPECT_EQ(num(end, "placed"), 1) << "the pick in the palette counted";
  int status = 0;
  testshell::capture("qpdf --check " + testshell::q(path("signed.pdf")), &status);
  EXPECT_EQ(status, 0);
  // The vector signature and its date in the first spot; the dragged PNG the one image.
  EXPECT_EQ(images(), 1);
  EXPECT_TRUE(date_in_box(words(), today())) << words();
  const JsonValue c = changes();
  EXPECT_GT(num(c, "signature_dark"), 10) << velowin::json_dump(c);
  EXPECT_GT(num(c, "date_dark"), 3) << velowin::json_dump(c);
  // The dropped tile: 160 x 40 centred on (300, 500) of the first page, which changed nowhere
  // but there and in the spots.
  testshell::spit(path("drop.json"), R"({"signature":{"page":1,"rect":[136,690,304,740]},"date":{"page":1,"rect":[356,690,484,730]},)"
                                     R"("drop":{"page":1,"rect":[219,271,381,313]}})");
  const JsonValue d = parse(testshell::capture("/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/app/signatures/ui/window/walk_referee.py' " +
                                               testshell::q(form_) + " " + testshell::q(path("signed.pdf")) + " " +
                                               testshell::q(path("drop.json"))));
  EXPECT_EQ(num(d, "outside"), 0) << velowin::json_dump(d);
  EXPECT_GT(num(d, "drop_dark"), 10) << velowin::json_dump(d);
}

// The walk belongs to its window: keys typed into a second window are that window's, and closing
// the walk's window ends the walk (its HUD goes) without the program touching the closed
// document again.
TEST_F(SigningWalkWindow, ClosingTheWalksWindowEndsTheWalk) {
  library("{\"op\":\"add\",\"file\":\"" + sigfixtures::file("sig-400x100.png") + "\",\"name\":\"Mine\"}");
  const std::string log = run("export VELO_RUN_VERBS=x_sign_all_spots\nOTHER=" + testshell::q(sigfixtures::file("one-page.pdf")),
                              R"SH(
wait_for "$WALK" '"running":true'
main; key Return; wait_for "$WALK" '"placed":1'
key ctrl+o; choose "Open" "$OTHER"
focus '.*one-page\.pdf.*'; key Right; key Return; sleep 0.5
cp "$WALK" "$ROOT/walk-other.json"
main; key ctrl+w
focus '.*one-page\.pdf.*'; key Right; wait_for "$WALK" '"running":false'
gone "^Sign Every Spot$" "$ROOT/hud-after.txt"
key Return; sleep 0.5
)SH",
                              "focus '.*one-page\\.pdf.*'; key alt+F4");
  SCOPED_TRACE(log + testshell::slurp(path("velomark.log")));
  const JsonValue other = walk_dump("walk-other.json");
  EXPECT_TRUE(flag(other, "running"));
  EXPECT_EQ(num(other, "index"), 1) << "keys of the other window were not the walk's";
  EXPECT_EQ(num(other, "placed"), 1);
  EXPECT_EQ(num(other, "skipped"), 0);
  const JsonValue end = walk_dump("walk.json");
  EXPECT_FALSE(flag(end, "running"));
  EXPECT_FALSE(flag(end, "hud"));
  EXPECT_EQ(num(end, "placed"), 1);
  EXPECT_TRUE(testshell::slurp(path("hud-after.txt")).empty());
  EXPECT_EQ(testshell::slurp(path("exit.txt")), "0\n");
}

}  // namespace
