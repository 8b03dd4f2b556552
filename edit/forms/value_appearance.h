// The page's appearance for a text field's value where the file gives none (installed with
// pdfi::set_widget_appearance_builder by the programs that draw pages).
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {
class Doc;
}
namespace pdfi {
struct WidgetAppearance;
}

namespace pdfform {

// The value of the widget's text field laid out in its /DA font, as filling the field would
// lay it out; false for other widgets, fields without a value, password fields and widgets
// that have an appearance.
bool value_appearance(pdfm::Doc& doc, QPDFObjectHandle widget, pdfi::WidgetAppearance* out);

}  // namespace pdfform
