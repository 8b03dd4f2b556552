// The page's appearance for a form widget's value or state where the file gives none (installed
// with pdfi::set_widget_appearance_builder by the programs that draw pages).
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {
class Doc;
}
namespace pdfi {
struct WidgetAppearance;
}

namespace pdfform {

// For a widget without a usable appearance: a text field's value laid out in its /DA font as
// filling the field would lay it out (an empty one: its /MK box alone), a combo box's value the
// same way, a list box's visible options with the selected ones highlighted, and a check box or
// radio button in the state of its /AS (a check box without /AS: of the field's value); the same
// for a button whose state dictionary has no on state. A text field or combo box with a value
// under /NeedAppearances true gets its value even over its own appearance, which may show an
// older one. False for other widgets, password fields, empty text fields without a box, hidden
// widgets and widgets whose own appearance stands.
bool value_appearance(pdfm::Doc& doc, QPDFObjectHandle widget, pdfi::WidgetAppearance* out);

}  // namespace pdfform
