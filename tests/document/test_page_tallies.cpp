// The counts over every page (signing spots, watermarks, redaction marks) summed on a worker from
// what each page record holds under its change stamp: after every kind of edit, undo and redo
// they equal a recount of every page from scratch, an edit moves the stamps of its own pages
// only, and the sum's arrival is posted to the main-thread queue.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/corpus.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/document_forms.h"
#include "document/find_text.h"
#include "edit/annotations/page_marks.h"
#include "edit/redact-ocr/redact_marks.h"
#include "foundation/main_thread_queue.h"

namespace {

using doctest_pdf::open_pages;

std::string text_at(double x, double y, double size, const std::string& text) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET\n";
}

// Three kinds of page, in turn: a form with four signing spots, one with initials over
// underscores, and plain text.
std::vector<std::string> form_pages(int count) {
  std::vector<std::string> pages;
  for (int k = 0; k < count; ++k) {
    std::string c = "0 0 0 RG 1 w\n";
    if (k % 3 == 0) {
      c += text_at(72, 700, 12, "Signature:") + "140 698 m 300 698 l S\n";
      c += text_at(320, 700, 12, "Date:") + "360 698 m 480 698 l S\n";
      c += text_at(72, 640, 12, "Initials: ________");
      c += "72 520 250 50 re S\n" + text_at(76, 558, 10, "Authorized Signature");
      c += text_at(360, 560, 12, "Witness Signature") + "360 530 m 560 530 l S\n";
    } else if (k % 3 == 1) {
      c += text_at(72, 640, 12, "Initials: ________");
    } else {
      c += text_at(72, 700, 12, "Nothing on this page asks for a hand.");
    }
    pages.push_back(c);
  }
  return pages;
}

