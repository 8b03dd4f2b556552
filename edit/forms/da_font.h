// Which fields can be filled, and the font that a field's default appearance string (/DA)
// names: found in /AcroForm /DR, in a widget's appearance resources, or stood in for by a
// standard Type 1 font.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/forms/form_model.h"
#include "edit/forms/form_text.h"

namespace pdfm {
class Doc;
}

namespace pdfform {

struct FontResolution {
  bool found = false;
  QPDFObjectHandle font = QPDFObjectHandle::newNull();
  QPDFObjectHandle resources = QPDFObjectHandle::newNull();  // null for a substitute
  std::string unresolved;
  bool composite = false;
  bool substituted = false;
  std::string da_font;
  std::string standard_face;
};

struct FontPrep {
  bool found = false;
  std::string font_name;
  double size = 0;
  FontMetrics metrics;
  std::string resources;  // the text written after "/Resources"
};

// Sets the field's `fillable`, or its `refusal`; may add a note to `forms.std14`.
void judge_field(pdfm::Doc& doc, QPDFObjectHandle acro_form, Forms& forms, Field& field);
FontResolution resolve_da_font(pdfm::Doc& doc, QPDFObjectHandle acro_form, const std::string& da,
                               const std::vector<Widget>& widgets);
bool is_composite_or_type3(QPDFObjectHandle font);
// The base-14 font a /DA font name stands for ("/Helv" gives "Helvetica"); "" when none.
std::string standard_face_for(const std::string& da_font);
std::string standard_font_dict(const std::string& base);
// The /DA font of a list box made ready for its appearance; false with the reason otherwise.
bool prepare_da_font(pdfm::Doc& doc, const Field& field, FontPrep& prep, std::string& error);
// The same for a text field (which names a composite font in its refusal).
bool prepare_text_font(pdfm::Doc& doc, const Field& field, FontPrep& prep, std::string& error);

}  // namespace pdfform
