// The scripted export (VELO_EXPORT's text and its runs on real documents, judged by pdftoppm,
// tiffinfo, qpdf, pdftotext and LibreOffice), the raster page writer, the Word report and the
// size texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "app/exchange/engine/exports.h"
#include "common/corpus.h"
#include "common/scoped_env.h"
#include "common/unwritable.h"
#include "exchange_fixture.h"
#include "foundation/translations.h"

namespace {

using veloui::ScriptedExport;

TEST(ExportSpec, ParsesEveryKindAndRefusesWithItsSentence) {
  ScriptedExport r;
  std::string error;
  // The kind is matched without regard to case, and the spaces around each field are dropped
  // before it is read.
  ASSERT_TRUE(veloui::parse_export_spec("PNG ; 1-2 ; 300 ; /out", &r, &error));
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.range, "1-2");
  EXPECT_EQ(r.resolution, 300);
  EXPECT_EQ(r.destination, "/out");
  // A quality may be given as a percentage or as a fraction: 85 and 0.85 both come out as 0.85.
  for (const char* q : {"jpeg;all;150;85;/o", "jpeg;all;150;0.85;/o"}) {
    ASSERT_TRUE(veloui::parse_export_spec(q, &r, &error));
    EXPECT_DOUBLE_EQ(r.jpeg_quality, 0.85);
    EXPECT_EQ(r.kind, 2);
  }
  // An out-of-range quality is clamped, not refused: 250 ends at 1.0 here and -5 at 0.0 below. An
  // empty range field stands for "all".
  ASSERT_TRUE(veloui::parse_export_spec("jpeg;;150;250;/o", &r, &error));
  EXPECT_EQ(r.jpeg_quality, 1.0);
  EXPECT_EQ(r.range, "all");
  ASSERT_TRUE(veloui::parse_export_spec("jpeg;;150;-5;/o", &r, &error));
  EXPECT_EQ(r.jpeg_quality, 0.0);
  // A number may carry its unit, and the fraction survives: "72.9dpi" gives 72.9, not 72 or 73.
  ASSERT_TRUE(veloui::parse_export_spec("tiff;all;72.9dpi;/o", &r, &error));
  EXPECT_DOUBLE_EQ(r.resolution, 72.9);
  // The pdf form has three fields, so a fourth one after the destination does not make the text
  // invalid.
  ASSERT_TRUE(veloui::parse_export_spec("pdf;web;/o/small.pdf;ignored", &r, &error));
  EXPECT_EQ(r.preset, 2);
  // Only semicolons split the text, so the comma and the space inside "2, 5" stay within the range
  // field.
  ASSERT_TRUE(veloui::parse_export_spec("docx;2, 5;yes;/o/a.docx", &r, &error));
  EXPECT_EQ(r.kind, 4);
  EXPECT_TRUE(r.detect_headings);

