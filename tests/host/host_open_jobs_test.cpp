// Opening (passwords, refusals) and the background jobs: the signature check after an open,
// the count cache, and jobs stopped by close.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/document_calls.h"
#include "foundation/json.h"
#include "foundation/translations.h"
#include "host_fixture.h"
#include "pdf/model/doc.h"

namespace {

using hosttest::HostTest;
using veloui::VeloDocumentHost;

// `read` run on this thread while a worker holds the document, which it keeps until the read has
// answered (a read that waited for the document would never let that come; the bound only ends
// that wait). *waited tells whether the read waited for it.
template <class Read>
auto read_while_a_worker_holds(velo::Document& doc, Read read, bool* waited) {
  std::promise<void> holding, release;
  std::future<void> released = release.get_future();
  bool outwaited = false;
  std::thread worker([&] {
    doc.withPdfDoc([&](pdfm::Doc&) {
      holding.set_value();
      outwaited = released.wait_for(std::chrono::seconds(60)) != std::future_status::ready;
    });
  });
  holding.get_future().wait();
  auto result = read();
  release.set_value();
  worker.join();
  *waited = outwaited;
  return result;
}

TEST_F(HostTest, OpenRefusalsKeepThePreviousDocument) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(file("good.pdf", hosttest::numbered_pages(1)), &err)) << err;
  const auto generation = host.model_generation();
  EXPECT_FALSE(host.open_file(dir + "/missing.pdf", &err));
  EXPECT_EQ(err, "The file could not be read.");
  EXPECT_FALSE(host.open_file(file("text.pdf", "not a pdf at all"), &err));
  EXPECT_EQ(err,
            "The document carries no readable PDF data.\n\nThe file may not be a PDF, or it may be too damaged "
            "to open.");
  EXPECT_FALSE(host.open_file(file("empty.pdf", ""), &err));
  EXPECT_NE(err.find("no PDF data"), std::string::npos) << err;
  EXPECT_EQ(host.display_name(), "good.pdf");
  EXPECT_EQ(host.model_generation(), generation);
  EXPECT_FALSE(host.adopt_pdf_bytes("", "x", &err));
  EXPECT_EQ(err, "The converted document is empty, so there is nothing to open.");
  // The refusal is the user's language's; the log keeps the library's reason in English.
  veloui::set_ui_language("de");
  EXPECT_FALSE(host.open_file(file("text.pdf", "not a pdf at all"), &err));
  EXPECT_EQ(err, std::string(veloui::tr("The document carries no readable PDF data.")) + "\n\n" +
                     veloui::tr("The file may not be a PDF, or it may be too damaged to open."));
  EXPECT_EQ(err.rfind("Das Dokument enth\xC3\xA4lt keine lesbaren PDF-Daten.", 0), 0u) << err;
  EXPECT_FALSE(host.open_file(file("empty.pdf", ""), &err));
  EXPECT_EQ(err.find("PDF data"), std::string::npos) << err;
  veloui::set_ui_language("en");
}

