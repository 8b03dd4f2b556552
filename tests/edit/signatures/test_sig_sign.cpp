// Signing by incremental update with stand-in signers: the checks, the numbering and write
// order of the appended objects, both cross-reference forms, the gap and what the signer gets.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "common/pdf_builder.h"
#include "edit/signatures/sig_read.h"
#include "edit/signatures/sig_sign.h"
#include "sig_test_util.h"

namespace {

// Checks signing as an append: the original bytes must stay the prefix of the result, and the new
// objects, cross-reference data and signature must follow them. Small PDFs with known object
// numbers go through pdfsig::sign with a signer that returns fixed DER, so numbers, write order
// and dictionary text can be compared exactly. Two helpers look only at what follows the original
// size, which keeps a rewritten object apart from its older version. Several results are then read
// back with pdfsig::read or qpdf, to show that the update can be found again and its range
// describes the file.
const std::string kDer = sigtest::der_sequence(40);

// Nine objects (/Size 10): catalog, pages, one page with its content, five spare objects.
std::string nine_objects(const std::string& catalog_extra = "", const std::string& page_extra = "") {
  // The tests rely on these positions: 3 is the page, 5 a plain dictionary, 8 an empty array that
  // can serve as /Annots or /Fields, and 9 a field that already has a /V but is listed in no form.
  // New objects therefore start at 10.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R" + page_extra + " >>",
      testpdf::stream_obj("", "0 0 1 rg 72 700 100 20 re f"),
      "<< /A 1 >>",
      "<< /A 2 >>",
      "<< /A 3 >>",
      "[]",
      "<< /FT /Sig /T (Old) /V << /Type /Sig >> >>",
  });
}

// Asks for a picture with a mask and one line of text, so that image, mask and font objects are
// all needed. The sample counts must match the 2 x 2 size: 3 x 4 = 12 colour bytes and 4 alpha
// bytes.
pdfsig::SignRequest visible_request() {
  pdfsig::SignRequest r;
  r.appearance.page = 0;
  // The corners are given in reverse; in order they are 100 80 300 180, a box of 200 x 100.
  r.appearance.rect = {300, 180, 100, 80};  // normalised by signing
  r.appearance.image_width = 2;
  r.appearance.image_height = 2;
  r.appearance.rgb.assign(12, '\x10');
  r.appearance.alpha.assign(4, '\x7F');
  r.appearance.line1 = "Ann";
  return r;
}

// Object numbers of the "N G obj" headers after `from`, in file order.
std::vector<int> written_order(const std::string& pdf, size_t from) {
  std::vector<int> out;
  // The regex iterators keep pointing into this string and at the expression below, so both need
  // names that outlive the loop.
  const std::string tail = pdf.substr(from);
  const std::regex header("(?:^|\n)([0-9]+) [0-9]+ obj\n");
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), header); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi((*it)[1]));
  return out;
}

// Returns the body of an object as written at or after `from`, or an empty string when it was not
// written there. Passing the original's size skips the older version of the same object. `from`
// must be at least 1.
std::string object_text(const std::string& pdf, int number, size_t from) {
  // Starting one byte early lets the original's final line end serve as the line break before the
  // first appended header.
  const size_t at = pdf.find("\n" + std::to_string(number) + " 0 obj\n", from - 1);
  if (at == std::string::npos) return "";
  const size_t start = pdf.find('\n', at + 1) + 1;
  // The text ends at the first endobj line, so for a stream object it includes the dictionary and
  // the data.
  return pdf.substr(start, pdf.find("\nendobj\n", start) - start);
}

