// Notes with popups, sounds and stamps: their texts, the adds, note colour and note edits.
#include <gtest/gtest.h>

#include <limits>

#include "annot_fixture.h"
#include "edit/annotations/annot_journal.h"
#include "edit/annotations/dict_text.h"
#include "edit/annotations/media_dicts.h"
#include "edit/annotations/note_edit.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"

namespace {

using annotfix::kNaN;

// Opens the same sample PDF anew for each test, because googletest builds a fresh fixture every
// time. Edits, minted objects and undo steps therefore don't carry over from one test to the next.
class Notes : public ::testing::Test {
 protected:
  void SetUp() override { annotfix::open_bytes(doc, annotfix::families_pdf()); }
  // Finds a minted object by its PDF object number. The index is used unchecked, so the number
  // must belong to an object minted in this document. The result refers into the minted list, so
  // fetch it again after an operation that may add to that list.
  const pdfm::MintedObject& numbered(int64_t number) {
    return doc.model.minted[static_cast<size_t>(pdfm::minted_index_of(doc, number))];
  }
  // Reads the notes of page 0 again on every call, so a row fetched after an edit or undo shows
  // the current state.
  pdfm::NoteRow note_row(int64_t number) {
    for (const pdfm::NoteRow& n : pdfm::read_notes(doc, 0))
      if (n.object_number == number) return n;
    // A missing note is recorded as a failure without stopping the test, and the caller goes on
    // with a default row.
    ADD_FAILURE() << "no note " << number;
    return pdfm::NoteRow();
  }
  pdfm::Doc doc;
};

}  // namespace

// Needs no document: the builders only turn values into text. Most results are compared whole,
// which pins key order and spacing as well as content.
TEST(MediaDicts, NoteSoundAndStampTexts) {
  std::string note, popup, form;
  // 11 is the popup's object number and 12 the icon form's. The author and date are empty, so /T
  // and /M are left out, while empty contents still write a bare byte order mark, <FEFF>.
  pdfm::note_dicts(11, 12, {10, 200, 30, 220}, "", "", "", false, 50, 1, 1, 0, &note, &popup, &form);
  EXPECT_EQ(note,
            "<< /Type /Annot /Subtype /Text /Name /Note /F 4 /Rect [ 10 200 30 220 ] /C [ 1 1 0 ] /Contents <FEFF> "
            "/Open false /Popup 11 0 R /AP << /N 12 0 R >> >>");
  // The popup hangs from the note's lower left corner (10, 200), 200 wide and 120 tall: 10 + 200 =
  // 210 and 200 - 120 = 80.
  EXPECT_EQ(popup, "<< /Type /Annot /Subtype /Popup /Rect [ 10 80 210 200 ] /Open false >>");
  EXPECT_EQ(form,
            "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 20 20 ] /Resources << /ProcSet [ /PDF ] >> "
            "/Length 50 >>");
  // The form text is optional, so null is passed for it here. With the author and date given, /T
  // and /M appear between the colour and the contents, in that order.
  pdfm::note_dicts(11, 12, {10, 200, 30, 220}, "Bob", "x", "D:2024", true, 50, 1, 1, 0, &note, &popup, nullptr);
  EXPECT_NE(note.find("/T <FEFF0042006F0062> /M (D:2024) /Contents <FEFF0078> /Open true"), std::string::npos);

  const std::string icon = pdfm::note_icon_appearance(20, 20, 0, 0.5, 1);
  // On a side of 20 the outline is inset by 2.4, so its left edge runs from 2.4 to 17.6. The line
  // width is a raw double product written with all its digits, so a change in the arithmetic or in
  // the number format shows up here.
  const std::string head = "q\n0 0.5 1 rg\n0.25 0.2 0.05 RG\n0.8999999999999999 w\n1 j\n1 J\n2.4 2.4 m\n2.4 17.6 l\n";
  EXPECT_EQ(icon.compare(0, head.size(), head), 0) << icon;
  EXPECT_EQ(icon.substr(icon.size() - 6), "l\nS\nQ\n");

  std::string annot, sound;
  // An empty encoding name falls back to /Signed, and the empty author and date again leave no
  // keys behind.
  pdfm::sound_dicts(5, {0, 0, 20, 20}, "", "", 1000, 22050, 2, 16, "", &annot, &sound);
  EXPECT_EQ(sound, "<< /Type /Sound /R 22050 /C 2 /B 16 /E /Signed /Length 1000 >>");
  EXPECT_EQ(annot,
            "<< /Type /Annot /Subtype /Sound /Name /Speaker /F 4 /Rect [ 0 0 20 20 ] /C [ 1 1 0 ] /Sound 5 0 R >>");
  // A caller's name stays one name token.
  pdfm::sound_dicts(5, {0, 0, 20, 20}, "", "", 1, 8000, 1, 8, "/Raw /X 1", &annot, &sound);
  // The leading slash is kept as the name's own, and later delimiters are escaped: a space becomes
  // #20 and a slash #2f. Otherwise "/Raw /X 1" would add a second key to the dictionary.
  EXPECT_NE(sound.find("/E /Raw#20#2fX#201 /Length"), std::string::npos) << sound;

  pdfm::stamp_dicts(7, {0, 0, 150, 38}, "/Approved", "Geprüft", "", "", 300, &annot, &form);
  EXPECT_EQ(annot,
            "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [ 0 0 150 38 ] /Name /Approved /Contents "
            "<FEFF004700650070007200FC00660074> /AP << /N 7 0 R >> >>");
  // Unlike notes and sounds, a stamp's annotation carries no colour entry. The colour is an
  // argument of stamp_appearance instead.
  EXPECT_EQ(annot.find("/C "), std::string::npos);
  EXPECT_NE(form.find("/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"), std::string::npos);
}

