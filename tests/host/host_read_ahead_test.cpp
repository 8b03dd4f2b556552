// The first document read ahead on a thread: the open takes the model only for the file it read,
// as it still is; anything else opens the ordinary way.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/document_calls.h"
#include "host/read_ahead.h"
#include "common/signature_form.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentReadAhead;

// The first page drawn ahead (or the walk the hook setter given is for), held at each of its safe
// points until released (at the latest when this goes, which also clears the hook).
struct HeldDraw {
  std::mutex m;
  std::condition_variable cv;
  bool drawing = false, released = false;
  int safe_points = 0;
  void (*set_hook)(std::function<void()>);
  explicit HeldDraw(void (*set)(std::function<void()>) = velo::Document::setPageDrawHook) : set_hook(set) {
    set_hook([this] {
      std::unique_lock<std::mutex> lock(m);
      ++safe_points;
      drawing = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
    });
  }
  ~HeldDraw() {
    release();
    set_hook({});
  }
  HeldDraw(const HeldDraw&) = delete;
  HeldDraw& operator=(const HeldDraw&) = delete;
  bool wait_until_drawing() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [this] { return drawing; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m);
      released = true;
    }
    cv.notify_all();
  }
  int points() {
    std::lock_guard<std::mutex> lock(m);
    return safe_points;
  }
};

// Page 1 of `path` opened the ordinary way, without reading ahead.
gfx::ImagePtr ordinary_first_page(const std::string& path) {
  velo::FileBytes bytes;
  velo::Error error;
  if (!velo::Document::readDocumentFile(path, &bytes)) return nullptr;
  std::unique_ptr<velo::Document> plain = velo::Document::initWithData(std::move(bytes), "", &error);
  return plain ? plain->pageImage(0, 1.0) : nullptr;
}

TEST_F(HostTest, AReadingAheadServesOnlyTheFileItReadAsItStillIs) {
  const std::string three = file("three.pdf", hosttest::numbered_pages(3));
  {
    // Taken for its own path: the document made of it is the one an ordinary open gives.
    DocumentReadAhead ahead;
    ahead.start(three);
    velo::ContentDigest digest;
    std::optional<velo::Document::ReadModel> model = ahead.take(three, nullptr, &digest);
    ASSERT_TRUE(model && model->ok());
    // Made beside the model, of the bytes it read: a save tells a chmod from new contents by it.
    EXPECT_TRUE(digest == velo::digest_of(hosttest::numbered_pages(3)));
    velo::Error error;
    std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
    ASSERT_TRUE(doc) << error.message;
    velo::FileBytes bytes;
    ASSERT_TRUE(velo::Document::readDocumentFile(three, &bytes));
    std::unique_ptr<velo::Document> plain = velo::Document::initWithData(std::move(bytes), "", &error);
    ASSERT_TRUE(plain);
    EXPECT_EQ(doc->pageCount(), 3u);
    std::int64_t missing = 0;
    const std::optional<std::string> text = doc->pageText(2, &missing);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Page 3"), std::string::npos) << *text;
    EXPECT_EQ(text, plain->pageText(2, &missing));
    EXPECT_FALSE(ahead.take(three)) << "one open only";
  }
  {
    // Rewritten after the reading: read again by the open, not served stale.
    DocumentReadAhead ahead;
    ahead.start(three);
    ahead.wait_until_read();
    ASSERT_TRUE(hosttest::write_bytes(three, hosttest::numbered_pages(5)));
    EXPECT_FALSE(ahead.take(three));
  }
  {
    // Another file opening first gives the reading up.
    DocumentReadAhead ahead;
    ahead.start(three);
    EXPECT_FALSE(ahead.take(dir + "/other.pdf"));
    EXPECT_FALSE(ahead.take(three));
    ahead.drop(true);
  }
  {
    // Given up at the first frame while it may still run: nothing is served after.
    DocumentReadAhead ahead;
    ahead.start(three);
    ahead.drop(false);
    EXPECT_FALSE(ahead.take(three));
    ahead.drop(true);
  }
  // What the ordinary open must handle itself: not a PDF, nothing at all, a missing file.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"text.pdf", "not a pdf at all"}, {"empty.pdf", ""}, {"late.pdf", "%PDF-1.4 broken"}}) {
    const std::string path = file(name, bytes);
    DocumentReadAhead ahead;
    ahead.start(path);
    EXPECT_FALSE(ahead.take(path)) << name;
  }
  DocumentReadAhead missing;
  missing.start(dir + "/missing.pdf");
  EXPECT_FALSE(missing.take(dir + "/missing.pdf"));
}