// The fonts report is read by a worker: no badge count until it arrives through the queue, then
// the document's own report, told to the window once; a close drops a report still on its way.
TEST_F(HostTest, TheFontsReportArrivesThroughTheQueue) {
  const std::string pdf = testpdf::one_page_pdf("<< /Font << /F1 5 0 R /F2 6 0 R >> >>", "BT /F1 9 Tf (x) Tj /F2 9 Tf (y) Tj ET",
                                                {"<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFaceAnywhere >>",
                                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique >>"});
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(file("fonts.pdf", pdf), &err)) << err;
  const std::string expected = host.document_for_tools()->fontsJSON();
  velowin::JsonValue report;
  ASSERT_TRUE(velowin::json_parse(expected, &report, nullptr)) << expected;
  const int count = int(velowin::json_find_member(report, "count")->number);
  ASSERT_GE(count, 1) << expected;
  EXPECT_EQ(host.font_count(), 0) << "not read yet";
  hosttest::settle(host);
  EXPECT_EQ(recorder.posted, 1);
  EXPECT_EQ(host.font_count(), count);
  EXPECT_EQ(host.fonts_json(), expected);
  EXPECT_EQ(recorder.posted, 1) << "a report read once is kept";

  ASSERT_TRUE(host.open_file(file("again.pdf", pdf), &err)) << err;
  EXPECT_EQ(host.font_count(), 0);
  host.close_document();
  EXPECT_EQ(host.running_jobs(), 0u) << "close joins the worker";
  veloui::main_thread_queue().drain();
  EXPECT_EQ(recorder.posted, 1);
}

// A window's thread never reads the whole fonts report itself: until the worker's report of
// the state arrives, the fonts asked for are none (and the worker is started); then its report.
// A host without a window still reads the report at once.
TEST_F(HostTest, AWindowsFontsComeFromTheWorkerOnly) {
  const std::string pdf = testpdf::one_page_pdf("<< /Font << /F1 5 0 R >> >>", "BT /F1 9 Tf (x) Tj ET",
                                                {"<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFaceAnywhere >>"});
  hosttest::RecordingOwner recorder;
  std::shared_ptr<veloui::HostOwner> owner = recorder.hooks();
  owner->window = true;
  VeloDocumentHost host(owner);
  std::string err;
  ASSERT_TRUE(host.open_file(file("fonts.pdf", pdf), &err)) << err;
  const std::string expected = host.document_for_tools()->fontsJSON();
  ASSERT_NE(expected.find("NoSuchFaceAnywhere"), std::string::npos) << expected;
  EXPECT_EQ(host.fonts_json(), "{\"count\":0,\"fonts\":[]}");
  // The signatures too are read beside a window, by the check's worker, whose count lasts until
  // its summary reaches the window's queue.
  EXPECT_EQ(host.running_jobs(), 2u) << "the worker reads them";
  hosttest::settle(host);
  EXPECT_EQ(host.fonts_json(), expected);

  VeloDocumentHost alone;
  ASSERT_TRUE(alone.open_file(file("alone.pdf", pdf), &err)) << err;
  EXPECT_EQ(alone.fonts_json(), expected);
}

// An edit while a window's fonts report of the state before is reading a page: the count asked
// for again (the status bar after every edit) starts the report of the edited state without the
// window's thread waiting for the other to end, and that report is the one delivered. Held where
// the report reads a page's dictionary with the document let go, which the edit needs.
TEST_F(HostTest, AnEditDoesNotWaitForTheFontsReportOfTheStateBefore) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(file("fonts.pdf", hosttest::numbered_pages(3)), &err)) << err;
  hosttest::settle(host);
  velo::Document* doc = host.document_for_tools();
  ASSERT_NE(doc, nullptr);
  doc->withPdfDoc([](pdfm::Doc& d) { d.aside_dictionary_bytes = 0; });
  std::promise<void> inside, go;
  std::shared_future<void> resume = go.get_future().share();
  std::atomic<int> reads{0};
  velo::Document::setPageReadHook([&] {
    if (reads.fetch_add(1) != 0) return;
    inside.set_value();
    resume.wait();
  });
  EXPECT_EQ(host.font_count(), 0);
  // The report reads its first page after the window's turn.
  const std::future<void> held = inside.get_future();
  while (held.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    veloui::main_thread_queue().drain();
    std::this_thread::yield();
  }
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*doc, {0}, 90));
  // Before, this waited for the held report to end: it never returned.
  EXPECT_EQ(host.font_count(), 0) << "a report of the edited state was there before any was read";
  EXPECT_GE(host.running_jobs(), 1u) << "no report of the edited state was started";
  go.set_value();
  hosttest::settle(host);
  velo::Document::setPageReadHook({});
  const std::string expected = doc->fontsJSON();
  ASSERT_NE(expected.find("Helvetica"), std::string::npos) << expected;
  EXPECT_EQ(host.fonts_json(), expected);
  EXPECT_EQ(host.font_count(), 1);
  host.close_document();
  EXPECT_EQ(host.running_jobs(), 0u) << "close joins the reports";
}

