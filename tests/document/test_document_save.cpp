// Saving, document state, security, bookmarks and structure edits through the document, checked
// where they can be against qpdf.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "edit/save/incremental.h"
#include "edit/save/save_driver.h"
#include "foundation/file_bytes.h"
#include "foundation/json.h"
#include "edit/structure/access.h"

namespace {

// Stands for a number that is not given in the bookmark calls. As a save option it is a value to
// refuse, and a plain range test can miss it because NaN compares false with every bound.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A failed open is recorded as a test failure but still returns null, so each caller asserts the
// pointer before using it.
std::unique_ptr<velo::Document> open_text_pages(int count) {
  velo::Error err;
  auto doc = velo::Document::initWithBytes(doctest_pdf::text_pages(count, 4), &err);
  EXPECT_TRUE(doc) << err.message;
  return doc;
}

// What qpdf says of the bytes, run on a file in a fresh folder.
std::string qpdf_about(const std::string& bytes, const std::string& args) {
  // Each call makes its own folder and removes it once qpdf's output is captured, so two calls in
  // one expression never share a file.
  const std::string dir = testshell::temp_dir("velo-save");
  const std::string path = dir + "/out.pdf";
  // The stream is a temporary that closes at the end of this statement. That flushes the bytes to
  // disk before qpdf is started on the next line.
  std::ofstream(path, std::ios::binary) << bytes;
  // `args` goes into the shell command as it is, so callers pass plain option text. Standard error
  // is joined in because the tests search warnings and normal output alike.
  std::string out = testshell::capture("qpdf " + args + " '" + path + "' 2>&1");
  testshell::remove_dir(dir);
  return out;
}

// A book of 1,400 pages joined by qpdf from the corpus's tracemonkey.pdf, in `dir`; empty, with
// the reason in *skip, when qpdf or the corpus is missing.
std::string long_book(const std::string& dir, std::string* skip, const std::string& written = "") {
  // Both prerequisites are looked at before anything is built, and an empty return tells the
  // caller to skip rather than fail.
  if (!testshell::tool_exists("qpdf")) {
    *skip = "qpdf is not installed";
    return {};
  }
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) {
    *skip = "the shared corpus has no " + source;
    return {};
  }
  // The name differs when extra qpdf options are given, so a plain and a packed book can stand in
  // the same folder.
  const std::string book = dir + "/book-1400" + (written.empty() ? "" : "-packed") + ".pdf";
  std::string joined = "qpdf " + written + " --empty --pages";
  // The source is named 100 times and each naming adds all its pages: 14 pages times 100 gives the
  // 1,400 the tests count on.
  for (int i = 0; i < 100; ++i) joined += " " + testshell::q(source);
  // qpdf's output is dropped here, so a failed join still returns the path. The tests find out by
  // checking that the file exists or by opening it.
  testshell::capture(joined + " -- " + testshell::q(book));
  return book;
}

// The file opened as the window opens it: mapped.
std::unique_ptr<velo::Document> open_mapped(const std::string& path, std::string* opened) {
  velo::FileBytes file;
  velo::FileBytesLimits limits;
  // The cap is 2^30 bytes, 1 GiB. A file that cannot be read within the limits gives null without
  // a recorded failure, which the callers' assertions then catch.
  limits.max_bytes = std::size_t(1) << 30;
  if (velo::open_file_bytes(path, limits, &file) != velo::ReadStatus::ok) return nullptr;
  // This copy has to be taken before `file` is moved into the document below. It is what the tests
  // later compare saved bytes with.
  if (opened) *opened = file.str();
  velo::Error err;
  auto doc = velo::Document::initWithData(std::move(file), "", &err);
  EXPECT_TRUE(doc) << err.message;
  return doc;
}

// One request and its expected verdict. `what` only labels failures.
struct RequestCase {
  const char* what;
  velo::SaveRequest request;
  const char* bad;  // the option error 6 names; null when accepted
};