// A reading nobody waits for also draws the first page as the window asks for it at 100 %: the
// document's raster of that page is the very one drawn ahead, with the pixels an ordinary open
// draws, and an edit right after it is drawn anew from the edited page.
TEST_F(HostTest, AReadingNobodyWaitsForDrawsTheFirstPageTheWindowShows) {
  const std::string path = file("three.pdf", hosttest::numbered_pages(3));
  DocumentReadAhead ahead;
  ahead.start(path);
  ahead.wait_until_read();
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->ok());
  ASSERT_TRUE(model->pageImages);
  ASSERT_EQ(model->pageImages->images.size(), 1u);
  const gfx::ImagePtr drawn = model->pageImages->images.begin()->second;
  ASSERT_TRUE(drawn);
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  const gfx::ImagePtr shown = doc->pageImage(0, 1.0);
  EXPECT_EQ(shown.get(), drawn.get()) << "the first page was drawn again";

  velo::FileBytes bytes;
  ASSERT_TRUE(velo::Document::readDocumentFile(path, &bytes));
  std::unique_ptr<velo::Document> plain = velo::Document::initWithData(std::move(bytes), "", &error);
  ASSERT_TRUE(plain);
  const gfx::ImagePtr ordinary = plain->pageImage(0, 1.0);
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(drawn->width(), ordinary->width());
  EXPECT_EQ(drawn->height(), ordinary->height());
  EXPECT_TRUE(drawn->read_rgba() == ordinary->read_rgba());

  ASSERT_TRUE(veloui::doccalls::rotate_pages(*doc, {0}, 90));
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*plain, {0}, 90));
  const gfx::ImagePtr rotated = doc->pageImage(0, 1.0), plain_rotated = plain->pageImage(0, 1.0);
  ASSERT_TRUE(rotated && plain_rotated);
  EXPECT_NE(rotated.get(), drawn.get());
  EXPECT_EQ(rotated->width(), drawn->height());
  EXPECT_TRUE(rotated->read_rgba() == plain_rotated->read_rgba());
}

// A window that asks for the model while the first page is still being drawn ahead, its patience
// over, does not wait for that page: the draw ends at its next operator, nothing half drawn is
// handed over, and the document draws the page itself as an ordinary open does.
TEST_F(HostTest, ATakerDoesNotWaitForTheFirstPageBeingDrawnAhead) {
  const std::string path = file("three.pdf", hosttest::numbered_pages(3));
  HeldDraw held;
  DocumentReadAhead ahead;
  ahead.set_page_patience(std::chrono::milliseconds(0));
  ahead.start(path);
  ASSERT_TRUE(held.wait_until_drawing());
  // Run by take() once it has said it wants the model, before it waits: only then is the draw
  // let go on.
  ahead.set_while_waiting([&] { held.release(); });
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->ok());
  EXPECT_TRUE(!model->pageImages || model->pageImages->images.empty()) << "the taker waited for the whole page";
  EXPECT_LE(held.points(), 2) << "the draw went on after the taker asked";
  velo::Document::setPageDrawHook({});
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  const gfx::ImagePtr shown = doc->pageImage(0, 1.0), ordinary = ordinary_first_page(path);
  ASSERT_TRUE(shown && ordinary);
  EXPECT_TRUE(shown->read_rgba() == ordinary->read_rgba());
}

