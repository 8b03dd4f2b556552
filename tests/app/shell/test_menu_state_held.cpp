// The menu state on a real document host while another thread holds the document's lock (as a
// palette's report or a page drawn ahead does): it answers from what the document published and
// asks for the lock not once, with the answers the document itself gives.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "common/lock_holder.h"
#include "app/shell/menu_entry.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
#include "host/velo_document_host.h"

namespace menu_state_held {

std::string numbered_pages(int count) {
  std::vector<std::string> resources, contents;
  for (int i = 0; i < count; ++i) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    contents.push_back("BT /F1 36 Tf 100 600 Td (Page " + std::to_string(i + 1) + ") Tj ET");
  }
  return testpdf::pages_pdf(resources, contents);
}

using testmenu::entry;

using testlock::LockHolder;

void drain(veloui::VeloDocumentHost& host) {
  while (veloui::main_thread_queue().drain() != 0 || host.running_jobs() != 0) std::this_thread::yield();
}

TEST(MenuStateHeld, AMenuOpeningAnswersWhileAReportHoldsTheDocument) {
  const std::string dir = testshell::temp_dir("velo-menu-held");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/four.pdf";
  std::ofstream(path, std::ios::binary) << numbered_pages(4);

  testmenu::fresh_menu_bar();
  install_menu_commands();
  // The commands whose states are asked of the document, bound as the window's layers bind them.
  for (const char* name : {"saveDocument:", "undo:", "redo:", "x_edit_redact_mark_area"}) bind_menu_command(name, [] {});
  WindowState* s = current_window_state();
  auto owned = std::make_unique<veloui::VeloDocumentHost>();
  veloui::VeloDocumentHost& host = *owned;
  s->controller.reset();
  s->page_canvas.controller = nullptr;
  s->host_view = nullptr;
  s->host = std::move(owned);
  s->page_canvas.host = veloui::CanvasHostView();
  s->page_canvas.current_page = 1;

  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  // An edit, then a page made in the session, which has nothing from the file to redact.
  ASSERT_TRUE(host.rotate_pages({0}, 90));
  ASSERT_TRUE(host.duplicate_pages({0}));
  drain(host);
  velo::Document& doc = *host.document_for_tools();
  // The counts over every page made for this state: the opening starts no worker that would ask.
  host.mark_tallies([] {});
  doc.waitForTallies();
  drain(host);

  struct Case {
    int page;  // the current page
    bool redactable;
  };
  // Page 2 is the duplicate of page 1, placed after it.
  for (const Case c : {Case{0, true}, Case{1, false}, Case{4, true}}) {
    SCOPED_TRACE(c.page);
    ASSERT_EQ(doc.pageCanBeRedacted(c.page), c.redactable);
    ASSERT_EQ(host.page_can_be_redacted(c.page), c.redactable) << host.page_count();
    s->page_canvas.current_page = c.page;
    LockHolder holder(doc.mutex());
    holder.hold();
    refresh_menu_state(true);
    const bool asked = holder.end();
    EXPECT_FALSE(asked) << "the menu state waited for the document's lock";
    EXPECT_EQ(entry("saveDocument:").enabled, doc.isModified());
    EXPECT_TRUE(entry("undo:").enabled);
    EXPECT_EQ(entry("undo:").title, "Undo " + doc.undoLabel());
    EXPECT_FALSE(entry("redo:").enabled);
    EXPECT_EQ(entry("x_edit_redact_mark_area").enabled, c.redactable);
  }
  // Undone: the redo step shows, and the document is as opened.
  host.undo();
  host.undo();
  drain(host);
  host.mark_tallies([] {});
  doc.waitForTallies();
  drain(host);
  LockHolder holder(doc.mutex());
  holder.hold();
  refresh_menu_state(true);
  EXPECT_FALSE(holder.end()) << "the menu state waited for the document's lock";
  EXPECT_FALSE(entry("saveDocument:").enabled);
  EXPECT_FALSE(entry("undo:").enabled);
  EXPECT_TRUE(entry("redo:").enabled);
  EXPECT_EQ(entry("redo:").title, "Redo " + doc.redoLabel());

  s->host.reset();
  s->page_canvas.host = veloui::CanvasHostView();
  shell_providers() = ShellProviders();
  shell_upper_hooks() = ShellUpperHooks();
  testshell::remove_dir(dir);
}

}  // namespace menu_state_held
