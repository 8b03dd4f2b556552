// The working host's page families: the no-document answers, the size cache, layout queries,
// display and grid, whole-page edits (empty lists refused before the document), crops, page
// ranges, and pages brought in from or taken out to other PDFs, with qpdf as referee.
#include <array>
#include <cstdio>
#include <functional>
#include <limits>

#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// Width and height from a PNG's header; 0 by 0 when it is none.
std::pair<int, int> png_size(const std::string& png) {
  // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, so
  // the width sits at offset 16 and the height at 20. That is why 24 bytes are enough, and
  // anything shorter is turned away before a byte is read. The compare starts at 1 because the
  // signature's first byte is not a letter.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  // Reads a big-endian 32-bit number. The casts matter where plain char is signed: a byte such as
  // 0x8C would otherwise become negative and fill the upper bits. The bytes 00 00 01 8C give 256 +
  // 140 = 396.
  auto be = [&](std::size_t at) {
    return int((unsigned char)png[at]) << 24 | int((unsigned char)png[at + 1]) << 16 |
           int((unsigned char)png[at + 2]) << 8 | int((unsigned char)png[at + 3]);
  };
  return {be(16), be(20)};
}

// Collects what the command writes to standard output. The exit status is dropped and a pipe that
// fails to open gives an empty string, so a caller has to compare the text itself to notice a
// failure.
std::string run_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    // A line longer than the buffer arrives in several pieces, which the appending joins again.
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Fixture for the tests that need an open document; the no-document and list tests do without it.
class HostPages : public HostTest {
 protected:
  // Has to return void, because ASSERT_TRUE leaves by a plain return. That return ends only this
  // helper: after a failed open the calling test still goes on, with the failure recorded.
  void open(VeloDocumentHost& host, int pages) {
    std::string err;
    ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(pages)), &err)) << err;
  }
};

TEST(HostPagesNoDocument, EverySlotGivesItsEmptyAnswer) {
  VeloDocumentHost host;
  const std::vector<int> one{0};
  // Values no query would plausibly give, so that an output written on failure shows up in the
  // check of x after layout_extent.
  double x = -7, y = -7;
  EXPECT_EQ(host.page_count(), 0);
  // The fallback size equals that of the real pages in these tests, so only the valid flag tells a
  // missing page from an existing one.
  const DocumentHost::PageSize size = host.page_layout(0);
  EXPECT_EQ(size.width, 612);
  EXPECT_EQ(size.height, 792);
  EXPECT_FALSE(size.valid);
  EXPECT_EQ(host.page_image(0, 1), nullptr);
  EXPECT_EQ(host.page_thumbnail_image(0, 64), nullptr);
  EXPECT_EQ(host.page_thumbnail_png(0, 64), "");
  EXPECT_FALSE(host.page_origin(0, &x, &y));
  EXPECT_TRUE(host.page_rects().empty());
  EXPECT_EQ(host.page_at_point(10, 10), -1);
  EXPECT_FALSE(host.set_page_display(true, true));
  EXPECT_FALSE(host.is_facing_display());
  EXPECT_FALSE(host.set_grid_layout(3));
  // Here leaving the grid fails for want of a document; with one open, the same call outside the
  // grid succeeds.
  EXPECT_FALSE(host.leave_grid_layout());
  EXPECT_EQ(host.grid_layout_columns(), 0);
  EXPECT_FALSE(host.layout_extent(&x, &y));
  EXPECT_EQ(x, -7);
  EXPECT_EQ(host.grid_columns_for_width(700), 0);
  // Unlike page_at_point, which answers -1, the grid's point query answers 0 here, so its result
  // alone does not show that a page was hit.
  EXPECT_EQ(host.grid_page_at_point(0, 0), 0);
  EXPECT_FALSE(host.move_pages(one, 1));
  EXPECT_FALSE(host.duplicate_pages(one));
  EXPECT_FALSE(host.rotate_pages(one, 90));
  EXPECT_FALSE(host.delete_pages(one));
  EXPECT_FALSE(host.move_page(0, 1));
  EXPECT_FALSE(host.insert_blank_page(0, 612, 792));
  EXPECT_FALSE(host.crop_pages(one, {1, 1, 1, 1}));
  EXPECT_EQ(host.page_order_entry(0), -1);
  EXPECT_FALSE(host.crop_margins(0).ok);
  // False goes with having no document. With one open, a page that does not exist gives true and a
  // size of 0 by 0, as the crop test checks.
  EXPECT_FALSE(host.page_box_info(0, {}, &x, &y));
  EXPECT_TRUE(host.page_range(1, 5, 0).empty());
  const DocumentHost::InsertOutcome insert = host.insert_pages_from_file(hosttest::numbered_pages(1), {}, 0, "");
  EXPECT_FALSE(insert.ok);
  EXPECT_EQ(insert.message, "There is no document to insert into.");
  // Filled beforehand to show that a refused extraction sets the error but leaves the caller's
  // bytes as they were.
  std::string bytes = "kept", error;
  EXPECT_FALSE(host.extract_pages(one, &bytes, &error));
  EXPECT_EQ(error, "There is nothing to extract.");
  EXPECT_EQ(bytes, "kept");
}

