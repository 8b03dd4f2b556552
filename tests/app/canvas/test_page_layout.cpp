// The page canvas's layout by runs of pages alike, against the page-by-page walk it replaced
// (kept here as the reference): every mode, cover, zoom and a table of mixed sizes and turns
// place every page where the walk did, and the lookups (page at a point, the nearest page, the
// maps between view and layout, the current page) answer as a search over every page does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "canvas_fixture.h"

using canvastest::page;
using veloui::CanvasPageSize;
using veloui::PageCanvas;

namespace {

struct Place {
  int page;
  double x0, y0, x1, y1;
};

struct Reference {
  std::vector<Place> places;
  double width = 0, height = 0;
};

CanvasPageSize turned(CanvasPageSize s) {
  const int r = ((s.rotation % 360) + 360) % 360;
  if (r == 90 || r == 270) std::swap(s.width, s.height);
  return s;
}

// Page by page, as the canvas laid out before.
Reference walk(const std::vector<CanvasPageSize>& pages, int mode, bool cover, double zoom) {
  Reference out;
  const double sc = zoom / 100;
  const int count = int(pages.size());
  if (mode != PageCanvas::kFacing) {
    double y = 16, widest = 0;
    for (int i = 0; i < count; ++i) {
      const CanvasPageSize s = turned(pages[size_t(i)]);
      const double w = s.width * sc, h = s.height * sc;
      out.places.push_back(Place{i, 0, y, w, y + h});
      widest = std::max(widest, w);
      y += h + 12;
    }
    out.width = widest + 32;
    out.height = out.places.back().y1 + 16;
    for (Place& p : out.places) {
      const double w = p.x1 - p.x0, x0 = (out.width - w) / 2;
      p.x0 = x0;
      p.x1 = x0 + w;
    }
    return out;
  }
  double top = 16, widest = 0, bottom = 0;
  int i = 0;
  if (cover) {
    const CanvasPageSize s = turned(pages[0]);
    const double w = s.width * sc, h = s.height * sc;
    out.places.push_back(Place{0, 0, top, w, top + h});
    widest = 2 * w + 6;
    bottom = top + h;
    top = bottom + 12;
    i = 1;
  }
  for (; i < count; i += 2) {
    const CanvasPageSize l = turned(pages[size_t(i)]);
    const double lw = l.width * sc, lh = l.height * sc;
    out.places.push_back(Place{i, 0, top, lw, top + lh});
    double row_width = lw, row_height = lh;
    if (i + 1 < count) {
      const CanvasPageSize r = turned(pages[size_t(i + 1)]);
      const double rw = r.width * sc, rh = r.height * sc, x = lw + 6;
      out.places.push_back(Place{i + 1, x, top, x + rw, top + rh});
      row_width = x + rw;
      row_height = std::max(lh, rh);
    }
    widest = std::max(widest, row_width);
    bottom = top + row_height;
    top = bottom + 12;
  }
  out.width = widest + 32;
  out.height = bottom + 16;
  for (Place& p : out.places) {
    p.x0 += 16;
    p.x1 += 16;
  }
  return out;
}

double d2(double x, double y, const Place& p) {
  const double dx = x < p.x0 ? p.x0 - x : (x > p.x1 ? x - p.x1 : 0);
  const double dy = y < p.y0 ? p.y0 - y : (y > p.y1 ? y - p.y1 : 0);
  return dx * dx + dy * dy;
}

// Runs of one size broken by odd pages, turned pages and a run of two, so that facing rows
// straddle runs, both with and without the cover.
std::vector<CanvasPageSize> mixed_book() {
  std::vector<CanvasPageSize> pages;
  for (int i = 0; i < 9; ++i) pages.push_back(page(612, 792));
  pages.push_back(page(612, 792, 90));
  pages.push_back(page(300, 400));
  for (int i = 0; i < 4; ++i) pages.push_back(page(612, 792));
  pages.push_back(page(1190, 842));
  pages.push_back(page(1190, 842));
  pages.push_back(page(612, 792, 270));
  for (int i = 0; i < 7; ++i) pages.push_back(page(595, 842));
  pages.push_back(page(100, 3000));
  pages.push_back(page(595, 842, 180));
  return pages;
}

const double kNear = 1e-6;

}  // namespace