// Each row is assembled against one shared document, which works because a refused request leaves
// nothing behind. The rows cover both sides of a limit (quality 1 passes, 1.01 does not), exact
// lower-case spelling, and which option is named when two are wrong.
TEST(DocumentSave, RequestsAreCheckedInOrderBeforeAnythingIsAssembled) {
  auto doc = open_text_pages(1);
  ASSERT_TRUE(doc);
  // Starts from a default request, so a row differs from an accepted one only in the fields its
  // lambda sets.
  auto req = [](auto fill) {
    velo::SaveRequest r;
    fill(r);
    return r;
  };
  const RequestCase cases[] = {
      {"quality 1", req([](auto& r) { r.imageJPEGQuality = 1.0; }), nullptr},
      {"quality 1.01", req([](auto& r) { r.imageJPEGQuality = 1.01; }), "imageJPEGQuality"},
      {"quality NaN", req([](auto& r) { r.imageJPEGQuality = kNaN; }), "imageJPEGQuality"},
      {"dpi 0", req([](auto& r) { r.imageTargetDPI = 0.0; }), nullptr},
      {"dpi -1", req([](auto& r) { r.imageTargetDPI = -1.0; }), "imageTargetDPI"},
      {"streams Preserve", req([](auto& r) { r.streams = "Preserve"; }), "streams"},
      {"streams compress", req([](auto& r) { r.streams = "compress"; }), "streams"},
      {"object streams before dpi", req([](auto& r) {
         // Both fields are wrong here and objectStreams must be the one named, which pins its
         // check ahead of the DPI check. The next row pins streams ahead of objectStreams in the
         // same way.
         r.objectStreams = "pack";
         r.imageTargetDPI = -5.0;
       }),
       "objectStreams"},
      {"streams before object streams", req([](auto& r) {
         r.streams = "x";
         r.objectStreams = "y";
       }),
       "streams"},
  };
  for (const RequestCase& c : cases) {
    velo::Error e;
    const auto bytes = doc->assembleWithOptions(c.request, &e);
    // An accepted row needs only bytes. The error fields are compared for refused rows alone.
    if (!c.bad) {
      EXPECT_TRUE(bytes) << c.what << ": " << e.message;
      continue;
    }
    EXPECT_FALSE(bytes) << c.what;
    EXPECT_EQ(e.code, 6) << c.what;
    EXPECT_EQ(e.message, std::string("pdf: malformed save option '") + c.bad + "'.") << c.what;
    // The three escaped bytes are the UTF-8 form of an em dash, spelled out so the comparison does
    // not depend on the encoding of this source.
    EXPECT_EQ(e.detail, "Nothing was written \xE2\x80\x94 the file on disk is unchanged.");
  }
  // The error pointer is optional, so a refusal with nowhere to report to must still return no
  // bytes.
  velo::SaveRequest bad;
  bad.streams = "no";
  EXPECT_FALSE(doc->assembleWithOptions(bad, nullptr));
}

// Fixes the order of two refusals on a default-constructed document: the request is examined first
// (error 6) and the absent document second (error 4). A default request passes the first check and
// so reaches the second.
TEST(DocumentSave, WithoutADocumentOnlyAMalformedRequestIsNamed) {
  velo::Document none;
  velo::Error e;
  EXPECT_FALSE(none.save(&e));
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(e.message, "pdf: no open document to save.");
  EXPECT_FALSE(none.assembleWithOptions(velo::SaveRequest(), &e));
  EXPECT_EQ(e.code, 4);
  velo::SaveRequest bad;
  bad.imageJPEGQuality = 2.0;
  EXPECT_FALSE(none.assembleWithOptions(bad, &e));
  EXPECT_EQ(e.code, 6);
  // The state queries must answer without a document too: pristine, not modified, and -1 for a
  // page index that does not exist.
  EXPECT_TRUE(none.isPristine());
  EXPECT_FALSE(none.isModified());
  EXPECT_EQ(none.placementPageIndex(0), -1);
}

// A default request must give the same bytes as an explicit rebuild, so the rebuild has to be
// repeatable from one call to the next. The bookmark gives the document an edit that must survive
// packing.
TEST(DocumentSave, AnEmptyRequestRebuildsAndObjectStreamsCanBeGenerated) {
  auto doc = open_text_pages(2);
  ASSERT_TRUE(doc);
  ASSERT_GE(doc->addBookmark("Start", -1, -1, 0, kNaN, kNaN, kNaN), 0);
  const auto plain = doc->assembleRebuilt(nullptr);
  const auto empty = doc->assembleWithOptions(velo::SaveRequest(), nullptr);
  ASSERT_TRUE(plain && empty);
  EXPECT_EQ(*plain, *empty);
  // `rfind(text, 0) == 0` asks whether the string starts with the text, so whatever follows the
  // tier in the statistics is free to change.
  EXPECT_EQ(doc->lastSaveStatistics().rfind("tier=3", 0), 0u) << doc->lastSaveStatistics();
  velo::SaveRequest packed;
  packed.objectStreams = "generate";
  const auto bytes = doc->assembleWithOptions(packed, nullptr);
  ASSERT_TRUE(bytes);
  // The skip comes after the checks that need no tool, so those still run on a machine without
  // qpdf.
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  // qpdf prints this phrase for an object that lives inside an object stream, so finding it shows
  // that packing really took place.
  EXPECT_NE(qpdf_about(*bytes, "--show-xref").find("compressed; stream ="), std::string::npos);
  EXPECT_NE(qpdf_about(*bytes, "--json --json-key=outlines").find("\"title\": \"Start\""), std::string::npos);
}

