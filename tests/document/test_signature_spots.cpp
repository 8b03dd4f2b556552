// Signature and fill spots: a form page with the labels a signer meets ("Signature:" and "Date:"
// before rules on one line, "Initials:" with underscores, a label at the top of a table cell, a
// label above a rule, a signature field and a hidden one), detected, mapped onto the canvas and
// found again under a point.
#include <gtest/gtest.h>

#include "common/corpus.h"
#include "common/signature_form.h"
#include "doc_pdf.h"
#include "document/document_forms.h"

namespace {

using testpdf::signature_form;

std::unique_ptr<velo::Document> open_spot_form(const std::string& bytes) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(bytes, &e);
  EXPECT_TRUE(doc) << e.message;
  return doc;
}

const velo::PageSpot* spot_labelled(const velo::PageSpots& spots, const std::string& label) {
  for (const velo::PageSpot& s : spots.spots)
    if (s.label == label) return &s;
  return nullptr;
}

TEST(SignatureSpots, LabelsRulesCellsAndFields) {
  auto doc = open_spot_form(signature_form());
  std::lock_guard<std::mutex> lock(doc->mutex());
  const velo::PageSpots& spots = doc->pageSignatureSpots(0);
  ASSERT_EQ(spots.spots.size(), 5u);
  EXPECT_EQ(spots.spots[0].fieldName, "Signer");
  EXPECT_EQ(spots.spots[0].confidence, 100);
  EXPECT_FALSE(spots.spots[0].detected);
  EXPECT_EQ(spots.spots[0].x1, 72);
  EXPECT_EQ(spots.spots[0].y2, 150);

  const velo::PageSpot* cell = spot_labelled(spots, "Authorized Signature");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->kind, velo::SpotCell);
  EXPECT_EQ(cell->confidence, 95);
  EXPECT_DOUBLE_EQ(cell->x1, 71.5);
  EXPECT_DOUBLE_EQ(cell->x2, 322.5);
  EXPECT_NEAR(cell->y1, 520, 1);

  const velo::PageSpot* witness = spot_labelled(spots, "Witness Signature");
  ASSERT_TRUE(witness);
  EXPECT_EQ(witness->kind, velo::SpotRuleBelow);
  EXPECT_EQ(witness->confidence, 90) << "a rule below costs 5";
  EXPECT_DOUBLE_EQ(witness->x1, 360);
  EXPECT_NEAR(witness->y1, 530, 1);

  const velo::PageSpot* initials = spot_labelled(spots, "Initials:");
  ASSERT_TRUE(initials);
  EXPECT_EQ(initials->kind, velo::SpotUnderscores);
  EXPECT_TRUE(initials->initials);
  EXPECT_EQ(initials->confidence, 90);
  EXPECT_NE(initials->tooltip.find("INITIALS"), std::string::npos);

  // "Signature:" and "Date:" are two labels, not the phrase "signature date": the signature goes
  // on its own rule and the date's rule becomes its date area.
  const velo::PageSpot* signature = spot_labelled(spots, "Signature:");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->kind, velo::SpotRuleRight);
  EXPECT_EQ(signature->confidence, 80);
  EXPECT_DOUBLE_EQ(signature->x1, 139.5);
  EXPECT_DOUBLE_EQ(signature->x2, 300.5);
  ASSERT_TRUE(signature->hasDate);
  EXPECT_EQ(signature->dateLabel, "Date:");
  EXPECT_DOUBLE_EQ(signature->dateX1, 359.5);
  EXPECT_DOUBLE_EQ(signature->dateX2, 480.5);
  for (std::size_t i = 1; i < spots.spots.size(); ++i)
    EXPECT_GE(spots.spots[i - 1].confidence, spots.spots[i].confidence);
}

// Every spot is found again at its canvas centre; its right and bottom edges are outside.
TEST(SignatureSpots, FillSpotsOnTheCanvas) {
  auto doc = open_spot_form(signature_form());
  const std::vector<velo::SigSpot> all = doc->detectFillSpots(velo::Rect{-1000, -1000, 4000, 4000});
  ASSERT_EQ(all.size(), 5u);
  for (const velo::SigSpot& s : all) {
    const velo::Rect& r = s.canvasRect;
    const velo::SigSpotAt at = doc->fillSpotAtPoint(r.x + r.width / 2, r.y + r.height / 2);
    ASSERT_TRUE(at.found) << s.label;
    EXPECT_EQ(at.label, s.label);
    EXPECT_TRUE(doc->fillSpotAtPoint(r.x, r.y).found);
    const velo::SigSpotAt edge = doc->fillSpotAtPoint(r.x + r.width, r.y + r.height / 2);
    EXPECT_TRUE(!edge.found || edge.label != s.label) << s.label;
    EXPECT_EQ(s.page, 0u);
  }
  EXPECT_EQ(all[0].source, "SigField");
  EXPECT_EQ(all[0].kind, "widget");
  const velo::SigSpot* dated = nullptr;
  for (const velo::SigSpot& s : all)
    if (s.hasDate) dated = &s;
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->source, "VisualLabel");
  ASSERT_TRUE(dated->dateCanvasRect);
  EXPECT_GT(dated->dateCanvasRect->x, dated->canvasRect.x + dated->canvasRect.width);
  // The page's canvas y runs down: the top spot (largest PDF y) has the smallest canvas y.
  EXPECT_LT(dated->canvasRect.y, all[0].canvasRect.y);
  // A view that only touches the page's slot still sees its spots; one beside it sees none.
  const pdfp::PagePlacement& p = doc->pagePlacements[0];
  EXPECT_EQ(doc->detectFillSpots(velo::Rect{p.slot_x + p.slot_width, p.slot_y, 10, 10}).size(), 5u);
  EXPECT_TRUE(doc->detectFillSpots(velo::Rect{p.slot_x + p.slot_width + 1, p.slot_y, 10, 10}).empty());
  EXPECT_FALSE(doc->fillSpotAtPoint(p.x + 5, p.y + 5).found);
  EXPECT_EQ(velo::spot_kind_name(7), std::string("?"));
}

