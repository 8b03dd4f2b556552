// The private clipboard of page objects on the in-memory clipboard: the payload, the five tries
// on a busy clipboard, and the copy record that names its document by serial, not by address.
#include <gtest/gtest.h>

#include "doc_pdf.h"
#include "document/clipboard.h"
#include "document/document.h"

namespace {

velo::MemoryClipboard& fresh_clipboard() {
  velo::set_clipboard(std::make_unique<velo::MemoryClipboard>());
  return static_cast<velo::MemoryClipboard&>(velo::clipboard());
}

std::unique_ptr<velo::Document> clipboard_doc() {
  velo::Error e;
  return velo::Document::initWithBytes(*velo::make_blank_pdf(612, 792, 1, &e), &e);
}

TEST(Clipboard, WritesAndReadsThePayload) {
  velo::MemoryClipboard& board = fresh_clipboard();
  EXPECT_EQ(velo::clipboard_payload(0x2a, 1700000000123ULL, 3), "pdfobjs:000000000000002A:1700000000123:3");
  EXPECT_FALSE(velo::clipboard_write_objects("", "text"));
  EXPECT_FALSE(velo::clipboard_read_objects());
  ASSERT_TRUE(velo::clipboard_write_objects("pdfobjs:1", "Hello"));
  EXPECT_EQ(velo::clipboard_read_objects(), "pdfobjs:1");
  ASSERT_TRUE(board.open());
  EXPECT_EQ(*board.get(velo::kClipboardPlainText), "Hello");
  EXPECT_EQ(board.get(velo::clipboard_format())->size(), 10u) << "the payload and its zero byte";
  board.close();
  // Another program's copy removes the private entry.
  board.replaceWithText("elsewhere");
  EXPECT_FALSE(velo::clipboard_read_objects());
  // An empty text under the private format is still a value.
  ASSERT_TRUE(board.open());
  velo::ClipboardBlock empty = velo::clipboard_global_copy("", 1);
  ASSERT_TRUE(board.set(velo::clipboard_format(), empty));
  board.close();
  EXPECT_EQ(velo::clipboard_read_objects(), "");
}

TEST(Clipboard, FiveTriesOnABusyClipboard) {
  velo::MemoryClipboard& board = fresh_clipboard();
  board.setBusy(4);
  EXPECT_TRUE(velo::clipboard_write_objects("pdfobjs:a", ""));
  EXPECT_EQ(board.openAttempts(), 5);
  board.setBusy(5);
  EXPECT_FALSE(velo::clipboard_write_objects("pdfobjs:b", ""));
  EXPECT_EQ(board.openAttempts(), 10);
  EXPECT_EQ(velo::clipboard_read_objects(), "pdfobjs:a") << "the failed write left the earlier copy";
  board.setBusy(5);
  EXPECT_FALSE(velo::clipboard_read_objects());
  EXPECT_EQ(board.openAttempts(), 16);
}

TEST(Clipboard, CopyRecordNamesItsDocumentBySerial) {
  fresh_clipboard();
  auto first = clipboard_doc();
  auto second = clipboard_doc();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->serial, second->serial);
  EXPECT_FALSE(velo::clipboard_copy_objects(first->serial, {}, "text")) << "nothing to copy";
  ASSERT_TRUE(velo::clipboard_copy_objects(first->serial, {"p0/3", "p0/3", "p0/5"}, "text"));
  EXPECT_EQ(velo::clipboard_objects_for(first->serial), (std::vector<std::string>{"p0/3", "p0/3", "p0/5"}));
  EXPECT_TRUE(velo::clipboard_objects_for(second->serial).empty()) << "another document";
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(first->serial));
  EXPECT_EQ(velo::copied_objects().payload.compare(0, 25, std::string("pdfobjs:") + hex + ":"), 0);
  // The source closes; a document opened afterwards (perhaps at the same address) finds nothing.
  const std::uint64_t gone = first->serial;
  first.reset();
  EXPECT_EQ(velo::copied_objects().source, 0u);
  auto later = clipboard_doc();
  EXPECT_TRUE(velo::clipboard_objects_for(later->serial).empty());
  EXPECT_TRUE(velo::clipboard_objects_for(gone).empty());
  // Closing a document that did not make the copy keeps it.
  ASSERT_TRUE(velo::clipboard_copy_objects(later->serial, {"p0/1"}, ""));
  second.reset();
  EXPECT_EQ(velo::clipboard_objects_for(later->serial), std::vector<std::string>{"p0/1"});
}

}  // namespace
