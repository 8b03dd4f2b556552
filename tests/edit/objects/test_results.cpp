// Edit results, refusal codes, page preparation and object location.
#include <gtest/gtest.h>

#include "edit/objects/arrange.h"
#include "edit/objects/prepare.h"
#include "edit/objects/wb_result.h"
#include "objects_test_util.h"

namespace {

using pdfw::Refusal;
using pdfw::WbResult;

// Each name's place in the array is the numeric value of its Refusal, so an enumerator added in
// the middle shifts all the later pairs and fails here. New codes belong at the end, with the 24
// in the loop and in the check after it raised together.
TEST(WbResult, RefusalNamesInCodeOrder) {
  const char* names[] = {"none",           "page-invalid",      "oid-not-found",   "not-selectable",
                         "clip-installer", "mc-crossing",       "unbalanced-range", "singular-matrix",
                         "target-invalid", "gstate-mismatch",   "verify-failed",   "unsupported-paint",
                         "resource-missing", "not-a-path",      "bad-geometry",    "not-text",
                         "text-unsupported", "glyph-missing",   "text-range-invalid", "font-mint-unavailable",
                         "image-unsupported", "vector-unsupported", "text-would-overlap", "face-unavailable"};
  for (int i = 0; i < 24; ++i) EXPECT_STREQ(pdfw::refusal_name(static_cast<Refusal>(i)), names[i]) << i;
  EXPECT_STREQ(pdfw::refusal_name(static_cast<Refusal>(24)), "?");
  EXPECT_STREQ(pdfw::refusal_name(static_cast<Refusal>(-1)), "?");
}

TEST(WbResult, RefusedAndDefaults) {
  const WbResult d;
  EXPECT_FALSE(d.ok);
  // A result nobody has filled in is a failure with the code none. Callers must therefore test ok,
  // as a code of none does not mean success.
  EXPECT_EQ(d.code, Refusal::none);
  EXPECT_TRUE(d.message.empty() && d.label.empty() && d.new_oid.empty() && d.font_name.empty());
  EXPECT_EQ(d.state_edit + d.fit_mode + d.fit_amount, 0);
  EXPECT_FALSE(d.aux_flag || d.minted);

  // The separator stays even when the detail is empty, so a message always begins with the code's
  // name and a colon.
  EXPECT_EQ(WbResult::refused(Refusal::verify_failed, "").message, "verify-failed: ");
  WbResult r = WbResult::refused(Refusal::singular_matrix, "x");
  EXPECT_EQ(r.message, "singular-matrix: x");
  r.new_oid = "p0/1";
  WbResult moved = std::move(r);
  EXPECT_EQ(moved.message, "singular-matrix: x");
  EXPECT_EQ(moved.code, Refusal::singular_matrix);
  // The standard leaves a moved-from string valid but unspecified. Empty strings here are a
  // stricter promise that WbResult itself has to keep.
  EXPECT_TRUE(r.message.empty() && r.new_oid.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(PreparePage, RefusesPagesThatCannotBeEdited) {
  // Page 0 is fine, page 1 has /Contents that is a number.
  const std::string bytes = testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
       testpdf::stream_obj("", "0 0 10 10 re f\n"),
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 7 >>"});
  auto doc = objtest::open_bytes(bytes);
  pdfw::Prepared prep;
  WbResult r;
  // The key is "p0" before any page is prepared, so it can't be used to tell whether preparation
  // has happened.
  EXPECT_EQ(prep.ctx.key, "p0");
  for (int page : {-1, 2}) {
    EXPECT_FALSE(pdfw::prepare_page(*doc, page, prep, r));
    EXPECT_EQ(r.message, "page-invalid: no such page id");
  }
  EXPECT_FALSE(pdfw::prepare_page(*doc, 1, prep, r));
  EXPECT_EQ(r.code, Refusal::page_invalid);
  // rfind with position 0 tests for a prefix. The parser's own detail follows it and is searched
  // for separately, so the wording around it may vary.
  EXPECT_EQ(r.message.rfind("page-invalid: content parse failed: ", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("/Contents is neither stream nor array"), std::string::npos) << r.message;
  EXPECT_TRUE(pdfw::segment_page(*doc, 1).segments.empty());

  ASSERT_TRUE(pdfw::prepare_page(*doc, 0, prep, r));
  // prep holds a pointer into the document, not a copy of the page, so the document must outlive
  // it.
  EXPECT_EQ(prep.page, &doc->page(0));
  EXPECT_EQ(prep.ctx.key, "p0");
  EXPECT_EQ(prep.content_bytes, "0 0 10 10 re f\n");
  ASSERT_EQ(prep.segs.segments.size(), 1u);
  // Preparing a page chooses no object: target stays -1 until locate_object sets it.
  EXPECT_EQ(prep.target, -1);

  // A removed page is a tombstone.
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageRemove;
  e.remove_page = 0;
  e.remove_position = 0;
  objtest::commit(*doc, e);
  // The removed page's id is still recognised, which is why the refusal differs from the one for
  // -1 or 2.
  EXPECT_FALSE(pdfw::prepare_page(*doc, 0, prep, r));
  EXPECT_EQ(r.message, "page-invalid: page is tombstoned");
}

TEST(PreparePage, MintedPages) {
  auto doc = objtest::one_page("0 0 10 10 re f\n");
  // The record is made first and yields the page id. The journal entry committed afterwards gives
  // that id its position in the document.
  const int copy = doc->duplicate_page_record(0);
  pdfm::JournalEntry dup;
  dup.kind = pdfm::JournalEntry::PageDuplicate;
  dup.dup_page = copy;
  dup.dup_source = 0;
  dup.dup_position = 1;
  objtest::commit(*doc, dup);
  const int blank = doc->add_blank_page_record(200, 300);
  pdfm::JournalEntry add;
  add.kind = pdfm::JournalEntry::PageInsert;
  add.add_page = blank;
  add.add_position = 2;
  objtest::commit(*doc, add);

  pdfw::Prepared prep;
  WbResult r;
  EXPECT_FALSE(pdfw::prepare_page(*doc, copy, prep, r));
  EXPECT_EQ(r.message, "page-invalid: minted page (duplicate/imported) has no editable pristine stream");
  EXPECT_TRUE(pdfw::prepare_page(*doc, blank, prep, r)) << r.message;
  // The key is built from the page id, not from the position the page was inserted at.
  EXPECT_EQ(prep.ctx.key, "p" + std::to_string(blank));
  EXPECT_TRUE(prep.segs.segments.empty());
}

TEST(LocateObject, NamesOneSelectableObject) {
  // GStateRun, Path, GStateRun, Path.
  auto doc = objtest::one_page("1 w\n0 0 10 10 re f\n2 w\n5 5 m 9 9 l S\n");
  ASSERT_EQ(objtest::kinds_of(*doc), "GStateRun Path GStateRun Path");
  pdfw::Prepared prep;
  WbResult r;
  EXPECT_FALSE(pdfw::locate_object(*doc, 0, "p0/4", prep, r));
  EXPECT_EQ(r.message, "oid-not-found: no CObj 'p0/4' on this page");
  // Index 1 does exist on page 0, but the id's prefix names page 1, so the whole id has to match
  // and not just the number after the slash.
  EXPECT_FALSE(pdfw::locate_object(*doc, 0, "p1/1", prep, r));
  EXPECT_EQ(r.code, Refusal::oid_not_found);
  EXPECT_FALSE(pdfw::locate_object(*doc, 0, "p0/2", prep, r));
  EXPECT_EQ(r.message, "not-selectable: filler CObj (GStateRun) is not a selectable object");
  ASSERT_TRUE(pdfw::locate_object(*doc, 0, "p0/3", prep, r));
  EXPECT_EQ(prep.target, 3);

  // Ids are positions in the current content: after a duplicate of p0/1, p0/3 is the old p0/2.
  ASSERT_TRUE(pdfw::duplicate_object(*doc, 0, "p0/1").ok);
  // The order is now GStateRun, Path, Path, GStateRun, Path. The stroked line has moved from p0/3
  // to p0/4, so an id kept across an edit can name a different object.
  EXPECT_FALSE(pdfw::locate_object(*doc, 0, "p0/3", prep, r));
  EXPECT_EQ(r.message, "not-selectable: filler CObj (GStateRun) is not a selectable object");
  EXPECT_TRUE(pdfw::locate_object(*doc, 0, "p0/4", prep, r));
}

TEST(SegmentKinds, SelectableAndClipKindsAndColourFamilies) {
  // The range runs past both ends to pin the edges: kind 6 is the only one the two tests disagree
  // on, and -1 and 7 to 9 fail both.
  for (int k = -1; k <= 9; ++k) {
    EXPECT_EQ(pdfw::is_content_object_kind(k), k >= 0 && k <= 5) << k;
    EXPECT_EQ(pdfw::is_content_or_clip_kind(k), k >= 0 && k <= 6) << k;
  }
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(pdfw::cs_space_of_ref(k), static_cast<pdfc::CsSpace>(k));
  for (int k : {-1, 11, 12, 1000}) EXPECT_EQ(pdfw::cs_space_of_ref(k), pdfc::CsSpace::Unknown);
}

TEST(SegmentPage, EmptyForPagesItCannotRead) {
  // The BMC is never closed, so the balanced flag expected below can't have come from this page's
  // content; it is the default of an empty segmentation.
  auto doc = objtest::one_page("/X BMC\n0 0 1 1 re f\n");
  for (int page : {-1, 1, 99}) {
    const pdfc::Segmentation s = pdfw::segment_page(*doc, page);
    EXPECT_TRUE(s.segments.empty());
    EXPECT_TRUE(s.mc_balanced);
    EXPECT_EQ(s.op_count, 0);
  }
  EXPECT_EQ(pdfw::segment_page(*doc, 0).segments.size(), 2u);
}

}  // namespace
