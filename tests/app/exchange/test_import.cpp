// Recognising and converting other files (fixtures from make_import_fixtures.py, converted by the
// real document host and judged by pdfinfo), the dialog filters, Save As names and the wheel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "app/exchange/engine/import.h"
#include "foundation/translations.h"
#include "exchange_fixture.h"

namespace {

using veloui::ImportKind;

// Feeds small inputs to the import code and pins what comes back: the kind of a file, the PDF made
// from it, or the exact sentence that refuses it. The first test needs just a name and some bytes,
// while the ImportFiles tests share one temporary folder that a Python script fills once, and are
// skipped when that fails. They pass each file as a path plus its content, and count the pages of
// any resulting PDF with an outside tool. The remaining tests work on plain values: box fitting,
// dialog lists, name handling and wheel arithmetic.
TEST(ImportProbe, ContentBeatsTheName) {
  const std::string png_sig("\x89PNG\r\n\x1a\n", 8);
  // The rows come in pairs around a limit. 1019 spaces plus the five bytes of "%PDF-" end at byte
  // 1024 and count as a PDF; one more space and the name decides. A signature cut to 7 bytes also
  // falls back to the name. The literals are split after \x18 because the f of "ftyp" would
  // otherwise be read as another hex digit.
  struct Case {
    const char* path;
    std::string bytes;
    ImportKind kind;
    const char* kind_text;
  } cases[] = {
      {"photo.jpg", png_sig + "rest", veloui::kImportRaster, "png"},
      {"a.pdf", png_sig + "rest", veloui::kImportRaster, "png"},
      {"a.txt", "junk\n%PDF-1.7\n", veloui::kImportPdf, "pdf"},
      {"a.RTF", "plain", veloui::kImportRichText, "rtf"},
      {"noext", "hello", veloui::kImportUnsupported, ""},
      {"scan.TIFF", "plain", veloui::kImportRaster, "tiff"},
      {"short.png", png_sig.substr(0, 7), veloui::kImportRaster, "png"},
      {"x.gif", "GIF88a....", veloui::kImportRaster, "gif"},
      {"x.bin", "GIF89a....", veloui::kImportRaster, "gif"},
      {"drawing.ai", "%PDF-1.7\n", veloui::kImportIllustrator, "pdf"},
      {"drawing.pdf", "%PDF-1.7\n", veloui::kImportPdf, "pdf"},
      {"notes.txt", std::string(1019, ' ') + "%PDF-", veloui::kImportPdf, "pdf"},
      {"notes.txt", std::string(1020, ' ') + "%PDF-", veloui::kImportUnsupported, "txt"},
      {"a.docx", "PK\x03\x04" + std::string(30, 'z') + "word/document.xml", veloui::kImportWord, "docx"},
      {"a.docx", "PK\x03\x04" + std::string(30, 'z'), veloui::kImportUnsupported, "docx"},
      {"art.eps", "%!PS-Adobe", veloui::kImportPostScript, "eps"},
      {"art.eps", png_sig, veloui::kImportRaster, "png"},
      {"letter.rtf", "{\\rtf1 hello", veloui::kImportRichText, "rtf"},
      {"pic.heic", std::string("\0\0\0\x18" "ftypmif1", 12), veloui::kImportRaster, "heic"},
      {"movie.mp4", std::string("\0\0\0\x18" "ftypisom", 12) + "<svg", veloui::kImportSvg, "svg"},
      {"x.psd", "8BPS....", veloui::kImportPhotoshop, "psd"},
      {".pdf", "", veloui::kImportPdf, "pdf"},
      {"noext", "", veloui::kImportUnsupported, ""},
  };
  for (const Case& c : cases) {
    const veloui::ImportProbe p = veloui::classify_import_file(c.path, c.bytes);
    // The byte count tells apart rows that share a path, such as the two notes.txt rows with 1024
    // and 1025 bytes.
    EXPECT_EQ(p.kind, c.kind) << c.path << " " << c.bytes.size();
    EXPECT_EQ(p.kind_text, c.kind_text) << c.path;
  }
  // The dot in the folder "a.b" must not count, and a name that ends in a dot has no extension;
  // "d/name." would be the wrong answer for the second path.
  EXPECT_EQ(veloui::file_name_extension_lower("C:\\a.b\\Scan.TIFF"), "tiff");
  EXPECT_EQ(veloui::file_name_extension_lower("dir.d/name."), "");
}

// GoogleTest builds a new object of this class for each test, so what the tests share, the folder
// and the ready flag, has to be static.
class ImportFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new exfix::TempDir("import-fixtures");
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/app/exchange/make_import_fixtures.py";
    // The access check comes first, so no shell is started when the interpreter is absent. The
    // single quotes keep paths with spaces in one piece. A non-zero exit of the script leaves
    // ready_ false.
    ready_ = ::access("/usr/bin/python3", X_OK) == 0 &&
             std::system(("/usr/bin/python3 '" + script + "' '" + dir_->path() + "'").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    // Runs once, after the last test of the class; the null keeps a freed pointer from staying
    // behind in the static.
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the bodies may take the fixture
    // files for granted.
    if (!ready_) GTEST_SKIP() << "the import fixtures could not be made (python3 with PIL)";
  }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static std::string bytes(const std::string& name) { return testshell::slurp(file(name)); }
  // A page count by pdfinfo of PDF bytes.
  static int pages_of(const std::string& pdf) {
    // One fixed name serves every call, so a fixture must not be called probe.pdf.
    const std::string path = dir_->file("probe.pdf");
    testshell::spit(path, pdf);
    return exfix::pdfinfo_pages(path);
  }
  static exfix::TempDir* dir_;
  static bool ready_;
};