TEST(PageCanvasRuns, EveryModeCoverAndZoomPlacesThePagesAsThePageWalk) {
  const std::vector<std::vector<CanvasPageSize>> books = {
      mixed_book(), {page(612, 792)}, {page(612, 792), page(300, 400)}, {page(612, 792, 90), page(612, 792, 90)},
      {page(300, 400), page(612, 792), page(612, 792)}};
  for (size_t b = 0; b < books.size(); ++b)
    for (int mode : {int(PageCanvas::kSingle), int(PageCanvas::kContinuous), int(PageCanvas::kFacing)})
      for (bool cover : {false, true})
        for (double zoom : {6.0, 33.3, 100.0, 175.0, 1600.0}) {
          if (cover && mode != PageCanvas::kFacing) continue;
          SCOPED_TRACE("book " + std::to_string(b) + ", mode " + std::to_string(mode) + (cover ? ", cover" : "") +
                       ", zoom " + std::to_string(zoom));
          PageCanvas c;
          canvastest::bind(c, books[b]);
          c.display_mode = mode;
          c.facing_cover = cover;
          c.zoom = zoom;
          c.layout();
          const Reference want = walk(books[b], mode, cover, zoom);
          ASSERT_EQ(c.placements.size(), int(want.places.size()));
          EXPECT_NEAR(c.content_width, want.width, kNear * want.width);
          EXPECT_NEAR(c.content_height, want.height, kNear * want.height);
          for (const Place& w : want.places) {
            const PageCanvas::Placement p = c.placements.at(w.page);
            EXPECT_EQ(p.page, w.page);
            const double tolerance = kNear * want.height;
            EXPECT_NEAR(p.x0, w.x0, tolerance) << "page " << w.page;
            EXPECT_NEAR(p.y0, w.y0, tolerance) << "page " << w.page;
            EXPECT_NEAR(p.x1, w.x1, tolerance) << "page " << w.page;
            EXPECT_NEAR(p.y1, w.y1, tolerance) << "page " << w.page;
          }
          EXPECT_EQ(c.placements.at(int(want.places.size())).page, -1);
          EXPECT_EQ(c.placements.at(-1).page, -1);
        }
}