struct Counts {
  std::int64_t spots = 0, watermarks = 0, redactionMarks = 0;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{spots " << c.spots << ", watermarks " << c.watermarks << ", redaction marks " << c.redactionMarks
             << "}";
}

using Hit = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;

std::vector<Hit> hits_of(velo::Document& doc, const std::string& word) {
  std::vector<Hit> out;
  for (const velo::TextHit& h : velo::find_text(doc, word, std::nullopt, true))
    out.emplace_back(h.page, h.first_glyph, h.glyph_count, h.text);
  return out;
}

// A find that may pass over pages by what the counts and earlier finds read of them, and the same
// find reading every page again from scratch.
void expect_finds_as_from_scratch(velo::Document& doc) {
  const char* const words[] = {"Initials", "signature", "Date:", "hand.", "DRAFT", "Quixotically", "s"};
  std::vector<std::vector<Hit>> passing;
  for (const char* w : words) passing.push_back(hits_of(doc, w));
  {
    std::lock_guard<std::mutex> lock(doc.mutex());
    doc.pageFacts.clear();
  }
  for (std::size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(passing[i], hits_of(doc, words[i])) << words[i];
}

// Every page read again from scratch, as the document stands.
Counts recount(velo::Document& doc) {
  Counts c;
  std::lock_guard<std::mutex> lock(doc.mutex());
  pdfm::Doc& engine = *doc.engineDocument();
  for (const pdfp::PagePlacement& p : doc.pagePlacements) {
    c.spots += std::int64_t(velo::detect_signature_spots(engine, p.page, nullptr).spots.size());
    c.redactionMarks += std::int64_t(pdfm::redactmark(engine, p.page).size());
  }
  c.watermarks = pdfm::count_watermarks(engine, pdfm::PageSelection{1, 0, 0});
  return c;
}

// The sums once the worker has made them for the document as it stands.
Counts summed(velo::Document& doc) {
  velo::Document::MarkTallies t = doc.markTallies({});
  for (int attempt = 0; !t.current && attempt < 3; ++attempt) {
    doc.waitForTallies();
    t = doc.markTallies({});
  }
  EXPECT_TRUE(t.current);
  return {t.signingSpots, t.watermarks, t.redactionMarks};
}

std::vector<std::uint64_t> stamps(velo::Document& doc) {
  std::lock_guard<std::mutex> lock(doc.mutex());
  std::vector<std::uint64_t> out;
  for (const pdfm::PageRec& r : doc.engineDocument()->model.pages) out.push_back(r.change_stamp);
  return out;
}

// A canvas rectangle over a box of an upright page's user space.
velo::Rect canvas_rect(velo::Document& doc, std::int64_t page, double x0, double y0, double x1, double y1) {
  const pdfp::PagePlacement& p = doc.pagePlacements[std::size_t(page)];
  return velo::Rect{p.x + x0, p.y + p.height - y1, x1 - x0, y1 - y0};
}

double canvas_y(velo::Document& doc, std::int64_t page, double user_y) {
  const pdfp::PagePlacement& p = doc.pagePlacements[std::size_t(page)];
  return p.y + p.height - user_y;
}

// Every step undone, back to the document as opened.
bool undo_all(velo::Document& d) {
  while (d.canUndo())
    if (!d.undoRedo(true)) return false;
  return true;
}

TEST(PageTallies, EqualARecountAfterEveryEdit) {
  auto doc = open_pages(form_pages(9));
  ASSERT_TRUE(doc);
  const Counts opened = summed(*doc);
  EXPECT_EQ(opened, recount(*doc));
  EXPECT_EQ(opened.spots, 3 * 4 + 3 * 1);

  struct Edit {
    const char* name;
    std::function<bool(velo::Document&)> run;
  };
  std::string refusal, missing;
  const Edit edits[] = {
      {"initials typed on a plain page",
       [&](velo::Document& d) {
         return d.insertTextOnPage(2, d.pagePlacements[2].x + 72, canvas_y(d, 2, 600), "Initials: ________", 12,
                                   &refusal, &missing) == 1;
       }},
      {"a form page deleted", [](velo::Document& d) { return d.deletePages({0}); }},
      {"a form page duplicated", [](velo::Document& d) { return d.duplicatePages({2}); }},
      {"a page turned", [](velo::Document& d) { return d.rotatePages({3}, 90); }},
      {"a rectangle drawn",
       [](velo::Document& d) {
         const velo::Rect r = canvas_rect(d, 4, 100, 100, 200, 200);
         return d.addSquareOnPage(4, r.x, r.y, r.x + r.width, r.y + r.height, 1, 0, 0, 2) > 0;
       }},
      {"watermarks on pages 2 to 4",
       [](velo::Document& d) { return d.addWatermark(2, 4, 0, "DRAFT", 2, 45, 0.5, 6, 0, 0, 0, 48, 1, 0, 0).ok; }},
      {"an area marked for redaction",
       [](velo::Document& d) {
         return d.markAreaForRedaction(canvas_rect(d, 1, 60, 630, 300, 660), 1, nullptr).has_value();
       }},
      {"pages moved", [](velo::Document& d) { return d.movePages({0, 1}, 6); }},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }},
      {"undo again", [](velo::Document& d) { return d.undoRedo(true); }},
      {"redo", [](velo::Document& d) { return d.undoRedo(false); }},
      {"undo to the opened state", undo_all},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.run(*doc)) << refusal;
    const Counts fresh = recount(*doc);
    EXPECT_EQ(summed(*doc), fresh);
    // The walk's own list, from the same pages.
    EXPECT_EQ(std::int64_t(doc->detectFillSpots(velo::Rect{-1e7, -1e7, 2e7, 2e7}).size()), fresh.spots);
    EXPECT_EQ(doc->watermarkCount(), fresh.watermarks);
    EXPECT_EQ(doc->redactionMarkCount(), fresh.redactionMarks);
    summed(*doc);
    expect_finds_as_from_scratch(*doc);
  }
  EXPECT_EQ(summed(*doc), opened);
}

