// velotool export as a user runs it, judged by independent tools: unzip, xmllint, python-docx,
// LibreOffice, tiffinfo, pdftoppm and pdfimages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "convert/docx.h"
#include "convert/page_images.h"
#include "document/document.h"
#include "foundation/image_codec.h"
#include "foundation/jpeg_glue.h"
#include "foundation/json.h"
#include "platform/gfx/surface.h"
#include "tests/convert/docx_zip_reader.h"

namespace fs = std::filesystem;

namespace {

// One finished run. The status is the exit status of velotool, and json is parsed from its
// standard output. A refused run may leave nothing useful in json, so tests look at the status
// first.
struct CliRun {
  int status = -1;
  std::string out, err;
  velowin::JsonValue json;
};

using testshell::q;

// velotool export with the arguments (already quoted where needed); `prefix` runs before it in
// the same shell (a ulimit).
CliRun export_run(const std::string& args, const std::string& prefix = "") {
  CliRun r;
  // Standard error goes to a folder of its own, so the tests that count the files in their output
  // folder do not see it.
  const std::string err = testshell::temp_dir("velo-export-err") + "/err";
  // exec replaces the shell with velotool, so the status is the tool's own and a limit set by the
  // prefix stays in force for it.
  r.out = testshell::capture(prefix + "exec " + q(VELOTOOL_PATH) + " export " + args + " 2>" + q(err),
                             &r.status);
  testshell::read_file(err, &r.err);
  testshell::remove_dir(fs::path(err).parent_path().string());
  // The result of the parse is ignored, because runs that are meant to fail come through here too.
  velowin::json_parse(r.out, &r.json, nullptr);
  return r;
}

// A missing key gives -1, which no count, size or difference can equal, so a test that expects 0
// fails when the member is absent.
double member(const velowin::JsonValue& v, const char* key) {
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? m->number : -1;
}

// A missing key and an empty text look the same to the caller.
std::string text_member(const velowin::JsonValue& v, const char* key) {
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? m->text : "";
}

using testshell::slurp;

// gtest makes a new fixture object for each test, so each has a folder of its own, and TearDown
// removes it even after a failed ASSERT.
class ExportCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-export"); }
  void TearDown() override { testshell::remove_dir(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    // The stream closes at the end of this statement, so the returned path can be handed to
    // velotool at once.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  static bool corpus_file(const std::string& name) { return fs::exists(testcorpus::corpus_path("pdfjs/" + name)); }
  std::string dir_;
};

// Three pages: colour bars, text, and a grey page.
std::string three_pages() {
  std::string bars;
  const char* colours[] = {"1 0 0", "0 1 0", "0 0 1", "0 1 1", "1 0 1", "1 1 0", "0 0 0", "1 1 1"};
  // Each bar is 72 points wide and as high as the page: bar 3 runs from x = 216 to 288. The eight
  // bars cover 576 of the 612 points, and the last 36 stay unpainted.
  for (int i = 0; i < 8; ++i) bars += std::string(colours[i]) + " rg " + std::to_string(i * 72) + " 0 72 792 re f\n";
  const std::string helv = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  return testpdf::pages_pdf({"<< >>", helv, "<< >>"},
                            {bars, "BT /F1 24 Tf 72 700 Td (Second page) Tj ET", "0.5 g 0 0 612 792 re f"});
}

// Mean absolute colour difference of two pictures of one size after averaging k x k blocks, and
// in `share` the share of blocks differing by more than 32 in some channel.
double reduced_difference(const velo::RgbaImage& a, const velo::RgbaImage& b, int k, double* share) {
  // The sizes are taken from a, so b must be at least as large. Pixels beyond the last whole block
  // are left out: a width of 850 with k = 4 gives 212 blocks and drops two columns.
  const int w = a.width / k, h = a.height / k;
  double sum = 0;
  std::size_t differing = 0;
  for (int by = 0; by < h; ++by)
    for (int bx = 0; bx < w; ++bx) {
      double largest = 0;
      // Red, green and blue are compared; the alpha byte of each pixel is not.
      for (int c = 0; c < 3; ++c) {
        double sa = 0, sb = 0;
        for (int y = by * k; y < by * k + k; ++y)
          for (int x = bx * k; x < bx * k + k; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(a.width) + std::size_t(x)) * 4 + std::size_t(c);
            sa += a.pixels[i];
            sb += b.pixels[i];
          }
        // The block sums are subtracted before the absolute value is taken, so differences of
        // opposite sign inside a block cancel. One pixel off by 255 in a 4 x 4 block gives 255 /
        // 16, about 16, which stays under 32.
        const double d = std::abs(sa - sb) / (k * k);
        sum += d;
        largest = std::max(largest, d);
      }
      if (largest > 32) ++differing;
    }
  *share = w > 0 && h > 0 ? double(differing) / (double(w) * h) : 1;
  // Pictures smaller than one block give the worst values, 255 and a share of 1, so a comparison
  // of nothing cannot pass as a match.
  return w > 0 && h > 0 ? sum / (3.0 * w * h) : 255;
}

}  // namespace