// Within its patience a taker waits for the first page being drawn ahead: the page, held at its
// first operator until the taker asks, is handed over drawn (as an ordinary open draws it), not
// ended and drawn again from its start.
TEST_F(HostTest, ATakerWaitsItsPatienceForTheFirstPageBeingDrawnAhead) {
  const std::string path = file("three.pdf", hosttest::numbered_pages(3));
  HeldDraw held;
  DocumentReadAhead ahead;
  // Longer than any draw of this page: the draw, not the clock, ends the wait.
  ahead.set_page_patience(std::chrono::minutes(5));
  ahead.start(path);
  ASSERT_TRUE(held.wait_until_drawing());
  ahead.set_while_waiting([&] { held.release(); });
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->ok());
  ASSERT_TRUE(model->pageImages) << "the draw was ended within the taker's patience";
  ASSERT_EQ(model->pageImages->images.size(), 1u);
  const gfx::ImagePtr drawn = model->pageImages->images.begin()->second;
  velo::Document::setPageDrawHook({});
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  const gfx::ImagePtr shown = doc->pageImage(0, 1.0), ordinary = ordinary_first_page(path);
  ASSERT_TRUE(shown && ordinary);
  EXPECT_EQ(shown.get(), drawn.get()) << "the page was drawn again";
  EXPECT_TRUE(shown->read_rgba() == ordinary->read_rgba());
}

// A reading nobody waits for also walks the form for the signatures report, off the window's
// thread: the report it hands over is the one the document makes itself, and it serves only while
// the document is as read. A taker that waits may get the model without it; the document then
// makes the same report itself.
TEST_F(HostTest, TheSignaturesReadAheadServeUntilTheFirstEdit) {
  const std::string path = file("signed.pdf", testpdf::signature_form());
  DocumentReadAhead waited;
  waited.start(path);
  std::optional<velo::Document::ReadModel> taken = waited.take(path);
  ASSERT_TRUE(taken);
  velo::Error taken_error;
  std::unique_ptr<velo::Document> taken_doc = velo::Document::initWithModel(std::move(*taken), "", &taken_error);
  ASSERT_TRUE(taken_doc) << taken_error.message;

  DocumentReadAhead ahead;
  ahead.start(path);
  ahead.wait_until_read();
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->signatures);
  velo::FileBytes bytes;
  ASSERT_TRUE(velo::Document::readDocumentFile(path, &bytes));
  velo::Error error;
  std::unique_ptr<velo::Document> plain = velo::Document::initWithData(std::move(bytes), "", &error);
  ASSERT_TRUE(plain);
  const std::string report = plain->signaturesJSON();
  EXPECT_EQ(model->signatures->json, report);
  EXPECT_NE(report.find("\"emptyFields\":2"), std::string::npos) << report;
  EXPECT_EQ(taken_doc->signaturesJSON(), report);

  // A report that differs from the file's shows which one is served.
  model->signatures->json = "{\"as read\":true}";
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  EXPECT_EQ(doc->signaturesJSON(), "{\"as read\":true}");
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*doc, {0}, 90));
  EXPECT_EQ(doc->signaturesJSON(), report);
  EXPECT_FALSE(doc->signaturesRead);
}

// A form without /SigFlags is not walked ahead, though it holds a signature field: its report,
// the same, is the document's own when asked. A file without a form has its empty report made
// ahead, at no cost.
TEST_F(HostTest, AFormWithoutSignatureFlagsIsNotWalkedAhead) {
  const std::string path = file("unflagged.pdf", testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signer) /Rect [72 100 272 150] /P 3 0 R >>",
  }));
  DocumentReadAhead ahead;
  ahead.start(path);
  ahead.wait_until_read();
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->ok());
  EXPECT_FALSE(model->signatures) << "walked ahead";
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  const std::string report = doc->signaturesJSON();
  EXPECT_NE(report.find("\"emptyFields\":1"), std::string::npos) << report;
  velo::FileBytes bytes;
  ASSERT_TRUE(velo::Document::readDocumentFile(path, &bytes));
  std::unique_ptr<velo::Document> plain = velo::Document::initWithData(std::move(bytes), "", &error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(report, plain->signaturesJSON());

  const std::string formless = file("formless.pdf", hosttest::numbered_pages(1));
  DocumentReadAhead plain_ahead;
  plain_ahead.start(formless);
  plain_ahead.wait_until_read();
  std::optional<velo::Document::ReadModel> read = plain_ahead.take(formless);
  ASSERT_TRUE(read && read->signatures);
  EXPECT_EQ(read->signatures->json, "{}");
}

