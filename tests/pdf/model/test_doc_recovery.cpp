#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "common/deflate.h"
#include "common/shell.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"

using velotest::open_fixture;

TEST(Recovery, HeaderScan) {
  const std::string text =
      "1 0 obj<<>>endobj\n12 0 obj<</Type/Page/MediaBox[0 0 612 792]>>endobj\n"
      "13 0 obj<</Type /Pages /Kids[]>>endobj\n"
      "14 70000 obj << >> endobj\n12345678901 0 obj << >> endobj\n"
      "15 0 objx\n16\t2\r\nobj";
  const auto headers = pdfm::scan_object_headers(text);
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[0].number, 1);
  EXPECT_EQ(headers[1].number, 12);
  EXPECT_EQ(headers[2].number, 13);
  EXPECT_EQ(headers[3].number, 16);
  EXPECT_EQ(headers[3].generation, 2);
  EXPECT_EQ(headers[3].after_obj, text.size());
  EXPECT_TRUE(pdfm::is_page_object(text, headers[1].after_obj, headers[2].after_obj));
  EXPECT_FALSE(pdfm::is_page_object(text, headers[2].after_obj, headers[3].after_obj));
}

TEST(Recovery, PageCheckCases) {
  struct Case {
    const char* text;
    bool page;
  };
  const Case cases[] = {
      {"<< /Type /Page >>", true},
      {"<</Type/Page/Parent 2 0 R>>", true},
      {"<< /Type /Page", true},  // ends exactly at the end
      {"<< /Type /Pages >>", false},
      {"<< /Type /Font /Subtype /Type1 >>", false},
      {"<< /Length 20 >>stream\n/Type /Page\nendstream", false},  // stream data is not searched
      {"<< /Type /XObject /S /Type /Page >>", true},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::string s = c.text;
    EXPECT_EQ(pdfm::is_page_object(s, 0, s.size()), c.page) << c.text;
  }
}

TEST(Recovery, RebuildTextOrdersKidsByObjectNumber) {
  const std::string file =
      "%PDF-1.4\n3 0 obj <</Type/Page>> endobj\n9 0 obj << >> endobj\n7 0 obj <</Type /Page>> endobj\n"
      "5 0 obj <</Type /Page>> endobj\n";
  size_t count = 0;
  const std::string out = pdfm::rebuild_page_tree(file, &count);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(out.compare(0, file.size(), file), 0);
  const std::string tail = out.substr(file.size());
  EXPECT_NE(tail.find("10 0 obj\n<< /Type /Pages /Count 3 /Kids [ 3 0 R 5 0 R 7 0 R ] >>"), std::string::npos) << tail;
  EXPECT_NE(tail.find("11 0 obj\n<< /Type /Catalog /Pages 10 0 R >>"), std::string::npos);
  EXPECT_NE(tail.find("<< /Root 11 0 R /Size 12 >>"), std::string::npos);
  EXPECT_NE(tail.find("%% pdfm: page tree recovered by object scan (CO-931)"), std::string::npos);

  // Only objects numbered 0: nothing to recover. A later non-page definition removes a page.
  EXPECT_EQ(pdfm::rebuild_page_tree("0 0 obj <</Type /Page>> endobj", &count), "");
  EXPECT_EQ(pdfm::rebuild_page_tree("3 0 obj <</Type /Page>> endobj 3 0 obj << >> endobj", &count), "");
}

TEST(Recovery, RebuildCarriesTrailerEntries) {
  const std::string file =
      "3 0 obj <</Type/Page>> endobj\ntrailer\n<< /Size 4 /Root 1 0 R /Info 2 0 R /ID [<00ff> (a\\)b)] "
      "/Encrypt << /Filter /Standard /O (x) >> >>\n";
  size_t count = 0;
  const std::string out = pdfm::rebuild_page_tree(file, &count);
  const std::string tail = out.substr(file.size());
  EXPECT_NE(tail.find("/Root 5 0 R /Size 6 /Info 2 0 R /ID [<00ff> (a\\)b)] /Encrypt << /Filter /Standard /O (x) >> >>"),
            std::string::npos)
      << tail;
}

