#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "doc_test_util.h"
#include "pdf/model/doc.h"

using velotest::open_fixture;

TEST(DocOpen, ThreePagesWithInheritanceAndOddBoxes) {
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "three_pages.pdf");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(doc.live_page_count(), 3u);
  EXPECT_FALSE(doc.model.source_encrypted);
  // /Size 120 while the highest object is 14.
  EXPECT_EQ(doc.base_object_count, 119);

  const pdfm::PageRec& p0 = doc.page(0);
  EXPECT_EQ(p0.rotation, 270);
  EXPECT_EQ(p0.declared_rotation, 270);
  EXPECT_EQ(p0.media_box, (pdfm::Box{0, 0, 612, 792}));
  EXPECT_DOUBLE_EQ(p0.width, 792);
  EXPECT_DOUBLE_EQ(p0.height, 612);
  EXPECT_EQ(p0.object, QPDFObjGen(3, 0));

  // Inherited media box from the root, fonts from two levels of parents, nearest wins.
  const pdfm::PageRec& p1 = doc.page(1);
  EXPECT_EQ(p1.media_box, (pdfm::Box{0, 0, 500, 400}));
  ASSERT_EQ(p1.resources().font.size(), 3u);
  EXPECT_EQ(p1.resources().font.at("/F1").ref, QPDFObjGen(14, 0));
  EXPECT_EQ(p1.resources().font.at("/F2").ref, QPDFObjGen(12, 0));
  EXPECT_EQ(p1.resources().font.at("/F3").ref, QPDFObjGen(12, 0));
  EXPECT_FALSE(p1.resources().font.at("/F1").direct);

  const pdfm::PageRec& p2 = doc.page(2);
  EXPECT_EQ(p2.rotation, 0);
  EXPECT_EQ(p2.declared_rotation, -1);
  EXPECT_FALSE(p2.has_crop_box);
  std::vector<std::string> expected_notes = {"page 2: illegal /Rotate ignored",
                                             "page 2: degenerate /CropBox ignored (crop box = media box)"};
  EXPECT_EQ(doc.model.notes, expected_notes);
  EXPECT_THROW(doc.page(3), std::out_of_range);
  EXPECT_THROW(doc.page(-1), std::out_of_range);
}

TEST(DocOpen, BaseObjectCountFromXrefAndSize) {
  {
    pdfm::Doc doc;
    ASSERT_TRUE(open_fixture(doc, "size_small.pdf").ok);
    EXPECT_EQ(doc.base_object_count, 95);  // /Size 10, objects up to 95
    ASSERT_FALSE(doc.model.qpdf_warnings.empty());
    EXPECT_NE(doc.model.qpdf_warnings[0].find("reported number of objects (10)"), std::string::npos);
    EXPECT_TRUE(doc.model.damaged);
  }
  {
    // A hostile /Size must not push minted numbers past the PDF limit or 32 bits.
    pdfm::Doc doc;
    ASSERT_TRUE(open_fixture(doc, "size_huge.pdf").ok);
    EXPECT_LT(doc.base_object_count, 100);
    const int i = doc.mint_object("<< >>", "", false);
    EXPECT_EQ(doc.model.minted[i].number, doc.base_object_count + 1);
    bool noted = false;
    for (const auto& n : doc.model.notes) noted = noted || n.find("/Size") != std::string::npos;
    EXPECT_TRUE(noted);
  }
}

TEST(DocOpen, NegativeSizeIsIgnored) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "size_negative.pdf").ok);
  EXPECT_EQ(doc.base_object_count, 11);  // the highest object of the file
}

TEST(DocOpen, MintedNumbersStayTaken) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "size_small.pdf").ok);
  doc.base_object_count = 41;
  const int a = doc.mint_object("<< /A 1 >>", "", false);
  const int b = doc.mint_object("<< /Length 3 >>", "abc", true);
  pdfm::JournalStep step;
  step.label = "Mint";
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::MintedLive;
  e.mint_index = a;
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
  EXPECT_TRUE(doc.model.minted[a].alive);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  const int c = doc.mint_object("<< >>", "", false);
  EXPECT_EQ(doc.model.minted[a].number, 42);
  EXPECT_EQ(doc.model.minted[b].number, 43);
  EXPECT_EQ(doc.model.minted[c].number, 44);
  EXPECT_FALSE(doc.model.minted[a].alive);
  EXPECT_TRUE(doc.model.minted[b].is_stream);
  EXPECT_EQ(doc.model.minted[b].stream, "abc");
}

TEST(DocOpen, ReopenDiscardsEarlierState) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "three_pages.pdf").ok);
  doc.mint_object("<< >>", "", false);
  doc.journal().commit(doc, pdfm::JournalStep{"x", {}});
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  const uint64_t clock = doc.parse_clock;
  ASSERT_TRUE(open_fixture(doc, "size_small.pdf").ok);
  EXPECT_TRUE(doc.model.minted.empty());
  EXPECT_TRUE(doc.undo_empty());
  EXPECT_FALSE(doc.is_modified());
  EXPECT_EQ(doc.model.pages.size(), 1u);
  EXPECT_EQ(doc.parse_clock, clock);  // never reset
}

