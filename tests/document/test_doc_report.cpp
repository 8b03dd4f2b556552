// The document's reports: the tolerant helpers, the signature listing and the document report,
// the report checked against pdfinfo, pdffonts, qpdf and pdfsig on corpus files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

#include <qpdf/QPDFObjectHandle.hh>

#include "common/corpus.h"
#include "common/deflate.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/doc_report.h"
#include "foundation/json.h"

namespace {

TEST(ReportHelpers, ReadablePdfDates) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:20230115093000+01'00'", "2023-01-15 09:30:00 +01:00"},
      {"D:20230115093000Z", "2023-01-15 09:30:00 UTC"},
      {"D:20230115093000-05", "2023-01-15 09:30:00 -05:00"},
      {"D:20230115093000+0530", "2023-01-15 09:30:00 +05:30"},
      {"D:20230115093000+5", "2023-01-15 09:30:00"},
      {"D:2023", "2023"},
      {"D:", "D:"},
      {"D:202", "D:202"},
      {"D:2023011", "2023-01"},
      {"D:20230115T10", "2023-01-15"},
      {"yesterday", "yesterday"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pdfd::readable_pdf_date(in), out) << in;
}

TEST(ReportHelpers, SubsetPrefixesBoxesAndMembers) {
  const std::tuple<const char*, bool, const char*> names[] = {
      {"ABCDEF+Helvetica", true, "Helvetica"},
      {"ABCDEf+Helvetica", false, "ABCDEf+Helvetica"},
      {"ABCDE+Helvetica", false, "ABCDE+Helvetica"},
      {"ABCDEF+", false, "ABCDEF+"},
  };
  for (const auto& [name, subset, family] : names) {
    std::string f;
    EXPECT_EQ(pdfd::split_subset_prefix(name, &f), subset) << name;
    EXPECT_EQ(f, family);
  }
  QPDFObjectHandle parent = QPDFObjectHandle::parse("<< /CropBox [0 0 612 792] >>");
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /CropBox [0 0 0 0] /MediaBox [612 792 0 0] >>");
  page.replaceKey("/Parent", parent);
  std::array<double, 4> box{};
  ASSERT_TRUE(pdfd::inherited_box(page, "/CropBox", &box));
  EXPECT_EQ(box, (std::array<double, 4>{0, 0, 612, 792}));
  ASSERT_TRUE(pdfd::inherited_box(page, "/MediaBox", &box));
  EXPECT_EQ(box, (std::array<double, 4>{0, 0, 612, 792}));
  EXPECT_FALSE(pdfd::inherited_box(page, "/BleedBox", &box));

  std::string out = "{";
  bool first = true;
  pdfd::json_member_text(out, first, "none", "");
  pdfd::json_member_int(out, first, "a", -3);
  pdfd::json_member_text(out, first, "empty", "");
  pdfd::json_member_number(out, first, "b", 0.5);
  pdfd::json_member_text(out, first, "c", "q\"");
  EXPECT_EQ(out + "}", "{\"a\":-3,\"b\":0.5,\"c\":\"q\\\"\"}");
}

TEST(ReportSignatures, ByteRangesAreUsableOnlyWhenEveryPairIs) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"[0 100 200]", 100},
      {"[0 100 -5 10]", -1},
      {"[0 0]", 0},
      {"[0 1000 2000 500]", 2500},
      {"[0 1.5]", -1},
      {"[9223372036854775807 1]", -1},
      {"[1 9223372036854775806]", 9223372036854775807},
      {"[7]", -1},
      {"7", -1},
  };
  for (const auto& [range, end] : cases) EXPECT_EQ(pdfd::byte_range_end(QPDFObjectHandle::parse(range)), end) << range;
}

// A form with a signed field whose widget is an unnamed kid on page 2, an unsigned top-level
// field without a name, and a field tree that refers to itself.
std::string signed_form_pdf(const std::string& sigFlags) {
  return doctest_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 8 0 R] " + sigFlags + " >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [6 0 R] >>",
      "<< /FT /Sig /T (Approval) /Kids [6 0 R] /V << /Type /Sig /SubFilter /adbe.pkcs7.detached /Name (Ann Lee) "
      "/M (D:20230115093000Z) /Reason (Agreed) /ByteRange [0 10 20 999999] >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 10 10] /P 4 0 R >>",
      "<< /FT /Sig /Rect [0 0 1 1] >>",
      "<< /T (Loop) /Kids [8 0 R] >>",
  });
}

