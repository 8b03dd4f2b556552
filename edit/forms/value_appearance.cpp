// Appearances the page draws for text fields that carry a value and no appearance stream (a
// form filled by a program that left /NeedAppearances to the reader): the value laid out in
// the field's /DA font as filling it would lay it out, without writing anything.
#include "edit/forms/value_appearance.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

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

// The form read once per document state and thread: a page of many such widgets asks for
// each, and reading the whole form per widget would grow with the square of their number.
struct FormCache {
  const pdfm::Doc* doc = nullptr;
  std::uint64_t serial = 0, generation = 0;
  Forms forms;
  std::map<QPDFObjGen, std::pair<std::size_t, std::size_t>> widgets;  // field, widget
};

const FormCache& form_of(pdfm::Doc& doc) {
  thread_local FormCache cache;
  if (cache.doc != &doc || cache.serial != doc.serial || cache.generation != doc.edit_generation()) {
    cache = FormCache{};
    cache.forms = read(doc);
    for (std::size_t f = 0; f < cache.forms.fields.size(); ++f)
      for (std::size_t w = 0; w < cache.forms.fields[f].widgets.size(); ++w)
        cache.widgets.emplace(cache.forms.fields[f].widgets[w].object, std::make_pair(f, w));
    cache.doc = &doc;
    cache.serial = doc.serial;
    cache.generation = doc.edit_generation();
  }
  return cache;
}

}  // namespace

bool value_appearance(pdfm::Doc& doc, QPDFObjectHandle widget, pdfi::WidgetAppearance* out) {
  if (!out || !widget.isIndirect() || !widget.isDictionary()) return false;
  // Cheap tests first: the full form is read only for text fields with a value to show.
  QPDFObjectHandle ft = inherited(widget, "/FT");
  QPDFObjectHandle v = inherited(widget, "/V");
  if (!ft.isName() || ft.getName() != "/Tx" || !v.isString() || v.getStringValue().empty()) return false;

  const FormCache& cache = form_of(doc);
  const auto at = cache.widgets.find(widget.getObjGen());
  if (at == cache.widgets.end()) return false;
  const Field& field = cache.forms.fields[at->second.first];
  const Widget& w = field.widgets[at->second.second];
  if (field.kind != FieldKind::Text || !field.has_value || field.value.empty() || field.password) return false;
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

}  // namespace pdfform