// The cache follows the page's change stamp: identical answers until an edit of the page, and
// detection again after.
TEST(SignatureSpots, CacheFollowsThePagesStamp) {
  auto doc = open_spot_form(signature_form());
  std::lock_guard<std::mutex> lock(doc->mutex());
  const velo::PageSpots* first = &doc->pageSignatureSpots(0);
  EXPECT_EQ(&doc->pageSignatureSpots(0), first);
  ++doc->changeGeneration;
  EXPECT_EQ(doc->pageSignatureSpots(0).spots.size(), 5u);
  doc->engineDocument()->model.pages[0].change_stamp = pdfm::PageRec::next_page_stamp();
  EXPECT_EQ(doc->pageSignatureSpots(0).spots.size(), 5u);
  EXPECT_EQ(doc->pageFacts[0].spotsStamp, doc->engineDocument()->model.pages[0].change_stamp);
  EXPECT_TRUE(doc->pageSignatureSpots(7).spots.empty()) << "no such page";
}

// Without text only the signature widgets count; a zero-sized signed widget gives no spot.
TEST(SignatureSpots, WidgetsOnlyAndZeroSizedWidgets) {
  const std::string no_text = doctest_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Low) /Rect [72 100 272 150] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (High) /Rect [72 600 272 650] /P 3 0 R >>",
  });
  auto doc = open_spot_form(no_text);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const auto& spots = doc->pageSignatureSpots(0).spots;
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].fieldName, "High") << "the higher top edge first";
  }
  VELO_REQUIRE_CORPUS();
  velo::Error e;
  auto signed_doc = velo::Document::initWithBytes(
      doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/signed_verified.pdf")), &e);
  ASSERT_TRUE(signed_doc);
  std::lock_guard<std::mutex> lock(signed_doc->mutex());
  for (const velo::PageSpot& s : signed_doc->pageSignatureSpots(0).spots) EXPECT_TRUE(s.detected) << s.label;
}

// One page of Helvetica labels and stroked rules; its spots with a null form model.
velo::PageSpots spots_of(const std::string& content) {
  auto doc = open_spot_form(testpdf::one_page_pdf(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>", "0 0 0 RG 1 w\n" + content));
  return velo::detect_signature_spots(*doc->engineDocument(), 0, nullptr);
}

TEST(SignatureSpots, LabelPhrasesAndTheirAreas) {
  using testpdf::spot_text_at;
  {
    const auto found = spots_of(spot_text_at(72, 700, 12, "Spouse's Signature") + "200 698 m 400 698 l S\n");
    ASSERT_EQ(found.spots.size(), 1u) << "the scan resumes after the label's last word";
    EXPECT_EQ(found.spots[0].label, "Spouse\xE2\x80\x99s Signature");  // the standard encoding's quoteright
    EXPECT_EQ(found.spots[0].confidence, 95);
    EXPECT_EQ(found.spots[0].kind, velo::SpotRuleRight);
  }
  {
    const auto found = spots_of(spot_text_at(72, 700, 12, "Taxpayer signature") + "190 698 m 400 698 l S\n");
    ASSERT_EQ(found.spots.size(), 1u);
    EXPECT_EQ(found.spots[0].confidence, 95);
  }
  // Underscores more than four font sizes right of the label are not its area.
  EXPECT_TRUE(spots_of(spot_text_at(72, 700, 12, "Initials:") + spot_text_at(200, 700, 12, "________")).spots.empty());
  EXPECT_EQ(spots_of(spot_text_at(72, 700, 12, "Initials:") + spot_text_at(122, 700, 12, "________")).spots.size(), 1u);
  EXPECT_TRUE(spots_of(spot_text_at(72, 700, 12, "InitialsDate") + "160 698 m 400 698 l S\n").spots.empty());
  // A "Date" that runs on from the word before it is no date label.
  {
    const auto found = spots_of(spot_text_at(72, 700, 12, "Signature:") + "140 698 m 300 698 l S\n" +
                                spot_text_at(320, 700, 12, "on Date:") + "380 698 m 480 698 l S\n");
    ASSERT_EQ(found.spots.size(), 1u);
    EXPECT_FALSE(found.spots[0].hasDate);
  }
  EXPECT_EQ(velo::split_words("please  sign here"), (std::vector<std::string>{"please", "sign", "here"}));
  EXPECT_EQ(velo::signature_label_phrases().size(), 31u);
}

}  // namespace