TEST(ReportSignatures, FieldsAreCountedOnceWithTheirPagesAndCoverage) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(signed_form_pdf("/SigFlags 3"), &e);
  ASSERT_TRUE(doc) << e.message;
  EXPECT_EQ(doc->signaturesJSON(),
            "{\"sigFlags\":3,\"signaturesExist\":true,\"appendOnly\":true,\"count\":1,\"emptyFields\":1,"
            "\"documentLevel\":true,\"fields\":[{\"field\":\"Approval\",\"subFilter\":\"adbe.pkcs7.detached\","
            "\"signer\":\"Ann Lee\",\"date\":\"2023-01-15 09:30:00 UTC\",\"reason\":\"Agreed\",\"page\":2,"
            "\"coveredBytes\":1000019,\"coversWholeFile\":false,\"beyondEndOfFile\":true}]}");
  const std::string only_flags = doctest_pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /SigFlags 2 >> >>",
                                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  auto plain = velo::Document::initWithBytes(only_flags, &e);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->signaturesJSON(), "{}");
}

TEST(DocumentReport, AnOversizedXmpStreamIsNotedAndClaimsNothing) {
  const std::string xmp = "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>";
  auto report_of = [](const std::string& metadata) {
    velo::Error e;
    auto doc = velo::Document::initWithBytes(
        doctest_pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /MarkInfo << /Marked false >> >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", metadata}),
        &e);
    EXPECT_TRUE(doc) << e.message;
    return doc ? doc->documentInfoJSON() : std::string();
  };
  const std::string small = report_of(doctest_pdf::stream_obj("/Type /Metadata /Subtype /XML", xmp));
  EXPECT_NE(small.find("\"xmp\":true,\"pdfa\":\"2B\",\"tagged\":false"), std::string::npos) << small;
  const std::string bomb = report_of(doctest_pdf::stream_obj(
      "/Filter /FlateDecode", testzlib::deflate(xmp + std::string(pdfd::kMaxXmpBytes, ' '), 9)));
  EXPECT_EQ(bomb.find("\"pdfa\""), std::string::npos) << bomb.substr(0, 300);
  EXPECT_NE(bomb.find("\"notes\":[\"the XMP metadata stream is too large\"]"), std::string::npos);
}

// -- Against the referees

std::string tool_output(const std::string& cmd) { return testshell::capture(cmd + " 2>/dev/null"); }

std::string report_of_file(const std::string& path) {
  std::string bytes;
  if (!testshell::read_file(path, &bytes)) return {};
  velo::Error e;
  auto doc = velo::Document::initWithData(bytes, "", &e);
  return doc ? doc->documentInfoJSON() : std::string();
}