TEST(HostPagesLists, WideningKeepsOrderAndNarrowingRefusesWhatDoesNotFit) {
  // Widening does not filter: the negative entry comes through in its place.
  EXPECT_EQ(veloui::widen_page_list({3, -1, 0}), (std::vector<std::int64_t>{3, -1, 0}));
  // Cut down to 32 bits, both 1 << 32 and -(1 << 40) would become 0, the index of a real first
  // page. They turn into -1 instead, and the list keeps its length and order.
  EXPECT_EQ(veloui::narrow_page_list({2, std::int64_t(1) << 32, -(std::int64_t(1) << 40), 5}),
            (std::vector<int>{2, -1, -1, 5}));
}

TEST_F(HostPages, SizesComeFromACacheRebuiltAfterEachStructureChange) {
  VeloDocumentHost host;
  open(host, 3);
  EXPECT_EQ(host.page_count(), 3);
  for (int page : {-1, 3, 1000}) EXPECT_FALSE(host.page_layout(page).valid) << page;
  // Asking for a size before the first edit matters: it gives the cache something that could go
  // stale by the time of the insertion.
  DocumentHost::PageSize size = host.page_layout(2);
  EXPECT_TRUE(size.valid);
  EXPECT_EQ(size.width, 612);
  EXPECT_EQ(size.height, 792);
  EXPECT_EQ(size.rotation, 0);

  // The position is the index of the page to insert after, so 0 puts the blank at index 1 and
  // moves the old pages 1 and 2 to 2 and 3.
  ASSERT_TRUE(host.insert_blank_page(0, 300, 400)) << "after the first page";
  EXPECT_EQ(host.page_count(), 4);
  size = host.page_layout(1);
  EXPECT_EQ(size.width, 300) << "a stale cache would still answer the old first page";
  EXPECT_EQ(size.height, 400);
  // Index 3 was invalid while there were three pages; the insertion makes it the last valid one.
  EXPECT_TRUE(host.page_layout(3).valid);

  // The quarter turn swaps 612 by 792 into 792 by 612. Rotation stays 0 because the size already
  // includes the turn; a caller who applied it again would turn the page twice.
  ASSERT_TRUE(host.rotate_pages({0}, 90));
  size = host.page_layout(0);
  EXPECT_EQ(size.width, 792) << "laid-out sizes are those of the turned page";
  EXPECT_EQ(size.height, 612);
  EXPECT_EQ(size.rotation, 0);
  // Page by page, what the whole layout says.
  const std::vector<DocumentHost::PageRect> rects = host.page_rects();
  // Fatal on purpose, since the loop below indexes the list without a bounds check.
  ASSERT_EQ(rects.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(host.page_layout(i).width, rects[std::size_t(i)].width) << i;
    EXPECT_EQ(host.page_layout(i).height, rects[std::size_t(i)].height) << i;
  }
}

