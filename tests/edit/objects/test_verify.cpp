// Candidate verification and commit: windows, read-back, token errors, untouched bytes, state
// drift, family checks, the journal step and its undo and redo probes, resource overlays.
#include <gtest/gtest.h>

#include "edit/objects/authoring.h"
#include "edit/objects/verify.h"
#include "objects_test_util.h"

namespace {

using pdfw::Refusal;
using pdfw::WbResult;

std::vector<pdfc::Op> ops_of(const std::string& text) { return pdfc::parse_content(text).ops; }

// Prepares page 0 and replaces [begin, end) by `text`'s operators.
WbResult splice(pdfm::Doc& doc, int32_t begin, int32_t end, const std::string& text,
                const pdfw::FamilyVerifier& verifier = {}, const std::vector<pdfm::JournalEntry>* extra = nullptr) {
  pdfw::Prepared prep;
  WbResult r;
  if (!pdfw::prepare_page(doc, 0, prep, r)) return r;
  return pdfw::verify_and_commit(doc, 0, prep, begin, end, ops_of(text), "Edit", verifier, -1, extra);
}

constexpr const char* kThreePaths = "0 0 10 10 re f\n20 20 5 5 re f\n30 30 5 5 re f\n";  // ops 0..5

TEST(VerifyAndCommit, WindowsAndTheJournalStep) {
  auto doc = objtest::one_page(kThreePaths);
  for (auto [b, e] : {std::pair{-1, 0}, std::pair{3, 2}, std::pair{0, 7}}) {
    EXPECT_EQ(splice(*doc, b, e, "").message, "verify-failed: internal: bad op window") << b << " " << e;
  }
  // Appending at the end, then replacing the whole content.
  WbResult r = splice(*doc, 6, 6, "40 40 5 5 re f\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Edit");
  EXPECT_EQ(r.code, Refusal::none);
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(objtest::content_of(*doc), std::string(kThreePaths) + "40 40 5 5 re f\n");
  r = splice(*doc, 0, 8, "1 1 m 2 2 l S\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "1 1 m 2 2 l S\n");

  // One step each, the splice last; undo gives the exact bytes back, redo the edited ones.
  pdfm::Journal& j = doc->journal();
  ASSERT_EQ(j.steps.size(), 2u);
  EXPECT_EQ(j.cursor, 2);
  ASSERT_EQ(j.steps[1].entries.size(), 1u);
  EXPECT_EQ(j.steps[1].entries[0].kind, pdfm::JournalEntry::ContentSplice);
  EXPECT_TRUE(doc->page(0).content_edited);
  ASSERT_TRUE(j.undo(*doc, nullptr));
  ASSERT_TRUE(j.undo(*doc, nullptr));
  EXPECT_EQ(objtest::content_of(*doc), kThreePaths);
  EXPECT_FALSE(doc->page(0).content_edited);
  ASSERT_TRUE(j.redo(*doc, nullptr));
  ASSERT_TRUE(j.redo(*doc, nullptr));
  EXPECT_EQ(objtest::content_of(*doc), "1 1 m 2 2 l S\n");
}

TEST(VerifyAndCommit, TokenErrorsMayNotGrow) {
  auto doc = objtest::one_page("] 0 0 1 1 re f\n] 5 5 m 6 6 l S\n");
  objtest::content_of(*doc);
  ASSERT_EQ(doc->page(0).content->problems, 2u);
  EXPECT_EQ(splice(*doc, 5, 5, "] 9 9 m 9 8 l S\n").message, "verify-failed: candidate introduced bad tokens");
  EXPECT_TRUE(splice(*doc, 5, 5, "9 9 m 9 8 l S\n").ok);
  EXPECT_TRUE(splice(*doc, 0, 2, "] 0 0 2 2 re f\n").ok);  // as many as before
}

TEST(VerifyAndCommit, UntouchedObjectsKeepTheirBytes) {
  // Path, GStateRun, Path, GStateRun, Path.
  const std::string content = "0 0 10 10 re f\n2 w\n5 5 m 6 6 l S\n3 w\n7 7 m 8 8 l S\n";
  auto doc = objtest::one_page(content);
  ASSERT_EQ(objtest::kinds_of(*doc), "Path GStateRun Path GStateRun Path");
  // The object and the filler next to it merge: that is within the neighbourhood.
  WbResult r = splice(*doc, 0, 2, "0 0 10 10 re f\n1 w\n");
  EXPECT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  // An open text object swallows everything after the first path: p0/2 is two segments away.
  r = splice(*doc, 0, 2, "0 0 10 10 re f\nBT\n");
  EXPECT_EQ(r.message, "verify-failed: untouched CObj 'p0/2' would change bytes");
  EXPECT_EQ(objtest::content_of(*doc), content);
  EXPECT_EQ(doc->journal().steps.size(), 1u);
}

TEST(VerifyAndCommit, StateDriftNamesTheLastChangedObjectFromTheEnd) {
  auto doc = objtest::one_page(kThreePaths);
  WbResult r = splice(*doc, 2, 2, "0 1 0 rg\n");
  EXPECT_EQ(r.code, Refusal::gstate_mismatch);
  EXPECT_EQ(r.message, "gstate-mismatch: state drift at untouched 'p0/2'");
  EXPECT_TRUE(splice(*doc, 2, 2, "q\n0 1 0 rg\nQ\n").ok);
  EXPECT_EQ(doc->journal().steps.size(), 1u);
}

TEST(VerifyAndCommit, TextStateCountsOnlyForTextThatUsesIt) {
  // Path, Text (sets its own Tc), Text (relies on the Tc in force), Path.
  const std::string content =
      "0 0 1 1 re f\nBT /F1 12 Tf 1 Tc 10 700 Td (a) Tj ET\nBT /F1 12 Tf 10 600 Td (b) Tj ET\n5 5 1 1 re f\n";
  auto doc = objtest::one_page(content);
  // Before the first text, which sets its own Tc: nothing that draws changes.
  WbResult r = splice(*doc, 2, 2, "3 Tc\n");
  EXPECT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  // Between the two: the second draws with another spacing.
  r = splice(*doc, 8, 8, "3 Tc\n");
  EXPECT_EQ(r.message, "gstate-mismatch: state drift at untouched 'p0/2'");
  // After the last text only a path follows, which draws no text.
  EXPECT_TRUE(splice(*doc, 13, 13, "3 Tc\n").ok);
  // Word spacing, set outside any text object, reaches both.
  doc = objtest::one_page("BT 10 700 Td (a) Tj ET\nBT 10 600 Td (b) Tj ET\n");
  r = splice(*doc, 0, 0, "4 Tw\n");
  EXPECT_EQ(r.message, "gstate-mismatch: state drift at untouched 'p0/1'");
}

TEST(VerifyAndCommit, FamilyChecks) {
  auto doc = objtest::one_page(kThreePaths);
  auto silent = [](const pdfc::ContentList&, const pdfc::Segmentation&, WbResult&) { return false; };
  EXPECT_EQ(splice(*doc, 6, 6, "1 1 m 2 2 l S\n", silent).message, "verify-failed: family-specific check failed");
  auto coded = [](const pdfc::ContentList&, const pdfc::Segmentation&, WbResult& r) {
    r = WbResult::refused(Refusal::gstate_mismatch, "mine");
    return false;
  };
  EXPECT_EQ(splice(*doc, 6, 6, "1 1 m 2 2 l S\n", coded).message, "gstate-mismatch: mine");
  size_t seen = 0;
  auto counting = [&](const pdfc::ContentList& list, const pdfc::Segmentation& segs, WbResult&) {
    seen = segs.segments.size();
    return list.ops.size() == 9;
  };
  EXPECT_TRUE(splice(*doc, 6, 6, "1 1 m 2 2 l S\n", counting).ok);
  EXPECT_EQ(seen, 4u);
  EXPECT_EQ(doc->journal().steps.size(), 1u);
}

TEST(VerifyAndCommit, FailedUndoProbeLeavesThePreparedBytes) {
  auto doc = objtest::one_page(kThreePaths);
  // An entry that applies as a no-op but reverts to other bytes: undo cannot restore the page.
  pdfm::JournalEntry bad;
  bad.kind = pdfm::JournalEntry::ContentSplice;
  bad.splice_page = 0;
  bad.splice_first = 0;
  bad.splice_inserted = ops_of("0 0 10 10 re ");
  bad.splice_removed = ops_of("0 0 99 99 re ");
  const std::vector<pdfm::JournalEntry> extra = {bad};
  WbResult r = splice(*doc, 6, 6, "1 1 m 2 2 l S\n", {}, &extra);
  EXPECT_EQ(r.message, "verify-failed: undo probe did not restore byte-identical content");
  EXPECT_EQ(objtest::content_of(*doc), kThreePaths);
  EXPECT_FALSE(doc->page(0).content_edited);
  EXPECT_EQ(doc->journal().steps.size(), 0u);
  EXPECT_EQ(doc->journal().cursor, 0);
  // The page still edits normally.
  EXPECT_TRUE(splice(*doc, 6, 6, "1 1 m 2 2 l S\n").ok);
}

TEST(VerifyAndCommit, ResourceNamesAreSeenWhileVerifyingAndUnboundOnRefusal) {
  const std::string image = testpdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");
  auto doc = objtest::one_page("0 0 10 10 re f\n", "<< >>", {image});
  objtest::content_of(*doc);
  pdfm::ResourceRef binding;
  binding.ref = QPDFObjGen(5, 0);
  binding.handle = doc->qpdf->getObjectByID(5, 0);
  const pdfi::ResMap& xobjects = doc->page(0).resources().xobject;
  const std::string name = pdfw::free_resource_name(xobjects, pdfw::kImageNamePrefix);
  ASSERT_EQ(name, "/LM_Im0");
  const std::vector<pdfm::JournalEntry> extra = {
      pdfw::resource_entry(doc->page(0), 0, pdfm::kResXObject, name, binding, -1, QPDFObjGen(5, 0))};
  const std::string placed = "q 10 0 0 10 0 0 cm /LM_Im0 Do Q\n";
  bool image_seen = false;
  auto refuse_after_looking = [&](const pdfc::ContentList&, const pdfc::Segmentation& segs, WbResult& r) {
    for (const pdfc::Segment& s : segs.segments) image_seen |= s.kind == pdfc::SegmentKind::ImageXObject && s.name == name;
    r = WbResult::refused(Refusal::image_unsupported, "no");
    return false;
  };
  EXPECT_EQ(splice(*doc, 2, 2, placed, refuse_after_looking, &extra).code, Refusal::image_unsupported);
  EXPECT_TRUE(image_seen);
  EXPECT_EQ(xobjects.count(name), 0u);

  WbResult r = splice(*doc, 2, 2, placed, {}, &extra);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(xobjects.count(name), 1u);
  ASSERT_EQ(doc->page(0).added_resources.size(), 1u);
  EXPECT_EQ(doc->page(0).added_resources[0].name, name);
  EXPECT_EQ(objtest::kinds_of(*doc), "Path GStateRun ImageXObject GStateRun");
  ASSERT_EQ(doc->journal().steps.back().entries.size(), 2u);
  EXPECT_EQ(doc->journal().steps.back().entries[0].kind, pdfm::JournalEntry::PageResource);
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(xobjects.count(name), 0u);
  EXPECT_TRUE(doc->page(0).added_resources.empty());
}

}  // namespace