TEST(SigSign, Checks) {
  const std::string pdf = nine_objects();
  const pdfsig::Signer ok = sigtest::fixed_signer(kDer);
  pdfsig::SignRequest r;
  EXPECT_EQ(pdfsig::sign("", r, ok).error, "no document bytes to sign");
  EXPECT_EQ(pdfsig::sign(pdf, r, nullptr).error, "no signer was supplied");
  // The bounds are inclusive: these values lie just outside or below zero, while 512 and 4194304
  // themselves are accepted further down.
  for (int64_t n : {int64_t{511}, int64_t{4194305}, int64_t{-1}}) {
    r.reserved = n;
    EXPECT_EQ(pdfsig::sign(pdf, r, ok).error, "the reserved /Contents size is out of range") << n;
  }
  r.reserved = 512;
  EXPECT_TRUE(pdfsig::sign(pdf, r, ok).ok);
  r.reserved = 4194304;
  EXPECT_TRUE(pdfsig::sign(pdf, r, ok).ok);
  // A fresh request brings back the default reserved size, so the next refusals have one cause
  // each.
  r = pdfsig::SignRequest();
  EXPECT_EQ(pdfsig::sign(pdf.substr(0, pdf.rfind("startxref")), r, ok).error,
            "no parseable startxref in the document's tail — it cannot be appended to, and signing must never rewrite "
            "what it signs");
  // This text does have a startxref with a number, so it gets past the tail check and fails when
  // the document is parsed.
  EXPECT_EQ(pdfsig::sign("garbage startxref\n3\n", r, ok).error.rfind("the document could not be read for signing: ", 0), 0u);
  // Pages count from 0, so 1 asks for a second page in a one-page file.
  r.appearance.page = 1;
  EXPECT_EQ(pdfsig::sign(pdf, r, ok).error, "the signature was asked for on a page the document does not have");
  r = pdfsig::SignRequest();
  r.field_object = 5;
  EXPECT_EQ(pdfsig::sign(pdf, r, ok).error, "the field asked for is not a signature field (/FT is not /Sig)");
  // Object 8 exists but is an array, and 99 below does not exist; both end in the same message
  // because neither yields a field dictionary.
  r.field_object = 8;
  EXPECT_EQ(pdfsig::sign(pdf, r, ok).error, "the signature field this document declares could not be read");
  r.field_object = 99;
  EXPECT_EQ(pdfsig::sign(pdf, r, ok).error, "the signature field this document declares could not be read");
  // The /V is found in the object itself, although no form lists this field.
  r.field_object = 9;
  EXPECT_EQ(pdfsig::sign(pdf, r, ok).error,
            "that signature field is already signed — signing it again would overwrite somebody else's signature");

  // Encrypted: refused, untouched.
  QPDF q;
  q.processMemoryFile("plain", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  // The user password is empty, so the file opens without one and the refusal is about encryption,
  // not about a failed read.
  w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  std::shared_ptr<Buffer> buf = w.getBufferSharedPointer();
  const std::string locked(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  const pdfsig::SignResult enc = pdfsig::sign(locked, pdfsig::SignRequest(), ok);
  EXPECT_FALSE(enc.ok);
  EXPECT_EQ(enc.error,
            "this document is encrypted: appending a signature would require encrypting the appended objects with the "
            "file's own keys, which is not implemented — the document was not touched");
  EXPECT_TRUE(enc.bytes.empty());
}

TEST(SigSign, SignerOutcomes) {
  const std::string pdf = nine_objects();
  pdfsig::SignRequest r;
  r.reserved = 512;
  auto failing = [](const std::string& message) {
    // The message is captured by value because the returned signer outlives the call that made it.
    return [message](const std::string&, std::string*, std::string* error) {
      *error = message;
      return false;
    };
  };
  EXPECT_EQ(pdfsig::sign(pdf, r, failing("the key prompt was cancelled")).error, "the key prompt was cancelled");
  // A signer that fails without saying why gets a general message, so the caller is not left with
  // an empty error.
  EXPECT_EQ(pdfsig::sign(pdf, r, failing("")).error, "the document could not be signed");
  // This signer reports success but hands back no bytes, which is treated as a failure of its own.
  EXPECT_EQ(pdfsig::sign(pdf, r, sigtest::fixed_signer("")).error, "the signer produced no signature — nothing was written");
  EXPECT_EQ(pdfsig::sign(pdf, r, sigtest::fixed_signer(sigtest::der_sequence(600))).error,
            "the signature is larger than the space reserved for it (600 > 512 bytes) — the document was not touched");
  // Exactly the reserved size fills the whole gap.
  const pdfsig::SignResult full = pdfsig::sign(pdf, r, sigtest::fixed_signer(sigtest::der_sequence(512)));
  ASSERT_TRUE(full.ok) << full.error;
  const size_t s = static_cast<size_t>(full.byte_range[1]);
  // The second range number is the offset of the opening angle bracket, so the hex digits start
  // one further on. 30 82 is a DER sequence whose length takes two bytes.
  EXPECT_EQ(full.bytes.substr(s + 1, 4), "3082");
  // 512 bytes make 1024 hex digits, and the closing bracket follows at once with no zero padding
  // between.
  EXPECT_EQ(full.bytes.substr(s + 1 + 1024, 1), ">");
  EXPECT_EQ(full.cms_size, 512);
}

TEST(SigSign, InvisibleSignatureAndWhatItCovers) {
  const std::string pdf = nine_objects();
  pdfsig::SignRequest r;
  r.signer_name = "Ann \xC3\xA9";
  r.reason = "Approval";
  r.time = "D:20240315143005+01'00'";
  std::string seen;
  const pdfsig::SignResult res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer, &seen));
  ASSERT_TRUE(res.ok) << res.error;
  const std::string& out = res.bytes;
  EXPECT_EQ(out.compare(0, pdf.size(), pdf), 0);
  const auto [a, s, e, d] = res.byte_range;
  EXPECT_EQ(a, 0);
  // The gap holds two hex digits for each of the 16384 reserved bytes plus the two angle brackets,
  // 32770 in all.
  EXPECT_EQ(e - s, 2 * 16384 + 2);
  // The second range must run to the last byte, cross-reference data and trailer included, or the
  // end of the file would be unsigned.
  EXPECT_EQ(e + d, static_cast<int64_t>(out.size()));
  // The signer gets the final file minus the gap, so the byte range must already hold its real
  // numbers when the signer is called.
  EXPECT_EQ(seen, out.substr(0, static_cast<size_t>(s)) + out.substr(static_cast<size_t>(e)));
  EXPECT_EQ(res.reserved, 16384);
  EXPECT_EQ(res.cms_size, 40);
  EXPECT_EQ(res.signature_object, 10);
  EXPECT_EQ(res.field_object, 11);
  EXPECT_EQ(res.field_name, "Signature1");
  ASSERT_EQ(res.notes.size(), 3u);
  EXPECT_EQ(res.notes[0], "incremental update: the original " + std::to_string(pdf.size()) +
                              " bytes are untouched and remain the file's prefix");
  EXPECT_EQ(res.notes[2], "invisible signature: the field signs the document and draws nothing");
  // The name is written as UTF-16BE with a byte order mark, even though it is plain ASCII. Without
  // a page the field has no /P, and its rectangle is empty.
  EXPECT_EQ(object_text(out, 11, pdf.size()),
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T <FEFF005300690067006E006100740075007200650031> /V 10 0 R /F 132 "
            "/Rect [ 0 0 0 0 ] >>");
  // The UTF-8 pair C3 A9 in the name arrives here as the one unit 00E9. The time stays a literal
  // string, and the comparison stops where the byte range numbers begin.
  const std::string sig = object_text(out, 10, pdf.size());
  EXPECT_EQ(sig.rfind("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name <FEFF0041006E006E002000E9> "
                      "/M (D:20240315143005+01'00') /Reason <FEFF0041007000700072006F00760061006C> /ByteRange [0 ",
                      0),
            0u);
  // A table input gets a table update; a catalog without /AcroForm gets a new one.
  EXPECT_EQ(written_order(out, pdf.size()), (std::vector<int>{10, 11, 12, 1}));
  EXPECT_EQ(object_text(out, 12, pdf.size()), "<< /Fields [ 11 0 R ] /SigFlags 3 >>");
  // The first subsection holds the rewritten catalog alone: one entry, starting at object 1.
  EXPECT_NE(out.find("xref\n1 1\n", pdf.size()), std::string::npos);
  // /Size is the highest number plus one, 12 + 1. /Prev must lead to the original table; searching
  // with the line break in front avoids a match inside startxref.
  EXPECT_NE(out.find("trailer\n<< /Size 13 /Prev " + std::to_string(pdf.find("\nxref\n") + 1) + " /Root 1 0 R >>", pdf.size()),
            std::string::npos);
  EXPECT_EQ(res.objects_appended, 4);

  // Read back: the same range, whole file, the DER.
  std::string error;
  const auto sigs = pdfsig::read(out, &error);
  ASSERT_EQ(sigs.size(), 1u) << error;  // object 9 is in no form
  const pdfsig::SigInfo& mine = sigs[0];
  EXPECT_EQ(mine.name, "Signature1");
  EXPECT_EQ(mine.signer_name, "Ann \xC3\xA9");
  EXPECT_EQ(mine.byte_range, res.byte_range);
  EXPECT_EQ(mine.covered, seen);
  EXPECT_EQ(mine.der, kDer);
  EXPECT_TRUE(mine.covers_whole_file);
  EXPECT_TRUE(mine.problems.empty());
}

