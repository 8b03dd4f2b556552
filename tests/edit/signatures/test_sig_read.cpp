// Reading signature fields: the unsigned fields of the field tree, the signed ones with what
// they cover and the DER they carry, the problems of signatures that cannot be checked, the
// name of a new field, and DER measurement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "common/pdf_builder.h"
#include "edit/signatures/sig_read.h"
#include "edit/signatures/sig_sign.h"
#include "edit/signatures/sig_write.h"
#include "sig_test_util.h"

namespace {

const char kBadRange[] = "this signature's /ByteRange does not describe this file: it cannot be checked";
const char kOutside[] = "this signature's /ByteRange leaves bytes outside its /Contents unsigned: it cannot be checked";

std::string bytes_of(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(SigRead, DerMeasures) {
  EXPECT_EQ(pdfsig::der_length(sigtest::der_sequence(30) + std::string(100, '\0')), 30u);
  EXPECT_EQ(pdfsig::der_length(""), 0u);
  EXPECT_EQ(pdfsig::der_length("\x30"), 0u);
  EXPECT_EQ(pdfsig::der_length(std::string(50, '\0')), 2u);  // only the first element's form counts
  EXPECT_EQ(pdfsig::der_length(sigtest::der_sequence(400)), 400u);
  // Indefinite length: measured through the end-of-contents that closes it.
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x30, 0x80, 0x30, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0xAA})), 9u);
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x04, 0x80, 0x00, 0x00})), 0u);  // a primitive cannot be indefinite
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x30, 0x80, 0x30, 0x03, 0x02, 0x01})), 0u);  // inner element runs off
  // High tag numbers.
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x1F, 0x81, 0x01, 0x02, 0xAA, 0xBB, 0xCC})), 6u);
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x1F, 0x81, 0x81})), 0u);
  // Long forms: four length bytes are the most, and the length must fit the data.
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x30, 0x84, 0x00, 0x00, 0x00, 0x01, 0xAA})), 7u);
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0xAA})), 0u);
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x30, 0x84, 0x00, 0x00, 0x01, 0x00, 0xAA, 0xBB})), 0u);
  EXPECT_EQ(pdfsig::der_length(bytes_of({0x30, 0x05, 0xAA})), 0u);
  // Nesting of indefinite lengths is bounded.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += bytes_of({0x30, 0x80});
    s += bytes_of({0x05, 0x00});
    for (int i = 0; i < levels; ++i) s += bytes_of({0x00, 0x00});
    return s;
  };
  EXPECT_EQ(pdfsig::der_length(nested(10)), nested(10).size());
  EXPECT_EQ(pdfsig::der_length(nested(40)), 0u);
  EXPECT_EQ(pdfsig::der_object_end(bytes_of({0xAA, 0x30, 0x01, 0x00}), 1, 0), 4u);
  EXPECT_EQ(pdfsig::der_object_end(bytes_of({0x30, 0x00}), 0, 33), 0u);
}

TEST(SigRead, UnsignedFieldsOfTheTreeWithPagesAndRectangles) {
  std::string error;
  const auto list = pdfsig::fields(sigtest::form_fixture(), &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].object, 5);
  EXPECT_EQ(list[0].name, "Approver");
  EXPECT_EQ(list[0].page, 0);
  EXPECT_EQ(list[0].rect, (std::array<double, 4>{72, 72, 272, 142}));  // normalised
  EXPECT_TRUE(list[0].has_area);
  // Nested under a parent that gives its /FT, listed by its full name; its page comes from
  // the page's /Annots since it has no /P.
  EXPECT_EQ(list[1].object, 7);
  EXPECT_EQ(list[1].name, "Parent.Witness");
  EXPECT_EQ(list[1].page, 0);
  EXPECT_EQ(list[1].rect, (std::array<double, 4>{320, 72, 520, 142}));
  EXPECT_TRUE(pdfsig::read(sigtest::form_fixture(), &error).empty());
}

