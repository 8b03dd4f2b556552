// Appearances for form widgets that carry a value or state but no usable appearance stream, or
// one the form marks as out of date. The forms layer knows how a value is laid out in its field's
// /DA font; it registers a builder here, and the annotation pass draws what the builder returns as
// the widget's normal appearance, in place of the widget's own when it has one.
#pragma once

#include <functional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {
class Doc;
}

namespace pdfi {

struct WidgetAppearance {
  std::string content;    // the appearance's content stream
  std::string resources;  // PDF text of its /Resources dictionary (may name the file's objects)
  double width = 0;       // its /BBox is [0 0 width height]
  double height = 0;
  std::string matrix;     // PDF text of its /Matrix; empty for none
};

// Asked for every widget drawn; false when the widget gets no appearance of this kind (not a form
// field, nothing to show, its own appearance stands ...).
using WidgetAppearanceBuilder = std::function<bool(pdfm::Doc&, QPDFObjectHandle widget, WidgetAppearance*)>;

// Installs the builder for the whole process; an empty one switches the drawing off.
void set_widget_appearance_builder(WidgetAppearanceBuilder builder);
const WidgetAppearanceBuilder& widget_appearance_builder();

}  // namespace pdfi
