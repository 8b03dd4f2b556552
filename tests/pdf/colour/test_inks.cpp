// The document's inks, spot inks and offered separations, from PDF files written here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/colour/inks.h"
#include "pdf_fixture.h"

namespace {

using velotest::PdfBuilder;

// An exponential function with N 1, so the tint runs in a straight line from C0 to C1: full tint
// gives 0 0.8 1 0 and half tint gives 0 0.4 0.5 0.
const char* kCmykTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.8 1 0] /N 1 >>";

// Holds one document with what was collected from it; `diag` keeps the messages, so a test can
// check that nothing was reported as well as what was.
struct Opened {
  pdfm::Doc doc;
  std::vector<pdfm::DocInk> inks;
  std::vector<std::string> diag;
};

// The assertion needs a void function and returns from this helper alone. After a failed open the
// calling test still runs on, with both lists empty.
void open_and_collect(Opened& o, const std::string& bytes) {
  ASSERT_TRUE(velotest::open_bytes(o.doc, bytes));
  o.inks = pdfm::document_inks(o.doc, &o.diag);
}

std::vector<std::string> names(const std::vector<pdfm::DocInk>& inks) {
  std::vector<std::string> out;
  for (const auto& i : inks) out.push_back(i.name);
  return out;
}

// /All and /None are reserved colorant names: one stands for every plate at once, the other for no
// mark at all. Neither is an ink to list, and skipping them is not worth a message.
TEST(DocInks, AllAndNoneYieldNothing) {
  PdfBuilder b;
  const int all = b.add(std::string("[/Separation /All /DeviceCMYK ") + kCmykTint + "]");
  const int none = b.add(std::string("[/Separation /None /DeviceCMYK ") + kCmykTint + "]");
  b.add_page("<< /ColorSpace << /A " + PdfBuilder::ref(all) + " /B " + PdfBuilder::ref(none) + " >> >>", "");
  Opened o;
  open_and_collect(o, b.build());
  EXPECT_TRUE(o.inks.empty());
  EXPECT_TRUE(o.diag.empty());
  // The four process separations are offered whatever the page uses; a fifth would mean that a
  // reserved name had slipped in as a spot.
  EXPECT_EQ(pdfm::separations(o.doc).size(), 4u);
}

TEST(DocInks, FirstSpaceMetWins) {
  PdfBuilder b;
  // Object 3 names Gold but no page uses it; the page's space (a later object) is met first.
  const int unused = b.add("[/Separation /Gold /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.2] >>]");
  const int used = b.add(std::string("[/Separation /Gold /DeviceCMYK ") + kCmykTint + "]");
  b.add_page("<< /ColorSpace << /CS0 " + PdfBuilder::ref(used) + " >> >>", "/CS0 cs 1 scn 0 0 10 10 re f");
  Opened o;
  open_and_collect(o, b.build());
  // Two arrays define Gold, yet the name is listed once. Going by object number would have picked
  // the DeviceGray one, whose full tint is 0.2.
  ASSERT_EQ(o.inks.size(), 1u);
  const pdfm::DocInk& gold = o.inks[0];
  EXPECT_EQ(gold.name, "Gold");
  EXPECT_EQ(gold.source.getObj(), used);
  EXPECT_NE(gold.source.getObj(), unused);
  EXPECT_FALSE(gold.device_n);
  EXPECT_FALSE(gold.process);
  EXPECT_FALSE(gold.minted);
  EXPECT_EQ(gold.function_type, 2);
  EXPECT_EQ(gold.alternate.family, colr::SpecFamily::Cmyk);
  // The alternate colour is the tint function at 1, which is C1.
  EXPECT_EQ(gold.alternate.comps, (std::vector<double>{0, 0.8, 1, 0}));
  ASSERT_TRUE(gold.tint);
  // The tint stays callable after the scan: one input, and room for the four CMYK outputs. Magenta
  // at half tint is 0.5 * 0.8 = 0.4.
  double half = 0.5, out[4];
  gold.tint(&half, 1, out, 4);
  EXPECT_DOUBLE_EQ(out[1], 0.4);
}