TEST(SigRead, FieldShapes) {
  // A direct unsigned field is not offered (it cannot be targeted); a field on no page keeps -1;
  // a field drawn by a separate widget kid takes the widget's rectangle and page; a thin field
  // has no area; a non-signature parent's kids are not signature fields.
  const std::string pdf = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [<< /FT /Sig /T (Direct) >> 4 0 R 5 0 R 7 0 R 8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>",
      "<< /FT /Sig /T (Nowhere) /Rect [0 0 0.5 30] >>",
      "<< /FT /Sig /T (Split) /Kids [6 0 R] >>",
      "<< /Parent 5 0 R /Type /Annot /Subtype /Widget /Rect [10 20 110 70] >>",
      "<< /FT /Tx /T (Text) /Kids [9 0 R] >>",
      "<< /FT /Sig /T (Bad) /Rect [1 2 3] >>",
      "<< /T (Inner) /Parent 7 0 R /Rect [0 0 50 50] >>",
  });
  std::string error;
  const auto list = pdfsig::fields(pdf, &error);
  ASSERT_EQ(list.size(), 3u) << error;
  EXPECT_EQ(list[0].name, "Nowhere");
  EXPECT_EQ(list[0].page, -1);
  EXPECT_FALSE(list[0].has_area);
  EXPECT_EQ(list[0].rect, (std::array<double, 4>{0, 0, 0.5, 30}));
  EXPECT_EQ(list[1].object, 5);
  EXPECT_EQ(list[1].page, 0);
  EXPECT_EQ(list[1].rect, (std::array<double, 4>{10, 20, 110, 70}));
  EXPECT_EQ(list[2].name, "Bad");
  EXPECT_EQ(list[2].rect, (std::array<double, 4>{0, 0, 0, 0}));
}

TEST(SigRead, NewFieldNameComparesTopLevelNames) {
  const std::string pdf = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R 4 0 R 5 0 R] >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /T (Signature1) >>",
      "<< /T (Signature3) >>",
      "<< /T (Group) /Kids [6 0 R] >>",
      "<< /T (Signature2) /Parent 5 0 R >>",
  });
  QPDF q;
  q.processMemoryFile("test", pdf.data(), pdf.size());
  EXPECT_EQ(pdfsig::new_field_name(q), "Signature2");
  QPDF empty;
  empty.emptyPDF();
  EXPECT_EQ(pdfsig::new_field_name(empty), "Signature1");
}

TEST(SigRead, CallFailures) {
  std::string error;
  EXPECT_TRUE(pdfsig::read("", &error).empty());
  EXPECT_EQ(error, "no document bytes");
  error.clear();
  EXPECT_TRUE(pdfsig::fields("not a pdf at all", &error).empty());
  EXPECT_EQ(error.rfind("the document could not be read: ", 0), 0u) << error;
  EXPECT_TRUE(pdfsig::fields("", nullptr).empty());  // no error pointer: fine

  // An encrypted file that needs a user password.
  QPDF q;
  const std::string plain = sigtest::form_fixture();
  q.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  std::shared_ptr<Buffer> buf = w.getBufferSharedPointer();
  const std::string locked(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  error.clear();
  EXPECT_TRUE(pdfsig::fields(locked, &error).empty());
  EXPECT_EQ(error.rfind("the document could not be read: ", 0), 0u) << error;
  EXPECT_NE(error.find("password"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(pdfsig::fields(locked, &error, "user").size(), 2u);
  EXPECT_EQ(error, "");
}

// -- Signed fields

// A one-page file with one signed field whose /ByteRange is a 46-character placeholder that
// `range` fills from the offsets of the string `gap_key` introduces (/Contents by default).
struct HandSigned {
  std::string pdf;
  int64_t s = 0, e = 0;  // the gap string's first byte and one past its last

  HandSigned(const std::string& contents, const std::string& extra = "", const std::string& gap_key = "/Contents ") {
    pdf = testpdf::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R << /FT /Sig /T (Inline) /V 5 0 R >>] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        "<< /FT /Sig /T (S) /V 5 0 R /Rect [50 60 10 20] /Type /Annot /Subtype /Widget >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (Ann) /M (D:2024) "
        "/Reason <FEFF00E9> " + extra + " /ByteRange [" + std::string(46, '#') + "] /Contents " + contents + " >>",
    });
    s = static_cast<int64_t>(pdf.find(gap_key) + gap_key.size());
    e = s + static_cast<int64_t>(pdf.find_first_of('>', static_cast<size_t>(s)) + 1 - static_cast<size_t>(s));
  }
  std::string with_range(const std::string& text) const {
    std::string out = pdf;
    std::string padded = text;
    padded.resize(46, ' ');
    out.replace(out.find(std::string(46, '#')), 46, padded);
    return out;
  }
  std::string signed_pdf() const {
    return with_range(std::to_string(0) + " " + std::to_string(s) + " " + std::to_string(e) + " " +
                      std::to_string(static_cast<int64_t>(pdf.size()) - e));
  }
};