// A window that asks for the model while the signatures are being read ahead waits for them no
// patience: the walk, held at its first field until the taker asks, ends there, the model comes
// with the page drawn ahead and without the report, and the document makes the same report itself.
TEST_F(HostTest, ATakerDoesNotWaitForTheSignaturesBeingReadAhead) {
  const std::string path = file("signed.pdf", testpdf::signature_form());
  HeldDraw walk(velo::Document::setSignatureWalkHook);
  DocumentReadAhead ahead;
  ahead.set_page_patience(std::chrono::minutes(5));  // a page's patience, not the walk's
  ahead.start(path);
  ASSERT_TRUE(walk.wait_until_drawing());
  ahead.set_while_waiting([&] { walk.release(); });
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->ok());
  EXPECT_FALSE(model->signatures) << "the taker waited for the whole walk";
  EXPECT_EQ(walk.points(), 1) << "the walk went on after the taker asked";
  ASSERT_TRUE(model->pageImages);
  EXPECT_EQ(model->pageImages->images.size(), 1u) << "the page drawn ahead was not handed over";
  velo::Document::setSignatureWalkHook({});
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  velo::FileBytes bytes;
  ASSERT_TRUE(velo::Document::readDocumentFile(path, &bytes));
  std::unique_ptr<velo::Document> plain = velo::Document::initWithData(std::move(bytes), "", &error);
  ASSERT_TRUE(plain);
  const std::string report = plain->signaturesJSON();
  EXPECT_NE(report.find("\"emptyFields\":2"), std::string::npos) << report;
  EXPECT_EQ(doc->signaturesJSON(), report);
}

// The work set to run while the taker waits runs at most once, on the taker's thread, before the
// model is handed over, and not at all when the reading had ended: the model is the same either way.
TEST_F(HostTest, TheWorkWhileWaitingRunsOnlyForAReadingStillRunning) {
  const std::string path = file("two.pdf", hosttest::numbered_pages(2));
  const std::thread::id taker = std::this_thread::get_id();
  int ran = 0;
  bool on_taker = true;
  const auto work = [&] {
    ++ran;
    on_taker = on_taker && std::this_thread::get_id() == taker;
  };
  DocumentReadAhead ended;
  ended.set_while_waiting(work);
  ended.start(path);
  ended.wait_until_read();
  std::optional<velo::Document::ReadModel> model = ended.take(path);
  ASSERT_TRUE(model);
  EXPECT_EQ(ran, 0);

  DocumentReadAhead running;
  running.set_while_waiting(work);
  running.start(path);
  std::optional<velo::Document::ReadModel> waited = running.take(path);
  ASSERT_TRUE(waited && waited->doc);
  EXPECT_LE(ran, 1);
  EXPECT_TRUE(on_taker);
  EXPECT_EQ(waited->doc->model.pages.size(), 2u);
  EXPECT_FALSE(running.take(path));
  EXPECT_LE(ran, 1);
}

// The window's first open takes the process's reading; a locked file, which the reading cannot
// open, still asks for its password.
TEST_F(HostTest, TheFirstOpenTakesTheProcesssReadingAhead) {
  const std::string path = file("two.pdf", hosttest::numbered_pages(2));
  veloui::document_read_ahead().start(path);
  veloui::VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  EXPECT_EQ(host.document_for_tools()->pageCount(), 2u);
  EXPECT_FALSE(veloui::document_read_ahead().take(path)) << "taken by the open";
  veloui::document_read_ahead().drop(true);
  hosttest::settle(host);
}

}  // namespace

