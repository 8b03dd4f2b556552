// Background work that holds the document mutex (the annotations list, the glyph tables built
// ahead, find, the signatures, forms and document info reports, the ink walk, text recognition's page check) lets a locker waiting meanwhile in between its units instead of after its whole
// work, and never hands over a result mixing the states before and after an edit let in so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/deflate.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/find_text.h"
#include "document/lock_witness.h"
#include "foundation/main_thread_queue.h"
#include "projection/proxy.h"

namespace {

// Runs `hold` on a worker held at its first safe point until a locker waits for the document,
// then `meanwhile` on this thread; the safe points passed when `meanwhile` was done.
struct Held {
  bool held = false;
  int passed = 0;
};

Held held_at_first_safe_point(velo::Document& doc, const std::function<void()>& hold,
                              const std::function<void()>& meanwhile) {
  const doctest_pdf::Overtaking met = doctest_pdf::overtake(doc, hold, meanwhile);
  return Held{met.held, met.passed};
}

std::string hits_text(const std::vector<velo::TextHit>& hits) {
  std::string out;
  for (const velo::TextHit& h : hits)
    out += std::to_string(h.page) + ":" + std::to_string(h.first_glyph) + "+" + std::to_string(h.glyph_count) + " " +
           h.text + "\n";
  return out;
}

// Many lines of text on each page, so that a page's walk has many operators.
std::unique_ptr<velo::Document> open_text(int pages) {
  std::vector<std::string> contents;
  for (int p = 0; p < pages; ++p) {
    std::string c = "BT /F1 9 Tf 40 760 Td 11 TL\n";
    for (int l = 0; l < 60; ++l) c += "(p" + std::to_string(p) + " fox " + std::to_string(l) + ") '\n";
    contents.push_back(c + "ET\n");
  }
  return doctest_pdf::open_pages(contents);
}

// Two pages, the second holding `fields` signed signature fields.
std::unique_ptr<velo::Document> open_signed_fields(int fields) {
  std::string refs;
  for (int i = 0; i < fields; ++i) refs += (i ? " " : "") + std::to_string(6 + i) + " 0 R";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Annots [" + refs + "] >>",
      doctest_pdf::stream_obj("", "0 0 1 rg 10 10 50 50 re f\n"),
  };
  for (int i = 0; i < fields; ++i)
    objs.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig" + std::to_string(i) + ") /Rect [10 " +
                   std::to_string(10 + 30 * i) + " 200 " + std::to_string(35 + 30 * i) +
                   "] /P 4 0 R /V << /Type /Sig /Name (Signer " + std::to_string(i) +
                   ") /ByteRange [0 10 20 30] >> >>");
  return doctest_pdf::open_bytes(doctest_pdf::make_pdf(objs));
}

// Two pages, each naming a spot ink of its own in its resources.
std::unique_ptr<velo::Document> open_spot_inks() {
  const auto page = [](const char* ink) {
    return std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /ColorSpace "
                       "<< /CS0 [/Separation /") +
           ink + " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] >> >> >>";
  };
  return doctest_pdf::open_bytes(doctest_pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page("SpotA"),
                                                        page("SpotB"),
                                                        doctest_pdf::stream_obj("", "/CS0 cs 1 scn 10 10 50 50 re f\n")}));
}

// Each holder: its result as text, and whether an edit let in meanwhile left nothing kept
// (true) or gave the result over the state after the edit (false).
struct Holder {
  const char* name;
  std::function<std::unique_ptr<velo::Document>()> open;
  std::function<std::string(velo::Document&)> run;
  bool edit_keeps_nothing;
};

// What the prewarm kept for page record 0: its glyphs' texts, or "none".
std::string kept_table(velo::Document& doc) {
  std::lock_guard lock(doc.mutex());
  if (!doc.hasGlyphTable(0)) return "none";
  std::string out;
  for (const velo::TextGlyph& g : doc.glyphTable(0)->glyphs) out += g.text;
  return out;
}