// The report a status refresh starts (inside an edit's step) reads no page before the window's
// thread has come round to its queue: the menus and the frame the step left queued go first.
TEST_F(HostTest, TheFontsReportReadsItsFirstPageAfterTheWindowsTurn) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(file("fonts.pdf", hosttest::numbered_pages(2)), &err)) << err;
  hosttest::settle(host);
  velo::Document* doc = host.document_for_tools();
  ASSERT_NE(doc, nullptr);
  doc->withPdfDoc([](pdfm::Doc& d) { d.aside_dictionary_bytes = 0; });
  std::atomic<int> reads{0}, read_at_first_post{-1};
  velo::Document::setPageReadHook([&] { reads.fetch_add(1); });
  std::promise<void> posted;
  std::once_flag once;
  veloui::main_thread_queue().set_wake([&] {
    std::call_once(once, [&] {
      read_at_first_post.store(reads.load());
      posted.set_value();
    });
  });
  EXPECT_EQ(host.font_count(), 0);
  posted.get_future().wait();
  EXPECT_EQ(read_at_first_post.load(), 0) << "a page was read before the window's turn";
  hosttest::settle(host);
  veloui::main_thread_queue().set_wake(nullptr);
  velo::Document::setPageReadHook({});
  EXPECT_GE(reads.load(), 2);
  EXPECT_EQ(host.fonts_json(), doc->fontsJSON());
}

class PasswordTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string plain = file("plain.pdf", hosttest::numbered_pages(1));
    locked = dir + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
  }
  std::string locked;
};

// A close while the outline, the tags or a page's notes are still to be read (another worker
// holds the document) returns without joining the report: it is joined where the closed document
// is freed, and its answer never comes.
TEST_F(HostTest, AClosingJoinsNoReportStillWaitingToReadTheDocument) {
  using Ask = std::function<bool(VeloDocumentHost&, veloui::DocumentHost::JsonCallback)>;
  struct Report {
    const char* name;
    Ask ask;
  };
  const std::vector<Report> reports = {
      {"the outline", [](VeloDocumentHost& h, veloui::DocumentHost::JsonCallback done) {
         return h.bookmarks_json_async(std::move(done));
       }},
      {"the tags", [](VeloDocumentHost& h, veloui::DocumentHost::JsonCallback done) {
         return h.tags_json_async(std::move(done));
       }},
      {"a page's notes", [](VeloDocumentHost& h, veloui::DocumentHost::JsonCallback done) {
         return h.notes_json_async(0, std::move(done));
       }},
  };
  std::string err;
  const std::string path = file("reports.pdf", hosttest::numbered_pages(3));
  for (const Report& report : reports) {
    SCOPED_TRACE(report.name);
    // As in the program: closed documents are freed on a thread of their own.
    velo::Document::freeModelsApart();
    hosttest::RecordingOwner recorder;
    VeloDocumentHost host(hosttest::window_hooks(recorder));
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    hosttest::settle(host);
    velo::Document& doc = *host.document_for_tools();
    bool answered = false;
    std::promise<void> holding, go;
    const std::shared_future<void> may = go.get_future().share();
    std::thread holder([&doc, &holding, may] {
      doc.withPdfDoc([&](pdfm::Doc&) {
        holding.set_value();
        may.wait();
      });
    });
    holding.get_future().wait();
    EXPECT_TRUE(report.ask(host, [&answered](const std::string&, std::uint64_t) { answered = true; }));
    // Were the closing to join the report, which waits for the document held here, it would not return.
    host.close_document();
    EXPECT_EQ(host.running_jobs(), 0u);
    go.set_value();
    holder.join();
    velo::Document::finishRetiredModels();
    veloui::main_thread_queue().drain();
    EXPECT_FALSE(answered) << "a closed document's report was answered";
    velo::Document::endFreeingModelsApart();
  }
}

TEST_F(PasswordTest, AWrongThenTheRightPasswordOpens) {
  hosttest::RecordingOwner recorder;
  recorder.passwords = {"wrong", "secret"};
  VeloDocumentHost host(recorder.hooks());
  std::string err = "stale";
  ASSERT_TRUE(host.open_file(locked, &err));
  ASSERT_EQ(recorder.prompts.size(), 2u);
  EXPECT_EQ(recorder.prompts[0], "Enter the password to open it.");
  EXPECT_EQ(recorder.prompts[1], "Incorrect password. Try again.");
  EXPECT_EQ(host.display_name(), "locked.pdf");
}

