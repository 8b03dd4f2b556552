// Live text: which text objects become text elements (and which stay outlines or pictures),
// the glyph list and font attributes they carry, and the family names that tie them to the
// fonts registered for the document.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/interp/font_typeface.h"
#include "pdf/text/font_family.h"
#include "pdf/text/page_text.h"
#include "projection/proxy.h"
#include "projection_test_util.h"
#include "tools/run_tool.h"

namespace {

using projtest::count_of;
using projtest::element_with;

using projtest::kHelvetica;
using projtest::kRenderer;
const char* kHelveticaBold = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";

std::string project_live(pdfm::Doc& doc, size_t outline_budget = pdfp::kMaxOutlineDataPerPage) {
  pdfp::Projector projector(doc, kRenderer, pdfp::kLayoutColumn, 6);
  projector.outline_budget = outline_budget;
  const auto placements = pdfp::layout_pages(doc, pdfp::kLayoutColumn, 6);
  std::string group, defs;
  pdfp::project_page_into(projector, placements.at(0), true, &group, &defs);
  return group;
}

std::string project_live_content(const std::string& content, const std::vector<std::string>& fonts = {kHelvetica}) {
  std::string res = "<< /Font <<";
  for (size_t i = 0; i < fonts.size(); ++i) res += " /F" + std::to_string(i + 1) + " " + std::to_string(5 + i) + " 0 R";
  res += " >> >>";
  auto doc = projtest::open_one_page(res, content, fonts);
  return project_live(*doc);
}

// Entities of the XML that the projection and pdftotext write, and the Latin ligatures that
// pdftotext spells out.
std::string unescape(const std::string& t) {
  static const std::pair<const char*, const char*> kMap[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
      {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
      {"\xEF\xAC\x84", "ffl"}};
  std::string out;
  for (size_t i = 0; i < t.size();) {
    bool hit = false;
    for (const auto& [from, to] : kMap) {
      if (t.compare(i, std::strlen(from), from) == 0) {
        out += to;
        i += std::strlen(from);
        hit = true;
        break;
      }
    }
    if (!hit) out += t[i++];
  }
  return out;
}

double number_attr(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(" " + name + "=\"");
  return at == std::string::npos ? NAN : std::strtod(tag.c_str() + at + name.size() + 3, nullptr);
}

struct Tspan {
  double x = 0, y = 0;
  std::string text;
};
struct TextElement {
  std::string family;
  std::string weight;  // empty when not written
  std::vector<Tspan> tspans;
};

std::vector<TextElement> text_elements(const std::string& svg) {
  std::vector<TextElement> out;
  for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
    const size_t end = svg.find("</text>", at);
    const std::string el = svg.substr(at, end - at);
    TextElement t;
    const std::string head = el.substr(0, el.find('>'));
    t.family = projtest::attr_values(head, "font-family").at(0);
    const auto weight = projtest::attr_values(head, "font-weight");
    if (!weight.empty()) t.weight = weight[0];
    for (size_t sp = el.find("<tspan"); sp != std::string::npos; sp = el.find("<tspan", sp + 1)) {
      const size_t open = el.find('>', sp);
      const std::string tag = el.substr(sp, open - sp);
      t.tspans.push_back({number_attr(tag, "x"), number_attr(tag, "y"),
                          unescape(el.substr(open + 1, el.find("</tspan>", open) - open - 1))});
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Share of the words pdftotext finds on the page that consecutive tspans of one text element
// spell, the first placed within 1 pt of the word's left edge, on a baseline inside its box.
double words_spelled(const std::string& pdf, int page, const std::vector<TextElement>& texts, int* total) {
  const std::string html = testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                              " -bbox '" + pdf + "' - 2>/dev/null");
  int words = 0, spelled = 0;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    const size_t open = html.find('>', at);
    const std::string tag = html.substr(at, open - at);
    const std::string word = unescape(html.substr(open + 1, html.find("</word>", open) - open - 1));
    const double x0 = number_attr(tag, "xMin"), y0 = number_attr(tag, "yMin"), y1 = number_attr(tag, "yMax");
    ++words;
    bool found = false;
    for (const TextElement& t : texts) {
      for (size_t i = 0; i < t.tspans.size() && !found; ++i) {
        if (std::abs(t.tspans[i].x - x0) > 1 || t.tspans[i].y < y0 || t.tspans[i].y > y1) continue;
        std::string spelt;
        for (size_t j = i; j < t.tspans.size() && spelt.size() < word.size(); ++j) spelt += t.tspans[j].text;
        found = spelt == word;
      }
      if (found) break;
    }
    spelled += found;
  }
  *total = words;
  return words ? double(spelled) / words : 0;
}

// "N_G" of every font pdffonts lists for the page with whether it is embedded, and its names.
void referee_fonts(const std::string& pdf, int page, std::map<std::string, bool>* objects,
                   std::set<std::string>* names) {
  std::istringstream lines(testshell::capture("pdffonts -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                              " '" + pdf + "' 2>/dev/null"));
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;
    std::istringstream f(line);
    std::vector<std::string> cols;
    for (std::string c; f >> c;) cols.push_back(c);
    if (cols.size() < 7) continue;
    names->insert(cols[0]);
    (*objects)[cols[cols.size() - 2] + "_" + cols[cols.size() - 1]] = cols[cols.size() - 5] == "yes";
  }
}

pdft::Glyph glyph(const std::string& text, double x, double y, double advance) {
  pdft::Glyph g;
  g.text = text;
  g.x = x;
  g.y = y;
  g.advance = advance;
  return g;
}

// A run of Helvetica at `size` along a matrix, its glyphs placed as a show operator would.
pdft::Run run_of(const std::string& text, double size, pdfc::Matrix m, bool with_matrix = true) {
  pdft::Run r;
  r.font_name = "/F1";
  r.font = std::make_shared<pdft::TextFont>();
  r.font->kind = pdft::TextFont::Simple;
  r.font->key = "5_0";
  r.font->base_font = "Helvetica";
  r.font_size = size;
  r.matrix = m;
  r.has_matrix = with_matrix;
  r.fill.kind = pdfc::CsSpace::DeviceGray;
  r.fill.comps = {0};
  double tx = 0;
  for (char c : text) {
    const double adv = 0.5 * size;
    r.glyphs.push_back(glyph(std::string(1, c), m.map_x(tx, 0), m.map_y(tx, 0), adv));
    tx += adv;
  }
  return r;
}

// A record traced over the box of the glyphs a run draws on an unrotated letter page.
pdfp::TextObjectProjection traced(double x0, double y0, double x1, double y1) {
  pdfp::TextObjectProjection rec;
  rec.fill = "#000000";
  rec.has_bounds = true;
  rec.bounds[0] = x0;
  rec.bounds[1] = y0;
  rec.bounds[2] = x1;
  rec.bounds[3] = y1;
  return rec;
}

class LiveTextUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = projtest::open_one_page("<< >>", "");
    projector_ = std::make_unique<pdfp::Projector>(*doc_, kRenderer, 0, 6);
    projector_->page_matrix = svgscene::Mat3{1, 0, 0, -1, 0, 792};
  }
  pdfp::TextObjectProjection evaluate(const std::vector<pdft::Run>& runs, pdfp::TextObjectProjection rec) {
    pdft::RunGroup group;
    group.runs = runs;
    pdfp::evaluate_live_text(*projector_, group, rec);
    return rec;
  }
  std::unique_ptr<pdfm::Doc> doc_;
  std::unique_ptr<pdfp::Projector> projector_;
};

}  // namespace