TEST(BackgroundHolders, LetAWaitingLockerInBetweenTheirUnitsAndNeverMixTwoStates) {
  const std::vector<Holder> holders{
      {"the annotations list",
       [] {
         auto doc = open_text(3);
         for (int p = 0; p < 3; ++p) EXPECT_GT(doc->addNoteOnPage(p, 72, 72 + p, "note " + std::to_string(p)), 0);
         return doc;
       },
       [](velo::Document& doc) {
         // The notes are dated when added: two documents made a second apart differ only there.
         return std::regex_replace(doc.annotationsJSONLettingLockersIn(), std::regex(R"("date":"[^"]*")"),
                                   R"("date":"")");
       },
       false},
      {"the glyph tables built ahead", [] { return open_text(2); },
       [](velo::Document& doc) {
         doc.prewarmCallable({0})();
         return kept_table(doc);
       },
       true},
      {"find", [] { return open_text(2); },
       [](velo::Document& doc) { return hits_text(velo::find_text(doc, "fox 5", std::nullopt, true)); }, false},
      {"the signatures report", [] { return open_signed_fields(12); },
       [](velo::Document& doc) {
         std::int64_t generation = -1;
         std::string json = doc.signaturesJSONLettingLockersIn(&generation);
         // It describes the state it names, and is the one kept for that state.
         std::int64_t now = -1;
         doc.withPdfDoc([&now](pdfm::Doc& model) { now = std::int64_t(model.edit_generation()); });
         EXPECT_EQ(generation, now);
         EXPECT_EQ(json, doc.signaturesJSON());
         return json;
       },
       false},
      {"the document info report", [] { return open_signed_fields(4); },
       [](velo::Document& doc) {
         const std::atomic<bool> stop{false};
         std::int64_t generation = -1;
         const std::optional<std::string> json = doc.documentInfoJSONLettingLockersIn(stop, &generation);
         // It describes the state it names, as the report made in one hold does.
         std::int64_t now = -1;
         doc.withPdfDoc([&now](pdfm::Doc& model) { now = std::int64_t(model.edit_generation()); });
         EXPECT_EQ(generation, now);
         EXPECT_EQ(json, doc.documentInfoJSON());
         return json.value_or(std::string());
       },
       false},
      {"the forms report", [] { return open_signed_fields(12); },
       [](velo::Document& doc) {
         const std::atomic<bool> stop{false};
         const std::optional<std::string> json = doc.formsJSONLettingLockersIn(stop);
         // The model it read is the one kept for the state it read.
         EXPECT_EQ(json, doc.formsJSON());
         return json.value_or(std::string());
       },
       false},
      {"the ink walk", open_spot_inks,
       [](velo::Document& doc) {
         const std::atomic<bool> stop{false};
         std::int64_t generation = -1;
         const std::optional<std::string> json = doc.documentInksJSONLettingLockersIn(stop, &generation);
         std::int64_t now = -1;
         doc.withPdfDoc([&now](pdfm::Doc& model) { now = std::int64_t(model.edit_generation()); });
         EXPECT_EQ(generation, now);
         EXPECT_EQ(json, doc.documentInksJSON());
         return json.value_or(std::string());
       },
       false},
      {"text recognition's page check", [] { return open_text(2); },
       [](velo::Document& doc) {
         std::optional<velo::OcrResult> result;
         doc.recognizeTextOnPagesFrom(1, 0, {}, [&result](const velo::OcrResult& r) { result = r; });
         doc.joinWorkers();
         veloui::main_thread_queue().drain();
         if (!result) return std::string("no result");
         return std::to_string(result->ok) + " " + std::to_string(result->pagesWithText) + " " +
                std::to_string(result->wordsOnFirstTextPage) + " " + std::to_string(result->pagesWritten);
       },
       false},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    std::string whole;
    std::atomic<int> all{0};
    {
      auto doc = holder.open();
      velo::Document::setPageDrawHook([&] { ++all; });
      whole = holder.run(*doc);
      velo::Document::setPageDrawHook(nullptr);
    }
    ASSERT_NE(whole, "none");
    ASSERT_NE(whole, "");
    for (const bool edit : {false, true}) {
      SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
      auto doc = holder.open();
      std::string result;
      const Held run = held_at_first_safe_point(
          *doc, [&] { result = holder.run(*doc); },
          [&] {
            if (edit) {
              // Changes what every holder reads: the first page and all on it go.
              EXPECT_TRUE(doc->deletePages({0}));
            } else {
              std::lock_guard lock(doc->mutex());
            }
          });
      EXPECT_TRUE(run.held) << "no safe point";
      if (!run.held) continue;
      EXPECT_LT(run.passed, all.load()) << "the locker waited for the whole work, " << run.passed << " of "
                                        << all.load();
      if (!edit) {
        EXPECT_EQ(result, whole);
        continue;
      }
      if (holder.edit_keeps_nothing) {
        EXPECT_EQ(result, "none");
        continue;
      }
      // Over the state after the edit, as an uninterrupted run then gives it.
      EXPECT_EQ(result, holder.run(*doc));
      EXPECT_NE(result, whole);
    }
  }
}

// The ink walk reads the file's objects one at a time, stepping aside between them, rather than
// all of them in one piece first: the last object of the file, malformed so that reading it leaves
// a warning, is read only after the walk has stepped aside inside the object walk.
TEST(BackgroundHolders, TheInkWalkStepsAsideBeforeItHasReadEveryObjectOfTheFile) {
  std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                                doctest_pdf::stream_obj("", "10 10 50 50 re f\n")};
  for (int n = 0; n < 1000; ++n) objs.push_back("[/N " + std::to_string(n) + "]");
  // An array, which the walk reads (it passes dictionaries by), that leaves a warning when read.
  objs.push_back("[/Odd >> 1]");
  auto doc = doctest_pdf::open_bytes(doctest_pdf::make_pdf(objs));
  ASSERT_TRUE(doc);
  pdfm::Doc* model = nullptr;
  doc->withPdfDoc([&model](pdfm::Doc& m) { model = &m; });
  ASSERT_TRUE(model && model->qpdf);
  const std::size_t warnings = model->qpdf->numWarnings();
  // Safe points passed before the last object was read (the hook runs on the walk's thread).
  int points = 0, before_the_last = 0;
  velo::Document::setPageDrawHook([&] {
    ++points;
    if (model->qpdf->numWarnings() == warnings) before_the_last = points;
  });
  const std::atomic<bool> stop{false};
  std::int64_t generation = -1;
  const std::optional<std::string> json = doc->documentInksJSONLettingLockersIn(stop, &generation);
  velo::Document::setPageDrawHook(nullptr);
  ASSERT_TRUE(json);
  ASSERT_GT(model->qpdf->numWarnings(), warnings) << "the walk never read the last object";
  // Two points are the pages'; the others fall inside the object walk.
  EXPECT_GT(before_the_last, 2) << "every object was read before the walk could step aside, " << before_the_last
                                << " of " << points;
}

