// Colour-space parsing: families, component counts and the exact messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/colour/colour_space.h"

namespace {

using pdfm::ColorSpaceRef;
using pdfm::CsFamily;

// Turns small pieces of PDF syntax into colour-space references and checks the family, the
// component count and the exact messages that come back. One empty in-memory document, set up
// before each test, is the context for parsed text and the owner of the indirect objects and ICC
// streams. Most tests build an object with obj or icc and hand it to parse, which returns the
// reference and the messages side by side. The depth limit and the family names are checked by
// calling the library directly.
class ColourSpace : public ::testing::Test {
 protected:
  void SetUp() override { q.emptyPDF(); }
  QPDFObjectHandle obj(const std::string& text) { return QPDFObjectHandle::parse(&q, text); }
  // An empty n_entry leaves /N out, so one helper builds both the missing and the illegal case.
  // The stream is returned as an indirect object, which lets parsed text refer to it by number.
  QPDFObjectHandle icc(const std::string& n_entry) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&q, "profile");
    if (!n_entry.empty()) s.getDict().replaceKey("/N", obj(n_entry));
    return q.makeIndirectObject(s);
  }
  struct Result {
    ColorSpaceRef ref;
    std::vector<std::string> messages;
  };
  // The object is parsed twice, so a test that uses this helper also checks that the first pass
  // leaves the object fit to give an equal reference again.
  Result parse(QPDFObjectHandle cs) {
    Result r;
    r.ref = pdfm::parse_color_space(nullptr, cs, &r.messages);
    // A null message list gives the same reference.
    EXPECT_EQ(pdfm::parse_color_space(nullptr, cs, nullptr), r.ref);
    return r;
  }
  QPDF q;
};

// A one-element array counts as its bare name. Pattern reports 0 components even over DeviceRGB,
// and an empty CalRGB or Lab dictionary draws no message.
TEST_F(ColourSpace, NamesAndShortForms) {
  struct Case {
    const char* text;
    CsFamily family;
    int ncomps;
  } cases[] = {
      {"/DeviceGray", CsFamily::DeviceGray, 1}, {"/G", CsFamily::DeviceGray, 1},
      {"/DeviceRGB", CsFamily::DeviceRGB, 3},   {"/RGB", CsFamily::DeviceRGB, 3},
      {"/DeviceCMYK", CsFamily::DeviceCMYK, 4}, {"/CMYK", CsFamily::DeviceCMYK, 4},
      {"/Pattern", CsFamily::Pattern, 0},       {"[/G]", CsFamily::DeviceGray, 1},
      {"[/DeviceRGB]", CsFamily::DeviceRGB, 3}, {"[/CalGray << /WhitePoint [1 1 1] >>]", CsFamily::CalGray, 1},
      {"[/CalRGB << >>]", CsFamily::CalRGB, 3}, {"[/Lab << >>]", CsFamily::Lab, 3},
      {"[/Pattern]", CsFamily::Pattern, 0},     {"[/Pattern /DeviceRGB]", CsFamily::Pattern, 0},
  };
  for (const Case& c : cases) {
    Result r = parse(obj(c.text));
    EXPECT_EQ(r.ref.family, c.family) << c.text;
    EXPECT_EQ(r.ref.ncomps, c.ncomps) << c.text;
    EXPECT_TRUE(r.messages.empty()) << c.text;
  }
}

// A refused space gives one message and nothing else. The array length picks the wording: [/Foo]
// is read as a name and gives "unknown name", while [/Foo /Bar] is read as a family with operands
// and gives "unknown family".
TEST_F(ColourSpace, Refusals) {
  struct Case {
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {"/Indexed", {"colorspace: unknown name /Indexed"}},
      {"/CalRGB", {"colorspace: unknown name /CalRGB"}},
      {"[/Foo]", {"colorspace: unknown name /Foo"}},
      {"[/Foo /Bar]", {"colorspace: unknown family /Foo"}},
      {"[]", {"colorspace: neither name nor array"}},
      {"<< /A 1 >>", {"colorspace: neither name nor array"}},
      {"42", {"colorspace: neither name nor array"}},
      {"(DeviceRGB)", {"colorspace: neither name nor array"}},
      {"null", {"colorspace: neither name nor array"}},
      {"[1 2]", {"colorspace: array without a leading name"}},
      {"[/ICCBased]", {"colorspace: ICCBased without a stream operand"}},
      {"[/ICCBased /DeviceRGB]", {"colorspace: ICCBased without a stream operand"}},
      {"[/Indexed /DeviceRGB 255]", {"colorspace: Indexed with wrong arity"}},
      {"[/Separation (Gold) /DeviceCMYK << >>]", {"colorspace: Separation with wrong shape"}},
      {"[/Separation /Gold /DeviceCMYK]", {"colorspace: Separation with wrong shape"}},
      {"[/DeviceN [] /DeviceCMYK << >>]", {"colorspace: DeviceN with wrong shape"}},
      {"[/DeviceN [/A 3] /DeviceCMYK << >>]", {"colorspace: DeviceN with wrong shape"}},
      {"[/DeviceN [/A] /DeviceCMYK << >> << >> 6]", {"colorspace: DeviceN with wrong shape"}},
      {"[/DeviceN /A /DeviceCMYK << >>]", {"colorspace: DeviceN with wrong shape"}},
  };
  for (const Case& c : cases) {
    Result r = parse(obj(c.text));
    // Comparing with a default reference also catches a half-filled result, such as a family kept
    // after its operands were refused.
    EXPECT_EQ(r.ref, ColorSpaceRef{}) << c.text;
    EXPECT_EQ(r.messages, c.messages) << c.text;
  }
}

