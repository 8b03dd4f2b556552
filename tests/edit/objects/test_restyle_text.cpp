// Restyling a span of text: the show operators split at the span's edges with the new style set
// before it and the first run's restored after it, the refusals, the label of each combination,
// the font embedded once, and the two line-overlap checks.
#include <gtest/gtest.h>

#include "edit/objects/restyle_text.h"
#include "objects_test_util.h"
#include "pdf/text/installed_font.h"

namespace {

using pdfw::TextRestyle;
using pdfw::WbResult;

const std::string kRes =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /ColorSpace << /CS0 /DeviceRGB >> >>";

colr::ColorSpec red() {
  colr::ColorSpec c;
  c.family = colr::SpecFamily::Rgb;
  c.comps = {1, 0, 0};
  return c;
}

TextRestyle restyle_span(int32_t op, int32_t elem, int32_t b0, int32_t b1, int32_t op_last = -1, int32_t elem_last = -1) {
  TextRestyle r;
  r.op_first = op;
  r.elem_first = elem;
  r.byte_first = b0;
  r.byte_end = b1;
  r.op_last = op_last;
  r.elem_last = elem_last;
  return r;
}
TextRestyle coloured(TextRestyle r) {
  r.set_color = true;
  r.color = red();
  return r;
}
TextRestyle lab(TextRestyle r) {
  r.set_color = true;
  r.color.family = colr::SpecFamily::Lab;
  r.color.comps = {50, 0, 0};
  return r;
}
TextRestyle sized(TextRestyle r, double size) {
  r.set_size = true;
  r.size = size;
  return r;
}

TEST(RestyleText, SplitsTheShowOperators) {
  struct Case {
    const char* content;
    TextRestyle req;
    const char* label;
    const char* after;
  } cases[] = {
      // Operators: BT 0, Tf 1, Td 2, the show 3, ET 4.
      {"BT /F1 10 Tf 10 10 Td (Hello World) Tj ET", coloured(restyle_span(3, 0, 6, 11)), "Set Text Color",
       "BT /F1 10 Tf 10 10 Td (Hello ) Tj\n1 0 0 rg\n(World) Tj\n0 g\nET"},
      // The whole string: no empty head or tail.
      {"BT /F1 10 Tf 10 10 Td (Hi) Tj ET", sized(restyle_span(3, 0, 0, 2), 12), "Set Text Size",
       "BT /F1 10 Tf 10 10 Td /F1 12 Tf\n(Hi) Tj\n/F1 10 Tf\nET"},
      // Inside one TJ from its first string into its third: the numbers between stay.
      {"BT /F1 10 Tf 10 10 Td [(abc) -20 (de) 30 (fgh)] TJ ET", coloured(restyle_span(3, 0, 1, 2, -1, 4)), "Set Text Color",
       "BT /F1 10 Tf 10 10 Td [(a)] TJ\n1 0 0 rg\n[(bc)-20(de)30(fg)] TJ\n0 g\n[(h)] TJ\nET"},
      // Across Tj T* Tj a colour change is fine; op_last names the second show.
      {"BT /F1 10 Tf 12 TL 10 10 Td (ab) Tj T* (cd) Tj ET", coloured(restyle_span(4, 0, 1, 1, 6, 0)), "Set Text Color",
       "BT /F1 10 Tf 12 TL 10 10 Td (a) Tj\n1 0 0 rg\n(b) Tj\nT* (c) Tj\n0 g\n(d) Tj\nET"},
      // Size and colour: "Set Text Style"; the Tf comes first in both brackets.
      {"BT /F1 10 Tf 0 0 1 rg 10 10 Td (ab) Tj ET", coloured(sized(restyle_span(4, 0, 0, 1), 8)), "Set Text Style",
       "BT /F1 10 Tf 0 0 1 rg 10 10 Td /F1 8 Tf\n1 0 0 rg\n(a) Tj\n/F1 10 Tf\n0 0 1 rg\n(b) Tj\nET"},
      // Under a matrix that scales by 2, a size of 9 on the page is a Tf of 4.5.
      {"2 0 0 2 0 0 cm BT /F1 10 Tf 10 10 Td (ab) Tj ET", sized(restyle_span(4, 0, 0, 1), 9), "Set Text Size",
       "2 0 0 2 0 0 cm BT /F1 10 Tf 10 10 Td /F1 4.5 Tf\n(a) Tj\n/F1 10 Tf\n(b) Tj\nET"},
  };
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content, kRes);
    const std::string before = objtest::content_of(*doc);
    const std::string id = objtest::oid_of_kind(*doc, pdfc::SegmentKind::Text);
    const WbResult r = pdfw::restyle_text(*doc, 0, id, c.req);
    ASSERT_TRUE(r.ok) << c.content << ": " << r.message;
    EXPECT_EQ(r.label, c.label);
    EXPECT_EQ(objtest::content_of(*doc), c.after);
    ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
    EXPECT_EQ(objtest::content_of(*doc), before);
  }
}