TEST(SigSign, VisibleNumberingAndWriteOrder) {
  const std::string pdf = nine_objects();
  const pdfsig::SignResult res = pdfsig::sign(pdf, visible_request(), sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  // Signature 10, field 11, form 12, image 13, mask 14, font 15, /AcroForm 16; written as the
  // signature, the appearance (image, mask, font, form), the field, the page, the form and the
  // catalog.
  EXPECT_EQ(written_order(res.bytes, pdf.size()), (std::vector<int>{10, 13, 14, 15, 12, 11, 3, 16, 1}));
  EXPECT_EQ(res.objects_appended, 9);
  const std::string field = object_text(res.bytes, 11, pdf.size());
  // The reversed corners of the request come out in order, and the field now names its page and
  // its drawing.
  EXPECT_NE(field.find("/F 132 /Rect [ 100 80 300 180 ] /P 3 0 R /AP << /N 12 0 R >> >>"), std::string::npos) << field;
  // The page keeps its other entries and gains an /Annots array, without which a viewer would not
  // show the field.
  EXPECT_EQ(object_text(res.bytes, 3, pdf.size()),
            "<< /Contents 4 0 R /MediaBox [ 0 0 612 792 ] /Parent 2 0 R /Type /Page /Annots [ 11 0 R ] >>");
  EXPECT_NE(object_text(res.bytes, 13, pdf.size()).find("/SMask 14 0 R"), std::string::npos);
  // The drawing has its own origin at 0 0; its size is that of the rectangle, 300 - 100 by 180 -
  // 80.
  EXPECT_NE(object_text(res.bytes, 12, pdf.size()).find("/BBox [ 0 0 200 100 ]"), std::string::npos);
  // The note about an invisible signature is absent here, which leaves two.
  EXPECT_EQ(res.notes.size(), 2u);

  // The same with a cross-reference stream input: the stream is object 17 and /Size 18.
  const std::string streamed = sigtest::xref_stream_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< >>", "<< >>", "<< >>", "<< >>", "<< >>",
  });  // objects 1-8, the stream 9: /Size 10
  const pdfsig::SignResult sres = pdfsig::sign(streamed, visible_request(), sigtest::fixed_signer(kDer));
  ASSERT_TRUE(sres.ok) << sres.error;
  // The order is the same as for a table, with the cross-reference stream added as the last
  // object.
  EXPECT_EQ(written_order(sres.bytes, streamed.size()), (std::vector<int>{10, 13, 14, 15, 12, 11, 3, 16, 1, 17}));
  EXPECT_EQ(sres.objects_appended, 10);
  const size_t at = sres.bytes.find("\n17 0 obj\n", streamed.size());
  ASSERT_NE(at, std::string::npos);
  // The index names the runs 1, 3 and 10 to 17, the stream's own entry included. That makes 1 + 1
  // + 8 = 10 entries of 1 + 4 + 2 = 7 bytes, hence a length of 70 without compression.
  const std::string dict = "<< /Type /XRef /Size 18 /Index [ 1 1 3 1 10 8 ] /Prev " +
                           std::to_string(streamed.find("\n9 0 obj\n") + 1) + " /W [ 1 4 2 ] /Length 70 /Root 1 0 R >>";
  // The header "\n17 0 obj\n" is ten characters long, so the dictionary starts at at + 10.
  EXPECT_EQ(sres.bytes.compare(at + 10, dict.size(), dict), 0) << sres.bytes.substr(at, 120);
  QPDF check;
  check.processMemoryFile("signed", sres.bytes.data(), sres.bytes.size());
  // qpdf warns when it has to repair a file, so no warnings means it could follow the appended
  // cross-reference data as written.
  EXPECT_TRUE(check.getWarnings().empty());
  EXPECT_EQ(check.getObject(16, 0).getKey("/Fields").unparse(), "[ 11 0 R ]");
  std::string error;
  const auto sigs = pdfsig::read(sres.bytes, &error);
  ASSERT_EQ(sigs.size(), 1u) << error;
  EXPECT_EQ(sigs[0].page, 0);
  EXPECT_TRUE(sigs[0].problems.empty());
}