TEST(DocumentReport, PagesFontsEncryptionAndSignaturesAsTheRefereesSee) {
  VELO_REQUIRE_CORPUS();
  for (const char* tool : {"pdfinfo", "pdffonts", "qpdf", "pdfsig"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const char* files[] = {"pdfjs/tracemonkey.pdf", "qpdf/enc-R3,V2,O=master.pdf", "qpdf/enc-XI-R6,V5,O=master.pdf",
                         "pdfjs/signed_verified.pdf"};
  for (const char* name : files) {
    const std::string path = testcorpus::corpus_path(name);
    const std::string quoted = "'" + path + "'";
    const std::string report = report_of_file(path);
    ASSERT_FALSE(report.empty()) << name;
    std::smatch m;
    const std::string info = tool_output("pdfinfo " + quoted);
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages: +([0-9]+)"))) << name;
    EXPECT_NE(report.find("\"pageCount\":" + m[1].str() + ","), std::string::npos) << name;

    // pdffonts: name, then "yes"/"no" under emb.
    const std::string fonts = tool_output("pdffonts " + quoted);
    const std::regex row("\\n(\\S+) +.*? (yes|no) +(yes|no) +(yes|no) +\\d+ +\\d+");
    for (auto it = std::sregex_iterator(fonts.begin(), fonts.end(), row); it != std::sregex_iterator(); ++it) {
      const std::string entry = "\"name\":\"" + (*it)[1].str() + "\"";
      const std::size_t at = report.find(entry);
      ASSERT_NE(at, std::string::npos) << name << ": " << entry;
      const std::size_t emb = report.find("\"embedded\":", at);
      EXPECT_EQ(report.compare(emb + 11, 4, (*it)[2].str() == "yes" ? "true" : "fals"), 0) << name << entry;
    }

    const std::string enc = tool_output("qpdf --show-encryption " + quoted);
    if (std::regex_search(enc, m, std::regex("R = ([0-9]+)\\nP = (-?[0-9]+)"))) {
      EXPECT_NE(report.find("\"encryption\":{\"R\":" + m[1].str() + ",\"P\":" + m[2].str() + ","), std::string::npos)
          << name;
    } else {
      EXPECT_EQ(report.find("\"encryption\""), std::string::npos) << name;
    }

    const std::string sig = tool_output("pdfsig " + quoted);
    int signed_count = 0;
    for (std::size_t at = sig.find("Signature #"); at != std::string::npos; at = sig.find("Signature #", at + 1))
      ++signed_count;
    if (signed_count > 0) {
      EXPECT_NE(report.find("\"count\":" + std::to_string(signed_count) + ","), std::string::npos) << name;
    } else {
      EXPECT_EQ(report.find("\"signatures\""), std::string::npos) << name;
    }
  }
}


// The report of the state as it stands, read over every page with nothing kept.
std::string whole_walk(velo::Document& doc) {
  std::lock_guard lock(doc.mutex());
  return pdfd::report_json(pdfd::build_report(*doc.engineDocument(), -1));
}

// The report the palette's worker reads, keeping what it read of each page.
std::string worker_report(velo::Document& doc) {
  const std::atomic<bool> stop{false};
  std::int64_t generation = -1;
  return doc.documentInfoJSONLettingLockersIn(stop, &generation).value_or("-");
}

struct ReportEdit {
  const char* name;
  std::function<bool(velo::Document&)> run;
};

// One 8-bit RGB pixel.
std::string one_pixel_png() {
  std::string png;
  velowin::base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC",
                         png);
  return png;
}

// The report the worker reads after each edit, reading again only the pages the edit changed, is
// the one a walk over every page gives of that state: pages with images shared between them and
// of their own, turned, cropped, given a picture, a stamp and a translucent watermark, pages of
// another file inserted, pages deleted (an image's first page then another), moved and copied,
// undone and redone; and the state saved as a new file, whose images pdfimages lists as the
// report counts them.
TEST(DocumentReport, TheReportAfterEachEditIsTheWholeWalksOfThatState) {
  VELO_REQUIRE_CORPUS();
  auto doc = doctest_pdf::open_bytes(doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/issue5481.pdf")));
  ASSERT_TRUE(doc);
  const std::string shared = doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/issue11878_reduced.pdf"));
  const std::string png = one_pixel_png();
  const ReportEdit edits[] = {
      {"a page turned", [](velo::Document& d) { return d.rotatePages({1}, 90); }},
      {"a page cropped", [](velo::Document& d) { return d.cropPages({2}, 20, 30, 40, 50); }},
      {"a picture placed on a page", [&](velo::Document& d) { return d.placeImage(png, 0, velo::Rect{50, 50, 100, 100}); }},
      {"a stamp on a page", [](velo::Document& d) { return d.addStampOnPage(1, 100, 100, "/Approved", "Approved", 0, 0.5, 0) > 0; }},
      {"a translucent watermark on one page",
       [](velo::Document& d) { return d.addWatermark(3, 3, 0, "DRAFT", 0, 45, 0.5, 6, 0, 0, 7, 48, 1, 0, 0).ok; }},
      {"pages sharing one image inserted",
       [&](velo::Document& d) { return d.insertPages(shared, "", std::nullopt, 1, nullptr, nullptr); }},
      {"the first page deleted", [](velo::Document& d) { return d.deletePages({0}); }},
      {"the first of the inserted pages deleted", [](velo::Document& d) { return d.deletePages({0}); }},
      {"pages moved", [](velo::Document& d) { return d.movePages({9, 10}, 0); }},
      {"a page duplicated", [](velo::Document& d) { return d.duplicatePages({0}); }},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }},
      {"undo again", [](velo::Document& d) { return d.undoRedo(true); }},
      {"undo a third time", [](velo::Document& d) { return d.undoRedo(true); }},
      {"redo", [](velo::Document& d) { return d.undoRedo(false); }},
  };
  std::string before = worker_report(*doc);
  ASSERT_EQ(before, whole_walk(*doc));
  std::set<std::string> seen{before};
  for (const ReportEdit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.run(*doc));
    const std::string walked = worker_report(*doc);
    EXPECT_EQ(walked, whole_walk(*doc));
    seen.insert(walked);
    before = walked;
  }
  // The edits are seen in the report: most give one unlike any before.
  EXPECT_GE(seen.size(), std::size(edits) / 2);

  // Saved as a new file: the same document goes on, its report as before, and the file holds the
  // images the report counts.
  velo::Error error;
  const std::optional<std::string> saved = doc->assembleWithOptions(velo::SaveRequest{}, &error);
  ASSERT_TRUE(saved) << error.message;
  doc->markSaved();
  const std::string after_save = worker_report(*doc);
  EXPECT_EQ(after_save, whole_walk(*doc));
  if (!testshell::tool_exists("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  const std::string dir = testshell::temp_dir("velo-report-saved");
  const std::string path = dir + "/saved.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << *saved;
  }
  // page num type width height color comp bpc enc interp object ID ...: distinct objects of images.
  const std::string listed = tool_output("pdfimages -list '" + path + "'");
  testshell::remove_dir(dir);
  std::set<std::string> objects;
  const std::regex row("\\n +\\d+ +\\d+ +image +\\d+ +\\d+ +\\S+ +\\d+ +\\d+ +\\S+ +\\S+ +(\\d+) +(\\d+)");
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), row); it != std::sregex_iterator(); ++it)
    objects.insert((*it)[1].str() + " " + (*it)[2].str());
  velowin::JsonValue report;
  ASSERT_TRUE(velowin::json_parse(after_save, &report, nullptr));
  const velowin::JsonValue* images = velowin::json_find_member(report, "images");
  ASSERT_TRUE(images);
  EXPECT_EQ(velowin::json_find_member(*images, "count")->number, double(objects.size())) << listed;
}