// Only text a text element reproduces (upright on the page, unscaled in y, unskewed, 100%
// horizontal scaling, fill mode) is live; everything else is outlined or baked.
TEST(LiveText, OnlyUprightFilledTextIsLive) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  projtest::LiveTextSwitch on(true);
  const struct {
    const char* content;
    bool live;
  } cases[] = {
      {"BT /F1 20 Tf 1 0 0 1 100 700 Tm (Upright) Tj ET", true},
      {"BT /F1 20 Tf 100.0000005 Tz 100 700 Td (Nearly) Tj ET", true},
      {"q 1 0 0 -1 0 792 cm BT /F1 20 Tf 1 0 0 -1 100 92 Tm (Twice flipped) Tj ET Q", true},
      {"q 2 0 0 2 0 0 cm BT /F1 10 Tf 50 350 Td (Scaled) Tj ET Q", true},
      {"BT /F1 20 Tf 1 0 0.3 1 100 700 Tm (Skewed) Tj ET", false},
      {"BT /F1 20 Tf 0.5 0 0 1 100 700 Tm (Condensed) Tj ET", false},
      {"BT /F1 20 Tf 1 0 0 2 100 700 Tm (Stretched) Tj ET", false},
      {"BT /F1 20 Tf 1 0 0 -1 100 700 Tm (Mirrored) Tj ET", false},
      {"BT /F1 20 Tf -1 0 0 1 300 700 Tm (Mirrored in x) Tj ET", false},
      {"BT /F1 20 Tf 0 1 -1 0 300 400 Tm (Rotated) Tj ET", false},
      {"BT /F1 20 Tf 50 Tz 100 700 Td (Tz fifty) Tj ET", false},
      {"BT /F1 20 Tf 100.00001 Tz 100 700 Td (Just off) Tj ET", false},
      {"BT /F1 20 Tf 1 Tr 100 700 Td (Stroked) Tj ET", false},
  };
  for (const auto& c : cases) {
    const std::string g = project_live_content(c.content);
    EXPECT_EQ(count_of(g, "<text "), c.live ? 1u : 0u) << c.content << "\n" << g;
    if (!c.live) {
      // Outlines when the trace gave them, a picture otherwise; never nothing.
      EXPECT_EQ(count_of(g, " data-pdf-kind=\"Text\""), 1u) << c.content << "\n" << g;
    }
  }
}