TEST(SigSign, FileEndings) {
  const std::string pdf = nine_objects();
  std::string bare = pdf.substr(0, pdf.size() - 1);  // "%%EOF" without a line end
  pdfsig::SignResult res = pdfsig::sign(bare, pdfsig::SignRequest(), sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  // A line break is inserted first; otherwise the object header would run on from the end-of-file
  // comment and be lost in it.
  EXPECT_EQ(res.bytes.substr(bare.size(), 9), "\n10 0 obj");
  std::string cr = bare + "\r";
  res = pdfsig::sign(cr, pdfsig::SignRequest(), sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  // A lone carriage return already ends the line, so nothing is added in front of the object.
  EXPECT_EQ(res.bytes.substr(cr.size(), 8), "10 0 obj");
}

TEST(SigSign, PlacementCases) {
  // A thin rectangle on page 0: invisible, yet on the page.
  pdfsig::SignRequest r;
  r.appearance.page = 0;
  // The rectangle is half a unit wide, too thin to draw in.
  r.appearance.rect = {10, 10, 10.5, 60};
  const std::string pdf = nine_objects(" /AcroForm << /Fields [] /SigFlags 1 >>", " /Annots 8 0 R");
  pdfsig::SignResult res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.notes.back(), "invisible signature: the field signs the document and draws nothing");
  // The thin rectangle is replaced by an empty one, but /P still ties the field to its page.
  EXPECT_NE(object_text(res.bytes, 11, pdf.size()).find("/Rect [ 0 0 0 0 ] /P 3 0 R >>"), std::string::npos);
  EXPECT_EQ(object_text(res.bytes, 8, pdf.size()), "[ 11 0 R ]");  // the indirect /Annots array rewritten
  // A direct /AcroForm goes inline into the rewritten catalog, its flags or'd with 3.
  EXPECT_EQ(object_text(res.bytes, 1, pdf.size()),
            "<< /AcroForm << /Fields [ 11 0 R ] /SigFlags 3 >> /Pages 2 0 R /Type /Catalog >>");
  // The page is absent, since its /Annots reference stays the same and the change is in array 8.
  // The inline form needs no object number either.
  EXPECT_EQ(written_order(res.bytes, pdf.size()), (std::vector<int>{10, 11, 8, 1}));

  const std::string flagged = nine_objects(" /AcroForm 5 0 R");  // object 5 is << /A 1 >>: no /Fields
  res = pdfsig::sign(flagged, pdfsig::SignRequest(), sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok);
  // A form without /Fields or /SigFlags gains both, and its unrelated keys are kept.
  EXPECT_EQ(object_text(res.bytes, 5, flagged.size()), "<< /A 1 /Fields [ 11 0 R ] /SigFlags 3 >>");
  const std::string four = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Fields 4 0 R /SigFlags 4 >>",
      "[ 5 0 R ]",
      "<< /T (Signature1) >>",
  });
  res = pdfsig::sign(four, pdfsig::SignRequest(), sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.field_name, "Signature2");
  // The catalog is left alone because its reference to form 3 still holds. Array 4 takes the new
  // field, and the form is rewritten just for its flags, 4 | 3 = 7.
  EXPECT_EQ(written_order(res.bytes, four.size()), (std::vector<int>{6, 7, 4, 3}));
  EXPECT_EQ(object_text(res.bytes, 4, four.size()), "[ 5 0 R 7 0 R ]");
  EXPECT_EQ(object_text(res.bytes, 3, four.size()), "<< /Fields 4 0 R /SigFlags 7 >>");
  // The request's name is used for a new field.
  r = pdfsig::SignRequest();
  r.field_name = "Mine";
  EXPECT_EQ(pdfsig::sign(four, r, sigtest::fixed_signer(kDer)).field_name, "Mine");
}