// An edited document's census, read one object at a time, is the one made in one piece: a spot
// ink named only inside an inserted page's form (not among the page's own resources) is in it.
// The walk looks for colour spaces, which are arrays: an object the file writes as a dictionary
// is passed by without QPDF parsing it (a structure tree of tens of thousands of entries costs
// it tens of milliseconds in one piece). Such a dictionary, malformed so that reading it leaves
// a warning, leaves none, while the ink of an array beside it is found.
TEST(BackgroundHolders, TheInkWalkPassesByTheFilesDictionariesUnread) {
  const std::vector<std::string> objs{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      doctest_pdf::stream_obj("", "10 10 50 50 re f\n"),
      "[/Separation /Unlisted /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]",
      "<< /Odd 1 /Key >>"};
  auto doc = doctest_pdf::open_bytes(doctest_pdf::make_pdf(objs));
  ASSERT_TRUE(doc);
  pdfm::Doc* model = nullptr;
  doc->withPdfDoc([&model](pdfm::Doc& m) { model = &m; });
  ASSERT_TRUE(model && model->qpdf);
  const std::size_t warnings = model->qpdf->numWarnings();
  const std::atomic<bool> stop{false};
  const std::optional<std::string> json = doc->documentInksJSONLettingLockersIn(stop, nullptr);
  ASSERT_TRUE(json);
  EXPECT_NE(json->find("Unlisted"), std::string::npos) << *json;
  EXPECT_EQ(model->qpdf->numWarnings(), warnings) << "the walk had QPDF parse a dictionary";
  EXPECT_EQ(*json, doc->documentInksJSON());
}