TEST(SigRead, SignedFieldRecords) {
  const std::string der = sigtest::der_sequence(30);
  const HandSigned h("<" + pdfsig::hex_upper(der) + std::string(40, '0') + ">");
  const std::string pdf = h.signed_pdf();
  std::string error;
  const auto sigs = pdfsig::read(pdf, &error);
  ASSERT_EQ(sigs.size(), 2u) << error;
  const pdfsig::SigInfo& a = sigs[0];
  EXPECT_EQ(a.object, 4);
  EXPECT_EQ(a.name, "S");
  EXPECT_EQ(a.signer_name, "Ann");
  EXPECT_EQ(a.reason, "\xC3\xA9");
  EXPECT_EQ(a.time, "D:2024");
  EXPECT_EQ(a.subfilter, "/adbe.pkcs7.detached");
  EXPECT_EQ(a.filter, "/Adobe.PPKLite");
  EXPECT_EQ(a.page, 0);
  EXPECT_EQ(a.rect, (std::array<double, 4>{50, 60, 10, 20}));  // as stored
  EXPECT_EQ(a.der, der);                                        // the zero padding cut
  EXPECT_EQ(a.covered, pdf.substr(0, static_cast<size_t>(h.s)) + pdf.substr(static_cast<size_t>(h.e)));
  EXPECT_TRUE(a.covers_whole_file);
  EXPECT_EQ(a.bytes_after, 0);
  EXPECT_TRUE(a.problems.empty());
  // The same signature dictionary under a direct field: listed with object number 0.
  EXPECT_EQ(sigs[1].object, 0);
  EXPECT_EQ(sigs[1].name, "Inline");
  EXPECT_EQ(sigs[1].page, -1);

  // An update appended after signing: still readable, no longer the whole file.
  const auto later = pdfsig::read(pdf + "% more\n", &error);
  ASSERT_FALSE(later.empty());
  EXPECT_FALSE(later[0].covers_whole_file);
  EXPECT_EQ(later[0].bytes_after, 7);
  EXPECT_TRUE(later[0].problems.empty());
}

TEST(SigRead, ContentsProblems) {
  std::string error;
  // Empty /Contents: both problems, in order.
  auto sigs = pdfsig::read(HandSigned("<>").signed_pdf(), &error);
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(sigs[0].problems,
            (std::vector<std::string>{"this signature's /Contents does not begin with a DER object: it cannot be checked",
                                      "this signature carries no /Contents: there is nothing to check"}));
  EXPECT_FALSE(sigs[0].covered.empty());
  // Zeros only: a two-byte DER and no problem.
  sigs = pdfsig::read(HandSigned("<" + std::string(64, '0') + ">").signed_pdf(), &error);
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(sigs[0].der, std::string(2, '\0'));
  EXPECT_TRUE(sigs[0].problems.empty());
  // White space inside the string is part of it.
  sigs = pdfsig::read(HandSigned("<30 02\n0101 0000>").signed_pdf(), &error);
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(sigs[0].der, bytes_of({0x30, 0x02, 0x01, 0x01}));
}

