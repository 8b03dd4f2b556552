// The page probe: ordered range tracing, the reason codes, and glyph outlines checked against
// the word boxes pdftotext reports for the text fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interp_fixture.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/interp/probe.h"
#include "common/corpus.h"

namespace {

using interp_test::PdfSpec;

using interp_test::kHelvFont;

std::unique_ptr<pdfm::Doc> doc_with(const std::string& content, const std::string& resources = "") {
  PdfSpec s;
  s.content = content;
  s.resources = "<< /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> " + resources + " >>";
  s.objects = {kHelvFont, interp_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")};
  return interp_test::open_pdf(interp_test::make_pdf(s));
}

using interp_test::have_fonts;

TEST(Probe, RangesMustAscend) {
  if (!have_fonts()) GTEST_SKIP();
  // 0 BT 1 Tf 2 Td 3 Tj 4 Tj 5 Tj 6 Tj 7 Tj 8 Tj 9 Tj 10 Tj 11 ET
  auto doc = doc_with("BT /F1 12 Tf 10 100 Td (a) Tj (b) Tj (c) Tj (d) Tj (e) Tj (f) Tj (g) Tj (h) Tj ET");
  ASSERT_TRUE(doc);
  auto probe = pdfi::make_page_probe(*doc, 0);
  ASSERT_TRUE(pdfi::PageProbe::ready(probe));
  auto a = pdfi::PageProbe::trace_ops(probe, 5, 9);
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(a.path.is_empty());
  auto b = pdfi::PageProbe::trace_ops(probe, 9, 12);
  EXPECT_TRUE(b.ok);
  // The second range starts where the first ended: its glyphs lie to the right.
  EXPECT_GT(b.path.bounds().x0, a.path.bounds().x1 - 0.5);
  auto c = pdfi::PageProbe::trace_ops(probe, 3, 7);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.reason, nullptr);
}

TEST(Probe, EmptyRangeAndInvalidPage) {
  if (!have_fonts()) GTEST_SKIP();
  auto doc = doc_with("BT /F1 12 Tf 10 100 Td (a) Tj (b) Tj ET");
  auto probe = pdfi::make_page_probe(*doc, 0);
  auto r = pdfi::PageProbe::trace_ops(probe, 4, 4);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.path.is_empty());
  auto bad = pdfi::make_page_probe(*doc, -1);
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(pdfi::PageProbe::ready(bad));
  auto t = pdfi::PageProbe::trace_ops(bad, 0, 1);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.reason, nullptr);
}