TEST(SigSign, PageStoredInsideItsParent) {
  // The object layer numbers a direct page above the file's objects; the update neither takes
  // that number nor rewrites the page.
  const std::string pdf = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>] /Count 1 >>",
  });
  pdfsig::SignRequest r;
  r.appearance.page = 0;
  r.appearance.rect = {10, 10, 110, 60};
  const pdfsig::SignResult res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.notes.back(),
            "page 1 is stored inside its parent, not as an object of its own: the field is not among its annotations "
            "and shows on no page");
  // The file has objects 1 and 2, and 3 went to the page in memory, so the signature starts at 4.
  // Number 3 stays unused in the update, and the drawing is still written as object 6.
  EXPECT_EQ(written_order(res.bytes, pdf.size()), (std::vector<int>{4, 6, 5, 7, 1}));
  EXPECT_EQ(object_text(res.bytes, 5, pdf.size()).find("/P "), std::string::npos);
}

TEST(SigSign, SharedAnnotsAndFieldsArrayIsNotWrittenTwice) {
  const std::string pdf = nine_objects(" /AcroForm << /Fields 8 0 R >>", " /Annots 8 0 R");
  pdfsig::SignRequest r;
  r.appearance.page = 0;
  // Direct /AcroForm: /Fields goes inline, and the shared array is written once, for the page.
  EXPECT_TRUE(pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer)).ok);
  const std::string shared = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 4 0 R >>",
      "[]",
      "<< /Fields 4 0 R >>",
  });
  const pdfsig::SignResult res = pdfsig::sign(shared, r, sigtest::fixed_signer(kDer));
  EXPECT_FALSE(res.ok);
  // Here the form is an object of its own, so both the page's /Annots and the form's /Fields call
  // for a new version of array 4. One update can hold one version of an object, so the request is
  // refused.
  EXPECT_EQ(res.error, "object 4 would be written twice — nothing was written");
  EXPECT_TRUE(res.bytes.empty());
}

