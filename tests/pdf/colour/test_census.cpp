// The document colour-mode census over PDF files written here.
#include <gtest/gtest.h>

#include <string>

#include "pdf/colour/census.h"
#include "pdf_fixture.h"

namespace {

using velotest::PdfBuilder;

int mode_of(pdfm::Doc& doc, const std::string& bytes, pdfm::ColourCensus* census) {
  EXPECT_TRUE(velotest::open_bytes(doc, bytes));
  return pdfm::document_colour_mode(doc, census);
}

std::string intent(PdfBuilder& b, int n) {
  const int profile = b.add_stream("/N " + std::to_string(n), "profile bytes");
  return "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX /DestOutputProfile " + PdfBuilder::ref(profile) + " >>]";
}

TEST(ColourCensus, OutputIntentsDecideFirst) {
  {
    PdfBuilder b;
    b.add_page("<< >>", "1 0 0 rg 0 0 10 10 re f");
    const std::string cat = intent(b, 4);
    pdfm::Doc doc;
    pdfm::ColourCensus c;
    EXPECT_EQ(mode_of(doc, b.build(cat), &c), 1);
    EXPECT_TRUE(c.cmyk_intent);
    EXPECT_FALSE(doc.model.pages[0].parsed);
  }
  {
    PdfBuilder b;
    b.add_page("<< >>", "0 0 0 1 k 0 0 10 10 re f");
    const std::string cat = intent(b, 3);
    pdfm::Doc doc;
    pdfm::ColourCensus c;
    EXPECT_EQ(mode_of(doc, b.build(cat), &c), 0);
    EXPECT_TRUE(c.rgb_intent);
    EXPECT_FALSE(doc.model.pages[0].parsed);
  }
}

TEST(ColourCensus, OperatorsOfPageContent) {
  {
    PdfBuilder b;
    b.add_page("<< >>", "0.5 g 0 G 0 0 10 10 re B");
    pdfm::Doc doc;
    pdfm::ColourCensus c;
    EXPECT_EQ(mode_of(doc, b.build(), &c), 3);
    EXPECT_EQ(c.gray, 2);
  }
  {
    PdfBuilder b;
    b.add_page("<< >>", "0.5 g 0 G 1 0 0 rg 0 0 10 10 re B /DeviceRGB CS");
    pdfm::Doc doc;
    pdfm::ColourCensus c;
    EXPECT_EQ(mode_of(doc, b.build(), &c), 0);
    EXPECT_EQ(c.rgb, 2);
    EXPECT_EQ(c.gray, 2);
  }
  {
    PdfBuilder b;
    b.add_page("<< >>", "/DeviceCMYK cs 0 0 10 10 re f");
    pdfm::Doc doc;
    EXPECT_EQ(mode_of(doc, b.build(), nullptr), 1);
  }
}

TEST(ColourCensus, SeparationInResourcesWithoutParsing) {
  PdfBuilder b;
  b.add_page("<< /ColorSpace << /S [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] >>] >> >>",
             "1 0 0 rg");
  pdfm::Doc doc;
  pdfm::ColourCensus c;
  EXPECT_EQ(mode_of(doc, b.build(), &c), 1);
  EXPECT_FALSE(doc.model.pages[0].parsed);
}

TEST(ColourCensus, SharedFormParsedOnceAndUndecodableNoted) {
  PdfBuilder b;
  const int bad = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode", "not deflate");
  const int good = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /C "
                                "[/ICCBased " + PdfBuilder::ref(b.add_stream("/N 3", "p")) + "] >> >>",
                                "0.2 g");
  for (int i = 0; i < 3; ++i)
    b.add_page("<< /XObject << /Fm0 " + PdfBuilder::ref(bad) + " /Fm1 " + PdfBuilder::ref(good) + " >> >>",
               "/Fm0 Do /Fm1 Do");
  pdfm::Doc doc;
  pdfm::ColourCensus c;
  EXPECT_EQ(mode_of(doc, b.build(), &c), 0);  // the ICCBased RGB space of the good form
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_EQ(c.notes[0].rfind("page form xobject /Fm0 undecodable: ", 0), 0u) << c.notes[0];
  EXPECT_EQ(c.gray, 1);  // the good form's content, counted once for three pages
  EXPECT_EQ(c.rgb, 1);
  // Decoded form bytes are counted against the census's budget, the failed one included.
  EXPECT_GE(c.form_bytes, 5u);
}

TEST(ColourCensus, NestedFormsAndResourceNotes) {
  PdfBuilder b;
  const int inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 0 1 k");
  const int outer = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /In " +
                                     PdfBuilder::ref(inner) + " >> /ColorSpace << /Bad /Nope >> >>",
                                 "/In Do");
  b.add_page("<< /XObject << /Out " + PdfBuilder::ref(outer) + " >> >>", "");
  pdfm::Doc doc;
  pdfm::ColourCensus c;
  EXPECT_EQ(mode_of(doc, b.build(), &c), 1);
  EXPECT_EQ(c.notes, (std::vector<std::string>{"colorspace: unknown name /Nope"}));
}

TEST(ColourCensus, OnlyTheFirst32PagesAreRead) {
  for (bool cmyk_space : {false, true}) {
    PdfBuilder b;
    for (int i = 0; i < 39; ++i) b.add_page("<< >>", "0.5 g");
    b.add_page(cmyk_space ? "<< /ColorSpace << /C /DeviceCMYK >> >>" : "<< >>", "0 0 0 1 k 1 0 0 rg");
    pdfm::Doc doc;
    pdfm::ColourCensus c;
    EXPECT_EQ(mode_of(doc, b.build(), &c), cmyk_space ? 1 : 3);
    EXPECT_EQ(c.gray, 32);
    EXPECT_FALSE(doc.model.pages[39].parsed);
    EXPECT_TRUE(doc.model.pages[31].parsed);
    EXPECT_FALSE(doc.model.pages[32].parsed);
  }
}

TEST(ColourCensus, OperatorTable) {
  pdfm::ColourCensus c;
  pdfm::census_colour_ops(pdfc::parse_content("0 0 0 1 K 1 0 0 RG 0 G /CalGray cs /CalRGB CS /Pattern cs /X cs 1 sc"), c);
  EXPECT_EQ(c.cmyk, 1);
  EXPECT_EQ(c.rgb, 2);
  EXPECT_EQ(c.gray, 2);
}

}  // namespace