TEST(LiveText, ElementAttributesAndGlyphs) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  projtest::LiveTextSwitch on(true);
  const std::string g =
      project_live_content("0 0 1 rg BT /F1 20 Tf 100 700 Td (A<B) Tj ET 0 g BT /F2 10 Tf 100 600 Td (Bold) Tj ET",
                      {kHelvetica, kHelveticaBold});
  const std::string first = element_with(g, "data-pdf-oid", "p0/1");
  EXPECT_EQ(first,
            "<text data-pdf-oid=\"p0/1\" data-lumo-nid=\"pdf:p0/1\" data-pdf-kind=\"Text\" "
            "data-pdf-paint=\"f=DeviceRGB(0,0,1) s=none af=1 as=1 bm=/Normal\" fill=\"#0000ff\" stroke=\"none\" "
            "xml:space=\"preserve\" font-family=\"pdf:7/#5_0, pdf:7//F1, Helvetica\" font-size=\"20\">")
      << g;
  // Helvetica's widths: A 667, < 584 (thousandths of the size); positions are written exactly.
  EXPECT_NE(g.find("font-size=\"20\"><tspan x=\"100\" y=\"92\">A</tspan><tspan x=\"113.34\" y=\"92\">&lt;</tspan>"
                   "<tspan x=\"125.02000000000001\" y=\"92\">B</tspan></text>\n"),
            std::string::npos)
      << g;
  // A standard face without a program asks for its weight.
  const std::string bold = element_with(g, "data-pdf-oid", "p0/3");
  EXPECT_NE(bold.find(" font-family=\"pdf:7/#6_0, pdf:7//F2, Helvetica-Bold, Helvetica\" font-size=\"10\" "
                      "font-weight=\"bold\">"),
            std::string::npos)
      << bold;
}

TEST(LiveText, SwitchOffGivesOutlinesAndRotatedPagesGiveNoText) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  const std::string content = "BT /F1 20 Tf 100 700 Td (Hello) Tj ET";
  {
    projtest::LiveTextSwitch off(false);
    const std::string g = project_live_content(content);
    EXPECT_EQ(count_of(g, "<text "), 0u);
    EXPECT_EQ(count_of(g, "<path d=\"M "), 1u) << g;
  }
  projtest::LiveTextSwitch on(true);
  for (const char* rotate : {"90", "180", "270"}) {
    auto doc = projtest::open_bytes(testpdf::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate ") + rotate +
             " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
         testpdf::stream_obj("", content), kHelvetica}));
    const std::string g = project_live(*doc);
    EXPECT_EQ(count_of(g, "<text "), 0u) << rotate;
    EXPECT_EQ(count_of(g, "<path d=\"M "), 1u) << rotate << g;
  }
}