TEST(RestyleText, Refusals) {
  TextRestyle font = restyle_span(4, 0, 0, 1, 6, 0);
  font.set_font = true;
  font.font = "DejaVu Sans";
  struct Case {
    const char* content;
    TextRestyle req;
    const char* message;
  } cases[] = {
      {"BT /F1 10 Tf (ab) Tj ET", restyle_span(2, 0, 0, 1), "text-range-invalid: restyle names nothing to set"},
      {"BT /F1 10 Tf 12 TL (ab) ' ET", coloured(restyle_span(3, 0, 0, 1)),
       "text-unsupported: '/\" show ops cannot be split (they reposition the line) — the span must start and end on a "
       "Tj/TJ"},
      {"BT /F1 10 Tf (ab) Tj 1 2 Td ET", coloured(restyle_span(2, 0, 0, 1, 3, 0)),
       "text-range-invalid: the span's boundary op is not a Tj/TJ op"},
      {"BT /F1 10 Tf 12 TL 10 10 Td (ab) Tj T* (cd) Tj ET", font,
       "text-unsupported: the selection crosses an op that moves the pen — change the font of one line segment at a "
       "time"},
      {"BT /F1 10 Tf /CS0 cs 1 0 0 scn (ab) Tj ET", coloured(restyle_span(4, 0, 0, 1)),
       "unsupported-paint: the run's own fill is set through a colour-space resource, which cannot be restored "
       "after the span"},
      {"BT /F1 10 Tf (ab) Tj ET", coloured(restyle_span(2, 0, 1, 1)),
       "text-range-invalid: restyle span must be a non-empty byte range inside the addressed strings"},
      {"BT /F1 10 Tf (ab) Tj ET", coloured(restyle_span(2, 1, 0, 1)),
       "text-range-invalid: the span's first show op has no such string element"},
      {"BT /F1 10 Tf (ab) Tj (cd) Tj ET", coloured(restyle_span(2, 0, 0, 1, 3, 0)),
       "unsupported-paint: the selection spans two fill colours — one restore cannot be true for both"},
      {"BT /F1 10 Tf (ab) Tj 2 Tf (cd) Tj ET", sized(restyle_span(2, 0, 0, 1, 4, 0), 3),
       "text-unsupported: the selection crosses a font change (interior Tf/gs) — restyle each run separately"},
      {"BT /F1 10 Tf (ab) Tj ET", sized(restyle_span(2, 0, 0, 1), 0), "bad-geometry: text size must be finite and > 0"},
      {"0 0 1 1 re f", coloured(restyle_span(0, 0, 0, 1)), "not-text: Path is not a Text object"},
      {"BT /F1 10 Tf (ab) Tj ET", lab(restyle_span(2, 0, 0, 1)),
       "unsupported-paint: text colour must be a gray, RGB or CMYK device colour"},
  };
  // One fill in between: the two runs differ only when something changes it.
  cases[7].content = "BT /F1 10 Tf (ab) Tj 1 g (cd) Tj ET";
  cases[7].req = coloured(restyle_span(2, 0, 0, 1, 4, 0));
  cases[7].message = "text-unsupported: the selection crosses a fill-colour change — recolour each run separately";
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content, kRes);
    const std::string before = objtest::content_of(*doc);
    const WbResult r = pdfw::restyle_text(*doc, 0, "p0/0", c.req);
    EXPECT_EQ(r.message, c.message) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), before);
    EXPECT_TRUE(doc->journal().steps.empty());
  }
}