TEST(BackgroundHolders, TheInkWalkOfAnEditedDocumentSeesItsInsertedObjects) {
  auto doc = doctest_pdf::open_pages({"0 0 9 9 re f\n"});
  ASSERT_TRUE(doc);
  const std::string source = doctest_pdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /X1 5 0 R >> "
       ">> >>",
       doctest_pdf::stream_obj("", "/X1 Do\n"),
       doctest_pdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /ColorSpace << /CS0 6 0 R "
                               ">> >>",
                               "/CS0 cs 1 scn 0 0 50 50 re f\n"),
       "[/Separation /DeepSpot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]"});
  EXPECT_EQ(doc->documentInksJSON().find("DeepSpot"), std::string::npos);
  velo::InsertSummary summary;
  velo::Error error;
  ASSERT_TRUE(doc->insertPages(source, "", std::nullopt, 1, &summary, &error)) << error.message;
  const std::atomic<bool> stop{false};
  std::int64_t generation = -1;
  const std::optional<std::string> json = doc->documentInksJSONLettingLockersIn(stop, &generation);
  ASSERT_TRUE(json);
  EXPECT_NE(json->find("DeepSpot"), std::string::npos) << *json;
  EXPECT_EQ(*json, doc->documentInksJSON());
}

// A list its asker no longer wants (the comments panel asking again after an edit, a close) ends
// at its next annotation with nothing, so that the asker, which joins its worker, waits for one
// annotation at most rather than for the whole list.
TEST(BackgroundHolders, AnAnnotationsListNoLongerWantedEndsAtItsNextAnnotation) {
  auto doc = open_text(3);
  for (int p = 0; p < 3; ++p)
    for (int n = 0; n < 4; ++n) ASSERT_GT(doc->addNoteOnPage(p, 72 + 20 * n, 72, "note"), 0);
  std::atomic<bool> stop{false};
  EXPECT_EQ(doc->annotationsJSONLettingLockersIn(&stop), doc->annotationsJSON()) << "unstopped, the whole list";
  int points = 0, after = 0;
  velo::Document::setPageDrawHook([&] {
    if (stop.load()) ++after;
    if (++points == 2) stop.store(true);
  });
  const std::string stopped = doc->annotationsJSONLettingLockersIn(&stop);
  velo::Document::setPageDrawHook(nullptr);
  EXPECT_EQ(stopped, "");
  EXPECT_EQ(points, 2);
  EXPECT_EQ(after, 0) << "the list went on after it was stopped";
}

// Between pages too: a long document's pages mostly have no annotation, and a list that stepped
// aside only at annotations would hold the document over all of them.
TEST(BackgroundHolders, AnAnnotationsListStepsAsideBetweenPagesWithoutAnnotations) {
  auto doc = open_text(3);
  std::atomic<bool> stop{false};
  int points = 0;
  velo::Document::setPageDrawHook([&] {
    ++points;
    stop.store(true);
  });
  const std::string stopped = doc->annotationsJSONLettingLockersIn(&stop);
  velo::Document::setPageDrawHook(nullptr);
  EXPECT_EQ(points, 1) << "no point between the pages";
  EXPECT_EQ(stopped, "");
}

}  // namespace

