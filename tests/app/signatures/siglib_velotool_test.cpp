// velotool siglib as a user would drive it: the index as python's json reads and rewrites it,
// a restart, damaged indexes, what strace sees of the writes, imports of real files checked by
// ImageMagick, pdfinfo and pdftoppm, and refusals within their memory.
#include <gtest/gtest.h>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using velowin::JsonValue;

// Each test drives the tool through run, which writes the steps to a script, starts the tool as a
// new process on lib_ and parses the JSON it prints. The library folder outlives each process, so
// a later run in the same test sees what the earlier ones, or the test's own edits, left on disk.
// The static readers pick members out of the parsed result, and added_file turns a step's answer
// into a path for comparison by bytes or by outside programs.
class SigLibTool : public ::testing::Test {
 protected:
  void SetUp() override {
    SIG_NEED_FIXTURES();
    root_ = testshell::temp_dir("velo-siglibtool");
    // The folder is only named here, not made. A test that plants something in it first has to
    // create it or run a step that does.
    lib_ = root_ + "/Signatures";
  }
  void TearDown() override { testshell::remove_dir(root_); }

  // Runs the steps (a JSON list) on the library; the printed result and the exit status.
  JsonValue run(const std::string& steps, int* status, const std::string& prefix = "") {
    testshell::spit(root_ + "/script.json", "{\"steps\":" + steps + "}");
    // The prefix stands before env, so strace or time wraps the whole command. The configuration
    // folder lies under root_, which keeps the user's own settings out of the test and lets runs
    // of one test share theirs.
    const std::string cmd = prefix + "env XDG_CONFIG_HOME=" + testshell::q(root_ + "/config") + " '" + VELOTOOL_PATH +
                            "' siglib " + testshell::q(lib_) + " " + testshell::q(root_ + "/script.json") + " 2>&1";
    const std::string out = testshell::capture(cmd, status);
    JsonValue v;
    std::string error;
    // Standard error is merged into the output, so parsing starts at the first brace and skips
    // messages printed before it. Output without a brace is handed over whole.
    velowin::json_parse(out.substr(out.find('{') == std::string::npos ? 0 : out.find('{')), &v, &error);
    return v;
  }
  // A missing list or an index past its end gives the shared empty value, so a lookup never runs
  // out of bounds. The reference otherwise points into result, which has to outlive it.
  static const JsonValue& step(const JsonValue& result, std::size_t i) {
    static const JsonValue none;
    const JsonValue* steps = velowin::json_find_member(result, "steps");
    return steps && i < steps->items.size() ? steps->items[i] : none;
  }
  static std::string text(const JsonValue& v, const char* key) { return sigfixtures::text(v, key); }
  static double number(const JsonValue& v, const char* key) { return sigfixtures::number(v, key); }
  // A missing list counts as 0, the same as an empty one.
  static std::size_t assets(const JsonValue& v) {
    const JsonValue* a = velowin::json_find_member(v, "assets");
    return a && a->is_array() ? a->items.size() : 0;
  }
  // The stored file of the asset a step added.
  std::string added_file(const JsonValue& result, std::size_t i) const {
    // The tool reports the file relative to the library. A step that added nothing gives an empty
    // path.
    const JsonValue* added = velowin::json_find_member(step(result, i), "added");
    return added ? lib_ + "/" + text(*added, "file") : "";
  }
  std::string fix(const std::string& name) const { return sigfixtures::file(name); }

  std::string root_, lib_;
};

