// The document colour-mode census over PDF files written here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/shell.h"
#include "pdf/colour/census.h"
#include "pdf/model/journal.h"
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

// A page of a tree of two levels: under the root, or under the one node below it whose resources
// its pages inherit. An empty `resources` writes none.
struct TreePage {
  std::string resources;
  bool under_node = false;
};

// Objects 1 catalog, 2 root, 3 the node (resources `node_resources`), `extra` from 4 on, then
// each page and its content ("0.5 g 1 0 0 rg").
std::string tree_pdf(const std::string& node_resources, const std::vector<TreePage>& pages,
                     const std::vector<std::string>& extra) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", ""};
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string root_kids, node_kids;
  int under_node = 0;
  for (const TreePage& page : pages) {
    const int number = int(objects.size()) + 1;
    (page.under_node ? node_kids : root_kids) += std::to_string(number) + " 0 R ";
    under_node += page.under_node ? 1 : 0;
    objects.push_back("<< /Type /Page /Parent " + std::string(page.under_node ? "3" : "2") +
                      " 0 R /MediaBox [0 0 612 792]" + (page.resources.empty() ? "" : " /Resources " + page.resources) +
                      " /Contents " + std::to_string(number + 1) + " 0 R >>");
    objects.push_back(testpdf::stream_obj("", "0.5 g 1 0 0 rg"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + root_kids + "3 0 R] /Count " + std::to_string(pages.size()) + " >>";
  objects[2] = "<< /Type /Pages /Parent 2 0 R /Kids [" + node_kids + "] /Count " + std::to_string(under_node) +
               (node_resources.empty() ? "" : " /Resources " + node_resources) + " >>";
  return testpdf::make_pdf(objects);
}

std::vector<TreePage> repeated(int count, const std::string& resources, bool under_node = false) {
  return std::vector<TreePage>(std::size_t(count), TreePage{resources, under_node});
}

std::vector<TreePage> joined(std::vector<std::vector<TreePage>> parts) {
  std::vector<TreePage> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The census read as it comes, and read page by page: every record's maps built first, so that no
// page is taken for another. `shared` is the pages expected to be counted as another's; -1 for
// some, unless the file is told CMYK.
// `overrides` (object number, text) stand for edits made to the file's objects.
void expect_census_as_read_page_by_page(const std::string& bytes, std::int32_t shared,
                                        const std::vector<std::pair<int, std::string>>& overrides = {}) {
  pdfm::Doc keyed, alone;
  ASSERT_TRUE(velotest::open_bytes(keyed, bytes));
  ASSERT_TRUE(velotest::open_bytes(alone, bytes));
  for (pdfm::Doc* doc : {&keyed, &alone})
    for (const auto& [number, text] : overrides)
      doc->model.overrides[{number, 0}] = pdfm::ObjectOverride{text, QPDFObjectHandle::parse(doc->qpdf.get(), text, "")};
  for (pdfm::PageRec& rec : alone.model.pages) rec.resources();
  pdfm::ColourCensus a, b;
  const int mode = pdfm::document_colour_mode(keyed, &a);
  EXPECT_EQ(mode, pdfm::document_colour_mode(alone, &b));
  EXPECT_EQ(a.cmyk, b.cmyk);
  EXPECT_EQ(a.rgb, b.rgb);
  EXPECT_EQ(a.gray, b.gray);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(b.pages_shared, 0);
  if (shared >= 0) {
    EXPECT_EQ(a.pages_shared, shared);
  } else if (mode != pdfm::kColourModeCmyk) {
    // A CMYK file is told by its first page; any other is read past the first pages.
    EXPECT_GT(a.pages_shared, 0);
  }
}

// Past the first pages only the colour spaces count: pages that write their resources alike, or
// name none, are counted as the first of them read, with its notes, and the census is the one
// read page by page.
TEST(ColourCensus, PagesWrittenAlikeCountAsEachReadAlone) {
  const std::string none = "<< /Font << /F1 4 0 R >> >>";
  const std::vector<std::string> extra = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /ColorSpace << /R /DeviceRGB >> >>",
      "<< /ColorSpace << /G /DeviceGray /I 7 0 R >> >>",
      "[/ICCBased 8 0 R]",
      testpdf::stream_obj("/N 3", "profile bytes"),
  };
  const std::string first = "<< >>";
  struct Case {
    const char* name;
    std::string node_resources;
    std::vector<TreePage> pages;
    std::int32_t shared;
    std::vector<std::pair<int, std::string>> overrides = {};
  };
  const std::vector<TreePage> apart = joined({repeated(32, first), repeated(5, "5 0 R"), repeated(5, "6 0 R"),
                                              repeated(5, "5 0 R"), repeated(5, "6 0 R")});
  const Case cases[] = {
      {"no page names a space", "", repeated(60, none), 27},
      {"every later page names the same spaces, an unknown one among them", "",
       joined({repeated(32, first), repeated(20, "<< /ColorSpace << /A /DeviceRGB /B /Nope /C 7 0 R >> >>")}), 19},
      {"resources written apart, two objects in turn", "", apart, 18},
      {"the same after an edit of an object no space comes from", "", apart, 18,
       {{4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}},
      {"the same after an edit of one of the two resources objects", "", apart, 9,
       {{5, "<< /ColorSpace << /R /DeviceGray >> >>"}}},
      {"spaces inherited from the tree, and shadowed on some pages", "<< /ColorSpace << /S /DeviceGray /T /DeviceRGB >> >>",
       joined({repeated(32, first), repeated(6, "", true), repeated(6, none, true),
               repeated(6, "<< /ColorSpace << /S /DeviceRGB >> >>", true), repeated(6, "")}),
       21},
      {"a key's name spelled with #53", "",
       joined({repeated(32, first), repeated(10, "<< /Color#53pace << /A /DeviceRGB >> >>"), repeated(10, none)}), 18},
      {"a CMYK space after many gray ones", "",
       joined({repeated(32, first), repeated(10, "<< /ColorSpace << /G /DeviceGray >> >>"),
               repeated(1, "<< /ColorSpace << /K /DeviceCMYK >> >>"), repeated(10, none)}),
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_census_as_read_page_by_page(tree_pdf(c.node_resources, c.pages, extra), c.shared, c.overrides);
  }
}

// Real files made long as qpdf joins a file to itself: their pages past the first are counted as
// the first copy's, and the census is the one read page by page.
TEST(ColourCensus, RealFilesJoinedToThemselvesCountAsReadPageByPage) {
  VELO_REQUIRE_TOOLS("qpdf");
  const std::string dir = testshell::temp_dir("colour-census");
  ASSERT_FALSE(dir.empty());
  const char* const files[] = {"pdfjs/tracemonkey.pdf",          "pdfjs/issue6127.pdf",    "pdfjs/issue9017_reduced.pdf",
                               "pdfjs/bug1703683_page2_reduced.pdf", "pdfjs/colorspace_atan.pdf", "pdfjs/issue1985.pdf",
                               "pdfjs/function_based_shading_cmyk.pdf", "qpdf/11-pages.pdf"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string source = std::string(VELO_CORPUS_DIR) + "/" + file;
    const std::string made = dir + "/joined.pdf";
    std::string copies;
    for (int i = 0; i < 40; ++i) copies += testshell::q(source) + " ";
    int status = -1;
    testshell::capture("qpdf --empty --pages " + copies + "-- " + testshell::q(made) + " 2>/dev/null", &status);
    ASSERT_TRUE(status == 0 || status == 3);
    expect_census_as_read_page_by_page(testshell::slurp(made), -1);
  }
  testshell::remove_dir(dir);
}

// Pages counted as a page read before them still offer the lock every few hundred, and a safe
// point that answers no stops the census there.
TEST(ColourCensus, PagesCountedAsAnotherStillOfferTheLock) {
  const std::string bytes = tree_pdf("", repeated(32 + 1024, "<< >>"), {});
  pdfm::Doc doc;
  ASSERT_TRUE(velotest::open_bytes(doc, bytes));
  int asked = 0;
  bool stopped = false;
  pdfm::ColourCensus c;
  EXPECT_EQ(pdfm::document_colour_mode(doc, &c, [&] { return ++asked > 0; }, &stopped), pdfm::kColourModeRgb);
  EXPECT_FALSE(stopped);
  // The content pages, the first later page read, and one in 256 of those counted as it.
  EXPECT_EQ(asked, 32 + 1 + 1023 / 256);
  EXPECT_EQ(c.pages_shared, 1023);
  asked = 0;
  EXPECT_EQ(pdfm::document_colour_mode(doc, &c, [&] { return ++asked < 34; }, &stopped), pdfm::kColourModeUndetermined);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(c.pages_shared, 255);
}

TEST(ColourCensus, OperatorTable) {
  pdfm::ColourCensus c;
  pdfm::census_colour_ops(pdfc::parse_content("0 0 0 1 K 1 0 0 RG 0 G /CalGray cs /CalRGB CS /Pattern cs /X cs 1 sc"), c);
  EXPECT_EQ(c.cmyk, 1);
  EXPECT_EQ(c.rgb, 2);
  EXPECT_EQ(c.gray, 2);
}

}  // namespace