TEST(Probe, ReasonCodes) {
  if (!have_fonts()) GTEST_SKIP();
  struct Case {
    const char* content;
    bool ok;
    const char* reason;
  } cases[] = {
      {"BT /F1 12 Tf 10 100 Td (ab) Tj ET /X Do", false, "text-outline"},
      {"BT /F1 12 Tf 10 100 Td 1 0 0 rg (ab) Tj 0 0 1 rg (cd) Tj ET", false, "text-multi-paint"},
      {"BT /F1 12 Tf 10 100 Td 1 0 0 rg (ab) Tj 1 0 0 rg (cd) Tj ET", true, nullptr},
      {"BT /F1 12 Tf 10 100 Td 0.5 g (ab) Tj 0.50001 g (cd) Tj ET", false, "text-multi-paint"},
      {"BT /F1 12 Tf 10 100 Td 0.5 g (ab) Tj 0.5000001 g (cd) Tj ET", true, nullptr},
      {"BT /F1 12 Tf 10 100 Td 3 Tr (ab) Tj ET", true, nullptr},
      {"BT /F1 12 Tf 10 100 Td 2 Tr (ab) Tj ET", false, "text-tr-mode"},
      {"BT /F1 12 Tf 10 100 Td 5 Tr (ab) Tj ET", false, "text-tr-mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto doc = doc_with(c.content);
    ASSERT_TRUE(doc);
    auto probe = pdfi::make_page_probe(*doc, 0);
    const int n = static_cast<int>(doc->page(0).content->ops.size());
    auto r = pdfi::PageProbe::trace_ops(probe, 0, n);
    EXPECT_EQ(r.ok, c.ok);
    if (c.reason) {
      ASSERT_NE(r.reason, nullptr);
      EXPECT_STREQ(r.reason, c.reason);
    } else {
      EXPECT_EQ(r.reason, nullptr);
    }
  }
}

// A probe given a safe point asks it between the operators it replays (a page's text traced glyph
// by glyph held a waiting locker for milliseconds): the outlines are those of a probe without
// one, and a safe point answering false ends that trace and every later one, none of them ok.
TEST(Probe, ASafePointIsAskedBetweenTheOperatorsTraced) {
  if (!have_fonts()) GTEST_SKIP();
  std::string content = "BT /F1 12 Tf 10 190 Td\n";
  for (int i = 0; i < 60; ++i) content += "(line " + std::to_string(i) + ") Tj 0 -3 Td\n";
  content += "ET";
  auto doc = doc_with(content);
  ASSERT_TRUE(doc);
  auto plain = pdfi::make_page_probe(*doc, 0);  // parses the page
  const int n = static_cast<int>(doc->page(0).content->ops.size());
  ASSERT_GT(n, 120);
  const pdfi::OpsShape first = pdfi::PageProbe::trace_ops(plain, 0, n / 2);
  const pdfi::OpsShape second = pdfi::PageProbe::trace_ops(plain, n / 2, n);
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_FALSE(first.path.is_empty());

  struct Case {
    const char* what;
    int answer_false_at;  // the safe point's call that answers false; 0: none does
  };
  const Case cases[] = {{"every safe point lets the trace go on", 0},
                        {"a safe point in the first trace ends it", 10},
                        {"a safe point in the second trace ends it", n / 2 + 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    auto probe = pdfi::make_page_probe(*doc, 0, [&] { return ++asked != c.answer_false_at; });
    const pdfi::OpsShape a = pdfi::PageProbe::trace_ops(probe, 0, n / 2);
    const int asked_first = asked;
    const pdfi::OpsShape b = pdfi::PageProbe::trace_ops(probe, n / 2, n);
    const pdfi::OpsShape after = pdfi::PageProbe::trace_ops(probe, n, n);
    if (c.answer_false_at == 0) {
      // One call before each operator replayed.
      EXPECT_EQ(asked_first, n / 2);
      EXPECT_EQ(asked, n);
      ASSERT_TRUE(a.ok && b.ok && after.ok);
      EXPECT_FALSE(a.stopped || b.stopped || after.stopped);
      EXPECT_TRUE(a.path.points() == first.path.points());
      EXPECT_TRUE(b.path.points() == second.path.points());
      continue;
    }
    const bool in_first = c.answer_false_at <= n / 2;
    EXPECT_EQ(a.stopped, in_first);
    EXPECT_EQ(a.ok, !in_first);
    EXPECT_TRUE(b.stopped);
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(after.stopped);
    EXPECT_FALSE(after.ok);
    // Nothing is replayed past the safe point that answered false.
    EXPECT_EQ(asked, c.answer_false_at);
  }
}

TEST(Probe, InvisibleTextTracesItsOutlines) {
  if (!have_fonts()) GTEST_SKIP();
  auto doc = doc_with("BT /F1 20 Tf 10 100 Td 3 Tr (ab) Tj ET");
  auto probe = pdfi::make_page_probe(*doc, 0);
  auto r = pdfi::PageProbe::trace_ops(probe, 0, 5);
  ASSERT_TRUE(r.ok);
  const gfx::Rect b = r.path.bounds();
  // Page space, y down: the baseline at y = 200 - 100.
  EXPECT_GT(b.x0, 9);
  EXPECT_LT(b.x1, 40);
  EXPECT_LT(b.y1, 101);
  EXPECT_GT(b.y0, 80);
}

TEST(Probe, Type3TextIsUnsupported) {
  PdfSpec s;
  s.content = "BT /T3 12 Tf 10 100 Td (A) Tj ET";
  s.resources = "<< /Font << /T3 5 0 R >> >>";
  s.objects = {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> "
               "/Encoding << /Differences [65 /a] >> /FirstChar 65 /Widths [500] >>",
               interp_test::stream_object("", "500 0 d0 0 0 500 500 re f")};
  auto doc = interp_test::open_pdf(interp_test::make_pdf(s));
  auto probe = pdfi::make_page_probe(*doc, 0);
  auto r = pdfi::PageProbe::trace_ops(probe, 0, 5);
  EXPECT_FALSE(r.ok);
  ASSERT_NE(r.reason, nullptr);
  EXPECT_STREQ(r.reason, "text-type3");
}

// -- The fixture's word boxes from pdftotext -bbox against the probe's outlines.

struct Box {
  double x0, y0, x1, y1;
  std::string word;
};

// The number after `key="` in an XHTML line of pdftotext; false when absent.
bool number_attr(const std::string& line, const std::string& key, double* out) {
  const std::string k = key + "=\"";
  const std::size_t p = line.find(k);
  if (p == std::string::npos) return false;
  const char* b = line.data() + p + k.size();
  return std::from_chars(b, line.data() + line.size(), *out).ec == std::errc();
}

std::vector<std::vector<Box>> pdftotext_boxes(const std::string& pdf, const std::string& html) {
  std::vector<std::vector<Box>> pages;
  if (std::system(("pdftotext -bbox '" + pdf + "' '" + html + "' 2>/dev/null").c_str()) != 0) return pages;
  std::ifstream in(html);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("<page") != std::string::npos) pages.emplace_back();
    const std::size_t open = line.find("<word ");
    const std::size_t close = line.find("</word>");
    if (pages.empty() || open == std::string::npos || close == std::string::npos) continue;
    Box b{};
    const std::size_t text = line.find('>', open);
    if (text == std::string::npos || text > close || !number_attr(line, "xMin", &b.x0) ||
        !number_attr(line, "yMin", &b.y0) || !number_attr(line, "xMax", &b.x1) || !number_attr(line, "yMax", &b.y1))
      continue;
    b.word = line.substr(text + 1, close - text - 1);
    pages.back().push_back(b);
  }
  return pages;
}