// Real files (a paper whose pages share their fonts and figures, a tax form): the sums
// equal a recount from scratch as opened and after edits on several pages, each undone.
TEST(PageTallies, RealFilesEqualARecountAfterEditsOnSeveralPages) {
  const char* const files[] = {"pdfjs/tracemonkey.pdf", "pdfjs/prefilled_f1040.pdf"};
  std::int64_t spots = 0;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = testcorpus::corpus_path(name);
    if (!std::ifstream(path)) GTEST_SKIP() << "no corpus";
    auto doc = doctest_pdf::open_bytes(doctest_pdf::read_file(path));
    ASSERT_TRUE(doc);
    const Counts opened = summed(*doc);
    EXPECT_EQ(opened, recount(*doc));
    spots += opened.spots;
    const std::int64_t last = std::int64_t(doc->pagePlacements.size()) - 1;
    std::string refusal, missing;
    struct Edit {
      const char* name;
      std::function<bool(velo::Document&)> run;
    };
    const auto label = [&](std::int64_t page) {
      return [&, page](velo::Document& d) {
        return d.insertTextOnPage(page, d.pagePlacements[std::size_t(page)].x + 72, canvas_y(d, page, 60),
                                  "Signature: ________________", 12, &refusal, &missing) == 1;
      };
    };
    const Edit edits[] = {
        {"a signature label typed on the first page", label(0)},
        {"and on the last", label(last)},
        {"the label on the last page marked for redaction",
         [&](velo::Document& d) {
           return d.markAreaForRedaction(canvas_rect(d, last, 60, 40, 300, 80), 1, nullptr).has_value();
         }},
        {"the first and last pages turned", [&](velo::Document& d) { return d.rotatePages({0, last}, 90); }},
        {"watermarks on every page",
         [&](velo::Document& d) {
           return d.addWatermark(1, int(last + 1), 0, "DRAFT", 2, 45, 0.5, 6, 0, 0, 0, 48, 1, 0, 0).ok;
         }},
        {"the last page moved to the front",
         [&](velo::Document& d) { return last == 0 || d.movePages({int(last)}, 0); }},
        {"undone to the opened state", undo_all},
    };
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(e.run(*doc)) << refusal;
      EXPECT_EQ(summed(*doc), recount(*doc));
    }
    EXPECT_EQ(summed(*doc), opened);
  }
  EXPECT_GT(spots, 0) << "a signing spot among the files";
}

// The walk held at the first safe point of its first page's read until an edit waits for the
// document: the edit gets in there, not after the walk, and the sums handed over are those of
// the edited document. Then a plain reader, as the window is, with the walk held the same way.
TEST(PageTallies, AWaitingLockerGetsInBetweenTheWalksSteps) {
  for (const bool edit : {true, false}) {
    SCOPED_TRACE(edit ? "an edit" : "a reader");
    auto doc = open_pages(form_pages(6));
    ASSERT_TRUE(doc);
    const Counts before = recount(*doc);
    std::string refusal, missing;
    bool let_in = false;
    const doctest_pdf::Overtaking met = doctest_pdf::overtake(
        *doc,
        [&doc] {
          doc->markTallies({});
          doc->waitForTallies();
        },
        [&] {
          if (edit) {
            let_in = doc->insertTextOnPage(2, doc->pagePlacements[2].x + 72, canvas_y(*doc, 2, 600),
                                           "Initials: ________", 12, &refusal, &missing) == 1;
          } else {
            std::lock_guard lock(doc->mutex());
            let_in = true;
          }
        });
    EXPECT_TRUE(met.held);
    EXPECT_GE(met.passed, 1) << "the locker got in at a safe point";
    ASSERT_TRUE(let_in) << refusal;
    const Counts after = summed(*doc);
    EXPECT_EQ(after, recount(*doc));
    EXPECT_EQ(after.spots, before.spots + (edit ? 1 : 0));
  }
}

// Pages whose operators are parsed now, and how many times parsed pages were let go.
std::pair<std::size_t, std::uint64_t> parses(velo::Document& doc) {
  std::lock_guard<std::mutex> lock(doc.mutex());
  std::size_t parsed = 0;
  for (const pdfm::PageRec& r : doc.engineDocument()->model.pages) parsed += r.parsed ? 1 : 0;
  return {parsed, doc.engineDocument()->trim_generation};
}

std::size_t tables(velo::Document& doc) {
  std::lock_guard<std::mutex> lock(doc.mutex());
  return doc.glyphTableCount();
}

// Once the counts have read every page, a find of a word no page holds parses no page at all,
// and one of a word some pages hold finds them all.
TEST(PageTallies, AFindAfterTheCountsPassesPagesThatCannotHoldItsWord) {
  auto doc = open_pages(form_pages(30));
  ASSERT_TRUE(doc);
  summed(*doc);
  ASSERT_EQ(tables(*doc), 0u);
  const auto before = parses(*doc);
  EXPECT_TRUE(hits_of(*doc, "Quixotically").empty());
  EXPECT_EQ(parses(*doc), before);
  EXPECT_EQ(tables(*doc), 0u);
  EXPECT_EQ(hits_of(*doc, "initials").size(), 20u);
  EXPECT_GT(parses(*doc).second, before.second);
}