namespace {

void expect_recovered(const char* name, size_t pages, bool has_info = true) {
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, name);
  ASSERT_TRUE(r.ok) << name << ": " << r.message;
  EXPECT_TRUE(doc.model.tree_recovered) << name;
  EXPECT_TRUE(doc.model.damaged) << name;
  ASSERT_EQ(doc.live_page_count(), pages) << name;
  bool noted = false;
  for (const auto& n : doc.model.notes) noted = noted || n.find("page(s) recovered by scanning") != std::string::npos;
  EXPECT_TRUE(noted) << name;
  // In object-number order: the 612x792 page (object 10) before the 300x300 one (object 12).
  EXPECT_DOUBLE_EQ(doc.page(0).width, 612);
  if (pages > 1) {
    EXPECT_DOUBLE_EQ(doc.page(1).width, 300);
  }
  EXPECT_EQ(doc.page(0).resources().font.count("/F1"), 1u);
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  EXPECT_FALSE(doc.page(0).content->ops.empty());

  // The repaired bytes open on their own, page tree and /Info included.
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("reopen", doc.bytes.data(), doc.bytes.size());
  EXPECT_EQ(QPDFPageDocumentHelper(q).getAllPages().size(), pages);
  QPDFObjectHandle info = q.getTrailer().getKey("/Info");
  if (!has_info) return;
  ASSERT_TRUE(info.isDictionary()) << name;
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Recovered");
}

}  // namespace

TEST(Recovery, CatalogWithoutPages) { expect_recovered("no_pages_key.pdf", 2); }
TEST(Recovery, KidsNotAnArray) {
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "kids_not_array.pdf");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(doc.live_page_count(), 2u);
}
TEST(Recovery, FirstTrailerWinsInQpdf) { expect_recovered("no_pages_key_bad_xref.pdf", 2); }
TEST(Recovery, NoTrailerAtAll) { expect_recovered("no_trailer.pdf", 2, false); }
TEST(Recovery, RedefinedPageDropsOut) { expect_recovered("redefined_page.pdf", 1, false); }

TEST(Recovery, KeepsOutlineOfTheOldCatalog) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "no_pages_key.pdf").ok);
  QPDFObjectHandle root = doc.qpdf->getRoot();
  EXPECT_TRUE(root.getKey("/Outlines").isDictionary());
}

TEST(Recovery, EncryptedFileKeepsEncryptionIdAndInfo) {
  const std::string original = velotest::read_bytes(velotest::fixture_path("enc_aes_no_pages_key.pdf"));
  QPDF before;
  before.setSuppressWarnings(true);
  before.processMemoryFile("before", original.data(), original.size());
  const std::string id1 = before.getTrailer().getKey("/ID").getArrayItem(0).getStringValue();

  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "enc_aes_no_pages_key.pdf");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(doc.model.tree_recovered);
  EXPECT_TRUE(doc.model.source_encrypted);
  ASSERT_EQ(doc.live_page_count(), 2u);
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  bool text = false;
  for (const auto& op : doc.page(0).content->ops) text = text || op.code == pdfc::OpCode::Tj;
  EXPECT_TRUE(text);  // content still decrypts

  QPDF after;
  after.setSuppressWarnings(true);
  after.processMemoryFile("after", doc.bytes.data(), doc.bytes.size());
  EXPECT_TRUE(after.isEncrypted());
  EXPECT_TRUE(after.getTrailer().getKey("/Encrypt").isDictionary());
  EXPECT_EQ(after.getTrailer().getKey("/ID").getArrayItem(0).getStringValue(), id1);
  EXPECT_EQ(after.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Recovered");
}

TEST(Recovery, DamagedEncryptionAndNoPageTree) {
  pdfm::Doc doc;
  const std::string original = velotest::read_bytes(velotest::fixture_path("enc_r2_no_pages_key_u31.pdf"));
  pdfm::OpenResult r = open_fixture(doc, "enc_r2_no_pages_key_u31.pdf");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(doc.model.encryption_damaged);
  EXPECT_TRUE(doc.model.tree_recovered);
  ASSERT_EQ(doc.live_page_count(), 2u);
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  bool text = false;
  for (const auto& op : doc.page(0).content->ops) text = text || op.code == pdfc::OpCode::Tj;
  EXPECT_TRUE(text);
  // Kept in memory: the file is never rewritten under a key that QPDF would not reproduce.
  EXPECT_EQ(doc.bytes, original);
}