TEST(Probe, OutlinesCoverTheWordsPdftotextReports) {
  if (std::system("command -v pdftotext > /dev/null 2>&1 && command -v python3 > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftotext and python3 are needed";
  char tmpl[] = "/tmp/velo-probe-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  ASSERT_NE(dir, nullptr);
  const std::string pdf = std::string(dir) + "/text_fonts.pdf";
  const int rc = std::system((std::string("python3 '") + VELO_SOURCE_DIR +
                              "/tests/pdf/interp/fixtures/make_text_fixtures.py' '" + pdf + "'")
                                 .c_str());
  if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "fonts missing";
  ASSERT_EQ(rc, 0);
  const auto boxes = pdftotext_boxes(pdf, std::string(dir) + "/words.html");
  std::ifstream in(pdf, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = interp_test::open_pdf(ss.str());
  ASSERT_TRUE(doc);
  int checked = 0;
  // Pages with embedded Type 1, TrueType, CFF/OpenType and CID-keyed CFF text.
  for (int page : {1, 2, 3, 4}) {
    ASSERT_LT(static_cast<std::size_t>(page), boxes.size());
    auto probe = pdfi::make_page_probe(*doc, page);
    ASSERT_TRUE(pdfi::PageProbe::ready(probe));
    const auto& ops = doc->page(page).content->ops;
    // Each text object traced on its own, in order.
    std::vector<gfx::Point> points;
    gfx::Rect all{};
    bool first = true;
    int begin = -1;
    for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
      if (ops[static_cast<std::size_t>(i)].code == pdfc::OpCode::BT) begin = i;
      if (ops[static_cast<std::size_t>(i)].code != pdfc::OpCode::ET || begin < 0) continue;
      auto r = pdfi::PageProbe::trace_ops(probe, begin, i + 1);
      ASSERT_TRUE(r.ok);
      const gfx::Path flat = r.path.flattened(0.1);
      points.insert(points.end(), flat.points().begin(), flat.points().end());
      const gfx::Rect b = r.path.bounds();
      all = first ? b : gfx::Rect{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
                                  std::max(all.y1, b.y1)};
      first = false;
    }
    for (const Box& w : boxes[static_cast<std::size_t>(page)]) {
      SCOPED_TRACE(w.word);
      // Horizontally the word lies within the outlines' extent...
      EXPECT_GE(w.x0, all.x0 - 1.5);
      EXPECT_LE(w.x1, all.x1 + 1.5);
      // ... and outline points fall inside its box (the box spans ascent to descent).
      int inside = 0;
      for (const gfx::Point& p : points)
        inside += p.x >= w.x0 - 1 && p.x <= w.x1 + 1 && p.y >= w.y0 - 1 && p.y <= w.y1 + 1;
      EXPECT_GT(inside, 3);
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
  std::system((std::string("rm -rf '") + dir + "'").c_str());
}

}  // namespace

TEST(Probe, InlineImageInTheRangeHasNoOutline) {
  // Needs no font: the range holds only the image and path operators.
  auto doc = doc_with("0 0 m BI /W 1 /H 1 /CS /G /BPC 8 ID x EI 10 10 l n 20 20 m");
  ASSERT_TRUE(doc);
  auto probe = pdfi::make_page_probe(*doc, 0);  // parses the page
  const auto& ops = doc->page(0).content->ops;
  int id = -1;
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (ops[i].code == pdfc::OpCode::ID) id = static_cast<int>(i);
  ASSERT_GT(id, 0);
  const int n = static_cast<int>(ops.size());
  auto before = pdfi::PageProbe::trace_ops(probe, 0, id);
  EXPECT_TRUE(before.ok);
  auto with = pdfi::PageProbe::trace_ops(probe, id, id + 1);
  EXPECT_FALSE(with.ok);
  ASSERT_NE(with.reason, nullptr);
  EXPECT_STREQ(with.reason, "text-outline");
  auto after = pdfi::PageProbe::trace_ops(probe, id + 1, n);
  EXPECT_TRUE(after.ok);
  EXPECT_EQ(probe->stats().inline_images_drawn + probe->stats().inline_images_failed, 0);
}

namespace {

// Each BT .. ET of the page's own content, in order, then the whole page at once.
std::vector<std::pair<int, int>> text_ranges(const pdfm::Doc& doc, int page) {
  std::vector<std::pair<int, int>> out;
  const auto& ops = doc.page(page).content->ops;
  int begin = -1;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].code == pdfc::OpCode::BT) begin = static_cast<int>(i);
    if (ops[i].code == pdfc::OpCode::ET && begin >= 0) {
      out.emplace_back(begin, static_cast<int>(i) + 1);
      begin = -1;
    }
  }
  return out;
}

struct Agreement {
  int ranges = 0;
  int with_outline = 0;
  int unsupported = 0;
};

// Traces the page's text objects twice, for outlines and for bounds alone, and holds the two to
// the same answers: the bounds the outlines' points have, within rounding, and their count.
Agreement expect_bounds_as_outlines(pdfm::Doc& doc, int page) {
  Agreement seen;
  auto outlines = pdfi::make_page_probe(doc, page);
  auto bounds = pdfi::make_page_probe(doc, page);
  EXPECT_TRUE(pdfi::PageProbe::ready(outlines) && pdfi::PageProbe::ready(bounds));
  if (!pdfi::PageProbe::ready(outlines) || !pdfi::PageProbe::ready(bounds)) return seen;
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); };
  auto compare = [&](int first, int last, std::unique_ptr<pdfi::PageProbe>& a, std::unique_ptr<pdfi::PageProbe>& b) {
    SCOPED_TRACE("operators " + std::to_string(first) + " to " + std::to_string(last));
    const pdfi::OpsShape full = pdfi::PageProbe::trace_ops(a, first, last);
    const pdfi::OpsShape box = pdfi::PageProbe::trace_ops(b, first, last, pdfi::Trace::Bounds);
    ++seen.ranges;
    EXPECT_EQ(full.ok, box.ok);
    EXPECT_EQ(full.stopped, box.stopped);
    EXPECT_EQ(full.reason == nullptr, box.reason == nullptr);
    if (full.reason && box.reason) {
      EXPECT_STREQ(full.reason, box.reason);
    }
    if (!full.ok) ++seen.unsupported;
    EXPECT_TRUE(box.path.is_empty());
    EXPECT_EQ(full.has_outline, !full.path.is_empty());
    EXPECT_EQ(full.has_outline, box.has_outline);
    EXPECT_EQ(full.points, full.path.points().size());
    EXPECT_EQ(full.points, box.points);
    if (!full.has_outline || !box.has_outline) return;
    ++seen.with_outline;
    const gfx::Rect want = full.path.bounds();
    EXPECT_TRUE(near(want.x0, box.bounds.x0) && near(want.y0, box.bounds.y0) && near(want.x1, box.bounds.x1) &&
                near(want.y1, box.bounds.y1))
        << "outlines " << want.x0 << " " << want.y0 << " " << want.x1 << " " << want.y1 << ", bounds "
        << box.bounds.x0 << " " << box.bounds.y0 << " " << box.bounds.x1 << " " << box.bounds.y1;
  };
  for (const auto& [first, last] : text_ranges(doc, page)) compare(first, last, outlines, bounds);
  auto whole_a = pdfi::make_page_probe(doc, page);
  auto whole_b = pdfi::make_page_probe(doc, page);
  compare(0, static_cast<int>(doc.page(page).content->ops.size()), whole_a, whole_b);
  return seen;
}

}  // namespace

