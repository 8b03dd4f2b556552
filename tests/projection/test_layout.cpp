/*
 * Checks where pages land on the canvas and what the layout queries answer. Pages builds documents
 * in memory; layout_pages turns their records into placements, and layout_rows, row_rects,
 * placement_at_point and insertion_position are then asked about those placements. Small cases
 * compare against sums worked by hand, with 90 units of margin round a page and so 180 between
 * neighbours in a column. Larger cases compare against a slower reference instead: a scan of every
 * slot, or a whole layout. The relayout test needs placements taken before the edit, since they
 * are the input that relayout_pages starts from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "projection/layout.h"
#include "projection_test_util.h"

namespace {

// A document of pages with the given sizes and no file behind it.
struct Pages {
  pdfm::Doc doc;
  void add(double w, double h, int rotation = 0) {
    pdfm::PageRec rec;
    rec.media_box = {0, 0, w, h};
    rec.rotation = rotation;
    rec.update_size();
    rec.rotation = rotation;
    // The index is taken before the record is pushed, so it names the record about to be added.
    // Swapping the two pushes would make each entry point one past its page.
    doc.model.page_order.push_back(static_cast<int32_t>(doc.model.pages.size()));
    doc.model.pages.push_back(rec);
  }
};

}  // namespace

TEST(Layout, OneColumnCentresOnTheWidestPage) {
  Pages p;
  p.add(612, 792);
  p.add(300, 400);
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutColumn, 6);
  ASSERT_EQ(pl.size(), 2u);
  EXPECT_EQ(pl[0].x, 0);
  EXPECT_EQ(pl[0].y, 0);
  // The narrower page is centred on the 612 wide one: (612 - 300) / 2 = 156.
  EXPECT_EQ(pl[1].x, 156);
  EXPECT_EQ(pl[1].y, 792 + 180);
  // A column slot reaches 612, the widest page's width, past both sides of its own page. Page 1
  // starts at 156, so its slot runs from 156 - 612 = -456 to 156 + 300 + 612 = 1068.
  EXPECT_EQ(pl[0].slot_x, -612);
  EXPECT_EQ(pl[0].slot_x + pl[0].slot_width, 1224);
  EXPECT_EQ(pl[1].slot_x, -456);
  EXPECT_EQ(pl[1].slot_x + pl[1].slot_width, 1068);
  // Half of the 180 gap belongs to the page above it and half to the page below, so slots touch
  // without a hole: the first runs from -90 to 882.
  EXPECT_EQ(pl[0].slot_y, -90);
  EXPECT_EQ(pl[0].slot_height, 792 + 180);
  EXPECT_EQ(pl[1].position, 1);
}

TEST(Layout, DeletedPagesAreSkippedAndEmptyLayoutsAnswerSafely) {
  Pages p;
  p.add(612, 792);
  // The page stays listed in page_order; the mark on its record alone must keep it out of the
  // layout.
  p.doc.model.pages[0].tombstone = true;
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutColumn, 6);
  EXPECT_TRUE(pl.empty());
  // With no placements the only place to insert is position 0, while a hit test has no page to
  // name and gives -1.
  EXPECT_EQ(pdfp::insertion_position(pl, 10, 10), 0);
  EXPECT_EQ(pdfp::placement_at_point(pl, 10, 10), -1);
}

TEST(Layout, FacingPagesWithACover) {
  Pages p;
  p.add(612, 792);
  p.add(500, 700);
  p.add(612, 800);
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutCover, 6);
  // The spine is at x = 0. The cover sits to its right, and with no left neighbour its slot also
  // takes the 90 margin on the left.
  EXPECT_EQ(pl[0].x, 0);
  EXPECT_EQ(pl[0].slot_x, -90);
  // A left page ends at the spine, so its x is minus its own width, here -500, whatever the width
  // of the page facing it.
  EXPECT_EQ(pl[1].x, -500);
  EXPECT_EQ(pl[2].x, 0);
  EXPECT_EQ(pl[1].y, 792 + 180);
  EXPECT_EQ(pl[2].y, pl[1].y);
  // Slots in a row share the height of the tallest page: page 1 is 700 high but gets 800 + 180
  // because page 2 is 800 high.
  EXPECT_EQ(pl[1].slot_height, 800 + 180);
  const auto rows = pdfp::layout_rows(pl);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<int>{0}));
  EXPECT_EQ(rows[1], (std::vector<int>{1, 2}));
  const auto rects = pdfp::row_rects(pl);
  // The row joins its slots: from -500 - 90 = -590 on the left to 612 + 90 = 702 on the right,
  // 1292 wide in all.
  EXPECT_EQ(rects[1].x, -590);
  EXPECT_EQ(rects[1].width, 590 + 612 + 90);
}

TEST(Layout, FacingPagesWithoutACoverLeaveAnOddLastPageLeft) {
  Pages p;
  for (int i = 0; i < 3; ++i) p.add(612, 792);
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutFacing, 6);
  EXPECT_EQ(pl[0].x, -612);
  EXPECT_EQ(pl[1].x, 0);
  EXPECT_EQ(pl[2].x, -612);
  // A page alone in its row has margin on both sides. In a full pair the side at the spine has
  // none, so page 0 gets only 612 + 90.
  EXPECT_EQ(pl[2].slot_width, 612 + 180);
  EXPECT_EQ(pl[0].slot_width, 612 + 90);
  // Dropping right of the spine's middle on the second row inserts after its page.
  EXPECT_EQ(pdfp::insertion_position(pl, 500, pl[2].y + 10), 3);
  // On the first row -600 is left of page 0's middle at -306, so the drop goes before it. In the
  // next check 400 is past page 1's middle at 306, so it goes after that page, at position 2.
  EXPECT_EQ(pdfp::insertion_position(pl, -600, 5), 0);
  EXPECT_EQ(pdfp::insertion_position(pl, 400, 5), 2);
}

TEST(Layout, GridCellsAndColumns) {
  Pages p;
  for (int i = 0; i < 5; ++i) p.add(i == 4 ? 300 : 612, 792);
  // A column count of zero or less must act as a single column, which shows as y growing from each
  // page to the next.
  for (int param : {0, -3}) {
    const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutGrid, param);
    for (size_t i = 1; i < pl.size(); ++i) EXPECT_GT(pl[i].y, pl[i - 1].y);
  }
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutGrid, 2);
  // A cell is the largest page plus margins, 612 + 180 by 792 + 180. Page 3 is in the second
  // column of the second row, so its slot starts one cell across and one down.
  EXPECT_EQ(pl[3].slot_x, 792);
  EXPECT_EQ(pl[3].slot_y, 972);
  // The 300 wide page is centred in its 792 wide cell, at 246. Unlike in a column, x = 0 is here
  // the edge of the first cell and not of a page.
  EXPECT_EQ(pl[4].x, (792 - 300) / 2.0);
  EXPECT_EQ(pl[4].y, 2 * 972 + 90);
  EXPECT_EQ(pdfp::layout_rows(pl).size(), 3u);
  const auto cell = pdfp::grid_cell_size(p.doc);
  EXPECT_EQ(cell.first, 792);
  EXPECT_EQ(cell.second, 972);
  // Only whole columns count: 1000 / 174 is about 5.7 and gives 5. The result is held between 1
  // and 4096, and a zero cell width gives 1 instead of a division by zero.
  EXPECT_EQ(pdfp::columns_for_width(1000, 174), 5);
  EXPECT_EQ(pdfp::columns_for_width(100, 174), 1);
  EXPECT_EQ(pdfp::columns_for_width(1e12, 174), 4096);
  EXPECT_EQ(pdfp::columns_for_width(1000, 0), 1);
}

TEST(Layout, HitTestsIncludeEdgesAndPreferEarlierSlots) {
  Pages p;
  p.add(612, 792);
  p.add(612, 792);
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutColumn, 6);
  // The right edge of the first slot, 612 + 612 = 1224, still counts as inside.
  EXPECT_EQ(pdfp::placement_at_point(pl, pl[0].slot_x + pl[0].slot_width, 0), 0);
  // The slots meet at y = 792 + 90: the point on the shared edge belongs to the first page.
  EXPECT_EQ(pdfp::placement_at_point(pl, 0, 792 + 90), 0);
  EXPECT_EQ(pdfp::placement_at_point(pl, 0, 792 + 91), 1);
  EXPECT_EQ(pdfp::placement_at_point(pl, 5000, 0), -1);
}

// The hit test against a plain scan of every slot, over each layout of pages of mixed sizes and
// turns, at every slot's edges, corners and middle, just inside and outside each, and between.
TEST(Layout, HitTestsFindWhatAScanOfEverySlotFinds) {
  // Gives the lowest index whose slot holds the point, edges included, so a shared edge goes to
  // the earlier page. Slots without area never match.
  const auto scan = [](const std::vector<pdfp::PagePlacement>& pl, double x, double y) {
    for (size_t i = 0; i < pl.size(); ++i) {
      const pdfp::PagePlacement& p = pl[i];
      if (p.slot_width > 0 && p.slot_height > 0 && x >= p.slot_x && x <= p.slot_x + p.slot_width &&
          y >= p.slot_y && y <= p.slot_y + p.slot_height)
        return static_cast<int>(i);
    }
    return -1;
  };
  Pages p;
  const double sizes[][3] = {{612, 792, 0}, {300, 400, 0},  {612, 792, 90}, {842, 595, 0},
                             {200, 1400, 0}, {612, 792, 0}, {1, 1, 0},      {500, 700, 270}};
  // Four rounds make 32 pages, which leaves a short last row in the grids of 3 and 7 columns and a
  // lone last page in the cover layout.
  for (int round = 0; round < 4; ++round)
    for (const auto& s : sizes) p.add(s[0], s[1], static_cast<int>(s[2]));
  const struct {
    int32_t mode, param;
  } layouts[] = {{pdfp::kLayoutColumn, 6}, {pdfp::kLayoutFacing, 6}, {pdfp::kLayoutCover, 6},
                 {pdfp::kLayoutGrid, 1},   {pdfp::kLayoutGrid, 3},   {pdfp::kLayoutGrid, 7}};
  for (const auto& layout : layouts) {
    const auto pl = pdfp::layout_pages(p.doc, layout.mode, layout.param);
    ASSERT_EQ(pl.size(), p.doc.model.pages.size());
    std::vector<double> xs, ys;
    for (const pdfp::PagePlacement& q : pl) {
      // The page's own left and right edges are probed besides those of its slot, so that a search
      // using the page box in place of the slot would show.
      for (double x : {q.slot_x, q.slot_x + q.slot_width / 2, q.slot_x + q.slot_width, q.x, q.x + q.width})
        for (double d : {-0.5, 0.0, 0.5}) xs.push_back(x + d);
      for (double y : {q.slot_y, q.slot_y + q.slot_height / 2, q.slot_y + q.slot_height})
        for (double d : {-0.5, 0.0, 0.5}) ys.push_back(y + d);
    }
    // Neighbours share many edges. Sorting first is needed because unique drops only equal values
    // that are next to each other.
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    int hits = 0;
    for (double y : ys)
      for (double x : xs) {
        const int expected = scan(pl, x, y);
        ASSERT_EQ(pdfp::placement_at_point(pl, x, y), expected)
            << "layout " << layout.mode << "/" << layout.param << " at " << x << "," << y;
        hits += expected >= 0;
      }
    // The probes reach every slot, not only the space around them.
    EXPECT_GE(hits, static_cast<int>(pl.size()));
  }
}

TEST(Layout, PageMatrices) {
  Pages p;
  p.add(612, 792, 90);
  // The box moves off the origin but stays 612 by 792, so the size worked out in add still holds
  // without another update_size.
  p.doc.model.pages[0].media_box = {10, 20, 622, 812};
  const auto pl = pdfp::layout_pages(p.doc, pdfp::kLayoutColumn, 6);
  EXPECT_EQ(pl[0].width, 792);
  EXPECT_EQ(pl[0].height, 612);
  // With a quarter turn x comes from y and y from x: the corner (10, 20) maps to (20 - 20, 10 -
  // 10), the origin.
  EXPECT_EQ(pdfp::page_matrix(p.doc, 0), (svgscene::Mat3{0, 1, 1, 0, -20, -10}));
  const struct {
    int rotation;
    svgscene::Mat3 m;
  } cases[] = {{0, {1, 0, 0, -1, -10, 812}},
               {180, {-1, 0, 0, 1, 622, -20}},
               {270, {0, -1, -1, 0, 812, 622}}};
  for (const auto& c : cases) {
    // Only the rotation changes, without update_size, so page_matrix has to follow the record's
    // current rotation.
    p.doc.model.pages[0].rotation = c.rotation;
    EXPECT_EQ(pdfp::page_matrix(p.doc, 0), c.m) << c.rotation;
  }
  // The drawn box is the crop box when the page has one, as the renderer draws it.
  p.doc.model.pages[0].rotation = 0;
  p.doc.model.pages[0].has_crop_box = true;
  p.doc.model.pages[0].crop_box = {100, 100, 300, 400};
  EXPECT_EQ(pdfp::page_matrix(p.doc, 0), (svgscene::Mat3{1, 0, 0, -1, -100, 400}));
  // An index past the last page gives the default matrix.
  EXPECT_EQ(pdfp::page_matrix(p.doc, 5), svgscene::Mat3{});
  // Each rotation maps the box onto (0, 0)-(w, h).
  for (int rot : {0, 90, 180, 270}) {
    p.doc.model.pages[0].rotation = rot;
    const svgscene::Mat3 m = pdfp::page_matrix(p.doc, 0);
    // The crop box is 200 by 300, so at 90 and 270 the expected size is 300 by 200. Checking the
    // extremes of all four corners catches a wrong offset as well as a wrong scale.
    const auto [w, h] = pdfp::page_display_size(p.doc.model.pages[0]);
    double xs[4], ys[4];
    const double cx[4] = {100, 300, 100, 300}, cy[4] = {100, 100, 400, 400};
    for (int i = 0; i < 4; ++i) {
      xs[i] = m.map_x(cx[i], cy[i]);
      ys[i] = m.map_y(cx[i], cy[i]);
    }
    EXPECT_EQ(*std::min_element(xs, xs + 4), 0) << rot;
    EXPECT_EQ(*std::max_element(xs, xs + 4), w) << rot;
    EXPECT_EQ(*std::min_element(ys, ys + 4), 0) << rot;
    EXPECT_EQ(*std::max_element(ys, ys + 4), h) << rot;
  }
}

namespace {

void expect_same_placements(const std::vector<pdfp::PagePlacement>& got, const std::vector<pdfp::PagePlacement>& want) {
  // This stops the helper before the loop could index past the end of a shorter result; the
  // calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const pdfp::PagePlacement &a = got[i], &b = want[i];
    // Values are compared exactly, with no tolerance. Rotation is included because a half turn
    // leaves the width and height as they were and would otherwise go unnoticed.
    EXPECT_TRUE(a.page == b.page && a.position == b.position && a.x == b.x && a.y == b.y && a.width == b.width &&
                a.height == b.height && a.slot_x == b.slot_x && a.slot_y == b.slot_y &&
                a.slot_width == b.slot_width && a.slot_height == b.slot_height && a.rotation == b.rotation)
        << "placement " << i << " of page " << b.page;
  }
}

// A page record made again as the page operations make one: the size follows the turn.
void turn(pdfm::PageRec& rec, int degrees) {
  // Keeps the angle in 0 to 359 for negative turns too: 270 + 90 gives 0, and 0 - 90 gives 270.
  rec.rotation = ((rec.rotation + degrees) % 360 + 360) % 360;
  rec.update_size();
}

}  // namespace

// Laid out again from the last layout after an edit (only the pages it names measured, the
// rest placed from their sizes), the pages lie exactly where a whole layout puts them, in every
// mode, on a real book and on pages of mixed sizes; an edit that changes the order or the count
// of the pages is laid out whole.
TEST(Layout, ALayoutAfterAnEditIsTheWholeLayout) {
  struct Edit {
    const char* name;
    // Changes the records and gives the pages it names.
    std::vector<int32_t> (*apply)(pdfm::Doc&);
    // True when the order or count of pages changes; relayout_pages must then report every page as
    // measured, and otherwise just the named ones.
    bool reorders;
  };
  const Edit edits[] = {
      {"nothing", [](pdfm::Doc&) { return std::vector<int32_t>{}; }, false},
      {"a page turned", [](pdfm::Doc& d) { turn(d.model.pages[1], 90); return std::vector<int32_t>{1}; }, false},
      {"the first page turned", [](pdfm::Doc& d) { turn(d.model.pages[0], 270); return std::vector<int32_t>{0}; },
       false},
      {"a page turned upside down", [](pdfm::Doc& d) { turn(d.model.pages[2], 180); return std::vector<int32_t>{2}; },
       false},
      {"pages turned far apart",
       [](pdfm::Doc& d) {
         // Needs a document of more than four pages, or last would be page 3 and be turned and
         // named twice. With the five mixed pages the last one goes from 200 to 1200 wide and
         // becomes the widest, so pages the edit does not name may have to move in a column.
         const int32_t last = int32_t(d.model.pages.size()) - 1;
         for (int32_t p : {0, 3, last}) turn(d.model.pages[size_t(p)], 90);
         // The names are out of order on purpose of coverage: relayout_pages may not rely on a
         // sorted list.
         return std::vector<int32_t>{last, 0, 3};
       },
       false},
      {"a page cropped",
       [](pdfm::Doc& d) {
         pdfm::PageRec& r = d.model.pages[3];
         r.crop_box = {r.media_box[0] + 40, r.media_box[1] + 25, r.media_box[2] - 100, r.media_box[3] - 10};
         r.has_crop_box = true;
         return std::vector<int32_t>{3};
       },
       false},
      {"the last page cropped and turned",
       [](pdfm::Doc& d) {
         pdfm::PageRec& r = d.model.pages.back();
         r.crop_box = {r.media_box[0], r.media_box[1], r.media_box[2] + 500, r.media_box[3]};
         r.has_crop_box = true;
         turn(r, 90);
         return std::vector<int32_t>{int32_t(d.model.pages.size()) - 1};
       },
       false},
      {"a page inserted",
       [](pdfm::Doc& d) {
         pdfm::PageRec r;
         r.media_box = {0, 0, 300, 1000};
         r.update_size();
         d.model.pages.push_back(r);
         const int32_t made = int32_t(d.model.pages.size()) - 1;
         // The record goes at the end of pages but third in the order, so page index and position
         // differ: five pages become 0, 1, 5, 2, 3, 4.
         d.model.page_order.insert(d.model.page_order.begin() + 2, made);
         return std::vector<int32_t>{made};
       },
       true},
      {"a page deleted",
       [](pdfm::Doc& d) {
         d.model.pages[1].tombstone = true;
         return std::vector<int32_t>{1};
       },
       true},
      {"a page deleted as the journal deletes it",
       [](pdfm::Doc& d) {
         d.model.pages[2].tombstone = true;
         d.model.page_order.erase(d.model.page_order.begin() + 2);
         // Nothing is named, so the change has to be noticed from the order itself, as with the
         // moved page below.
         return std::vector<int32_t>{};
       },
       true},
      {"a page moved",
       [](pdfm::Doc& d) {
         std::swap(d.model.page_order[0], d.model.page_order[3]);
         return std::vector<int32_t>{};
       },
       true},
  };
  struct Mode {
    int32_t mode, param;
  };
  const Mode modes[] = {{pdfp::kLayoutColumn, 6}, {pdfp::kLayoutFacing, 6}, {pdfp::kLayoutCover, 6},
                        {pdfp::kLayoutGrid, 4}, {pdfp::kLayoutGrid, 1}};
  // The documents: a real book (its pages alike), and five pages of mixed sizes and turns.
  std::vector<std::function<std::unique_ptr<pdfm::Doc>()>> documents;
  if (projtest::corpus_present())
    documents.push_back([] {
      std::string bytes;
      EXPECT_TRUE(testshell::read_file(projtest::corpus("tracemonkey.pdf"), &bytes));
      return projtest::open_bytes(bytes);
    });
  documents.push_back([] {
    auto d = std::make_unique<pdfm::Doc>();
    const double sizes[][3] = {{612, 792, 0}, {300, 400, 90}, {842, 595, 0}, {612, 792, 270}, {200, 1200, 0}};
    for (const auto& s : sizes) {
      pdfm::PageRec rec;
      rec.media_box = {0, 0, s[0], s[1]};
      rec.rotation = int32_t(s[2]);
      rec.update_size();
      d->model.page_order.push_back(int32_t(d->model.pages.size()));
      d->model.pages.push_back(rec);
    }
    return d;
  });
  for (size_t k = 0; k < documents.size(); ++k)
    for (const Mode& m : modes)
      for (const Edit& e : edits) {
        SCOPED_TRACE(testing::Message() << "document " << k << ", mode " << m.mode << " (" << m.param << "), "
                                        << e.name);
        std::unique_ptr<pdfm::Doc> doc = documents[k]();
        const std::vector<pdfp::PagePlacement> before = pdfp::layout_pages(*doc, m.mode, m.param);
        const std::vector<int32_t> named = e.apply(*doc);
        // Starts at a value no page count reaches, so a call that never writes it fails the check
        // below.
        size_t measured = SIZE_MAX;
        const std::vector<pdfp::PagePlacement> got =
            pdfp::relayout_pages(*doc, m.mode, m.param, before, named, &measured);
        const std::vector<pdfp::PagePlacement> want = pdfp::layout_pages(*doc, m.mode, m.param);
        expect_same_placements(got, want);
        EXPECT_EQ(measured, e.reorders ? want.size() : named.size());
        // From another mode's placements (the display changed with the edit) the same.
        const Mode& other = modes[(size_t(&m - modes) + 1) % std::size(modes)];
        // A fresh document is needed because the other mode's placements must also come from
        // before the edit. The same edit then leads to the same records, so named and want from
        // above still apply.
        std::unique_ptr<pdfm::Doc> again = documents[k]();
        const std::vector<pdfp::PagePlacement> elsewhere = pdfp::layout_pages(*again, other.mode, other.param);
        e.apply(*again);
        expect_same_placements(pdfp::relayout_pages(*again, m.mode, m.param, elsewhere, named), want);
      }
}