TEST(DocInks, DeviceNWithProcessAndSpot) {
  PdfBuilder b;
  const int fn = b.add_stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                              "{ 4 1 roll pop pop pop 0.1 mul 0.2 0.3 0.4 }");
  (void)fn;
  // Copies the three inputs, sums the copies and rolls the sum to the bottom. For the second ink
  // alone, 0 1 0 becomes 0 1 0 1 and then 1 0 1 0, so cyan carries the sum and the inputs follow
  // in order.
  const int three = b.add_stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                                 "{ 3 copy add add 4 1 roll }");
  // No page refers to this array, so it can be reached only by going through the document's
  // objects. A type 4 function keeps its program in stream data, which a plain dictionary cannot
  // hold.
  const int dn2 = b.add("[/DeviceN [/Cyan /Varnish] /DeviceCMYK << /FunctionType 4 /Domain [0 1 0 1] "
                        "/Range [0 1 0 1 0 1 0 1] >>]");
  (void)dn2;
  const int dn = b.add("[/DeviceN [/Cyan /Varnish /Gold] /DeviceCMYK " + PdfBuilder::ref(three) + "]");
  b.add_page("<< /ColorSpace << /D " + PdfBuilder::ref(dn) + " >> >>", "");
  Opened o;
  open_and_collect(o, b.build());
  // One DeviceN array yields one entry per colorant, in array order. The assertion guards the
  // indexing below.
  ASSERT_EQ(names(o.inks), (std::vector<std::string>{"Cyan", "Varnish", "Gold"}));
  EXPECT_TRUE(o.inks[0].process);
  EXPECT_TRUE(o.inks[1].device_n);
  EXPECT_EQ(o.inks[1].function_type, 4);
  // The second ink alone: f(0, 1, 0) = (0, 1, 0, 1) with the stack rolled as programmed.
  EXPECT_EQ(o.inks[1].alternate.comps, (std::vector<double>{1, 0, 1, 0}));
  // Cyan is a process ink, so it drops out here and the two others keep their order.
  const auto spots = pdfm::spot_inks(o.doc);
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0].name, "Varnish");
  EXPECT_EQ(spots[1].name, "Gold");
  const auto seps = pdfm::separations(o.doc);
  // Four process separations and two spots; the Cyan of the DeviceN array does not add a second
  // Cyan.
  ASSERT_EQ(seps.size(), 6u);
  EXPECT_EQ(seps[0].name, "Cyan");
  EXPECT_EQ(seps[3].name, "Black");
  EXPECT_FALSE(seps[3].spot);
  // Spot indices carry on after the process ones, which take 0 to 3.
  EXPECT_EQ(seps[4].index, 4);
  EXPECT_EQ(seps[4].name, "Varnish");
  EXPECT_TRUE(seps[5].spot);
  // The DeviceN space with the unreadable type 4 dictionary came later and adds nothing new,
  // but its refusal is still reported.
  bool reported = false;
  for (const auto& d : o.diag) reported |= d == "tint of Cyan\xE2\x80\xA6: type 4 function is not a stream";
  EXPECT_TRUE(reported);
}

TEST(DocInks, IndexedAlternateIsNotReducible) {
  PdfBuilder b;
  // The alternate is a two-entry palette. A tint result is a colour value and not a palette index,
  // so this space cannot serve as the ink's alternate.
  const int sep = b.add("[/Separation /Spot [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
                        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.7] >>]");
  b.add_page("<< /ColorSpace << /S " + PdfBuilder::ref(sep) + " >> >>", "");
  Opened o;
  open_and_collect(o, b.build());
  ASSERT_EQ(o.inks.size(), 1u);
  EXPECT_EQ(o.inks[0].alternate.family, colr::SpecFamily::Gray);
  // The function is still evaluated at full tint, 0 + 1 * 0.7, and its single output is kept under
  // the fallback Gray family.
  EXPECT_EQ(o.inks[0].alternate.comps, (std::vector<double>{0.7}));
  EXPECT_EQ(o.diag, (std::vector<std::string>{"ink(s) Spot\xE2\x80\xA6: alternate space not reducible \xE2\x80\x94 "
                                               "alternate left DeviceGray-flagged, tint kept"}));
}