TEST_F(SigLibTool, TheIndexIsWhatPythonReadsAndWritesBack) {
  int status = 0;
  const std::string png = fix("sig-400x100.png");
  // The adds come first, so @0 to @3 match both the order of adding and the step numbers. Several
  // values are chosen to come back changed: " Mine " loses its spaces, a width of 1e3 is stored as
  // 600, and the profile sent without a title gains an empty one and gives its asset the name
  // Jane.
  JsonValue r = run("[{\"op\":\"add\",\"file\":\"" + png + "\",\"name\":\"Jos\u00E9 \\\"J\\\"\\t\\\\ /x\",\"source\":\"drawn\"},"
                    "{\"op\":\"add\",\"file\":\"" + png + "\",\"kind\":\"initials\",\"source\":\"typed\","
                    "\"typed_text\":\"JS\",\"typed_face\":\"Kristi\"},"
                    "{\"op\":\"add\",\"file\":\"" + png + "\",\"kind\":\"profile\",\"source\":\"typed\"},"
                    "{\"op\":\"add\",\"file\":\"" + png + "\",\"name\":\"Spare\"},"
                    "{\"op\":\"rename\",\"id\":\"@1\",\"name\":\" Mine \"},"
                    "{\"op\":\"set_default_width\",\"id\":\"@0\",\"width\":44.5},"
                    "{\"op\":\"set_last_fitted_width\",\"id\":\"@1\",\"width\":1e3},"
                    "{\"op\":\"set_ink\",\"id\":\"@0\",\"ink\":\"blue\"},"
                    "{\"op\":\"set_profile\",\"id\":\"@2\",\"profile\":{\"name\":\"Jane\",\"company\":\"Acme\","
                    "\"includeDate\":false}},"
                    "{\"op\":\"remove\",\"id\":\"@3\"},"
                    "{\"op\":\"remember_last_used\",\"id\":\"@1\"},{\"op\":\"last_used\",\"kind\":\"initials\"}]",
                    &status);
  ASSERT_EQ(status, 0);
  // Four adds less the removed @3.
  EXPECT_EQ(assets(r), 3u);
  // Step 11 is the last_used query. 36 characters is the length of a UUID in text: 32 hex digits
  // and 4 hyphens.
  EXPECT_EQ(text(step(r, 11), "id").size(), 36u);
  const std::string index = lib_ + "/signatures.json";
  // Python parses the index and writes it back byte for byte in the same compact sorted form.
  const std::string py = testshell::capture(
      "/usr/bin/python3 -c \"import json,sys; t=open(sys.argv[1],encoding='utf-8').read(); "
      "v=json.loads(t); print(json.dumps(v,sort_keys=True,separators=(',',':'),ensure_ascii=False)==t, "
      "v[0]['defaultWidth'], v[0]['inkRaw'], v[0]['monochrome'], v[1]['lastFittedWidth'], v[1]['name'], "
      "sorted(v[2]['profile'].items()), v[2]['name'], v[0]['name'].encode('unicode_escape').decode())\" " +
      testshell::q(index));
  EXPECT_EQ(py,
            "True 44.5 blue True 600 Mine [('company', 'Acme'), ('includeDate', False), ('name', 'Jane'), "
            "('title', '')] Jane Jos\\xe9 \"J\"\\t\\\\ /x\n");
  const std::string written = testshell::slurp(index);
  EXPECT_NE(written.find("\"defaultWidth\":44.5,"), std::string::npos);
  EXPECT_NE(written.find("\\t\\\\ /x"), std::string::npos) << "tab and backslash escaped, the solidus not";
  // A restart reads the same records.
  const JsonValue again = run("[]", &status);
  ASSERT_EQ(status, 0);
  // Comparing the dumps covers every field of every record at once, and their order too.
  EXPECT_EQ(velowin::json_dump(*velowin::json_find_member(again, "assets")),
            velowin::json_dump(*velowin::json_find_member(r, "assets")));
  // A failed step exits 1; a step the tool cannot read exits 2.
  run("[{\"op\":\"import\",\"path\":\"" + fix("text.png") + "\"}]", &status);
  EXPECT_EQ(status, 1);
  run("[{\"op\":\"rename\",\"name\":\"x\"}]", &status);
  EXPECT_EQ(status, 2);
  run("[{\"op\":\"explode\"}]", &status);
  EXPECT_EQ(status, 2);
}

