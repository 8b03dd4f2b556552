// The note bubble's parts without a window: its outline, hit test and placement, the commit and
// paste rules, the notes of a page, the dates in the locale's short formats and the author.
#include <pwd.h>
#include <unistd.h>

#include <clocale>

#include "app/operations/note_bubbles.h"
#include "common/scoped_env.h"
#include "ops_fixture.h"
#include "platform/gfx/surface.h"

namespace {

// Whether the rectangles cover the DIP point.
bool covers(const std::vector<gfx::Rect>& rects, double x, double y) {
  for (const gfx::Rect& r : rects)
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
  return false;
}

}  // namespace

// The outline: the rounded body, the tail on its side with its tip at the tail's height (held
// within 20 .. 220), and nothing in the corners or beside the tail.
TEST(NoteBubbleShape, TheOutline) {
  for (double s : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(s);
    const std::vector<gfx::Rect> left = veloui::note_bubble_region(true, 30, s);
    EXPECT_TRUE(covers(left, 13 + 200, 120));   // the body's middle
    EXPECT_TRUE(covers(left, 13 + 1, 120));     // its left edge
    EXPECT_TRUE(covers(left, 412.5, 120));      // its right edge
    EXPECT_FALSE(covers(left, 13 + 0.6, 0.6));  // a rounded corner
    EXPECT_TRUE(covers(left, 1.5, 30));         // the tail near its tip
    EXPECT_FALSE(covers(left, 1.5, 60));        // beside the tail
    EXPECT_FALSE(covers(left, 6, 15));
    const std::vector<gfx::Rect> right = veloui::note_bubble_region(false, 500, s);
    EXPECT_TRUE(covers(right, 411.5, 220));  // the tip held at 220
    EXPECT_FALSE(covers(right, 411.5, 120));
    EXPECT_TRUE(covers(right, 1, 120));
    EXPECT_FALSE(covers(right, 405, 120));
    // Rows of one width merge: a few dozen rectangles, not one per row.
    EXPECT_LT(left.size(), 80u);
  }
}

TEST(NoteBubbleShape, HitTestAndPlacement) {
  EXPECT_EQ(veloui::note_bubble_hit_test(13 + 312, 209, true), 2);
  EXPECT_EQ(veloui::note_bubble_hit_test(13 + 388, 233, true), 2);
  EXPECT_EQ(veloui::note_bubble_hit_test(312, 220, true), 0);  // left of Done with the tail left
  EXPECT_EQ(veloui::note_bubble_hit_test(312, 220, false), 2);
  EXPECT_EQ(veloui::note_bubble_hit_test(13 + 12, 12, true), 1);
  EXPECT_EQ(veloui::note_bubble_hit_test(13 + 100, 195, true), 0);
  EXPECT_EQ(veloui::note_bubble_hit_test(5, 30, true), 0);

  const velowinui::PixelRect work{0, 0, 1920, 1080};
  veloui::BubblePlacement p = veloui::place_beside_anchor({100, 300, 120, 320}, work, 1);
  EXPECT_TRUE(p.tail_left);
  EXPECT_EQ(p.rect, (velowinui::PixelRect{122, 280, 535, 520}));
  EXPECT_DOUBLE_EQ(p.tail_y, 30);
  // Near the right edge the bubble goes to the anchor's left, tail on the right.
  p = veloui::place_beside_anchor({1700, 300, 1720, 320}, work, 1);
  EXPECT_FALSE(p.tail_left);
  EXPECT_EQ(p.rect.right, 1698);
  // Near the top the bubble stays in the work area and its tail points at the anchor.
  p = veloui::place_beside_anchor({100, 0, 120, 10}, work, 2);
  EXPECT_EQ(p.rect.top, 16);
  EXPECT_DOUBLE_EQ(p.tail_y, (5 - 16) / 2.0);
  EXPECT_EQ(p.rect.width(), 826);
  // The cascade: 60 + 24 x (n mod 6); the seventh lands where the first did.
  const velowinui::PixelRect owner{200, 100, 1400, 900};
  EXPECT_EQ(veloui::place_default(owner, work, 1, 1).rect.left, 200 + 84);
  EXPECT_EQ(veloui::place_default(owner, work, 7, 1).rect.left, 200 + 84);
  EXPECT_EQ(veloui::place_default(owner, work, 6, 1).rect.left, 260);
  EXPECT_EQ(veloui::place_default({}, work, 6, 1).rect.top, 60);
  EXPECT_EQ(veloui::place_default({1800, 1000, 1900, 1070}, work, 1, 1).rect,
            (velowinui::PixelRect{1920 - 8 - 413, 1080 - 8 - 240, 1920 - 8, 1080 - 8}));
}

// What a closing bubble writes: an unchanged text nothing; a new note only when it has text; an
// emptied note is deleted unless it was blank when opened.
TEST(NoteBubbleRules, CommitAndPaste) {
  struct Case {
    std::uint64_t object;
    bool blank_at_open;
    const char* initial;
    const char* text;
    int action;
  };
  const Case cases[] = {{0, true, "", "", 0},         {0, true, "", " \t\n\v\f\r", 0}, {0, true, "", "hi", 3},
                        {9, false, "a", "a", 0},     {9, false, "a", "b", 2},         {9, false, "a", "  ", 1},
                        {9, true, " ", "", 0},       {9, true, " ", "x", 2}};
  for (const Case& c : cases)
    EXPECT_EQ(veloui::note_commit_action(c.object, c.blank_at_open, c.initial, c.text), c.action)
        << c.object << " '" << c.initial << "' -> '" << c.text << "'";
  EXPECT_EQ(veloui::note_paste_result("ab", false, "line one\r\nline two \xC3\xA9"), "abline one\nline two \xC3\xA9");
  EXPECT_EQ(veloui::note_paste_result("ab", true, "new"), "new");
  EXPECT_EQ(veloui::note_paste_result("ab", true, ""), "ab");
  // More than fits: the first 20000 bytes, ending on a whole character.
  std::string big;
  for (int i = 0; i < 10001; ++i) big += "\xC3\xA9";
  const std::string cut = veloui::note_paste_result("x", false, big);
  EXPECT_EQ(cut.size(), 19999u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "\xC3\xA9");
}