TEST(DocInks, MalformedArraysYieldNothingSilently) {
  PdfBuilder b;
  // The colorant is a string where a name is required.
  const int s1 = b.add(std::string("[/Separation (Gold) /DeviceCMYK ") + kCmykTint + "]");
  // One entry that is not a name rejects the whole array, so /A is not listed either.
  const int s2 = b.add(std::string("[/DeviceN [/A 3] /DeviceCMYK ") + kCmykTint + "]");
  // The tint function, the fourth element, is absent.
  const int s3 = b.add("[/Separation /Short /DeviceCMYK]");
  b.add_page("<< /ColorSpace << /A " + PdfBuilder::ref(s1) + " /B " + PdfBuilder::ref(s2) + " /C " +
                 PdfBuilder::ref(s3) + " >> >>",
             "");
  Opened o;
  open_and_collect(o, b.build());
  EXPECT_TRUE(o.inks.empty());
  EXPECT_TRUE(o.diag.empty());
}

TEST(DocInks, BrokenTintTransforms) {
  PdfBuilder b;
  // This dictionary can be read as type 2, but two C0 values against one C1 value make it
  // impossible to evaluate.
  const int refused = b.add("[/Separation /Refused /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] >>]");
  const int unread = b.add("[/Separation /Unread /DeviceCMYK << /FunctionType 7 >>]");
  b.add_page("<< /ColorSpace << /A " + PdfBuilder::ref(refused) + " /B " + PdfBuilder::ref(unread) + " >> >>", "");
  Opened o;
  open_and_collect(o, b.build());
  // A broken tint does not cost the ink its place in the list; it only leaves it without a colour.
  ASSERT_EQ(o.inks.size(), 2u);
  EXPECT_EQ(o.inks[0].function_type, 2);
  EXPECT_FALSE(o.inks[0].tint);
  EXPECT_TRUE(o.inks[0].alternate.comps.empty());
  // -1 marks a function that could not be read, whereas the refused one above keeps its type 2.
  EXPECT_EQ(o.inks[1].function_type, -1);
  EXPECT_EQ(o.diag, (std::vector<std::string>{
                        "tint of Refused\xE2\x80\xA6 refused by the evaluator: type 2: C0 and C1 must have the same length",
                        "tint of Unread\xE2\x80\xA6: unsupported /FunctionType 7"}));
}

TEST(DocInks, MintedColourSpaces) {
  PdfBuilder b;
  b.add_page("<< >>", "");
  Opened o;
  ASSERT_TRUE(velotest::open_bytes(o.doc, b.build()));
  // Minted objects live in the document model and not in the file. The returned index addresses
  // `model.minted`.
  const int idx = o.doc.mint_object(std::string("[/Separation /NewSpot /DeviceCMYK ") + kCmykTint + "]", "", false);
  // Also shows that a null diagnostics pointer is accepted.
  EXPECT_TRUE(pdfm::document_inks(o.doc, nullptr).empty());  // not alive yet
  o.doc.model.minted[static_cast<size_t>(idx)].alive = true;
  // Text left over after the array makes this object unusable. It must cost one message and leave
  // NewSpot in the list.
  o.doc.mint_object("[/Separation /X] trailing junk", "", false);
  o.doc.model.minted.back().alive = true;
  std::vector<std::string> diag;
  auto inks = pdfm::document_inks(o.doc, &diag);
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].name, "NewSpot");
  EXPECT_TRUE(inks[0].minted);
  // There is no file object behind a minted space, so the source is the empty id. A direct array
  // on a page has the same empty source, and `minted` tells them apart.
  EXPECT_EQ(inks[0].source, QPDFObjGen());
  ASSERT_EQ(diag.size(), 1u);
  // `rfind` at position 0 tests for a prefix, which leaves the wording of the parse error open.
  EXPECT_EQ(diag[0].rfind("minted scan: ", 0), 0u);
}