// An update is written out while it is checked: the writer has the bytes before the check ends,
// and they are the save's only when the check passed. A rebuild is not written beside.
TEST(DocumentSave, AnUpdateWrittenBesideItsCheckIsTheSavesOnlyWhenItChecked) {
  // Ways to damage the assembled bytes between beginning the save and finishing it.
  enum Spoil { none, unreadable_object };
  struct Case {
    const char* what;
    int mode;  // a pdfm::SaveMode
    Spoil spoil;
    // Whether finishSave is expected to call the writer at all.
    bool written_beside;
    bool saved;
  };
  const Case cases[] = {
      {"an update as assembled", int(pdfm::SaveMode::save), none, true, true},
      {"an update whose object no longer reads", int(pdfm::SaveMode::save), unreadable_object, true, false},
      {"a rebuild", int(pdfm::SaveMode::with_options), none, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open_text_pages(3);
    ASSERT_TRUE(doc);
    // Saved before any edit, these bytes are the base that the update must follow unchanged.
    const std::string opened = *doc->save(nullptr);
    ASSERT_GE(doc->addBookmark("Start", -1, -1, 0, kNaN, kNaN, kNaN), 0);
    velo::Document::PendingSave pending;
    velo::Error err;
    // A false return with `pending.work` set means that the save has begun and still has to be
    // finished by finishSave.
    ASSERT_FALSE(doc->beginSaveWith(c.mode, pdfm::SaveOptions(), &pending, &err, nullptr)) << err.message;
    ASSERT_TRUE(pending.work);
    if (c.spoil == unreadable_object) {
      // The update alone: the opened bytes are put before it by the thread that checks it.
      std::string& bytes = pending.work->result.bytes;
      // The leading space makes the match an object header such as "12 0 obj" and not "endobj".
      // Changing its 'o' gives "12 0 xbj", which no longer reads as an object but keeps the
      // length, so all offsets still hold.
      const std::size_t at = bytes.find(" obj");
      ASSERT_NE(at, std::string::npos);
      bytes[at + 1] = 'x';
    }
    // The check waits until the writer has the bytes: a check that ran before the write
    // would find none and say so.
    std::promise<void> writing;
    // The future is taken before the hook is installed, because the hook waits on it from inside
    // the check.
    std::future<void> began = writing.get_future();
    bool writer_first = false;
    // The hook is set only where a writer is expected. A rebuild calls no writer, so nothing would
    // fulfil the promise and the wait would run for its full 60 seconds.
    if (c.written_beside)
      velo::Document::setSaveCheckHook(
          [&] { writer_first = began.wait_for(std::chrono::seconds(60)) == std::future_status::ready; });
    std::string written;
    bool called = false, passed = false;
    std::string fallback, report;
    const auto got = velo::Document::finishSave(
        pending, &err, &fallback, &report, [&](std::string_view unchecked, const std::function<bool()>& checked) {
          called = true;
          written.assign(unchecked);
          // The copy is complete before the promise is fulfilled, and the promise is fulfilled
          // before `checked()` is called. Asking for the verdict first would leave the check
          // waiting on a signal that this same callback has yet to send.
          writing.set_value();
          passed = checked();
        });
    // The hook is shared by all documents and refers to locals of this loop pass, so it is cleared
    // before they go out of scope and before the next case begins.
    velo::Document::setSaveCheckHook({});
    EXPECT_EQ(called, c.written_beside);
    EXPECT_EQ(bool(got), c.saved) << err.message;
    if (c.written_beside) {
      EXPECT_TRUE(writer_first);
      EXPECT_EQ(passed, c.saved);
      // `compare` over the first `opened.size()` characters is a prefix test.
      EXPECT_EQ(written.compare(0, opened.size(), opened), 0) << "the update follows the file's own bytes";
    }
    if (got && c.written_beside) {
      EXPECT_EQ(*got, written);
    }
    // A failed check returns no bytes, sets error 5 and gives a fallback reason, even though the
    // writer already received the whole file.
    if (!c.saved) {
      EXPECT_EQ(err.code, 5);
      EXPECT_FALSE(fallback.empty());
    }
    if (got && testshell::tool_exists("qpdf")) {
      EXPECT_NE(qpdf_about(*got, "--check").find("No syntax or stream encoding errors"), std::string::npos);
      EXPECT_NE(qpdf_about(*got, "--json --json-key=outlines").find("\"title\": \"Start\""), std::string::npos);
    }
  }
}

// A save begun on the window's thread copies no long file: it holds the update alone, and the
// opened bytes (mapped, for a long file) stay readable for the thread that finishes it, even
// once the document closed.
TEST(DocumentSave, ASaveBegunOnALongBookHoldsItsUpdateAloneAndOutlivesTheDocument) {
  const std::string dir = testshell::temp_dir("velo-save-long");
  std::string skip;
  const std::string book = long_book(dir, &skip);
  if (book.empty()) {
    testshell::remove_dir(dir);
    GTEST_SKIP() << skip;
  }
  // The tools were present, so a missing book at this point is a failure and not a reason to skip.
  ASSERT_TRUE(std::filesystem::exists(book)) << "qpdf made no book";
  const struct {
    const char* what;
    bool closed_first;
    bool turned_back;  // a second turn undoes the first: the file's own bytes are the save
  } cases[] = {
      {"finished while the document is open", false, false},
      {"finished after the document closed", true, false},
      {"turned back, finished after the document closed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string opened;
    auto doc = open_mapped(book, &opened);
    ASSERT_TRUE(doc);
    velo::Error err;
    ASSERT_EQ(doc->pageCount(), 1400u);
    // Page indexes count from zero: this turns the second page, and page 0 serves below as the
    // untouched neighbour.
    ASSERT_TRUE(doc->rotatePages({1}, 90));
    if (c.turned_back) {
      // 90 + 270 = 360 degrees, so the page is back where it started and no change is left to
      // write.
      ASSERT_TRUE(doc->rotatePages({1}, 270));
    }
    velo::Document::PendingSave pending;
    ASSERT_FALSE(doc->beginSave(&pending, &err, nullptr)) << err.message;
    ASSERT_TRUE(pending.work);
    // Measured before finishSave, which joins the opened bytes to the update. The size here is
    // what the beginning thread alone produced.
    const std::size_t held = pending.work->result.bytes.size();
    // A tenth of the file is a loose ceiling: one turned page needs far less, while a copy of the
    // opened bytes would be at least ten times over it.
    EXPECT_LT(held, opened.size() / 10) << "the window's half copied the opened file";
    // From here on the pending save must keep the opened bytes alive by itself.
    if (c.closed_first) doc.reset();
    std::string written;
    std::string fallback, report;
    const auto got = velo::Document::finishSave(
        pending, &err, &fallback, &report, [&](std::string_view unchecked, const std::function<bool()>& checked) {
          written.assign(unchecked);
          EXPECT_TRUE(checked());
        });
    ASSERT_TRUE(got) << err.message << " " << fallback;
    // With nothing to write the held update is empty, the report starts with tier 1 and the result
    // is the opened file byte for byte. The reopening checks below expect a turned page, so this
    // case stops here.
    if (c.turned_back) {
      EXPECT_EQ(held, 0u);
      EXPECT_EQ(report.rfind("tier=1", 0), 0u) << report;
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole books, as
      // EXPECT_EQ would.
      EXPECT_TRUE(*got == opened) << "the file's own bytes, as opened";
      continue;
    }
    EXPECT_EQ(*got, written);
    // The saved size must be exactly the opened file plus the held update, with nothing added or
    // lost in joining them.
    EXPECT_EQ(got->size(), opened.size() + held);
    EXPECT_EQ(got->compare(0, opened.size(), opened), 0) << "the update follows the file's own bytes";
    EXPECT_NE(qpdf_about(*got, "--check").find("No syntax or stream encoding errors"), std::string::npos);
    EXPECT_NE(qpdf_about(*got, "--show-npages").find("1400"), std::string::npos);
    auto reopened = velo::Document::initWithData(*got, "", &err);
    ASSERT_TRUE(reopened) << err.message;
    // The turn must have reached the page asked for and left its neighbour at 0.
    EXPECT_EQ(reopened->pageRotation(1), 90);
    EXPECT_EQ(reopened->pageRotation(0), 0);
  }
  testshell::remove_dir(dir);
}

// The first save begun in a document just opened reads none of a long book's pages root (what
// it needs of it, opening read) and hashes nothing where it begins: the update's identifier is
// written by the thread that finishes it. The file is the one the writer makes in one piece.
TEST(DocumentSave, TheFirstSaveOfALongBookReadsNoPageTreeAndHashesNothingWhereItBegins) {
  const std::string dir = testshell::temp_dir("velo-save-first");
  std::string skip;
  // One ending in a cross-reference table, one in a stream (its pages root in an object stream).
  const std::string books[] = {long_book(dir, &skip), long_book(dir, &skip, "--object-streams=generate")};
  // Both books depend on the same tool and the same source, so one empty name stands for both.
  if (books[0].empty()) {
    testshell::remove_dir(dir);
    GTEST_SKIP() << skip;
  }
  // The two turns touch opposite ends of the page list, and the bookmark is an edit that turns no
  // page.
  const struct {
    const char* what;
    std::function<bool(velo::Document&)> edit;
    int turned;  // the page turned, -1 for none
  } cases[] = {
      {"the first page turned", [](velo::Document& d) { return d.rotatePages({0}, 90); }, 0},
      {"the last page turned", [](velo::Document& d) { return d.rotatePages({1399}, 90); }, 1399},
      {"a bookmark added", [](velo::Document& d) { return d.addBookmark("Start", -1, -1, 0, kNaN, kNaN, kNaN) >= 0; },
       -1},
  };
  for (const std::string& book : books) {
    for (const auto& c : cases) {
      SCOPED_TRACE(book + ": " + c.what);
      auto doc = open_mapped(book, nullptr);
      ASSERT_TRUE(doc);
      ASSERT_EQ(doc->pageCount(), 1400u);
      ASSERT_TRUE(c.edit(*doc));
      // These counters belong to the calling thread and keep running, so only the difference
      // across beginSave means anything. Both readings must be made on the thread that calls it.
      const pdfm::UpdateReads before = pdfm::update_reads_on_this_thread();
      velo::Document::PendingSave pending;
      velo::Error err;
      ASSERT_FALSE(doc->beginSave(&pending, &err, nullptr)) << err.message;
      ASSERT_TRUE(pending.work);
      const pdfm::UpdateReads after = pdfm::update_reads_on_this_thread();
      // Opening and editing may have read the page tree already. That is in `before` and does not
      // count here.
      EXPECT_EQ(after.root_kids - before.root_kids, 0u) << "the pages root's kids were read where the save began";
      EXPECT_EQ(after.hashes - before.hashes, 0u) << "the update was hashed where the save began";
      // The writer in one piece, as a save made and checked in one place writes it.
      std::string whole;
      // Runs after the second reading, since this assembly may add to the same counters. The
      // document has not been edited since beginSave, so both writers work from the same state.
      doc->withPdfDoc([&](pdfm::Doc& d) {
        const pdfm::SaveResult r = pdfm::assemble_incremental(d);
        if (r.ok) whole = r.bytes;
      });
      ASSERT_FALSE(whole.empty());
      std::optional<std::string> got;
      std::string fallback, report;
      // Finishing on a separate thread is the split a window uses. The join comes before `got`,
      // `err` and `fallback` are read, so no two threads touch them at once.
      std::thread finishing([&] { got = velo::Document::finishSave(pending, &err, &fallback, &report); });
      finishing.join();
      ASSERT_TRUE(got) << err.message << " " << fallback;
      EXPECT_TRUE(*got == whole) << "the update differs from the one written in one piece";
      EXPECT_NE(qpdf_about(*got, "--check").find("No syntax or stream encoding errors"), std::string::npos);
      EXPECT_NE(qpdf_about(*got, "--show-npages").find("1400"), std::string::npos);
      auto reopened = velo::Document::initWithData(*got, "", &err);
      ASSERT_TRUE(reopened) << err.message;
      if (c.turned >= 0) {
        EXPECT_EQ(reopened->pageRotation(c.turned), 90);
        // The neighbour checked is page 1 when page 0 was turned, and page 0 when page 1399 was.
        EXPECT_EQ(reopened->pageRotation(c.turned == 0 ? 1 : 0), 0);
      } else {
        EXPECT_NE(qpdf_about(*got, "--json --json-key=outlines").find("\"title\": \"Start\""), std::string::npos);
      }
    }
  }
  testshell::remove_dir(dir);
}

// Walks one edit through commit and undo. Undoing the only edit must make the document pristine
// again and move the label from the undo side to the redo side.
TEST(DocumentSave, JournalStateFollowsCommitsUndoAndSaves) {
  auto doc = open_text_pages(1);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->isPristine());
  EXPECT_FALSE(doc->canUndo());
  ASSERT_GE(doc->addBookmark("One", -1, -1, -1, 0, 0, 1), 0);
  EXPECT_TRUE(doc->isModified());
  EXPECT_EQ(doc->undoLabel(), "Add Bookmark");
  doc->withPdfDoc([](pdfm::Doc& d) {
    std::string label;
    d.journal().undo(d, &label);
  });
  EXPECT_FALSE(doc->canUndo());
  EXPECT_TRUE(doc->canRedo());
  EXPECT_EQ(doc->redoLabel(), "Add Bookmark");
  EXPECT_TRUE(doc->isPristine());
  EXPECT_FALSE(doc->isModified());
  doc->markSaved();
  // With one page, 0 is the only valid index. One below and one above it both give -1.
  EXPECT_EQ(doc->placementPageIndex(0), 0);
  EXPECT_EQ(doc->placementPageIndex(-1), -1);
  EXPECT_EQ(doc->placementPageIndex(1), -1);
}

// -- Security

struct SecurityCase {
  // One settings text with what must come of it: recorded as an edit or refused, with or without a
  // log line.
  const char* json;
  bool recorded;
  const char* logged;  // part of the CO-763 line; null: nothing logged
  const char* report;  // part of the report afterwards
};

// Text that is not a JSON object is refused silently, while an object with a missing or mistyped
// setting is refused with a CO-763 line. In the accepted row, "no" and 0 are not booleans and so
// count as not allowed, while permissions left out stay allowed.
TEST(DocumentSecurity, RequestsFailClosedAndRefusalsAreNumbered) {
  const SecurityCase cases[] = {
      {"{}", false, "an owner password is required", "\"authored\":false"},
      {"[]", false, nullptr, "\"encrypted\":false"},
      {"not json", false, nullptr, "\"encrypted\":false"},
      {"{\"encrypt\":false}", false, "the document is not encrypted", "\"encrypted\":false"},
      {"{\"ownerPassword\":\"o\",\"userPassword\":5}", false, "\"userPassword\" must be a string",
       "\"encrypted\":false"},
      {"{\"ownerPassword\":\"o\",\"encrypt\":\"yes\"}", false, "\"encrypt\" must be true or false",
       "\"encrypted\":false"},
      {"{\"ownerPassword\":\"o\",\"allowPrint\":\"no\",\"allowCopy\":0,\"allowForms\":true}", true, nullptr,
       "\"allowPrint\":false,\"allowCopy\":false,\"allowAssemble\":true,\"allowAnnotate\":true,\"allowForms\":true"},
  };
  for (const SecurityCase& c : cases) {
    auto doc = open_text_pages(1);
    ASSERT_TRUE(doc);
    std::vector<std::string> labels;
    doc->onModelChanged = [&labels](const std::string& label, bool) { labels.push_back(label); };
    const std::int64_t generation = doc->structureGeneration();
    // Standard error is captured around this one call, so that the search for CO-763 sees only
    // what setSecurity logged.
    testing::internal::CaptureStderr();
    EXPECT_EQ(doc->setSecurity(c.json), c.recorded) << c.json;
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.logged) {
      EXPECT_NE(log.find(std::string("PDF CO-763: security set refused \xE2\x80\x94 ") + c.logged), std::string::npos)
          << c.json << ": " << log;
    } else {
      EXPECT_EQ(log.find("CO-763"), std::string::npos) << c.json;
    }
    // A recorded request is exactly one undoable edit, one step of the generation and one
    // notification. A refused one leaves all three untouched.
    EXPECT_EQ(doc->canUndo(), c.recorded) << c.json;
    EXPECT_EQ(doc->structureGeneration(), generation + (c.recorded ? 1 : 0)) << c.json;
    EXPECT_EQ(labels.size(), c.recorded ? 1u : 0u) << c.json;
    EXPECT_NE(doc->securityJSON().find(c.report), std::string::npos) << c.json << ": " << doc->securityJSON();
  }
}