// A find over every page keeps the text of the pages it found hits on (the window marks them) and
// of those it had before, and lets go of what it read of the others: their tables and, past a few
// pages, their parsed operators; all of those once it has ended.
TEST(PageTallies, AFindKeepsOnlyThePagesItFoundHitsOn) {
  struct Case {
    const char* word;
    std::size_t pagesWithHits;
  } cases[] = {{"initials", 20}, {"hand.", 10}, {"Quixotically", 0}, {"Witness", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto doc = open_pages(form_pages(30));
    ASSERT_TRUE(doc);
    // The window drew page 3 (a page without initials) and read its text.
    int shownRecord = -1;
    {
      std::lock_guard<std::mutex> lock(doc->mutex());
      ASSERT_TRUE(doc->glyphTable(2));
      shownRecord = doc->pagePlacements[2].page;
    }
    const auto [parsedBefore, trimsBefore] = parses(*doc);
    std::vector<Hit> hits = hits_of(*doc, c.word);
    std::set<std::int64_t> pages;
    for (const Hit& h : hits) pages.insert(std::get<0>(h));
    EXPECT_EQ(pages.size(), c.pagesWithHits);
    EXPECT_EQ(tables(*doc), c.pagesWithHits + (pages.count(2) ? 0 : 1));
    {
      std::lock_guard<std::mutex> lock(doc->mutex());
      EXPECT_TRUE(doc->hasGlyphTable(shownRecord));
      for (const std::int64_t p : pages) EXPECT_TRUE(doc->hasGlyphTable(doc->pagePlacements[std::size_t(p)].page)) << p;
    }
    // A few pages read last may stay parsed until the next such read; not thirty.
    EXPECT_LE(parses(*doc).first, parsedBefore + std::size_t(velo::Document::kPagesReadLeftParsed));
    EXPECT_GT(parses(*doc).second, trimsBefore);
    // Once the read has ended, none of the pages it parsed stays parsed.
    doc->finishPagesRead();
    EXPECT_EQ(parses(*doc).first, parsedBefore);
    // Found again, from the tables kept and the pages read again, the same.
    EXPECT_EQ(hits_of(*doc, c.word), hits);
  }
}

// What is read of each page is kept apart for pages far apart in a long document: its counts and
// finds equal a recount and a find from scratch, and a page's record stays where it was while
// pages far from it are read.
TEST(PageTallies, APagesRecordIsItsOwnAcrossALongDocument) {
  const int pages = 3 * int(velo::Document::PageFactsStore::kBlock) + 7;
  auto doc = open_pages(form_pages(pages));
  ASSERT_TRUE(doc);
  const velo::Document::PageFacts* first = nullptr;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    first = doc->pageMarkFacts(0);
    ASSERT_TRUE(first);
    const std::uint64_t stamp = first->marksStamp;
    EXPECT_TRUE(doc->pageMarkFacts(int(velo::Document::PageFactsStore::kBlock)));
    EXPECT_TRUE(doc->pageMarkFacts(pages - 1));
    EXPECT_EQ(first->marksStamp, stamp);
    EXPECT_EQ(doc->pageMarkFacts(0), first);
    EXPECT_FALSE(doc->pageMarkFacts(pages)) << "no such page";
  }
  EXPECT_EQ(summed(*doc), recount(*doc));
  EXPECT_EQ(hits_of(*doc, "initials").size(), std::size_t(pages - pages / 3));
  expect_finds_as_from_scratch(*doc);
}

// An edit on one page leaves every other page's record as it was read.
TEST(PageTallies, AnEditMovesTheStampsOfItsPagesOnly) {
  auto doc = open_pages(form_pages(6));
  ASSERT_TRUE(doc);
  const std::vector<std::uint64_t> before = stamps(*doc);
  std::string refusal, missing;
  ASSERT_EQ(doc->insertTextOnPage(4, doc->pagePlacements[4].x + 72, canvas_y(*doc, 4, 600), "Sign", 12, &refusal,
                                  &missing),
            1)
      << refusal;
  ASSERT_TRUE(doc->rotatePages({1}, 180));
  const std::vector<std::uint64_t> after = stamps(*doc);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const int record = doc->pagePlacements[i].page;
    SCOPED_TRACE(record);
    EXPECT_EQ(after[std::size_t(record)] != before[std::size_t(record)], i == 4 || i == 1);
  }
}