TEST_F(PasswordTest, CancelOrNoOwnerFailsWithAnEmptyText) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(file("other.pdf", hosttest::numbered_pages(2)), &err));
  err = "stale";
  EXPECT_FALSE(host.open_file(locked, &err));
  EXPECT_EQ(err, "");
  EXPECT_EQ(recorder.prompts.size(), 1u);
  EXPECT_EQ(host.display_name(), "other.pdf") << "the previous document stays open";

  VeloDocumentHost ownerless;
  err = "stale";
  EXPECT_FALSE(ownerless.open_file(locked, &err));
  EXPECT_EQ(err, "");
}

class SignedTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!testshell::tool_exists("openssl") || !testshell::tool_exists("python3")) {
      GTEST_SKIP() << "openssl and python3 make the signed fixture";
    }
    signed_path = dir + "/signed.pdf";
    const std::string cmd = "python3 '" + std::string(VELO_SOURCE_DIR) + "/tests/edit/save/fixtures/make_signed.py' '" +
                            signed_path + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    original = hosttest::read_bytes(signed_path);
  }
  std::string signed_path;
  std::string original;
};

TEST_F(SignedTest, TheCheckAfterOpeningReportsThroughTheQueue) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  EXPECT_EQ(host.signature_count(), 1);
  EXPECT_EQ(host.signature_summary(), "checking");
  EXPECT_EQ(host.signature_summary_text(), "");
  const auto generation = host.model_generation();
  hosttest::settle(host);
  // The fixture's certificate is made for the run: intact, but its signer is not trusted.
  EXPECT_EQ(host.signature_summary(), "unknown-signer");
  EXPECT_FALSE(host.signature_summary_text().empty());
  ASSERT_EQ(host.signature_check_rows().size(), 1u);
  EXPECT_EQ(recorder.posted, 1) << "the window is told once";
  EXPECT_EQ(host.model_generation(), generation) << "a check result changes no generation";

  // A tampered copy: one byte of the signed range changed.
  std::string tampered = original;
  const auto at = tampered.find("Signed page");
  ASSERT_NE(at, std::string::npos);
  tampered[at] = 'Z';
  ASSERT_TRUE(host.open_file(file("tampered.pdf", tampered), &err)) << err;
  hosttest::settle(host);
  EXPECT_EQ(host.signature_summary(), "modified");
}

TEST_F(SignedTest, ClosingWhileTheCheckRunsDropsItsResult) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  host.close_document();
  EXPECT_EQ(host.running_jobs(), 0u) << "close joins the worker";
  veloui::main_thread_queue().drain();
  EXPECT_EQ(host.signature_summary(), "");
  EXPECT_EQ(recorder.posted, 0);
}

// The window's start holds the check until its first frame: nothing runs or shows before it, the
// check of the document still open runs then, and a document closed or replaced meanwhile is
// not checked. Once the frame has come the check starts with the open.
TEST_F(SignedTest, TheStartsCheckWaitsForTheFirstFrame) {
  hosttest::RecordingOwner recorder;
  std::shared_ptr<veloui::HostOwner> hooks = recorder.hooks();
  std::vector<std::function<void()>> held;
  bool frame_came = false;
  hooks->after_first_frame = [&](std::function<void()> work) {
    if (frame_came) return false;
    held.push_back(std::move(work));
    return true;
  };
  const auto first_frame = [&] {
    frame_came = true;
    std::vector<std::function<void()>> now;
    now.swap(held);
    for (const auto& work : now) work();
  };
  std::string tampered = original;
  tampered[tampered.find("Signed page")] = 'Z';
  const std::string tampered_path = file("tampered.pdf", tampered);
  std::string err;
  {
    VeloDocumentHost host(hooks);
    ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
    EXPECT_EQ(host.signature_summary(), "");
    EXPECT_EQ(host.running_jobs(), 0u);
    // Replaced before the frame: only the second document's check runs.
    ASSERT_TRUE(host.open_file(tampered_path, &err)) << err;
    ASSERT_EQ(held.size(), 2u);
    first_frame();
    EXPECT_EQ(host.signature_summary(), "checking");
    hosttest::settle(host);
    EXPECT_EQ(host.signature_summary(), "modified");
    EXPECT_EQ(recorder.posted, 1);
    // After the frame an open checks at once.
    ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(host.signature_summary(), "checking");
    hosttest::settle(host);
    EXPECT_EQ(host.signature_summary(), "unknown-signer");
  }
  // Closed, or the host gone, before the frame: the held check does nothing.
  frame_came = false;
  recorder.posted = 0;
  {
    VeloDocumentHost host(hooks);
    ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
    host.close_document();
    first_frame();
    EXPECT_EQ(host.running_jobs(), 0u);
    EXPECT_EQ(host.signature_summary(), "");
    ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  }
  first_frame();
  veloui::main_thread_queue().drain();
  EXPECT_EQ(recorder.posted, 0);
}