  // Each row spoils one thing, so the sentence shows which check caught it. A missing field gets
  // the sentence with the wanted form, while a destination that is there but blank gets a sentence
  // of its own.
  struct {
    const char* text;
    const char* error;
  } refusals[] = {
      {"", "VELO_EXPORT is empty"},
      {" ;x", "VELO_EXPORT is empty"},
      {"jpg;all;150;85;/o", "VELO_EXPORT: «jpg» is not one of pdf, png, tiff, jpeg, docx"},
      {"tiff;all;0;/o", "VELO_EXPORT tiff: «0» is not a dpi"},
      {"png;all;150", "VELO_EXPORT png wants «png;range;dpi;outdir»"},
      {"jpeg;all;150;/o", "VELO_EXPORT jpeg wants «jpeg;range;dpi;quality;outdir»"},
      {"jpeg;all;150;q;/o", "VELO_EXPORT jpeg: «q» is not a quality"},
      {"pdf;7;x.pdf", "VELO_EXPORT pdf: «7» is not a preset (0-4, max, print, web, smallest, custom)"},
      {"pdf;web", "VELO_EXPORT pdf wants «pdf;preset;out»"},
      {"pdf;web; ", "VELO_EXPORT pdf: the destination is empty"},
      {"docx;all;maybe;/o", "VELO_EXPORT docx: «maybe» is not a yes/no"},
      {"png;all;150; ", "VELO_EXPORT png: the destination is empty"},
  };
  for (const auto& c : refusals) {
    // Set beforehand to show that a refused text leaves the caller's destination alone; a parser
    // that filled the result as it went could overwrite "kept" before it failed.
    ScriptedExport untouched;
    untouched.destination = "kept";
    EXPECT_FALSE(veloui::parse_export_spec(c.text, &untouched, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(untouched.destination, "kept");
  }
  // Preset names have longer spellings too, trimmed and in any case. Numbers stop at 4, so "5" is
  // refused.
  int preset = -1;
  EXPECT_TRUE(veloui::parse_preset(" Maximum ", &preset));
  EXPECT_EQ(preset, 0);
  EXPECT_FALSE(veloui::parse_preset("5", &preset));
  bool yes = false;
  EXPECT_TRUE(veloui::parse_yes_no("ON", &yes));
  EXPECT_TRUE(yes);
  double d = 0;
  // A blank text and a bare unit hold no digits, and both must fail instead of being read as 0.
  EXPECT_FALSE(veloui::parse_number("  ", &d));
  EXPECT_FALSE(veloui::parse_number("dpi", &d));
}

// What one scripted export gave: its success and the text it reported, which the tests compare to
// the letter. When the text could not be parsed, ok stays false and out starts with "parse: ".
struct RunResult {
  bool ok = false;
  std::string out;
};

// Parses the text and runs it on the document the current provider hands out, so a test installs a
// HostScope first. The "parse: " prefix tells a refusal by the parser from a failure of the run,
// whose lines start with VELO_EXPORT.
RunResult run_export(const std::string& spec) {
  ScriptedExport r;
  std::string error;
  RunResult result;
  if (!veloui::parse_export_spec(spec, &r, &error)) {
    result.out = "parse: " + error;
    return result;
  }
  // Lines are joined with nothing between them, so each newline in the expected texts comes from
  // the exporter itself.
  result.ok = veloui::run_scripted_export(r, [&result](const std::string& line) { result.out += line; });
  return result;
}

// Image pages are pdftoppm's size at that resolution and close to its pixels.
TEST(ScriptedExportRun, ImagePagesMatchPdftoppm) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftoppm") || !testshell::tool_exists("tiffinfo")) GTEST_SKIP() << "referees missing";
  exfix::TempDir dir("export-images");
  const std::string src = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  // The export takes no document argument; it works on the one this scope installs, so the scope
  // must outlive every run below.
  exfix::HostScope scope(src);
  ASSERT_TRUE(scope.opened());
  RunResult r = run_export("png;1-2;100;" + dir.path());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "VELO_EXPORT png: ok 2 file(s)\n");
  for (int page = 1; page <= 2; ++page) {
    // The file names carry two digits because the document has more than nine pages: page 1 is
    // p01, and page 14 further down is p14.
    const testpng::Image ours = testpng::load_png(dir.file("tracemonkey-p0" + std::to_string(page) + ".png"));
    const testpng::Image ref = exfix::referee_render(src, page, 100, dir.path());
    ASSERT_GT(ref.width, 0);
    EXPECT_EQ(ours.width, ref.width);
    EXPECT_EQ(ours.height, ref.height);
    // Pixels are compared only when both sizes agree, since the compared area is the referee's and
    // would otherwise reach outside our image. The 18 dB floor asks for a close likeness, not for
    // equal pixels.
    if (ours.width == ref.width && ours.height == ref.height) {
      EXPECT_GT(testpng::psnr(ours, 0, 0, ref, 0, 0, ref.width, ref.height), 18.0) << page;
    }
  }
  r = run_export("tiff;3;96;" + dir.path());
  EXPECT_EQ(r.out, "VELO_EXPORT tiff: ok 1 file(s)\n");
  // The referee reads the resolution back from the file, so the 96 dpi must be stored as a tag and
  // not merely used for the pixel size.
  const std::string info = testshell::capture("tiffinfo " + testshell::q(dir.file("tracemonkey-p03.tiff")) + " 2>&1");
  EXPECT_NE(info.find("Resolution: 96, 96 pixels/inch"), std::string::npos) << info;
  // The second search starts one character after the first hit, so finding nothing means the file
  // holds a single image directory.
  EXPECT_EQ(info.find("TIFF Directory at offset", info.find("TIFF Directory at offset") + 1), std::string::npos);
  r = run_export("jpeg;14;72;50;" + dir.path());
  // The kind is written "jpeg" in the request, but the report and the file's ending both say
  // "jpg".
  EXPECT_EQ(r.out, "VELO_EXPORT jpg: ok 1 file(s)\n");
  // FF D8 FF is how a JPEG stream begins, so this looks at the content and not at the file's
  // ending.
  EXPECT_EQ(testshell::slurp(dir.file("tracemonkey-p14.jpg")).substr(0, 3), "\xFF\xD8\xFF");
  // Unlike the kind, the word "all" is taken in lower case only. The parser lets the range through
  // unread, so the refusal comes from the run and has no "parse: " in front.
  r = run_export("png;ALL;72;" + dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "VELO_EXPORT png: bad range\n");
  // The export does not create a missing destination folder; the first page fails, and the count
  // of files stays 0.
  r = run_export("png;1;72;" + dir.file("missing-folder"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "VELO_EXPORT png: FAILED 0 file(s) — Could not write “" + dir.file("missing-folder") +
                       "/tracemonkey-p01.png”.\n");
}

TEST(ScriptedExportRun, PdfCopiesAreCleanAndSmallestShrinksPhotos) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("pdftotext")) GTEST_SKIP() << "referees missing";
  exfix::TempDir dir("export-pdf");
  const std::string src = testcorpus::corpus_path("pdfjs/issue5481.pdf");
  exfix::HostScope scope(src);
  ASSERT_TRUE(scope.opened());
  for (const char* preset : {"max", "smallest"}) {
    const std::string out = dir.file(std::string(preset) + ".pdf");
    const RunResult r = run_export(std::string("pdf;") + preset + ";" + out);
    ASSERT_TRUE(r.ok) << r.out;
    // rfind with position 0 tests for a prefix, so the image figures after "img=" are left open.
    // The first letter picks the expected preset number: 'm' for max gives 0, otherwise 3 for
    // smallest.
    EXPECT_EQ(r.out.rfind(std::string("VELO_EXPORT pdf: ok preset=") + (preset[0] == 'm' ? "0" : "3") +
                              " s=recompress;o=generate;img=",
                          0),
              0u)
        << r.out;
    int status = -1;
    testshell::capture("qpdf --check " + testshell::q(out) + " > /dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << preset;
    // Both texts come from the same tool, so a difference can only come from the export: rewriting
    // the file and its images must leave the text as it was.
    EXPECT_EQ(testshell::capture("pdftotext " + testshell::q(out) + " - 2>/dev/null"),
              testshell::capture("pdftotext " + testshell::q(src) + " - 2>/dev/null"));
  }
  EXPECT_LT(std::filesystem::file_size(dir.file("smallest.pdf")), std::filesystem::file_size(src));
  // A failed write keeps the file that was there.
  testshell::spit(dir.file("keep.pdf"), "old");
  ::chmod(dir.path().c_str(), 0500);
  // Mode 0500 on the folder stops new files from being made in it. The mode goes back to 0700
  // before anything is checked, so that the folder can be removed afterwards. Root is not held by
  // these modes, so the outcome is judged only for other users.
  const RunResult refused = run_export("pdf;web;" + dir.file("keep.pdf"));
  ::chmod(dir.path().c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.out.rfind("VELO_EXPORT pdf: FAILED preset=2 ", 0), 0u) << refused.out;
    EXPECT_EQ(testshell::slurp(dir.file("keep.pdf")), "old");
  }
}