TEST_F(SigLibTool, DamagedIndexesAndSteeringFileNames) {
  int status = 0;
  JsonValue r = run("[{\"op\":\"add\",\"file\":\"" + fix("sig-400x100.png") + "\"},{\"op\":\"add\",\"file\":\"" +
                        fix("one-page.pdf") + "\",\"extension\":\"pdf\"}]",
                    &status);
  ASSERT_EQ(status, 0);
  // The first element is well formed but the text as a whole is not JSON, which makes the entire
  // index unreadable.
  testshell::spit(lib_ + "/signatures.json", "[{\"id\":\"ABC\",\"file\":\"../x.png\"}, garbage");
  r = run("[]", &status);
  // Two, not three: the list comes from the files in the folder, and the ABC element is not
  // salvaged from the broken text.
  EXPECT_EQ(assets(r), 2u) << "both pictures listed again";
  // The pattern stays outside the quotes so that the shell expands the suffix. cat joins all
  // matches, so equality also shows that exactly one copy was set aside.
  EXPECT_EQ(testshell::capture("cat " + testshell::q(lib_) + "/signatures.json.damaged-*"),
            "[{\"id\":\"ABC\",\"file\":\"../x.png\"}, garbage");
  // A readable index whose element points outside the folder: dropped, and removing it by its
  // identifier leaves the file outside alone.
  testshell::spit(root_ + "/x.png", testshell::slurp(fix("sig-400x100.png")));
  // Seen from the library folder, ../x.png is the file just written in root_, so a removal that
  // followed the name would delete it.
  testshell::spit(lib_ + "/signatures.json", "[{\"id\":\"ABC\",\"file\":\"../x.png\",\"name\":\"steer\"}]");
  r = run("[{\"op\":\"remove\",\"id\":\"ABC\"},{\"op\":\"natural_size\",\"id\":\"ABC\"}]", &status);
  // This index parses, so the list is not rebuilt from the folder as it was after the damage
  // above.
  EXPECT_EQ(assets(r), 0u);
  EXPECT_FALSE(velowin::json_find_member(step(r, 1), "ok")->boolean);
  EXPECT_EQ(testshell::slurp(root_ + "/x.png"), testshell::slurp(fix("sig-400x100.png")));
}

TEST_F(SigLibTool, WritesAreExclusiveAndFollowNoLink) {
  if (!testshell::tool_exists("strace")) GTEST_SKIP() << "needs strace";
  int status = 0;
  run("[]", &status);
  ASSERT_EQ(std::system(("mkdir -p " + testshell::q(lib_)).c_str()), 0);
  testshell::spit(root_ + "/victim", "keep me");
  // The link sits on the temporary name of the index. A plain create-and-truncate open there would
  // empty the victim, while O_CREAT with O_EXCL refuses a name that is already a link.
  ASSERT_EQ(::symlink((root_ + "/victim").c_str(), (lib_ + "/signatures.json.tmp").c_str()), 0);
  const std::string trace = root_ + "/trace.txt";
  // -f follows child processes, and -o keeps the trace out of the output that run parses.
  const JsonValue r = run("[{\"op\":\"add\",\"file\":\"" + fix("sig-400x100.png") + "\"},{\"op\":\"rename\",\"id\":\"@0\","
                          "\"name\":\"B\"}]",
                          &status, "strace -f -qq -e trace=open,openat,creat -o " + testshell::q(trace) + " ");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(assets(r), 1u);
  const std::string calls = testshell::slurp(trace);
  int creates = 0;
  std::size_t at = 0;
  while ((at = calls.find('\n', at)) != std::string::npos) {
    // at stands on the line feed ending the current line, and the line starts after the previous
    // one, or at 0 for the first. In "ab\ncd\n" the feeds at 2 and 5 give the starts 0 and 3.
    const std::size_t start = calls.rfind('\n', at - 1) == std::string::npos ? 0 : calls.rfind('\n', at - 1) + 1;
    const std::string line = calls.substr(start, at - start);
    ++at;
    // Only opens that spell out a path below the library and may create a file count, which leaves
    // out the script, the configuration and plain reads.
    if (line.find(lib_ + "/") == std::string::npos || line.find("O_CREAT") == std::string::npos) continue;
    ++creates;
    EXPECT_NE(line.find("O_EXCL"), std::string::npos) << line;
  }
  EXPECT_GE(creates, 3) << "the picture and two index writes:\n" << calls;
  EXPECT_EQ(testshell::slurp(root_ + "/victim"), "keep me");
  // A link planted as the index itself is replaced, not written through.
  ::unlink((lib_ + "/signatures.json").c_str());
  ASSERT_EQ(::symlink((root_ + "/victim").c_str(), (lib_ + "/signatures.json").c_str()), 0);
  run("[{\"op\":\"add\",\"file\":\"" + fix("sig-400x100.png") + "\"}]", &status);
  EXPECT_EQ(testshell::slurp(root_ + "/victim"), "keep me");
}

