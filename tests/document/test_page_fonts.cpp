// The fonts of one page (its own and those of the forms it draws) with their programs, and
// the document token that ties projected live text to the families registered for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_pdf.h"
#include "document/document.h"
#include "document/font_inventory.h"
#include "projection/proxy.h"
#include "projection/registry.h"
#include "scene/render/text/font_registry.h"

namespace {

using doctest_pdf::stream_obj;

std::string form(const std::string& resources) {
  return stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + resources, "");
}

// One page. /F1 (object 5, an embedded TrueType) is drawn on the page and, as /F2, in form
// /Fm0; /D1 and /D2 are direct dictionaries; /Bad is a Type 1 font whose /FontFile does not
// decrypt; /N an integer. Forms /Fm0 ... /Fm8 nest nine deep, each with a direct font /L<depth>.
std::string page_fonts_pdf() {
  const std::string ttf = doctest_pdf::installed_file("Liberation Sans");
  std::vector<std::string> extra = {
      /* 5 */ "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FontDescriptor 6 0 R >>",
      /* 6 */ "<< /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R /FontFile 8 0 R >>",
      /* 7 */ stream_obj("", ttf),
      /* 8 */ stream_obj("/Length1 10 /Length2 40 /Length3 0",
                         "%!FontType1-1.0: Bad\n/FontName /Bad def\ncurrentfile eexec\n" + std::string(64, '\x9a')),
      /* 9 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Bad /FontDescriptor 10 0 R >>",
      /* 10 */ "<< /Type /FontDescriptor /Flags 32 /FontFile 8 0 R >>",
  };
  // Forms from object 11: /Fm<k> holds /L<k> and /Fm<k+1>; /Fm0 also /F2.
  for (int k = 0; k < 9; ++k) {
    std::string res = "<< /Font << /L" + std::to_string(k) + " << /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    if (k == 0) res += " /F2 5 0 R";
    res += " >>";
    if (k < 8) res += " /XObject << /Fm" + std::to_string(k + 1) + " " + std::to_string(12 + k) + " 0 R >>";
    extra.push_back(form(res + " >>"));
  }
  return doctest_pdf::pages_pdf({"<< /Font << /F1 5 0 R /Bad 9 0 R /N 3 "
                                 "/D1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                                 "/D2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                 "/XObject << /Fm0 11 0 R >> >>"},
                                {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET /Fm0 Do"}, extra);
}

}  // namespace

TEST(PageFonts, RecordOfAScriptedPage) {
  velo::Error err;
  auto d_owner = velo::Document::initWithBytes(page_fonts_pdf(), &err);
  ASSERT_TRUE(d_owner) << err.hint;
  velo::Document& d = *d_owner;
  std::lock_guard<std::mutex> lock(d.mutex());
  const pdfm::PageFonts pf = pdfm::page_font_uses(*d.engineDocument(), 0);
  EXPECT_EQ(pf.page, 0);
  std::vector<std::string> names;
  for (const auto& f : pf.fonts) names.push_back(f.name);
  // Page fonts in name order, then the forms' fonts; the font under /F1 is not listed again
  // as /Fm0>/F2; forms below the eighth level are not searched.
  EXPECT_EQ(names, (std::vector<std::string>{"/Bad", "/D1", "/D2", "/F1", "/N", "/Fm0>/L0", "/Fm0>/Fm1>/L1",
                                             "/Fm0>/Fm1>/Fm2>/L2", "/Fm0>/Fm1>/Fm2>/Fm3>/L3",
                                             "/Fm0>/Fm1>/Fm2>/Fm3>/Fm4>/L4", "/Fm0>/Fm1>/Fm2>/Fm3>/Fm4>/Fm5>/L5",
                                             "/Fm0>/Fm1>/Fm2>/Fm3>/Fm4>/Fm5>/Fm6>/L6",
                                             "/Fm0>/Fm1>/Fm2>/Fm3>/Fm4>/Fm5>/Fm6>/Fm7>/L7"}));
  ASSERT_EQ(pf.fonts.size(), 13u);
  const pdfm::PageFontUse& bad = pf.fonts[0];
  EXPECT_FALSE(bad.embedded);
  EXPECT_TRUE(bad.type1_unusable);
  EXPECT_EQ(bad.program_key, "/FontFile");
  EXPECT_EQ(bad.object, 9);
  const pdfm::PageFontUse& f1 = pf.fonts[3];
  EXPECT_TRUE(f1.embedded);
  EXPECT_EQ(f1.program_key, "/FontFile2");  // preferred over the /FontFile beside it
  EXPECT_FALSE(f1.in_form);
  EXPECT_EQ(f1.base_font, "ABCDEF+LiberationSans");
  EXPECT_EQ(f1.subtype, "/TrueType");
  EXPECT_EQ(f1.object, 5);
  EXPECT_TRUE(pf.fonts[4].not_dictionary);
  EXPECT_EQ(pf.fonts[1].object, 0);
  EXPECT_TRUE(pf.fonts[5].in_form);
  EXPECT_FALSE(pf.fonts[2].in_form);
  EXPECT_EQ(pf.embedded_count, 1);
  EXPECT_EQ(pf.unembedded_count, 12);
  EXPECT_EQ(pf.invalid_count, 1);
  EXPECT_EQ(pf.type3_count, 0);
  EXPECT_EQ(pf.type1_unusable_count, 1);

  for (int page : {-1, 1}) {
    const pdfm::PageFonts none = pdfm::page_font_uses(*d.engineDocument(), page);
    EXPECT_EQ(none.page, page);
    EXPECT_TRUE(none.fonts.empty());
    EXPECT_EQ(none.unembedded_count + none.embedded_count + none.invalid_count, 0);
  }
}

// Live text of a projection made with the document's token names the families its fonts are
// registered under, and the token's renderer draws the document's objects until it is gone.
TEST(PageFonts, TokenIsThePageRendererId) {
  std::string link;
  {
    velo::Error err;
    auto d_owner = velo::Document::initWithBytes(page_fonts_pdf(), &err);
    ASSERT_TRUE(d_owner) << err.hint;
    velo::Document& d = *d_owner;
    const std::string tok = std::to_string(d.token());
    EXPECT_GT(d.registeredFamilies(), 0);
    std::string group, defs;
    {
      std::lock_guard<std::mutex> lock(d.mutex());
      ASSERT_TRUE(pdfp::project_page(*d.engineDocument(), d.token(), 0, pdfp::kLayoutColumn, 6, true, &group, &defs));
    }
    const std::string family = "font-family=\"pdf:" + tok + "/#5_0, pdf:" + tok + "//F1, LiberationSans\"";
    EXPECT_NE(group.find(family), std::string::npos) << group;
    for (const char* name : {"/#5_0", "//F1"})
      EXPECT_NE(svgscene::find_registered_typeface("pdf:" + tok + name), nullptr) << name;
    // The renderer finds the face from the element's whole family list.
    EXPECT_EQ(svgscene::find_registered_typeface("pdf:" + tok + "/#5_0, pdf:" + tok + "//F1, LiberationSans"),
              svgscene::find_registered_typeface("pdf:" + tok + "//F1"));
    link = "pdfobj://" + tok + "/p0/0";
    const gfx::ImagePtr picture = pdfp::resolve_object_link(link, 1);
    ASSERT_NE(picture, nullptr);
    EXPECT_GT(picture->width(), 0);
  }
  EXPECT_EQ(pdfp::resolve_object_link(link, 1), nullptr);
}