TEST(MediaDicts, StampLabelSizing) {
  // Works on single Latin-1 bytes, where capitals lie 0x20 below: E4 becomes C4 and FE becomes DE.
  // F7 is the division sign, and FF has no capital within Latin-1, so both must stay.
  EXPECT_EQ(pdfm::stamp_upper("ok \xE4\xFF\xF7\xE0\xFE"), "OK \xC4\xFF\xF7\xC0\xDE");
  // Widths are in ems for Helvetica-Bold: 778 thousandths for O and 722 for K.
  EXPECT_DOUBLE_EQ(pdfm::stamp_label_width("OK"), 0.778 + 0.722);
  EXPECT_DOUBLE_EQ(pdfm::stamp_label_width("\xDC\x80\n"), 0.722 + 0.556 + 0.6);  // Ü, euro, a control code
  // The label is capitalised while the appearance is drawn, so "ok" comes out as (OK).
  const std::string ok = pdfm::stamp_appearance(150, 38, "ok", 1, 0, 0);
  EXPECT_NE(ok.find("(OK) Tj"), std::string::npos);
  // 60 characters in 100 x 30: shrunk below 0.6 h but never below 4.
  const std::string long_label = pdfm::stamp_appearance(100, 30, std::string(60, 'W'), 1, 0, 0);
  // W is 0.944 em wide, so 60 of them take 56.64 em and would need a size below 1.8 to fit a width
  // of 100. The floor of 4 wins, and the label runs wider than the box.
  EXPECT_NE(long_label.find("/F1 4 Tf"), std::string::npos) << long_label;
  const std::string short_label = pdfm::stamp_appearance(100, 30, "W", 1, 0, 0);
  // The border takes 0.08 of the height on both sides: 30 - 2 * 2.4 = 25.2, and 0.6 of that is
  // 15.12. A single W fits the width easily, so the height alone sets the size.
  const double inner = 30 - 2 * (0.08 * 30);
  EXPECT_NE(short_label.find("/F1 " + pdfc::format_number(0.6 * inner) + " Tf"), std::string::npos) << short_label;
}