TEST_F(ExportCli, TextPagesBecomeWordPackagesThatRefereesRead) {
  const char* names[] = {"160F-2019.pdf",   "ThuluthFeatures.pdf", "ZapfDingbats.pdf", "annotation-text-widget.pdf",
                         "bigboundingbox.pdf", "bug1019475_1.pdf", "bug1669099.pdf",  "bug1868759.pdf",
                         "bug1885505.pdf",  "bug946506.pdf",       "issue12337.pdf",  "issue13211.pdf",
                         "issue13242.pdf",  "issue15012.pdf",      "issue17730.pdf",  "issue18036.pdf",
                         "issue1905.pdf",   "issue6127.pdf",       "issue840.pdf",    "issue8424.pdf",
                         "issue9972-1.pdf", "opt_demo.pdf",        "prefilled_f1040.pdf", "signed_verified.pdf",
                         "standard_fonts.pdf", "tracemonkey.pdf"};
  if (!testshell::tool_exists("pdftotext") || !testshell::tool_exists("xmllint") || !testshell::tool_exists("unzip"))
    GTEST_SKIP() << "needs pdftotext, xmllint and unzip";
  std::string items;
  int exported = 0;
  for (const char* name : names) {
    // Absent corpus files are passed over; the test is skipped only when not one page was
    // exported.
    if (!corpus_file(name)) continue;
    const std::string pdf = testcorpus::corpus_path(std::string("pdfjs/") + name);
    const std::string out = path(fs::path(name).stem().string() + ".docx");
    const CliRun r = export_run(q(pdf) + " --format docx --pages 1 -o " + q(out));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // The failure is already recorded. The file stays out of the referee's list, so that the
    // number of results can still be compared with exported.
    if (r.status != 0) continue;
    EXPECT_EQ(member(r.json, "pages"), 1) << name;
    // The referee gets each export as one quoted argument of the form pdf:page:docx.
    items += " " + q(pdf + ":1:" + out);
    ++exported;
  }
  if (!exported) GTEST_SKIP() << "the pdfjs corpus is not there";
  const std::string referee = std::string(VELO_SOURCE_DIR) + "/tests/convert/docx_referee.py";
  int status = -1;
  velowin::JsonValue report;
  // python-docx comes from Debian's package, so Debian's interpreter runs the referee when there is one.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // VELOTOOL is set for this one command, and the folder comes before the items. The referee has
  // to print JSON and exit with 0, whatever it thinks of the files; its verdicts are read from the
  // report below.
  ASSERT_TRUE(velowin::json_parse(testshell::capture("VELOTOOL=" + q(VELOTOOL_PATH) + " " + python + " " + q(referee) + " " + q(dir_) + items, &status),
                                  &report, nullptr));
  ASSERT_EQ(status, 0);
  const velowin::JsonValue* files = velowin::json_find_member(report, "files");
  // There must be one result for each exported file, so that a file the referee leaves out does
  // not go unnoticed.
  ASSERT_TRUE(files && int(files->items.size()) == exported);
  // Judged only by what LibreOffice recovers of the document's own text of the page: pages whose
  // text the tree's text model reads little of (issue13242, bug1019475_1, issue18036, the field
  // values of annotation-text-widget), and pages pdftotext reads out of order or undecoded
  // (ThuluthFeatures, bug946506's columns, issue6127's shifted letters, issue1905's chart labels).
  const std::set<std::string> own_only = {"issue13242.pdf:1", "bug1019475_1.pdf:1", "issue18036.pdf:1",
                                          "annotation-text-widget.pdf:1", "ThuluthFeatures.pdf:1",
                                          "bug946506.pdf:1", "issue6127.pdf:1", "issue1905.pdf:1"};
  double recovered = 0;
  int measured = 0;
  for (const velowin::JsonValue& f : files->items) {
    const std::string name = text_member(f, "name");
    // These members are read without a null check, as are docx and recovered below, so the referee
    // has to give them for each file. Only own may be absent.
    EXPECT_TRUE(velowin::json_find_member(f, "unzip")->boolean) << name;
    EXPECT_TRUE(velowin::json_find_member(f, "order")->boolean) << name;
    EXPECT_TRUE(velowin::json_find_member(f, "xml")->boolean) << name;
    const velowin::JsonValue* opened = velowin::json_find_member(f, "docx");
    // A value that is not a boolean is no verdict, and the file is then not judged on this point.
    if (opened->is_bool()) {
      EXPECT_TRUE(opened->boolean) << name << " " << text_member(f, "docx_error");
    }
    const velowin::JsonValue* own = velowin::json_find_member(f, "own");
    if (own && own->is_number()) {
      // This bound holds for each page by itself, unlike the average at the end.
      EXPECT_GE(own->number, 0.99) << name;
    }
    const velowin::JsonValue* share = velowin::json_find_member(f, "recovered");
    if (share->is_number() && !own_only.count(name)) {
      recovered += share->number;
      ++measured;
    }
  }
  // The checks in the loop have run by now, and a failure among them still fails the test, since
  // gtest puts a failure above a skip.
  if (!measured) GTEST_SKIP() << "LibreOffice (soffice) is not installed: the words recovered were not measured";
  // As this is an average, other pages can make up for a weak one: shares of 1.0, 1.0 and 0.9 give
  // about 0.97 and pass.
  EXPECT_GE(recovered / measured, 0.95) << "over " << measured << " pages";
}

