/*
 * Checks the writer that saves edits by appending an update behind the opened file's bytes. Most
 * tests open a built PDF, commit edits through the journal and call save_checked, which assembles
 * the update and validates it against the model; the appended text, the statistics or a fresh qpdf
 * reading are then compared with what the edit should produce. The expected object numbers follow
 * from pages_file, which puts page record i at object 3 + 2i with its content right behind it.
 * Refusals call assemble_incremental directly, because save_checked expects success, and a few
 * tests feed the parsing and formatting functions by hand.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "save_test_util.h"

using namespace savetest;

namespace {

// Objects: 1 catalog, 2 pages, 3 page + 4 content, 5 page + 6 content, ...
std::string pages_file(int n) {
  std::vector<std::string> res, content;
  for (int i = 0; i < n; ++i) {
    res.push_back("<< >>");
    // The line ends at x = 10 on the first page, 20 on the second and so on, so the contents can
    // be told apart.
    content.push_back("0 0 m " + std::to_string(10 * (i + 1)) + " 10 l S");
  }
  // With no extra objects, n pages fill the numbers 1 to 2n + 2, and the first new object of an
  // update is 2n + 3: 7 for two pages.
  return testpdf::pages_pdf(res, content);
}

// The page objects of the reopened file, in page order.
std::vector<QPDFObjectHandle> reopened_pages(QPDF& q, const std::string& bytes) {
  // The caller supplies q because the returned handles depend on it. The bytes must stay alive as
  // well, since qpdf reads from that buffer.
  q.processMemoryFile("test", bytes.data(), bytes.size());
  std::vector<QPDFObjectHandle> out;
  for (auto& p : QPDFPageDocumentHelper(q).getAllPages()) out.push_back(p.getObjectHandle());
  return out;
}

// Checks that the opened file is the unchanged prefix of the saved one and returns what was
// appended. Saved bytes shorter than the original make substr throw.
std::string tail_after(const std::string& bytes, const std::string& original) {
  EXPECT_EQ(bytes.compare(0, original.size(), original), 0);
  return bytes.substr(original.size());
}

}  // namespace

TEST(Incremental, RotatedStoredPageIsTheOnlyObject) {
  pdfm::Doc doc;
  const std::string original = pages_file(2);
  ASSERT_TRUE(open_bytes(doc, original));
  // Record 1 is the second page, object 5, so the update is expected to begin with that object.
  rotate(doc, 1, 90);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  const std::string tail = tail_after(bytes, original);
  EXPECT_EQ(r.stats.tier, 2);
  EXPECT_FALSE(r.stats.xref_stream);
  EXPECT_EQ(r.stats.objects_appended, 1);
  EXPECT_EQ(r.stats.pages_rotated, 1);
  // Own keys in key order, then /Parent and /Rotate; nothing inherited to add.
  EXPECT_EQ(tail.substr(0, tail.find("\nendobj")),
            "5 0 obj\n<< /Contents 6 0 R /MediaBox [ 0 0 612 792 ] /Resources << >> /Type /Page /Parent 2 0 R "
            "/Rotate 90 >>");
  int64_t prev = 0;
  // The update's /Prev must lead back to the opened file's own cross-reference section; otherwise
  // a reader would not find the objects that were not rewritten.
  ASSERT_TRUE(pdfm::find_startxref(doc, &prev));
  // The subsection starts at number 5 and has one entry. /Size stays 7 because the highest number
  // in use is still 6.
  EXPECT_NE(tail.find("xref\n5 1\n"), std::string::npos);
  EXPECT_NE(tail.find("trailer\n<< /Size 7 /Prev " + std::to_string(prev) + " /Root 1 0 R /ID [ <"),
            std::string::npos);
  EXPECT_EQ(r.stats.notes.back(), "/ID updated (deterministic incremental save)");
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 90);
  EXPECT_FALSE(pages[0].hasKey("/Rotate"));
}

TEST(Incremental, OneLineFeedOnlyWhenTheFileDoesNotEndInOne) {
  for (const char* end : {"", "\n", "\r", " "}) {
    std::string original = pages_file(1);
    while (!original.empty() && (original.back() == '\n' || original.back() == '\r')) original.pop_back();
    // The builder's own line ends were stripped first, so the file now ends in exactly the text
    // under test.
    original += end;
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, original));
    rotate(doc, 0, 180);
    const std::string bytes = save_checked(doc);
    ASSERT_FALSE(bytes.empty());
    // A carriage return counts as a line end too. A space does not, so that case gets a line feed.
    const bool ends_in_eol = !original.empty() && (original.back() == '\n' || original.back() == '\r');
    // Six characters are compared: "3 0 ob" when the object follows directly, or a line feed and
    // "3 0 o" when one was put in between.
    EXPECT_EQ(bytes.substr(original.size(), 6), std::string(ends_in_eol ? "" : "\n") + (ends_in_eol ? "3 0 ob" : "3 0 o"))
        << "end '" << end << "'";
  }
}

TEST(Incremental, ReorderWritesOnlyThePagesRoot) {
  pdfm::Doc doc;
  const std::string original = pages_file(3);
  ASSERT_TRUE(open_bytes(doc, original));
  // Records 2, 0 and 1 are objects 7, 3 and 5, which is the order expected in /Kids.
  set_order(doc, {2, 0, 1});
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  // The pages already name object 2 as their parent, so a new /Kids array is the whole change and
  // no page object has to be rewritten.
  EXPECT_EQ(r.stats.objects_appended, 1);
  const std::string tail = tail_after(bytes, original);
  EXPECT_EQ(tail.rfind("2 0 obj\n<< /Type /Pages /Kids [ 7 0 R 3 0 R 5 0 R ] /Count 3 >>", 0), 0u) << tail;
}

TEST(Incremental, DeletingDropsTheKidAndKeepsItsObjects) {
  pdfm::Doc doc;
  const std::string original = pages_file(3);
  ASSERT_TRUE(open_bytes(doc, original));
  // Record 1 is object 5, which leaves objects 3 and 7 as the pages.
  remove_page(doc, 1);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].getObjectID(), 7);
}

// With nothing that differs from the opened file, the answer is the file's own bytes: an update
// would have nothing to list but the pages root as it stands, read and written whole.
TEST(Incremental, NothingThatDiffersFromTheFileGivesTheOpenedBytes) {
  struct Case {
    const char* name;
    bool reorder_and_back;
  };
  for (const Case c : {Case{"no edit", false}, Case{"the pages reordered and put back", true}}) {
    SCOPED_TRACE(c.name);
    pdfm::Doc doc;
    const std::string original = pages_file(2);
    ASSERT_TRUE(open_bytes(doc, original));
    if (c.reorder_and_back) {
      // The journal holds two commits after this, but the order equals the file's again. The
      // writer has to judge by the state of the model, not by whether edits were made.
      set_order(doc, {1, 0});
      set_order(doc, {0, 1});
    }
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty());
    // Tier 1 is the opened file handed back as it is, tier 2 an appended update.
    EXPECT_EQ(r.stats.tier, 1);
    EXPECT_EQ(r.stats.objects_appended, 0);
    EXPECT_TRUE(bytes == original) << "the opened bytes, unchanged";
    TempDir dir;
    EXPECT_EQ(qpdf_check(dir.file("out.pdf", bytes)), 0);
  }
}

TEST(Incremental, SameModelSameBytes) {
  // Opens a new document on every call, so equal results cannot come from state shared between the
  // two runs.
  auto make = [] {
    pdfm::Doc doc;
    EXPECT_TRUE(open_bytes(doc, pages_file(3)));
    rotate(doc, 2, 270);
    set_order(doc, {1, 2, 0});
    append_content(doc, 0, "1 0 0 RG 0 0 m 100 100 l S");
    return pdfm::assemble_incremental(doc).bytes;
  };
  const std::string a = make();
  // A refused save gives empty bytes, and two refusals would compare equal.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, make());
}

TEST(Incremental, IdKeepsItsFirstElementAndHashesTheUpdate) {
  std::string original = pages_file(1);
  const std::string id = "/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";
  // The 11 characters of the /Root entry are replaced by themselves plus the /ID. The trailer
  // comes after the cross-reference table, so the added text moves no object and the stored
  // offsets still fit.
  original.replace(original.find("/Root 1 0 R"), 11, "/Root 1 0 R " + id);
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  rotate(doc, 0, 90);
  const std::string a = save_checked(doc);
  ASSERT_FALSE(a.empty());
  QPDF q;
  q.processMemoryFile("t", a.data(), a.size());
  QPDFObjectHandle ids = q.getTrailer().getKey("/ID");
  ASSERT_TRUE(ids.isArray());
  // The length of 16 is passed because the first byte is zero and would otherwise end the string
  // at once.
  EXPECT_EQ(ids.getArrayItem(0).getStringValue(), std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
  EXPECT_NE(ids.getArrayItem(1).getStringValue(), ids.getArrayItem(0).getStringValue());
  // The page now stands at 180 degrees. The second save starts from the opened bytes again, not
  // from a, and its different update must give a different second element.
  rotate(doc, 0, 90);
  const std::string b = save_checked(doc);
  QPDF q2;
  q2.processMemoryFile("t", b.data(), b.size());
  EXPECT_NE(q2.getTrailer().getKey("/ID").getArrayItem(1).getStringValue(), ids.getArrayItem(1).getStringValue());
}

TEST(Incremental, CrossReferenceStreamFileGetsAStream) {
  // The same file, its table turned into a cross-reference stream by qpdf.
  TempDir dir;
  const std::string in = dir.file("in.pdf", pages_file(2));
  // Generating object streams makes qpdf write a cross-reference stream, since a classic table
  // cannot list objects stored inside another one.
  ASSERT_EQ(run("qpdf --object-streams=generate '" + in + "' '" + dir.path + "/xs.pdf' 2>&1"), 0);
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, testpdf::read_file(dir.path + "/xs.pdf")));
  int64_t prev = 0;
  ASSERT_TRUE(pdfm::find_startxref(doc, &prev));
  // Guards the setup: if the file still had a classic table, the test would not reach the stream
  // form at all.
  ASSERT_FALSE(pdfm::xref_table_at(doc, prev));
  rotate(doc, 0, 90);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(r.stats.xref_stream);
  EXPECT_EQ(r.stats.objects_appended, 2);  // the page and the stream itself
  // The new stream takes the number base_object_count + 1, and /Size is one more than the highest
  // number, hence + 2.
  const std::string expected_size = "/Size " + std::to_string(doc.base_object_count + 2);
  EXPECT_NE(bytes.find("/Type /XRef " + expected_size), std::string::npos);
  EXPECT_EQ(qpdf_check(dir.file("out.pdf", bytes)), 0);
  std::string xref;
  // This reads the out.pdf written for the check just above, so the two steps cannot be swapped.
  run("qpdf --show-xref '" + dir.path + "/out.pdf'", &xref);
  // The cross-reference stream has to list itself as well.
  EXPECT_NE(xref.find(std::to_string(doc.base_object_count + 1) + "/0: uncompressed"), std::string::npos) << xref;
}

TEST(Incremental, StartxrefReading) {
  struct Case {
    const char* tail;
    bool ok;
  } cases[] = {
      {"startxref\n9\n%%EOF\n", true},     {"startxref \r\n\t 9\n%%EOF", true}, {"startxref\nx9\n%%EOF\n", false},
      {"startxref\n99999\n%%EOF\n", false}, {"no keyword", false},               {"startxref", false},
  };
  for (const Case& c : cases) {
    pdfm::Doc doc;
    // The bytes are set without opening the document. The header line is 9 bytes long, so the
    // value 9 lies inside the file, while 99999 is past its end and must be rejected.
    doc.bytes = std::string("%PDF-1.7\n") + c.tail;
    int64_t off = -1;
    EXPECT_EQ(pdfm::find_startxref(doc, &off), c.ok) << c.tail;
    if (c.ok) {
      EXPECT_EQ(off, 9);
    }
  }
  pdfm::Doc doc;
  doc.bytes = "abc \r\n\txref";
  // Offset 3 is the space after abc; the white space is skipped and xref is found at index 7.
  // Offset 8 lands on "ref" and does not match. The text has 11 characters, so 12 is out of range
  // and throws.
  EXPECT_TRUE(pdfm::xref_table_at(doc, 3));
  EXPECT_FALSE(pdfm::xref_table_at(doc, 8));
  EXPECT_THROW(pdfm::xref_table_at(doc, 12), std::out_of_range);
}

TEST(Incremental, SubsectionsAreRunsOfConsecutiveNumbers) {
  // The numbers are given in ascending order and fall into 2, then 4 to 6, then 9. A run is a pair
  // of first number and length, so the middle one is (4, 3).
  std::vector<pdfm::XrefEntry> e = {{2, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {9, 0, 0}};
  const auto runs = pdfm::xref_subsections(e);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], std::make_pair(4, 3));
  EXPECT_EQ(runs[2], std::make_pair(9, 1));
  // Whole numbers are written without a decimal point, and the fractions without trailing zeros.
  EXPECT_EQ(pdfm::box_text(0, -0.5, 612, 792.25), "[ 0 -0.5 612 792.25 ]");
}

TEST(Incremental, OverrideOfAWrittenPageRefuses) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, pages_file(2)));
  rotate(doc, 0, 90);
  // Object 3 is the page that was just rotated. The update would have to hold two versions of the
  // same object, so the save refuses instead of choosing one.
  set_override(doc, 3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  const pdfm::SaveResult r = pdfm::assemble_incremental(doc);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message,
            "pdf save: tier 2: object 3 would be written twice (a re-authored object that is also a page) — nothing "
            "was written");
  EXPECT_TRUE(r.bytes.empty());
}

TEST(Incremental, RefusesWhatAnUpdateCannotExpress) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, pages_file(1)));
  // A real edit is pending, so the refusals below cannot be confused with the answer for an
  // unchanged file.
  rotate(doc, 0, 90);
  doc.model.security.changed = true;
  EXPECT_EQ(pdfm::assemble_incremental(doc).message.rfind("pdf save: security change", 0), 0u);
  // The flag is cleared before the next one is set, so that the next message can be put down to
  // its own condition.
  doc.model.security.changed = false;
  doc.model.redaction_applied = true;
  EXPECT_EQ(pdfm::assemble_incremental(doc).message.rfind("pdf save: redaction forced", 0), 0u);
  doc.model.redaction_applied = false;
  doc.model.source_encrypted = true;
  EXPECT_EQ(pdfm::assemble_incremental(doc).message.rfind("pdf save: encrypted file", 0), 0u);
  doc.model.source_encrypted = false;
  std::string b = doc.bytes.str();
  // Cuts the file off at its last startxref. Without that offset there is nothing to put into the
  // update's /Prev.
  b.erase(b.rfind("startxref"));
  doc.bytes = b;
  EXPECT_EQ(pdfm::assemble_incremental(doc).message, "pdf save: no parseable startxref in the original tail");
}

TEST(Incremental, EditedContentIsOneCompressedStream) {
  pdfm::Doc doc;
  const std::string original = pages_file(2);
  ASSERT_TRUE(open_bytes(doc, original));
  std::string big;
  // The loop gives 200 lines of 18 characters, 3600 bytes that compress well.
  for (int i = 0; i < 200; ++i) big += "0 0 m 100 100 l S\n";
  append_content(doc, 1, big);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(r.stats.pages_content, 1);
  const std::string tail = tail_after(bytes, original);
  // Two pages use the numbers up to 6, so the new content becomes object 7. The old stream stays
  // in the prefix as object 6, and the page is pointed at the new one.
  EXPECT_EQ(tail.rfind("7 0 obj\n<< /Filter /FlateDecode /Length ", 0), 0u);
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  EXPECT_EQ(pages[1].getKey("/Contents").getObjectID(), 7);
  // The decoded length must match the old content and the appended text as the model joins them.
  EXPECT_EQ(pages[1].getKey("/Contents").getStreamData(qpdf_dl_generalized)->getSize(),
            pdfc::concat_streams(doc.page(1).content).size());
}

TEST(Incremental, MintedStreamsAreCompressedUnlessFiltered) {
  pdfm::Doc doc;
  const std::string original = pages_file(1);
  ASSERT_TRUE(open_bytes(doc, original));
  const std::string data(4000, 'a');
  // The returned value is an index into doc.model.minted. The object number used in the file has
  // to be looked up there, as the checks below do.
  const int plain = mint_live(doc, "<< /Length 4000 >>", data, true);
  // A stream that names a filter is written as given, so its data has to be encoded already: 6162
  // is hex text.
  const int filtered = mint_live(doc, "<< /Filter /ASCIIHexDecode /Length 4 >>", "6162", true);
  // Parameters without a filter also keep the stream uncompressed. If /FlateDecode were added, a
  // reader would apply the predictor to data that was never prepared for it.
  const int parms = mint_live(doc, "<< /DecodeParms << /Predictor 12 >> /Length 4000 >>", data, true);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  q.processMemoryFile("t", bytes.data(), bytes.size());
  QPDFObjectHandle a = q.getObject(doc.model.minted[plain].number, 0);
  EXPECT_EQ(a.getDict().getKey("/Filter").getName(), "/FlateDecode");
  EXPECT_LT(a.getRawStreamData()->getSize(), 100u);
  EXPECT_EQ(a.getStreamData(qpdf_dl_generalized)->getSize(), 4000u);
  EXPECT_EQ(q.getObject(doc.model.minted[filtered].number, 0).getDict().getKey("/Filter").getName(), "/ASCIIHexDecode");
  EXPECT_FALSE(q.getObject(doc.model.minted[parms].number, 0).getDict().hasKey("/Filter"));
}

TEST(Incremental, MultiLevelTreeKeptWhileTheOrderIsTheFiles) {
  // 1 catalog, 2 root, 3 intermediate node with /Rotate 90 and a /MediaBox, 4 and 5 pages.
  const std::string original = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 300 400] >>",
      "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
      testpdf::stream_obj("", "0 0 m 1 1 l S"),
  });
  {
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, original));
    // A content edit leaves the page order alone, so the page can keep node 3 as its parent and go
    // on inheriting from it.
    append_content(doc, 0, "0 0 m 5 5 l S");
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(r.stats.tree_flattened);
    EXPECT_EQ(r.stats.objects_appended, 2);  // content and page, no /Pages node
    QPDF q;
    auto pages = reopened_pages(q, bytes);
    EXPECT_EQ(pages[0].getKey("/Parent").getObjectID(), 3);
  }
  {
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, original));
    // A changed order is written as one flat /Kids list in the root, which gives both pages object
    // 2 as their parent.
    set_order(doc, {1, 0});
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(r.stats.tree_flattened);
    EXPECT_EQ(r.stats.pages_reparented, 2);
    EXPECT_EQ(r.stats.notes.front(),
              "multi-level page tree flattened to one /Pages node (declared simplification; inheritables materialized per "
              "page)");
    QPDF q;
    auto pages = reopened_pages(q, bytes);
    ASSERT_EQ(pages.size(), 2u);
    // Record 1 is object 5 and now comes first. Flattening rewrites the page under its old number.
    EXPECT_EQ(pages[0].getObjectID(), 5);
    for (auto& p : pages) {
      EXPECT_EQ(p.getKey("/Parent").getObjectID(), 2);
      // /Rotate and /MediaBox stood on node 3. Object 2 has neither, so the pages would lose both
      // unless the values were copied onto them.
      EXPECT_EQ(p.getKey("/Rotate").getIntValue(), 90);
      EXPECT_EQ(p.getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
    }
  }
}

// Renames the /Type of page object `number` in the open document's bytes, which QPDF reads
// objects from when first asked: a page parsed before still says /Page, one left unread says
// /Pagx once it is read.
void rename_page_type(pdfm::Doc& doc, int number) {
  const std::string_view bytes = doc.bytes.view();
  // The line feed in front keeps a search for object 3 from matching the end of "13 0 obj".
  const size_t object = bytes.find("\n" + std::to_string(number) + " 0 obj");
  const size_t end = bytes.find("endobj", object);
  const size_t type = bytes.find("/Type /Page", object);
  // The type must come before the object's endobj, or a different object would be changed. A
  // failed ASSERT leaves this helper but not the calling test.
  ASSERT_TRUE(object != std::string::npos && type < end && doc.bytes.owned_data()) << "no page object " << number;
  // Index 10 is the final e of "/Type /Page". Replacing one character keeps the length, so the
  // offsets in the file still fit.
  doc.bytes.owned_data()[type + 10] = 'x';
}

std::string page_type(pdfm::Doc& doc, int number) {
  for (pdfm::PageRec& rec : doc.model.pages) {
    // The match is by object number, not by record. getKey makes qpdf read the object now if it
    // has not been read before.
    if (rec.object.getObj() == number) return rec.handle.getKey("/Type").getName();
  }
  return "no record";
}

TEST(Incremental, SaveReadsOnlyTheEditedPages) {
  struct Case {
    const char* name;
    std::string file;
    int rotated;              // page record
    std::vector<int> unread;  // page objects the save has no reason to read
  };
  // In the flat file the pages are objects 3, 5, 7, 9 and 11, and record 2 is object 7. In the
  // second file record 1 is object 6. The other pages are the ones listed as unread.
  const std::vector<Case> cases = {
      {"flat tree", pages_file(5), 2, {3, 5, 9, 11}},
      // 1 catalog, 2 root, 3 and 4 nodes (4 with a /MediaBox its pages inherit), 5 to 8 pages.
      {"two levels",
       testpdf::make_pdf({
           "<< /Type /Catalog /Pages 2 0 R >>",
           "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>",
           "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
           "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 /MediaBox [0 0 300 400] >>",
           "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>",
           "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>",
           "<< /Type /Page /Parent 4 0 R /Contents 9 0 R >>",
           "<< /Type /Page /Parent 4 0 R /Contents 9 0 R >>",
           testpdf::stream_obj("", "0 0 m 1 1 l S"),
       }),
       1,
       {5, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, c.file));
    rotate(doc, c.rotated, 90);
    pdfm::SaveResult r;
    const std::string bytes = save_checked(doc, &r);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(r.stats.objects_appended, 1);
    // The bytes are changed after the save and its check, so a page that still says /Page must
    // have been read earlier. The saved bytes are a separate string and are not affected.
    for (int number : c.unread) rename_page_type(doc, number);
    for (int number : c.unread) EXPECT_EQ(page_type(doc, number), "/Pagx") << "page object " << number;
    QPDF q;
    auto pages = reopened_pages(q, bytes);
    ASSERT_EQ(pages.size(), doc.model.page_order.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      // The order was not changed, so position i in the file is still record i.
      EXPECT_EQ(pages[i].getObjGen(), doc.page(static_cast<int>(i)).object);
      EXPECT_EQ(pages[i].hasKey("/Rotate"), static_cast<int>(i) == c.rotated) << i;
    }
    TempDir dir;
    std::string report;
    EXPECT_EQ(qpdf_check(dir.file("saved.pdf", bytes), &report), 0) << report;
  }
}

TEST(Incremental, TheRootIsReadFromItsTextAndItsPagesInheritAsFromItsParse) {
  // A root that lists references only is read from its text, neither parsed by the save nor by
  // its check; one that lists anything else is parsed. Either way a rewritten page takes what it
  // inherits from the root.
  struct Case {
    const char* name;
    std::string kids;
    bool parsed;
  };
  // A comment is allowed inside an array, but it is not a reference, so the second root has to go
  // through the parser.
  const std::vector<Case> cases = {{"references only", "[3 0 R 4 0 R]", false},
                                   {"a comment among them", "[3 0 R %c\n4 0 R]", true}};
  std::vector<std::string> updates;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = testpdf::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids " + c.kids + " /Count 2 /CropBox [0 0 100 100] /Resources << >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    });
    pdfm::Doc doc;
    ASSERT_TRUE(open_bytes(doc, file));
    rotate(doc, 1, 90);
    const std::string bytes = save_checked(doc);
    ASSERT_FALSE(bytes.empty());
    const std::string tail = tail_after(bytes, file);
    // Keeps the text of the update's first object, the rewritten page, to compare the two cases
    // after the loop.
    updates.push_back(tail.substr(0, tail.find("\nendobj")));
    // The root's count changed in the bytes under the document: only a parse made from now on
    // reads the new one.
    const size_t count = doc.bytes.view().find("/Count 2");
    ASSERT_TRUE(count != std::string::npos && doc.bytes.owned_data());
    // Index 7 is the digit in "/Count 2"; the text keeps its length.
    doc.bytes.owned_data()[count + 7] = '7';
    // qpdf keeps an object once it is parsed. An earlier parse therefore still answers 2, while a
    // first parse made here reads 7.
    EXPECT_EQ(doc.qpdf->getObject(2, 0).getKey("/Count").getIntValue(), c.parsed ? 2 : 7);
    TempDir dir;
    std::string report;
    EXPECT_EQ(qpdf_check(dir.file("saved.pdf", bytes), &report), 0) << report;
  }
  ASSERT_EQ(updates.size(), 2u);
  // The page must come out the same whether its root was read from text or parsed.
  EXPECT_EQ(updates[0], updates[1]);
  // The page has its own /MediaBox but lacks the root's /Resources and /CropBox, so these two are
  // added, after the edited /Rotate.
  EXPECT_NE(updates[0].find("/Rotate 90 /Resources << >> /CropBox [ 0 0 100 100 ] >>"), std::string::npos) << updates[0];
}

TEST(Incremental, DuplicateOfAnEditedPageHasItsOwnContentAndAnnotations) {
  // Page 1 holds a stored link annotation (object 7) and a stored popup pair (8, 9).
  const std::string original = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [7 0 R 8 0 R 9 0 R] >>",
      testpdf::stream_obj("", "0 0 m 10 10 l S"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
      testpdf::stream_obj("", "0 0 m 20 10 l S"),
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R /A << /S /URI /URI (https://example.org/) >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P 3 0 R /Popup 9 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] /P 3 0 R /Parent 8 0 R >>",
  });
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  // This edit comes before the copy, so it belongs to the content of both pages.
  append_content(doc, 0, "1 0 0 RG 0 0 m 300 300 l S");
  const int copy = duplicate(doc, 0, 1);
  // This annotation goes to the source after the copy was made, so the source ends up with four
  // annotations and the copy with the three stored ones.
  add_annotation(doc, 0, "<< /Type /Annot /Subtype /Square /Rect [5 5 50 50] >>");
  // The source changes again after the copy was made: the copy keeps what it was given.
  append_content(doc, 0, "0 0 1 RG 0 0 m 10 300 l S");
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  ASSERT_EQ(pages.size(), 3u);
  QPDFObjectHandle src = pages[0], dup = pages[1];
  EXPECT_NE(src.getObjectID(), dup.getObjectID());
  EXPECT_NE(src.getKey("/Contents").getObjectID(), dup.getKey("/Contents").getObjectID());
  auto content = [](QPDFObjectHandle p) {
    auto b = p.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  };
  EXPECT_EQ(content(dup), pdfc::concat_streams(doc.page(copy).content));
  EXPECT_EQ(content(dup).find("0 0 1 RG"), std::string::npos);
  EXPECT_NE(content(src).find("0 0 1 RG"), std::string::npos);
  QPDFObjectHandle sa = src.getKey("/Annots"), da = dup.getKey("/Annots");
  ASSERT_EQ(sa.getArrayNItems(), 4);
  ASSERT_EQ(da.getArrayNItems(), 3);
  // The two pages must not share an annotation object: a later change to it would show on both,
  // and its /P can name just one of them.
  std::set<int> src_ids;
  for (auto a : sa.aitems()) src_ids.insert(a.getObjectID());
  for (auto a : da.aitems()) {
    EXPECT_EQ(src_ids.count(a.getObjectID()), 0u);
    EXPECT_EQ(a.getKey("/P").getObjGen(), dup.getObjGen());
  }
  // The copied popup pair points at each other, not at the source's pair.
  EXPECT_EQ(da.getArrayItem(1).getKey("/Popup").getObjGen(), da.getArrayItem(2).getObjGen());
  EXPECT_EQ(da.getArrayItem(2).getKey("/Parent").getObjGen(), da.getArrayItem(1).getObjGen());
  EXPECT_EQ(da.getArrayItem(0).getKey("/A").getKey("/URI").getStringValue(), "https://example.org/");
  TempDir dir;
  EXPECT_EQ(qpdf_check(dir.file("out.pdf", bytes)), 0);
}

TEST(Incremental, DuplicateCopiesAnnotationsAddedBeforeTheCopy) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, pages_file(1)));
  // The text names page object 3 in /P. The copied annotation cannot take that over unchanged, as
  // it has to name the new page.
  add_annotation(doc, 0, "<< /Type /Annot /Subtype /Square /Rect [5 5 50 50] /P 3 0 R >>");
  duplicate(doc, 0, 1);
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  ASSERT_EQ(pages.size(), 2u);
  QPDFObjectHandle a0 = pages[0].getKey("/Annots").getArrayItem(0), a1 = pages[1].getKey("/Annots").getArrayItem(0);
  EXPECT_NE(a0.getObjectID(), a1.getObjectID());
  EXPECT_EQ(a0.getKey("/P").getObjGen(), pages[0].getObjGen());
  EXPECT_EQ(a1.getKey("/P").getObjGen(), pages[1].getObjGen());
}

TEST(Incremental, ImportedPageKeepsItsAnnotationsAndEdits) {
  pdfm::Doc doc;
  const std::string original = pages_file(1);
  ASSERT_TRUE(open_bytes(doc, original));
  // An imported page: its content and its dictionary minted.
  const int content = mint_live(doc, "<< /Length 13 >>", "0 0 m 9 9 l S", true);
  const int page_dict = doc.mint_object("<< /Type /Page /MediaBox [0 0 200 300] /Contents " +
                                            std::to_string(doc.model.minted[content].number) + " 0 R /Resources << >> >>",
                                        "", false);
  {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::MintedLive;
    e.mint_index = page_dict;
    commit(doc, std::move(e));
  }
  const int rec = doc.add_blank_page_record(200, 300);
  // Turns the blank record into an imported page by pointing it at the minted dictionary. This
  // happens before the insert is committed and before the page is edited.
  doc.model.pages[rec].import_index = page_dict;
  doc.model.pages[rec].parsed = false;
  {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::PageInsert;
    e.add_page = rec;
    e.add_position = 1;
    commit(doc, std::move(e));
  }
  add_annotation(doc, rec, "<< /Type /Annot /Subtype /Square /Rect [5 5 50 50] >>");
  // Both edits name the page by its record, as they would for a stored page.
  rotate(doc, rec, 90);
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(r.stats.pages_imported, 1);
  EXPECT_EQ(r.stats.pages_annots, 1);
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  ASSERT_EQ(pages.size(), 2u);
  // The page is written under the number its dictionary was minted with, not under a further one.
  EXPECT_EQ(pages[1].getObjectID(), doc.model.minted[page_dict].number);
  EXPECT_EQ(pages[1].getKey("/Annots").getArrayNItems(), 1);
  EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 90);
  // The annotation and the rotation change the dictionary, not the content, so the page still
  // refers to the minted stream.
  EXPECT_EQ(pages[1].getKey("/Contents").getObjectID(), doc.model.minted[content].number);
}

TEST(Incremental, ResourceAdditionsMergeIntoInheritedResources) {
  const std::string original = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F0 5 0 R >> /ProcSet [/PDF] >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      testpdf::stream_obj("", "BT /F0 12 Tf (a) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  const int font = mint_live(doc, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageResource;
  e.res_page = 0;
  e.res_category = pdfm::kResFont;
  // The resource name includes its slash, and the value below is a minted index, not an object
  // number.
  e.res_name = "/LM_F0";
  e.res_minted_after = font;
  commit(doc, std::move(e));
  pdfm::SaveResult r;
  const std::string bytes = save_checked(doc, &r);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(r.stats.pages_resources, 1);
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  QPDFObjectHandle res = pages[0].getKey("/Resources");
  // A page's own /Resources hides the inherited dictionary as a whole. With the new font written
  // alone, /F0, which the content uses, and /ProcSet would be lost.
  EXPECT_EQ(res.getKey("/Font").getKey("/F0").getObjectID(), 5);
  EXPECT_EQ(res.getKey("/Font").getKey("/LM_F0").getObjectID(), doc.model.minted[font].number);
  EXPECT_TRUE(res.getKey("/ProcSet").isArray());
}

TEST(Incremental, RemovedStoredAnnotationLeavesTheArray) {
  const std::string original = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>",
      "<< /Type /Annot /Subtype /Circle /Rect [0 0 1 1] >>",
  });
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, original));
  // A stored annotation is identified by object number and generation, and object 5 has to stay in
  // the array.
  take_off_annotation(doc, 0, QPDFObjGen(4, 0));
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  ASSERT_EQ(pages[0].getKey("/Annots").getArrayNItems(), 1);
  EXPECT_EQ(pages[0].getKey("/Annots").getArrayItem(0).getObjectID(), 5);
}

TEST(Incremental, NewBlankPage) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, pages_file(1)));
  const int rec = doc.add_blank_page_record(300, 200);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageInsert;
  e.add_page = rec;
  // Position 0 is in front of the stored page, so the new page comes back as pages[0].
  e.add_position = 0;
  commit(doc, std::move(e));
  append_content(doc, rec, "0 0 m 5 5 l S");
  const std::string bytes = save_checked(doc);
  ASSERT_FALSE(bytes.empty());
  QPDF q;
  auto pages = reopened_pages(q, bytes);
  ASSERT_EQ(pages.size(), 2u);
  // The width of 300 and the height of 200 become a box that starts at the origin.
  EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 300 200 ]");
  EXPECT_TRUE(pages[0].getKey("/Resources").isDictionary());
}