TEST(ScriptedExportRun, WordExportKeepsTheText) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("soffice") || !testshell::tool_exists("pdftotext")) GTEST_SKIP() << "referees missing";
  exfix::TempDir dir("export-docx");
  const std::string src = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  exfix::HostScope scope(src);
  ASSERT_TRUE(scope.opened());
  const RunResult r = run_export("docx;1-3;yes;" + dir.file("t.docx"));
  ASSERT_TRUE(r.ok) << r.out;
  // The report runs over several lines and opens with its title; the paragraph and word counts
  // after "3 pages, " are not pinned.
  EXPECT_EQ(r.out.rfind("VELO_EXPORT docx: Exported to Word\n3 pages, ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n\nNot exported: "), std::string::npos);
  // HOME points into the temporary folder so that LibreOffice keeps its profile there, apart from
  // the user's own settings. The conversion leaves t.txt beside the document.
  testshell::capture("cd " + testshell::q(dir.path()) + " && HOME=" + testshell::q(dir.path()) +
                     " soffice --headless --convert-to txt:Text t.docx > /dev/null 2>&1");
  // Stops at page 3 to match the exported range 1-3; with the whole document as reference, the
  // share below would fall for pages that were never asked for.
  const std::string reference = testshell::capture("pdftotext -l 3 " + testshell::q(src) + " - 2>/dev/null");
  ASSERT_FALSE(reference.empty());
  // The share counts distinct words, so with 200 in the reference at least 180 must turn up in the
  // Word file. Order and repeats play no part.
  EXPECT_GE(exfix::words_kept(testshell::slurp(dir.file("t.txt")), reference), 0.9);
  const RunResult bad = run_export("docx;9-x;yes;" + dir.file("u.docx"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.out, "VELO_EXPORT docx: bad range\n");
}

