/*
 * Tests how annotations added in a session are switched off again, and two lookups used when
 * adding markup. A minted annotation is followed to its popup and appearance, and journal entries
 * are built that take the listed ones off the page and mark all of them dead. The tests look at
 * these entries without committing them. The rest covers the check of the target page and the
 * mapping from a font family to a standard PDF font.
 */
#include <gtest/gtest.h>

#include "annot_fixture.h"
#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_session.h"

using annotfix::mint_live;
using pdfm::JournalEntry;

namespace {

// A session note with its popup and appearance: appearance n, popup n + 1, note n + 2; the
// note and the popup are listed on page 0.
struct SessionNote {
  // Indices into doc.model.minted, as mint_live returns them, not the object numbers n to n + 2
  // that the dictionary texts use.
  int appearance, popup, note;
};

SessionNote mint_note(pdfm::Doc& doc) {
  // Read before the first mint, because the texts refer to each other by number. The popup names
  // its parent n + 2 before that note exists, so the three mints must stay in this order with none
  // in between.
  const int n = annotfix::next_number(doc);
  SessionNote s;
  s.appearance = mint_live(doc, "<< /Type /XObject /Subtype /Form /BBox [ 0 0 20 20 ] /Length 0 >>", false, 0, "", true);
  s.popup = mint_live(doc, "<< /Type /Annot /Subtype /Popup /Rect [ 20 20 120 80 ] /Parent " + std::to_string(n + 2) +
                               " 0 R >>",
                      true);
  s.note = mint_live(doc,
                     "<< /Type /Annot /Subtype /Text /Rect [ 0 0 20 20 ] /Popup " + std::to_string(n + 1) +
                         " 0 R /AP << /N " + std::to_string(n) + " 0 R >> >>",
                     true);
  return s;
}

}  // namespace

TEST(SwitchOff, NoteWithPopupAndAppearance) {
  pdfm::Doc doc;
  annotfix::open_bytes(doc, annotfix::families_pdf());
  const SessionNote s = mint_note(doc);
  // The annotation itself comes first, then what it refers to.
  EXPECT_EQ(pdfm::session_annotation_objects(doc, s.note), (std::vector<int32_t>{s.note, s.popup, s.appearance}));
  std::vector<JournalEntry> entries;
  ASSERT_TRUE(pdfm::switch_off_session_annotations(doc, 0, {s.note}, &entries, nullptr));
  // Two list removals and three dead objects. The appearance was never in /Annots, so it needs no
  // removal.
  ASSERT_EQ(entries.size(), 5u);
  // List removals, larger position first, then the dead objects in ascending order.
  EXPECT_EQ(entries[0].kind, JournalEntry::AnnotListRemove);
  // Positions count the session's additions only: the popup was listed first and has 0, the note
  // has 1, whatever the file itself lists. Removing 1 before 0 keeps the smaller position valid.
  EXPECT_EQ(entries[0].unlist_position, 1);
  EXPECT_EQ(entries[0].unlist_minted, s.note);
  EXPECT_EQ(entries[1].unlist_position, 0);
  EXPECT_EQ(entries[1].unlist_minted, s.popup);
  for (int k = 2; k < 5; ++k) EXPECT_EQ(entries[static_cast<size_t>(k)].kind, JournalEntry::MintedDead);
  EXPECT_EQ(entries[2].mint_index, s.appearance);
  EXPECT_EQ(entries[3].mint_index, s.popup);
  EXPECT_EQ(entries[4].mint_index, s.note);

  // Twice in one list: removals doubled, each object dead once.
  entries.clear();
  ASSERT_TRUE(pdfm::switch_off_session_annotations(doc, 0, {s.note, s.note}, &entries, nullptr));
  // Two removals for each of the two mentions, plus three dead objects, make 7.
  EXPECT_EQ(entries.size(), 7u);
}

