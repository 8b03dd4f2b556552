// A form page with the labels a signer meets: "Signature:" and "Date:" each before a rule on one
// line, "Initials:" with underscores, "Authorized Signature" at the top of a table cell,
// "Witness Signature" above a rule, a signature field and a hidden one.
#pragma once

#include <string>
#include <vector>

#include "common/pdf_builder.h"

namespace testpdf {

inline std::string spot_text_at(double x, double y, double size, const std::string& text) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET\n";
}

// The page the tests read. Rules are stroked 1 wide, so their boxes reach half a unit further.
inline std::string signature_form() {
  std::string c = "0 0 0 RG 1 w\n";
  c += spot_text_at(72, 700, 12, "Signature:") + "140 698 m 300 698 l S\n";
  c += spot_text_at(320, 700, 12, "Date:") + "360 698 m 480 698 l S\n";
  c += spot_text_at(72, 640, 12, "Initials: ________");
  c += "72 520 250 50 re S\n" + spot_text_at(76, 558, 10, "Authorized Signature");
  c += spot_text_at(360, 560, 12, "Witness Signature") + "360 530 m 560 530 l S\n";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /SigFlags 1 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R] "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
      stream_obj("", c),
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signer) /Rect [72 100 272 150] /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Hidden) /Rect [300 100 500 150] /P 3 0 R /F 2 >>",
  };
  return make_pdf(objs);
}

}  // namespace testpdf