// Checks the settings twice: as the document reports them before a save, and as qpdf reads them
// back from the saved bytes.
TEST(DocumentSecurity, AuthoredSettingsAreWhatQpdfReads) {
  auto doc = open_text_pages(1);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->setSecurity(
      "{\"userPassword\":\"u\",\"ownerPassword\":\"o\",\"allowPrint\":false,\"allowCopy\":false}"));
  // The whole text is compared, so the order of the keys is fixed as well as their values.
  EXPECT_EQ(doc->securityJSON(),
            "{\"encrypted\":true,\"authored\":true,\"R\":6,\"V\":5,\"method\":\"AES-256\","
            "\"requiresOpenPassword\":true,\"allowPrint\":false,\"allowCopy\":false,\"allowAssemble\":true,"
            "\"allowAnnotate\":true,\"allowForms\":true}");
  const auto bytes = doc->save(nullptr);
  ASSERT_TRUE(bytes);
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  // The saved file needs a password to open, and the owner password given above lets qpdf in.
  const std::string shown = qpdf_about(*bytes, "--show-encryption --password=o");
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("AESv3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
  EXPECT_EQ(velo::Document().securityJSON(), "{}");
}

// -- Bookmarks

TEST(DocumentBookmarks, EditsCountGenerationsAndWideIdsNameNothing) {
  auto doc = open_text_pages(4);
  ASSERT_TRUE(doc);
  std::vector<std::string> labels;
  doc->onModelChanged = [&labels](const std::string& label, bool) { labels.push_back(label); };
  const std::int64_t a = doc->addBookmark("A", -1, -1, 3, 0, 0, 0);
  const std::int64_t b = doc->addBookmark("B", -1, a, 3, kNaN, kNaN, -2);
  const std::int64_t c = doc->addBookmark("C", -1, b, 0, kNaN, kNaN, kNaN);
  const std::int64_t none = doc->addBookmark("No target", -1, c, -1, 10, 20, 2);
  ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && none >= 0);
  // A and B both point to page 3, C to page 0, and the last bookmark has no page. The list is
  // therefore sorted, free of duplicates and without an entry for a missing target.
  EXPECT_EQ(doc->bookmarkDestinationPages(), (std::vector<std::int64_t>{0, 3}));
  EXPECT_NE(doc->bookmarksJSON().find("\"title\":\"No target\",\"open\":true,\"ok\":false"), std::string::npos)
      << doc->bookmarksJSON();

  const std::int64_t generation = doc->outlineGeneration;
  labels.clear();
  EXPECT_TRUE(doc->renameBookmark(c, "See"));
  EXPECT_EQ(doc->outlineGeneration, generation + 1);
  EXPECT_EQ(labels, std::vector<std::string>{"Rename Bookmark"});

  // The low 32 bits of these name real bookmarks and the top level; the values name none.
  const std::int64_t wide = std::int64_t(1) << 32;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->renameBookmark(wide + a, "Wrapped"));
  EXPECT_FALSE(doc->deleteBookmarks({wide + b}));
  // `wide - 1` is 0xFFFFFFFF, which cut to 32 bits reads as -1, the value for the top level. It
  // must be refused and not taken as a move there.
  EXPECT_FALSE(doc->moveBookmark(a, wide - 1, -1));
  // The page is the wide value this time: cut to 32 bits it would be page 0, which exists.
  EXPECT_EQ(doc->addBookmark("Far", -1, -1, wide, kNaN, kNaN, kNaN), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("CO-708: pdf: bookmark_rename: no such bookmark \xE2\x80\x94 the document was left unchanged."),
            std::string::npos)
      << log;
  // Only the rename has counted so far, so the four refused edits moved nothing.
  EXPECT_EQ(doc->outlineGeneration, generation + 1);
  EXPECT_EQ(doc->bookmarksJSON().find("Wrapped"), std::string::npos);

  // An empty list does nothing and is not treated as an error, so it returns false without a log
  // line.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->deleteBookmarks({}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Two bookmarks go in one edit with the plural label. C, now called "See", is the one left with
  // a page, hence the single 0.
  EXPECT_TRUE(doc->deleteBookmarks({a, b}));
  EXPECT_EQ(doc->undoLabel(), "Delete Bookmarks");
  EXPECT_EQ(doc->bookmarkDestinationPages(), (std::vector<std::int64_t>{0}));
}