// A worker holding the document when the held check starts (the fonts report, a page read)
// delays the check, never drops it, and never holds up the window's thread: the check begins
// while the other still holds the document, and the signed file is still checked.
TEST_F(SignedTest, TheStartsCheckWaitsForAWorkerHoldingTheDocumentOffTheWindowsThread) {
  hosttest::RecordingOwner recorder;
  std::shared_ptr<veloui::HostOwner> hooks = recorder.hooks();
  std::vector<std::function<void()>> held;
  hooks->after_first_frame = [&](std::function<void()> work) {
    held.push_back(std::move(work));
    return true;
  };
  VeloDocumentHost host(hooks);
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  ASSERT_EQ(held.size(), 1u);
  std::promise<void> holding, release;
  std::future<void> released = release.get_future();
  bool outwaited = false;
  std::thread worker([&] {
    host.document_for_tools()->withPdfDoc([&](pdfm::Doc&) {
      holding.set_value();
      // Until the check has begun; a check that waited for the document on the calling thread
      // would never let this come, and the bound only ends that wait.
      outwaited = released.wait_for(std::chrono::seconds(60)) != std::future_status::ready;
    });
  });
  holding.get_future().wait();
  held.front()();
  EXPECT_EQ(host.running_jobs(), 1u);
  EXPECT_EQ(host.signature_summary(), "") << "nothing to show before the signatures are read";
  release.set_value();
  worker.join();
  EXPECT_FALSE(outwaited) << "the check waited for the document on the window's thread";
  hosttest::settle(host);
  EXPECT_EQ(host.signature_summary(), "unknown-signer");
  EXPECT_EQ(host.signature_count(), 1);
  EXPECT_EQ(recorder.posted, 2) << "the window is told when the check begins and when it ends";
}

// The status bar's signature count of a state whose report is not made yet is read on a worker
// and adopted when it lands: the window's thread neither makes the report itself nor takes the
// document a second time, where a worker may have come in between and hold it for long.
TEST_F(SignedTest, TheStatusBarsSignatureCountOfAnEditedStateIsReadOnAWorker) {
  hosttest::RecordingOwner recorder;
  std::shared_ptr<veloui::HostOwner> owner = recorder.hooks();
  owner->window = true;
  VeloDocumentHost host(owner);
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  hosttest::settle(host);
  EXPECT_EQ(host.signature_count(), 1);
  velo::Document& doc = *host.document_for_tools();
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  hosttest::settle(host);
  const int told = recorder.posted;
  EXPECT_EQ(host.signature_count(), 1) << "the last count stands meanwhile";
  EXPECT_EQ(host.running_jobs(), 1u) << "the report of the edited state was made on the window's thread";
  hosttest::settle(host);
  EXPECT_EQ(recorder.posted, told + 1) << "the window is told when the report lands";
  EXPECT_EQ(host.signature_count(), 1);
  EXPECT_EQ(host.running_jobs(), 0u) << "the report landed is the one the count is read from";
}