TEST(SwitchOff, Refusals) {
  pdfm::Doc doc;
  annotfix::open_bytes(doc, annotfix::families_pdf());
  // Live but not in /Annots, so it passes the test for a live object and fails the one for the
  // page.
  const int unlisted = mint_live(doc, "<< /Type /Annot /Subtype /Square /Rect [ 0 0 1 1 ] >>", false);
  const int dead = doc.mint_object("<< /Type /Annot >>", "", false);
  std::vector<JournalEntry> entries;
  std::string error;
  // Without a vector to receive the entries, the call is refused.
  EXPECT_FALSE(pdfm::switch_off_session_annotations(doc, 0, {unlisted}, nullptr, &error));
  EXPECT_FALSE(pdfm::switch_off_session_annotations(doc, 0, {unlisted}, &entries, &error));
  EXPECT_EQ(error, "pdf: the session annotation is not on this page's /Annots");
  // A dead object, a negative index and an index past the end are all refused with the same
  // message.
  for (int bad : {dead, -1, 99}) {
    EXPECT_FALSE(pdfm::switch_off_session_annotations(doc, 0, {bad}, &entries, &error));
    EXPECT_EQ(error, "pdf: the session annotation has no live minted object to switch off");
  }
  // No refusal may leave entries behind, or the caller could commit half a removal.
  EXPECT_TRUE(entries.empty());
  // An empty request succeeds and adds nothing.
  EXPECT_TRUE(pdfm::switch_off_session_annotations(doc, 0, {}, &entries, nullptr));
  EXPECT_TRUE(entries.empty());
}

TEST(MarkupPage, Check) {
  pdfm::Doc doc;
  annotfix::open_bytes(doc, annotfix::families_pdf());
  std::string error;
  EXPECT_TRUE(pdfm::check_markup_page(doc, 0, &error));
  EXPECT_FALSE(pdfm::check_markup_page(doc, 1, &error));
  EXPECT_EQ(error, "pdf: markup added to a page that does not exist");
  doc.model.pages[0].tombstone = true;
  // The error pointer is optional; the refusal is the same without it.
  EXPECT_FALSE(pdfm::check_markup_page(doc, 0, nullptr));
  EXPECT_FALSE(pdfm::check_markup_page(doc, 0, &error));
  EXPECT_EQ(error, "pdf: markup added to a deleted page");
}

TEST(StandardFonts, FamilyTable) {
  // Style words pick the variant, and Helvetica and Courier call their slanted form Oblique where
  // Times says Italic: "Arial Bold Italic" becomes Helvetica-BoldOblique. Case is ignored, and an
  // empty family gives Helvetica.
  struct Case {
    const char* family;
    const char* base;
    const char* resource;
  } cases[] = {
      {"", "Helvetica", "Helv"},
      {"Arial", "Helvetica", "Helv"},
      {"Arial Bold Italic", "Helvetica-BoldOblique", "HeBO"},
      {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic", "TiBI"},
      {"Times Roman", "Times-Roman", "TiRo"},
      {"Courier New", "Courier", "Cour"},
      {"courier-oblique", "Courier-Oblique", "CoOb"},
      {"Helvetica Bold", "Helvetica-Bold", "HeBo"},
      {"Times-Italic", "Times-Italic", "TiIt"},
  };
  for (const Case& c : cases) {
    std::string base, res;
    ASSERT_TRUE(pdfm::standard_font_for_family(c.family, &base, &res)) << c.family;
    EXPECT_EQ(base, c.base) << c.family;
    EXPECT_EQ(res, c.resource) << c.family;
  }
  // A known beginning is not enough: "Neue", "Black" and "less" are left over after the family, so
  // there is no match.
  for (const char* other : {"Helvetica Neue", "Arial Black", "Calibri", "Timesless"}) {
    std::string base = "x", res = "y";
    EXPECT_FALSE(pdfm::standard_font_for_family(other, &base, &res)) << other;
  }
}