TEST_F(HostPages, RectsOriginsAndPointsAgree) {
  VeloDocumentHost host;
  open(host, 3);
  const std::vector<DocumentHost::PageRect> rects = host.page_rects();
  ASSERT_EQ(rects.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const DocumentHost::PageRect& r = rects[std::size_t(i)];
    EXPECT_EQ(r.label, std::to_string(i + 1));
    double x = -1, y = -1;
    ASSERT_TRUE(host.page_origin(i, &x, &y));
    EXPECT_EQ(x, r.x);
    EXPECT_EQ(y, r.y);
    // The centre of a page is well away from its edges, so the check does not depend on which side
    // a border point belongs to.
    EXPECT_EQ(host.page_at_point(r.x + r.width / 2, r.y + r.height / 2), i);
    if (i) {
      // The gap between one page's bottom edge and the next one's top is 180 layout units. It
      // comes from sums and differences of doubles, hence the tolerance.
      EXPECT_NEAR(r.y - (rects[std::size_t(i - 1)].y + rects[std::size_t(i - 1)].height), 180, 1e-9);
    }
  }
  // Both outputs may be null; the call then simply tells whether the page exists.
  EXPECT_TRUE(host.page_origin(1, nullptr, nullptr));
  EXPECT_FALSE(host.page_origin(-1, nullptr, nullptr));
  EXPECT_FALSE(host.page_origin(3, nullptr, nullptr));
  double w = 0, h = 0;
  ASSERT_TRUE(host.layout_extent(&w, &h));
  // At least, not exactly: the extent may reach beyond the last page's edges.
  EXPECT_GE(w, rects[2].x + rects[2].width);
  EXPECT_GE(h, rects[2].y + rects[2].height);
}

// In the grid each page's rectangle comes with its own cell as its group, its position as the
// group's index and its label, the cells in rows of the grid's columns; out of it, the page
// display's spreads again.
TEST_F(HostPages, TheGridsRectanglesAreEachPagesCell) {
  VeloDocumentHost host;
  open(host, 5);
  ASSERT_TRUE(host.set_grid_layout(3));
  const std::vector<DocumentHost::PageRect> rects = host.page_rects();
  ASSERT_EQ(rects.size(), 5u);
  // With three columns, pages 0 and 1 are neighbours in a row and page 3 starts the second row, so
  // these two differences are the cell's width and height.
  const double cell_w = rects[1].spread_x - rects[0].spread_x, cell_h = rects[3].spread_y - rects[0].spread_y;
  // Without these two checks, a layout with every cell on the same spot would satisfy the
  // multiples below.
  ASSERT_GT(cell_w, 0);
  ASSERT_GT(cell_h, 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const DocumentHost::PageRect& r = rects[size_t(i)];
    EXPECT_EQ(r.id, "p" + std::to_string(i));
    EXPECT_EQ(r.label, std::to_string(i + 1));
    EXPECT_EQ(r.spread, i);
    // Page 4, for example, has to sit one cell to the right (4 % 3 = 1) and one row down (4 / 3 =
    // 1) from page 0.
    EXPECT_DOUBLE_EQ(r.spread_x - rects[0].spread_x, (i % 3) * cell_w);
    EXPECT_DOUBLE_EQ(r.spread_y - rects[0].spread_y, (i / 3) * cell_h);
    EXPECT_DOUBLE_EQ(r.spread_width, cell_w);
    EXPECT_DOUBLE_EQ(r.spread_height, cell_h);
    // The page may be smaller than its cell but must not stick out of it on any side.
    EXPECT_TRUE(r.x >= r.spread_x && r.x + r.width <= r.spread_x + r.spread_width && r.y >= r.spread_y &&
                r.y + r.height <= r.spread_y + r.spread_height);
    DocumentHost::PageRect one;
    ASSERT_TRUE(host.page_rect(i, &one));
    EXPECT_EQ(one.x, r.x);
    EXPECT_EQ(one.y, r.y);
  }
  // The grid is left first, so that the rectangles read next come from the page display.
  ASSERT_TRUE(host.leave_grid_layout());
  ASSERT_TRUE(host.set_page_display(true, false));
  const std::vector<DocumentHost::PageRect> facing = host.page_rects();
  ASSERT_EQ(facing.size(), 5u);
  // Without the cover alone, pairing starts at the first page: 0 with 1, then 2 starts a new
  // spread.
  EXPECT_EQ(facing[0].spread, facing[1].spread);
  EXPECT_NE(facing[1].spread, facing[2].spread);
}