// The words of a Word package's paragraphs as python-docx reads the runs, without normalising:
// runs of ASCII letters and of any non-ASCII bytes, so a ligature left in the text stays inside
// its word ("di\uFB03cult") and the word is not found. Empty when python-docx is missing.
std::optional<std::set<std::string>> docx_run_words(const std::string& docx) {
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/convert/docx_runs.py";
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  int status = -1;
  velowin::JsonValue report;
  // A script that fails or prints no JSON gives an empty set, which the caller treats as a
  // failure. A report without paragraphs gives nullopt below, which the caller treats as a reason
  // to skip. The two must stay distinct.
  if (!velowin::json_parse(testshell::capture(python + " " + q(script) + " " + q(docx), &status), &report, nullptr) ||
      status != 0)
    return std::set<std::string>{};
  const velowin::JsonValue* paragraphs = velowin::json_find_member(report, "paragraphs");
  if (!paragraphs) return std::nullopt;
  std::set<std::string> words;
  for (const velowin::JsonValue& p : paragraphs->items) {
    std::string word;
    // The added space ends a word that stands last in its paragraph; without it that word would
    // never be inserted.
    for (const char c : p.text + " ") {
      // isalpha is undefined for negative values other than EOF, hence the cast. Bytes from 0x80
      // up are kept, so a UTF-8 sequence is not split, while digits, spaces and ASCII punctuation
      // end a word.
      if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
        word.push_back(c);
      } else if (!word.empty()) {
        words.insert(word);
        word.clear();
      }
    }
  }
  return words;
}

TEST_F(ExportCli, LigaturesReachWordAsTheLettersTheyStandFor) {
  // Codes 1-7 of a Helvetica whose ToUnicode gives U+FB00-U+FB06, the rest ASCII.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "7 beginbfchar <01> <FB00> <02> <FB01> <03> <FB02> <04> <FB03> <05> <FB04> <06> <FB05> <07> <FB06> endbfchar\n"
      "1 beginbfrange <20> <7E> <0020> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  // The listed objects take their numbers from 5 up in list order, and the references rely on it:
  // the font is object 5 and its ToUnicode stream object 6. A new object therefore belongs at the
  // end of the list.
  const std::string built = write(
      "ligatures.pdf",
      testpdf::one_page_pdf("<< /Font << /F1 5 0 R >> >>",
                            "BT /F1 20 Tf 72 700 Td (It is di\\004cult to o\\001er a \\002ne \\003ow, ba\\005ing "
                            "\\007ops and \\006eps.) Tj ET",
                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                             testpdf::stream_obj("", cmap)}));
  struct Case {
    std::string pdf;
    std::vector<std::string> words;
  };
  // Each word needs its ligature spelled out: di, code 4 and cult become di + ffi + cult. Codes 7
  // and 6 both stand for the letters st, so ops and eps become stops and steps.
  std::vector<Case> cases = {{built, {"difficult", "offer", "fine", "flow", "baffling", "stops", "steps"}}};
  // A real page set with ligature glyphs whose text gives U+FB01 and U+FB00.
  if (corpus_file("bug1669099.pdf"))
    cases.push_back({testcorpus::corpus_path("pdfjs/bug1669099.pdf"), {"finden", "chaostreff"}});
  for (const Case& c : cases) {
    const std::string out = path(fs::path(c.pdf).stem().string() + ".docx");
    const CliRun r = export_run(q(c.pdf) + " --format docx --pages 1 -o " + q(out));
    ASSERT_EQ(r.status, 0) << c.pdf << ": " << r.err;
    const std::optional<std::set<std::string>> words = docx_run_words(out);
    if (!words) GTEST_SKIP() << "python-docx (python3-docx) is not installed";
    ASSERT_FALSE(words->empty()) << c.pdf << ": python-docx read no words";
    for (const std::string& w : c.words) EXPECT_TRUE(words->count(w)) << c.pdf << ": \"" << w << "\" is not a word";
    // U+FB00 to U+FB06 are EF AC 80 to EF AC 86 in UTF-8, so the two leading bytes find all seven
    // ligatures.
    for (const std::string& w : *words)
      EXPECT_EQ(w.find("\xEF\xAC"), std::string::npos) << c.pdf << ": a ligature stays in \"" << w << "\"";
  }
}