TEST(SigSign, ExistingFieldsSignedInPlace) {
  const std::string pdf = sigtest::form_fixture();
  pdfsig::SignRequest r;
  r.appearance.line1 = "Ann";
  pdfsig::SignResult res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer));  // invisible, new field
  ASSERT_TRUE(res.ok);
  r.field_object = 5;
  res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.field_object, 5);
  EXPECT_EQ(res.field_name, "Approver");
  // Its keys kept (in key order), /AP and /V added; the page and the form untouched.
  EXPECT_EQ(object_text(res.bytes, 5, pdf.size()),
            "<< /F 4 /FT /Sig /P 3 0 R /Rect [ 272 142 72 72 ] /Subtype /Widget /T (Approver) /Type /Annot "
            "/AP << /N 10 0 R >> /V 9 0 R >>");
  // The request gives no rectangle; the size comes from the field's own, 272 - 72 by 142 - 72.
  EXPECT_NE(object_text(res.bytes, 10, pdf.size()).find("/BBox [ 0 0 200 70 ]"), std::string::npos);
  EXPECT_EQ(written_order(res.bytes, pdf.size()), (std::vector<int>{9, 11, 10, 5, 8}));
  // The field was listed already, so the entries stay the same and the flags are set.
  EXPECT_EQ(object_text(res.bytes, 8, pdf.size()), "<< /Fields [ 5 0 R 6 0 R ] /SigFlags 3 >>");
  // Signed: the fields list no longer offers it, and signing it again is refused.
  std::string error;
  // Of the two unsigned fields in the fixture, the nested one is left.
  EXPECT_EQ(pdfsig::fields(res.bytes, &error).size(), 1u);
  EXPECT_FALSE(pdfsig::sign(res.bytes, r, sigtest::fixed_signer(kDer)).ok);

  // Its parent holds fields: it takes no signature itself.
  r.field_object = 6;
  EXPECT_EQ(pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer)).error,
            "the field asked for holds other fields: a signature goes into one of them");

  // The nested field: /FT from its parent; named by its full name; its page from /Annots.
  r.field_object = 7;
  res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.field_name, "Parent.Witness");
  const auto sigs = pdfsig::read(res.bytes, &error);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].name, "Parent.Witness");
  EXPECT_EQ(sigs[0].object, 7);
  EXPECT_EQ(sigs[0].page, 0);
  EXPECT_TRUE(sigs[0].problems.empty());
}