// The status bar's signature popover reads the signatures report a worker made: of an edited
// state whose report is not made yet, the window's thread gets the last one read while a worker
// makes the new one, and while a worker holds the document it gets it without waiting.
TEST_F(SignedTest, TheSignaturePopoversReportIsMadeOnAWorker) {
  hosttest::RecordingOwner recorder;
  std::shared_ptr<veloui::HostOwner> owner = recorder.hooks();
  owner->window = true;
  VeloDocumentHost host(owner);
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();
  const std::string opened = host.signatures_json();
  EXPECT_NE(opened.find("\"count\":1"), std::string::npos) << opened;
  EXPECT_EQ(host.running_jobs(), 0u);
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  hosttest::settle(host);
  EXPECT_EQ(host.signatures_json(), opened) << "the last report stands meanwhile";
  EXPECT_EQ(host.running_jobs(), 1u) << "the report of the edited state was made on the window's thread";
  hosttest::settle(host);
  EXPECT_EQ(host.running_jobs(), 0u);
  std::int64_t key = -1;
  std::optional<std::string> made;
  ASSERT_TRUE(veloui::doccalls::signatures_now(doc, &key, &made));
  ASSERT_TRUE(made) << "the worker kept the report of the edited state";
  EXPECT_EQ(host.signatures_json(), *made);
  EXPECT_EQ(host.running_jobs(), 0u) << "a report made already is read, not made again";

  // A worker holding the document: the popover's read does not wait for it.
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  bool outwaited = false;
  const std::string meanwhile = read_while_a_worker_holds(doc, [&] { return host.signatures_json(); }, &outwaited);
  EXPECT_FALSE(outwaited) << "the popover's read waited for the document on the window's thread";
  EXPECT_EQ(meanwhile, *made);
  hosttest::settle(host);
  EXPECT_EQ(host.signatures_json(), doc.signaturesJSON());
}

// Asked again and again while workers keep taking the document (pages made as the user pages
// down), the popover's report of a state read already is given at once: no read starts, and the
// window is not told of a change, which would have it ask again while the next worker holds it.
// After an edit one read starts, lands, is told once, and is the one given from then on.
TEST_F(SignedTest, ThePopoversReportAskedWhileWorkersHoldTheDocumentStartsNoRoundOfReads) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();
  const std::string opened = host.signatures_json();
  ASSERT_EQ(host.running_jobs(), 0u);
  const auto held_read = [&] {
    bool outwaited = false;
    const auto asked = read_while_a_worker_holds(
        doc,
        [&] {
          std::string report = host.signatures_json();
          return std::make_pair(std::move(report), host.running_jobs());
        },
        &outwaited);
    EXPECT_FALSE(outwaited) << "the popover's read waited for the document on the window's thread";
    hosttest::settle(host);
    return asked;
  };

  const int told = recorder.posted;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto [report, reads] = held_read();
    EXPECT_EQ(report, opened);
    EXPECT_EQ(reads, 0u) << "a read started for the state whose report the window holds";
    EXPECT_FALSE(host.signatures_pending());
  }
  EXPECT_EQ(recorder.posted, told) << "the window was told of a change when nothing changed";

  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  hosttest::settle(host);
  const int edited = recorder.posted;
  const auto [meanwhile, reading] = held_read();
  EXPECT_EQ(meanwhile, opened) << "the last report stands meanwhile";
  EXPECT_EQ(reading, 1u) << "the edited state's report is read on a worker";
  EXPECT_EQ(recorder.posted, edited + 1) << "the window is told once when it lands";
  std::int64_t key = -1;
  std::optional<std::string> made;
  ASSERT_TRUE(veloui::doccalls::signatures_now(doc, &key, &made));
  ASSERT_TRUE(made);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto [report, reads] = held_read();
    EXPECT_EQ(report, *made) << "the report landed is given";
    EXPECT_EQ(reads, 0u) << "the landed report was read again";
    EXPECT_FALSE(host.signatures_pending());
  }
  EXPECT_EQ(recorder.posted, edited + 1);
}

// While the summary worker reads the signatures of an edited state, the popover's report and the
// badge's count are the last ones read, told as of an older state (signatures_pending), until the
// fresh ones land.
TEST_F(SignedTest, TheLastSignaturesReportIsToldAsBeingCheckedWhileAFreshOneIsRead) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();
  const std::string opened = host.signatures_json();
  EXPECT_EQ(host.signature_count(), 1);
  EXPECT_FALSE(host.signatures_pending());

  hosttest::HeldWorker summary;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  EXPECT_EQ(host.signature_count(), 1) << "the last count stands meanwhile";
  EXPECT_TRUE(host.signatures_pending()) << "the count of the state before the edit is told as the present one's";
  summary.wait_inside();
  EXPECT_EQ(host.signatures_json(), opened);
  EXPECT_TRUE(host.signatures_pending()) << "the last report is told as the present state's";
  summary.release();
  hosttest::settle(host);
  EXPECT_EQ(host.signature_count(), 1);
  EXPECT_EQ(host.signatures_json(), doc.signaturesJSON());
  EXPECT_FALSE(host.signatures_pending()) << "the fresh report is told as being checked";
}