// Points over pages, in the gaps, beside narrow pages and far outside: the first page holding
// the point, the nearest shown page (first on ties) through view_to_doc, back through
// doc_to_view, and the current page after a scroll, each as a search over every page finds it.
TEST(PageCanvasRuns, LookupsAnswerAsASearchOverEveryPage) {
  const std::vector<CanvasPageSize> book = mixed_book();
  for (int mode : {int(PageCanvas::kSingle), int(PageCanvas::kContinuous), int(PageCanvas::kFacing)})
    for (bool cover : {false, true})
      for (double zoom : {25.0, 100.0, 310.0}) {
        if (cover && mode != PageCanvas::kFacing) continue;
        SCOPED_TRACE("mode " + std::to_string(mode) + (cover ? ", cover" : "") + ", zoom " + std::to_string(zoom));
        PageCanvas c;
        canvastest::bind(c, book);
        c.display_mode = mode;
        c.facing_cover = cover;
        c.zoom = zoom;
        c.set_viewport(0, 0, 900, 700);
        c.layout();
        c.current_page = 13;
        const Reference want = walk(book, mode, cover, zoom);
        const std::vector<veloui::CanvasPageRect> bands = canvastest::column_rects(book);
        for (double scroll : {0.0, 0.37 * want.height, want.height - 300})
          for (double fx : {-0.5, 0.0, 0.13, 0.5, 0.71, 1.0, 1.6})
            for (double fy : {-0.2, 0.0, 0.05, 0.31, 0.5, 0.77, 0.99, 1.3}) {
              c.scroll_to(0, scroll);
              c.current_page = 13;  // the one page single mode shows
              const double x = fx * 900, y = fy * 700;
              const double cx = x - c.origin_x, cy = y - c.origin_y;
              // page_at: the first shown page holding the point.
              int holding = -1;
              for (const Place& p : want.places) {
                if (mode == PageCanvas::kSingle && p.page != c.current_page) continue;
                if (cx >= p.x0 && cx < p.x1 && cy >= p.y0 && cy < p.y1) {
                  holding = p.page;
                  break;
                }
              }
              EXPECT_EQ(c.page_at(x, y), holding) << x << "," << y;
              // view_to_doc: the nearest shown page, its band's point.
              int nearest = -1;
              double best = std::numeric_limits<double>::infinity();
              for (const Place& p : want.places) {
                if (mode == PageCanvas::kSingle && p.page != c.current_page) continue;
                const double d = d2(cx, cy, p);
                if (d < best) {
                  best = d;
                  nearest = p.page;
                }
              }
              ASSERT_GE(nearest, 0);
              const Place& n = want.places[size_t(std::find_if(want.places.begin(), want.places.end(), [&](const Place& p) {
                                                    return p.page == nearest;
                                                  }) - want.places.begin())];
              const veloui::ViewPoint doc = c.view_to_doc(x, y);
              const veloui::CanvasPageRect& band = bands[size_t(nearest)];
              EXPECT_NEAR(doc.x, (cx - n.x0) / (zoom / 100) + band.x, 1e-6) << x << "," << y;
              EXPECT_NEAR(doc.y, (cy - n.y0) / (zoom / 100) + band.y, 1e-6) << x << "," << y;
              // doc_to_view: the nearest band to the layout point (first on ties), back in the view.
              int chosen = -1;
              best = std::numeric_limits<double>::infinity();
              for (int i = 0; i < int(bands.size()); ++i) {
                if (mode == PageCanvas::kSingle && i != c.current_page) continue;
                const Place r{i, bands[size_t(i)].x, bands[size_t(i)].y, bands[size_t(i)].x + bands[size_t(i)].width,
                              bands[size_t(i)].y + bands[size_t(i)].height};
                const double d = d2(doc.x, doc.y, r);
                if (d < best) {
                  best = d;
                  chosen = i;
                }
              }
              const veloui::ViewPoint back = c.doc_to_view(doc.x, doc.y);
              const Place& cp = want.places[size_t(std::find_if(want.places.begin(), want.places.end(), [&](const Place& p) {
                                                     return p.page == chosen;
                                                   }) - want.places.begin())];
              EXPECT_NEAR(back.x, cp.x0 + c.origin_x + (doc.x - bands[size_t(chosen)].x) * (zoom / 100), 1e-6);
              EXPECT_NEAR(back.y, cp.y0 + c.origin_y + (doc.y - bands[size_t(chosen)].y) * (zoom / 100), 1e-6);
            }
        // update_current_page: the page whose middle is nearest the view's middle.
        for (double scroll : {0.0, 0.21 * want.height, 0.5 * want.height, 0.93 * want.height}) {
          c.scroll_to(0, scroll);
          const int before = c.current_page;
          c.update_current_page();
          const double target = c.scroll_y + 350, across = 450 - c.origin_x;
          double best = std::numeric_limits<double>::infinity(), best_across = best;
          int page_want = before;
          for (const Place& p : want.places) {
            const double d = std::fabs((p.y0 + p.y1) / 2 - target), a = std::fabs((p.x0 + p.x1) / 2 - across);
            if (d < best - 0.5 || (std::fabs(d - best) <= 0.5 && a < best_across - 0.5)) {
              best = d;
              best_across = a;
              page_want = p.page;
            }
          }
          EXPECT_EQ(c.current_page, page_want) << "scroll " << scroll;
        }
      }
}