namespace {

// The name of the thread each safe point of a page draw ran on, in order.
struct DrawThreads {
  std::mutex m;
  std::vector<std::string> names;
  DrawThreads() {
    velo::Document::setPageDrawHook([this] {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::lock_guard<std::mutex> lock(m);
      names.emplace_back(name);
    });
  }
  ~DrawThreads() { velo::Document::setPageDrawHook({}); }
  DrawThreads(const DrawThreads&) = delete;
  DrawThreads& operator=(const DrawThreads&) = delete;
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(m);
    return names;
  }
};

}  // namespace

// A long document's first page is drawn beside the reading of its model, from page 1 found
// without the page tree: the model hands that raster over, the one an ordinary open draws.
TEST_F(HostTest, ALongDocumentsFirstPageIsDrawnBesideItsModel) {
  const std::string path = file("long.pdf", hosttest::numbered_pages(1200));
  DrawThreads threads;
  DocumentReadAhead ahead;
  ahead.start(path);
  ahead.wait_until_read();
  velo::ContentDigest digest;
  std::optional<velo::Document::ReadModel> model = ahead.take(path, nullptr, &digest);
  ASSERT_TRUE(model && model->ok());
  EXPECT_TRUE(digest == velo::digest_of(hosttest::numbered_pages(1200))) << "the digest made after the page beside";
  ASSERT_TRUE(model->pageImages);
  ASSERT_EQ(model->pageImages->images.size(), 1u);
  const gfx::ImagePtr drawn = model->pageImages->images.begin()->second;
  const std::vector<std::string> seen = threads.seen();
  ASSERT_FALSE(seen.empty());
  for (const std::string& name : seen) EXPECT_EQ(name, "velo-first");
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  EXPECT_EQ(doc->pageCount(), 1200u);
  const gfx::ImagePtr shown = doc->pageImage(0, 1.0);
  EXPECT_EQ(shown.get(), drawn.get()) << "the first page was drawn again";
  velo::Document::setPageDrawHook({});
  const gfx::ImagePtr ordinary = ordinary_first_page(path);
  ASSERT_TRUE(shown && ordinary);
  EXPECT_TRUE(shown->read_rgba() == ordinary->read_rgba());
}

// A taker that asks while the first page is drawn beside the model, even one of no patience,
// gets the model once it is read: the page beside, let go on as the taker waits, is handed over
// whole or not at all, and the document shows the page an ordinary open draws.
TEST_F(HostTest, ATakerAskingWhileTheFirstPageIsDrawnBesideGetsTheModel) {
  const std::string path = file("long.pdf", hosttest::numbered_pages(1200));
  const gfx::ImagePtr ordinary = ordinary_first_page(path);
  ASSERT_TRUE(ordinary);
  HeldDraw held;
  DocumentReadAhead ahead;
  ahead.set_page_patience(std::chrono::milliseconds(0));
  ahead.start(path);
  ASSERT_TRUE(held.wait_until_drawing());
  ahead.set_while_waiting([&] { held.release(); });
  std::optional<velo::Document::ReadModel> model = ahead.take(path);
  ASSERT_TRUE(model && model->ok());
  gfx::ImagePtr drawn;
  if (model->pageImages && !model->pageImages->images.empty()) drawn = model->pageImages->images.begin()->second;
  velo::Document::setPageDrawHook({});
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  const gfx::ImagePtr shown = doc->pageImage(0, 1.0);
  ASSERT_TRUE(shown);
  if (drawn) {
    EXPECT_EQ(shown.get(), drawn.get());
  }
  EXPECT_TRUE(shown->read_rgba() == ordinary->read_rgba());
}