// A save's question whether it loses the signatures is answered from what the assembly read
// under its own hold of the document: a worker that takes the document right after (the fonts
// report, a page drawn aside) keeps the window's thread waiting no longer.
TEST_F(SignedTest, TheSavesSignatureQuestionWaitsForNoWorkerHoldingTheDocument) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();
  // An edit since the summary was read: the question is of another state than the open's.
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  pdfm::SaveOptions rebuild;
  rebuild.force_rewrite = true;
  const veloui::doccalls::Bytes assembled =
      veloui::doccalls::assemble(doc, pdfm::SaveMode::with_options, &rebuild, true);
  ASSERT_TRUE(assembled.ok);
  ASSERT_TRUE(assembled.facts.hasSignatures) << assembled.facts.report;
  EXPECT_EQ(assembled.facts.signaturesJSON, doc.signaturesJSON());
  bool outwaited = false;
  const bool affected =
      read_while_a_worker_holds(doc, [&] { return host.signatures_affected(assembled.facts); }, &outwaited);
  EXPECT_FALSE(outwaited) << "the save's question waited for the document on the window's thread";
  EXPECT_TRUE(affected);
  // An unsigned state written: nothing lost, told without the document either.
  velo::Document::SaveFacts unsigned_state = assembled.facts;
  unsigned_state.signaturesJSON = "{\"count\":0,\"documentLevel\":false,\"fields\":[]}";
  unsigned_state.generation += 1;
  EXPECT_FALSE(host.signatures_affected(unsigned_state));
}

// The window's open maps a large file; another process then rewrites it in place. The document
// still draws its pages, the save asks before writing over the other's file, and told to
// overwrite it writes the file as it was opened plus the update.
TEST_F(HostTest, AFileRewrittenWhileOpenIsSavedAsItWasOpened) {
  std::vector<std::string> resources(3, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  std::vector<std::string> contents = {"BT /F1 36 Tf 100 600 Td (One) Tj ET", "", "BT /F1 36 Tf 100 600 Td (Three) Tj ET"};
  for (int i = 0; contents[1].size() < (3u << 20); ++i) contents[1] += "% padding " + std::to_string(i) + " ......\n";
  contents[1] += "BT /F1 36 Tf 100 600 Td (Two) Tj ET";
  const std::string original = testpdf::pages_pdf(resources, contents);
  const std::string path = file("large.pdf", original);
  hosttest::RecordingOwner recorder;
  recorder.choice = veloui::kChoseConfirm;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  hosttest::settle(host);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Held back in open until the document's copy is made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    const bool ok = fd >= 0 && ::write(fd, "%PDF-1.7\n", 9) == 9;
    ::_exit(ok ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(hosttest::read_bytes(path), "%PDF-1.7\n");
  velo::Document& doc = *host.document_for_tools();
  for (std::int64_t page = 0; page < 3; ++page) EXPECT_TRUE(doc.renderPagePNG(page, 36)) << page;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {2}, 90));
  const auto outcome = host.save();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  ASSERT_EQ(recorder.headings.size(), 1u);
  EXPECT_NE(recorder.headings[0].find("has changed on disk"), std::string::npos) << recorder.headings[0];
  const std::string saved = hosttest::read_bytes(path);
  ASSERT_GT(saved.size(), original.size());
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  if (testshell::tool_exists("qpdf")) {
    const std::string check = testshell::capture("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
  }
}

TEST_F(SignedTest, AnAppendedSaveKeepsTheSignature) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
  hosttest::settle(host);
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
  const auto outcome = host.save();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.kind, 1);
  EXPECT_FALSE(outcome.signature_invalidated);
  EXPECT_TRUE(recorder.headings.empty()) << "an appended save asks nothing";
  const std::string saved = hosttest::read_bytes(signed_path);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  if (testshell::tool_exists("pdfsig")) {
    const std::string report = testshell::capture("pdfsig '" + signed_path + "' 2>&1");
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  }
  VeloDocumentHost reader;
  ASSERT_TRUE(reader.open_file(signed_path, &err)) << err;
  hosttest::settle(reader);
  EXPECT_EQ(reader.signature_summary(), "unknown-signer") << "still intact after the appended update";
}