// The longest stretch of a worker's page, its parse, is made with the document let go (the glyph
// tables built ahead or for find, text recognition's page check), and the result equals one
// made in one piece.
TEST(BackgroundHolders, AWorkersPageIsParsedWithTheDocumentLetGo) {
  const std::vector<std::pair<const char*, std::function<std::string(velo::Document&)>>> holders{
      {"the glyph tables built ahead",
       [](velo::Document& doc) {
         doc.prewarmCallable({0})();
         return kept_table(doc);
       }},
      {"the pages brought into the scene",
       [](velo::Document& doc) {
         if (!doc.currentScene() || doc.pagePlacements.size() < 2) return std::string("none");
         const pdfp::PagePlacement p = doc.pagePlacements[1];
         doc.bringPagesIntoView(p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2);
         doc.landComingPages();
         if (!doc.proxy->resident.count(p.page)) return std::string("none");
         std::string group, defs;
         pdfp::page_text(*doc.proxy, p.page, &group, &defs);
         // The renderer's number in font names and links names the document to the process.
         return std::regex_replace(group, std::regex("(pdf:|pdfobj://)[0-9]+/"), "$1N/");
       }},
      {"text recognition's page check",
       [](velo::Document& doc) {
         std::optional<velo::OcrResult> result;
         doc.recognizeTextOnPagesFrom(1, 0, {}, [&result](const velo::OcrResult& r) { result = r; });
         doc.joinWorkers();
         veloui::main_thread_queue().drain();
         return result ? std::to_string(result->pagesWithText) + " " + std::to_string(result->wordsOnFirstTextPage)
                       : std::string("none");
       }},
  };
  for (const auto& [name, run] : holders) {
    SCOPED_TRACE(name);
    std::string whole;
    {
      auto doc = open_text(2);
      whole = run(*doc);
    }
    ASSERT_NE(whole, "none");
    auto doc = open_text(2);
    bool parsing = false, let_in = false;
    velo::Document::setPageParseHook([&] {
      parsing = true;
      std::unique_lock<std::mutex> lock(doc->mutex(), std::try_to_lock);
      let_in = lock.owns_lock();
    });
    const std::string result = run(*doc);
    velo::Document::setPageParseHook(nullptr);
    EXPECT_TRUE(parsing) << "the page was not parsed by the worker";
    EXPECT_TRUE(let_in) << "the locker waited for the page's parse";
    EXPECT_EQ(result, whole);
  }
}

namespace {

// One page whose resources hold `forms` forms, each naming a font of its own.
std::unique_ptr<velo::Document> open_many_forms(int forms) {
  std::string names, content;
  for (int i = 0; i < forms; ++i) {
    names += " /X" + std::to_string(i) + " " + std::to_string(6 + 2 * i) + " 0 R";
    content += "/X" + std::to_string(i) + " Do\n";
  }
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                   "/Resources << /XObject <<" + names + " >> >> >>",
                                   doctest_pdf::stream_obj("", content), "<< >>"};
  for (int i = 0; i < forms; ++i) {
    objs.push_back(doctest_pdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 " +
                                               std::to_string(7 + 2 * i) + " 0 R >> >>",
                                           "BT /F1 9 Tf (x) Tj ET\n"));
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Face" + std::to_string(i) + " >>");
  }
  return doctest_pdf::open_bytes(doctest_pdf::make_pdf(objs));
}

}  // namespace