TEST(DocOpen, GarbageFailsWithMessageAndClearsBytes) {
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, std::string("this is not a pdf at all"), "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind("open failed: ", 0), 0u) << r.message;
  EXPECT_TRUE(doc.bytes.empty());
  EXPECT_EQ(doc.qpdf, nullptr);
  std::string err;
  EXPECT_FALSE(doc.parse_page(0, &err));
  EXPECT_EQ(err, "parse_page: document is not open");
}

TEST(DocOpen, PasswordRequiredAndGiven) {
  {
    pdfm::Doc doc;
    pdfm::OpenResult r = open_fixture(doc, "enc_r3_pw.pdf");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "encrypted-needs-password");
    EXPECT_TRUE(doc.model.needs_password);
    EXPECT_TRUE(doc.model.source_encrypted);
    EXPECT_TRUE(doc.bytes.empty());
  }
  {
    pdfm::Doc doc;
    pdfm::OpenResult r = open_fixture(doc, "enc_r3_pw.pdf", "pw");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(doc.model.source_encrypted);
    EXPECT_FALSE(doc.model.encryption_damaged);
    EXPECT_EQ(doc.password, "pw");
    EXPECT_EQ(doc.live_page_count(), 2u);
  }
}

namespace {

// True when page 0's content parses into real operators (what a right key gives).
bool content_readable(pdfm::Doc& doc) {
  if (!doc.parse_page(0, nullptr)) return false;
  const pdfc::ContentList& c = doc.page(0).content;
  if (c.ops.empty()) return false;
  for (const pdfc::Op& op : c.ops) {
    if (op.code == pdfc::OpCode::Tj) return true;
  }
  return false;
}

}  // namespace

TEST(DocOpen, DamagedUOpensReadOnlyWithVerifiedKey) {
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "enc_r2_u31.pdf");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(doc.model.encryption_damaged);
  EXPECT_TRUE(doc.model.source_encrypted);
  ASSERT_FALSE(doc.model.notes.empty());
  EXPECT_EQ(doc.model.notes[0],
            "damaged encryption dictionary (R2: /O is 32 bytes, /U is 31 bytes, both must be 32) — opened read-only "
            "with the key derived from the file; content that does not decrypt is left blank");
  EXPECT_TRUE(content_readable(doc));
}

TEST(DocOpen, DamagedUVerifiedByStreamsWhenUIsGarbled) {
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "enc_r2_u31_garbled.pdf");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(doc.model.encryption_damaged);
  EXPECT_TRUE(content_readable(doc));
}

TEST(DocOpen, DamagedEncryptionUsesTheGivenPassword) {
  {
    pdfm::Doc doc;
    pdfm::OpenResult r = open_fixture(doc, "enc_r2_secret_u31.pdf");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "encrypted-needs-password");
  }
  for (const char* pw : {"secret", "owner"}) {
    pdfm::Doc doc;
    pdfm::OpenResult r = open_fixture(doc, "enc_r2_secret_u31.pdf", pw);
    ASSERT_TRUE(r.ok) << pw << ": " << r.message;
    EXPECT_TRUE(doc.model.encryption_damaged);
    EXPECT_EQ(doc.password, pw);
    EXPECT_TRUE(content_readable(doc)) << pw;
  }
}

TEST(DocOpen, WrongKeyFromDamagedOIsNotAccepted) {
  // The key derived through a damaged /O is wrong: opening with it would show blank pages as
  // if all were well.
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "enc_r3_o31.pdf");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "encrypted-needs-password");
  EXPECT_TRUE(doc.model.needs_password);
  EXPECT_FALSE(doc.model.encryption_damaged);
}

TEST(DocOpen, TrimKeepsRecentAndPinnedPages) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "contents.pdf").ok);
  // Pages 0,1,4,5 parse; 2 and 3 fail structurally.
  for (int i : {0, 1, 4, 5}) ASSERT_TRUE(doc.parse_page(i, nullptr)) << i;
  EXPECT_EQ(doc.parsed_page_count(), 4u);
  pdfm::TrimResult t;
  doc.trim_parsed_pages(&t, 0, 2);
  EXPECT_EQ(t.kept, 2u);
  EXPECT_EQ(t.unloaded, 2u);
  EXPECT_GT(t.freed_bytes, 0u);
  EXPECT_TRUE(doc.page(5).parsed);
  EXPECT_TRUE(doc.page(4).parsed);
  EXPECT_FALSE(doc.page(0).parsed);
  EXPECT_TRUE(doc.page(0).content->ops.empty());
  EXPECT_EQ(doc.page(0).content->first_opaque_op, -1);

  // A page named by a content splice is pinned, even after its step is undone.
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  pdfm::JournalStep step{"Edit", {}};
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::ContentSplice;
  e.splice_page = 0;
  e.splice_first = 0;
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
  doc.journal().undo(doc, nullptr);
  for (int i : {1, 4, 5}) ASSERT_TRUE(doc.parse_page(i, nullptr));
  doc.trim_parsed_pages(&t, 0, 0);
  EXPECT_TRUE(doc.page(0).parsed);
  EXPECT_EQ(t.pinned, 1u);
  EXPECT_EQ(t.unloaded, 3u);
}