TEST(SigSign, FieldDrawnBySeparateWidget) {
  const std::string pdf = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /FT /Sig /T (Split) /Kids [5 0 R] >>",
      "<< /Parent 4 0 R /Type /Annot /Subtype /Widget /Rect [10 20 110 70] /P 3 0 R >>",
  });
  pdfsig::SignRequest r;
  r.field_object = 5;  // the widget names its field
  r.appearance.line1 = "Ann";
  const pdfsig::SignResult res = pdfsig::sign(pdf, r, sigtest::fixed_signer(kDer));
  ASSERT_TRUE(res.ok) << res.error;
  // The request named widget 5, but the result reports field 4, its parent, as the one signed.
  EXPECT_EQ(res.field_object, 4);
  // The signature value goes on the field and the drawing on the widget, so two existing objects
  // are rewritten.
  EXPECT_EQ(object_text(res.bytes, 4, pdf.size()), "<< /FT /Sig /Kids [ 5 0 R ] /T (Split) /V 6 0 R >>");
  EXPECT_EQ(object_text(res.bytes, 5, pdf.size()),
            "<< /P 3 0 R /Parent 4 0 R /Rect [ 10 20 110 70 ] /Subtype /Widget /Type /Annot /AP << /N 7 0 R >> >>");
  std::string error;
  const auto sigs = pdfsig::read(res.bytes, &error);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].page, 0);
  // Reading back takes the rectangle from the widget, because the field itself has none.
  EXPECT_EQ(sigs[0].rect, (std::array<double, 4>{10, 20, 110, 70}));
}

}  // namespace
