// The document projection: skeleton, placeholders, the resident-page cache and its recency,
// adoption across layouts and the one-shot projections.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "projection/proxy.h"
#include "projection_test_util.h"

namespace {

using projtest::count_of;

// `n` pages, page i holding one rectangle i units wide.
std::unique_ptr<pdfm::Doc> pages_doc(int n) {
  std::vector<std::string> res, contents;
  for (int i = 0; i < n; ++i) {
    res.push_back("<< >>");
    contents.push_back("q 0 0 1 rg 10 10 " + std::to_string(i + 1) + " 20 re f Q 0 0 m 5 5 l 0 0 l W n 1 1 m 2 2 l S");
  }
  return projtest::open_bytes(testpdf::pages_pdf(res, contents));
}

// The page group of page record `page` in a document SVG.
std::string group_of(const std::string& svg, int page) {
  const size_t at = svg.find("data-pdf-page=\"p" + std::to_string(page) + "\"");
  if (at == std::string::npos) return {};
  const size_t start = svg.rfind("  <g", at);
  const size_t end = svg.find("\n  </g>\n", start);
  return svg.substr(start, end + 8 - start);
}

bool full(const std::string& svg, int page) { return group_of(svg, page).find("<path") != std::string::npos; }

}  // namespace

TEST(Proxy, ADocumentWithoutLivePages) {
  auto doc = pages_doc(1);
  doc->model.pages[0].tombstone = true;
  auto proxy = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  EXPECT_EQ(pdfp::proxy_svg(*proxy),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:se=\"http://svg-edit.googlecode.com\" width=\"1\" "
            "height=\"1\" viewBox=\"0 0 1 1\">\n<defs id=\"lumo_pdf_defs\">\n</defs>\n</svg>\n");
  EXPECT_FALSE(pdfp::materialize_page(*proxy, 0));
  EXPECT_EQ(pdfp::resident_count(*proxy), 0u);
}

TEST(Proxy, StartsWithPlaceholdersAndMaterializesOnDemand) {
  auto doc = pages_doc(3);
  auto proxy = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  const std::string empty = pdfp::proxy_svg(*proxy);
  EXPECT_EQ(count_of(empty, "class=\"lumo-pdf-page\""), 3u);
  EXPECT_EQ(count_of(empty, "<path"), 0u);
  EXPECT_NE(empty.find(" width=\"1836\" height=\"2916\" viewBox=\"-612 -90 1836 2916\""), std::string::npos) << empty;
  EXPECT_TRUE(pdfp::materialize_page(*proxy, 1));
  const std::string one = pdfp::proxy_svg(*proxy);
  EXPECT_TRUE(full(one, 1));
  EXPECT_FALSE(full(one, 0));
  EXPECT_NE(one.find("<defs id=\"lumo_pdf_defs\">\n  <clipPath id=\"pdfclip_p1_"), std::string::npos);
  // Already resident: no change, no reassembly.
  proxy->svg = "untouched";
  EXPECT_FALSE(pdfp::materialize_page(*proxy, 1));
  EXPECT_EQ(proxy->svg, "untouched");
  EXPECT_FALSE(pdfp::materialize_page(*proxy, 7));
}

// Pages 1 and 2 draw a form whose resources blend (multiply) and whose resource dictionary warns
// when QPDF first reads it (a key without a value): the warning tells whether anything read
// the resources of a page.
std::unique_ptr<pdfm::Doc> blending_forms_doc() {
  const std::string form = "<< /Fm0 9 0 R >>";
  return projtest::open_bytes(testpdf::pages_pdf(
      {"<< >>", "<< /XObject " + form + " >>", "<< /XObject " + form + " >>"},
      {"0 0 1 rg 10 10 20 20 re f", "/Fm0 Do", "/Fm0 Do"},
      {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources 10 0 R /Length 32 >>\nstream\n"
       "/G0 gs 0 0 1 rg 0 0 50 50 re f  \nendstream",
       "<< /ExtGState << /G0 << /BM /Multiply >> >> /Lone >>"}));
}