TEST_F(SigLibTool, ImportsOfRealFiles) {
  VELO_REQUIRE_CORPUS();
  const std::string resvg = testcorpus::corpus_path("resvg/resources");
  int status = 0;
  // The checks below address results by position: 0 to 9 are imports, 10 and 11 the natural sizes
  // of the two PDFs, 12 the thumbnail. A step inserted in between shifts both these numbers and
  // the @ references.
  const std::string steps = "[{\"op\":\"import\",\"path\":\"" + resvg + "/image.png\"},"   // 0 kept
                            "{\"op\":\"import\",\"path\":\"" + resvg + "/image.jpg\"},"    // 1 kept
                            "{\"op\":\"import\",\"path\":\"" + resvg + "/image.gif\"},"    // 2 converted
                            "{\"op\":\"import\",\"path\":\"" + resvg + "/image.webp\"},"   // 3 converted
                            "{\"op\":\"import\",\"path\":\"" + fix("sig-400x100.tiff") + "\"},"
                            "{\"op\":\"import\",\"path\":\"" + fix("sig-400x100.bmp") + "\"},"
                            "{\"op\":\"import\",\"path\":\"" + fix("sig-400x100.heic") + "\"},"
                            "{\"op\":\"import\",\"path\":\"" + fix("exif6.jpg") + "\"},"          // 7 upright
                            "{\"op\":\"import\",\"path\":\"" + testcorpus::corpus_path("qpdf/11-pages.pdf") + "\"},"  // 8 kept
                            "{\"op\":\"import\",\"path\":\"" + fix("turned.pdf") + "\"},"          // 9 kept
                            "{\"op\":\"natural_size\",\"id\":\"@8\"},{\"op\":\"natural_size\",\"id\":\"@9\"},"
                            "{\"op\":\"thumbnail\",\"id\":\"@8\",\"width\":150,\"height\":150,\"out\":\"" + root_ +
                            "/thumb.png\"}]";
  const JsonValue r = run(steps, &status);
  ASSERT_EQ(status, 0) << velowin::json_dump(r);
  EXPECT_EQ(testshell::slurp(added_file(r, 0)), testshell::slurp(resvg + "/image.png"));
  EXPECT_EQ(testshell::slurp(added_file(r, 1)), testshell::slurp(resvg + "/image.jpg"));
  for (std::size_t i : {2, 3, 4, 5, 6, 7}) {
    // identify judges the content, not the file name, so a file merely renamed to .png would fail.
    const std::string kind = testshell::capture("identify -format '%m' " + testshell::q(added_file(r, i)) + " 2>&1");
    EXPECT_EQ(kind, "PNG") << i;
  }
  // ImageMagick's own turning of the EXIF-6 photo is the referee.
  const std::string turned = root_ + "/auto.png";
  ASSERT_EQ(std::system(("convert " + testshell::q(fix("exif6.jpg")) + " -auto-orient " + testshell::q(turned)).c_str()), 0);
  // Orientation 6 is a quarter turn, which swaps the sides. A picture left unturned would measure
  // 300x200.
  EXPECT_EQ(testshell::capture("identify -format '%wx%h' " + testshell::q(added_file(r, 7))), "200x300");
  const std::string rmse = testshell::capture("compare -metric RMSE " + testshell::q(added_file(r, 7)) + " " +
                                              testshell::q(turned) + " null: 2>&1");
  // compare prints the absolute error and then the normalised one in brackets, as in "655.35
  // (0.01)". Reading after the bracket gives 0.01 on a scale of 0 to 1, so the limit allows 2% for
  // differences in decoding.
  EXPECT_LT(std::stod(rmse.substr(rmse.find('(') + 1)), 0.02) << rmse;
  // PDFs unchanged, sized as pdfinfo says, a turned page with its sides swapped.
  EXPECT_EQ(testshell::slurp(added_file(r, 8)), testshell::slurp(testcorpus::corpus_path("qpdf/11-pages.pdf")));
  const std::string info = testshell::capture("pdfinfo -f 1 -l 1 " + testshell::q(added_file(r, 8)));
  double pw = 0, ph = 0;
  // Given a page range, pdfinfo labels the size with the page number, hence the wording searched
  // for.
  ASSERT_EQ(std::sscanf(info.substr(info.find("Page    1 size:")).c_str(), "Page    1 size: %lf x %lf", &pw, &ph), 2);
  EXPECT_NEAR(number(step(r, 10), "width"), pw, 0.01);
  EXPECT_NEAR(number(step(r, 10), "height"), ph, 0.01);
  EXPECT_EQ(number(step(r, 11), "width"), 80);
  EXPECT_EQ(number(step(r, 11), "height"), 200);
  // The PDF thumbnail beside pdftoppm's rendering of the same page at the same size.
  const double tw = number(step(r, 12), "width"), th = number(step(r, 12), "height");
  ASSERT_GT(tw, 0);
  // Both scales are forced to the thumbnail's reported size because compare needs pictures of
  // equal dimensions. -singlefile leaves the page number out of the name, giving peer.png.
  ASSERT_EQ(std::system(("pdftoppm -f 1 -l 1 -png -singlefile -scale-to-x " + std::to_string(int(tw)) +
                         " -scale-to-y " + std::to_string(int(th)) + " " + testshell::q(added_file(r, 8)) + " " +
                         testshell::q(root_ + "/peer"))
                            .c_str()),
            0);
  // The thumbnail is flattened onto white first, since pdftoppm paints white paper and transparent
  // pixels would otherwise count as differences.
  const std::string psnr = testshell::capture("convert " + testshell::q(root_ + "/thumb.png") +
                                              " -background white -flatten " + testshell::q(root_ + "/flat.png") +
                                              " && compare -metric PSNR " + testshell::q(root_ + "/flat.png") + " " +
                                              testshell::q(root_ + "/peer.png") + " null: 2>&1");
  // PSNR is in decibels and higher means closer. 20 dB corresponds to an error of about a tenth of
  // the full range, loose enough for two renderers that smooth edges differently.
  EXPECT_GT(std::stod(psnr), 20) << psnr;
}