TEST(DocOpen, PageRecordHelpers) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "three_pages.pdf").ok);
  const int blank = doc.add_blank_page_record(300, 400);
  EXPECT_TRUE(doc.page(blank).tombstone);
  EXPECT_TRUE(doc.page(blank).parsed);
  EXPECT_EQ(doc.live_page_count(), 3u);
  int32_t dup_of = 99;
  const int d1 = doc.duplicate_page_record(1, &dup_of);
  EXPECT_EQ(dup_of, 1);
  const int d2 = doc.duplicate_page_record(d1, &dup_of);
  EXPECT_EQ(dup_of, 1);  // a duplicate of a duplicate points at the file page
  const int d3 = doc.duplicate_page_record(blank, &dup_of);
  EXPECT_EQ(dup_of, -1);
  EXPECT_TRUE(doc.page(d2).added_since_open);
  EXPECT_TRUE(doc.page(d3).tombstone);
  EXPECT_THROW(doc.duplicate_page_record(100), std::out_of_range);

  // Every page deleted: the records stay.
  pdfm::JournalStep step{"Delete Pages", {}};
  for (int i = 2; i >= 0; --i) {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::PageRemove;
    e.remove_page = i;
    e.remove_position = i;
    step.entries.push_back(e);
  }
  doc.journal().commit(doc, std::move(step));
  EXPECT_EQ(doc.live_page_count(), 0u);
  EXPECT_EQ(doc.model.pages.size(), 7u);
}

TEST(DocOpen, Aes256WithDamagedUIsNotOpenedBlank) {
  // QPDF accepts the password, derives a wrong key from the damaged dictionary and only warns.
  pdfm::Doc doc;
  pdfm::OpenResult r = open_fixture(doc, "enc_r6_u47.pdf");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "encrypted-needs-password");
  EXPECT_TRUE(doc.model.needs_password);
  EXPECT_TRUE(doc.model.source_encrypted);
}

TEST(DocOpen, NullResultPointersAreTolerated) {
  pdfm::Doc doc;
  EXPECT_EQ(doc.open(nullptr, velotest::read_bytes(velotest::fixture_path("three_pages.pdf")), ""), nullptr);
  EXPECT_EQ(doc.live_page_count(), 3u);
  EXPECT_EQ(doc.trim_parsed_pages(nullptr, 0, 0), nullptr);
}

namespace {

// A page using a font, then `fillers` small objects, with a classic cross-reference table whose
// entry for object `misplaced` (0: none) points three bytes past its object.
std::string file_with_misplaced_entry(int fillers, int misplaced) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length 34 >>\nstream\nBT /F1 24 Tf 100 700 Td (A) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (int i = 0; i < fillers; ++i) bodies.push_back("<< /Filler " + std::to_string(i) + " >>");
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size() + (int(i) + 1 == misplaced ? 3 : 0));
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

}  // namespace

// The check of every object's header on opening runs beside the page records (on a thread of
// its own for a large table, on the reading thread for a small one): an object the records never
// read (the font, a filler deep in the file) is found misplaced as one they read (the page), the
// file counts as repaired and keeps no offsets of its own; a sound file keeps them.
TEST(DocOpen, AMisplacedObjectMarksTheOpenRepairedWhereverItLies) {
  for (const int fillers : {300, 6000}) {
    for (const int misplaced : {0, 3, 5, 6, 5 + fillers}) {
      SCOPED_TRACE(testing::Message() << fillers << " fillers, misplaced " << misplaced);
      pdfm::Doc doc;
      pdfm::OpenResult r;
      doc.open(&r, file_with_misplaced_entry(fillers, misplaced), "");
      ASSERT_TRUE(r.ok) << r.message;
      ASSERT_EQ(doc.model.pages.size(), 1u);
      EXPECT_EQ(doc.model.pages[0].width, 612);
      const bool reconstructed = std::find(doc.model.repairs.begin(), doc.model.repairs.end(),
                                           "the cross-reference table was reconstructed") != doc.model.repairs.end();
      EXPECT_EQ(reconstructed, misplaced != 0);
      EXPECT_EQ(doc.plain_offsets.empty(), misplaced != 0);
      EXPECT_EQ(doc.base_object_count, 5 + fillers);
    }
  }
}