TEST_F(Notes, AddNoteMintsPopupIconAndNote) {
  // Must be read before the add, since the expected numbers below are offsets from it.
  const int n = annotfix::next_number(doc);
  const pdfm::MarkupResult r =
      pdfm::add_note(doc, 0, {50, 600, 70, 620}, "Ann", "", "D:20240305140709+01'00'", true, 1, 1, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Add Note");
  EXPECT_EQ(r.object_number, n + 2);  // popup n, icon n + 1, note n + 2
  // The page lists indexes into the minted objects, not object numbers. The note comes before its
  // popup although it was minted last, and the icon isn't listed because only the note's /AP
  // refers to it.
  const std::vector<int32_t>& listed = doc.model.pages[0].added_annotations;
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(doc.model.minted[static_cast<size_t>(listed[0])].number, n + 2);
  EXPECT_EQ(doc.model.minted[static_cast<size_t>(listed[1])].number, n);
  EXPECT_NE(numbered(n + 2).text.find("/Popup " + std::to_string(n) + " 0 R /AP << /N " + std::to_string(n + 1)),
            std::string::npos);
  EXPECT_TRUE(numbered(n + 1).is_stream);
  const pdfm::NoteRow row = note_row(n + 2);
  EXPECT_EQ(row.author, "Ann");
  EXPECT_TRUE(row.open);
  // Undo empties the page's list but keeps the minted objects in place, marked as not alive, so
  // indexes held elsewhere don't shift.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.pages[0].added_annotations.empty());
  for (const pdfm::MintedObject& m : doc.model.minted) EXPECT_FALSE(m.alive);
}

TEST_F(Notes, SoundAndStampAdds) {
  const int n = annotfix::next_number(doc);
  // The length is given because the first sample is a zero byte, at which a plain C string would
  // end.
  const std::string samples("\x00\x7F\x80\xFF", 4);
  pdfm::MarkupResult r = pdfm::add_sound(doc, 0, {0, 0, 20, 20}, "Rec", "D:1", samples, 8000, 1, 8, "/Raw");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Record Sound");
  // Minting order is sound n, icon n + 1, annotation n + 2, so the annotation can name the two
  // objects it refers to.
  EXPECT_EQ(r.object_number, n + 2);
  EXPECT_EQ(numbered(n).stream, samples);
  EXPECT_EQ(numbered(n).text, "<< /Type /Sound /R 8000 /C 1 /B 8 /E /Raw /Length 4 >>");
  // The speaker icon is the annotation's appearance, so viewers draw the sound.
  EXPECT_EQ(numbered(n + 1).stream, pdfm::sound_icon_appearance(20, 20));
  EXPECT_NE(numbered(n + 2).text.find("/AP << /N " + std::to_string(n + 1) + " 0 R >>"), std::string::npos);
  const std::vector<pdfm::SoundRow> sounds = pdfm::read_sounds(doc, 0);
  EXPECT_EQ(sounds.back().object_number, n + 2);
  EXPECT_EQ(sounds.back().author, "Rec");

  r = pdfm::add_stamp(doc, 0, {100, 100, 250, 138}, "/Approved", "Geprüft", "", "", 0, 0.5, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Add Stamp");
  // The form is minted just before its annotation, hence the number minus one. The label comes
  // from the contents, capitalised, with Ü as the single byte DC. The literal is split because F
  // is a hex digit and would otherwise be read into the escape.
  EXPECT_NE(numbered(r.object_number - 1)
                .stream.find("(GEPR\xDC"
                             "FT) Tj"),
            std::string::npos);
  EXPECT_EQ(pdfm::read_stamps(doc, 0).back().contents, "Geprüft");

  // The calls run while the array is being filled, and the loop below only compares their stored
  // results. The first case has bad audio parameters too, which shows that missing samples are
  // reported first. The name /Approved doesn't stand in for an empty label, and a character the
  // stamp's font encoding lacks is quoted in the message.
  struct Case {
    pdfm::MarkupResult result;
    const char* error;
  } cases[] = {
      {pdfm::add_sound(doc, 0, {0, 0, 1, 1}, "", "", "", 0, 0, 0, ""), "pdf: sound has no audio samples"},
      {pdfm::add_sound(doc, 0, {0, 0, 1, 1}, "", "", "x", 0, 1, 8, ""), "pdf: sound has invalid audio parameters"},
      {pdfm::add_sound(doc, 0, {0, 0, 1, 1}, "", "", "x", kNaN, 1, 8, ""), "pdf: sound has invalid audio parameters"},
      {pdfm::add_sound(doc, 0, {0, 0, 1, 1}, "", "", "x", 8000, 1, 0, ""), "pdf: sound has invalid audio parameters"},
      {pdfm::add_sound(doc, 0, {0, 0, 0, 1}, "", "", "x", 8000, 1, 8, ""), "pdf: sound rectangle is degenerate"},
      {pdfm::add_sound(doc, 2, {0, 0, 1, 1}, "", "", "x", 8000, 1, 8, ""),
       "pdf: sound added to a page that does not exist"},
      {pdfm::add_stamp(doc, 0, {0, 0, 1, 1}, "/Approved", "", "", "", 0, 0, 0), "pdf: stamp has no label text"},
      {pdfm::add_stamp(doc, 0, {0, 0, 1, 1}, "", "a \xE2\x86\x92", "", "", 0, 0, 0),
       "pdf: the stamp label cannot write '\xE2\x86\x92'"},
      {pdfm::add_stamp(doc, 0, {0, 1, 1, 1}, "", "x", "", "", 0, 0, 0), "pdf: stamp rectangle is degenerate"},
      {pdfm::add_note(doc, 0, {0, 0, kNaN, 1}, "", "", "", false, 1, 1, 0),
       "pdf: annotation coordinates are not finite numbers"},
      {pdfm::add_note(doc, 0, {1, 0, 1, 1}, "", "", "", false, 1, 1, 0), "pdf: note rectangle is degenerate"},
      {pdfm::add_note(doc, -1, {0, 0, 1, 1}, "", "", "", false, 1, 1, 0),
       "pdf: note added to a page that does not exist"},
  };
  const size_t minted = doc.model.minted.size();
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(c.result.error, c.error);
  }
  EXPECT_EQ(doc.model.minted.size(), minted);

  // Pages added in this session refuse notes, sounds and stamps but accept a circle.
  doc.model.pages[0].added_since_open = true;
  // The rectangle and the other arguments are valid, so the page's state is the only ground for
  // refusal.
  EXPECT_EQ(pdfm::add_note(doc, 0, {0, 0, 1, 1}, "", "", "", false, 1, 1, 0).error,
            "pdf: notes on session-added pages are not yet supported (save first, then reopen)");
  EXPECT_EQ(pdfm::add_sound(doc, 0, {0, 0, 1, 1}, "", "", "x", 8000, 1, 8, "").error,
            "pdf: sound on session-added pages is not yet supported (save first, then reopen)");
  EXPECT_EQ(pdfm::add_stamp(doc, 0, {0, 0, 1, 1}, "", "x", "", "", 0, 0, 0).error,
            "pdf: stamps on session-added pages are not yet supported (save first, then reopen)");
  EXPECT_TRUE(pdfm::add_circle(doc, 0, {0, 0, 10, 10}, 0, 0, 0, 1).ok);
  // The page is still flagged as added in this session, so the message shows that the deleted
  // state is checked first.
  doc.model.pages[0].tombstone = true;
  EXPECT_EQ(pdfm::add_stamp(doc, 0, {0, 0, 1, 1}, "", "x", "", "", 0, 0, 0).error,
            "pdf: stamp added to a deleted page");
}

TEST_F(Notes, RecolourSessionNote) {
  const pdfm::MarkupResult added = pdfm::add_note(doc, 0, {50, 600, 70, 620}, "", "hi", "", false, 1, 1, 0);
  ASSERT_TRUE(added.ok);
  // add_note mints popup, icon and note in that order, so the popup is two below the note and the
  // icon one below.
  const int popup = static_cast<int>(added.object_number) - 2;
  // Copied as a string rather than held by reference, so that the comparison after the recolouring
  // has the old text to go by.
  const std::string popup_text = numbered(popup).text;
  const pdfm::MarkupResult r = pdfm::set_note_colour(doc, 0, note_row(added.object_number), 0, 0.5, 1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Note Colour");
  EXPECT_EQ(r.object_number, added.object_number);
  EXPECT_NE(numbered(added.object_number).text.find("/C [ 0 0.5 1 ]"), std::string::npos);
  const pdfm::MintedObject& icon = numbered(added.object_number - 1);
  EXPECT_EQ(icon.stream, pdfm::note_icon_appearance(20, 20, 0, 0.5, 1));
  // The redrawn stream can differ in length, as "0 0.5 1 rg" is longer than "1 1 0 rg", so /Length
  // has to be rewritten along with it.
  EXPECT_NE(icon.text.find("/Length " + std::to_string(icon.stream.size()) + " >>"), std::string::npos);
  EXPECT_EQ(numbered(popup).text, popup_text);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_NE(numbered(added.object_number).text.find("/C [ 1 1 0 ]"), std::string::npos);

  // Note 5 comes from the file, so there is no minted text or icon for a recolouring to rewrite.
  EXPECT_EQ(pdfm::set_note_colour(doc, 0, note_row(5), 0, 0, 1).error,
            "pdf: only a note added in this session can be recoloured (save first, then reopen)");
  // The row still says it is a session note, but its index lies past the minted objects. That must
  // end in a refusal, not in a read outside the list.
  pdfm::NoteRow dead = note_row(added.object_number);
  dead.minted_index = 99;
  EXPECT_EQ(pdfm::set_note_colour(doc, 0, dead, 0, 0, 1).error,
            "pdf: the session note has no minted object to recolour");
  // The same unusable row on a missing page gives the page message, so the page is checked before
  // the index.
  EXPECT_EQ(pdfm::set_note_colour(doc, 5, dead, 0, 0, 1).error, "pdf: note recoloured on a page that does not exist");
}

TEST_F(Notes, EditSessionNoteInPlace) {
  const pdfm::MarkupResult added = pdfm::add_note(doc, 0, {50, 600, 70, 620}, "Ann", "hi", "D:1", false, 0, 0, 1);
  ASSERT_TRUE(added.ok);
  // Only the contents and the open state are passed. The author and colour have to survive from
  // the existing text, as checked below, and the object number stays the same.
  pdfm::MarkupResult r = pdfm::edit_note(doc, 0, note_row(added.object_number), "changed", true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Edit Note");
  EXPECT_EQ(r.object_number, added.object_number);
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 2u);  // the note and its popup's /Open
  const pdfm::NoteRow row = note_row(added.object_number);
  EXPECT_EQ(row.contents, "changed");
  EXPECT_TRUE(row.open);
  EXPECT_EQ(row.author, "Ann");
  EXPECT_NE(numbered(added.object_number).text.find("/C [ 0 0 1 ]"), std::string::npos);
  EXPECT_NE(numbered(added.object_number - 2).text.find("/Open true"), std::string::npos);
  // The popup already reads /Open true: a single text change.
  r = pdfm::edit_note(doc, 0, note_row(added.object_number), "again", true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 1u);
}

TEST_F(Notes, EditStoredNoteKeepsItsColour) {
  // Note 5 is stored without /C: its replacement is yellow. Give it a blue /C through an override
  // first, as a moved or earlier edited note would carry.
  const pdfm::NoteRow stored = note_row(5);
  ASSERT_FALSE(stored.minted);
  std::string blue;
  // The text is changed in a copy and then committed as an override of the stored object, so the
  // journal can take it back like any other edit.
  ASSERT_TRUE(pdfm::dict_text_set(pdfm::object_text(doc, stored.object_id), "/C", "[ 0 0 1 ]", &blue));
  pdfm::JournalStep step;
  step.label = "colour";
  step.entries.push_back(pdfm::override_entry(doc, stored.object_id, blue));
  doc.journal().commit(doc, std::move(step));

  const pdfm::MarkupResult r = pdfm::edit_note(doc, 0, note_row(5), "new words", false);
  ASSERT_TRUE(r.ok) << r.error;
  // A stored note isn't rewritten in place: a new note with its own number takes over and the old
  // one is put on the page's removed list.
  EXPECT_NE(r.object_number, 5);
  const pdfm::MintedObject& note = numbered(r.object_number);
  // The rectangle, author and date are carried over from the stored note, and the colour from the
  // override, not from the file's own text.
  EXPECT_NE(note.text.find("/Rect [ 10 10 30 30 ] /C [ 0 0 1 ] /T <FEFF0041006C006900630065> /M (D:20200101)"),
            std::string::npos)
      << note.text;
  const std::vector<pdfm::AnnotRecord> list = pdfm::list_annotations(doc, 0);
  for (const pdfm::AnnotRecord& a : list) EXPECT_NE(a.object_number, 5);
  EXPECT_EQ(doc.model.pages[0].removed_annotations.size(), 2u);  // the note and its popup 6
  // The replacement is a session note from now on: it can be recoloured.
  EXPECT_TRUE(pdfm::set_note_colour(doc, 0, note_row(r.object_number), 1, 0, 0).ok);
  // The first undo takes back the recolouring and the second the edit, which brings note and popup
  // back. The colour override committed before them stays.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.pages[0].removed_annotations.empty());

  // A stored /C outside 0..1, or none at all, gives yellow.
  for (const char* c : {"[ 2 0 0 ]", ""}) {
    std::string text = pdfm::object_text(doc, stored.object_id);
    // Here the same string is both source and result, and an empty case means removing the key.
    ASSERT_TRUE(*c ? pdfm::dict_text_set(text, "/C", c, &text) : pdfm::dict_text_remove(text, "/C", &text));
    pdfm::JournalStep s;
    s.label = "colour";
    s.entries.push_back(pdfm::override_entry(doc, stored.object_id, text));
    doc.journal().commit(doc, std::move(s));
    const pdfm::MarkupResult y = pdfm::edit_note(doc, 0, note_row(5), "x", false);
    ASSERT_TRUE(y.ok);
    EXPECT_NE(numbered(y.object_number).text.find("/C [ 1 1 0 ]"), std::string::npos) << c;
    ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  }

  pdfm::NoteRow direct = stored;
  // A default object id stands for a note written directly inside /Annots, which has no object of
  // its own to put on the removed list.
  direct.object_id = QPDFObjGen();
  EXPECT_EQ(pdfm::edit_note(doc, 0, direct, "x", false).error, "pdf: the note has no on-disk object to replace");
  EXPECT_EQ(pdfm::edit_note(doc, 9, direct, "x", false).error, "pdf: note edited on a page that does not exist");
}
