// Placing the first page of another PDF through the edit itself: the form and the objects copied
// with it, its content kept encoded or decoded, the page's crop box and turn, the device state
// reset, the copy cap and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/deflate.h"
#include "common/shell.h"
#include "edit/objects/place_vector.h"
#include "objects_test_util.h"
#include "place_test_util.h"

namespace {

using objtest::content_of;
using objtest::one_page;

// A one-page PDF to place: page dictionary entries `page` (beside /Type and /Parent) and further
// objects numbered from 4.
std::string placed_pdf(const std::string& page, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R " + page + " >>"};
  objs.insert(objs.end(), extra.begin(), extra.end());
  return testpdf::make_pdf(objs);
}

pdfw::InsertVectorSpec vector_insert(std::string bytes, double x = 10, double y = 20, double w = 306, double h = 198) {
  return placetest::spec_into<pdfw::InsertVectorSpec>(std::move(bytes), x, y, w, h);
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

TEST(PlaceVector, FirstPageBecomesAFormWithEveryObjectItReaches) {
  const std::string drawn = "BT /F1 24 Tf 10 10 Td (Hi) Tj ET\nBT /F2 24 Tf 10 50 Td (Ho) Tj ET\n";
  const std::string z = testzlib::deflate(drawn);
  const std::string bytes =
      placed_pdf("/MediaBox [612 792 0 0] /Resources << /Font << /F1 5 0 R /F2 5 0 R >> >> /Contents 4 0 R",
                 {testpdf::stream_obj("/Filter /FlateDecode", z), kFont});
  auto doc = one_page("0 0 1 rg 0 0 50 50 re f\n");
  const std::string before = content_of(*doc);
  const int32_t first = doc->base_object_count + 1;
  const pdfw::WbResult r = pdfw::insert_vector_object(*doc, 0, vector_insert(bytes));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Place Graphic");
  EXPECT_EQ(r.new_oid, objtest::oid_of_kind(*doc, pdfc::SegmentKind::FormRef));
  EXPECT_EQ(content_of(*doc), before + "q\n0 g\n0.5 0 0 0.25 10 20 cm\n/LM_Fm0 Do\nQ\n");  // the blue fill reset

  // The resource dictionary, the font shared by two names (once), then the form.
  ASSERT_EQ(doc->model.minted.size(), 3u);
  const pdfm::MintedObject& resources = doc->model.minted[0];
  const pdfm::MintedObject& font = doc->model.minted[1];
  const pdfm::MintedObject& form = doc->model.minted[2];
  EXPECT_EQ(resources.number, first);
  const std::string font_ref = std::to_string(font.number) + " 0 R";
  EXPECT_EQ(resources.text, "<< /Font << /F1 " + font_ref + " /F2 " + font_ref + " >> >>");
  EXPECT_EQ(font.text, "<< /BaseFont /Helvetica /Subtype /Type1 /Type /Font >>");
  EXPECT_EQ(form.number, first + 2);
  EXPECT_EQ(form.text, "<< /BBox [ 0 0 612 792 ] /Filter /FlateDecode /Resources " + std::to_string(first) +
                           " 0 R /Subtype /Form /Type /XObject /Length " + std::to_string(z.size()) + " >>");
  EXPECT_EQ(form.stream, z);  // still compressed
  for (const pdfm::MintedObject& m : doc->model.minted) EXPECT_TRUE(m.alive);

  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(content_of(*doc), before);
  for (const pdfm::MintedObject& m : doc->model.minted) EXPECT_FALSE(m.alive);
}

TEST(PlaceVector, ContentKeptEncodedOnlyWhenItsFilterStandsAlone) {
  const std::string z = testzlib::deflate("0 0 1 rg 0 0 10 10 re f\n");
  struct Case {
    std::string page;
    std::vector<std::string> extra;
    const char* filter;  // the form's filter text, "" for none
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"/MediaBox [0 0 10 10] /Contents 4 0 R", {testpdf::stream_obj("/Filter /FlateDecode /DecodeParms 5 0 R", z),
                                                 "<< /Predictor 1 >>"}, "", "0 0 1 rg 0 0 10 10 re f\n"},
      {"/MediaBox [0 0 10 10] /Contents 4 0 R",
       {testpdf::stream_obj("/Filter [/FlateDecode] /DecodeParms [<< /Predictor 1 >>]", z)},
       " /DecodeParms [ << /Predictor 1 >> ] /Filter [ /FlateDecode ]", z},
      {"/MediaBox [0 0 10 10] /Contents [4 0 R 5 0 R 6 0 R]",
       {testpdf::stream_obj("", "0 g"), testpdf::stream_obj("/Filter /FlateDecode", testzlib::deflate("0 0 5 5 re")),
        testpdf::stream_obj("", "f")},
       "", "0 g\n0 0 5 5 re\nf"},
      {"/MediaBox [0 0 10 10] /Contents 4 0 R", {testpdf::stream_obj("", "0 0 5 5 re f")}, "", "0 0 5 5 re f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page + " " + c.filter);
    auto doc = one_page("");
    const pdfw::WbResult r = pdfw::insert_vector_object(*doc, 0, vector_insert(placed_pdf(c.page, c.extra)));
    ASSERT_TRUE(r.ok) << r.message;
    const pdfm::MintedObject& form = doc->model.minted.back();
    EXPECT_EQ(form.text, "<< /BBox [ 0 0 10 10 ]" + std::string(c.filter) + " /Resources " +
                             std::to_string(form.number - 1) + " 0 R /Subtype /Form /Type /XObject /Length " +
                             std::to_string(c.stored.size()) + " >>");
    EXPECT_EQ(form.stream, c.stored);
    EXPECT_EQ(doc->model.minted.front().text, "<< >>");  // a page without resources gets an empty dictionary
  }
}

// The placed page shows as on its own page: its crop box, turned by its /Rotate; a graphic
// with a transparency group keeps it.
TEST(PlaceVector, CropBoxTurnAndGroup) {
  const std::string bytes = placed_pdf(
      "/MediaBox [0 0 612 792] /CropBox [100 100 400 700] /Rotate 90 /Group << /S /Transparency >> /Contents 4 0 R",
      {testpdf::stream_obj("", "0 0 1 rg 100 100 300 600 re f")});
  auto doc = one_page("");
  const pdfw::WbResult r = pdfw::insert_vector_object(*doc, 0, vector_insert(bytes, 10, 20, 300, 150));
  ASSERT_TRUE(r.ok) << r.message;
  // Shown turned, the crop box is 600 wide and 300 high: half size fills 300 x 150.
  EXPECT_EQ(content_of(*doc), "q\n0 -0.5 0.5 0 -40 220 cm\n/LM_Fm0 Do\nQ\n");
  const pdfm::MintedObject& form = doc->model.minted.back();
  EXPECT_EQ(form.text.rfind("<< /BBox [ 100 100 400 700 ] /Group " + std::to_string(form.number - 1) + " 0 R /Resources ", 0),
            0u);
  EXPECT_EQ(doc->model.minted[form.number - 2 - doc->base_object_count].text, "<< /S /Transparency >>");
  // Its box on the page is the destination rectangle.
  for (const pdfc::Segment& s : pdfw::segment_page(*doc, 0).segments) {
    if (s.kind != pdfc::SegmentKind::FormRef) continue;
    ASSERT_TRUE(s.has_bbox);
    EXPECT_NEAR(s.bbox[0], 10, 1e-9);
    EXPECT_NEAR(s.bbox[1], 20, 1e-9);
    EXPECT_NEAR(s.bbox[2], 310, 1e-9);
    EXPECT_NEAR(s.bbox[3], 170, 1e-9);
  }
}

TEST(PlaceVector, DeviceStateResetAndPlacementUnderneath) {
  const std::string bytes = placed_pdf("/MediaBox [0 0 10 10] /Contents 4 0 R", {testpdf::stream_obj("", "0 0 5 5 re f")});
  auto doc = one_page("1 0 0 rg 3 w 0 0 50 50 re f\n");
  ASSERT_TRUE(pdfw::insert_vector_object(*doc, 0, vector_insert(bytes, 0, 0, 10, 10)).ok);
  EXPECT_EQ(content_of(*doc), "1 0 0 rg 3 w 0 0 50 50 re f\nq\n0 g\n1 w\n1 0 0 1 0 0 cm\n/LM_Fm0 Do\nQ\n");
  pdfw::InsertVectorSpec under = vector_insert(bytes, 0, 0, 10, 10);
  under.at_start = true;
  ASSERT_TRUE(pdfw::insert_vector_object(*doc, 0, under).ok);
  EXPECT_EQ(content_of(*doc).substr(0, 33), "q\n1 0 0 1 0 0 cm\n/LM_Fm1 Do\nQ\n1 0");
  // The second copy shares what equals the first's: only its resources and form are new.
  EXPECT_EQ(doc->model.minted.size(), 4u);
}

// A placed page whose tree is one object over the cap, and one exactly at it.
TEST(PlaceVector, CopyCap) {
  for (size_t objects : {pdfw::kMaxPlacedObjects, pdfw::kMaxPlacedObjects + 1}) {
    std::vector<std::string> extra = {testpdf::stream_obj("", "0 0 5 5 re f")};
    std::string states;
    for (size_t i = 0; i + 1 < objects; ++i) {
      states += " /G" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
    }
    extra.push_back("<< /ExtGState <<" + states + " >> >>");
    for (size_t i = 0; i + 1 < objects; ++i) extra.push_back("<< /Type /ExtGState /LW " + std::to_string(i) + " >>");
    auto doc = one_page("");
    const pdfw::WbResult r =
        pdfw::insert_vector_object(*doc, 0, vector_insert(placed_pdf("/MediaBox [0 0 10 10] /Resources 5 0 R /Contents 4 0 R", extra)));
    if (objects == pdfw::kMaxPlacedObjects) {
      ASSERT_TRUE(r.ok) << r.message;
      EXPECT_EQ(doc->model.minted.size(), objects + 1);
    } else {
      EXPECT_EQ(r.message, "vector-unsupported: placed resource tree exceeds the declared 4096-object copy cap");
      EXPECT_TRUE(doc->model.minted.empty());
    }
  }
}

TEST(PlaceVector, Refusals) {
  const std::string box = "/MediaBox [0 0 10 10] ";
  const std::string ok_content = testpdf::stream_obj("", "0 0 5 5 re f");
  struct Case {
    std::string bytes;
    const char* message;
    bool at_start = false;
    const char* after = "";
  };
  const std::vector<Case> cases = {
      {"", "vector-unsupported: no PDF bytes"},
      {"not a pdf at all", ""},  // does not open: QPDF's own text follows
      {testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
       "vector-unsupported: placed PDF has no pages"},
      {placed_pdf("/Contents 4 0 R", {ok_content}), "vector-unsupported: placed PDF page 1 has no usable /MediaBox"},
      {placed_pdf("/MediaBox [0 0 10] /Contents 4 0 R", {ok_content}),
       "vector-unsupported: placed PDF page 1 has no usable /MediaBox"},
      {placed_pdf("/MediaBox [0 0 (a) 10] /Contents 4 0 R", {ok_content}),
       "vector-unsupported: placed /MediaBox is not numeric"},
      {placed_pdf("/MediaBox [5 0 5 10] /Contents 4 0 R", {ok_content}), "vector-unsupported: empty placed /MediaBox"},
      {placed_pdf(box + "/Contents [4 0 R 5 0 R]", {ok_content, "<< >>"}),
       "vector-unsupported: placed /Contents array holds a non-stream"},
      {placed_pdf(box + "/Contents 5 0 R", {ok_content, "<< >>"}), "vector-unsupported: placed page 1 has no /Contents"},
      {placed_pdf(box + "/Contents 4 0 R", {testpdf::stream_obj("", "  % only a comment\n\n")}),
       "vector-unsupported: placed page 1 has EMPTY content — nothing to place"},
      {placed_pdf(box + "/Contents 4 0 R", {ok_content}),
       "bad-geometry: at_start and after_oid name two different anchors", true, "p0/0"},
      {placed_pdf(box + "/Contents 4 0 R", {ok_content}), "oid-not-found: no CObj 'p0/9' on this page", false, "p0/9"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto doc = one_page("0 0 1 1 re f\n");
    pdfw::InsertVectorSpec spec = vector_insert(cases[i].bytes);
    spec.at_start = cases[i].at_start;
    spec.after_oid = cases[i].after;
    const pdfw::WbResult r = pdfw::insert_vector_object(*doc, 0, spec);
    EXPECT_FALSE(r.ok);
    if (*cases[i].message) {
      EXPECT_EQ(r.message, cases[i].message);
    } else {
      EXPECT_EQ(r.code, pdfw::Refusal::vector_unsupported) << r.message;
    }
    EXPECT_EQ(content_of(*doc), "0 0 1 1 re f\n");
    for (const pdfm::MintedObject& m : doc->model.minted) EXPECT_FALSE(m.alive);
    EXPECT_TRUE(doc->page(0).resources().xobject.empty());
  }
  auto doc = one_page("");
  EXPECT_EQ(pdfw::insert_vector_object(*doc, 0, vector_insert("garbage")).message.rfind(
                "vector-unsupported: placed PDF does not open: ", 0),
            0u);
  pdfw::InsertVectorSpec bad = vector_insert("%PDF", 0, 0, 0, 1);
  EXPECT_EQ(pdfw::insert_vector_object(*doc, 0, bad).message, "bad-geometry: destination rect must be finite with w,h > 0");
}

// The placed page's decoded content is bounded by the document's content budget.
TEST(PlaceVector, ContentBudget) {
  std::string big;
  while (big.size() < 4096) big += "0 0 5 5 re f\n";
  const std::string bytes = placed_pdf("/MediaBox [0 0 10 10] /Contents 4 0 R",
                                       {testpdf::stream_obj("/Filter /FlateDecode", testzlib::deflate(big))});
  auto doc = one_page("");
  ASSERT_EQ(content_of(*doc), "");
  doc->content_budget = 1000;
  EXPECT_EQ(pdfw::insert_vector_object(*doc, 0, vector_insert(bytes)).message,
            "vector-unsupported: placed page 1 content is larger than the decoding budget");
  doc->content_budget = 1 << 20;
  EXPECT_TRUE(pdfw::insert_vector_object(*doc, 0, vector_insert(bytes)).ok);
}

// Encrypted files: one that opens without a password is still refused; one that needs a
// password does not open.
TEST(PlaceVector, EncryptedFiles) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string dir = testshell::temp_dir("place-vector");
  ASSERT_FALSE(dir.empty());
  const std::string plain = dir + "/plain.pdf";
  {
    const std::string bytes =
        placed_pdf("/MediaBox [0 0 10 10] /Contents 4 0 R", {testpdf::stream_obj("", "0 0 5 5 re f")});
    FILE* f = std::fopen(plain.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  for (const auto& [user, expected] : {std::pair{"", "vector-unsupported: placed PDF is encrypted"},
                                       std::pair{"secret", "vector-unsupported: placed PDF does not open: "}}) {
    const std::string out = dir + "/enc.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt '" + std::string(user) + "' owner 256 -- '" + plain + "' '" + out + "'").c_str()),
              0);
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(out, &bytes));
    auto doc = one_page("");
    EXPECT_EQ(pdfw::insert_vector_object(*doc, 0, vector_insert(bytes)).message.substr(0, std::string(expected).size()),
              expected);
  }
  testshell::remove_dir(dir);
}

}  // namespace
