// The document's reports: the tolerant helpers, the signature listing and the document report,
// the report checked against pdfinfo, pdffonts, qpdf and pdfsig on corpus files.
#include <gtest/gtest.h>

#include <regex>

#include <qpdf/QPDFObjectHandle.hh>

#include "common/corpus.h"
#include "common/deflate.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/doc_report.h"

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

}  // namespace