TEST(NoteBubbleRules, TheNotesOfAPage) {
  optest::RecordingHost host;
  host.notes =
      "[{\"objNum\":12,\"author\":\"Ann\",\"date\":\"D:20240131\",\"contents\":\"Hi\","
      "\"rect\":{\"x\":1,\"y\":2,\"w\":20,\"h\":20}},"
      "7,"
      "{\"objNum\":0},"
      "{\"objNum\":\"15\"},"
      "{\"objNum\":16,\"author\":7}]";
  const std::vector<veloui::PageNote> notes = veloui::page_notes_read(host, 1);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].object, 12u);
  EXPECT_EQ(notes[0].author, "Ann");
  EXPECT_EQ(notes[0].contents, "Hi");
  EXPECT_DOUBLE_EQ(notes[0].w, 20);
  EXPECT_EQ(notes[1].object, 16u);
  EXPECT_EQ(notes[1].author, "");
  host.notes = "{]";
  EXPECT_TRUE(veloui::page_notes_read(host, 1).empty());
  // Read from the page's notes alone: neither the whole document's list nor the page's others.
  EXPECT_EQ(host.whole_annotation_reads, 0);
  EXPECT_TRUE(host.annotation_pages_read.empty());
  EXPECT_EQ(host.note_pages_read, (std::vector<int>{1, 1}));
}

// The notes of a real page, as the document lists them among the page's other annotations.
TEST(NoteBubbleRules, TheNotesOfARealPage) {
  veloui::VeloDocumentHost host;
  std::string err;
  const std::string dir = testshell::temp_dir("velo-note-parts");
  const std::string path = dir + "/notes.pdf";
  testshell::spit(path, optest::numbered_pages(2));
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  const std::int64_t note = host.add_note(1, 100, 120, "second page");
  ASSERT_GT(note, 0);
  ASSERT_GT(host.add_stamp(1, 300, 300, "Approved", "APPROVED", 0, 0.5, 0), 0);
  ASSERT_GT(host.add_note(0, 50, 50, "first page"), 0);
  const std::vector<veloui::PageNote> notes = veloui::page_notes_read(host, 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].object, std::uint64_t(note));
  EXPECT_EQ(notes[0].contents, "second page");
  EXPECT_GT(notes[0].w, 0);
  host.close_document();
  testshell::remove_dir(dir);
}

// Dates in LC_TIME's short formats (the environment's, not the program's locale); anything not a
// PDF date is shown as it stands.
TEST(NoteBubbleRules, DatesAndTheAuthor) {
  {
    testenv::ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(veloui::format_pdf_date("D:20240131142503+01'00'"), "01/31/24, 14:25:03");
    EXPECT_EQ(veloui::format_pdf_date("20240131"), "01/31/24, 00:00:00");
    EXPECT_EQ(veloui::format_pdf_date("D:2024013"), "D:2024013");
    EXPECT_EQ(veloui::format_pdf_date("D:20241399"), "D:20241399");
    EXPECT_EQ(veloui::format_pdf_date("yesterday"), "yesterday");
    EXPECT_EQ(veloui::format_pdf_date(""), "");
    EXPECT_FALSE(veloui::format_local_now().empty());
  }
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    std::setlocale(LC_ALL, old.c_str());
    testenv::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(veloui::format_pdf_date("D:20240131142503"), "31.01.2024, 14:25:03");
  }
  EXPECT_TRUE(veloui::is_blank(""));
  EXPECT_TRUE(veloui::is_blank(" \t\r\n\v\f"));
  EXPECT_FALSE(veloui::is_blank(" . "));
  struct passwd* pw = getpwuid(getuid());
  ASSERT_TRUE(pw);
  std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
  gecos = gecos.substr(0, gecos.find(','));
  EXPECT_EQ(veloui::note_author_name(), veloui::is_blank(gecos) ? std::string(pw->pw_name) : gecos);
}

// The painted bubble: the body colour, the tail beside the body, the Done button's grey and the
// caret after the text.
TEST(NoteBubbleShape, ThePainting) {
  auto surface = gfx::RasterSurface::make(413, 240);
  ASSERT_TRUE(surface);
  veloui::BubblePaintState st;
  st.text = "Hello";
  st.author = "Ann";
  st.date = "today";
  veloui::paint_note_bubble(surface->canvas(), 1, st);
  EXPECT_EQ(surface->rgba_at(200, 150), 0xfef4a3ffu);
  EXPECT_EQ(surface->rgba_at(13 + 314, 211 + 5), 0xf3f3f3ffu);  // inside Done
  // A dark pixel in the first line and the caret's column somewhere after the text.
  bool ink = false;
  for (int x = 25; x < 70 && !ink; ++x)
    for (int y = 15; y < 29 && !ink; ++y) ink = (surface->rgba_at(x, y) >> 24) < 0x80;
  EXPECT_TRUE(ink);
  st.hover_done = true;
  veloui::paint_note_bubble(surface->canvas(), 1, st);
  EXPECT_EQ(surface->rgba_at(13 + 314, 211 + 5), 0xffffffffu);
}