TEST(ScriptedExportRun, NoDocumentSaysSo) {
  // Clears the provider so that the result does not depend on a host some earlier test may have
  // installed.
  veloui::set_document_host_provider(nullptr);
  const RunResult r = run_export("png;all;72;/tmp");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "VELO_EXPORT: no document with pages\n");
}

// A page image, a PDF export and a Word export over a file the user may not write are refused
// with the writers' sentence, and the file stays as it was.
TEST(RasterPages, ExportsRefuseWhatTheUserMayNotWrite) {
  exfix::TempDir dir("raster-refused");
  testshell::spit(dir.file("Report.pdf"), exfix::marker_pdf({{100, 100}}));
  exfix::HostScope scope(dir.file("Report.pdf"));
  ASSERT_TRUE(scope.opened());
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    // Each case works in a folder of its own, named by its number, so a file or folder locked for
    // one case cannot disturb the next.
    const std::string sub = dir.file(std::to_string(int(c.kind)));
    std::filesystem::create_directory(sub);
    const testshell::UnwritableFile target(sub, c.kind, "page.png", "theirs");
    // A case that yields no path is passed over here. Once it has yielded one, the two files of
    // the same kind made below must have paths as well, hence the ASSERTs.
    if (target.path.empty()) continue;
    int written = 0;
    std::string error;
    // The explicit target path takes the place of the folder and stem, so the sentence names
    // page.png and not Report-p1.png.
    EXPECT_FALSE(veloui::write_raster_pages(scope.host(), veloui::RasterKind::png, {0}, 72, 0.85, sub, "Report",
                                            target.path, {}, &written, &error));
    EXPECT_EQ(error, testshell::unwritable_sentence(c.kind, "page.png"));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(target.unchanged("theirs"));
    std::filesystem::create_directory(sub + "/pdf");
    std::filesystem::create_directory(sub + "/word");
    const testshell::UnwritableFile pdf(sub + "/pdf", c.kind, "copy.pdf", "theirs");
    const testshell::UnwritableFile word(sub + "/word", c.kind, "copy.docx", "theirs");
    ASSERT_FALSE(pdf.path.empty());
    ASSERT_FALSE(word.path.empty());
    const RunResult as_pdf = run_export("pdf;web;" + pdf.path);
    EXPECT_FALSE(as_pdf.ok);
    EXPECT_EQ(as_pdf.out, "VELO_EXPORT pdf: FAILED preset=2 " + testshell::unwritable_sentence(c.kind, "copy.pdf") + "\n");
    EXPECT_TRUE(pdf.unchanged("theirs"));
    const RunResult as_word = run_export("docx;all;no;" + word.path);
    EXPECT_FALSE(as_word.ok);
    EXPECT_EQ(as_word.out, "VELO_EXPORT docx: The Word file was not written\n" +
                               testshell::unwritable_sentence(c.kind, "copy.docx") + "\n")
        << as_word.out;
    EXPECT_TRUE(word.unchanged("theirs"));
  }
}