TEST_F(HostPages, DisplayAndGridChangeOnlyWhenTheValueChanges) {
  VeloDocumentHost host;
  open(host, 4);
  // A narrow width still gives one column, not zero; zero is the answer without a document.
  EXPECT_EQ(host.grid_columns_for_width(100), 1);
  EXPECT_EQ(host.grid_columns_for_width(700), 4);
  EXPECT_TRUE(host.leave_grid_layout()) << "outside the grid";
  // Zero or negative column counts are refused; the grid is left through leave_grid_layout.
  EXPECT_FALSE(host.set_grid_layout(0));
  EXPECT_FALSE(host.set_grid_layout(-2));
  EXPECT_TRUE(host.set_grid_layout(3));
  // The two setters report differently: repeating a grid setting is still true, while
  // set_page_display below returns false when nothing changes. A false there does not mean
  // failure.
  EXPECT_TRUE(host.set_grid_layout(3)) << "already three columns";
  EXPECT_EQ(host.grid_layout_columns(), 3);
  EXPECT_TRUE(host.leave_grid_layout());
  EXPECT_EQ(host.grid_layout_columns(), 0);

  EXPECT_TRUE(host.set_page_display(true, true));
  EXPECT_TRUE(host.is_facing_display());
  EXPECT_FALSE(host.set_page_display(true, true)) << "no change";
  EXPECT_TRUE(host.set_page_display(true, false));
  // Pages do lie side by side now, as the shared spread below shows, yet the query is false: it
  // was true above with both flags set.
  EXPECT_FALSE(host.is_facing_display()) << "facing without the cover alone";
  const std::vector<DocumentHost::PageRect> rects = host.page_rects();
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].spread, rects[1].spread) << "facing pages share a spread";
  // The cover flag has no say in the query once facing is off.
  EXPECT_TRUE(host.set_page_display(false, true));
  EXPECT_FALSE(host.is_facing_display());
}

TEST_F(HostPages, EmptyListsAreRefusedWithoutAJournalStep) {
  VeloDocumentHost host;
  open(host, 3);
  // The operations run one after another on the same host, so a journal step left by one would
  // also fail the checks of those after it. The names go into the failure messages.
  const std::vector<std::pair<const char*, std::function<bool()>>> ops = {
      {"move_pages", [&] { return host.move_pages({}, 1); }},
      {"duplicate_pages", [&] { return host.duplicate_pages({}); }},
      {"rotate_pages", [&] { return host.rotate_pages({}, 90); }},
      {"crop_pages", [&] { return host.crop_pages({}, {5, 5, 5, 5}); }},
      {"delete_pages", [&] { return host.delete_pages({}); }},
  };
  for (const auto& [name, op] : ops) {
    EXPECT_FALSE(op()) << name;
    EXPECT_EQ(host.undo_depth(), 0) << name;
    EXPECT_FALSE(host.is_modified()) << name;
  }
}

TEST_F(HostPages, PageOperationsAreOneUndoableStepEach) {
  VeloDocumentHost host;
  open(host, 3);
  // For an existing page the entry is its turn in degrees, so 0 is a real answer; -1 stands for a
  // page past the end.
  EXPECT_EQ(host.page_order_entry(0), 0) << "not turned yet";
  ASSERT_TRUE(host.rotate_pages({0}, 90));
  EXPECT_EQ(host.page_order_entry(0), 90);
  EXPECT_EQ(host.page_order_entry(3), -1);
  ASSERT_TRUE(host.duplicate_pages({0}));
  EXPECT_EQ(host.page_count(), 4);
  ASSERT_TRUE(host.move_page(0, 3));
  ASSERT_TRUE(host.move_pages({0}, 3));
  // The page count goes 3, then 4 after the duplicate, stays 4 through both moves, and ends at 2.
  ASSERT_TRUE(host.delete_pages({0, 1}));
  EXPECT_EQ(host.page_count(), 2);
  // The largest int is a hard case for a bounds check, because adding one to it would overflow.
  EXPECT_FALSE(host.rotate_pages({std::numeric_limits<int>::max()}, 90)) << "no such page";
  // Five operations succeeded, and the refused rotation adds no step. Were the depth different,
  // the five undos below would not end at the opened state.
  EXPECT_EQ(host.undo_depth(), 5);
  for (int i = 0; i < 5; ++i) host.undo();
  EXPECT_EQ(host.page_count(), 3);
  EXPECT_EQ(host.page_order_entry(0), 0);
}