TEST_F(ExportCli, AWholeDocumentCountsItsPagesAndBreaksBetweenThem) {
  if (!corpus_file("tracemonkey.pdf")) GTEST_SKIP() << "the pdfjs corpus is not there";
  const std::string out = path("whole.docx");
  // No page range is given, so the whole document is exported.
  const CliRun r = export_run(q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) + " --format docx -o " + q(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(member(r.json, "pages"), 14);
  EXPECT_TRUE(velowin::json_find_member(r.json, "ok")->boolean);
  const velowin::JsonValue* progress = velowin::json_find_member(r.json, "progress");
  ASSERT_TRUE(progress && progress->items.size() == 2);
  EXPECT_EQ(progress->items[0].number, 14);
  EXPECT_EQ(progress->items[1].number, 14);
  const std::vector<testdocx::Part> parts = testdocx::read_parts(slurp(out));
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_NE(testdocx::find_part(parts, "docProps/app.xml")->data.find("<Pages>14</Pages>"), std::string::npos);
  const std::string& body = testdocx::find_part(parts, "word/document.xml")->data;
  std::size_t breaks = 0;
  // Going on one byte after the start of the last match is enough, because the tag cannot overlap
  // itself.
  for (std::size_t at = body.find("<w:br w:type=\"page\"/>"); at != std::string::npos;
       at = body.find("<w:br w:type=\"page\"/>", at + 1))
    ++breaks;
  // A break stands between two pages and not after the last one, so 14 pages have 13.
  EXPECT_EQ(breaks, 13u);
  EXPECT_EQ(double(slurp(out).size()), member(r.json, "bytes"));
}

TEST_F(ExportCli, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
  const std::string pdf = write("in.pdf", three_pages());
  // The output gets a folder apart from in.pdf, so the count below sees only the old file and
  // anything left beside it.
  fs::create_directory(path("out"));
  const std::string out = path("out/old.docx");
  std::ofstream(out, std::ios::binary) << "the user's old file";
  // A file size limit of 1 KiB (dash counts 512-byte blocks) stops the write part-way.
  CliRun r = export_run(q(pdf) + " --format docx -o " + q(out), "ulimit -f 2; ");
  // Status 1 shows that velotool lived through the failed write instead of being ended by SIGXFSZ.
  // The limit also holds for the file that takes its standard error, where the short message fits.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the file could not be written completely"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(out), "the user's old file");
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 1);

  const std::string missing = path("missing/x.docx");
  r = export_run(q(pdf) + " --format docx -o " + q(missing));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + missing), std::string::npos) << r.err;
  // The export must not create the folder that is missing.
  EXPECT_FALSE(fs::exists(path("missing")));
}