TEST(DocInks, DirectArraysOutsidePageResourcesAreNotFound) {
  PdfBuilder b;
  // Hidden sits directly inside the form's resources: it is neither in the page's own resources
  // nor an object with a number, so neither way of finding spaces meets it.
  const int direct_form =
      b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /X [/Separation "
                   "/Hidden /DeviceGray << /FunctionType 2 /Domain [0 1] >>] >> >>",
                   "");
  const int indirect_sep = b.add("[/Separation /Found /DeviceGray << /FunctionType 2 /Domain [0 1] >>]");
  const int form2 = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /X " +
                                     PdfBuilder::ref(indirect_sep) + " >> >>",
                                 "");
  b.add_page("<< /XObject << /F1 " + PdfBuilder::ref(direct_form) + " /F2 " + PdfBuilder::ref(form2) +
                 " >> /ColorSpace << /D [/Separation /OnPage /DeviceGray << /FunctionType 2 /Domain [0 1] >>] >> >>",
             "");
  Opened o;
  open_and_collect(o, b.build());
  // The page's own resources come before the other objects, so OnPage leads although Found is a
  // numbered object.
  EXPECT_EQ(names(o.inks), (std::vector<std::string>{"OnPage", "Found"}));
  EXPECT_EQ(o.inks[0].source, QPDFObjGen());
}

TEST(DocInks, NoSpacesGiveProcessSeparations) {
  PdfBuilder b;
  // Painting in DeviceRGB names no colorant, so the ink list stays empty.
  b.add_page("<< >>", "0 0 1 rg 0 0 10 10 re f");
  Opened o;
  open_and_collect(o, b.build());
  EXPECT_TRUE(o.inks.empty());
  const auto seps = pdfm::separations(o.doc);
  ASSERT_EQ(seps.size(), 4u);
  EXPECT_EQ(seps[2].name, "Yellow");
  EXPECT_EQ(seps[2].index, 2);
}

TEST(DocInks, NameText) {
  EXPECT_EQ(pdfm::pdf_name_text("/Gold"), "Gold");
  EXPECT_EQ(pdfm::pdf_name_text("Gold"), "Gold");
  // Just the leading slash is removed; a # sequence passes through undecoded.
  EXPECT_EQ(pdfm::pdf_name_text("/PANTONE#20123"), "PANTONE#20123");
  EXPECT_EQ(pdfm::pdf_name_text(""), "");
}

}  // namespace

namespace {

TEST(DocInks, TintEvaluationsAreBounded) {
  PdfBuilder b;
  std::string names;
  for (int i = 0; i < 1200; ++i) names += " /Ink" + std::to_string(i);
  // Two inputs for 1200 colorants: the result is the mean of the first two. Ink 0 alone gives (1 +
  // 0) * 0.5 = 0.5.
  const int fn = b.add_stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 0.5 mul }");
  const int dn = b.add("[/DeviceN [" + names + "] /DeviceGray " + PdfBuilder::ref(fn) + "]");
  b.add_page("<< /ColorSpace << /D " + PdfBuilder::ref(dn) + " >> >>", "");
  Opened o;
  open_and_collect(o, b.build());
  ASSERT_EQ(o.inks.size(), 1200u);
  EXPECT_EQ(o.inks[0].alternate.comps, (std::vector<double>{0.5}));
  EXPECT_EQ(o.inks[2].alternate.comps, (std::vector<double>{0.0}));  // beyond the function's inputs
  // Ink 999 is the thousandth evaluation and the last one within the budget.
  EXPECT_EQ(o.inks[999].alternate.comps.size(), 1u);
  EXPECT_TRUE(o.inks[1000].alternate.comps.empty());
  // Past the budget just the precomputed colour is missing; the tint function itself is still
  // attached.
  EXPECT_TRUE(o.inks[1000].tint);
  // The 200 inks left over share one message.
  EXPECT_EQ(o.diag, (std::vector<std::string>{"ink scan: tint evaluation budget spent; later inks have no full-tint colour"}));
}

}  // namespace