// Past the outline budget a page keeps no outline data at all: what is not live is baked.
TEST(LiveText, SpentOutlineBudgetBakesWhatIsNotLive) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  auto doc = projtest::open_one_page("<< /Font << /F1 5 0 R >> >>",
                                     "BT /F1 20 Tf 100 700 Td (Upright) Tj ET "
                                     "BT /F1 20 Tf 1 0 0.3 1 100 600 Tm (Skewed) Tj ET "
                                     "BT /F1 20 Tf 100 500 Td (Upright too) Tj ET",
                                     {kHelvetica});
  projtest::LiveTextSwitch on(true);
  const std::string roomy = project_live(*doc);
  EXPECT_EQ(count_of(roomy, "<text "), 2u);
  EXPECT_EQ(count_of(roomy, "<path d=\"M "), 1u);
  // A budget the skewed object's outline alone passes: the live objects' outlines are not written.
  const std::string tight = project_live(*doc, 100);
  EXPECT_EQ(count_of(tight, "<text "), 2u);
  EXPECT_EQ(count_of(tight, "<path d=\"M "), 0u);
  EXPECT_EQ(count_of(tight, "pdfaux:text:p0/1"), 1u) << tight;
  // Outlines only: a page whose outlines total exactly the budget keeps them all; one
  // character more and it keeps none.
  projtest::LiveTextSwitch off(false);
  const std::string outlines = project_live(*doc);
  size_t total = 0;
  for (const std::string& d : projtest::attr_values(outlines, "d")) total += d.size();
  ASSERT_EQ(count_of(outlines, "<path d=\"M "), 3u);
  EXPECT_EQ(count_of(project_live(*doc, total), "<path d=\"M "), 3u);
  const std::string baked = project_live(*doc, total - 1);
  EXPECT_EQ(count_of(baked, "<path d=\"M "), 0u);
  EXPECT_EQ(count_of(baked, "pdfaux:text:"), 3u);
  // With live text, only the outline written counts: a budget of the skewed text's outline
  // alone, which the three outlines together pass, keeps it.
  const std::vector<std::string> ds = projtest::attr_values(outlines, "d");
  projtest::LiveTextSwitch live(true);
  const std::string skewed = project_live(*doc, ds.at(1).size());
  EXPECT_EQ(count_of(skewed, "<text "), 2u);
  EXPECT_EQ(count_of(skewed, "<path d=\"M "), 1u) << skewed;
  EXPECT_NE(skewed.find(ds.at(1)), std::string::npos);
}