TEST_F(HostPages, RangesClampAndFilterByParity) {
  VeloDocumentHost host;
  open(host, 6);
  // First and last are page numbers counted from 1, both included, while the answer holds indexes
  // counted from 0. For 3 to 10 with parity 2, the end is cut to 6, the even numbers 4 and 6
  // remain, and the answer is 3 and 5. A start of 0 is raised to 1, a reversed range is empty and
  // not swapped, and parity 7 filters nothing.
  struct Case {
    int first, last, parity;
    std::vector<int> pages;
  };
  const Case cases[] = {
      {3, 10, 2, {3, 5}}, {5, 2, 0, {}}, {0, 2, 0, {0, 1}}, {1, 6, 1, {0, 2, 4}}, {2, 3, 7, {1, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.page_range(c.first, c.last, c.parity), c.pages) << c.first << ".." << c.last << " " << c.parity;
  }
}

TEST_F(HostPages, PicturesClampTheirScaleAndSize) {
  VeloDocumentHost host;
  open(host, 1);
  struct Case {
    int size, width, height;
  };
  // The size sets the longer side and is held between 16 and 512. Asked for 1000, the height
  // becomes 512 and the width 612 * 512 / 792 = 395.6, rounded to 396. Asked for 8, the height
  // becomes 16 and the width 12.4, rounded to 12.
  for (const Case& c : {Case{1000, 396, 512}, Case{8, 12, 16}, Case{100, 77, 100}}) {
    const std::string png = host.page_thumbnail_png(0, c.size);
    EXPECT_EQ(png_size(png), std::make_pair(c.width, c.height)) << c.size;
    const gfx::ImagePtr image = host.page_thumbnail_image(0, c.size);
    ASSERT_NE(image, nullptr) << c.size;
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
  }
  EXPECT_EQ(host.page_thumbnail_png(5, 64), "");
  EXPECT_EQ(host.page_thumbnail_image(5, 64), nullptr);
  // Reference pictures for the clamping below: a scale of zero or less must match scale 1, and a
  // small positive one such as 0.1 must match 0.25.
  const gfx::ImagePtr one = host.page_image(0, 1);
  const gfx::ImagePtr quarter = host.page_image(0, 0.25f);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(quarter, nullptr);
  for (const auto& [scale, expected] : {std::make_pair(0.0f, one), std::make_pair(-3.0f, one),
                                        std::make_pair(0.1f, quarter)}) {
    const gfx::ImagePtr image = host.page_image(0, scale);
    ASSERT_NE(image, nullptr) << scale;
    EXPECT_EQ(image->width(), expected->width()) << scale;
  }
}

TEST_F(HostPages, CropsReportTheMarginsTheyMade) {
  VeloDocumentHost host;
  open(host, 2);
  DocumentHost::CropMargins before = host.crop_margins(0);
  ASSERT_TRUE(before.ok);
  EXPECT_FALSE(before.has_crop_box);
  EXPECT_EQ(before.page_count, 2);
  // The argument counts pages from 0, the reported number from 1.
  EXPECT_EQ(before.page_number, 1);
  EXPECT_FALSE(host.crop_margins(2).ok);
  EXPECT_FALSE(host.crop_margins(-1).ok);

  double w = -1, h = -1;
  // The margins are given as top, left, bottom, right, so 20 and 40 come off the width and 10 and
  // 30 off the height: 552 by 752.
  ASSERT_TRUE(host.page_box_info(0, {10, 20, 30, 40}, &w, &h));
  EXPECT_EQ(w, 612 - 20 - 40);
  EXPECT_EQ(h, 792 - 10 - 30);
  // The call succeeds for a missing page too, and overwrites the earlier 552 and 752 with zeros.
  ASSERT_TRUE(host.page_box_info(9, {10, 20, 30, 40}, &w, &h));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  ASSERT_TRUE(host.crop_pages({1}, {10, 20, 30, 40}));
  const DocumentHost::CropMargins after = host.crop_margins(1);
  ASSERT_TRUE(after.ok);
  EXPECT_TRUE(after.has_crop_box);
  EXPECT_EQ(after.page_number, 2);
  // Four different margins, so that two swapped sides cannot go unnoticed.
  EXPECT_NEAR(after.top, 10, 1e-6);
  EXPECT_NEAR(after.left, 20, 1e-6);
  EXPECT_NEAR(after.bottom, 30, 1e-6);
  EXPECT_NEAR(after.right, 40, 1e-6);
  EXPECT_NEAR(after.cropped_width, 552, 1e-6);
  EXPECT_NEAR(after.cropped_height, 752, 1e-6);
}

TEST_F(HostPages, ImportProbeInsertAndExtract) {
  VeloDocumentHost host;
  open(host, 2);
  const std::string source = hosttest::numbered_pages(3);

  // The given name comes back even when the probe fails, and an empty file does not count as one
  // that needs a password.
  DocumentHost::ImportSource probe = host.inspect_import_source("", "none.pdf", "");
  EXPECT_FALSE(probe.ok);
  EXPECT_EQ(probe.name, "none.pdf");
  EXPECT_EQ(probe.message, "The file is empty.");
  EXPECT_FALSE(probe.needs_password);
  probe = host.inspect_import_source(source, "three.pdf", "");
  EXPECT_TRUE(probe.ok);
  EXPECT_EQ(probe.page_count, 3);
  EXPECT_FALSE(probe.encrypted);

  DocumentHost::InsertOutcome all = host.insert_pages_from_file(source, {}, 1, "");
  ASSERT_TRUE(all.ok) << all.message;
  EXPECT_EQ(all.pages_inserted, 3) << "an empty list takes every page";
  EXPECT_EQ(host.page_count(), 5);
  // The list holds indexes into the source, so 2 is its third page. Position 5 equals the current
  // page count, which appends.
  DocumentHost::InsertOutcome one = host.insert_pages_from_file(source, {2}, 5, "");
  ASSERT_TRUE(one.ok) << one.message;
  EXPECT_EQ(one.pages_inserted, 1);
  EXPECT_EQ(host.page_count(), 6);
  EXPECT_FALSE(host.insert_pages_from_file("not a pdf", {}, 0, "").ok);
  EXPECT_EQ(host.page_count(), 6);

  std::string bytes, error;
  // The empty list means the opposite of what it does for inserting: it is refused here, not read
  // as every page.
  EXPECT_FALSE(host.extract_pages({}, &bytes, &error));
  EXPECT_EQ(error, "There is nothing to extract.");
  error.clear();
  ASSERT_TRUE(host.extract_pages({0, 5}, &bytes, &error)) << error;
  // Skipping ends the test, so the checks that need no qpdf stand above this line. All that
  // follows runs the tool, including the making of the encrypted file.
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string out = file("out.pdf", bytes);
  EXPECT_EQ(run_output("qpdf --show-npages '" + out + "'"), "2\n");
  // qpdf exits with a nonzero status for warnings as well as errors, so a zero asks for more than
  // a file that merely opens.
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);

  const std::string plain = file("plain.pdf", source), locked = dir + "/locked.pdf";
  // The first password is the user's, which is needed to open the file; the second is the owner's.
  ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
  const std::string encrypted = hosttest::read_bytes(locked);
  probe = host.inspect_import_source(encrypted, "locked.pdf", "");
  EXPECT_FALSE(probe.ok);
  EXPECT_TRUE(probe.needs_password);
  EXPECT_FALSE(probe.message.empty());
  probe = host.inspect_import_source(encrypted, "locked.pdf", "secret");
  EXPECT_TRUE(probe.ok) << probe.message;
  EXPECT_TRUE(probe.encrypted);
  // Inserting asks for the password on its own: the probe's success just before does not carry
  // over.
  DocumentHost::InsertOutcome refused = host.insert_pages_from_file(encrypted, {}, 0, "");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.needs_password);
  DocumentHost::InsertOutcome opened = host.insert_pages_from_file(encrypted, {}, 0, "secret");
  ASSERT_TRUE(opened.ok) << opened.message;
  // Six pages and the three of the opened source; the refused attempt added none.
  EXPECT_EQ(host.page_count(), 9);
}

}  // namespace

