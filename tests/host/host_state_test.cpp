// The working host's state: generations, names, close, undo, the change handler and the
// failure text of document errors.
#include "host/document_calls.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::VeloDocumentHost;

// Covers the four mixes of empty and filled parts. The blank line appears only when both are
// present: "M." and "D." give "M.", an empty line, then "D.". The hint is passed in every case and
// must not show up.
TEST(HostState, ErrorTextJoinsMessageAndDetail) {
  struct Case {
    const char* message;
    const char* detail;
    const char* text;
  };
  const Case cases[] = {{"", "", ""}, {"M.", "", "M."}, {"", "D.", "D."}, {"M.", "D.", "M.\n\nD."}};
  for (const auto& c : cases) {
    EXPECT_EQ(veloui::error_text(velo::Error(3, c.message, c.detail, "hint never shown")), c.text);
  }
}

TEST(HostState, FileNameOfTakesTheLastComponent) {
  EXPECT_EQ(veloui::file_name_of("/a/b/c.pdf"), "c.pdf");
  // A backslash is a letter of a Linux file name.
  EXPECT_EQ(veloui::file_name_of("/d/a\\b.pdf"), "a\\b.pdf");
  EXPECT_EQ(veloui::file_name_of("plain.pdf"), "plain.pdf");
}

// Follows one host through exact counter values: 1 at the start, 2 after a new document, 4 after
// adopting bytes, 5 after opening, 6 after saving and 7 after closing. An extra or missing step
// anywhere breaks the values after it.
TEST_F(HostTest, GenerationsAndNamesFollowTheLifecycle) {
  VeloDocumentHost host;
  EXPECT_EQ(host.model_generation(), 1);
  EXPECT_FALSE(host.has_document());
  EXPECT_EQ(host.display_name(), "");
  host.mark_saved();
  EXPECT_EQ(host.model_generation(), 1) << "mark_saved without a document changes nothing";

  std::string err;
  ASSERT_TRUE(host.new_document(&err)) << err;
  EXPECT_EQ(host.model_generation(), 2);
  EXPECT_EQ(host.display_name(), "Untitled");
  EXPECT_FALSE(host.is_modified());

  ASSERT_TRUE(host.adopt_pdf_bytes(hosttest::numbered_pages(2), "Scan.png", &err)) << err;
  EXPECT_EQ(host.model_generation(), 4) << "adopting raises the generation twice";
  EXPECT_EQ(host.display_name(), "Scan.png");
  // Adopted bytes have a display name but no path, and they count as modified at once.
  EXPECT_EQ(host.document_path(), "");
  EXPECT_TRUE(host.is_modified());

  const std::string path = file("report.pdf", hosttest::numbered_pages(2));
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  EXPECT_EQ(host.model_generation(), 5);
  EXPECT_EQ(host.display_name(), "report.pdf");
  EXPECT_EQ(host.document_path(), path);
  EXPECT_FALSE(host.is_modified());
  // With a document open, marking it saved raises the generation even though nothing was modified.
  host.mark_saved();
  EXPECT_EQ(host.model_generation(), 6);

  host.close_document();
  EXPECT_EQ(host.model_generation(), 7);
  EXPECT_EQ(host.document_path(), "");
  EXPECT_EQ(host.display_name(), "");
  EXPECT_FALSE(host.is_modified());
}

TEST_F(HostTest, EditsUndoAndTheChangeHandler) {
  // Declared before the host, so it is destroyed after the host that holds its hooks.
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(file("three.pdf", hosttest::numbered_pages(3)), &err)) << err;
  int callbacks = 0;
  // Set after opening, so the count covers only the edits below.
  host.set_model_changed_callback([&callbacks] { ++callbacks; });
  const auto before = host.model_generation();
  // Each page is turned in a call of its own, which gives three separate undo steps to merge
  // later.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {i}, 90));
  EXPECT_EQ(host.model_generation(), before + 3) << "one step per change the document reports";
  EXPECT_EQ(callbacks, 3);
  // The recorder was attached before the file was opened, so a total of 3 also shows that opening
  // posted nothing.
  EXPECT_EQ(recorder.posted, 3);
  EXPECT_TRUE(host.is_modified());
  EXPECT_FALSE(host.undo_label().empty());
  EXPECT_EQ(host.redo_label(), "");

  // With three steps in the journal, a merge of 0 or of 4 is out of range.
  EXPECT_FALSE(host.merge_undo_steps(0, "x"));
  EXPECT_FALSE(host.merge_undo_steps(4, "x"));
  EXPECT_EQ(host.undo_depth(), 3) << "refused merges leave the journal alone";
  // The last two of three steps become one, so the depth drops from 3 to 2.
  ASSERT_TRUE(host.merge_undo_steps(2, "Turn two pages"));
  EXPECT_EQ(host.undo_depth(), 2);

  int undone = 0;
  while (host.can_undo()) {
    const int depth = host.undo_depth();
    host.undo();
    // The assertion also ends the loop: an undo that failed to lower the depth would otherwise
    // repeat forever.
    ASSERT_EQ(host.undo_depth(), depth - 1);
    ++undone;
  }
  EXPECT_EQ(undone, 2);
  EXPECT_TRUE(host.can_redo());
  // Undoing every step brings back the unmodified state of the opened file.
  EXPECT_FALSE(host.is_modified());
  // Redo starts with the step undone last, the single turn of the first page. Once it is redone
  // its label moves to the undo side and the merged step is next.
  const std::string first = host.redo_label();
  EXPECT_FALSE(first.empty());
  host.redo();
  EXPECT_EQ(host.undo_label(), first);
  EXPECT_EQ(host.redo_label(), "Turn two pages");
}

TEST_F(HostTest, AnOwnerlessHostCountsChangesButPostsNothing) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(file("one.pdf", hosttest::numbered_pages(1)), &err)) << err;
  const auto before = host.model_generation();
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
  // The counter rises without hooks, so code that watches the generation works for a host with no
  // owner.
  EXPECT_EQ(host.model_generation(), before + 1);
  EXPECT_EQ(host.owner_hooks(), nullptr);
}

}  // namespace