// Pages the sums read anew to stand for the document as it is now.
std::int64_t pages_read_for_sums(velo::Document& doc) {
  velo::Document::MarkTallies t = doc.markTallies({});
  for (int attempt = 0; !t.current && attempt < 3; ++attempt) {
    doc.waitForTallies();
    t = doc.markTallies({});
  }
  EXPECT_TRUE(t.current);
  return t.current ? t.pagesRead : -1;
}

// After the sums of the document as opened, each edit's sums read the pages it changed and no
// other: a long document is not read again for a change on a page or two.
TEST(PageTallies, TheSumsAfterAnEditReadOnlyThePagesItChanged) {
  constexpr int kPages = 12;
  auto doc = open_pages(form_pages(kPages));
  ASSERT_TRUE(doc);
  EXPECT_EQ(pages_read_for_sums(*doc), kPages);
  std::string refusal, missing;
  struct Edit {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::int64_t read;
  };
  const Edit edits[] = {
      {"a page turned", [](velo::Document& d) { return d.rotatePages({3}, 90); }, 1},
      {"two pages turned", [](velo::Document& d) { return d.rotatePages({1, 7}, 90); }, 2},
      {"a rectangle drawn",
       [](velo::Document& d) {
         const velo::Rect r = canvas_rect(d, 4, 100, 100, 200, 200);
         return d.addSquareOnPage(4, r.x, r.y, r.x + r.width, r.y + r.height, 1, 0, 0, 2) > 0;
       },
       1},
      {"initials typed",
       [&](velo::Document& d) {
         return d.insertTextOnPage(2, d.pagePlacements[2].x + 72, canvas_y(d, 2, 600), "Initials: ________", 12,
                                   &refusal, &missing) == 1;
       },
       1},
      {"pages moved", [](velo::Document& d) { return d.movePages({0, 1}, 6); }, 0},
      {"a page deleted", [](velo::Document& d) { return d.deletePages({5}); }, 0},
      {"the deletion undone", [](velo::Document& d) { return d.undoRedo(true); }, 1},
      {"the move undone", [](velo::Document& d) { return d.undoRedo(true); }, 0},
      {"the typing undone", [](velo::Document& d) { return d.undoRedo(true); }, 1},
      {"and redone", [](velo::Document& d) { return d.undoRedo(false); }, 1},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.run(*doc)) << refusal;
    EXPECT_EQ(pages_read_for_sums(*doc), e.read);
    EXPECT_EQ(summed(*doc), recount(*doc));
  }
}

// A long document: after the sums of the document as opened, one edit's sums count again the
// page it changed (once as a placement, once as a page of the page order) and carry every other
// page's counts over as they were; they equal a recount of every page from scratch.
TEST(PageTallies, AnEditOnALongDocumentCountsItsOwnPagesAgainAlone) {
  constexpr int kPages = 1400;
  auto doc = open_pages(form_pages(kPages));
  ASSERT_TRUE(doc);
  summed(*doc);
  EXPECT_EQ(doc->markTallies({}).pagesCounted, 2 * kPages);
  std::string refusal, missing;
  struct Edit {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::int64_t counted;
  };
  const Edit edits[] = {
      {"a page turned", [](velo::Document& d) { return d.rotatePages({700}, 90); }, 2},
      {"initials typed on the last page",
       [&](velo::Document& d) {
         return d.insertTextOnPage(kPages - 1, d.pagePlacements[kPages - 1].x + 72, canvas_y(d, kPages - 1, 600),
                                   "Initials: ________", 12, &refusal, &missing) == 1;
       },
       2},
      {"the first page moved to the end", [](velo::Document& d) { return d.movePages({0}, kPages); }, 0},
      {"the move undone", [](velo::Document& d) { return d.undoRedo(true); }, 0},
      {"the typing undone", [](velo::Document& d) { return d.undoRedo(true); }, 2},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.run(*doc)) << refusal;
    const Counts sums = summed(*doc);
    EXPECT_EQ(doc->markTallies({}).pagesCounted, e.counted);
    EXPECT_EQ(sums, recount(*doc));
  }
}

