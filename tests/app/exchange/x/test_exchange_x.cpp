// File exchange as a new user meets it, in the real velomark under a virtual X server of its own:
// VELO_EXPORT of every kind judged by pdftoppm, tiffinfo, qpdf, pdftotext and LibreOffice;
// VELO_PRINT_XPS judged by pdfinfo and pdftoppm; and a print through a private cupsd with a
// cups-pdf queue, the "PDF Options" dialog answered with Enter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "exchange_fixture.h"
#include "foundation/json.h"
#include "private_cups.h"

using velowin::JsonValue;

namespace {

using testshell::at;

std::string json_text(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

#define REQUIRE_PROGRAM() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "pdfinfo", "pdftoppm")

// One run of the program under a fresh virtual X server.
struct XRun {
  std::string dir = testshell::temp_dir("velo-exchange-x");
  JsonValue result;

  XRun() { ::chmod(dir.c_str(), 0700); }
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void go(std::vector<std::pair<std::string, std::string>> env, const std::string& dialog = "null", int timeout = 90,
          const std::string& window = "null", const std::string& end_when = "null") {
    std::vector<std::pair<std::string, std::string>> all = {{"XDG_CONFIG_HOME", dir + "/config"},
                                                            {"XDG_DATA_HOME", dir + "/data"},
                                                            {"XDG_RUNTIME_DIR", dir},
                                                            {"HOME", dir}};
    all.insert(all.end(), env.begin(), env.end());
    std::string env_json = "{";
    for (const auto& [k, v] : all) env_json += (env_json.size() > 1 ? "," : "") + json_text(k) + ":" + json_text(v);
    env_json += "}";
    std::ofstream(dir + "/run.json") << "{\"program\":" << json_text(VELOMARK_PATH) << ",\"env\":" << env_json
                                     << ",\"cwd\":" << json_text(dir) << ",\"timeout\":" << timeout
                                     << ",\"result\":" << json_text(dir + "/result.json") << ",\"dialog\":" << dialog
                                     << ",\"window\":" << window << ",\"end_when\":" << end_when << "}";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' /usr/bin/python3 " +
                            testshell::q(std::string(VELO_SOURCE_DIR) + "/tests/app/exchange/x/exchange_drive.py") +
                            " " + testshell::q(dir + "/run.json") + " > " + testshell::q(dir + "/drive.log") + " 2>&1";
    std::system(cmd.c_str());
    std::string error;
    velowin::json_parse(testshell::slurp(dir + "/result.json"), &result, &error);
  }
  std::string out() const { return at(result, "stdout").text; }
  std::string report() const { return testshell::slurp(dir + "/drive.log") + velowin::json_dump(result); }
};

// The quit bound of a run whose driver answers a dialog: beyond the driver's wait for the
// dialog (three minutes) and under its bound of the whole run (four).
const char* const kQuitBeyondTheDriver = "200000";

std::string copy_corpus(const XRun& run, const char* name, const std::string& as) {
  const std::string target = run.path(as);
  testshell::spit(target, testshell::slurp(testcorpus::corpus_path(name)));
  return target;
}

// The scripted export of one kind: the document opened, the verb run, the program ended.
void export_run(XRun& run, const std::string& doc, const std::string& spec, const std::string& verb) {
  run.go({{"VELO_OPEN_DOC", doc}, {"VELO_EXPORT", spec}, {"VELO_RUN_VERBS", verb + ",terminate:"},
          {"VELO_QUIT_AFTER_MS", "60000"}});
}

TEST(ExchangeX, ScriptedExportsOfEveryKind) {
  REQUIRE_PROGRAM();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string doc = copy_corpus(run, "pdfjs/tracemonkey.pdf", "Report.pdf");
  const std::string pages = run.path("pages");
  std::filesystem::create_directory(pages);

  // The fourteen pages' numbers take two digits.
  export_run(run, doc, "png;1-2;100;" + pages, "x_export_png");
  EXPECT_EQ(run.out(), "VELO_EXPORT png: ok 2 file(s)\n") << run.report();
  for (int page = 1; page <= 2; ++page) {
    const testpng::Image ours = testpng::load_png(pages + "/Report-p0" + std::to_string(page) + ".png");
    const testpng::Image ref = exfix::referee_render(doc, page, 100, run.dir);
    EXPECT_EQ(ours.width, ref.width) << page;
    EXPECT_EQ(ours.height, ref.height) << page;
    if (ours.width == ref.width && ours.height == ref.height && ref.width > 0) {
      EXPECT_GT(testpng::psnr(ours, 0, 0, ref, 0, 0, ref.width, ref.height), 18.0) << page;
    }
  }

  export_run(run, doc, "tiff;3;96;" + pages, "x_export_tiff");
  EXPECT_EQ(run.out(), "VELO_EXPORT tiff: ok 1 file(s)\n") << run.report();
  const std::string info = testshell::capture("tiffinfo " + testshell::q(pages + "/Report-p03.tiff") + " 2>&1");
  EXPECT_NE(info.find("Resolution: 96, 96 pixels/inch"), std::string::npos) << info;

  export_run(run, doc, "jpeg;4;72;50;" + pages, "x_export_jpeg");
  EXPECT_EQ(run.out(), "VELO_EXPORT jpg: ok 1 file(s)\n") << run.report();
  // Another kind's command only beeps.
  export_run(run, doc, "jpeg;5;72;50;" + pages, "x_export_png");
  EXPECT_EQ(run.out(), "") << run.report();
  EXPECT_FALSE(std::filesystem::exists(pages + "/Report-p05.jpg"));

  const std::string small = run.path("small.pdf");
  export_run(run, doc, "pdf;smallest;" + small, "x_export_compressed");
  EXPECT_EQ(run.out().rfind("VELO_EXPORT pdf: ok preset=3 s=recompress;o=generate;img=true", 0), 0u) << run.report();
  int status = -1;
  testshell::capture("qpdf --check " + testshell::q(small) + " > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testshell::capture("pdftotext " + testshell::q(small) + " - 2>/dev/null"),
            testshell::capture("pdftotext " + testshell::q(doc) + " - 2>/dev/null"));

  if (testshell::tool_exists("soffice")) {
    const std::string docx = run.path("report.docx");
    export_run(run, doc, "docx;1-3;yes;" + docx, "x_export_docx");
    EXPECT_EQ(run.out().rfind("VELO_EXPORT docx: Exported to Word\n3 pages, ", 0), 0u) << run.report();
    testshell::capture("cd " + testshell::q(run.dir) + " && HOME=" + testshell::q(run.dir) +
                       " soffice --headless --convert-to txt:Text report.docx > /dev/null 2>&1");
    EXPECT_GE(exfix::words_kept(testshell::slurp(run.path("report.txt")),
                                testshell::capture("pdftotext -l 3 " + testshell::q(doc) + " -")),
              0.9);
  }
}

TEST(ExchangeX, ScriptedPrintsIntoFiles) {
  REQUIRE_PROGRAM();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string doc = copy_corpus(run, "pdfjs/tracemonkey.pdf", "Report.pdf");
  const auto print = [&](const std::string& value) {
    run.go({{"VELO_OPEN_DOC", doc}, {"VELO_PRINT_XPS", value}, {"VELO_RUN_VERBS", "x_print,terminate:"},
            {"VELO_QUIT_AFTER_MS", "60000"}});
  };
  print(run.path("all.pdf"));
  EXPECT_EQ(exfix::pdfinfo_pages(run.path("all.pdf")), 14) << run.report();
  EXPECT_EQ(exfix::pdfinfo_size(run.path("all.pdf"), 1), "612 x 792");
  print("out=" + run.path("some.pdf") + ";pages=2-4;sheet=595x842;annots=false;reverse=true");
  EXPECT_EQ(exfix::pdfinfo_pages(run.path("some.pdf")), 3) << run.report();
  EXPECT_EQ(exfix::pdfinfo_size(run.path("some.pdf"), 1), "595 x 842");
  // The first sheet carries page 4, fitted: the referee's page 4 scaled into the sheet.
  const testpng::Image sheet = exfix::referee_render(run.path("some.pdf"), 1, 72, run.dir);
  const exfix::Box box = exfix::dark_box(sheet, 250);
  EXPECT_FALSE(box.empty());
  print(run.path("big.pdf") + ";scale=250;pages=1");
  EXPECT_EQ(exfix::pdfinfo_pages(run.path("big.pdf")), 1) << run.report();
  print("raster=1;" + run.path("first.png"));
  const testpng::Image png = testpng::load_png(run.path("first.png"));
  EXPECT_EQ(png.width, 1275) << run.report();
  EXPECT_EQ(png.height, 1650);
  print("out=" + run.path("refused.pdf") + ";scale=50%");
  EXPECT_FALSE(std::filesystem::exists(run.path("refused.pdf")));
}

TEST(ExchangeX, PrintingToTheDefaultQueueThroughTheOptionsDialog) {
  REQUIRE_PROGRAM();
  VELO_REQUIRE_CORPUS();
  exfix::PrivateCups cups;
  if (!cups.ready()) GTEST_SKIP() << cups.why();
  XRun run;
  const std::string name = "velo-x-print-" + std::to_string(::getpid());
  const std::string doc = copy_corpus(run, "pdfjs/tracemonkey.pdf", name + ".pdf");
  // The run ends once the job is with the scheduler (the print trace's last line); the quit bound
  // only ends a run that never gets there.
  const std::string trace = run.path("print-trace.txt");
  run.go({{"VELO_OPEN_DOC", doc}, {"VELO_PRINT_DEFAULT", "1"}, {"CUPS_SERVER", cups.socket()},
          {"VELO_RUN_VERBS", "x_print"}, {"VELO_DIALOG_DUMP", run.path("dialog.json")},
          {"VELO_PRINT_TRACE", trace}, {"VELO_QUIT_AFTER_MS", kQuitBeyondTheDriver}},
         "{\"title\":\"PDF Options\",\"keys\":\"Return\",\"dump\":" + json_text(run.path("dialog.json")) + "}", 90,
         "null", "{\"file\":" + json_text(trace) + ",\"text\":\"print_pdf_document: OK\"}");
  EXPECT_TRUE(at(run.result, "dialog_seen").boolean) << run.report();
  // Ended by its signal once the job was sent, as a session's end ends it.
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const std::string printed = cups.take_output(name, run.dir);
  ASSERT_FALSE(printed.empty()) << run.report();
  EXPECT_EQ(exfix::pdfinfo_pages(printed), 14);
  EXPECT_EQ(exfix::pdfinfo_size(printed, 1), "595 x 842");
  // Letter-sized pages fitted on A4: the referee's first sheet shows the page box centred.
  const exfix::Box box = exfix::dark_box(exfix::referee_render(printed, 1, 72, run.dir), 250);
  ASSERT_FALSE(box.empty());
  EXPECT_NEAR((box.x0 + box.x1) / 2.0, 595 / 2.0, 20);
  const std::string settings = testshell::slurp(run.path("config/velomark/settings.json"));
  EXPECT_NE(settings.find("set=0;from=1;to=1;parity=0;reverse=0;scaling=0;percent=100.0000;duplex=0;annots=1"),
            std::string::npos)
      << settings;
}

}  // namespace

namespace {

TEST(ExchangeX, TheScreenshotHarnessPhotographsPalettesAndEndsTheRun) {
  REQUIRE_PROGRAM();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string doc = copy_corpus(run, "pdfjs/tracemonkey.pdf", "Report.pdf");
  const std::string shots = run.path("shots");
  run.go({{"VELO_OPEN_DOC", doc}, {"VELO_SHOT", "pal-tags,pal-pages,pal-performance;" + shots + "/"},
          {"VELO_UI_DPI", "144"}, {"VELO_QUIT_AFTER_MS", "60000"}});
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const testpng::Image pages = testpng::load_png(shots + "/pal-pages-light-144dpi.png");
  const testpng::Image tags = testpng::load_png(shots + "/pal-tags-light-144dpi.png");
  EXPECT_GT(pages.width, 0) << run.report();
  EXPECT_GT(tags.width, 0);
  const std::string log = testshell::slurp(shots + "/shots.txt");
  EXPECT_EQ(log.rfind("[shot] " + shots + "/pal-pages-light-144dpi.png  finestra ", 0), 0u) << log;
  EXPECT_NE(log.find("\n[shot] " + shots + "/pal-tags-light-144dpi.png  finestra "), std::string::npos) << log;
  const std::string summary = "[shot] fatte 2, mancate 1\n";
  EXPECT_EQ(log.substr(log.size() - summary.size()), summary);
  EXPECT_NE(run.out().find("[shot] " + shots + "/pal-pages-light-144dpi.png"), std::string::npos);
}

}  // namespace

namespace {

// The Export PDF command as a user runs it: the save dialog opens, a name is typed, Enter; the copy
// is a full rebuild with the same pages and text.
// The file dialogs that carry a panel under their list (Save As with its compression lists, the
// Word export's chooser) at 100 % and 150 %: photographed (kept in VELO_SHOTS_KEEP when that
// names a folder), grown past the toolkit's default to hold the list and the panel, and kept on
// the screen.
TEST(ExchangeX, FileDialogsWithAPanelFitTheScreenAtTwoScales) {
  REQUIRE_PROGRAM();
  if (!testshell::tool_exists("import")) GTEST_SKIP() << "needs ImageMagick's import for the screenshot";
  struct Dialog {
    const char* name;
    const char* verb;
  };
  struct Scale {
    const char* dpi;
    const char* factor;
    double ratio;
  };
  // (xdotool takes the name as a pattern: the Word chooser's is named up to its parenthesis.)
  for (const Dialog& dialog : {Dialog{"Save As", "saveDocumentAs:"},
                               Dialog{"Export the document's text as a Word", "x_export_docx"}})
    for (const Scale& scale : {Scale{"96", "1", 1.0}, Scale{"144", "1.5", 1.5}}) {
      XRun run;
      const std::string doc = run.path("Three.pdf");
      testshell::spit(doc, exfix::marker_pdf({{612, 792}, {612, 792}, {612, 792}}));
      // Rows for the list.
      for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf"})
        testshell::spit(run.path(name), testshell::slurp(doc));
      const std::string shot = run.path(std::string(dialog.verb).substr(0, 6) + "-" + scale.dpi + ".png");
      run.go({{"VELO_OPEN_DOC", doc}, {"VELO_RUN_VERBS", std::string(dialog.verb) + ",terminate:"}, {"VELO_UI_DPI", scale.dpi},
              {"QT_SCALE_FACTOR", scale.factor}, {"VELO_QUIT_AFTER_MS", kQuitBeyondTheDriver}},
             "null", 60,
             "{\"name\":" + json_text(dialog.name) + ",\"keys\":\"Escape\",\"shot_before\":" + json_text(shot) + "}");
      ASSERT_TRUE(at(run.result, "window_seen").boolean) << dialog.name << " " << run.report();
      if (const char* keep = std::getenv("VELO_SHOTS_KEEP"); keep && std::filesystem::is_directory(keep))
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / std::filesystem::path(shot).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
      const JsonValue& g = at(run.result, "window_geometry");
      ASSERT_EQ(g.items.size(), 4u) << run.report();
      const double x = g.items[0].number, y = g.items[1].number, w = g.items[2].number, h = g.items[3].number;
      EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= 1600 && y + h <= 1000) << dialog.name << " " << scale.dpi << ": " << x
                                                                       << "," << y << " " << w << "x" << h;
      // Qt's own first size is about 520 by 370 device-independent pixels: the panel and the
      // list's ten rows and four columns want more of both.
      EXPECT_GT(w, 600 * scale.ratio) << dialog.name << " " << scale.dpi;
      EXPECT_GT(h, 480 * scale.ratio) << dialog.name << " " << scale.dpi;
    }
}

TEST(ExchangeX, ExportPdfThroughTheSaveDialog) {
  REQUIRE_PROGRAM();
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf missing";
  XRun run;
  const std::string doc = copy_corpus(run, "pdfjs/160F-2019.pdf", "Form.pdf");
  // xdotool types the path key by key: a folder of lower-case letters and digits only.
  const std::string out = "/tmp/velo-export-" + std::to_string(::getpid());
  std::filesystem::create_directories(out);
  const std::string copy = out + "/copy.pdf";
  run.go({{"VELO_OPEN_DOC", doc}, {"VELO_RUN_VERBS", "x_export_pdf,terminate:"}, {"VELO_QUIT_AFTER_MS", kQuitBeyondTheDriver}},
         "null", 60, "{\"name\":\"^Export PDF$\",\"type\":" + json_text(copy) + ",\"keys\":\"Return\"}");
  EXPECT_TRUE(at(run.result, "window_seen").boolean) << run.report();
  int status = -1;
  testshell::capture("qpdf --check " + testshell::q(copy) + " > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0) << run.report();
  EXPECT_EQ(exfix::pdfinfo_pages(copy), exfix::pdfinfo_pages(doc));
  EXPECT_EQ(testshell::capture("pdftotext " + testshell::q(copy) + " - 2>/dev/null"),
            testshell::capture("pdftotext " + testshell::q(doc) + " - 2>/dev/null"));
  testshell::remove_dir(out);
}

}  // namespace

namespace {

// Other files opened in the window (the shell's opening and dropping roads over the document
// host's conversions): pictures, drawings and Word documents open as unsaved documents; a ZIP
// that is no Word document and an EPS drawing get their sentences; three dropped pictures, one
// broken, make a two-page document and the one-file report.
TEST(ExchangeX, OtherFilesOpenAsUnsavedDocumentsOrSayWhyNot) {
  REQUIRE_PROGRAM();
  XRun run;
  const std::string fixtures = run.path("fixtures");
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/app/exchange/make_import_fixtures.py";
  if (std::system(("/usr/bin/python3 " + testshell::q(script) + " " + testshell::q(fixtures) + " 2>/dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "the import fixtures could not be made (python3 with PIL)";
  const auto state_of = [&](const std::string& name) {
    JsonValue v;
    std::string error;
    velowin::json_parse(testshell::slurp(run.path("state-" + name + ".json")), &v, &error);
    return v;
  };
  const auto dialog_of = [&](const std::string& name) {
    JsonValue v;
    std::string error;
    velowin::json_parse(testshell::slurp(run.path("dialog-" + name + ".json")), &v, &error);
    return v;
  };
  for (const char* name : {"photo.jpg", "drawing.svg", "letter.docx", "notword.zip", "art.eps"}) {
    if (!std::filesystem::exists(fixtures + "/" + name)) continue;
    run.go({{"VELO_OPEN_DOC", fixtures + "/" + name}, {"VELO_NO_IMPORT_NOTICE", "1"},
            {"VELO_STATE_OUT", run.path(std::string("state-") + name + ".json")},
            {"VELO_DIALOG_DUMP", run.path(std::string("dialog-") + name + ".json")}, {"VELO_QUIT_AFTER_MS", "4000"},
            {"VELO_SAVE_CHANGES", "dontsave"}});
    const JsonValue state = state_of(name);
    const std::string n = name;
    if (n == "notword.zip") {
      EXPECT_FALSE(at(state, "has_document").boolean);
      EXPECT_EQ(at(dialog_of(name), "informative").text,
                "“notword.zip” is not a PDF document, an image, or a Word document, so there is nothing to open. The "
                "file on disk was left untouched.");
    } else if (n == "art.eps") {
      EXPECT_FALSE(at(state, "has_document").boolean);
      EXPECT_EQ(at(dialog_of(name), "informative").text,
                "“art.eps” is a PostScript drawing (EPS/PS). Converting PostScript is not available in this version. "
                "The file on disk was left untouched.");
    } else {
      EXPECT_TRUE(at(state, "has_document").boolean) << name << run.report();
      EXPECT_GE(at(state, "pages").number, 1) << name;
    }
  }
  run.go({{"VELO_DROP_FILES", fixtures + "/a.png;" + fixtures + "/broken.png;" + fixtures + "/b.png"},
          {"VELO_STATE_OUT", run.path("state-drop.json")}, {"VELO_DIALOG_DUMP", run.path("dialog-drop.json")},
          {"VELO_QUIT_AFTER_MS", "4000"}, {"VELO_SAVE_CHANGES", "dontsave"}});
  EXPECT_EQ(at(state_of("drop"), "pages").number, 2) << run.report();
  const JsonValue report = dialog_of("drop");
  EXPECT_EQ(at(report, "title").text, "Could not open this file");
  EXPECT_EQ(at(report, "informative").text.rfind("“broken.png” could not be converted into a PDF page.", 0), 0u);
}

}  // namespace

namespace {

// VELO_QUIT_AFTER_MS ends a run even while the save dialog of an export is open.
TEST(ExchangeX, TheQuitTimerEndsARunWithTheSaveDialogOpen) {
  REQUIRE_PROGRAM();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string doc = copy_corpus(run, "pdfjs/160F-2019.pdf", "Form.pdf");
  run.go({{"VELO_OPEN_DOC", doc}, {"VELO_RUN_VERBS", "x_export_pdf"}, {"VELO_QUIT_AFTER_MS", "4000"}});
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_EQ(at(run.result, "stderr").text.find("free()"), std::string::npos) << run.report();
}

}  // namespace