// -- Structure edits

TEST(DocumentStructure, RefusalsBecomeShortNoticesAndSuccessClearsThem) {
  auto doc = open_text_pages(1);
  ASSERT_TRUE(doc);
  // The notice is the text after the last ": " that has something behind it, with a capital first
  // letter and a full stop added whatever it ends with. For "pdf: ends in: " the final colon has
  // nothing behind it, so "ends in: " is kept and becomes "Ends in: .". An empty message gets a
  // general sentence.
  const std::pair<const char*, const char*> cases[] = {
      {"pdf: set_alt_text: that is not a structure element", "That is not a structure element."},
      {"no colon here.", "No colon here.."},
      {"pdf: ends in: ", "Ends in: ."},
      {"", "The document refused the change."},
  };
  for (const auto& [message, notice] : cases) {
    // Only the message is set, so a default EditResult already counts as a refusal.
    pdfa::EditResult refused;
    refused.message = message;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(doc->finishStructureEdit(refused));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("CO-964: ") + message + " \xE2\x80\x94 the document was left unchanged.\n");
    EXPECT_EQ(doc->structureEditNotice(), std::optional<std::string>(notice)) << message;
  }
  const std::int64_t tags = doc->tagsGeneration;
  // A successful edit clears the notice left by the refusals above and moves the tags generation
  // by one.
  ASSERT_TRUE(doc->setDocumentLanguage("de-DE"));
  EXPECT_FALSE(doc->structureEditNotice());
  EXPECT_EQ(doc->tagsGeneration, tags + 1);
  EXPECT_NE(doc->tagsJSON().find("\"lang\":\"de-DE\""), std::string::npos) << doc->tagsJSON();
  // Setting the language it already has is a refusal with its own notice, and the generation stays
  // where it was.
  EXPECT_FALSE(doc->setDocumentLanguage("de-DE"));
  EXPECT_EQ(doc->structureEditNotice(), std::optional<std::string>("The language is unchanged."));
  EXPECT_EQ(doc->tagsGeneration, tags + 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->setAltText("text", ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

// A note added in this session is unsaved until the document is saved to its file: then it is in
// that file (and still one of this session's, which may be recoloured); a note added after the
// save is unsaved again, and undoing and redoing the saved note leaves it in the file.
TEST(DocumentSave, ASaveTakesTheUnsavedMarkOffTheNotesItWrote) {
  auto doc = open_text_pages(1);
  ASSERT_TRUE(doc);
  // Gives one text per annotation in list order, so a whole state can be compared at once. A
  // member that is absent counts as false, which reads as "stored" or "saved".
  const auto marks = [&doc] {
    std::vector<std::string> out;
    velowin::JsonValue list;
    EXPECT_TRUE(velowin::json_parse(doc->annotationsJSON(), &list, nullptr) && list.is_array());
    for (const velowin::JsonValue& a : list.items) {
      const velowin::JsonValue *minted = velowin::json_find_member(a, "minted"),
                             *unsaved = velowin::json_find_member(a, "unsaved");
      out.push_back(std::string(minted && minted->boolean ? "minted" : "stored") +
                    (unsaved && unsaved->boolean ? " unsaved" : " saved"));
    }
    return out;
  };
  ASSERT_GT(doc->addNoteOnPage(0, 72, 72, "first"), 0);
  EXPECT_EQ(marks(), (std::vector<std::string>{"minted unsaved"}));
  doc->markSaved();
  EXPECT_EQ(marks(), (std::vector<std::string>{"minted saved"}));
  ASSERT_GT(doc->addNoteOnPage(0, 200, 72, "second"), 0);
  EXPECT_EQ(marks(), (std::vector<std::string>{"minted saved", "minted unsaved"}));
  // Two undos take back the second note and then the first, although the first was already saved.
  for (int i = 0; i < 2; ++i)
    doc->withPdfDoc([](pdfm::Doc& d) {
      std::string label;
      d.journal().undo(d, &label);
    });
  EXPECT_EQ(marks(), (std::vector<std::string>{}));
  // One redo brings back the first note only. Its saved mark must return with it, as the file on
  // disk still holds that note.
  doc->withPdfDoc([](pdfm::Doc& d) {
    std::string label;
    d.journal().redo(d, &label);
  });
  EXPECT_EQ(marks(), (std::vector<std::string>{"minted saved"}));
}