TEST(SigRead, ByteRangesThatCannotBeChecked) {
  const HandSigned h("<3000>");
  const int64_t size = static_cast<int64_t>(h.pdf.size());
  const std::string s = std::to_string(h.s), e = std::to_string(h.e), d = std::to_string(size - h.e);
  // A range that describes the file still says how much of it it names (whole file, bytes
  // after) when its gap is refused; one that does not describe the file says nothing.
  const struct {
    std::string range;
    const char* problem;
    bool whole;
    int64_t after;
    std::string tail = "";  // appended to the file after the range is written
  } cases[] = {
      {"0 " + s + " " + e, "this signature has no usable /ByteRange: what it covers cannot be determined, so it cannot be checked",
       false, 0},
      {"0 " + s + " " + std::to_string(h.s - 1) + " " + std::to_string(size - h.s + 1), kBadRange, false, 0},  // overlapping
      {"0 " + s + " " + e + " " + std::to_string(size - h.e + 1), kBadRange, false, 0},  // past the end
      {"0 " + s + " " + e + " -" + d, kBadRange, false, 0},
      {"0.0 " + s + " " + e + " " + d, kBadRange, false, 0},
      {"1 " + std::to_string(h.s - 1) + " " + e + " " + d, kOutside, false, 0},  // the first byte unsigned
      // The gap inside the string, its delimiters signed (as a known file has it).
      {"0 " + std::to_string(h.s + 1) + " " + std::to_string(h.e - 1) + " " + std::to_string(size - h.e + 1), kOutside,
       true, 0},
      // A gap wider than the string leaves other bytes unsigned.
      {"0 " + std::to_string(h.s - 3) + " " + e + " " + d, kOutside, true, 0},
      // The same, with an update appended after what the range names (as a fuzzed file has it).
      {"0 " + std::to_string(h.s - 3) + " " + e + " " + d, kOutside, false, 9170, std::string(9170, '%')},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto sigs = pdfsig::read(h.with_range(c.range) + c.tail, &error);
    ASSERT_FALSE(sigs.empty()) << c.range << ": " << error;
    EXPECT_EQ(sigs[0].problems, std::vector<std::string>{c.problem}) << c.range;
    EXPECT_TRUE(sigs[0].covered.empty()) << c.range;
    EXPECT_TRUE(sigs[0].der.empty()) << c.range;
    EXPECT_EQ(sigs[0].covers_whole_file, c.whole) << c.range;
    EXPECT_EQ(sigs[0].bytes_after, c.after) << c.range;
  }
  // The second range may end exactly at the end of the file.
  std::string error;
  const auto sigs = pdfsig::read(h.signed_pdf(), &error);
  ASSERT_FALSE(sigs.empty());
  EXPECT_TRUE(sigs[0].problems.empty());
}

TEST(SigRead, GapMustBeTheContentsString) {
  // A range whose gap is another hexadecimal string of the same dictionary: the /Contents
  // string itself is then signed, and what the gap holds is not the signature.
  const HandSigned h("<3000>", "/Decoy <3001>", "/Decoy ");
  std::string error;
  const auto sigs = pdfsig::read(h.signed_pdf(), &error);
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(sigs[0].problems, std::vector<std::string>{kOutside});
  EXPECT_TRUE(sigs[0].der.empty());
}

TEST(SigRead, ManySignaturesOfOneFileAreBounded) {
  // Every field claims the whole file: the covered copies stop at sixteen times its size.
  std::string fields;
  std::vector<std::string> objects = {"", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (int i = 0; i < 40; ++i) {
    fields += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<< /FT /Sig /T (F" + std::to_string(i) + ") /V 3 0 R >>");
  }
  objects.insert(objects.begin() + 2, "<< /Type /Sig /ByteRange [" + std::string(46, '#') + "] /Contents <3000> >>");
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
  std::string pdf = testpdf::make_pdf(objects);
  const size_t s = pdf.find("<3000>");
  std::string range = "0 " + std::to_string(s) + " " + std::to_string(s + 6) + " " + std::to_string(pdf.size() - s - 6);
  range.resize(46, ' ');
  pdf.replace(pdf.find(std::string(46, '#')), 46, range);
  std::string error;
  const auto sigs = pdfsig::read(pdf, &error);
  ASSERT_EQ(sigs.size(), 40u);
  int read = 0;
  for (const auto& sig : sigs) read += sig.covered.empty() ? 0 : 1;
  EXPECT_EQ(read, 16);
  EXPECT_EQ(sigs.back().problems,
            std::vector<std::string>{"this signature was not read: the document's signatures together cover more than 16 "
                                     "times its size"});
}

}  // namespace