TEST(RestyleText, FontEmbeddedOnceAndPenKept) {
  pdft::install_installed_font_hook();
  auto doc = objtest::one_page("BT /F1 10 Tf 10 10 Td (Hello World) Tj ET BT /F1 10 Tf 10 30 Td (Again) Tj ET", kRes);
  TextRestyle req = restyle_span(3, 0, 6, 11);
  req.set_font = true;
  req.font = "DejaVu Sans";
  WbResult r = pdfw::restyle_text(*doc, 0, "p0/0", req);
  if (r.code == pdfw::Refusal::face_unavailable) GTEST_SKIP() << "DejaVu Sans is not installed: " << r.message;
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Set Text Font");
  EXPECT_EQ(r.font_name, "/LM_F0");
  EXPECT_TRUE(r.minted);
  const size_t minted = doc->model.minted.size();
  // DejaVu Sans is wider than Helvetica: the pen goes back by the difference after the restore.
  const std::string content = objtest::content_of(*doc);
  EXPECT_NE(content.find("(Hello ) Tj\n/LM_F0 10 Tf\n(World) Tj\n/F1 10 Tf\n[ "), std::string::npos) << content;
  EXPECT_NE(content.find(" ] TJ\nET"), std::string::npos) << content;

  // The second object in the same family binds the face already embedded.
  const pdfc::Segmentation segs = pdfw::segment_page(*doc, 0);
  const std::string second = segs.segments.back().oid;
  int32_t show = -1;
  for (int32_t i = segs.segments.back().first_op; i < segs.segments.back().end_op; ++i)
    if (doc->page(0).content->ops[static_cast<size_t>(i)].code == pdfc::OpCode::Tj) show = i;
  req = restyle_span(show, 0, 0, 5);
  req.set_font = true;
  req.font = "DejaVu Sans";
  r = pdfw::restyle_text(*doc, 0, second, req);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.font_name, "/LM_F0");
  EXPECT_FALSE(r.minted);
  EXPECT_EQ(doc->model.minted.size(), minted);
  // Undo both: the face goes with the first step.
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(doc->page(0).resources().font.count("/LM_F0"), 0u);
}

// Characters a new font cannot take: one outside WinAnsi, a tab, and a ligature read back as two letters.
TEST(RestyleText, FontRefusesCharactersItCannotWrite) {
  pdft::install_installed_font_hook();
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 3 beginbfchar <41> <0100> <42> <0009> <43> <00660069> endbfchar endcmap end end";
  const std::string res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >> >> >>";
  struct Case {
    const char* shown;
    const char* message;
  } cases[] = {
      {"xAx", "face-unavailable: the selection contains '\xC4\x80', which the Western (WinAnsi) encoding of an embedded "
              "font cannot hold, so the words cannot be re-set in another font"},
      // Text extraction gives a control character no text, so a tab is one the page cannot name.
      {"xBx", "face-unavailable: one of the selected characters cannot be read back from the page (the file does not "
              "say which letter it is), so it cannot be re-set in another font"},
      {"xCx", "face-unavailable: one of the selected characters cannot be read back from the page (the file does not "
              "say which letter it is), so it cannot be re-set in another font"},
  };
  {
    auto plain = objtest::one_page("BT /F1 10 Tf 10 10 Td (ab) Tj ET", kRes);
    TextRestyle req = restyle_span(3, 0, 0, 2);
    req.set_font = true;
    req.font = "DejaVu Sans";
    const WbResult r = pdfw::restyle_text(*plain, 0, "p0/0", req);
    if (r.code == pdfw::Refusal::face_unavailable) GTEST_SKIP() << "DejaVu Sans is not installed: " << r.message;
  }
  for (const Case& c : cases) {
    auto doc = objtest::one_page(std::string("BT /F1 10 Tf 10 10 Td (") + c.shown + ") Tj ET", res,
                                 {testpdf::stream_obj("", cmap)});
    TextRestyle req = restyle_span(3, 0, 0, 3);
    req.set_font = true;
    req.font = "DejaVu Sans";
    const std::string before = objtest::content_of(*doc);
    const WbResult r = pdfw::restyle_text(*doc, 0, "p0/0", req);
    EXPECT_EQ(r.message, c.message) << c.shown;
    EXPECT_EQ(objtest::content_of(*doc), before);
    EXPECT_TRUE(doc->journal().steps.empty());
  }
}