TEST(RasterPages, NamesWritesAndFailuresLeaveNothingBeside) {
  exfix::TempDir dir("raster-pages");
  testshell::spit(dir.file("Report.pdf"), exfix::marker_pdf({{100, 100}, {100, 100}, {100, 100}}));
  exfix::HostScope scope(dir.file("Report.pdf"));
  ASSERT_TRUE(scope.opened());
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  int written = 0;
  std::string error;
  std::vector<std::pair<int, int>> progress;
  // Pages are counted from 0 and written in the order given, while names count from 1: {2, 0}
  // makes Report-p3.png and then Report-p1.png. Progress comes after each page as done and total.
  ASSERT_TRUE(veloui::write_raster_pages(scope.host(), veloui::RasterKind::png, {2, 0}, 72, 0.85, out, "Report", "",
                                         [&](int d, int t) { progress.emplace_back(d, t); }, &written, &error));
  EXPECT_EQ(written, 2);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_TRUE(std::filesystem::exists(out + "/Report-p3.png"));
  EXPECT_TRUE(std::filesystem::exists(out + "/Report-p1.png"));
  // A planted link where a page goes is replaced, never written through.
  testshell::spit(dir.file("victim"), "keep");
  std::filesystem::create_symlink(dir.file("victim"), out + "/Report-p2.png.velo-part");
  ASSERT_TRUE(veloui::write_raster_pages(scope.host(), veloui::RasterKind::png, {1}, 72, 0.85, out, "Report", "", {},
                                         &written, &error));
  EXPECT_EQ(testshell::slurp(dir.file("victim")), "keep");
  // A name longer than the file system takes fails as a write of the whole name.
  const std::string long_base(300, 'n');
  // 300 letters exceed the 255 bytes a Linux file system commonly allows for a name. The sentence
  // must still show the full name, not a shortened one.
  EXPECT_FALSE(veloui::write_raster_pages(scope.host(), veloui::RasterKind::png, {0}, 72, 0.85, out, long_base, "", {},
                                          &written, &error));
  EXPECT_EQ(error, "Could not write “" + out + "/" + long_base + "-p1.png”.");
  EXPECT_FALSE(veloui::write_raster_pages(scope.host(), veloui::RasterKind::png, {}, 72, 0.85, out, "R", "", {},
                                          &written, &error));
  EXPECT_EQ(error, "This PDF document has no pages, so there is nothing to export.");
  // Index 9 does not exist in this three-page document. Page 1 is already written by then and
  // stays counted, so written is 1, and the sentence gives the failing page from 1 as page 10.
  EXPECT_FALSE(veloui::write_raster_pages(scope.host(), veloui::RasterKind::png, {0, 9}, 72, 0.85, out, "R", "", {},
                                          &written, &error));
  EXPECT_EQ(written, 1);
  EXPECT_EQ(error, "Could not render page 10 of the document.");
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.size() > 4 && (name.substr(name.size() - 4) == ".png" || name.find(".velo-part") != std::string::npos))
        << name;
  }
  EXPECT_EQ(veloui::join_path("", "a"), "a");
  EXPECT_EQ(veloui::join_path("/x/", "a"), "/x/a");
  EXPECT_EQ(veloui::join_path("/x", "a"), "/x/a");
  // Choice 0 takes the current page and clamps it to the document: 7 in a document of five pages
  // becomes the last one, index 4.
  EXPECT_EQ(veloui::raster_pages_for_choice(0, "", 7, 5), (std::vector<int>{4}));
  // Choice 2 reads the typed range and keeps its order, so "5, 1-3" gives 4, 0, 1, 2. A space
  // after the comma is fine, but the list below shows that spaces around the hyphen are not.
  EXPECT_EQ(veloui::raster_pages_for_choice(2, "5, 1-3", 0, 10), (std::vector<int>{4, 0, 1, 2}));
  for (const char* bad : {"99", "", "abc", "1 - 3", "1-2-3", "-3"})
    EXPECT_TRUE(veloui::raster_pages_for_choice(2, bad, 0, 10).empty()) << bad;
  EXPECT_EQ(veloui::raster_destination_text(veloui::RasterKind::png, 3, "R", 3),
            "Export the 3 pages as PNG files (R-p1.png … R-p3.png) into the chosen folder");
  // Page numbers take as many digits as the page count, so that the names sort in page order.
  EXPECT_EQ(veloui::raster_destination_text(veloui::RasterKind::png, 13, "R", 13),
            "Export the 13 pages as PNG files (R-p01.png … R-p13.png) into the chosen folder");
  // Two pages out of 120: the digits follow the document's page count, not the number of pages
  // exported, and a part of the document is described by sample names without a count.
  EXPECT_EQ(veloui::raster_destination_text(veloui::RasterKind::jpeg, 2, "R", 120),
            "Export pages as JPEG files (R-p001.jpg, R-p002.jpg, …) into the chosen folder");
  // The page is an index from 0 and the count sets the width: index 6 of 1000 becomes 0007. A
  // count of 0 still gives one digit.
  struct Name {
    int page, count;
    const char* name;
  } names[] = {{0, 1, "R-p1.tiff"}, {8, 9, "R-p9.tiff"}, {0, 10, "R-p01.tiff"}, {9, 10, "R-p10.tiff"},
               {6, 1000, "R-p0007.tiff"}, {0, 0, "R-p1.tiff"}};
  for (const Name& n : names)
    EXPECT_EQ(veloui::raster_page_file_name(veloui::RasterKind::tiff, "R", n.page, n.count), n.name) << n.count;
  // What was written, through the catalogue with its count.
  EXPECT_EQ(veloui::raster_written_text(1, "", "/x/R.png", ""), "The page was exported to “/x/R.png”.");
  EXPECT_EQ(veloui::raster_written_text(1, "/x", "R-p07.jpg", "R-p07.jpg"), "The page was exported to “/x/R-p07.jpg”.");
  EXPECT_EQ(veloui::raster_written_text(13, "/x", "R-p01.png", "R-p13.png"),
            "13 pages were exported into “/x”, from R-p01.png to R-p13.png.");
  // Russian takes one form for 2 and another for 5, so both are tried. The language holds for the
  // whole process, so it must go back to "en" for the tests that expect English sentences.
  veloui::set_ui_language("ru");
  EXPECT_EQ(veloui::raster_written_text(2, "/x", "a", "b"), "2 страницы экспортированы в «/x», с a по b.");
  EXPECT_EQ(veloui::raster_written_text(5, "/x", "a", "b"), "5 страниц экспортировано в «/x», с a по b.");
  veloui::set_ui_language("en");
}

