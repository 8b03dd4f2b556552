/*
 * Small helpers of the form model: display names, refusals, and lookups by field name or list
 * position.
 */
#include "edit/forms/form_model.h"

#include <cmath>

#include "edit/forms/form_edit.h"

namespace pdfform {

const char* kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "text";
    case FieldKind::Checkbox: return "checkbox";
    case FieldKind::Radio: return "radio";
    case FieldKind::Pushbutton: return "pushbutton";
    case FieldKind::Combo: return "combo";
    case FieldKind::List: return "list";
    case FieldKind::Signature: return "signature";
    case FieldKind::Unknown: break;
  }
  return "unknown";
}

FillResult refused(const std::string& reason) {
  FillResult r;
  r.message = "pdf: " + reason;
  return r;
}

// When names repeat, the first field wins. The pointer is valid only while `fields` is unchanged.
const Field* Forms::field_named(const std::string& name) const {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

int32_t Field::list_row_at(const Widget& w, double y) const {
  if (kind != FieldKind::List || !w.has_rect || option_labels.empty()) return -1;
  double size = parse_da(da).size;
  // A missing or zero size counts as 12. At size 10 a row is 12 high: 25 below the top is row 2,
  // and top_index 3 makes it option 5.
  if (!(size > 0)) size = 12;
  const double row = 1.2 * size;
  const double d = w.rect[3] - y;
  if (!(d >= 0)) return -1;
  const double index = std::trunc(d / row) + top_index;
  if (!(index >= 0) || index >= static_cast<double>(option_labels.size())) return -1;
  return static_cast<int32_t>(index);
}

}  // namespace pdfform