exfix::TempDir* ImportFiles::dir_ = nullptr;
bool ImportFiles::ready_ = false;

// Status 1 comes with PDF bytes, status 2 with a title and a message for the user. The messages
// are compared in full where the wording is fixed, so a change of text has to be made here too.
TEST_F(ImportFiles, ConvertsOrRefusesEachKindWithItsSentence) {
  veloui::VeloDocumentHost host;
  // Carried through all the calls below as the memory of whether the Word notice was shown. The
  // picture and the drawing must leave it false, or the first letter.docx call would show no
  // notice.
  bool notice = false;
  veloui::ImportResult r = veloui::import_file_as_pdf(host, file("photo.jpg"), bytes("photo.jpg"), &notice);
  EXPECT_EQ(r.status, 1) << r.message;
  EXPECT_EQ(r.name, "photo");
  EXPECT_EQ(pages_of(r.pdf_bytes), 1);

  r = veloui::import_file_as_pdf(host, file("drawing.svg"), bytes("drawing.svg"), &notice);
  EXPECT_EQ(r.status, 1) << r.message;
  EXPECT_EQ(pages_of(r.pdf_bytes), 1);

  // The Word fixture is optional: without it this block is passed over and the other kinds are
  // still checked.
  if (std::filesystem::exists(file("letter.docx"))) {
    r = veloui::import_file_as_pdf(host, file("letter.docx"), bytes("letter.docx"), &notice);
    EXPECT_EQ(r.status, 1) << r.message;
    EXPECT_GE(pages_of(r.pdf_bytes), 1);
    EXPECT_TRUE(r.show_notice);
    EXPECT_EQ(r.notice_title, "Imported with the built-in converter");
    // rfind with position 0 equal to 0 means "starts with", so further text may follow this
    // sentence.
    EXPECT_EQ(r.notice_message.rfind("Layout may differ from Word: complex tables, embedded objects and some fonts are "
                                     "approximated by the built-in converter.",
                                     0),
              0u);
    EXPECT_TRUE(notice);
    // The notice comes once per run.
    r = veloui::import_file_as_pdf(host, file("letter.docx"), bytes("letter.docx"), &notice);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.show_notice);
  }

  r = veloui::import_file_as_pdf(host, file("notword.zip"), bytes("notword.zip"), &notice);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.title, "Could not open this file");
  EXPECT_EQ(r.message,
            "“notword.zip” is not a PDF document, an image, or a Word document, so there is nothing to open. The file on "
            "disk was left untouched.");
  r = veloui::import_file_as_pdf(host, file("art.eps"), bytes("art.eps"), &notice);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.message,
            "“art.eps” is a PostScript drawing (EPS/PS). Converting PostScript is not available in this version. The "
            "file on disk was left untouched.");
  // Empty bytes count as a file that could not be read, even though the name alone would make it a
  // picture.
  r = veloui::import_file_as_pdf(host, "/x/empty.png", "", &notice);
  EXPECT_EQ(r.message, "The file “empty.png” could not be read.");
  // In other languages the name stands inside the sentence, in that language's quotation marks.
  for (const auto& [language, sentence] : std::vector<std::pair<const char*, const char*>>{
           {"de", "Die Datei \xE2\x80\x9E" "empty.png\xE2\x80\x9C konnte nicht gelesen werden."},
           {"ja", "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x80\x8C" "empty.png"
                  "\xE3\x80\x8D\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B"
                  "\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"}}) {
    // The language is global state. It goes back to English inside the loop because the checks
    // after it expect English, and EXPECT_EQ does not leave the function on a failure, so the
    // reset is still reached.
    veloui::set_ui_language(language);
    EXPECT_EQ(veloui::import_file_as_pdf(host, "/x/empty.png", "", &notice).message, sentence) << language;
    veloui::set_ui_language("en");
  }
  r = veloui::import_file_as_pdf(host, file("broken.png"), bytes("broken.png"), &notice);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.message.rfind("“broken.png”: ", 0), 0u);
  EXPECT_NE(r.message.find("The file on disk was left untouched."), std::string::npos);
  // Guards against the closing sentence being added twice, once by the inner message and once by
  // the wrapper around it.
  EXPECT_EQ(r.message.find("untouched. The file on disk"), std::string::npos) << r.message;
}

