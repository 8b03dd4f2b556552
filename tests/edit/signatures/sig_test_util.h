// Small files and stand-in signers of the signature tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "edit/signatures/sig_sign.h"

namespace sigtest {

// A DER SEQUENCE of `total` bytes (2 to 65539): tag, length, zero content.
inline std::string der_sequence(size_t total) {
  const size_t content = total < 130 ? total - 2 : total - 4;
  std::string out = "\x30";
  if (total < 130) {
    out += static_cast<char>(content);
  } else {
    out += '\x82';
    out += static_cast<char>(content >> 8);
    out += static_cast<char>(content & 0xFF);
  }
  out.append(content, '\0');
  return out;
}

// A signer that gives `der` and keeps the data it was handed in *seen.
inline pdfsig::Signer fixed_signer(const std::string& der, std::string* seen = nullptr) {
  return [der, seen](const std::string& data, std::string* out, std::string*) {
    if (seen) *seen = data;
    *out = der;
    return true;
  };
}

// objects[i] is the body of object i + 1 (object 1 the catalog), indexed by a cross-reference
// stream (the last object) instead of a table.
inline std::string xref_stream_pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t n = objects.size() + 1;  // the stream's number
  offsets.push_back(out.size());
  std::string data(7, '\0');  // object 0: free
  for (size_t off : offsets) {
    data += '\x01';
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((off >> shift) & 0xFF);
    data += std::string(2, '\0');
  }
  out += std::to_string(n) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(n + 1) + " /W [1 4 2] /Root 1 0 R /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(offsets.back()) + "\n%%EOF\n";
  return out;
}

// One page with two empty signature fields: "Approver" (object 5, a field merged with its widget,
// /P given) and "Parent.Witness" (object 7, a kid whose /FT comes from its parent 6, found on
// the page through /Annots only). /AcroForm is object 8.
inline std::string form_fixture() {
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 8 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 7 0 R] >>",
      testpdf::stream_obj("", "0 0 1 rg 72 700 100 20 re f"),
      "<< /FT /Sig /T (Approver) /Type /Annot /Subtype /Widget /Rect [272 142 72 72] /P 3 0 R /F 4 >>",
      "<< /FT /Sig /T (Parent) /Kids [7 0 R] >>",
      "<< /T (Witness) /Parent 6 0 R /Type /Annot /Subtype /Widget /Rect [320 72 520 142] /F 4 >>",
      "<< /Fields [5 0 R 6 0 R] >>",
  });
}

}  // namespace sigtest