// A defect in a nested space does not cost the outer one its family. The inner message comes
// first, because the nested space is parsed before the outer level reports that it could not be
// resolved.
TEST_F(ColourSpace, UsableDespiteNestedDefects) {
  Result idx = parse(obj("[/Indexed /Foo 255 <00>]"));
  EXPECT_EQ(idx.ref.family, CsFamily::Indexed);
  EXPECT_EQ(idx.ref.ncomps, 1);
  EXPECT_EQ(idx.messages,
            (std::vector<std::string>{"colorspace: unknown name /Foo", "colorspace: Indexed over unresolvable base"}));
  Result pat = parse(obj("[/Pattern /Foo]"));
  EXPECT_EQ(pat.ref.family, CsFamily::Pattern);
  EXPECT_EQ(pat.messages, (std::vector<std::string>{"colorspace: unknown name /Foo",
                                                    "colorspace: Pattern with unresolvable underlying space"}));
  Result sep = parse(obj("[/Separation /Gold [/Nope 1 2] << >>]"));
  EXPECT_EQ(sep.ref.family, CsFamily::Separation);
  EXPECT_EQ(sep.messages.back(), "colorspace: Separation with unresolvable alternate");
  Result dn = parse(obj("[/DeviceN [/A /B /C] /Bad << >> << /Subtype /NChannel >>]"));
  EXPECT_EQ(dn.ref.family, CsFamily::DeviceN);
  // The count comes from the three colorant names, so it holds although the alternate space is
  // unusable.
  EXPECT_EQ(dn.ref.ncomps, 3);
  EXPECT_EQ(dn.messages.back(), "colorspace: DeviceN with unresolvable alternate");
  // The base is written as a reference, "N 0 R", so the parser has to resolve the stream through
  // the document before it can read /N.
  Result good = parse(obj("[/Indexed [/ICCBased " + std::to_string(icc("3").getObjectID()) + " 0 R] 1 <000000FFFFFF>]"));
  EXPECT_EQ(good.ref.family, CsFamily::Indexed);
  EXPECT_TRUE(good.messages.empty());
}

TEST_F(ColourSpace, IccBasedComponents) {
  for (const char* n : {"1", "3", "4"}) {
    QPDFObjectHandle arr = QPDFObjectHandle::newArray();
    arr.appendItem(QPDFObjectHandle::newName("/ICCBased"));
    arr.appendItem(icc(n));
    Result r = parse(arr);
    EXPECT_EQ(r.ref.family, CsFamily::ICCBased);
    EXPECT_EQ(r.ref.ncomps, std::stoi(n));
    EXPECT_TRUE(r.messages.empty());
  }
  // The empty string means no /N at all, and "3.0" is a real number, not an integer. The family
  // stays ICCBased in these cases, so a component count of 0 is what tells a caller that the
  // profile's size is unknown.
  for (const char* n : {"2", "3.0", "", "5", "/Three"}) {
    QPDFObjectHandle arr = QPDFObjectHandle::newArray();
    arr.appendItem(QPDFObjectHandle::newName("/ICCBased"));
    arr.appendItem(icc(n));
    Result r = parse(arr);
    EXPECT_EQ(r.ref.family, CsFamily::ICCBased) << n;
    EXPECT_EQ(r.ref.ncomps, 0) << n;
    EXPECT_EQ(r.messages, (std::vector<std::string>{"colorspace: ICCBased stream with missing/illegal /N"})) << n;
  }
}

// The reference carries the object number of an indirect space, while a direct one has 0, which no
// real object uses.
TEST_F(ColourSpace, IndirectIdentity) {
  QPDFObjectHandle arr = q.makeIndirectObject(obj("[/CalRGB << >>]"));
  Result r = parse(arr);
  EXPECT_EQ(r.ref.objid, arr.getObjectID());
  EXPECT_EQ(r.ref.gen, 0);
  Result direct = parse(obj("[/CalRGB << >>]"));
  EXPECT_EQ(direct.ref.objid, 0);
}

TEST_F(ColourSpace, SelfReferenceIsCaughtByDepth) {
  QPDFObjectHandle arr = q.makeIndirectObject(obj("[/Indexed /DeviceRGB 0 <000000>]"));
  // The array must be indirect before it can hold itself, since the cycle is made through its
  // object number. Only the deepest level fails: the level above it reports an unresolvable base
  // but still returns Indexed, so the levels further up find a usable base and add no message.
  arr.setArrayItem(1, arr);
  Result r = parse(arr);
  EXPECT_EQ(r.ref.family, CsFamily::Indexed);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"colorspace: nesting too deep (cycle?)",
                                                  "colorspace: Indexed over unresolvable base"}));
  // Sixteen levels below the top parse; the seventeenth does not.
  std::vector<std::string> m;
  EXPECT_EQ(pdfm::parse_color_space_depth(nullptr, obj("/DeviceGray"), &m, 16).family, CsFamily::DeviceGray);
  EXPECT_EQ(pdfm::parse_color_space_depth(nullptr, obj("/DeviceGray"), &m, 17).family, CsFamily::Unknown);
}

// Family codes run from 0 to 10, and a number on either side gives "Unknown".
TEST_F(ColourSpace, FamilyNames) {
  EXPECT_STREQ(pdfm::color_space_family_name(0), "DeviceGray");
  EXPECT_STREQ(pdfm::color_space_family_name(CsFamily::ICCBased), "ICCBased");
  EXPECT_STREQ(pdfm::color_space_family_name(10), "Pattern");
  EXPECT_STREQ(pdfm::color_space_family_name(11), "Unknown");
  EXPECT_STREQ(pdfm::color_space_family_name(-1), "Unknown");
}

}  // namespace