TEST_F(ImportFiles, ThreeDroppedPicturesOneBrokenMakeTwoPages) {
  // Paths and contents are matched by position. The broken picture stands in the middle to show
  // that a failure neither stops the batch nor costs the pages after it.
  const std::vector<std::string> paths = {file("a.png"), file("broken.png"), file("b.png")};
  const veloui::ImportBatch batch =
      veloui::import_images_as_pdf(paths, {bytes("a.png"), bytes("broken.png"), bytes("b.png")});
  EXPECT_EQ(batch.page_count, 2);
  EXPECT_EQ(pages_of(batch.pdf_bytes), 2);
  EXPECT_EQ(batch.name, "a");
  // The failed list keeps full paths, while the message shows just the file name.
  EXPECT_EQ(batch.failed, (std::vector<std::string>{file("broken.png")}));
  EXPECT_EQ(batch.title, "Could not open this file");
  EXPECT_EQ(batch.message,
            "“broken.png” could not be converted into a PDF page.\n\nThe files on disk were left untouched.");
  // Three paths but two contents: y.png has no bytes and so counts as failed, next to x.docx,
  // which is no picture. With two failures the title and message change to the plural form with a
  // list.
  const veloui::ImportBatch two = veloui::import_images_as_pdf({file("a.png"), file("x.docx"), file("y.png")},
                                                               {bytes("a.png"), "PK\x03\x04 nothing"});
  EXPECT_EQ(two.page_count, 1);
  EXPECT_EQ(two.title, "Some files could not be opened");
  EXPECT_EQ(two.message,
            "These files could not be converted into PDF pages:\n• x.docx\n• y.png\n\nThe files on disk were left "
            "untouched.");
}

