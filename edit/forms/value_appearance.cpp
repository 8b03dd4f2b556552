// Appearances the page draws for text fields that carry a value and no appearance stream (a
// form filled by a program that left /NeedAppearances to the reader): the value laid out in
// the field's /DA font as filling it would lay it out, without writing anything.
#include "edit/forms/value_appearance.h"

#include <string>

#include "edit/forms/appearance.h"
#include "edit/forms/da_font.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_read.h"
#include "pdf/interp/widget_appearance.h"
#include "pdf/model/doc.h"

namespace pdfform {

namespace {

// /FT and /V, each from the widget or the nearest field above it that has it.
QPDFObjectHandle inherited(QPDFObjectHandle node, const char* key) {
  for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
    QPDFObjectHandle v = node.getKey(key);
    if (!v.isNull()) return v;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

}  // namespace

bool value_appearance(pdfm::Doc& doc, QPDFObjectHandle widget, pdfi::WidgetAppearance* out) {
  if (!out || !widget.isIndirect() || !widget.isDictionary()) return false;
  // Cheap tests first: the full form is read only for text fields with a value to show.
  QPDFObjectHandle ft = inherited(widget, "/FT");
  QPDFObjectHandle v = inherited(widget, "/V");
  if (!ft.isName() || ft.getName() != "/Tx" || !v.isString() || v.getStringValue().empty()) return false;

  const Forms forms = read(doc);
  const QPDFObjGen target = widget.getObjGen();
  for (const Field& field : forms.fields) {
    if (field.kind != FieldKind::Text || !field.has_value || field.value.empty() || field.password) continue;
    for (const Widget& w : field.widgets) {
      if (w.object != target) continue;
      if (!w.has_rect || w.has_ap || w.hidden) return false;
      const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
      if (!(width > 0) || !(height > 0)) return false;
      FontPrep prep;
      std::string error;
      if (!prepare_text_font(doc, field, prep, error)) return false;
      const DaFont da{prep.found, prep.font_name, prep.size};
      const std::string codes = encode_for_font(field.value, prep.metrics, nullptr);
      const WidgetFrame frame = read_widget_frame(widget);
      const TextAppearance ta = text_appearance(width, height, w.rotation, codes, field.da, da, prep.metrics, field.q,
                                                field.multiline, field.comb, field.max_len, &frame);
      out->content = ta.content;
      out->resources = prep.resources;
      out->width = ta.bbox_width;
      out->height = ta.bbox_height;
      out->matrix = ta.matrix;
      return true;
    }
  }
  return false;
}

}  // namespace pdfform