TEST_F(LiveTextUnit, ScaleRecordsAndRefusals) {
  const pdfc::Matrix upright{1, 0, 0, 1, 100, 700};
  // Glyph boxes: top 700 - 0.85 * 20 below, bottom 0.25 * 20 above the baseline (y down).
  const auto fits = traced(100, 92 - 17, 130, 97);
  EXPECT_EQ(evaluate({run_of("abc", 20, upright)}, fits).tspan_count, 3);

  // Without a matrix, the scale comes from the glyphs' spacing.
  const auto from_glyphs = evaluate({run_of("abc", 20, upright, false)}, fits);
  EXPECT_EQ(from_glyphs.tspan_count, 3);
  EXPECT_EQ(from_glyphs.font_size, "20");
  // ... unless every glyph sits at one origin, and no other run has a scale.
  pdft::Run stacked = run_of("abc", 20, upright, false);
  for (auto& g : stacked.glyphs) g.x = 100;
  EXPECT_TRUE(evaluate({stacked}, fits).live_refused);
  // A neighbour's scale is borrowed.
  pdft::Run next = run_of("d", 20, {1, 0, 0, 1, 130, 700});
  EXPECT_EQ(evaluate({stacked, next}, traced(100, 75, 140, 97)).tspan_count, 4);

  const struct {
    const char* what;
    std::function<void(pdft::Run&)> change;
  } refusals[] = {
      {"no font", [](pdft::Run& r) { r.font.reset(); }},
      {"Type 3", [](pdft::Run& r) { r.font->kind = pdft::TextFont::Type3; }},
      {"vertical", [](pdft::Run& r) { r.font->vertical = true; }},
      {"clip mode", [](pdft::Run& r) { r.render_mode = 7; }},
      {"scaled", [](pdft::Run& r) { r.horizontal_scale = 100.00001; }},
      {"glyph without text", [](pdft::Run& r) { r.glyphs[1].text.clear(); }},
      {"glyph whose text another glyph has",
       [](pdft::Run& r) {
         r.glyphs[1].code = 'b';
         r.font->text_shared['b'] = true;
       }},
      {"size 0", [](pdft::Run& r) { r.font_size = 0; }},
      {"infinite position", [](pdft::Run& r) { r.glyphs[2].y = INFINITY; }},
      {"skewed", [](pdft::Run& r) { r.matrix.c = 0.3; }},
      {"condensed", [](pdft::Run& r) { r.matrix.a = 0.5; }},
      {"y mirrored", [](pdft::Run& r) { r.matrix.d = -1; }},
  };
  for (const auto& c : refusals) {
    pdft::Run r = run_of("abc", 20, upright);
    c.change(r);
    const auto rec = evaluate({r}, fits);
    EXPECT_TRUE(rec.live_refused) << c.what;
    EXPECT_TRUE(rec.tspans.empty()) << c.what;
  }
  EXPECT_TRUE(evaluate({}, fits).live_refused);
}

TEST_F(LiveTextUnit, TextBoxMustMeetTheTracedBox) {
  const pdfc::Matrix upright{1, 0, 0, 1, 100, 700};
  // The text box is x 100..130, y 75..97.
  const struct {
    double box[4];
    bool live;
  } cases[] = {
      {{100, 75, 130, 97}, true},
      {{115, 75, 145, 97}, true},   // half of the narrower width overlaps
      {{116, 75, 146, 97}, false},  // less than half
      {{130, 75, 160, 97}, false},  // touching
      {{100, 86, 130, 110}, true},
      {{100, 97, 130, 120}, false},
  };
  for (const auto& c : cases) {
    const auto rec = evaluate({run_of("abc", 20, upright)}, traced(c.box[0], c.box[1], c.box[2], c.box[3]));
    EXPECT_EQ(rec.tspan_count > 0, c.live) << c.box[0] << " " << c.box[1];
  }
}

TEST_F(LiveTextUnit, RunsThatDifferWriteTheirOwnAttributes) {
  pdft::Run black = run_of("ab", 20, {1, 0, 0, 1, 100, 700});
  pdft::Run red = run_of("c", 10, {1, 0, 0, 1, 120, 700});
  red.fill.kind = pdfc::CsSpace::DeviceRGB;
  red.fill.comps = {1, 0, 0};
  pdft::Run ligature = run_of("x", 20, {1, 0, 0, 1, 125, 700});
  ligature.glyphs[0].text = "fi";
  ligature.font_name = "/F2";
  const auto rec = evaluate({black, red, ligature}, traced(100, 75, 135, 97));
  ASSERT_EQ(rec.tspan_count, 4) << rec.live_refused;
  EXPECT_EQ(rec.font_family, "pdf:7/#5_0, pdf:7//F1, Helvetica");
  EXPECT_EQ(rec.font_size, "20");
  EXPECT_EQ(rec.tspans,
            "<tspan x=\"100\" y=\"92\">a</tspan><tspan x=\"110\" y=\"92\">b</tspan>"
            "<tspan x=\"120\" y=\"92\" font-size=\"10\" fill=\"#ff0000\">c</tspan>"
            "<tspan x=\"125\" y=\"92\" font-family=\"pdf:7/#5_0, pdf:7//F2, Helvetica\">fi</tspan>");
}