// A save that must rebuild the signed file asks first; cancel keeps it, ownerless Save refuses.
TEST_F(SignedTest, ARebuildOfASignedFileAsksFirst) {
  veloui::DocumentHost::ExportSettings settings;
  settings.preset = 2;
  for (const bool accept : {false, true}) {
    hosttest::RecordingOwner recorder;
    recorder.accept = accept;
    VeloDocumentHost host(recorder.hooks());
    std::string err;
    ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
    const std::string copy = dir + "/copy.pdf";
    const auto outcome = host.save_as_with(copy, settings);
    ASSERT_EQ(recorder.headings.size(), 1u);
    EXPECT_EQ(recorder.headings[0], "Saving a copy will invalidate this document’s digital signature.");
    EXPECT_EQ(recorder.bodies[0].rfind("This PDF carries 1 digital signature at document level. ", 0), 0u);
    EXPECT_EQ(outcome.ok, accept);
    if (accept) {
      EXPECT_TRUE(outcome.signature_invalidated);
      EXPECT_EQ(outcome.kind, 2);
      EXPECT_EQ(host.document_path(), copy);
    } else {
      EXPECT_EQ(outcome.message, "");
      EXPECT_FALSE(std::filesystem::exists(copy));
      EXPECT_EQ(host.document_path(), signed_path);
    }
    std::filesystem::remove(copy);
  }
  EXPECT_EQ(hosttest::read_bytes(signed_path), original);

  VeloDocumentHost ownerless;
  std::string err;
  ASSERT_TRUE(ownerless.open_file(signed_path, &err)) << err;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*ownerless.document_for_tools(), {0}, 90));
  const auto copied = ownerless.save_as_with(dir + "/ownerless.pdf", settings);
  EXPECT_TRUE(copied.ok) << copied.message;
  EXPECT_TRUE(copied.signature_invalidated);
  // Back on the signed original, an in-place rebuild is refused with a reason.
  VeloDocumentHost again;
  ASSERT_TRUE(again.open_file(signed_path, &err)) << err;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*again.document_for_tools(), {0}, 90));
  const auto in_place = again.save_as_with(signed_path, settings);
  EXPECT_FALSE(in_place.ok);
  EXPECT_NE(in_place.message.find("Save As"), std::string::npos) << in_place.message;
  EXPECT_EQ(hosttest::read_bytes(signed_path), original);
}

}  // namespace

namespace {

// Forces the next in-place save to rebuild the file, as a security change does.
void require_rebuild(VeloDocumentHost& host) {
  velo::Document& doc = *host.document_for_tools();
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  std::lock_guard<std::mutex> lock(doc.mutex());
  doc.pdfDoc->model.security.changed = true;
  doc.pdfDoc->model.security.encrypt = false;
}

TEST_F(SignedTest, SaveAsksBeforeRebuildingTheSignedOriginal) {
  {
    VeloDocumentHost ownerless;
    std::string err;
    ASSERT_TRUE(ownerless.open_file(signed_path, &err)) << err;
    require_rebuild(ownerless);
    const auto refused = ownerless.save();
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("Save As"), std::string::npos) << refused.message;
    EXPECT_EQ(hosttest::read_bytes(signed_path), original);
  }
  for (const bool accept : {false, true}) {
    hosttest::RecordingOwner recorder;
    recorder.accept = accept;
    VeloDocumentHost host(recorder.hooks());
    std::string err;
    ASSERT_TRUE(host.open_file(signed_path, &err)) << err;
    require_rebuild(host);
    const auto outcome = host.save();
    ASSERT_EQ(recorder.headings.size(), 1u);
    EXPECT_EQ(recorder.headings[0], "Saving will invalidate this document’s digital signature.");
    EXPECT_NE(recorder.bodies[0].find("Save As"), std::string::npos);
    EXPECT_EQ(outcome.ok, accept) << outcome.message;
    if (!accept) {
      EXPECT_EQ(outcome.message, "");
      EXPECT_EQ(hosttest::read_bytes(signed_path), original);
    } else {
      EXPECT_TRUE(outcome.signature_invalidated);
      EXPECT_EQ(outcome.kind, 2);
      EXPECT_NE(hosttest::read_bytes(signed_path), original);
    }
  }
}

}  // namespace
