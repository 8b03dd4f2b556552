/*
 * Saves documents through pdfm::save and checks which of three tiers the result took: 1 hands back
 * the opened bytes, 2 appends an update to them, 3 rewrites the whole file. The usual path is
 * open_bytes, an edit through a savetest helper or set_security, a save, then checks on tier,
 * notes and bytes, sometimes with a second reading by QPDF or a command-line tool. A note matters
 * as much as a tier, since it tells the user why a save did not take the cheaper way. Documents
 * and temporary directories are local to a test, so tests pass no state to each other. Where a
 * corpus file or tool is absent, the test, or the part that needs it, is skipped.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <filesystem>
#include <string>

#include "edit/save/full_rebuild.h"
#include "edit/save/save_driver.h"
#include "edit/save/security.h"
#include "save_test_util.h"

namespace {

using savetest::TempDir;

using savetest::kHelvetica;
using savetest::text_page;
using savetest::two_pages;

// Searching backwards from position 0 can match only at position 0, so this is a starts-with test.
// It lets a test pin the fixed beginning of a note whose end varies, such as one that carries an
// exception's text.
bool has_note_starting(const pdfm::SaveResult& r, const std::string& prefix) {
  for (const std::string& n : r.stats.notes)
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

// Being untouched outranks the save mode: with_options still gives tier 1 unless the options ask
// for something that changes the file.
TEST(SaveDriver, TierOneWhileUntouchedUnlessOptionsOrForce) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.stats.tier, 1);
  EXPECT_EQ(r.bytes, doc.bytes);
  EXPECT_TRUE(r.stats.notes.empty());

  // A target resolution without recompress_images asks for no work on the images, so it is no
  // reason to leave tier 1.
  pdfm::SaveOptions dpi_only;
  dpi_only.image_target_dpi = 150;
  EXPECT_EQ(pdfm::save(doc, pdfm::SaveMode::with_options, dpi_only).stats.tier, 1);

  pdfm::SaveOptions force;
  // force_rewrite skips both cheaper tiers. The note is needed because nothing in the document
  // explains why the bytes differ from the opened ones.
  force.force_rewrite = true;
  r = pdfm::save(doc, pdfm::SaveMode::with_options, force);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 3);
  EXPECT_TRUE(has_note_starting(r, "CO-1571: rewrite requested on an untouched document"));

  // A Doc that was never opened has no bytes to copy, append to or rebuild from, so the save
  // refuses before choosing a tier.
  pdfm::Doc none;
  r = pdfm::save(none, pdfm::SaveMode::save);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "pdf save: refused before writing — the document is not open (no decoded bytes)");
}

TEST(SaveDriver, UnpackedObjectStreamsSaveOverTheFilesOwnBytes) {
  // Read with its object streams unpacked, a document still saves as the file it is: untouched,
  // its own bytes; edited, those bytes and an update, the very update made when it is read packed.
  const std::string file =
      testpdf::read_file(std::string(VELO_SOURCE_DIR) + "/tests/pdf/model/fixtures/objstm_links.pdf");
  ASSERT_FALSE(file.empty());
  pdfm::Doc unpacked, packed;
  // The flag has to be set before open_bytes, since the object streams are unpacked while the file
  // is read.
  unpacked.unpack_stream_objects = 1;
  ASSERT_TRUE(savetest::open_bytes(unpacked, file));
  ASSERT_TRUE(unpacked.model.streams_unpacked);
  // Two byte strings are in play: doc.bytes must remain the file itself, because saves copy it or
  // append to it, while read_bytes() gives the longer unpacked form. Mixing them up would make a
  // tier 1 save return a file the user never opened.
  EXPECT_FALSE(unpacked.model.bytes_rewritten);
  EXPECT_EQ(unpacked.bytes.view(), file);
  EXPECT_GT(unpacked.read_bytes().size(), file.size());
  ASSERT_TRUE(savetest::open_bytes(packed, file));
  pdfm::SaveResult r = pdfm::save(unpacked, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 1);
  EXPECT_EQ(r.bytes, file);

  // Both documents get the same rotation, so the save of the packed one serves as the expected
  // result for the unpacked one.
  for (pdfm::Doc* d : {&unpacked, &packed}) savetest::rotate(*d, 0, 90);
  r = pdfm::save(unpacked, pdfm::SaveMode::save);
  const pdfm::SaveResult expected = pdfm::save(packed, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(expected.ok) << expected.message;
  EXPECT_EQ(r.stats.tier, 2);
  EXPECT_EQ(r.stats.notes, expected.stats.notes);
  // The whole input must be a prefix of the output: an update adds bytes after the file and
  // changes none before them.
  EXPECT_EQ(r.bytes.compare(0, file.size(), file), 0);
  EXPECT_EQ(r.bytes, expected.bytes);
  // Calling the incremental writer directly must give the same bytes as save() does when it picks
  // tier 2 by itself.
  r = pdfm::save_incremental(unpacked);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.bytes, expected.bytes);
  // A rewrite is made from the file's own bytes, as for the file read packed.
  pdfm::SaveOptions rewrite;
  rewrite.force_rewrite = true;
  const pdfm::SaveResult full = pdfm::save(unpacked, pdfm::SaveMode::with_options, rewrite);
  const pdfm::SaveResult full_packed = pdfm::save(packed, pdfm::SaveMode::with_options, rewrite);
  ASSERT_TRUE(full.ok) << full.message;
  ASSERT_TRUE(full_packed.ok) << full_packed.message;
  EXPECT_EQ(full.stats.tier, 3);
  EXPECT_EQ(full.stats.notes, full_packed.stats.notes);
  // The rewrites are compared by notes and length, not byte for byte as the updates were.
  EXPECT_EQ(full.bytes.size(), full_packed.bytes.size());
  if (testshell::tool_exists("qpdf")) {
    // Here r still holds the save_incremental output, so qpdf checks the appended update and not
    // the rewrite.
    TempDir dir;
    std::string report;
    EXPECT_EQ(savetest::qpdf_check(dir.file("saved.pdf", r.bytes), &report), 0) << report;
  }
}

// On an edited file without signatures the mode decides: save and extract_source append, while
// with_options rebuilds even when its options are all defaults. A signed file is treated
// differently, as SignedFileKeepsItsSignatureWhereverItCan shows.
TEST(SaveDriver, IncrementalPreferredWithOptionsAlwaysRebuilds) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  savetest::rotate(doc, 1, 90);
  pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 2);
  EXPECT_EQ(r.bytes.compare(0, doc.bytes.size(), doc.bytes), 0);
  EXPECT_EQ(pdfm::save(doc, pdfm::SaveMode::extract_source).stats.tier, 2);
  r = pdfm::save(doc, pdfm::SaveMode::with_options, {});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.stats.tier, 3);
  // A rebuild that the mode itself asks for is not a fallback, so it leaves no note, unlike the
  // rebuilds in the next test.
  EXPECT_TRUE(r.stats.notes.empty());
}

// Each case edits a fresh two-page document in a way an update cannot express or must not be used
// for. A plain save must then reach tier 3 and give the reason as its last note.
TEST(SaveDriver, ReasonsForTheRebuild) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; an edit
    // that needs outside state would not convert to it.
    void (*edit)(pdfm::Doc&);
    const char* note;
  };
  const Case cases[] = {
      {"security",
       [](pdfm::Doc& d) {
         pdfm::SecurityRequest req;
         req.owner_password = "o";
         pdfm::set_security(d, req);
       },
       "incremental refused: security change: written by the full rebuild (an encryption change has no incremental "
       "expression)"},
      {"redaction",
       [](pdfm::Doc& d) {
         // Two reasons to rebuild are set up at once, redaction and a security change, on top of a
         // rotation that alone would go to tier 2. The redaction reason has to be the one
         // reported.
         savetest::rotate(d, 0, 90);
         // The flag is set by hand, with no content redacted, because the choice of tier is all
         // this case tests.
         d.model.redaction_applied = true;
         pdfm::SecurityRequest req;
         req.owner_password = "o";
         pdfm::set_security(d, req);
       },
       "redaction forced the full rewrite: an incremental update would keep the un-redacted content stream in the "
       "file"},
      {"deletion", [](pdfm::Doc& d) { savetest::remove_page(d, 1); },
       "page deletion forced the full rewrite: an incremental update would keep the deleted pages in the file"},
  };
  for (const Case& c : cases) {
    pdfm::Doc doc;
    ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
    c.edit(doc);
    const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
    EXPECT_EQ(r.stats.tier, 3) << c.name;
    ASSERT_FALSE(r.stats.notes.empty()) << c.name;
    EXPECT_EQ(r.stats.notes.back(), c.note) << c.name;
    // The name comparison limits this check to the redaction case; the security case is expected
    // to carry an "incremental refused: " note.
    EXPECT_FALSE(has_note_starting(r, "incremental refused: ") && std::string(c.name) == "redaction");
  }
}

// Here the file itself rules out an update, not the edit: one is encrypted, the other has no
// startxref that an appended section could point back to.
TEST(SaveDriver, CorpusReasonsEncryptedAndNoStartxref) {
  struct Case {
    const char* file;
    const char* password;
    const char* note;
  };
  const Case cases[] = {
      {"qpdf/enc-R3,V2,O=master.pdf", "master",
       "incremental refused: encrypted file: incremental append would need the file's encryption keys (P3 uses the "
       "full rebuild instead)"},
      {"qpdf/bad33.pdf", "", "incremental refused: no parseable startxref in the file tail"},
  };
  for (const Case& c : cases) {
    const std::string path = savetest::corpus(c.file);
    // GTEST_SKIP returns from the whole test, so a missing file also leaves the cases after it
    // unrun.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file " << c.file << " absent";
    pdfm::Doc doc;
    ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path), c.password)) << c.file;
    // Without an edit the save would stop at tier 1 and never consider an update. The rotation is
    // a change that an ordinary file would save at tier 2.
    savetest::rotate(doc, 0, 90);
    const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
    ASSERT_TRUE(r.ok) << c.file << ": " << r.message;
    EXPECT_EQ(r.stats.tier, 3);
    EXPECT_TRUE(has_note_starting(r, c.note)) << c.file << ": " << r.stats.summary();
  }
}

TEST(SaveDriver, RebuildMendsWhatTheWriterWouldLeaveBroken) {
  struct Case {
    const char* file;
    const char* note;  // a note the save must carry, or ""
  };
  // A trailer without /Size (the writer only fills in a key that is there), pages without a
  // usable /MediaBox, and a V 4 RC4 file, which the writer keeps as AES-128.
  const Case cases[] = {
      {"qpdf/bad9.pdf", ""},
      {"qpdf/bad-direct-root.pdf", ""},
      {"qpdf/issue-449.pdf", ""},
      {"qpdf/V4.pdf", "kept AES-128 encryption; set security to upgrade"},
  };
  for (const Case& c : cases) {
    const std::string path = savetest::corpus(c.file);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file " << c.file << " absent";
    pdfm::Doc doc;
    ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path))) << c.file;
    pdfm::SaveOptions full;
    // Nothing is edited here, and an untouched document saves at tier 1, so force_rewrite is what
    // brings the rebuild into play.
    full.force_rewrite = true;
    const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::with_options, full);
    ASSERT_TRUE(r.ok) << c.file << ": " << r.message;
    if (*c.note) {
      EXPECT_TRUE(has_note_starting(r, c.note)) << c.file << ": " << r.stats.summary();
    }
  }
}

// Two ways for tier 2 to fail once it has been chosen: the writer returns a refusal, or it throws.
// In both, save() must carry on to the rebuild and keep the failure text in a note instead of
// failing the whole save.
TEST(SaveDriver, WriterRefusalAndExceptionFallBackToTheRebuild) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  // A re-authored object that is also a written page: the update refuses.
  savetest::rotate(doc, 0, 90);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::OverrideSet;
  // Object 3 is the page that was just rotated. The update would have to write it once for the
  // rotation and once for this override, and two versions of one object in the same update would
  // conflict.
  e.ovr_object = 3;
  e.ovr_after.text = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 4 0 R >>";
  savetest::commit(doc, e);
  pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 3);
  ASSERT_FALSE(r.stats.notes.empty());
  // The order matters: the fallback note is the last one, and only its beginning is pinned.
  EXPECT_EQ(r.stats.notes.back().rfind("incremental fell back to full: pdf save: tier 2: object 3 would be written twice", 0),
            0u)
      << r.stats.notes.back();

  // A resource naming a minted object outside the model: the writer throws, the rebuild does not.
  pdfm::Doc bad;
  ASSERT_TRUE(savetest::open_bytes(bad, two_pages()));
  pdfm::JournalEntry res;
  res.kind = pdfm::JournalEntry::PageResource;
  res.res_page = 0;
  res.res_category = pdfm::kResExtGState;
  res.res_name = "/GS9";
  // No object in the model answers to 99, so the incremental writer cannot resolve what /GS9
  // stands for.
  res.res_minted_after = 99;
  savetest::commit(bad, res);
  // The exception must not escape save(): the result is ok, at tier 3, with the exception's text
  // after the fixed start of the note.
  r = pdfm::save(bad, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 3);
  EXPECT_TRUE(has_note_starting(r, "incremental fell back to full: pdf save: the incremental writer failed: ")) << r.stats.summary();
}

// Two failures with nothing to fall back to. An invalid page order is caught by validation before
// a tier is tried; a rebuild that fails is final, since no tier follows it.
TEST(SaveDriver, FailedRebuildRefusesAndBadOrderRefusesFirst) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  // An empty order means a document with no pages, which validation rejects.
  savetest::set_order(doc, {});
  pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message,
            "pdf save: refused before writing — pdf validate: page_order is empty — a document has at least one page");
  // Undoing the order makes the document valid again. Otherwise the second half would meet the
  // same validation refusal and never reach the rebuild.
  doc.journal().undo(doc, nullptr);
  // The security change rules out the update, so the save goes to tier 3 and its failure is
  // reported as a tier 3 failure, not as a fallback.
  pdfm::SecurityRequest req;
  req.owner_password = "o";
  pdfm::set_security(doc, req);
  // The dictionary is never closed, so the rebuild cannot parse this object.
  savetest::mint_live(doc, "<< /Broken ");
  r = pdfm::save(doc, pdfm::SaveMode::save);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind("pdf save: tier 3 rebuild failed: ", 0), 0u) << r.message;
}

// Three pages with unique words; page 2 is the target of an outline item, a named destination,
// the open action, a link on page 1 and a structure element, and holds a form field's widget.
std::string deletion_fixture() {
  // Object numbers follow from position: the first string is object 1, the catalog, so 4 0 R is
  // the second page, 9 0 R the font, and 16 and 18 its two widgets. An entry inserted in the
  // middle shifts every later number and breaks the references. Field 16 is its own widget, while
  // field 17 has its widget as a kid, object 18, so both shapes of form field are covered.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R /Dests << /d2 [ 4 0 R /Fit ] >> /Names << /Dests 13 0 R >> "
      "/OpenAction [ 4 0 R /Fit ] /StructTreeRoot 14 0 R /AcroForm << /Fields [ 16 0 R 17 0 R ] >> >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 9 0 R >> >> /Contents 6 0 R "
      "/Annots [ 10 0 R ] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 9 0 R >> >> /Contents 7 0 R "
      "/Annots [ 16 0 R 18 0 R ] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 9 0 R >> >> /Contents 8 0 R >>",
      testpdf::stream_obj("", text_page("Alpha")),
      testpdf::stream_obj("", text_page("Xylophonist")),
      testpdf::stream_obj("", text_page("Charlie")),
      kHelvetica,
      "<< /Type /Annot /Subtype /Link /Rect [ 0 0 50 50 ] /Dest [ 4 0 R /Fit ] /P 3 0 R >>",
      "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>",
      "<< /Title (To two) /Parent 11 0 R /Dest [ 4 0 R /XYZ 0 200 0 ] >>",
      "<< /Names [ (two) [ 4 0 R /Fit ] ] >>",
      "<< /Type /StructTreeRoot /K [ 15 0 R ] >>",
      "<< /Type /StructElem /S /P /P 14 0 R /Pg 4 0 R /K 0 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [ 0 0 50 20 ] /P 4 0 R >>",
      "<< /FT /Tx /T (parent) /Kids [ 18 0 R ] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 17 0 R /Rect [ 0 30 50 50 ] /P 4 0 R >>",
  });
}

// Any reference left to the deleted page would keep it reachable, and its content would stay in
// the rewritten file. So each place that can point at a page is checked by itself, and then the
// text is searched for.
TEST(SaveDriver, DeletingAFilePageCutsEveryReference) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, deletion_fixture()));
  // Page indexes start at 0, so this removes the second page, object 4.
  savetest::remove_page(doc, 1);
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 3);
  QPDF q;
  // QPDF reads from this buffer without taking a copy, so r has to outlive q; declaring r first
  // ensures that.
  q.processMemoryFile("out", r.bytes.data(), r.bytes.size());
  QPDFObjectHandle cat = q.getRoot();
  EXPECT_EQ(cat.getKey("/Pages").getKey("/Count").getIntValue(), 2);
  // The outline item itself stays and loses its target. getKey gives null for a missing key too,
  // so the check accepts a removed /Dest as well as a null one.
  EXPECT_TRUE(cat.getKey("/Outlines").getKey("/First").getKey("/Dest").isNull());
  EXPECT_TRUE(cat.getKey("/Dests").getKey("/d2").isNull());
  // A /Names array alternates names and values, so item 0 is (two) and item 1 is its destination.
  EXPECT_TRUE(cat.getKey("/Names").getKey("/Dests").getKey("/Names").getArrayItem(1).isNull());
  EXPECT_FALSE(cat.hasKey("/OpenAction"));
  // After the deletion, page 0 is still the old first page. Its link annotation remains in
  // /Annots, without a target.
  QPDFObjectHandle link = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle().getKey("/Annots").getArrayItem(0);
  EXPECT_FALSE(link.hasKey("/Dest"));
  EXPECT_FALSE(cat.getKey("/StructTreeRoot").getKey("/K").getArrayItem(0).hasKey("/Pg"));
  // Both fields go: 16 because it is a widget on the deleted page, 17 because its one kid was
  // there.
  EXPECT_EQ(cat.getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 0);

  // The structural checks above have already run, so a missing qpdf ends the test as passed
  // instead of marking it skipped.
  if (!testshell::tool_exists("qpdf")) return;
  TempDir dir;
  const std::string out = dir.file("out.pdf", r.bytes);
  std::string qdf;
  // QDF form leaves the page streams uncompressed, so page text can be found with a plain search.
  // Finding "Charlie" shows that the search works, which gives the missing "Xylophonist" its
  // meaning.
  savetest::run("qpdf --qdf --object-streams=disable '" + out + "' -", &qdf);
  EXPECT_EQ(qdf.find("Xylophonist"), std::string::npos);
  EXPECT_NE(qdf.find("Charlie"), std::string::npos);
}

TEST(SaveDriver, CuttingReferencesEndsOnCyclicTrees) {
  // The outline's item is its own /Next and /First, the structure element its own kid, the
  // field its own kid: the cut visits each once.
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(
      doc, testpdf::make_pdf({
               "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /StructTreeRoot 7 0 R /AcroForm << /Fields [ 9 0 R ] >> >>",
               "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] /Annots [ 10 0 R ] >>",
               "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
               "<< /Title (Loop) /Parent 5 0 R /Dest [ 4 0 R /Fit ] /Next 6 0 R /First 6 0 R >>",
               "<< /Type /StructTreeRoot /K 8 0 R >>",
               "<< /Type /StructElem /S /P /Pg 4 0 R /K [ 8 0 R ] >>",
               "<< /FT /Tx /T (loop) /Kids [ 9 0 R 10 0 R ] >>",
               "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [ 0 0 10 10 ] /P 4 0 R >>",
           })));
  savetest::remove_page(doc, 1);
  // Returning from this call is the main thing tested: a walk that kept no record of visited
  // objects would follow 6, 8 or 9 back to itself without end. The checks below show that the cut
  // still reached the looping nodes.
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  QPDF q;
  q.processMemoryFile("out", r.bytes.data(), r.bytes.size());
  EXPECT_TRUE(q.getRoot().getKey("/Outlines").getKey("/First").getKey("/Dest").isNull());
  // Here /K is a single reference and not an array as in deletion_fixture, so the element is
  // reached without getArrayItem.
  EXPECT_FALSE(q.getRoot().getKey("/StructTreeRoot").getKey("/K").hasKey("/Pg"));
}

// ---- Signatures

std::string signed_fixture(const TempDir& dir) {
  // The script writes the signed file into the caller's directory. A nonzero exit gives an empty
  // string, which callers must test before opening it.
  const std::string path = dir.path + "/signed.pdf";
  const int rc = savetest::run(std::string("python3 '") + VELO_SOURCE_DIR +
                               "/tests/edit/save/fixtures/make_signed.py' '" + path + "' 2>&1");
  return rc == 0 ? testpdf::read_file(path) : "";
}

// The verdict is read from pdfsig's text, not its exit status. -nocert leaves out certificate
// validation, so the answer depends on the signature matching the bytes and not on who issued the
// certificate.
bool signature_valid(const TempDir& dir, const std::string& bytes) {
  std::string out;
  savetest::run("pdfsig -nocert '" + dir.file("check.pdf", bytes) + "' 2>&1", &out);
  return out.find("Signature is Valid.") != std::string::npos;
}

TEST(SaveDriver, SignedFileKeepsItsSignatureWhereverItCan) {
  if (!testshell::tool_exists("openssl") || !testshell::tool_exists("pdfsig")) GTEST_SKIP() << "openssl or pdfsig absent";
  TempDir dir;
  const std::string bytes = signed_fixture(dir);
  ASSERT_FALSE(bytes.empty());
  // The fixture must verify before any save; otherwise a later invalid result would say nothing
  // about the save.
  ASSERT_TRUE(signature_valid(dir, bytes));
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, bytes));
  EXPECT_EQ(pdfm::count_signed_fields(doc), 1);
  savetest::rotate(doc, 0, 90);
  // Plain save and Save As with default options: the update.
  for (pdfm::SaveMode mode : {pdfm::SaveMode::save, pdfm::SaveMode::with_options}) {
    // An appended update leaves the signed byte range as it was, so the signature still verifies.
    // That is why with_options gives tier 2 here, although it rebuilds an edited file that has no
    // signature.
    const pdfm::SaveResult r = pdfm::save(doc, mode, {});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.stats.tier, 2);
    EXPECT_EQ(r.stats.signatures_invalidated, 0);
    EXPECT_TRUE(signature_valid(dir, r.bytes));
  }
  // A forced rewrite invalidates and says so.
  pdfm::SaveOptions full;
  // Only an explicit force_rewrite overrides the protection of the signature, and the loss must
  // then show up in both the counter and the last note.
  full.force_rewrite = true;
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::with_options, full);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 3);
  EXPECT_EQ(r.stats.signatures_invalidated, 1);
  EXPECT_EQ(r.stats.notes.back(), "1 signature(s) no longer verify: the file was rewritten");
  EXPECT_FALSE(signature_valid(dir, r.bytes));
}

// Two rules meet here: deletion normally forces a rewrite to get the pages out of the file, while
// a signature calls for an update. The signature wins, and the note tells the user that the
// deleted pages are still in the file.
TEST(SaveDriver, SignedFileKeepsDeletedPagesInTheSignedRevision) {
  if (!testshell::tool_exists("openssl") || !testshell::tool_exists("pdfsig")) GTEST_SKIP() << "openssl or pdfsig absent";
  TempDir dir;
  const std::string bytes = signed_fixture(dir);
  ASSERT_FALSE(bytes.empty());
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, bytes));
  // The copy comes first so that a page remains once page 0 is removed; a document without pages
  // would be refused.
  savetest::duplicate(doc, 0, 1);
  savetest::remove_page(doc, 0);
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 2);
  EXPECT_EQ(r.stats.notes.back(),
            "page deletion kept the deleted pages in the signed revision: a full rewrite would invalidate 1 signature(s)");
  EXPECT_TRUE(signature_valid(dir, r.bytes));
}

// ---- Corpus scenarios

std::string tool_output(const std::string& cmd) {
  // The exit status is dropped; a test that needs it calls savetest::run itself.
  std::string out;
  savetest::run(cmd, &out);
  return out;
}

// Follows encryption from request to reader: the settings must show up in qpdf's report, keep out
// a reader without a password, and leave the text unchanged for one who has it.
TEST(SaveDriver, TracemonkeyEncryptedWithoutPrinting) {
  const std::string path = savetest::corpus("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file pdfjs/tracemonkey.pdf absent";
  if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("pdftotext")) GTEST_SKIP() << "qpdf or poppler absent";
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path)));
  pdfm::SecurityRequest req;
  req.user_password = "u";
  req.owner_password = "o";
  req.allow_print = false;
  ASSERT_TRUE(pdfm::set_security(doc, req).ok);
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.tier, 3);
  TempDir dir;
  const std::string out = dir.file("enc.pdf", r.bytes);
  const std::string shown = tool_output("qpdf --show-encryption --password=o '" + out + "'");
  // Revision 6 with AESv3 is the AES-256 scheme, the one describe_security reports for settings
  // made through set_security.
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("AESv3"), std::string::npos);
  EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos);
  // With a user password set, pdfinfo cannot open the file without one and must exit with an
  // error.
  EXPECT_NE(savetest::run("pdfinfo '" + out + "' > /dev/null 2>&1"), 0);
  // The source's own text is the expected value, so this compares the content before and after
  // encryption without a stored copy.
  EXPECT_EQ(tool_output("pdftotext -upw u '" + out + "' -"), tool_output("pdftotext '" + path + "' -"));
  // Undone, the document is untouched again: the opened bytes.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfm::save(doc, pdfm::SaveMode::save).stats.tier, 1);
}

TEST(SaveDriver, RemovingRc4EncryptionNeedsTheOwnerPassword) {
  const std::string path = savetest::corpus("qpdf/enc-R2,V1,O=master.pdf");
  if (!std::filesystem::exists(path) || !testshell::tool_exists("qpdf")) GTEST_SKIP() << "corpus or qpdf absent";
  pdfm::SecurityRequest off;
  off.encrypt = false;
  pdfm::Doc user;
  // Opened without the owner password the document can be read, but its security cannot be
  // changed; the same request succeeds below with "master".
  ASSERT_TRUE(savetest::open_bytes(user, testpdf::read_file(path)));
  EXPECT_FALSE(pdfm::set_security(user, off).ok);
  pdfm::Doc owner;
  ASSERT_TRUE(savetest::open_bytes(owner, testpdf::read_file(path), "master"));
  ASSERT_TRUE(pdfm::set_security(owner, off).ok);
  const pdfm::SaveResult r = pdfm::save(owner, pdfm::SaveMode::save);
  ASSERT_TRUE(r.ok) << r.message;
  TempDir dir;
  EXPECT_NE(tool_output("qpdf --show-encryption '" + dir.file("plain.pdf", r.bytes) + "'").find("File is not encrypted"),
            std::string::npos);
}

TEST(SaveDriver, ObjectStreamsGenerated) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf absent";
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  pdfm::SaveOptions o;
  o.object_streams = pdfm::ObjectStreamMode::generate;
  // Nothing is edited and force_rewrite is not set, so the object_streams choice alone has to make
  // the writer act.
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::with_options, o);
  ASSERT_TRUE(r.ok) << r.message;
  TempDir dir;
  // qpdf's cross-reference listing marks an object as "compressed" when it is stored inside an
  // object stream.
  EXPECT_NE(tool_output("qpdf --show-xref '" + dir.file("os.pdf", r.bytes) + "'").find("compressed"), std::string::npos);
}

// PSNR of two binary PPM (P6) images of the same size; -1 when they cannot be compared.
double psnr(const std::string& a, const std::string& b) {
  // Reads width, height and maximum value after the two magic bytes and returns where the pixels
  // start. For "P6\n2 1\n255\n" the scan stops at index 10, the newline after 255; exactly one
  // separator byte follows the header, so pixels begin at 11. Header comments are not expected.
  auto body = [](const std::string& p, int* w, int* h) -> size_t {
    int fields[3] = {0, 0, 0};
    size_t pos = 2;
    for (int& f : fields) {
      while (pos < p.size() && std::isspace(static_cast<unsigned char>(p[pos]))) ++pos;
      while (pos < p.size() && std::isdigit(static_cast<unsigned char>(p[pos]))) f = f * 10 + (p[pos++] - '0');
    }
    *w = fields[0];
    *h = fields[1];
    return pos + 1;
  };
  // The header reader starts at index 2 on the assumption that the magic is there, so this test
  // has to come first. An empty string fails it and gives -1, which is below every threshold used
  // here.
  if (a.rfind("P6", 0) != 0 || b.rfind("P6", 0) != 0) return -1;
  int wa, ha, wb, hb;
  const size_t pa = body(a, &wa, &ha), pb = body(b, &wb, &hb);
  // Equal pixel lengths are also what keeps b[pb + i] in range in the loop, which is bounded by a
  // alone.
  if (wa != wb || ha != hb || a.size() - pa != b.size() - pb) return -1;
  double se = 0;
  for (size_t i = 0; pa + i < a.size(); ++i) {
    const double d = static_cast<unsigned char>(a[pa + i]) - static_cast<unsigned char>(b[pb + i]);
    se += d * d;
  }
  const double mse = se / static_cast<double>(a.size() - pa);
  // Identical images have no error to divide by, so 99 stands in for infinity. A mean squared
  // error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB; the 35 dB limit allows about
  // 20.6.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(SaveDriver, Issue7229RecompressedTo100Dpi) {
  const std::string path = savetest::corpus("pdfjs/issue7229.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file pdfjs/issue7229.pdf absent";
  if (!testshell::tool_exists("pdfimages") || !testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "poppler absent";
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, testpdf::read_file(path)));
  pdfm::SaveOptions o;
  o.recompress_images = true;
  o.image_target_dpi = 100;
  const pdfm::SaveResult r = pdfm::save(doc, pdfm::SaveMode::with_options, o);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.images_recompressed, 2) << r.stats.summary();
  EXPECT_LT(r.bytes.size(), doc.bytes.size());
  TempDir dir;
  const std::string out = dir.file("small.pdf", r.bytes);
  const std::string list = tool_output("pdfimages -list '" + out + "'");
  // The x-ppi and y-ppi columns of every image row.
  size_t pos = list.find("\n", list.find("----"));
  int rows = 0;
  // On entry pos is at the newline that ends the dashed rule, so each round handles the line after
  // pos and splits it on runs of spaces.
  while (pos != std::string::npos && pos + 1 < list.size()) {
    std::vector<std::string> cols;
    size_t at = pos + 1;
    const size_t line_end = list.find('\n', at);
    while (at < line_end) {
      while (at < line_end && list[at] == ' ') ++at;
      // For the last column of a line the next space lies on a later line or does not exist, so
      // the end is clamped to the end of this line.
      const size_t end = std::min(list.find(' ', at), line_end);
      if (end > at) cols.push_back(list.substr(at, end - at));
      at = end;
    }
    // pos has to move on before the continue below, or a short line would be read again forever.
    pos = line_end;
    // x-ppi and y-ppi are columns 12 and 13 counted from 0, so a line needs at least 14 columns to
    // be an image row.
    if (cols.size() < 14) continue;
    ++rows;
    for (int c : {12, 13}) {
      EXPECT_GE(std::stoi(cols[static_cast<size_t>(c)]), 95) << list;
      EXPECT_LE(std::stoi(cols[static_cast<size_t>(c)]), 105) << list;
    }
  }
  // Guards the loop itself: if the listing were empty or failed to parse, the resolution checks
  // would not run and the test would pass without them.
  EXPECT_EQ(rows, 2) << list;
  // Poppler resamples a 200 ppi scan of text so differently from a 100 ppi one between 30 and
  // 150 dpi that no 100 ppi version comes within 30 dB there (its output on the source alone
  // differs from MuPDF's by 16 to 25 dB): pdftoppm is compared where both are averaged, MuPDF
  // at 72 dpi.
  for (int page : {1, 2}) {
    const std::string p = std::to_string(page);
    // -singlefile keeps the page number out of the file name, so the output is a.ppm or b.ppm
    // whatever the page, and the second page replaces the first.
    savetest::run("pdftoppm -r 18 -f " + p + " -l " + p + " -singlefile '" + path + "' '" + dir.path + "/a'");
    savetest::run("pdftoppm -r 18 -f " + p + " -l " + p + " -singlefile '" + out + "' '" + dir.path + "/b'");
    EXPECT_GE(psnr(testpdf::read_file(dir.path + "/a.ppm"), testpdf::read_file(dir.path + "/b.ppm")), 30.0) << page;
    // The MuPDF comparison is optional: without mutool the poppler comparison above still counts
    // for each page.
    if (!testshell::tool_exists("mutool")) continue;
    savetest::run("mutool draw -q -r 72 -o '" + dir.path + "/ma.ppm' '" + path + "' " + p + " 2>/dev/null");
    savetest::run("mutool draw -q -r 72 -o '" + dir.path + "/mb.ppm' '" + out + "' " + p + " 2>/dev/null");
    EXPECT_GE(psnr(testpdf::read_file(dir.path + "/ma.ppm"), testpdf::read_file(dir.path + "/mb.ppm")), 35.0) << page;
  }
}

}  // namespace