// A document of no page (a page tree with no kid) opens, and every export refuses it plainly
// without writing anything: the facade's own calls, and velotool's formats with and without a
// page range.
TEST_F(ExportCli, ADocumentWithoutPagesIsRefusedInEveryFormat) {
  const std::string bytes =
      testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  velo::Error error;
  const auto doc = velo::Document::initWithBytes(bytes, &error);
  ASSERT_TRUE(doc) << error.message;
  EXPECT_EQ(doc->pageCount(), 0u);
  EXPECT_FALSE(doc->renderPagePNG(0, 150));
  EXPECT_NE(doc->currentScene(), nullptr);  // an empty scene, made without a page
  std::optional<velo::DocxResult> result;
  // The lambda holds result by reference, so the answer must come while this scope lives. The
  // check that follows asks for more: it must be there when the call returns.
  doc->exportDocxToURL(path("doc.docx"), velo::Range{1, 0}, true, nullptr,
                       [&](const velo::DocxResult& r) { result = r; });
  ASSERT_TRUE(result);  // a refusal answers at once
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->error.value_or(""), "the document has no page");

  const std::string pdf = write("empty.pdf", bytes);
  for (const char* format : {"docx", "tiff", "png", "jpeg", "pdf"}) {
    SCOPED_TRACE(format);
    const std::string out = path(std::string("out.") + format);
    CliRun r = export_run(q(pdf) + " --format " + format + " -o " + q(out));
    // Status 1 stands for an export that was refused, and status 2 for a command line that was:
    // with --pages 1 the range itself is at fault, since the document has no page 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the document has no page"), std::string::npos) << r.err;
    r = export_run(q(pdf) + " --format " + format + " --pages 1 -o " + q(out));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("names no page"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // The facade's doc.docx would lie in this folder too, so the count covers that refusal as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // only the input
}

// TIFF and JPEG pages are made from the drawn raster, PNG pages from its PNG: the same pixels.
TEST_F(ExportCli, APageRasterHoldsThePixelsOfThePagePng) {
  velo::Error error;
  const auto doc = velo::Document::initWithBytes(three_pages(), &error);
  ASSERT_TRUE(doc) << error.message;
  for (std::int64_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    const auto raster = doc->renderPageRaster(page, 50);
    const std::optional<std::string> png = doc->renderPagePNG(page, 50);
    ASSERT_TRUE(raster && png);
    velo::RgbaImage direct, decoded;
    ASSERT_TRUE(velo::surface_rgba(*raster, direct));
    ASSERT_TRUE(velo::decode_image_rgba(*png, false, decoded));
    EXPECT_EQ(direct.width, decoded.width);
    // With equal widths, equal pixel vectors mean equal heights too.
    EXPECT_EQ(direct.pixels, decoded.pixels);
  }
  // Page indexes start at 0 here, so 3 is the first one past the end. A resolution of 0 gives no
  // raster either.
  EXPECT_FALSE(doc->renderPageRaster(3, 50));
  EXPECT_FALSE(doc->renderPageRaster(0, 0));
}

TEST_F(ExportCli, TiffPagesCarryTheirFieldsAndColours) {
  const std::string pdf = write("in.pdf", three_pages());
  // At 72 dpi one point is one pixel, so the page becomes 612 x 792 pixels and the bar positions
  // of three_pages can be used below without scaling.
  const CliRun r = export_run(q(pdf) + " --format tiff --dpi 72 --pages 1 -o " + q(path("bars.tif")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text_member(r.json, "format"), "tiff");
  if (testshell::tool_exists("tiffinfo")) {
    const std::string info = testshell::capture("tiffinfo " + q(path("bars.tif")) + " 2>&1");
    for (const char* line : {"Image Width: 612 Image Length: 792", "Resolution: 72, 72 pixels/inch",
                             "Bits/Sample: 8", "Compression Scheme: LZW", "Extra Samples: 1<unassoc-alpha>",
                             "Samples/Pixel: 4", "Photometric Interpretation: RGB color"})
      EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_EQ(info.find("Predictor"), std::string::npos) << info;
  }
  velo::RgbaImage image;
  // This part needs no outside tool, so the colours are checked even where tiffinfo is missing.
  ASSERT_TRUE(velo::decode_image_rgba(slurp(path("bars.tif")), false, image));
  const std::uint8_t expected[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {0, 255, 255},
                                       {255, 0, 255}, {255, 255, 0}, {0, 0, 0},   {255, 255, 255}};
  for (int i = 0; i < 8; ++i) {
    // The sample is in the middle row and the middle of the bar, away from edges that may be
    // blended. Bar 7 is read at x = 540, so its pixel starts at byte (396 x 612 + 540) x 4 =
    // 971568.
    const std::uint8_t* px = &image.pixels[(std::size_t(396) * 612 + std::size_t(i * 72 + 36)) * 4];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[c], expected[i][c]) << "bar " << i;
    EXPECT_EQ(px[3], 255);
  }
}

TEST_F(ExportCli, TiffPagesAgreeWithPdftoppm) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "needs pdftoppm";
  std::vector<std::pair<std::string, int>> pages = {{write("in.pdf", three_pages()), 1}};
  if (corpus_file("tracemonkey.pdf")) pages.push_back({testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), 1});
  for (const auto& [pdf, page] : pages) {
    const std::string n = std::to_string(page);
    const CliRun r = export_run(q(pdf) + " --format tiff --dpi 100 --pages " + n + " -o " + q(path("p.tif")));
    ASSERT_EQ(r.status, 0) << r.err;
    // With -singlefile the picture is named ref.png, with no page number added. The resolution has
    // to match the --dpi above, or the two pictures would differ in size.
    testshell::capture("pdftoppm -png -r 100 -singlefile -f " + n + " -l " + n + " " + q(pdf) + " " +
                       q(path("ref")));
    double mad = -1, share = -1;
    // Of this full-size comparison only mad is used, in the failure message; share is overwritten
    // by the block comparison.
    ASSERT_TRUE(velo::compare_page_images(slurp(path("p.tif")), slurp(path("ref.png")), &mad, &share)) << pdf;
    // Two rasterisers shade glyph edges differently (some 8 % of a text page's pixels); averaged
    // over 4 x 4 blocks that vanishes, while a missing word or a shifted line stays.
    velo::RgbaImage mine, theirs;
    ASSERT_TRUE(velo::decode_image_rgba(slurp(path("p.tif")), false, mine));
    ASSERT_TRUE(velo::decode_image_rgba(slurp(path("ref.png")), false, theirs));
    const double block_mad = reduced_difference(mine, theirs, 4, &share);
    EXPECT_LT(block_mad, 4.0) << pdf << " (full size: " << mad << ")";
    // At 100 dpi a page of 612 x 792 points has 850 x 1100 pixels, or 212 x 275 = 58300 blocks, so
    // fewer than 583 of them may differ clearly.
    EXPECT_LT(share, 0.01) << pdf;
  }
}