// Twenty thousand pages: a zoom, a fit and a change of display read no page's size again while
// the document stands as it was, and one more generation reads each page once.
TEST(PageCanvasRuns, ZoomAndDisplayReadNoPageSizeUntilTheDocumentChanges) {
  const int count = 20000;
  auto reads = std::make_shared<long>(0);
  auto generation = std::make_shared<std::int64_t>(1);
  PageCanvas c;
  c.host.page_count = [] { return count; };
  c.host.page_layout = [reads](int i) {
    ++*reads;
    return i % 97 == 5 ? page(612, 792, 90) : page(612, 792);
  };
  c.host.model_generation = [generation] { return *generation; };
  c.set_viewport(0, 0, 1000, 800);
  c.layout();
  EXPECT_EQ(*reads, count);
  c.go_to_page(count - 1);
  *reads = 0;
  c.zoom_in();
  c.set_zoom(37);
  c.zoom_fit_page();
  c.set_page_display(PageCanvas::kFacing);
  c.set_facing_cover(true);
  c.set_page_display(PageCanvas::kContinuous);
  c.reset_layout(true);
  // The fits read the current page's size, nothing more.
  EXPECT_LE(*reads, 4);
  EXPECT_EQ(c.current_page, count - 1);
  ++*generation;
  *reads = 0;
  c.reset_layout(true);
  EXPECT_EQ(*reads, count);
  // Another document, even at the same generation, is read again.
  *reads = 0;
  c.reset_layout(false);
  c.layout();
  EXPECT_EQ(*reads, count);
}

namespace {

struct Book {
  const char* name;
  std::vector<CanvasPageSize> pages;
};

std::vector<CanvasPageSize> alike(int count, CanvasPageSize size = page(612, 792)) {
  return std::vector<CanvasPageSize>(size_t(count), size);
}

std::vector<CanvasPageSize> with(std::vector<CanvasPageSize> pages, int at, CanvasPageSize size) {
  pages[size_t(at)] = size;
  return pages;
}

// The books that break runs where a layout by runs could go wrong: a turned page splitting a run
// (at an even and an odd place, so that a facing row holds it on either side), another size in the
// middle, first and last pages of their own size (the cover alone, the last row short), a single
// page, and a long run of one size whose tops only sums of many pitches reach.
std::vector<Book> books() {
  return {
      {"a run split by a turned page, even", with(alike(12), 6, page(612, 792, 90))},
      {"a run split by a turned page, odd", with(alike(13), 7, page(612, 792, 270))},
      {"another size in the middle", with(alike(11), 5, page(1190, 842))},
      {"two other sizes in the middle", with(with(alike(10), 4, page(300, 400)), 5, page(300, 2000))},
      {"first and last page odd", with(with(alike(9), 0, page(400, 500)), 8, page(842, 595))},
      {"first page odd, even count", with(alike(8), 0, page(400, 500, 90))},
      {"single page", alike(1)},
      {"single turned page", alike(1, page(612, 792, 90))},
      {"two pages of two sizes", {page(612, 792), page(300, 400)}},
      {"20,000 alike pages", alike(20000)},
  };
}

int first_holding(const Reference& want, int mode, int current, double cx, double cy) {
  for (const Place& p : want.places) {
    if (mode == PageCanvas::kSingle && p.page != current) continue;
    if (cx >= p.x0 && cx < p.x1 && cy >= p.y0 && cy < p.y1) return p.page;
  }
  return -1;
}

int nearest_to(const Reference& want, int mode, int current, double cx, double cy) {
  int nearest = -1;
  double best = std::numeric_limits<double>::infinity();
  for (const Place& p : want.places) {
    if (mode == PageCanvas::kSingle && p.page != current) continue;
    const double d = d2(cx, cy, p);
    if (d < best) {
      best = d;
      nearest = p.page;
    }
  }
  return nearest;
}

}  // namespace