// The distinct image objects that pdfimages lists as drawn (soft masks apart), "num gen" each.
std::set<std::string> listed_image_objects(const std::string& path) {
  const std::string listed = tool_output("pdfimages -list '" + path + "'");
  std::set<std::string> objects;
  const std::regex row("\\n +\\d+ +\\d+ +image +\\d+ +\\d+ +\\S+ +\\d+ +\\d+ +\\S+ +\\S+ +(\\d+) +(\\d+)");
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), row); it != std::sregex_iterator(); ++it)
    objects.insert((*it)[1].str() + " " + (*it)[2].str());
  return objects;
}

double report_number(const std::string& json, const char* object, const char* member) {
  velowin::JsonValue report;
  if (!velowin::json_parse(json, &report, nullptr)) return -1;
  const velowin::JsonValue* o = velowin::json_find_member(report, object);
  const velowin::JsonValue* m = o ? velowin::json_find_member(*o, member) : nullptr;
  return m ? m->number : -1;
}

// The file's report from the worker is the whole walk's; after its second page is turned the
// worker reads that page alone, still giving the whole walk's report, with `images` images.
void expect_a_turn_read_alone(const std::string& bytes, double images) {
  auto doc = doctest_pdf::open_bytes(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(worker_report(*doc), whole_walk(*doc));
  ASSERT_TRUE(doc->rotatePages({1}, 90));
  const std::int64_t read_before = doc->infoPagesRead();
  const std::string turned = worker_report(*doc);
  EXPECT_EQ(doc->infoPagesRead() - read_before, 1);
  EXPECT_EQ(turned, whole_walk(*doc));
  EXPECT_EQ(report_number(turned, "images", "count"), images);
}

// Images drawn by forms, forms inside forms and forms that two pages share count as pdfimages
// sees them, each object once, and so do the forms' graphics states; a form naming itself or the
// form that drew it in its resources ends nothing. After a page is turned the worker reads that
// page alone and gives the whole walk's report.
TEST(DocumentReport, ImagesAndGraphicsStatesInsideFormsAreCounted) {
  if (!testshell::tool_exists("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  const std::string dir = testshell::temp_dir("velo-report-forms");
  const std::string fixture = dir + "/images-in-forms.pdf";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/document/make_images_in_forms.py' '" + fixture +
                         "'").c_str()),
            0);
  std::vector<std::string> files{fixture};
  if (std::filesystem::is_directory(VELO_CORPUS_DIR))
    for (const char* name : {"qpdf/nested-form-xobjects.pdf", "qpdf/shared-form-images-merged.pdf", "pdfjs/tracemonkey.pdf"})
      files.push_back(testcorpus::corpus_path(name));
  for (const std::string& path : files) {
    const std::string report = report_of_file(path);
    const std::set<std::string> objects = listed_image_objects(path);
    EXPECT_GE(objects.size(), 3u) << path;
    EXPECT_EQ(report_number(report, "images", "count"), double(objects.size())) << path;
  }
  const std::string report = report_of_file(fixture);
  EXPECT_EQ(report_number(report, "images", "withAlpha"), 1);
  EXPECT_EQ(report_number(report, "transparency", "constantAlpha"), 1);
  EXPECT_NE(report.find("\"blendModes\":[\"Multiply\"]"), std::string::npos) << report;

  std::string bytes;
  ASSERT_TRUE(testshell::read_file(fixture, &bytes));
  testshell::remove_dir(dir);
  expect_a_turn_read_alone(bytes, 3);
}