TEST_F(ExportCli, PngAndJpegCarryTheirResolution) {
  const std::string pdf = write("in.pdf", three_pages());
  CliRun r = export_run(q(pdf) + " --format png --dpi 300 --pages 3 -o " + q(path("p.png")));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = slurp(path("p.png"));
  // The signature takes 8 bytes and the IHDR chunk 25, together 33. A pHYs chunk takes 21: length
  // 4, type 4, data 9 and CRC 4. The check keeps the fixed offsets below inside the string.
  ASSERT_GT(png.size(), 33u + 21);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // The chunk type follows the 4-byte length. PNG wants pHYs ahead of the image data, and directly
  // after IHDR meets that.
  EXPECT_EQ(png.substr(33 + 4, 4), "pHYs");
  // A PNG may hold only one pHYs chunk, so the search goes on behind the first.
  EXPECT_EQ(png.find("pHYs", 33 + 8), std::string::npos);
  const std::string phys = png.substr(33 + 8, 9);
  // 300 dpi divided by 0.0254 is 11811.02, rounded to 11811 or 0x2E23, once for each axis, and the
  // last byte 1 means metres. The explicit length keeps the zero bytes in the expected string.
  EXPECT_EQ(phys, std::string("\0\0\x2E\x23\0\0\x2E\x23\x01", 9));  // 11811 per metre

  r = export_run(q(pdf) + " --format jpeg --pages 3 --quality 0.5 -o " + q(path("p.jpg")));
  ASSERT_EQ(r.status, 0) << r.err;
  // The command gave no --dpi, so this is the default.
  EXPECT_EQ(member(r.json, "dpi"), 150);
  const std::string jpeg = slurp(path("p.jpg"));
  const std::size_t at = jpeg.find(std::string("JFIF\0", 5));
  ASSERT_NE(at, std::string::npos);
  // Five bytes of identifier and two of version come before the unit byte, so it is at offset 7. A
  // unit of 1 means inches, and 0x96 is 150.
  EXPECT_EQ(jpeg.substr(at + 7, 5), std::string("\x01\0\x96\0\x96", 5));  // dots per inch, 150 by 150
}