// For each book of the table, in every display and at a small and a large zoom: every page's
// place, then for pages across the book (each of a short one) the scroll to it, and at points over
// the view so scrolled (pages, gaps, margins) the page at the point and the nearest page the view
// maps through, each against a search over the page walk's places.
TEST(PageCanvasRuns, ATableOfBooksPlacesHitsAndScrollsAsThePageWalk) {
  const double width = 900, height = 700;
  for (const Book& book : books()) {
    const int count = int(book.pages.size());
    const std::vector<veloui::CanvasPageRect> bands = canvastest::column_rects(book.pages);
    for (int mode : {int(PageCanvas::kSingle), int(PageCanvas::kContinuous), int(PageCanvas::kFacing)})
      for (bool cover : {false, true})
        for (double zoom : {20.0, 140.0}) {
          if (cover && mode != PageCanvas::kFacing) continue;
          SCOPED_TRACE(std::string(book.name) + ", mode " + std::to_string(mode) + (cover ? ", cover" : "") +
                       ", zoom " + std::to_string(zoom));
          PageCanvas c;
          canvastest::bind(c, book.pages);
          c.display_mode = mode;
          c.facing_cover = cover;
          c.zoom = zoom;
          c.set_viewport(0, 0, float(width), float(height));
          c.layout();
          const Reference want = walk(book.pages, mode, cover, zoom);
          ASSERT_EQ(c.placements.size(), count);
          EXPECT_NEAR(c.content_width, want.width, kNear * want.width);
          EXPECT_NEAR(c.content_height, want.height, kNear * want.height);
          const double tolerance = kNear * want.height;
          int misplaced = 0;
          for (const Place& w : want.places) {
            const PageCanvas::Placement p = c.placements.at(w.page);
            if (p.page != w.page || std::fabs(p.x0 - w.x0) > tolerance || std::fabs(p.y0 - w.y0) > tolerance ||
                std::fabs(p.x1 - w.x1) > tolerance || std::fabs(p.y1 - w.y1) > tolerance) {
              if (++misplaced <= 3)
                ADD_FAILURE() << "page " << w.page << " at " << p.x0 << "," << p.y0 << " " << p.x1 << "," << p.y1
                              << ", the walk's " << w.x0 << "," << w.y0 << " " << w.x1 << "," << w.y1;
            }
          }
          EXPECT_EQ(misplaced, 0);
          std::vector<int> targets;
          for (int i = 0; i < count; i += std::max(1, count / 23)) targets.push_back(i);
          targets.push_back(count - 1);
          for (int target : targets) {
            SCOPED_TRACE("page " + std::to_string(target));
            c.go_to_page(target);
            ASSERT_EQ(c.current_page, target);
            const Place& w = want.places[size_t(target)];
            EXPECT_NEAR(c.scroll_y, veloui::clamp_scroll(w.y0 - 16, want.height, height, 0), tolerance);
            for (double fx : {-0.1, 0.02, 0.3, 0.5, 0.68, 0.97})
              for (double fy : {0.0, 0.04, 0.25, 0.5, 0.75, 0.99, 1.2}) {
                const double x = fx * width, y = fy * height, cx = x - c.origin_x, cy = y - c.origin_y;
                EXPECT_EQ(c.page_at(x, y), first_holding(want, mode, target, cx, cy)) << x << "," << y;
                const int nearest = nearest_to(want, mode, target, cx, cy);
                ASSERT_GE(nearest, 0);
                const Place& n = want.places[size_t(nearest)];
                const veloui::ViewPoint doc = c.view_to_doc(x, y);
                EXPECT_NEAR(doc.x, (cx - n.x0) / (zoom / 100) + bands[size_t(nearest)].x, 1e-6) << x << "," << y;
                EXPECT_NEAR(doc.y, (cy - n.y0) / (zoom / 100) + bands[size_t(nearest)].y, 1e-6 * want.height)
                    << x << "," << y;
              }
          }
        }
  }
}