// The image objects the referees list, "num gen" each: those pdfimages sees drawn (annotations'
// appearances and soft masks' groups included, inline images and soft masks apart) and those
// mutool names through the pages' resources (tiling patterns and Type 3 fonts included).
std::set<std::string> referee_image_objects(const std::string& path) {
  std::set<std::string> objects;
  const std::string listed = tool_output("pdfimages -list '" + path + "'");
  const std::regex row("\\n +\\d+ +\\d+ +(?:image|stencil) +\\d+ +\\d+ +\\S+ +\\d+ +\\d+ +\\S+ +\\S+ +(\\d+) +(\\d+)");
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), row); it != std::sregex_iterator(); ++it)
    objects.insert((*it)[1].str() + " " + (*it)[2].str());
  // mutool info: "Images (N):" then one line per use ending "(num gen R)", until a blank line.
  const std::string info = tool_output("mutool info '" + path + "'");
  const std::size_t at = info.find("\nImages (");
  if (at == std::string::npos) return objects;
  const std::size_t end = info.find("\n\n", at + 1);
  const std::string section = info.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const std::regex use("\\((\\d+) (\\d+) R\\)[ \\t]*(?=\\n|$)");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), use); it != std::sregex_iterator(); ++it)
    objects.insert((*it)[1].str() + " " + (*it)[2].str());
  return objects;
}