// The document info report's walk of one page's nested forms lets a waiting locker in between
// parts of the page, not only between pages, and gives the report made in one piece.
// A page drawn for the screen (its thumbnail, its raster) while the document info report walks
// the document is drawn before the walk ends: the walk, held at a safe point, goes on from it only
// to step aside for the draw, and the draw is over before the walk is let go on.
TEST(BackgroundHolders, AReportsWalkLetsAPageDrawnForTheScreenInBeforeItEnds) {
  struct Case {
    const char* name;
    std::function<bool(velo::Document&)> draw;
  };
  const Case cases[] = {
      {"thumbnail", [](velo::Document& d) { return d.pageThumbnailImage(2, 192) != nullptr; }},
      {"page raster", [](velo::Document& d) { return d.pageImage(2, 1.0) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<velo::Document> doc = open_text(6);
    ASSERT_TRUE(doc);
    std::atomic<bool> released{false}, at_step{false}, walk_done{false};
    std::atomic<std::thread::id> walker{};
    // The minute only turns a hang into a failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    velo::Document::setPageDrawHook([&] {
      if (std::this_thread::get_id() != walker.load()) return;
      at_step = true;
      at_step.notify_all();
      // Held here, the document's mutex with it, until released; left only when a draw for the
      // screen waits, to step aside for it.
      while (!released.load() && !doc->mutex().drawer_waits()) {
        if (std::chrono::steady_clock::now() > until) released = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::optional<std::string> json;
    std::thread walk([&] {
      walker = std::this_thread::get_id();
      std::atomic<bool> stop{false};
      json = doc->documentInfoJSONLettingLockersIn(stop, nullptr);
      walk_done = true;
    });
    at_step.wait(false);
    bool drawn = false;
    std::thread draw([&] { drawn = c.draw(*doc); });
    draw.join();
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(walk_done.load());
    EXPECT_FALSE(released.load());  // not let go on by the minute's end
    released = true;
    walk.join();
    velo::Document::setPageDrawHook(nullptr);
    ASSERT_TRUE(json.has_value());
    EXPECT_NE(json->find("\"pages\""), std::string::npos) << *json;
  }
}

TEST(BackgroundHolders, TheDocumentInfoReportLetsALockerInInsideAPageOfManyForms) {
  auto doc = open_many_forms(300);
  // Read of a copy: the report keeps what it read of each page, and the page is to be walked.
  const std::string whole = open_many_forms(300)->documentInfoJSON();
  ASSERT_NE(whole.find("\"pageCount\":1"), std::string::npos) << whole;
  int points = 0;
  velo::Document::setPageDrawHook([&points] { ++points; });
  const std::atomic<bool> stop{false};
  const std::optional<std::string> json = doc->documentInfoJSONLettingLockersIn(stop, nullptr);
  velo::Document::setPageDrawHook(nullptr);
  EXPECT_EQ(json, whole);
  EXPECT_GE(points, 4) << "the page's 300 forms were walked in one hold";
}

namespace {

// One page of long Flate content (hundreds of kilobytes of fills and a line of text) as one
// stream, as one whose Flate data breaks off (salvaged), or split over three streams.
std::string long_content_page(int streams, bool damaged) {
  std::string content = "BT /F1 9 Tf 40 760 Td (a long page) Tj ET\n";
  for (int i = 0; i < 24000; ++i)
    content += std::to_string(i % 7 * 0.1 + 0.2) + " " + std::to_string(i % 11 * 0.05) + " 0.5 rg " +
               std::to_string(i % 150 * 4) + " " + std::to_string(i / 150 * 4) + " 3 3 re f\n";
  std::vector<std::string> parts;
  const std::size_t step = content.size() / std::size_t(streams);
  for (int s = 0; s < streams; ++s) {
    // Split after a whole line.
    const std::size_t from = s == 0 ? 0 : content.find('\n', step * std::size_t(s)) + 1;
    const std::size_t to = s + 1 == streams ? content.size() : content.find('\n', step * std::size_t(s + 1)) + 1;
    std::string packed = testzlib::deflate(content.substr(from, to - from));
    if (damaged) packed.resize(packed.size() * 3 / 4);
    parts.push_back(doctest_pdf::stream_obj("/Filter /FlateDecode", packed));
  }
  std::string refs;
  for (int s = 0; s < streams; ++s) refs += " " + std::to_string(4 + s) + " 0 R";
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                                       std::string(doctest_pdf::kHelvRes) + " /Contents [" + refs + "] >>"};
  objects.insert(objects.end(), parts.begin(), parts.end());
  return doctest_pdf::make_pdf(objects);
}

}  // namespace

// A worker decodes a page's long content with the document let go, before it runs any of the
// page's operators: the page drawn ahead (its first let-go comes before its first safe point)
// and the page parsed for the glyph tables. What they give equals what the window makes holding
// the document; an edit meanwhile leaves nothing kept.
TEST(BackgroundHolders, AWorkerDecodesAPagesLongContentWithTheDocumentLetGo) {
  struct Page {
    const char* what;
    std::string bytes;
  };
  const std::vector<Page> pages{{"one stream", long_content_page(1, false)},
                                {"three streams", long_content_page(3, false)},
                                {"Flate data broken off", long_content_page(1, true)}};
  const auto pixels = [](const gfx::ImagePtr& image) {
    return image ? std::make_tuple(image->width(), image->height(), image->read_rgba())
                 : std::make_tuple(0, 0, std::vector<std::uint8_t>());
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    const auto held = pixels(doctest_pdf::open_bytes(page.bytes)->pageImage(0, 1));
    ASSERT_GT(std::get<0>(held), 0);
    for (const bool edit : {false, true}) {
      SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
      auto doc = doctest_pdf::open_bytes(page.bytes);
      std::atomic<int> safe_points{0};
      velo::Document::setPageDrawHook([&] { ++safe_points; });
      gfx::ImagePtr drawn;
      const doctest_pdf::LetGoMeeting met = doctest_pdf::meet_in_let_go(
          *doc, [&] { drawn = doc->pagePictureCallback()(0, 1); }, doctest_pdf::read_or_edit(*doc, edit, 0));
      velo::Document::setPageDrawHook(nullptr);
      ASSERT_TRUE(met.let_go) << "the page was drawn with the document held";
      EXPECT_TRUE(met.free) << "the locker waited for the work let go";
      if (edit) {
        EXPECT_FALSE(drawn) << "a draw overtaken by an edit was returned";
        EXPECT_FALSE(doc->readyPageImage(0, 1, nullptr)) << "a draw overtaken by an edit was kept";
      } else {
        EXPECT_GT(safe_points.load(), 20000) << "the page's operators were not run";
        EXPECT_TRUE(pixels(drawn) == held) << "the page differs from one drawn holding the document";
      }
    }
    // A thumbnail, which lets go nothing else before the page's operators, lets go before its
    // first safe point.
    {
      auto doc = doctest_pdf::open_bytes(page.bytes);
      std::atomic<int> safe_points{0};
      int before_let_go = -1;
      velo::Document::setPageDrawHook([&] { ++safe_points; });
      gfx::ImagePtr thumbnail;
      const doctest_pdf::LetGoMeeting met = doctest_pdf::meet_in_let_go(
          *doc, [&] { thumbnail = doc->pageThumbnailImage(0, 256); }, [&] { before_let_go = safe_points.load(); });
      velo::Document::setPageDrawHook(nullptr);
      EXPECT_TRUE(met.let_go) << "the thumbnail's page was decoded with the document held";
      EXPECT_EQ(before_let_go, 0) << "operators run before the content was decoded let go";
      EXPECT_TRUE(thumbnail);
    }
    // The glyph tables built ahead parse the page after decoding it let go.
    std::string whole;
    {
      auto doc = doctest_pdf::open_bytes(page.bytes);
      doc->prewarmCallable({0})();
      whole = kept_table(*doc);
    }
    ASSERT_NE(whole.find("a long page"), std::string::npos) << whole;
    auto doc = doctest_pdf::open_bytes(page.bytes);
    const doctest_pdf::LetGoMeeting met =
        doctest_pdf::meet_in_let_go(*doc, [&] { doc->prewarmCallable({0})(); }, [] {});
    EXPECT_TRUE(met.let_go) << "the page was decoded for its glyphs with the document held";
    EXPECT_TRUE(met.free);
    EXPECT_EQ(kept_table(*doc), whole);
  }
}

// A whole-document walk on a worker (the document info report, the ink walk, the signatures and
// forms reports), met at its safe
// points by the window's thread more times than a walk would start over before holding the
// document throughout: each time an edit (a page turned) or a trim of the pages parsed gets in
// there, before the walk ends, and what it then makes is that of the document as it stands, as
// made in one hold. A trim does not start it over: it reads no page's parsed content.
namespace {
thread_local bool t_walking = false;
}  // namespace

TEST(BackgroundHolders, AWholeDocumentWalkLetsTheWindowInHoweverOftenItIsOvertaken) {
  velo::lock_witness::watch_this_thread();
  struct Walk {
    const char* name;
    std::function<std::unique_ptr<velo::Document>()> open;
    std::function<std::optional<std::string>(velo::Document&, const std::atomic<bool>&, std::int64_t*)> run;
    std::function<std::string(velo::Document&)> whole;
    // What it makes when it names no generation: text it holds.
    const char* holds = nullptr;
  };
  const Walk walks[] = {
      {"the document info report", [] { return open_text(6); },
       [](velo::Document& d, const std::atomic<bool>& stop, std::int64_t* generation) {
         return d.documentInfoJSONLettingLockersIn(stop, generation);
       },
       [](velo::Document& d) { return d.documentInfoJSON(); }},
      {"the ink walk", open_spot_inks,
       [](velo::Document& d, const std::atomic<bool>& stop, std::int64_t* generation) {
         return d.documentInksJSONLettingLockersIn(stop, generation);
       },
       [](velo::Document& d) { return d.documentInksJSON(); }},
      {"the signatures report", [] { return open_signed_fields(12); },
       [](velo::Document& d, const std::atomic<bool>&, std::int64_t* generation) {
         return std::optional<std::string>(d.signaturesJSONLettingLockersIn(generation));
       },
       [](velo::Document& d) { return d.signaturesJSON(); }},
      {"the annotation list",
       [] {
         auto d = open_text(6);
         for (const std::size_t page : {1u, 4u}) {
           const pdfp::PagePlacement& p = d->pagePlacements[page];
           if (d->addSquareOnPage(std::int64_t(page), p.x + 100, p.y + 100, p.x + 200, p.y + 200, 1, 0, 0, 2) <= 0)
             return std::unique_ptr<velo::Document>();
         }
         return d;
       },
       [](velo::Document& d, const std::atomic<bool>& stop, std::int64_t*) {
         return std::optional<std::string>(d.annotationsJSONLettingLockersIn(&stop));
       },
       [](velo::Document& d) { return d.annotationsJSON(); }, "\"objNum\""},
      {"the forms report", [] { return open_signed_fields(12); },
       [](velo::Document& d, const std::atomic<bool>& stop, std::int64_t*) { return d.formsJSONLettingLockersIn(stop); },
       [](velo::Document& d) { return d.formsJSON().value_or(std::string()); }, "\"fields\":[{"},
  };
  constexpr int kMeetings = 6;
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    auto doc = walk.open();
    ASSERT_TRUE(doc);
    const int pages = int(doc->pagePlacements.size());
    ASSERT_GE(pages, 2);
    std::mutex told;  // guards `arrived`
    std::vector<std::promise<bool>> arrived(kMeetings + 1);
    std::atomic<int> met{0};
    velo::Document::setPageDrawHook([&] {
      if (!t_walking || met.load() >= kMeetings) return;
      {
        std::lock_guard lock(told);
        arrived[std::size_t(met.load())].set_value(true);
      }
      // Held until the window's thread waits: it gets in at this safe point.
      doc->mutex().wait_for_waiter();
      ++met;
    });
    const std::atomic<bool> stop{false};
    std::optional<std::string> made;
    std::int64_t generation = -1;
    std::thread worker([&] {
      t_walking = true;
      made = walk.run(*doc, stop, &generation);
      t_walking = false;
      std::lock_guard lock(told);
      // Ended without meeting the window there: told as not arrived.
      for (int k = met.load(); k <= kMeetings; ++k) {
        try {
          arrived[std::size_t(k)].set_value(false);
        } catch (const std::future_error&) {
        }
      }
    });
    int turned = 0, trims = 0;
    for (int k = 0; k < kMeetings; ++k) {
      SCOPED_TRACE(k);
      if (!arrived[std::size_t(k)].get_future().get()) {
        ADD_FAILURE() << "the walk ended holding the document, the window not let in";
        break;
      }
      if (k % 2 == 0) {
        EXPECT_TRUE(doc->rotatePages({(k / 2) % pages}, 90));
        ++turned;
      } else {
        doc->withPdfDoc([&trims](pdfm::Doc& model) {
          std::string error;
          EXPECT_TRUE(model.parse_page(0, &error)) << error;
          const std::uint64_t before = model.trim_generation;
          model.trim_parsed_pages(nullptr, 0, 0);
          if (model.trim_generation != before) ++trims;
        });
      }
    }
    worker.join();
    velo::Document::setPageDrawHook(nullptr);
    EXPECT_EQ(met.load(), kMeetings);
    EXPECT_EQ(turned, kMeetings / 2);
    EXPECT_EQ(trims, kMeetings / 2) << "a real trim each time";
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, walk.whole(*doc));
    if (walk.holds) {
      EXPECT_NE(made->find(walk.holds), std::string::npos) << *made;
      continue;
    }
    std::int64_t now = -1;
    doc->withPdfDoc([&now](pdfm::Doc& model) { now = std::int64_t(model.edit_generation()); });
    EXPECT_EQ(generation, now);
  }
}