TEST_F(LiveTextUnit, FontFamilyLists) {
  const struct {
    const char* base;
    const char* key;
    bool usable;
    const char* family;
  } cases[] = {
      {"ABCDEF+Garamond", "12_0", true, "pdf:7/#12_0, pdf:7//F1, Garamond"},
      {"ABCDEF+ArialMT", "", false, "pdf:7//F1, ArialMT, Helvetica, Arial MT, Arial"},
      {"Times-Bold", "3_1", false, "pdf:7/#3_1, pdf:7//F1, Times-Bold, Times New Roman, Times"},
      {"", "4_0", false, "pdf:7/#4_0, pdf:7//F1"},
  };
  for (const auto& c : cases) {
    pdft::Run r = run_of("a", 10, {1, 0, 0, 1, 0, 0});
    r.font->base_font = c.base;
    r.font->key = c.key;
    r.font->program_usable = c.usable;
    EXPECT_EQ(projector_->run_font_family(r), c.family) << c.base;
  }
  pdft::Run none = run_of("a", 10, {1, 0, 0, 1, 0, 0});
  none.font.reset();
  EXPECT_EQ(projector_->run_font_family(none), "pdf:7//F1");
}

// The corpus pages as a user opens them: their words are live and named by the fonts that
// pdffonts lists; a turned page and a Type 3 page have no live text.
TEST(LiveTextCorpus, WordsAndFontsAgreeWithTheReferees) {
  if (!projtest::corpus_present()) GTEST_SKIP() << "the shared corpus is absent";
  if (!testshell::tool_exists("pdftotext") || !testshell::tool_exists("pdffonts")) GTEST_SKIP() << "no poppler tools";
  projtest::LiveTextSwitch on(true);
  // The shares left over are words the design does not make live: page 2 of tracemonkey.pdf
  // has a figure drawn by a form XObject (its text is baked) and spells "naïve" with a spacing
  // diaeresis; standard_fonts.pdf has its header in a form and WinAnsi codes without a
  // character, which pdftotext shows as bullets.
  const struct {
    const char* file;
    int page;
    double share;  // below 0: no live text at all
  } cases[] = {
      {"tracemonkey.pdf", 1, 0.95},    {"tracemonkey.pdf", 5, 0.95},     {"sizes.pdf", 1, 0.95},
      {"tracemonkey.pdf", 2, 0.94},    {"standard_fonts.pdf", 1, 0.93},  {"hello_world_rotated.pdf", 1, -1},
      {"bug1011159.pdf", 1, -1},
  };
  for (const auto& c : cases) {
    const std::string path = projtest::corpus(c.file);
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(path, &bytes));
    auto doc = projtest::open_bytes(bytes);
    pdfp::Projector projector(*doc, kRenderer, pdfp::kLayoutColumn, 6);
    const auto placements = pdfp::layout_pages(*doc, pdfp::kLayoutColumn, 6);
    std::string group, defs;
    pdfp::project_page_into(projector, placements.at(size_t(c.page - 1)), true, &group, &defs);
    const auto texts = text_elements(group);
    if (c.share < 0) {
      EXPECT_TRUE(texts.empty()) << c.file;
      EXPECT_GT(count_of(group, "<path d=\"M ") + count_of(group, "pdfaux:text:"), 0u) << c.file;
      continue;
    }
    int words = 0;
    const double share = words_spelled(path, c.page, texts, &words);
    std::printf("  %s page %d: %d words, %.1f%% spelled by live text\n", c.file, c.page, words, share * 100);
    EXPECT_GE(share, c.share) << c.file << " page " << c.page;
    // Each element names its font's object first, and a subset font by its name without the
    // prefix after the two registered names.
    std::map<std::string, bool> objects;  // embedded
    std::set<std::string> names;
    referee_fonts(path, c.page, &objects, &names);
    std::set<std::string> plain;
    for (const std::string& n : names) plain.insert(n.size() > 7 && n[6] == '+' ? n.substr(7) : n);
    for (const TextElement& t : texts) {
      const std::string prefix = "pdf:" + std::to_string(kRenderer) + "/#";
      ASSERT_EQ(t.family.rfind(prefix, 0), 0u) << t.family;
      const auto object = objects.find(t.family.substr(prefix.size(), t.family.find(',') - prefix.size()));
      ASSERT_NE(object, objects.end()) << t.family;
      std::vector<std::string> items;
      std::istringstream list(t.family);
      for (std::string item; std::getline(list, item, ',');) items.push_back(item.substr(item[0] == ' '));
      ASSERT_GE(items.size(), 3u) << t.family;
      EXPECT_EQ(items[1].rfind("pdf:" + std::to_string(kRenderer) + "//", 0), 0u) << t.family;
      EXPECT_EQ(plain.count(items[2]), 1u) << t.family;
      // A font without a program falls back on the installed stand-ins of its name, in order.
      std::vector<std::string> stand_ins;
      if (!object->second)
        for (const std::string& alias : pdfp::standard_font_aliases(items[2]))
          if (alias != items[2]) stand_ins.push_back(alias);
      EXPECT_EQ(std::vector<std::string>(items.begin() + 3, items.end()), stand_ins) << t.family;
      // Standard faces without programs ask for their weight; embedded programs carry theirs.
      EXPECT_EQ(t.weight, items[2] == "Helvetica-Bold" ? "bold" : "") << t.family;
    }
  }
}