TEST(WordReport, CountsPhrasesAndTheRange) {
  veloui::DocumentHost::DocxResult r;
  r.ok = true;
  r.pages = 1;
  r.paragraphs = 2;
  r.words = 1234567;
  r.headings = 1;
  r.images_not_exported = 1;
  r.empty_pages = 2;
  r.missing_glyphs = 1;
  // Pins the locale that decides how digits are grouped; under C the counts still get commas, as
  // in 1,234,567.
  testenv::ScopedEnv c("LC_ALL", "C");
  const veloui::DocxReport report = veloui::docx_report(r);
  EXPECT_EQ(report.title, "Exported to Word");
  EXPECT_EQ(report.body,
            "1 page, 2 paragraphs, 1,234,567 words. 1 paragraph was written as a heading.\n\nNot exported: 1 image not "
            "exported; 2 pages have no text and came out empty; 1 glyph the file gives no character for were left "
            "out; tables and lists are written as plain paragraphs.");
  r.ok = false;
  // Only ok has changed, so the counts are still filled in, yet none of them may show in the text
  // of a failed export.
  EXPECT_EQ(veloui::docx_report(r).body, "the model refused the export");
  {
    // The inner scope puts LC_ALL back to C at its end, and the next check expects commas again,
    // so the separator must not be remembered from an earlier call. The German form is judged only
    // where that locale is installed.
    testenv::ScopedEnv de("LC_ALL", "de_DE.UTF-8");
    if (std::string(testshell::capture("locale -a 2>/dev/null")).find("de_DE") != std::string::npos) {
      EXPECT_EQ(veloui::format_count(1234567), "1.234.567");
    }
  }
  EXPECT_EQ(veloui::format_count(-1000), "-1,000");
  EXPECT_EQ(veloui::format_count(999), "999");
  // Zeros mean the whole document, an end before the start gives the start page alone, and pages
  // past the end are pulled back to the last, 12. Without pages the result is still 1 to 1, never
  // 0.
  struct {
    bool all;
    int from, to, pages, first, last;
  } ranges[] = {{false, 0, 0, 12, 1, 12}, {false, 5, 3, 12, 5, 5}, {false, 20, 30, 12, 12, 12}, {true, 4, 4, 0, 1, 1}};
  for (const auto& c : ranges) {
    const veloui::DocxRange got = veloui::docx_range(c.all, c.from, c.to, c.pages);
    EXPECT_EQ(got.first, c.first);
    EXPECT_EQ(got.last, c.last);
  }
}