// One page's rectangle, as the canvas asks it page by page, is that page's in the list of every
// page's: through turns that change sizes mid-run, in one column, facing with and without the
// cover alone, and in the grid; nothing past either end.
TEST_F(HostPages, OnePagesRectIsItsOwnInTheListOfEveryPage) {
  VeloDocumentHost host;
  open(host, 7);
  // Turned pages at the start, in the middle and at the end vary the widths and heights that the
  // later positions build on.
  ASSERT_TRUE(host.rotate_pages({0, 3}, 90));
  ASSERT_TRUE(host.rotate_pages({6}, 270));
  struct Layout {
    const char* name;
    std::function<void()> apply;
  };
  // The grid comes last because none of these entries leaves it.
  const Layout layouts[] = {
      {"one column", [&] { host.set_page_display(false, false); }},
      {"facing", [&] { host.set_page_display(true, false); }},
      {"facing, cover alone", [&] { host.set_page_display(true, true); }},
      {"grid of three", [&] { host.set_grid_layout(3); }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    layout.apply();
    const std::vector<DocumentHost::PageRect> rects = host.page_rects();
    ASSERT_EQ(rects.size(), 7u);
    for (int i = 0; i < 7; ++i) {
      const DocumentHost::PageRect& want = rects[std::size_t(i)];
      DocumentHost::PageRect got;
      ASSERT_TRUE(host.page_rect(i, &got)) << "page " << i;
      // Compared exactly, without a tolerance: both calls have to arrive at the very same doubles.
      EXPECT_EQ(got.x, want.x) << "page " << i;
      EXPECT_EQ(got.y, want.y) << "page " << i;
      EXPECT_EQ(got.width, want.width) << "page " << i;
      EXPECT_EQ(got.height, want.height) << "page " << i;
      EXPECT_EQ(got.id, want.id) << "page " << i;
    }
    EXPECT_GT(rects[0].width, rects[1].width) << "the turned first page lies on its side";
    DocumentHost::PageRect none;
    EXPECT_FALSE(host.page_rect(-1, &none));
    EXPECT_FALSE(host.page_rect(7, &none));
  }
}

// The boxes the grid lays out from are page_rects' own, page for page, in every layout and after
// each kind of page edit and its undo.
TEST_F(HostPages, EveryPagesBoxIsItsRectWithoutTheNames) {
  VeloDocumentHost host;
  open(host, 6);
  struct Step {
    const char* name;
    std::function<bool()> apply;
  };
  // The steps build on one another in the same document, and each is checked in all the layouts
  // before the next. The page counts run 6, 6, 5, 6, 6, 6; the undo takes back only the move.
  const Step steps[] = {
      {"opened", [] { return true; }},
      {"turned", [&] { return host.rotate_pages({0, 4}, 90); }},
      {"deleted", [&] { return host.delete_pages({2}); }},
      {"blank inserted", [&] { return host.insert_blank_page(1, 300, 900); }},
      {"moved", [&] { return host.move_pages({0}, 4); }},
      {"undone", [&] { host.undo(); return true; }},
  };
  // Each round ends in the grid, so the two page displays have to leave it first. Otherwise the
  // next step's checks would start from the wrong layout.
  const std::function<void()> layouts[] = {
      [&] { host.leave_grid_layout(); host.set_page_display(false, false); },
      [&] { host.leave_grid_layout(); host.set_page_display(true, true); },
      [&] { host.set_grid_layout(3); },
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.apply()) << step.name;
    for (std::size_t l = 0; l < std::size(layouts); ++l) {
      SCOPED_TRACE(std::string(step.name) + ", layout " + std::to_string(l));
      layouts[l]();
      const std::vector<DocumentHost::PageRect> rects = host.page_rects();
      const std::vector<DocumentHost::PageBox> boxes = host.page_boxes();
      ASSERT_EQ(boxes.size(), rects.size());
      ASSERT_EQ(int(boxes.size()), host.page_count());
      for (std::size_t i = 0; i < rects.size(); ++i) {
        const DocumentHost::PageRect& r = rects[i];
        const DocumentHost::PageBox& b = boxes[i];
        // Comparing whole arrays checks the page's rectangle and its spread's together and
        // exactly.
        EXPECT_EQ((std::array<double, 8>{b.x, b.y, b.width, b.height, b.spread_x, b.spread_y, b.spread_width,
                                         b.spread_height}),
                  (std::array<double, 8>{r.x, r.y, r.width, r.height, r.spread_x, r.spread_y, r.spread_width,
                                         r.spread_height}))
            << "page " << i;
      }
    }
  }
}