TEST_F(SigLibTool, RefusedImportsNameTheFileWithinTheirMemory) {
  // The expected messages carry the bare file name in curly quotes, without its folder.
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"huge-30000.png", "\u201Chuge-30000.png\u201D could not be read."},
      {"huge.bmp", "\u201Chuge.bmp\u201D could not be converted losslessly to PNG."},
      {"text.png", "\u201Ctext.png\u201D could not be read."},
      {"fake.pdf", "\u201Cfake.pdf\u201D could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    int status = 0;
    // The full path picks the time program over the shell's builtin, which has no -f. %M is the
    // peak resident memory in KiB, and -o keeps it out of the JSON output.
    const JsonValue r = run("[{\"op\":\"import\",\"path\":\"" + fix(c.file) + "\"}]", &status,
                            "/usr/bin/time -f 'peak=%M' -o " + testshell::q(root_ + "/time.txt") + " ");
    // time passes on the exit status of the command it ran, so this is still the tool's own 1 for
    // a failed step.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text(step(r, 0), "message"), c.message);
    EXPECT_EQ(assets(r), 0u);
    const std::string t = testshell::slurp(root_ + "/time.txt");
    ASSERT_NE(t.find("peak="), std::string::npos) << t;
    // The number is found by its label because time may first write a line about the non-zero
    // exit. The limit is 500 x 1024 KiB, that is 500 MiB.
    EXPECT_LT(std::stol(t.substr(t.find("peak=") + 5)), 500L * 1024);
  }
}

}  // namespace