// Text that can be live is traced for its bounds alone; where those bounds then refuse it (its
// glyph boxes miss them), its outlines are made after the page's pass and must be the ones the
// page writes with live text off. Each page's text objects below are refused so.
TEST(LiveTextCorpus, TextRefusedOnceItsBoundsAreKnownKeepsItsOutlines) {
  if (!projtest::corpus_present()) GTEST_SKIP() << "the shared corpus is absent";
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  for (const char* file : {"issue5238.pdf", "issue2391-2.pdf", "issue11150_reduced.pdf", "issue17147.pdf"}) {
    SCOPED_TRACE(file);
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(projtest::corpus(file), &bytes));
    auto doc = projtest::open_bytes(bytes);
    ASSERT_TRUE(doc);
    std::string live, outlines;
    {
      projtest::LiveTextSwitch on(true);
      live = project_live(*doc);
    }
    {
      projtest::LiveTextSwitch off(false);
      outlines = project_live(*doc);
    }
    EXPECT_EQ(count_of(live, "<text "), 0u);
    size_t compared = 0;
    for (const std::string& oid : projtest::attr_values(outlines, "data-pdf-oid")) {
      const std::string want = element_with(outlines, "data-pdf-oid", oid);
      if (want.rfind("<path d=\"M ", 0) != 0 || want.find(" data-pdf-kind=\"Text\"") == std::string::npos) continue;
      EXPECT_EQ(element_with(live, "data-pdf-oid", oid), want) << oid;
      ++compared;
    }
    EXPECT_GT(compared, 0u);
  }
}

TEST(LiveTextVelotool, OnByDefaultOffOnRequest) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  const std::string dir = testshell::temp_dir("velotool-live-text");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "/text.pdf";
  std::ofstream(file, std::ios::binary) << testpdf::one_page_pdf(
      "<< /Font << /F1 5 0 R >> >>",
      "BT /F1 20 Tf 100 700 Td (Upright) Tj ET BT /F1 20 Tf 1 0 0.3 1 100 600 Tm (Skewed) Tj ET", {kHelvetica});
  const auto live = velotest::run_velotool("project '" + file + "' --page 1 --objects");
  ASSERT_EQ(live.exit_code, 0);
  EXPECT_NE(live.out.find("\"oid\":\"p0/0\",\"kind\":\"Text\",\"element\":\"text\""), std::string::npos) << live.out;
  EXPECT_NE(live.out.find("\"oid\":\"p0/1\",\"kind\":\"Text\",\"element\":\"outline\""), std::string::npos);
  const auto on = velotest::run_velotool("project '" + file + "' --page 1");
  EXPECT_EQ(count_of(on.out, "<text "), 1u);
  const auto off = velotest::run_velotool("project '" + file + "' --page 1 --live-text off");
  EXPECT_EQ(count_of(off.out, "<text "), 0u);
  EXPECT_EQ(count_of(off.out, "<path d=\"M "), 2u);
  testshell::remove_dir(dir);
}
