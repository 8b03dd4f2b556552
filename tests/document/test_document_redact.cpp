// Redaction, text recognition and find through the document.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/find_text.h"
#include "document/job_steps.h"
#include "edit/structure/page_ops.h"
#include "foundation/main_thread_queue.h"
#include "pdf/model/journal.h"
#include "pdf/text/page_text_model.h"

namespace {

using doctest_pdf::kHelvRes;

using doctest_pdf::open_bytes;

using doctest_pdf::open_pages;

// The page's text as the model reads it now, whatever the caches hold.
std::string model_text(velo::Document& doc, int position) {
  // The lock is held over both the placement lookup and the model build, so the page order cannot
  // change between them. A position on the canvas is not a record number, so it goes through
  // pagePlacements first.
  std::lock_guard<std::mutex> lock(doc.mutex());
  const int record = doc.pagePlacements[std::size_t(position)].page;
  const velo::PageTextModel m = velo::build_page_text_model(*doc.pdfDoc, record);
  // text_of_range takes an inclusive last glyph, hence size() - 1. A page without glyphs has to
  // leave before that, as the unsigned subtraction would wrap round.
  return m.glyphs.empty() ? std::string() : velo::text_of_range(m, 0, m.glyphs.size() - 1);
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs three
// times in "aaaa". The words counted in these tests cannot overlap themselves.
int occurrences(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Steps the journal back directly on the PDF; the label it hands out is dropped. One call takes
// back one step, which lets the tests show that an edit over several pages was a single step.
void undo(velo::Document& doc) {
  doc.withPdfDoc([](pdfm::Doc& d) {
    std::string label;
    d.journal().undo(d, &label);
  });
}

// A canvas rectangle over a box of the page's user space (x0, y0, x1, y1), for upright pages.
velo::Rect canvas_rect(velo::Document& doc, std::int64_t page, double x0, double y0, double x1, double y1) {
  const pdfp::PagePlacement& p = doc.pagePlacements[std::size_t(page)];
  // User space grows upwards and the canvas downwards, so the box's upper edge y1 gives the
  // rectangle's top. On a page 800 high at p.y = 0, y0 = 722 and y1 = 745 give a top of 55 and a
  // height of 23.
  return velo::Rect{p.x + x0, p.y + p.height - y1, x1 - x0, y1 - y0};
}

// -- Redaction

TEST(DocumentRedact, ASelectionOverTwoPagesIsOneRedactStep) {
  auto doc = open_bytes(doctest_pdf::text_pages(3, 4));
  ASSERT_TRUE(doc);
  // Both ends of the selection are inclusive: last - 4 to last is the five glyphs of "jumps", and
  // 0 to 5 on the next page the six of "Page 1", the space included. That makes the 11 glyphs
  // expected below.
  const std::int64_t last = doc->glyphCount(0) - 1;
  // "jumps" ending page 1, "Page 1" starting page 2.
  doc->setTextSelection(0, last - 4, 1, 5);
  velo::Error e;
  const auto summary = doc->redactSelectedText(0, 0, 0, &e);
  ASSERT_TRUE(summary) << e.message;
  EXPECT_EQ(summary->glyphsRemoved, 11);
  EXPECT_EQ(doc->undoLabel(), "Redact");
  EXPECT_EQ(occurrences(model_text(*doc, 0), "jumps"), 3);
  EXPECT_EQ(occurrences(model_text(*doc, 1), "Page 1"), 3);
  EXPECT_EQ(occurrences(model_text(*doc, 2), "Page 2"), 4);
  // model_text builds a new model on each call, while find goes its own way through the document.
  // Page text kept from before the redaction would show here as a fourth hit.
  EXPECT_EQ(velo::find_text(*doc, "jumps", std::int64_t(0)).size(), 3u);
  EXPECT_FALSE(doc->hasTextSelection());
  undo(*doc);
  // One undo has emptied the undo side, so both pages were changed in the same step; the text
  // counts below show that both came back.
  EXPECT_FALSE(doc->canUndo());
  EXPECT_EQ(occurrences(model_text(*doc, 0), "jumps"), 4);
  EXPECT_EQ(occurrences(model_text(*doc, 1), "Page 1"), 4);
}

TEST(DocumentRedact, MarksOnTwoPagesApplyAsOneStep) {
  auto doc = open_bytes(doctest_pdf::text_pages(3, 4));
  ASSERT_TRUE(doc);
  // The first line's baseline is at 726 (the ' operator moves down first).
  for (std::int64_t page : {0, 2})
    ASSERT_TRUE(doc->markAreaForRedaction(canvas_rect(*doc, page, 60, 722, 560, 745), page, nullptr));
  // Marks were put on the first and third page only; the second stays unmarked, so the counts
  // further down can show that its first line survives.
  EXPECT_EQ(doc->redactionMarkCount(), 2);
  std::vector<std::string> labels;
  // Hooked up after the marking, so the list receives only what applying announces: one label for
  // both pages, not one for each.
  doc->onModelChanged = [&labels](const std::string& label, bool) { labels.push_back(label); };
  velo::Error e;
  // Page -1 stands for all pages, here and in removeRedactionMarks.
  const auto summary = doc->applyRedactions(-1, &e);
  ASSERT_TRUE(summary) << e.message;
  EXPECT_EQ(summary->boxes, 2) << summary->summary;
  EXPECT_EQ(summary->glyphsRemoved, 2 * 35) << summary->summary;
  EXPECT_EQ(labels, std::vector<std::string>{"Apply Redactions"});
  EXPECT_EQ(doc->undoLabel(), "Apply Redactions");
  EXPECT_EQ(doc->redactionMarkCount(), 0);
  EXPECT_EQ(occurrences(model_text(*doc, 0), "line 0 "), 0);
  EXPECT_EQ(occurrences(model_text(*doc, 1), "line 0 "), 1);
  EXPECT_EQ(occurrences(model_text(*doc, 2), "line 0 "), 0);
  // Applying used up the marks, so its undo has to bring back both of them as well as the text.
  // The removal below relies on them being there again.
  undo(*doc);
  EXPECT_EQ(doc->redactionMarkCount(), 2);

  // A page number outside the document is refused with a message but writes nothing to stderr,
  // unlike the refusal for want of marks further down, which also logs a line.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->applyRedactions(7, &e));
  EXPECT_EQ(e.message, "no such page");
  EXPECT_EQ(doc->removeRedactionMarks(7), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(doc->removeRedactionMarks(-1), 2);
  EXPECT_EQ(doc->undoLabel(), "Remove Redaction Marks");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->applyRedactions(-1, &e));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PDF CO-1203: apply refused \xE2\x80\x94 pdf: there are no redaction marks to apply\n");
  EXPECT_EQ(e.code, 12);
  EXPECT_EQ(e.detail, "Nothing was removed \xE2\x80\x94 the document is unchanged.");
}

TEST(DocumentRedact, ARefusalOnALaterPageTakesBackTheEarlierOnes) {
  auto doc = open_bytes(doctest_pdf::text_pages(2, 4));
  ASSERT_TRUE(doc);
  // A copy of page 1 behind it: it has no content stream of the opened file to rewrite.
  doc->withPdfDoc([](pdfm::Doc& d) { ASSERT_TRUE(pdfm::page_duplicate(d, {0}).ok); });
  // The page was duplicated in the PDF behind the document's back, so the resident pages have to
  // be rebuilt before pageCount and the placements show three pages.
  doc->rebuildResidentPages({}, false);
  ASSERT_EQ(doc->pageCount(), 3u);
  EXPECT_TRUE(doc->pageCanBeRedacted(0));
  EXPECT_FALSE(doc->pageCanBeRedacted(1));
  // Taken after the duplication, which may have a label of its own, so the comparison below sees
  // only what the refused redaction left behind.
  const std::string before = doc->undoLabel();

  // The selection takes the last five glyphs of the first page, which can be redacted, and the
  // first six of its copy, which cannot. The refusal therefore comes from the second of the two
  // pages.
  doc->setTextSelection(0, doc->glyphCount(0) - 5, 1, 5);
  velo::Error e;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->redactSelectedText(0, 0, 0, &e));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PDF CO-961: redaction refused \xE2\x80\x94 "),
            std::string::npos);
  EXPECT_EQ(e.code, 12);
  EXPECT_EQ(doc->undoLabel(), before);
  // An undo alone would have left the half-done redaction on the redo side. The rollback must
  // leave no step in either direction, and the first page must have its fourth "jumps" again.
  EXPECT_FALSE(doc->canRedo());
  EXPECT_EQ(occurrences(model_text(*doc, 0), "jumps"), 4);
}

TEST(DocumentRedact, SelectionsWithoutGlyphBoxesAreRefused) {
  // The first page only fills a rectangle and has no glyphs; the second has the five glyphs of
  // "Words".
  auto doc = open_pages({"0 0 1 rg 100 100 200 300 re f", "BT /F1 10 Tf 72 700 Td (Words) Tj ET"});
  ASSERT_TRUE(doc);
  velo::Error e;
  EXPECT_FALSE(doc->markSelectedTextForRedaction(&e));
  EXPECT_EQ(e.message, "no text is selected");
  // Starts on the page without glyphs and ends at the last letter of "Words", glyph 4. The empty
  // page does not make the call fail; it just adds no mark, so the count is 1.
  doc->setTextSelection(0, 0, 1, 4);
  const auto marked = doc->markSelectedTextForRedaction(&e);
  ASSERT_TRUE(marked) << e.message;
  EXPECT_EQ(marked->count, 1);
  EXPECT_EQ(marked->page, -1);
  // A document that never opened a PDF must answer with an error or a zero count.
  velo::Document none;
  EXPECT_FALSE(none.redactArea(velo::Rect{0, 0, 10, 10}, 0, 0, 0, 0, &e));
  EXPECT_EQ(e.message, "no open document");
  EXPECT_EQ(none.redactionMarkCount(), 0);
}

// -- Find

TEST(FindText, FoldsTheTableAndNeverOverlaps) {
  auto doc = open_pages({"BT /F1 10 Tf 72 700 Td (ABC Abc aBc xyz) Tj ET", "BT /F1 10 Tf 72 700 Td (aaaa) Tj ET",
                         "BT /F1 10 Tf 72 700 Td (\351t\351 ETE) Tj ET"});
  ASSERT_TRUE(doc);
  const auto abc = velo::find_text(*doc, "abc", std::nullopt);
  ASSERT_EQ(abc.size(), 3u);
  EXPECT_EQ(abc[0].text, "ABC");
  // Spaces are glyphs too: "ABC " fills glyphs 0 to 3, so the second hit begins at 4.
  EXPECT_EQ(abc[1].first_glyph, 4);
  EXPECT_EQ(abc[2].glyph_count, 3);
  // The search goes on after the end of a hit, so "aaaa" gives hits at glyphs 0 and 2. Overlapping
  // hits would be three, with the second at glyph 1.
  const auto aa = velo::find_text(*doc, "aa", std::int64_t(1));
  ASSERT_EQ(aa.size(), 2u);
  EXPECT_EQ(aa[1].first_glyph, 2);
  // Folding changes case but keeps accents: the query matches the page's lower-case word, written
  // there with the single byte \351, and not the plain "ETE" beside it.
  const auto ete = velo::find_text(*doc, "\xC3\x89T\xC3\x89", std::nullopt);  // ÉTÉ
  ASSERT_EQ(ete.size(), 1u);
  EXPECT_EQ(ete[0].page, 2);
  EXPECT_EQ(ete[0].text, "\xC3\xA9t\xC3\xA9");
  // The pages are 0 to 2, so 3 lies past the end; that gives no hits rather than an error, as does
  // an empty query. The last query shows that the space between two words is not skipped.
  EXPECT_TRUE(velo::find_text(*doc, "abc", std::int64_t(3)).empty());
  EXPECT_TRUE(velo::find_text(*doc, "", std::nullopt).empty());
  EXPECT_TRUE(velo::find_text(*doc, "ABCAbc", std::nullopt).empty());
}

TEST(FindText, FoldTableAndLenientDecoding) {
  // Pairs of a code point and its fold. Most upper-case letters move to their lower-case form, at
  // a distance that differs by block: 0x20 for Latin-1 and Greek, 1 for Latin Extended-A, 0x50 for
  // 0x401. The multiplication sign 0xD7, the sharp s 0xDF, the unassigned 0x3A2 and the final
  // sigma 0x3C2 map to themselves.
  const std::pair<std::uint32_t, std::uint32_t> folds[] = {
      {'A', 'a'},     {0xC9, 0xE9},   {0xD7, 0xD7},   {0xDF, 0xDF},   {0x100, 0x101}, {0x101, 0x101},
      {0x139, 0x13A}, {0x14A, 0x14B}, {0x178, 0x178}, {0x391, 0x3B1}, {0x3A2, 0x3A2}, {0x3C2, 0x3C2},
      {0x401, 0x451}, {0x416, 0x436}, {0x130, 0x131}, {0x180, 0x180},
  };
  for (const auto& [c, folded] : folds) EXPECT_EQ(velo::find_fold(c), folded) << std::hex << c;
  // A stray continuation byte and a lead byte cut off by the end each become U+FFFD, and decoding
  // goes on after them. The literal is split because \x80b would be read as one hex escape.
  EXPECT_EQ(velo::find_decode_utf8("a\x80" "b\xC3"), (std::vector<std::uint32_t>{'a', 0xFFFD, 'b', 0xFFFD}));
  EXPECT_EQ(velo::find_decode_utf8("\xF0\x9F\x98\x80\xFF"), (std::vector<std::uint32_t>{0x1F600, 0xFFFD}));
}

TEST(FindText, LigatureGlyphsFindTheirLettersAsAWhole) {
  // A paper set with ff, fi, fl, ffi and ffl glyphs in a font without /ToUnicode: its text reads
  // them as U+FB00-U+FB04. pdftotext, which spells them out, counts the words.
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string dir = testshell::temp_dir("velo-ligatures");
  ASSERT_FALSE(dir.empty());
  const std::string pdf = dir + "/paper.pdf";
  const int rc = std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_ligature_paper.py' '" + pdf + "'").c_str());
  // The generator script reports missing fonts with exit status 3; this must be checked before the
  // assertion, which would turn the skip into a failure.
  if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "the URW fonts are not installed";
  ASSERT_EQ(rc, 0);
  std::string referee = testshell::capture("pdftotext '" + pdf + "' -");
  // Find ignores case but occurrences does not, so the reference text is lowered first. The cast
  // matters because tolower is undefined for negative char values.
  for (char& c : referee) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto doc = open_bytes(testshell::slurp(pdf));
  ASSERT_TRUE(doc);
  std::int64_t missing = 0;
  EXPECT_NE(doc->pageText(0, &missing).value_or("").find("E\uFB03cient"), std::string::npos);  // kept as it is

  const struct {
    const char* query;
    const char* first_glyphs;  // the page's own text of the first hit's glyphs
    bool counted;              // pdftotext's count of the word is the number of hits
  } cases[] = {
      {"efficient", "E\uFB03cient", true},  {"EFFICIENT", "E\uFB03cient", true},
      {"office", "o\uFB03ce", true},         {"flow", "\uFB02ow", true},
      {"effluent", "e\uFB04uent", true},     {"staff", "sta\uFB00", true},
      {"\uFB01nd", "\uFB01nd", true},        {"first", "\uFB01rst", true},
      // A query that ends or begins inside a ligature holds the whole glyph.
      {"ci", "ci", true},                     {"fi", "\uFB03", false},
      {"if", "i\uFB03", false},               {"f", "\uFB03", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<velo::TextHit> hits = velo::find_text(*doc, c.query, std::nullopt);
    ASSERT_FALSE(hits.empty());
    if (c.counted) {
      std::string word;
      for (std::uint32_t cp : velo::find_decode_utf8(c.query)) {
        // The reference text has ligatures spelled out, so a U+FB01 in the query becomes "fi"
        // before counting; the other characters of the counted queries are ASCII.
        const std::string letters = cp == 0xFB01 ? "fi" : std::string(1, char(std::tolower(int(cp))));
        word += letters;
      }
      EXPECT_EQ(int(hits.size()), occurrences(referee, word)) << referee;
    }
    // Reads the first hit back through its glyph range. "efficient" has nine letters but covers
    // seven glyphs, as ffi is one, and a query of "f" still returns that whole glyph.
    EXPECT_EQ(doc->textOfRange(0, velo::Range{hits[0].first_glyph, hits[0].glyph_count}, &missing).value_or(""),
              c.first_glyphs);
    // Hits never share a glyph: a markup toggled over each would otherwise take itself away.
    for (std::size_t i = 1; i < hits.size(); ++i)
      EXPECT_GE(hits[i].first_glyph, hits[i - 1].first_glyph + hits[i - 1].glyph_count) << i;
  }
  testshell::remove_dir(dir);
}

// -- Text recognition

// Runs the main-thread queue until `done` or about a minute has passed.
template <typename Pred>
bool drain_until(Pred done) {
  // Work posted to the main-thread queue runs only when this thread drains it, so merely waiting
  // would never finish. The predicate is tested again after draining to avoid a needless sleep,
  // and the final result tells success from running out of time.
  for (int i = 0; i < 12000 && !done(); ++i) {
    veloui::main_thread_queue().drain();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(DocumentRecognition, PagesWithTextAreSkippedAndRangesChecked) {
  auto doc = open_bytes(doctest_pdf::text_pages(3, 2));
  ASSERT_TRUE(doc);
  std::vector<std::int64_t> places;
  std::optional<velo::OcrResult> result;
  // Page numbers count from 1 here and a last page of 0 means up to the end, so this covers the
  // second and third page. Progress is packed as place * 10 + count: 1 of 2 gives 12, 2 of 2 gives
  // 22.
  doc->recognizeTextOnPagesFrom(
      2, 0, [&places](std::int64_t place, std::int64_t count, std::int64_t) { places.push_back(place * 10 + count); },
      [&result](const velo::OcrResult& r) { result = r; });
  ASSERT_TRUE(drain_until([&] { return result.has_value(); }));
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->pagesWritten, 0);
  EXPECT_EQ(result->pagesWithText, 2);
  EXPECT_GT(result->wordsOnFirstTextPage, 10);
  EXPECT_EQ(places, (std::vector<std::int64_t>{12, 22}));
  // Pages that already have text are left as they are, so no step may be committed.
  EXPECT_FALSE(doc->canUndo());

  // The first range starts past the third and last page; the second ends before it starts.
  const std::pair<std::int64_t, std::int64_t> empty_ranges[] = {{4, 9}, {3, 2}};
  for (const auto& [first, last] : empty_ranges) {
    result.reset();
    doc->recognizeTextOnPagesFrom(first, last, {}, [&result](const velo::OcrResult& r) { result = r; });
    ASSERT_TRUE(result) << first;  // at once, on this thread
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, std::optional<std::string>("no page in range"));
  }
  velo::Document none;
  // Cleared because the loop's last result is still held, which would hide a callback that never
  // came.
  result.reset();
  none.recognizeTextOnPagesFrom(1, 0, {}, [&result](const velo::OcrResult& r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error, std::optional<std::string>("no document"));
}

TEST(DocumentRecognition, AClosedDocumentsClosingStepTouchesNothing) {
  auto doc = open_bytes(doctest_pdf::text_pages(2, 2));
  ASSERT_TRUE(doc);
  bool called = false;
  doc->recognizeTextOnPagesFrom(1, 0, {}, [&called](const velo::OcrResult&) { called = true; });
  // Waits for the worker to end, so that its closing step is already in the queue when the
  // document is destroyed. Without this the drain below might find nothing to run and the test
  // would prove nothing.
  doc->joinWorkers();
  doc.reset();  // the closing step is queued and its document gone
  // Runs the queued step after its document is destroyed; it has to notice that and return without
  // calling back.
  veloui::main_thread_queue().drain();
  EXPECT_FALSE(called);
}

TEST(DocumentRecognition, OnlyTheJobsOwnTrailingStepsAreFolded) {
  // Steps named by serial; the job committed 11 and 12.
  struct Case {
    std::vector<std::uint64_t> steps;
    // How many steps from the front are in effect; those from this index on have been undone.
    std::int32_t cursor;
    bool folded;
  };
  // Folding needs the job's steps in commit order, side by side, at the very end and all in
  // effect. The refused cases have a foreign step between them, one after them, that same one
  // already undone, the job's own 12 undone, and the two in the wrong order.
  const Case cases[] = {
      {{5, 11, 12}, 3, true},   {{11, 5, 12}, 3, false}, {{11, 12, 5}, 3, false},
      {{11, 12, 5}, 2, false},  {{11, 12}, 1, false},    {{12, 11}, 2, false},
  };
  for (const Case& c : cases) {
    pdfm::Journal journal;
    for (std::uint64_t serial : c.steps) {
      pdfm::JournalStep step;
      step.label = "S" + std::to_string(serial);
      step.serial = serial;
      journal.steps.push_back(std::move(step));
    }
    journal.cursor = c.cursor;
    EXPECT_EQ(velo::fold_job_steps(journal, {11, 12}, "Recognize Text"), c.folded) << c.steps.size() << c.cursor;
    // Two steps become one, so a fold shortens the journal by exactly one; a refusal leaves its
    // length alone.
    EXPECT_EQ(journal.steps.size(), c.steps.size() - (c.folded ? 1 : 0));
    if (c.folded) {
      EXPECT_EQ(journal.steps.back().label, "Recognize Text");
    }
  }
}

TEST(DocumentRecognition, ScannedPagesBecomeSearchable) {
  for (const char* tool : {"pdftoppm", "img2pdf", "pdftotext"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string dir = testshell::temp_dir("velo-ocr");
  {
    // A strip of a page keeps the raster, and so the recognition, small.
    std::ofstream(dir + "/text.pdf", std::ios::binary) << doctest_pdf::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 60] /Resources ") + kHelvRes +
             " /Contents 4 0 R >>",
         doctest_pdf::stream_obj("", "BT /F1 24 Tf 12 20 Td (Recognition finds these words) Tj ET")});
  }
  int status = 0;
  // Rendering to PNG drops the text and leaves only pixels. The same image is given twice, which
  // makes a scan of two pages with identical content.
  testshell::capture("cd '" + dir + "' && pdftoppm -r 150 -gray -png text.pdf p && img2pdf p-1.png p-1.png -o scan.pdf",
                     &status);
  std::string scan;
  const bool read = testshell::read_file(dir + "/scan.pdf", &scan);
  // Removed before the assertion, since a failed ASSERT returns from the test at once and would
  // leave the directory behind.
  testshell::remove_dir(dir);
  ASSERT_TRUE(status == 0 && read);
  auto doc = open_bytes(scan);
  ASSERT_TRUE(doc);
  // Shows that the scan has no searchable text to begin with, so the later hits can come only from
  // recognition.
  EXPECT_TRUE(velo::find_text(*doc, "words", std::nullopt).empty());
  std::optional<velo::OcrResult> result;
  doc->recognizeTextOnPagesFrom(1, 0, {}, [&result](const velo::OcrResult& r) { result = r; });
  ASSERT_TRUE(drain_until([&] { return result.has_value(); }));
  // A missing tesseract shows up only once the job has run, as an error naming it; that skips the
  // test, while other errors fail it.
  if (!result->ok && result->error && result->error->find("tesseract") != std::string::npos)
    GTEST_SKIP() << *result->error;
  ASSERT_TRUE(result->ok) << result->error.value_or("");
  EXPECT_EQ(result->pagesWritten, 2);
  EXPECT_EQ(doc->undoLabel(), "Recognize Text");
  // Two pages were written, yet the journal holds a single step, so one undo takes back the whole
  // recognition.
  doc->withPdfDoc([](pdfm::Doc& d) { EXPECT_EQ(d.journal().steps.size(), 1u); });
  // One hit on each of the two pages; the upper-case query below shows that recognized text goes
  // through the same case folding.
  EXPECT_EQ(velo::find_text(*doc, "words", std::nullopt).size(), 2u);
  EXPECT_EQ(velo::find_text(*doc, "RECOGNITION", std::nullopt).size(), 2u);
}

}  // namespace