// A page's group is marked to blend over a backdrop of its own once its content is there; the
// placeholders of the pages not shown walk no resources, however often the document is rebuilt.
TEST(Proxy, OnlyPagesShownInFullReadTheirResourcesForTheBlendMark) {
  auto doc = blending_forms_doc();
  const size_t opened = doc->qpdf->numWarnings();
  auto proxy = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  EXPECT_TRUE(pdfp::materialize_page(*proxy, 0));
  EXPECT_EQ(doc->qpdf->numWarnings(), opened) << "a placeholder's resources were read";
  EXPECT_EQ(pdfp::proxy_svg(*proxy).find("data-lumo-isolate"), std::string::npos);
  EXPECT_TRUE(pdfp::materialize_page(*proxy, 1));
  const std::string svg = pdfp::proxy_svg(*proxy);
  EXPECT_NE(group_of(svg, 1).find("data-lumo-isolate=\"1\""), std::string::npos) << group_of(svg, 1);
  EXPECT_EQ(group_of(svg, 2).find("data-lumo-isolate"), std::string::npos);
  EXPECT_GT(doc->qpdf->numWarnings(), opened);
}

TEST(Proxy, LeastRecentlyUsedPagesAreEvicted) {
  auto doc = pages_doc(5);
  auto proxy = pdfp::make_proxy(*doc, 3, 3, 0, 6);
  for (int p : {0, 1, 2}) pdfp::materialize_page(*proxy, p);
  pdfp::materialize_page(*proxy, 0);  // page 0 becomes the most recent
  EXPECT_TRUE(pdfp::materialize_page(*proxy, 3));
  EXPECT_EQ(pdfp::resident_pages(*proxy), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_FALSE(full(pdfp::proxy_svg(*proxy), 1));
  // Indices without placements are skipped; the others are still projected.
  EXPECT_TRUE(pdfp::reproject_pages(*proxy, {99, 4, -1}));
  EXPECT_EQ(pdfp::resident_pages(*proxy), (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(proxy->lru.size(), 3u);
  EXPECT_EQ(proxy->lru_index.size(), 3u);
  auto zero = pdfp::make_proxy(*doc, 3, 0, 0, 6);  // a budget of 0 keeps one page
  pdfp::reproject_pages(*zero, {0, 1});
  EXPECT_EQ(pdfp::resident_pages(*zero), (std::vector<int32_t>{1}));
}

// Beside the count, the resident pages' text has a budget: past it the page the view does not
// hold farthest from those it holds goes (from the newest when it holds none), never the newest
// nor the pages a projection asks for together.
TEST(Proxy, TheTextBudgetLetsGoThePagesFarthestFromThoseTheViewHolds) {
  std::vector<std::string> res(6, "<< >>"), contents(6, "q 0 0 1 rg 10 10 5 20 re f Q");
  for (int i = 0; i < 300; ++i) contents[4] += " q 0 1 0 rg " + std::to_string(i) + " 40 3 3 re f Q";
  auto doc = projtest::open_bytes(testpdf::pages_pdf(res, contents));
  auto proxy = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  pdfp::materialize_page(*proxy, 0);
  const size_t small = proxy->text_bytes();
  ASSERT_GT(small, 0u);
  proxy->text_budget = 3 * small + small / 2;
  for (int p : {1, 2}) pdfp::materialize_page(*proxy, p);
  EXPECT_EQ(pdfp::resident_pages(*proxy), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(pdfp::page_to_let_go(*proxy, small / 4), -1);  // it fits
  EXPECT_EQ(pdfp::page_to_let_go(*proxy, small), 0);
  pdfp::materialize_page(*proxy, 3);
  EXPECT_EQ(pdfp::resident_pages(*proxy), (std::vector<int32_t>{1, 2, 3}));
  // Page 3 is farther from the page held than page 2, though used more recently.
  proxy->held = {1};
  EXPECT_EQ(pdfp::page_to_let_go(*proxy, small), 3);
  // The page of many paths passes the budget alone: it stays, and so does the page held.
  pdfp::materialize_page(*proxy, 4);
  EXPECT_GT(proxy->resident.at(4).group.size(), proxy->text_budget);
  EXPECT_EQ(pdfp::resident_pages(*proxy), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(proxy->lru.size(), 2u);
  EXPECT_EQ(proxy->lru_index.size(), 2u);
  EXPECT_EQ(pdfp::page_to_let_go(*proxy, small), 4);
  // Pages projected together all stay, over the budget: the large page goes, the held one stays.
  EXPECT_TRUE(pdfp::reproject_pages(*proxy, {0, 2, 3}));
  EXPECT_EQ(pdfp::resident_pages(*proxy), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(proxy->held, (std::set<int32_t>{1}));
  const std::string svg = pdfp::proxy_svg(*proxy);
  for (int p : {0, 1, 2, 3}) EXPECT_TRUE(full(svg, p)) << p;
  EXPECT_FALSE(full(svg, 4));
  // Made again, a page let go is the page it was.
  auto fresh = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  pdfp::materialize_page(*fresh, 4);
  pdfp::materialize_page(*proxy, 4);
  EXPECT_EQ(proxy->resident.at(4).group, fresh->resident.at(4).group);
  EXPECT_EQ(proxy->resident.at(4).defs, fresh->resident.at(4).defs);
}

TEST(Proxy, AdoptionRewritesOnlyTheOpeningTagsOfMovedPages) {
  auto doc = pages_doc(4);
  auto column = pdfp::make_proxy(*doc, 3, 24, pdfp::kLayoutColumn, 6);
  pdfp::reproject_pages(*column, {0, 1, 2, 3});
  const std::string before = pdfp::proxy_svg(*column);
  auto facing = pdfp::make_proxy(*doc, 3, 24, pdfp::kLayoutFacing, 6);
  pdfp::adopt_resident(*facing, *column);
  EXPECT_EQ(pdfp::resident_count(*column), 0u);
  EXPECT_EQ(pdfp::resident_count(*facing), 4u);
  const std::string after = pdfp::proxy_svg(*facing);
  for (int p = 0; p < 4; ++p) {
    const std::string a = group_of(before, p), b = group_of(after, p);
    const size_t ha = a.find(">\n") + 2, hb = b.find(">\n") + 2;
    EXPECT_EQ(a.substr(ha), b.substr(hb)) << p;
    EXPECT_NE(a.substr(0, ha), b.substr(0, hb)) << p;  // every page moved
  }
  // Back into a grid of two columns with a budget of 2: the lowest pages go first.
  auto grid = pdfp::make_proxy(*doc, 3, 2, pdfp::kLayoutGrid, 2);
  pdfp::adopt_resident(*grid, *facing);
  EXPECT_EQ(pdfp::resident_pages(*grid), (std::vector<int32_t>{2, 3}));
  pdfp::adopt_resident(*grid, *grid);
  EXPECT_EQ(pdfp::resident_count(*grid), 2u);
}

TEST(Proxy, AnUnmovedPageKeepsItsTextByteForByte) {
  auto doc = pages_doc(2);
  auto a = pdfp::make_proxy(*doc, 3, 24, pdfp::kLayoutColumn, 6);
  pdfp::materialize_page(*a, 0);
  const std::string before = group_of(pdfp::proxy_svg(*a), 0);
  // The first page sits at 0, 0 in one column and as the cover alike.
  auto b = pdfp::make_proxy(*doc, 3, 24, pdfp::kLayoutCover, 6);
  pdfp::adopt_resident(*b, *a);
  EXPECT_EQ(group_of(pdfp::proxy_svg(*b), 0), before);
  EXPECT_EQ(b->resident.at(0).head_len, before.find(">\n") + 2);
}

TEST(Proxy, OneShotProjections) {
  auto doc = pages_doc(3);
  std::string all, none, some;
  pdfp::project_document(&all, *doc, 3, nullptr, 0, 6);
  const std::set<int32_t> empty_set, one_set{1};
  pdfp::project_document(&none, *doc, 3, &empty_set, 0, 6);
  pdfp::project_document(&some, *doc, 3, &one_set, 0, 6);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(full(all, p));
    EXPECT_FALSE(full(none, p));
    EXPECT_EQ(full(some, p), p == 1);
  }
  auto proxy = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  EXPECT_EQ(pdfp::proxy_svg(*proxy), none);
  pdfp::reproject_pages(*proxy, {1});
  EXPECT_EQ(pdfp::proxy_svg(*proxy), some);
  std::string group, defs;
  ASSERT_TRUE(pdfp::project_page(*doc, 3, 2, 0, 6, true, &group, &defs));
  EXPECT_EQ(group, group_of(all, 2));
  doc->model.pages[2].tombstone = true;
  EXPECT_FALSE(pdfp::project_page(*doc, 3, 2, 0, 6, true, &group, &defs));
}

// A resident page keeps its group's text in a string of about its own size, whether the page
// drew little or much: the text grows by appending, into up to twice the bytes it needs, and is
// kept for as long as the page stays resident.
TEST(Proxy, AResidentPageHoldsItsTextInAboutItsOwnSize) {
  const int counts[] = {40, 700, 5000};
  std::vector<std::string> res, contents;
  for (const int n : counts) {
    std::string ops = "0 0 1 rg ";
    for (int i = 0; i < n; ++i) ops += std::to_string(i % 500) + " " + std::to_string(i % 700) + " 3 4 re f ";
    res.push_back("<< >>");
    contents.push_back(ops);
  }
  auto doc = projtest::open_bytes(testpdf::pages_pdf(res, contents));
  auto proxy = pdfp::make_proxy(*doc, 3, 24, 0, 6);
  for (int page = 0; page < int(std::size(counts)); ++page) {
    SCOPED_TRACE(counts[page]);
    ASSERT_TRUE(pdfp::materialize_page(*proxy, page));
    const std::string& group = proxy->resident.at(page).group;
    ASSERT_GT(group.size(), std::size_t(40 * counts[page]));
    EXPECT_LE(group.capacity() - group.size(), group.size() / 16) << group.capacity() << " for " << group.size();
    EXPECT_TRUE(full(group, page));
  }
}

// The document written around its groups in place is the document written from them, and with
// the room reserved the groups are not copied: the text stays where they were written.
TEST(Proxy, TheDocumentWrittenAroundItsGroupsInPlace) {
  auto doc = pages_doc(3);
  const auto placements = pdfp::layout_pages(*doc, 0, 0);
  ASSERT_EQ(placements.size(), 3u);
  pdfp::Projector projector(*doc, 3, 0, 0);
  struct Case {
    const char* name;
    std::string defs;
  };
  const std::vector<Case> cases = {
      {"no clip definitions", ""},
      {"a clip definition", "<clipPath id=\"c1\"><rect width=\"1\" height=\"1\"/></clipPath>\n"},
      {"long clip definitions", std::string(5000, ' ')},
  };
  for (const Case& c : cases) {
    std::string body;
    for (const pdfp::PagePlacement& p : placements) projector.append_sheet_group(p, body);
    std::string whole;
    pdfp::write_document_svg(placements, c.defs, body, whole);
    std::string around;
    around.reserve(body.size() + pdfp::document_svg_room(c.defs.size()));
    around += body;
    const char* const written = around.data();
    pdfp::wrap_document_svg(placements, c.defs, around);
    EXPECT_EQ(around, whole) << c.name;
    EXPECT_EQ(around.data(), written) << c.name << ": the groups were copied";
  }
}