// The Word export's report counts in the user's language: each count takes its own plural form,
// Russian's three included, and no English word is left between the translated ones.
TEST(WordReport, CountsTakeEachLanguagesForms) {
  // The grouping of digits follows the locale and the words follow the interface language, which
  // is why the Russian text below has 1,024 with a comma.
  testenv::ScopedEnv c("LC_ALL", "C");
  veloui::DocumentHost::DocxResult r;
  r.ok = true;
  // The counts are picked for their Russian forms: 21 takes the singular as 1 does, 2 and 1024
  // take the form for few, and 5 takes the form for many. A count of 0 images drops its phrase
  // altogether.
  r.pages = 21;
  r.paragraphs = 2;
  r.words = 5;
  r.headings = 1;
  r.images_not_exported = 0;
  r.empty_pages = 1;
  r.missing_glyphs = 1024;
  veloui::set_ui_language("ru");
  EXPECT_EQ(veloui::docx_report(r).body,
            "21 страница, 2 абзаца, 5 слов. 1 абзац записан как заголовок.\n\nНе экспортировано: 1 страница без "
            "текста оказалась пустой; 1,024 глифа, для которых файл не задаёт символ, пропущены; таблицы и списки "
            "записываются как обычные абзацы.");
  veloui::set_ui_language("it");
  r.pages = 1;
  r.headings = 2;
  r.empty_pages = 0;
  r.missing_glyphs = 0;
  r.images_not_exported = 1;
  EXPECT_EQ(veloui::docx_report(r).body,
            "1 pagina, 2 paragrafi, 5 parole. 2 paragrafi sono stati scritti come titoli.\n\nNon esportato: 1 immagine "
            "non esportata; tabelle ed elenchi vengono scritti come paragrafi semplici.");
  // The same counts go through a language whose nouns do not change with the number, so one form
  // has to serve for 1 and for 2.
  veloui::set_ui_language("ja");
  EXPECT_EQ(veloui::docx_report(r).body,
            "1 ページ、2 段落、5 語。2 段落を見出しとして書き出しました。\n\nエクスポートされなかったもの: 1 個の画像は"
            "エクスポートされません、表とリストは通常の段落として書き出されます。");
  veloui::set_ui_language("en");
}

TEST(SizeTexts, DecimalUnitsAndTheChange) {
  struct {
    std::int64_t n;
    const char* text;
  } sizes[] = {{0, "Zero KB"},        {1, "1 byte"},          {999, "999 bytes"},          {1000, "1 KB"},
               {999999, "1000 KB"}, {1500000, "1.5 MB"},    {2500000000, "2.50 GB"}, {-2048, "-2 KB"}};
  // Units step by 1000. The unit is picked before rounding, so 999999 bytes become "1000 KB" and
  // not "1 MB". KB has no decimals, MB one and GB two, and a negative size keeps its sign.
  for (const auto& c : sizes) EXPECT_EQ(veloui::format_byte_size(c.n), c.text) << c.n;
  // A size of 0 before the change gives 0.0% instead of a division by zero.
  EXPECT_EQ(veloui::format_size_change(0, 500), "Zero KB → 500 bytes  (−0.0%)");
  // The percentage comes from the exact bytes, 500 / 1000 = 50%, although 1500 bytes are shown
  // rounded as 2 KB.
  EXPECT_EQ(veloui::format_size_change(1000, 1500), "1 KB → 2 KB  (+50.0%)");
  veloui::DocumentHost::ImageStats none;
  EXPECT_EQ(veloui::exact_size_text(none), "Exact size — this is the assembled file, not an estimate.");
  veloui::DocumentHost::ExportSettings web;
  web.preset = 2;
  // The settings' text serves as the key of a measurement: it holds only while the current
  // settings still give the same text, and not at all when the first argument is false.
  const std::string measured = veloui::export_settings_text(web);
  EXPECT_TRUE(veloui::measurement_matches_settings(true, measured, web));
  veloui::DocumentHost::ExportSettings print = web;
  print.preset = 1;
  EXPECT_FALSE(veloui::measurement_matches_settings(true, measured, print));
  EXPECT_FALSE(veloui::measurement_matches_settings(false, measured, web));
  EXPECT_EQ(veloui::index_of_value(veloui::export_dpi_choices(), 300, -1), 4);
  EXPECT_EQ(veloui::index_of_value(veloui::export_quality_choices(), 0.33, 3), 3);
}