// A page the window has read (its operators parsed) is read again for the sums after an edit
// through the document's own QPDF, which holds what that read resolves already: no walk reader is
// made for it (one made anew reads the whole file's cross-reference data). A page the window never
// read is read through one, as the sums of the document as opened read every page. Either way the
// sums equal a recount.
TEST(PageTallies, AnEditedPageTheWindowReadMakesNoWalkReader) {
  auto doc = open_pages(form_pages(12));
  ASSERT_TRUE(doc);
  summed(*doc);
  struct Case {
    const char* name;
    std::size_t page;
    bool read;  // by the window after the edit
    std::uint64_t readers;
  };
  const Case cases[] = {{"a page the window read", 3, true, 0}, {"a page it never read", 8, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(doc->rotatePages({int(c.page)}, 90));
    {
      // Every page let go, as a long book's are, then the page drawn again or not.
      std::lock_guard<std::mutex> lock(doc->mutex());
      pdfm::TrimResult unused;
      doc->engineDocument()->trim_parsed_pages(&unused, 0, 0);
      if (c.read) {
        ASSERT_TRUE(doc->glyphTable(int(c.page)));
      }
      ASSERT_EQ(doc->engineDocument()->model.pages[std::size_t(doc->pagePlacements[c.page].page)].parsed, c.read);
    }
    const std::uint64_t before = doc->engineDocument()->walk_reader.readers_made();
    const velo::Document::MarkTallies t = [&] {
      summed(*doc);
      return doc->markTallies({});
    }();
    EXPECT_EQ(t.pagesRead, 1);
    EXPECT_EQ(doc->engineDocument()->walk_reader.readers_made() - before, c.readers);
    EXPECT_EQ(summed(*doc), recount(*doc));
  }
}

// While a find reads the pages the counts read none: they wait for it, then read them all and
// sum as a recount does.
TEST(PageTallies, TheCountsWaitForAFindReadingThePages) {
  auto doc = open_pages(form_pages(8));
  ASSERT_TRUE(doc);
  std::optional<velo::Document::FindReading> reading(std::in_place, *doc);
  const auto before = parses(*doc);
  EXPECT_FALSE(doc->markTallies({}).current);
  // The walk waits before its first page; until the find ends no page is read for it.
  while (doc->countsWaitingForFinds() == 0) std::this_thread::yield();
  EXPECT_EQ(parses(*doc), before);
  reading.reset();
  doc->waitForTallies();
  const velo::Document::MarkTallies t = doc->markTallies({});
  EXPECT_TRUE(t.current);
  EXPECT_EQ(t.pagesRead, 8);
  EXPECT_EQ(summed(*doc), recount(*doc));
  EXPECT_EQ(doc->countsWaitingForFinds(), 0);
}

// The sum's arrival is handed to the main-thread queue; a document destroyed before the queue is
// drained runs nothing.
TEST(PageTallies, ArrivalIsPostedToTheMainThread) {
  veloui::main_thread_queue().drain();
  int arrived = 0;
  {
    auto doc = open_pages(form_pages(3));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->markTallies([&arrived] { ++arrived; }).current);
    doc->waitForTallies();
    EXPECT_EQ(arrived, 0) << "not on the worker";
    veloui::main_thread_queue().drain();
    EXPECT_EQ(arrived, 1);
    EXPECT_TRUE(doc->markTallies([&arrived] { ++arrived; }).current);
    ASSERT_TRUE(doc->rotatePages({0}, 90));
    const velo::Document::MarkTallies meanwhile = doc->markTallies([&arrived] { ++arrived; });
    EXPECT_FALSE(meanwhile.current);
    EXPECT_EQ(meanwhile.signingSpots, 5) << "the last sum stands meanwhile";
    doc->waitForTallies();
  }
  veloui::main_thread_queue().drain();
  EXPECT_EQ(arrived, 1);
}

}  // namespace