TEST_F(ExportCli, PageRangesNameFilesInTheOrderGiven) {
  const std::string pdf = write("in.pdf", three_pages());
  // The pages are listed in output order. A range written 3-1 gives the ascending run 1, 2, 3. In
  // 2,2,1-2 each page keeps its first place and repeats are dropped, giving 2 then 1. Pages count
  // from 1, so 0 is refused, as is a range with two dashes.
  struct Case {
    const char* range;
    int status;
    std::vector<int> pages;
  } cases[] = {{"3-1", 0, {1, 2, 3}}, {"2,2,1-2", 0, {2, 1}}, {"1-2-3", 2, {}}, {"0", 2, {}}, {"3", 0, {3}}};
  for (const Case& c : cases) {
    const CliRun r = export_run(q(pdf) + " --format png --dpi 20 --pages " + q(c.range) + " -o " +
                                q(path("r.png")));
    EXPECT_EQ(r.status, c.status) << c.range << ": " << r.err;
    if (c.status) continue;
    const velowin::JsonValue* files = velowin::json_find_member(r.json, "files");
    ASSERT_TRUE(files && files->items.size() == c.pages.size()) << c.range;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(member(files->items[i], "page"), c.pages[i]) << c.range;
      // A single page keeps the name that was given. With several, the page number goes before the
      // extension, so page 2 of r.png becomes r-2.png.
      const std::string want = c.pages.size() == 1 ? path("r.png") : path("r-" + std::to_string(c.pages[i]) + ".png");
      EXPECT_EQ(text_member(files->items[i], "path"), want);
      EXPECT_EQ(double(slurp(want).size()), member(files->items[i], "bytes"));
    }
  }
  // A Word export takes one ascending run.
  EXPECT_EQ(export_run(q(pdf) + " --format docx --pages 1,3 -o " + q(path("x.docx"))).status, 2);
  // Pages 1,3 leave a gap and 2,1 run backwards, so both are refused as command line errors, and
  // no file may appear.
  EXPECT_EQ(export_run(q(pdf) + " --format docx --pages 2,1 -o " + q(path("x.docx"))).status, 2);
  EXPECT_FALSE(fs::exists(path("x.docx")));
  EXPECT_EQ(export_run(q(pdf) + " --format gif -o " + q(path("x.gif"))).status, 2);
  EXPECT_EQ(export_run(q(pdf) + " --format jpeg --quality 1.5 -o " + q(path("x.jpg"))).status, 2);
  // Presets are numbered from 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(export_run(q(pdf) + " --format pdf --preset 4 -o " + q(path("x.pdf"))).status, 2);
}

namespace {

// A page holding two photographs of 1200 x 900 pixels drawn 2 x 1.5 inches (600 ppi) and one
// of 72 ppi.
std::string photo_pdf() {
  auto photo = [](int w, int h, int seed) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    std::uint32_t noise = std::uint32_t(seed) * 2654435761u;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Unsigned arithmetic wraps, so a seed gives the same sequence in each run. The top three
        // bits add 0 to 7 to the red ramp, which gives the picture some grain, and different seeds
        // make the three pictures differ.
        noise = noise * 1664525u + 1013904223u;
        const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
        rgb[i] = std::uint8_t((x * 255) / w + int(noise >> 29));
        rgb[i + 1] = std::uint8_t((y * 255) / h);
        rgb[i + 2] = std::uint8_t(((x + y + seed * 40) * 3) & 0xFF);
      }
    std::string jpeg;
    jpeg_encode_memory(rgb.data(), std::uint32_t(w), std::uint32_t(h), 3, JCS_RGB, 95, &jpeg);
    return testpdf::stream_obj("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                   std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                               jpeg);
  };
  // Each cm matrix scales the unit square that an image fills: 144 x 108 points are 2 x 1.5
  // inches, and 1200 pixels over 2 inches are 600 ppi. The third has 100 pixels on 100 points,
  // which is 72 ppi. The photographs become objects 5, 6 and 7 in list order.
  return testpdf::one_page_pdf(
      "<< /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >>",
      "q 144 0 0 108 36 600 cm /A Do Q q 144 0 0 108 300 600 cm /B Do Q q 100 0 0 100 36 300 cm /C Do Q",
      {photo(1200, 900, 1), photo(1200, 900, 2), photo(100, 100, 3)});
}

// Images drawn above 97 ppi in either direction, from pdfimages -list.
int sharp_images(const std::string& pdf) {
  // Errors are discarded, so a missing pdfimages looks like a list without images and gives 0. The
  // caller checks for the tool first.
  const std::string list = testshell::capture("pdfimages -list " + q(pdf) + " 2>/dev/null");
  int n = 0, line_no = 0;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line); ++line_no) {
    if (line_no < 2) continue;  // the header and its rule
    std::istringstream cols(line);
    std::vector<std::string> c;
    for (std::string w; cols >> w;) c.push_back(w);
    // Counted from 0, columns 12 and 13 are x-ppi and y-ppi, as object and ID are two columns of
    // their own. The bound of 97 leaves a little room for rounding above the 96 dpi of preset 3.
    if (c.size() >= 14 && (std::stod(c[12]) > 97 || std::stod(c[13]) > 97)) ++n;
  }
  return n;
}

}  // namespace