// A run of glyphs on baseline y, each `advance` wide, from x.
pdft::Run run_at(int32_t op, double x, double y, const std::string& text, double advance) {
  pdft::Run r;
  r.op_index = op;
  for (size_t i = 0; i < text.size(); ++i) {
    pdft::Glyph g;
    g.text = std::string(1, text[i]);
    g.x = x + advance * static_cast<double>(i);
    g.y = y;
    g.advance = advance;
    g.byte_offset = static_cast<uint32_t>(i);
    r.glyphs.push_back(g);
  }
  return r;
}

TEST(RestyleText, OverlapChecks) {
  // A span of 5 glyphs 10 wide (50) grown by 1.2 reaches 10 further.
  pdft::PageText text;
  text.groups.emplace_back();
  text.groups[0].runs.push_back(run_at(1, 100, 700, "abcde", 10));
  const std::vector<const pdft::Run*> runs = {&text.groups[0].runs[0]};
  const pdfw::SpanPos start{1, 0, 0}, end{1, 0, 5};
  EXPECT_FALSE(pdfw::would_overlap_following(text, runs, start, end, 1.2));
  text.groups[0].runs.push_back(run_at(2, 152, 700, "next", 10));
  const std::vector<const pdft::Run*> again = {&text.groups[0].runs[0]};
  EXPECT_TRUE(pdfw::would_overlap_following(text, again, start, end, 1.2));
  // On another baseline, or turned by 90 degrees, nothing counts.
  text.groups[0].runs[1].glyphs[0].y = 680;
  for (auto& g : text.groups[0].runs[1].glyphs) g.y = 680;
  EXPECT_FALSE(pdfw::would_overlap_following(text, again, start, end, 1.2));
  pdft::Run turned = run_at(1, 100, 700, "abcde", 10);
  turned.has_matrix = true;
  turned.matrix = {0, 1, -1, 0, 0, 0};
  EXPECT_FALSE(pdfw::would_overlap_following(text, {&turned}, start, end, 2));

  // Words of a justified line each placed with Td: enlarging two adjacent ones collides, one
  // alone never does.
  const pdfc::ContentList list = pdfc::parse_content("BT (ab) Tj 25 0 Td (cd) Tj ET");
  const pdft::Run a = run_at(1, 100, 700, "ab", 10), b = run_at(3, 125, 700, "cd", 10);
  EXPECT_TRUE(pdfw::justified_runs_would_collide(list, {&a, &b}, 1.5));
  EXPECT_FALSE(pdfw::justified_runs_would_collide(list, {&a, &b}, 1.2));
  EXPECT_FALSE(pdfw::justified_runs_would_collide(list, {&a}, 3));
  // Without a Td between them the second run simply follows the first.
  const pdfc::ContentList flowing = pdfc::parse_content("BT (ab) Tj (cd) Tj ET");
  const pdft::Run c = run_at(2, 120, 700, "cd", 10);
  EXPECT_FALSE(pdfw::justified_runs_would_collide(flowing, {&a, &c}, 1.5));
}

}  // namespace