// A window shown before the model is told when the reading ends (when_read), once; the reading
// so promised survives the first frame's drop(false), and the model is then taken at once.
TEST_F(HostTest, AReadingPromisedToTheWindowTellsItsEndAndIsKeptForIt) {
  const std::string path = file("three.pdf", hosttest::numbered_pages(3));
  const std::string hold = file("hold", "");
  ASSERT_EQ(::unlink(hold.c_str()), 0);
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  ASSERT_EQ(::setenv("VELO_READ_AHEAD_HOLD", hold.c_str(), 1), 0);
  std::mutex m;
  std::condition_variable cv;
  int told = 0;
  {
    DocumentReadAhead ahead;
    ahead.start(path);
    // Held before it reads anything: the model is on its way.
    EXPECT_FALSE(ahead.when_read(path + ".other", [] {}));
    ASSERT_TRUE(ahead.when_read(path, [&] {
      std::lock_guard<std::mutex> lock(m);
      ++told;
      cv.notify_all();
    }));
    EXPECT_FALSE(ahead.when_read(path, [] {})) << "promised twice";
    ahead.drop(false);
    {
      std::ofstream(hold) << "x";
    }
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return told > 0; }));
    }
    std::optional<velo::Document::ReadModel> model = ahead.take(path);
    ASSERT_TRUE(model && model->ok()) << "the promised model was dropped";
    ahead.drop(true);
  }
  ::unsetenv("VELO_READ_AHEAD_HOLD");
  EXPECT_EQ(told, 1);
}

// While a long document's model is read, its page 1 drawn beside stands in for it: the size the
// document then lays it out at, the tree's page count and the very raster the model takes. A
// short document, read before the window could show it, has none.
TEST_F(HostTest, ALongDocumentsFirstPageStandsInUntilItsModelIsTaken) {
  const std::string path = file("long.pdf", hosttest::numbered_pages(1200));
  const std::string hold = file("hold", "");
  ASSERT_EQ(::unlink(hold.c_str()), 0);
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  ASSERT_EQ(::setenv("VELO_READ_AHEAD_MODEL_HOLD", hold.c_str(), 1), 0);
  std::mutex m;
  std::condition_variable cv;
  int told = 0;
  std::shared_ptr<const velo::Document::OpeningPage> page;
  std::optional<velo::Document::ReadModel> model;
  {
    DocumentReadAhead ahead;
    ahead.when_first_page([&] {
      std::lock_guard<std::mutex> lock(m);
      ++told;
      cv.notify_all();
    });
    ahead.start(path);
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return told > 0; }));
    }
    // The model is read and held: page 1 is what there is to show.
    page = ahead.opening_page(path);
    EXPECT_FALSE(ahead.opening_page(path + ".other"));
    {
      std::ofstream(hold) << "x";
    }
    model = ahead.take(path);
    EXPECT_FALSE(ahead.opening_page(path)) << "kept past the take";
    ahead.drop(true);
  }
  ::unsetenv("VELO_READ_AHEAD_MODEL_HOLD");
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(page && page->image);
  EXPECT_EQ(page->page_count, 1200);
  EXPECT_EQ(page->scale, 1.0);
  ASSERT_TRUE(model && model->ok() && model->pageImages);
  bool exact = false;
  EXPECT_EQ(model->pageImages->try_find(0, 1.0, &exact).get(), page->image.get()) << "not the model's raster";
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(*model), "", &error);
  ASSERT_TRUE(doc) << error.message;
  ASSERT_FALSE(doc->pagePlacements.empty());
  EXPECT_EQ(page->width, doc->pagePlacements[0].width);
  EXPECT_EQ(page->height, doc->pagePlacements[0].height);
  EXPECT_EQ(page->image->width(), int(std::lround(page->width)));

  const std::string short_path = file("short.pdf", hosttest::numbered_pages(3));
  DocumentReadAhead ahead;
  ahead.start(short_path);
  ahead.wait_until_read();
  EXPECT_FALSE(ahead.opening_page(short_path));
  ahead.drop(true);
}