// Callers that want only what text covers trace for bounds, found from each glyph's hull
// without the outlines: the bounds must be those the outlines give, for upright, rotated,
// skewed, scaled, mirrored and thickened glyphs alike.
TEST(ProbeBounds, HandMadeTextTracesToTheOutlinesBounds) {
  if (!have_fonts()) GTEST_SKIP();
  const char* cases[] = {
      "BT /F1 12 Tf 10 100 Td (Hello, world) Tj ET",
      "BT /F1 12 Tf 0.866 0.5 -0.5 0.866 40 40 Tm (turned thirty degrees) Tj ET",
      "BT /F1 12 Tf 1 0.3 0.6 1 20 120 Tm (skewed) Tj ET",
      "BT /F1 12 Tf 170 Tz 4 Ts 10 150 Td (stretched and raised) Tj ET",
      "BT /F1 -12 Tf 100 60 Td (negative size) Tj ET",
      "BT /F1 12 Tf -1 0 0 1 150 20 Tm (mirrored) Tj ET",
      "BT /F1 12 Tf 7 Tr 10 30 Td (clip only) Tj ET",
      "q 0 0.7 -0.7 0 150 10 cm BT /F1 9 Tf 0 0 Td [(kern) -300 (ed)] TJ ET Q",
      "BT /F1 12 Tf 10 100 Td (ab) Tj ET BT /F1 8 Tf 1 0 0 1 30 30 Tm (cd) Tj ET",
  };
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    auto doc = doc_with(content);
    ASSERT_TRUE(doc);
    const Agreement seen = expect_bounds_as_outlines(*doc, 0);
    EXPECT_GT(seen.with_outline, 0);
  }
}