// Images reached through tiling patterns, the forms a pattern draws, Type 3 fonts, soft masks'
// groups and annotations' appearances count as the referees list them, each object once; a
// colour space named in a form's own resources counts for its page. Inline images are not image
// objects of the resources and are left out.
TEST(DocumentReport, ImagesOfPatternsAndAppearancesCountAsTheRefereesList) {
  for (const char* tool : {"pdfimages", "mutool"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string dir = testshell::temp_dir("velo-report-beyond");
  const std::string fixture = dir + "/images-beyond-forms.pdf";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/document/make_images_beyond_forms.py' '" +
                         fixture + "'").c_str()),
            0);
  struct Case {
    std::string path;
    const char* why;
  };
  std::vector<Case> cases{{fixture, "patterns, a pattern's form, a shared appearance"}};
  if (std::filesystem::is_directory(VELO_CORPUS_DIR))
    for (const Case& c : std::initializer_list<Case>{
             {"pdfjs/firefox_stamp.pdf", "an image in a stamp's appearance only"},
             {"pdfjs/tracemonkey_annotation_on_page_8.pdf", "images in forms, one in an appearance"},
             {"pdfjs/issue9017_reduced.pdf", "an image in a soft mask's group only"},
             {"pdfjs/issue12798_page1_reduced.pdf", "images in soft masks' groups"},
             {"pdfjs/bug1011159.pdf", "image masks drawn by a Type 3 font's glyphs"},
             {"pdfjs/bug1795263.pdf", "images in tiling patterns, inline images beside them"}})
      cases.push_back({testcorpus::corpus_path(c.path), c.why});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.why);
    const std::set<std::string> objects = referee_image_objects(c.path);
    EXPECT_GE(objects.size(), 1u);
    EXPECT_EQ(report_number(report_of_file(c.path), "images", "count"), double(objects.size()));
  }

  const std::string report = report_of_file(fixture);
  EXPECT_EQ(report_number(report, "images", "count"), 4) << report;
  // The appearance's translucent state once, though two pages' annotations share it.
  EXPECT_EQ(report_number(report, "transparency", "constantAlpha"), 1);
  EXPECT_NE(report.find("{\"family\":\"Separation\",\"components\":1,\"detail\":\"FormSpot\",\"pages\":1,"
                        "\"fromImage\":false}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"detail\":\"FormSpot\",\"pages\":1,\"fromImage\":true}"), std::string::npos) << report;
  // pdfimages lists the inline image the report leaves out.
  EXPECT_NE(tool_output("pdfimages -list '" + fixture + "'").find("[inline]"), std::string::npos);

  // A turn of the page with the Type 3 font and the shared appearance reads that page alone.
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(fixture, &bytes));
  testshell::remove_dir(dir);
  expect_a_turn_read_alone(bytes, 4);

  // A stamp taken off its page takes its appearance's image with it; undone, it brings it back.
  if (!std::filesystem::is_directory(VELO_CORPUS_DIR)) return;
  auto stamped = doctest_pdf::open_bytes(doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/firefox_stamp.pdf")));
  ASSERT_TRUE(stamped);
  const ReportEdit edits[] = {
      {"opened", [](velo::Document&) { return true; }},
      {"the stamp deleted", [](velo::Document& d) { return d.deleteAnnotation(0, 24); }},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }},
  };
  const double images[] = {1, 0, 1};
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    SCOPED_TRACE(edits[i].name);
    ASSERT_TRUE(edits[i].run(*stamped));
    const std::string walked = worker_report(*stamped);
    EXPECT_EQ(walked, whole_walk(*stamped));
    EXPECT_EQ(report_number(walked, "images", "count"), images[i]);
  }
}

// After an edit of one page of a long document the report reads that page alone: every other
// page is counted from what the report before read of it.
TEST(DocumentReport, AfterAnEditOfOnePageTheReportReadsThatPage) {
  std::vector<std::string> resources, contents;
  for (int p = 0; p < 300; ++p) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /VeloFace" + std::to_string(p % 7) +
                        " >> >> /ColorSpace << /CS0 [/Separation /Spot" + std::to_string(p % 5) +
                        " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>] >>"
                        " /ExtGState << /G0 << /ca 0.5 >> >> >>");
    contents.push_back("BT /F1 9 Tf 72 720 Td (page " + std::to_string(p) + ") Tj ET");
  }
  auto doc = doctest_pdf::open_bytes(doctest_pdf::pages_pdf(resources, contents));
  ASSERT_TRUE(doc);
  const std::string png = one_pixel_png();
  struct Step {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::int64_t read;  // pages the report after it reads
  };
  const Step steps[] = {
      {"opened", [](velo::Document&) { return true; }, 300},
      {"nothing done", [](velo::Document&) { return true; }, 0},
      {"a page turned", [](velo::Document& d) { return d.rotatePages({150}, 90); }, 1},
      {"a picture placed on a page", [&](velo::Document& d) { return d.placeImage(png, 40, velo::Rect{0, 0, 50, 50}); }, 1},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }, 1},
      {"a page duplicated", [](velo::Document& d) { return d.duplicatePages({20}); }, 1},
      {"a page deleted", [](velo::Document& d) { return d.deletePages({7}); }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.run(*doc));
    const std::int64_t read_before = doc->infoPagesRead();
    const std::string report = worker_report(*doc);
    EXPECT_EQ(doc->infoPagesRead() - read_before, s.read);
    EXPECT_EQ(report, whole_walk(*doc));
  }
}

}  // namespace