TEST(ExportNames, PreconditionsAndTheSuggestedStem) {
  exfix::TempDir dir("export-names");
  testshell::spit(dir.file("Annual report.final.pdf"), exfix::marker_pdf({{100, 100}}));
  exfix::HostScope scope(dir.file("Annual report.final.pdf"));
  ASSERT_TRUE(scope.opened());
  // Only the last ending is cut off, so a dot inside the name survives.
  EXPECT_EQ(veloui::default_export_name(scope.host()), "Annual report.final");
  EXPECT_EQ(veloui::export_open_precondition(scope.host()), "");
  EXPECT_EQ(veloui::export_pages_precondition(scope.host()), "");
  // A host on which nothing was opened. Each precondition answers with a sentence of its own, and
  // an empty string, as above, means that the export may go ahead.
  veloui::VeloDocumentHost empty;
  EXPECT_EQ(veloui::export_open_precondition(empty), "This PDF document is not open, so there is nothing to export.");
  EXPECT_EQ(veloui::export_pages_precondition(empty),
            "This PDF document could not be read when it was opened, so there is nothing to export.");
  EXPECT_EQ(veloui::default_export_name(empty), "Untitled");
  EXPECT_EQ(veloui::raster_export_precondition(empty, veloui::RasterKind::jpeg),
            "JPEG export is available for PDF documents only.");
}

}  // namespace

TEST(SizeTexts, TheImageLedgerIsCountedInTheUsersLanguage) {
  // The rows cross singular and plural in both places: in English the noun follows the images
  // seen, in Italian the closing words follow those left untouched. The French row has 0
  // re-encoded, which takes the singular there.
  struct {
    const char* language;
    int seen, recompressed;
    std::int64_t before, after;
    const char* text;
  } cases[] = {
      {"en", 1, 1, 1024, 21, "1 of 1 image re-encoded (1 KB \xE2\x86\x92 21 bytes); 0 left untouched."},
      {"en", 2, 1, 1048576, 1, "1 of 2 images re-encoded (1.0 MB \xE2\x86\x92 1 byte); 1 left untouched."},
      {"it", 1, 1, 5, 2, "1 di 1 immagine ricodificata (5 byte \xE2\x86\x92 2 byte); 0 lasciata intatta."},
      {"it", 5, 2, 1048576, 1024, "2 di 5 immagini ricodificate (1.0 MB \xE2\x86\x92 1 KB); 3 lasciate intatte."},
      {"ru", 21, 21, 1048576, 5,
       "Перекодировано изображений: 21 из 21 (1.0 МБ \xE2\x86\x92 5 байт); без изменений: 0."},
      {"fr", 1, 0, 0, 0, "0 image sur 1 réencodée (Zéro Ko \xE2\x86\x92 Zéro Ko) ; 1 laissée intacte."},
  };
  for (const auto& c : cases) {
    veloui::set_ui_language(c.language);
    veloui::DocumentHost::ImageStats stats;
    stats.present = true;
    stats.images_seen = c.seen;
    stats.images_recompressed = c.recompressed;
    // Kept consistent with the other two counts, as the closing number is read from here: 5 seen
    // and 2 re-encoded leave 3.
    stats.images_skipped = c.seen - c.recompressed;
    stats.image_bytes_before = c.before;
    stats.image_bytes_after = c.after;
    EXPECT_EQ(veloui::images_reencoded_text(stats), c.text) << c.language << " " << c.seen;
  }
  veloui::set_ui_language("en");
}