// Real files: tracemonkey's pages (Type 1 programs, page 4 the largest text object), rotated
// and skewed text, CID fonts (CFF and TrueType), and a Type 3 font, which neither way traces.
TEST(ProbeBounds, CorpusPagesTraceToTheOutlinesBounds) {
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    int pages;  // from the first; 0: all
    bool type3;
  } cases[] = {
      {"tracemonkey.pdf", 0, false},      {"issue1905.pdf", 0, false},     {"issue2948.pdf", 0, false},
      {"bug946506.pdf", 0, false},        {"issue14497.pdf", 0, false},    {"cid_cff.pdf", 0, false},
      {"arial_unicode_ab_cidfont.pdf", 0, false}, {"issue5039.pdf", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(testcorpus::corpus_path("pdfjs/") + c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = interp_test::open_pdf(ss.str());
    ASSERT_TRUE(doc);
    const int pages = c.pages > 0 ? c.pages : static_cast<int>(doc->model.pages.size());
    Agreement all;
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const Agreement seen = expect_bounds_as_outlines(*doc, p);
      all.ranges += seen.ranges;
      all.with_outline += seen.with_outline;
      all.unsupported += seen.unsupported;
    }
    if (c.type3) {
      EXPECT_GT(all.unsupported, 0);
    } else {
      EXPECT_GT(all.with_outline, 0);
    }
  }
}