TEST_F(ImportFiles, GraphicsArePreparedForPlacing) {
  veloui::VeloDocumentHost host;
  // Status 0 marks a picture that needs no conversion. Its kind is "png" although the name ends in
  // jpg.
  veloui::PlaceSource s = veloui::prepare_graphic_for_placing(host, file("photo.jpg"), bytes("photo.jpg"));
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.kind_text, "png");
  // Status 1 marks a graphic turned into a PDF, and the kind names the result, not the source.
  s = veloui::prepare_graphic_for_placing(host, file("drawing.svg"), bytes("drawing.svg"));
  EXPECT_EQ(s.status, 1) << s.message;
  EXPECT_EQ(s.kind_text, "pdf");
  s = veloui::prepare_graphic_for_placing(host, file("art.eps"), bytes("art.eps"));
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.message,
            "“art.eps” is a PostScript drawing (EPS/PS), and converting PostScript is not available in this version, "
            "so it cannot be placed. The document was left unchanged.");
  s = veloui::prepare_graphic_for_placing(host, file("notword.zip"), bytes("notword.zip"));
  EXPECT_EQ(s.message,
            "A PDF document can place PNG, JPEG, TIFF and raster images, SVG, PDF and Illustrator files; “notword.zip” "
            "is none of those.");
  s = veloui::prepare_graphic_for_placing(host, "/x/gone.png", "");
  EXPECT_EQ(s.message, "“gone.png” could not be read.");
}

TEST(ImportFit, ShrinksNeverEnlargesAndCentres) {
  double x = 0, y = 0, w = 0, h = 0;
  // The box comes first, then the content. The scale is the smallest of 612/1224, 792/792 and 1,
  // here 0.5, which gives 612 x 396 and leaves (792 - 396) / 2 = 198 above and below.
  ASSERT_TRUE(veloui::fit_into_box(612, 792, 1224, 792, &x, &y, &w, &h));
  EXPECT_DOUBLE_EQ(w, 612);
  EXPECT_DOUBLE_EQ(h, 396);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 198);
  // Content smaller than the box keeps its size, since the scale stops at 1: x is (612 - 100) / 2
  // = 256.
  ASSERT_TRUE(veloui::fit_into_box(612, 792, 100, 50, &x, &y, &w, &h));
  EXPECT_DOUBLE_EQ(w, 100);
  EXPECT_DOUBLE_EQ(x, 256);
  // 600 x 300 px at 300 dpi is 144 x 72 pt; 6000 x 3000 px at 72 dpi is scaled by 0.102.
  ASSERT_TRUE(veloui::fit_into_box(612, 792, 144, 72, &x, &y, &w, &h));
  EXPECT_DOUBLE_EQ(x, 234);
  EXPECT_DOUBLE_EQ(y, 360);
  ASSERT_TRUE(veloui::fit_into_box(612, 792, 6000, 3000, &x, &y, &w, &h));
  // 0.102 has no exact binary form, unlike the 0.5 and 1 above, hence the small tolerance.
  EXPECT_NEAR(w, 612, 1e-9);
  EXPECT_NEAR(h, 306, 1e-9);
  EXPECT_NEAR(y, 243, 1e-9);
  // The outputs are optional; with none given the call just tells whether a fit exists.
  EXPECT_TRUE(veloui::fit_into_box(612, 792, 100, 50, nullptr, nullptr, nullptr, nullptr));
  // A zero or not-a-number size has no usable scale and is refused.
  EXPECT_FALSE(veloui::fit_into_box(612, 792, 0, 50, &x, &y, &w, &h));
  EXPECT_FALSE(veloui::fit_into_box(612, std::nan(""), 10, 50, &x, &y, &w, &h));
}