namespace {

// Reads over every page, on a worker as the window runs them: they leave parsed only the last few
// pages they passed, not every page.
TEST(PageTallies, ReadsOverEveryPageKeepFewPagesParsed) {
  auto doc = open_pages(form_pages(120));
  ASSERT_TRUE(doc);
  const auto parsed = [&doc] {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return doc->engineDocument()->parsed_page_count();
  };
  const std::size_t opened = parsed();
  struct Read {
    const char* name;
    std::function<void()> run;
  };
  const Read reads[] = {
      {"the counts", [&doc] { summed(*doc); }},
      {"a find on every page",
       [&doc] {
         std::size_t hits = 0;
         for (std::int64_t p = 0; p < 120; ++p) hits += velo::find_text(*doc, "Initials", p, true).size();
         EXPECT_EQ(hits, 80u);
       }},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    r.run();
    EXPECT_LE(parsed(), opened + std::size_t(velo::Document::kPagesReadLeftParsed));
  }
}

}  // namespace

namespace {

// Twelve pages over Helvetica; page 1 lists a square, pages 3 and 8 a widget each of the text
// field "name".
std::string annotated_pages() {
  constexpr int kPages = 12;
  const int square = 3 + 2 * kPages, field = square + 1, widget3 = square + 2, widget8 = square + 3;
  const int font = square + 4;
  const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(field) +
                    "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv " + ref(font) + " >> >> >> >>");
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += ref(3 + 2 * i) + " ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int i = 0; i < kPages; ++i) {
    std::string annots;
    if (i == 1) annots = " /Annots [" + ref(square) + "]";
    if (i == 3) annots = " /Annots [" + ref(widget3) + "]";
    if (i == 8) annots = " /Annots [" + ref(widget8) + "]";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) +
                      " >> >> /Contents " + ref(4 + 2 * i) + annots + " >>");
    objects.push_back(doctest_pdf::stream_obj("", text_at(72, 700, 12, "Page " + std::to_string(i + 1) + " Initials: ________")));
  }
  objects.push_back("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] /F 4 >>");
  objects.push_back("<< /FT /Tx /T (name) /V (one) /Kids [" + ref(widget3) + " " + ref(widget8) + "] >>");
  for (int i = 0; i < 2; ++i)
    objects.push_back("<< /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /F 4 /Parent " + ref(field) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return doctest_pdf::make_pdf(objects);
}

// The sums once current, and how many pages they read anew.
std::pair<Counts, std::int64_t> summed_reading(velo::Document& doc) {
  const Counts c = summed(doc);
  return {c, doc.markTallies({}).pagesRead};
}

}  // namespace

// An annotation moved and a field filled re-read for the counts the pages listing them alone,
// undone and redone the same, and the counts equal a recount of every page from scratch and those
// of the file saved then, opened afresh.
TEST(PageTallies, AnOverrideOfAFileObjectRereadsThePagesListingIt) {
  auto doc = doctest_pdf::open_bytes(annotated_pages());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pagePlacements.size(), 12u);
  summed(*doc);
  int square = 0;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    square = 3 + 2 * int(doc->pagePlacements.size());
  }
  velo::Error error;
  struct Edit {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::vector<int> pages;
  };
  const Edit edits[] = {
      {"a square moved", [&](velo::Document& d) { return d.moveAnnotation(1, square, 20, 20); }, {1}},
      {"a field filled", [&](velo::Document& d) { return d.fillTextField("two", "name", &error); }, {3, 8}},
      {"the fill undone", [](velo::Document& d) { return d.undoRedo(true); }, {3, 8}},
      {"the move undone", [](velo::Document& d) { return d.undoRedo(true); }, {1}},
      {"the move redone", [](velo::Document& d) { return d.undoRedo(false); }, {1}},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const std::vector<std::uint64_t> before = stamps(*doc);
    ASSERT_TRUE(e.run(*doc)) << error.message;
    const std::vector<std::uint64_t> after = stamps(*doc);
    std::vector<int> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
      if (before[i] != after[i]) changed.push_back(int(i));
    EXPECT_EQ(changed, e.pages);
    const auto [sums, read] = summed_reading(*doc);
    EXPECT_EQ(read, std::int64_t(e.pages.size()));
    EXPECT_EQ(sums, recount(*doc));
    // And a fresh open of the file saved now.
    const std::optional<std::string> saved = doc->save(&error);
    ASSERT_TRUE(saved) << error.message;
    auto fresh = doctest_pdf::open_bytes(*saved);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(summed(*fresh), sums);
  }
}