TEST(Recovery, HostileScansStayBounded) {
  // Many objects and no stream keyword: the page check must not rescan the rest of the file
  // for every object. Deep nesting in a trailer must not exhaust the stack.
  std::string file;
  for (int i = 1; i <= 200000; ++i) file += std::to_string(i) + " 0 obj << /A 1 >> endobj\n";
  file += "7 0 obj << /Type /Page >> endobj\ntrailer\n<< /Info " + std::string(200000, '[') + " >>\n";
  size_t count = 0;
  const std::string out = pdfm::rebuild_page_tree(file, &count);
  EXPECT_EQ(count, 1u);
  EXPECT_NE(out.find("/Kids [ 7 0 R ]"), std::string::npos);
}

TEST(Recovery, NoTrailerAndAnObjectNumberedAtTheLimit) {
  // A file of three objects and a stray "2147483647 0 obj" standing where a trailer would be;
  // MuPDF opens it as one 10 x 10 page, and so must we.
  const std::string file =
      "%PDF-1.7\n1 0 obj <</Type /Catalog /Pages 2 0 R>>\nendobj\n2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>>\n"
      "endobj\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>\nendobj\n2147483647 0 obj <</Root 1 0 R>>\n"
      "endobj\n";
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, file, "");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(doc.live_page_count(), 1u);
  EXPECT_DOUBLE_EQ(doc.page(0).width, 10);
  EXPECT_DOUBLE_EQ(doc.page(0).height, 10);

  if (!testshell::tool_exists("mutool")) GTEST_SKIP() << "mutool is the referee";
  const std::string dir = testshell::temp_dir("velo-recovery");
  ASSERT_FALSE(dir.empty());
  {
    std::ofstream(dir + "/in.pdf", std::ios::binary) << file;
  }
  const std::string cmd = "mutool draw -q -r 72 -o '" + dir + "/p%d.pnm' '" + dir + "/in.pdf' > /dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  std::string page;
  const bool drawn = testshell::read_file(dir + "/p1.pnm", &page) && !page.empty();
  const bool second = std::filesystem::exists(dir + "/p2.pnm");
  testshell::remove_dir(dir);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(second);
}

TEST(Recovery, PagesOnlyObjectStreamsHold) {
  // No cross-reference data and no trailer; the catalog, the page tree and two pages are in
  // object streams, one raw and one Flate-coded. Object 5 is in a stream and also defined
  // plainly later (a 300-wide page): the plain definition stands.
  auto objstm = [](const std::string& number, const std::vector<std::pair<int, std::string>>& objects, bool flate) {
    std::string header, body;
    for (const auto& [num, text] : objects) {
      header += std::to_string(num) + " " + std::to_string(body.size()) + " ";
      body += text + "\n";
    }
    std::string data = header + body;
    const std::string first = std::to_string(header.size());
    if (flate) data = testzlib::deflate(data);
    return number + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " + first +
           (flate ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream\nendobj\n";
  };
  const std::string file =
      "%PDF-1.5\n" +
      objstm("1", {{2, "<< /Type /Catalog /Pages 3 0 R >>"}, {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"}},
             false) +
      objstm("6", {{4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 100] >>"},
                   {5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] >>"}},
             true) +
      "5 0 obj\n<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 100] >>\nendobj\n";
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, file, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(doc.model.tree_recovered);
  ASSERT_EQ(doc.live_page_count(), 2u);
  EXPECT_DOUBLE_EQ(doc.page(0).width, 200);
  EXPECT_DOUBLE_EQ(doc.page(1).width, 300);

  // A stream that claims a million objects, or one whose data is not there, unpacks nothing.
  for (const std::string& bad : {std::string("1 0 obj\n<< /Type /ObjStm /N 1000000 /First 4 /Length 4 >>\nstream\n"
                                             "4 0 \nendstream\nendobj\n"),
                                 std::string("1 0 obj\n<< /Type /ObjStm /N 1 /First 99 /Length 4 >>\nstream\n"
                                             "4 0 \nendstream\nendobj\n")}) {
    pdfm::Doc d;
    pdfm::OpenResult rr;
    d.open(&rr, "%PDF-1.5\n" + bad, "");
    EXPECT_FALSE(rr.ok);
  }
}