TEST(DialogFilters, ListsPatternsNamesAndCompressionChoices) {
  const auto open = veloui::open_dialog_filters();
  // Must stop the test on a mismatch, because the entries are indexed up to 6 below.
  ASSERT_EQ(open.size(), 7u);
  EXPECT_EQ(veloui::filter_display_text(open[1]), "PDF Documents (*.pdf *.ai)");
  EXPECT_EQ(veloui::filter_display_text(open[6]), "All Files (*.*)");
  const std::string all = veloui::filter_patterns(open[0]);
  EXPECT_EQ(all.rfind("*.pdf *.ai *.png *.jpg *.jpeg", 0), 0u);
  EXPECT_EQ(all.substr(all.size() - 12), "*.rtf *.rtfd");
  EXPECT_EQ(veloui::graphic_dialog_filters()[2].extensions, (std::vector<std::string>{"svg", "pdf", "ai"}));
  // The path wins over the title when both are given. Outer spaces go, and just the last extension
  // is replaced, so "report.final" survives.
  EXPECT_EQ(veloui::suggested_pdf_name("", "  report.final.docx "), "report.final.pdf");
  EXPECT_EQ(veloui::suggested_pdf_name("", ""), "Untitled.pdf");
  EXPECT_EQ(veloui::suggested_pdf_name("/docs/scan.png", "other"), "scan.pdf");
  EXPECT_EQ(veloui::folder_of("/docs/x.pdf"), "/docs");
  EXPECT_EQ(veloui::folder_of("x.pdf"), "");
  // A file directly under the root gives an empty folder, the same answer as a bare name.
  EXPECT_EQ(veloui::folder_of("/x.pdf"), "");
  // 123 lies 27 from both 96 and 150, so this is a tie as well and yields the lower index.
  EXPECT_EQ(veloui::nearest_dpi_index(123), 1);
  EXPECT_EQ(veloui::nearest_dpi_index(84), 0) << "a tie goes to the earlier index";
  EXPECT_EQ(veloui::nearest_dpi_index(200), 2);
  EXPECT_EQ(veloui::nearest_quality_index(0.62), 1);
  EXPECT_EQ(veloui::nearest_dpi_index(10000), 4);
  EXPECT_EQ(veloui::nearest_quality_index(std::nan("")), 2);
  // None of the three indexes is in range. Each falls back to a default instead of the nearest
  // end: the dpi is 150, not the last entry, 600.
  const veloui::SaveCompressionChoice c = veloui::make_compression_choice(5, -1, 7);
  EXPECT_EQ(c.mode, 0);
  EXPECT_DOUBLE_EQ(c.quality, 0.75);
  EXPECT_DOUBLE_EQ(c.dpi, 150);
  EXPECT_EQ(veloui::dpi_labels(), (std::vector<std::string>{"72 dpi", "96 dpi", "150 dpi", "300 dpi", "600 dpi"}));
  EXPECT_EQ(veloui::quality_labels().size(), 4u);
  EXPECT_EQ(veloui::compression_mode_labels().size(), 3u);
  EXPECT_EQ(veloui::folder_of("/a\\b/c\\d.pdf"), "/a\\b") << "a backslash is part of a Linux name";
  EXPECT_EQ(veloui::quoted_file_message("/d/a\\b.pdf", "x"), "“a\\b.pdf”: x");
}

TEST(WheelSteps, ZoomFactorsAndScrollDistances) {
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, false, 1, 3).zoom_factor, 1.1);
  // Two notches of 120 downwards divide by 1.1 twice, so the factor is 1 / 1.21.
  EXPECT_NEAR(veloui::wheel_action(-240, false, 1, 3).zoom_factor, 1 / 1.21, 1e-12);
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, false, 0, 3).dy, 48);
  // A line count of -1 or 0 acts like 3 lines of 16, which is 48. A count of 25 is cut to 160, the
  // distance of ten lines.
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, false, 0, -1).dy, 48);
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, false, 0, 0).dy, 48);
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, false, 0, 25).dy, 160);
  // With the flag set the distance moves to dx and its sign turns; mode 2 on the next line also
  // uses dx but keeps the sign.
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, true, 0, 3).dx, -48);
  EXPECT_DOUBLE_EQ(veloui::wheel_action(120, false, 2, 3).dx, 48);
  // No movement means no zoom even in the zoom mode, and the factor stays at a neutral 1.
  const veloui::WheelAction none = veloui::wheel_action(0, false, 1, 3);
  EXPECT_FALSE(none.zoom);
  EXPECT_EQ(none.zoom_factor, 1.0);
  EXPECT_EQ(veloui::wheel_mode(0, false), 0u);
  EXPECT_EQ(veloui::wheel_mode(veloui::kMkControl | veloui::kMkShift, false), 3u);
  EXPECT_EQ(veloui::wheel_mode(0, true), 1u);
}

}  // namespace