TEST_F(ExportCli, CompressedPdfPresetsSaveWithTheirSettings) {
  const std::string pdf = write("photo.pdf", photo_pdf());
  const char* texts[] = {"s=recompress;o=generate;img=false;dpi=0.0;q=0.75",
                         "s=recompress;o=generate;img=true;dpi=300.0;q=0.9",
                         "s=recompress;o=generate;img=true;dpi=150.0;q=0.75",
                         "s=recompress;o=generate;img=true;dpi=96.0;q=0.5"};
  for (int n = 0; n < 4; ++n) {
    const std::string out = path("p" + std::to_string(n) + ".pdf");
    const CliRun r = export_run(q(pdf) + " --format pdf --preset " + std::to_string(n) + " -o " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text_member(r.json, "settings"), texts[n]);
    EXPECT_EQ(member(r.json, "bytes"), double(slurp(out).size()));
    const velowin::JsonValue* compare = velowin::json_find_member(r.json, "compare");
    ASSERT_TRUE(compare && compare->is_object()) << r.out;
    EXPECT_EQ(member(*compare, "page"), 1);
    // Preset 0 has img=false, so the page has to look exactly as before. The other presets may
    // change pixels, so their difference is reported but not bounded here.
    if (n == 0) {
      EXPECT_EQ(member(*compare, "mad"), 0);
      EXPECT_EQ(member(*compare, "share"), 0);
    }
  }
  if (testshell::tool_exists("pdftoppm")) {
    // PPM files are not compressed, so equal files mean equal pixels. The page number is added to
    // the prefix, which gives a-1.ppm and b-1.ppm.
    testshell::capture("pdftoppm -r 50 " + q(pdf) + " " + q(path("a")));
    testshell::capture("pdftoppm -r 50 " + q(path("p0.pdf")) + " " + q(path("b")));
    EXPECT_EQ(slurp(path("a-1.ppm")), slurp(path("b-1.ppm")));
    // Two missing files would also compare equal, so one of them must be shown to hold something.
    EXPECT_FALSE(slurp(path("a-1.ppm")).empty());
  }
  if (testshell::tool_exists("pdfimages")) {
    // The two 600 ppi photographs count and the 72 ppi one does not. This confirms the starting
    // point, without which the check on preset 3 would say nothing.
    EXPECT_EQ(sharp_images(pdf), 2);
    EXPECT_LT(sharp_images(path("p3.pdf")), 2);
  }
  EXPECT_LE(fs::file_size(path("p3.pdf")), fs::file_size(pdf));

  // A named page is saved alone.
  const CliRun one = export_run(q(write("three.pdf", three_pages())) + " --format pdf --pages 2 -o " +
                                q(path("one.pdf")));
  ASSERT_EQ(one.status, 0) << one.err;
  // The comparison names the page by its number in the source, 2, although the saved file holds a
  // single page.
  EXPECT_EQ(member(*velowin::json_find_member(one.json, "compare"), "page"), 2);
  EXPECT_EQ(member(*velowin::json_find_member(one.json, "compare"), "mad"), 0);
  if (testshell::tool_exists("pdfinfo")) {
    const std::string info = testshell::capture("pdfinfo " + q(path("one.pdf")));
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    // The label is 6 characters long. stoi skips the spaces after it and stops at the end of the
    // number.
    EXPECT_EQ(std::stoi(info.substr(at + 6)), 1) << info;
  }
}

// Pictures of several pages wait for the last page outside memory and are then written each as
// the document draws it, with the sizes the report gives, and nothing else left in the folder.
TEST_F(ExportCli, PicturesOfARunAreThePagesOwnAndLeaveNothingBeside) {
  const std::string pdf = write("in.pdf", three_pages());
  fs::create_directory(path("pics"));
  // No range is given, so all three pages are written, as p-1.png to p-3.png.
  const CliRun r = export_run(q(pdf) + " --format png --dpi 40 -o " + q(path("pics/p.png")));
  ASSERT_EQ(r.status, 0) << r.err;
  velo::Error error;
  const auto doc = velo::Document::initWithBytes(three_pages(), &error);
  ASSERT_TRUE(doc) << error.message;
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // renderPagePNG counts pages from 0 and the file names count from 1. The resolution must be
    // the 40 dpi of the run, or the bytes could not match.
    const std::optional<std::string> png = doc->renderPagePNG(page - 1, 40);
    ASSERT_TRUE(png);
    const std::string file = path("pics/p-" + std::to_string(page) + ".png");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pictures into the
    // report.
    EXPECT_TRUE(slurp(file) == *png);
    EXPECT_NE(r.out.find("\"bytes\":" + std::to_string(png->size())), std::string::npos) << r.out;
  }
  // The folder began empty, so three entries mean the pictures alone, with no temporary file left
  // over.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("pics")), fs::directory_iterator()), 3);
}
