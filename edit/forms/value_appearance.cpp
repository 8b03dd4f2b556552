// Appearances the page draws for form widgets that carry no usable appearance stream, or whose
// form was filled by a program that left /NeedAppearances to the reader: a text or combo box value
// laid out in the field's /DA font as filling it would lay it out, the box of an empty text field,
// a check box or radio button in its state, a list box's options with the selection; nothing is
// written.
#include "edit/forms/value_appearance.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edit/forms/appearance.h"
#include "edit/forms/da_font.h"
#include "edit/forms/field_walk.h"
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

// Values kept per document state for the last few documents drawn in turn, as with several
// windows, the last used last. The threads that draw share them, each under its document's lock;
// a value is made without the cache's lock, so another document's drawing does not wait for it.
template <class T>
class StateCache {
 public:
  // The value kept for the document as it stands that `fits`, now the last used; null if none.
  template <class Fits>
  std::shared_ptr<T> find(const pdfm::Doc& doc, Fits fits) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
      if (it->serial != doc.serial || it->generation != doc.edit_generation() || !fits(*it->value)) continue;
      const Entry hit = *it;
      recent_.erase(it);
      recent_.push_back(hit);
      return hit.value;
    }
    return nullptr;
  }
  // Keeps `value` for the document as it stands, in place of what was kept for the document.
  void keep(const pdfm::Doc& doc, std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t serial = doc.serial;
    recent_.erase(std::remove_if(recent_.begin(), recent_.end(), [serial](const Entry& e) { return e.serial == serial; }),
                  recent_.end());
    recent_.push_back(Entry{serial, doc.edit_generation(), std::move(value)});
    while (recent_.size() > kDocuments) recent_.pop_front();
  }

 private:
  static constexpr std::size_t kDocuments = 4;
  struct Entry {
    std::uint64_t serial = 0, generation = 0;
    std::shared_ptr<T> value;
  };
  std::mutex mutex_;
  std::deque<Entry> recent_;
};

// The form read once per document state: a page of many widgets the field list places asks for
// each, and reading the whole form per widget would grow with the square of their number.
struct FormCache {
  bool pages_read = false;
  Forms forms;
  std::map<QPDFObjGen, std::pair<std::size_t, std::size_t>> widgets;  // field, widget

  void index() {
    widgets.clear();
    for (std::size_t f = 0; f < forms.fields.size(); ++f)
      for (std::size_t w = 0; w < forms.fields[f].widgets.size(); ++w)
        widgets.emplace(forms.fields[f].widgets[w].object, std::make_pair(f, w));
  }
};

// The form of the document as it stands, read with its pages' widgets too when `pages` says so;
// null when it has not been read and `read_missing` is false.
std::shared_ptr<const FormCache> form_cache(pdfm::Doc& doc, bool pages, bool read_missing = true) {
  static StateCache<const FormCache> forms;
  if (auto hit = forms.find(doc, [pages](const FormCache& c) { return !pages || c.pages_read; })) return hit;
  if (!read_missing) return nullptr;
  auto made = std::make_shared<FormCache>();
  made->pages_read = pages;
  made->forms = pages ? read(doc) : read_fields(doc);
  made->index();
  forms.keep(doc, made);
  return made;
}

// The field tree's links that widgets read alone have met, in the document as it stands.
std::shared_ptr<FieldLinks> field_links(pdfm::Doc& doc) {
  static StateCache<FieldLinks> links;
  if (auto hit = links.find(doc, [](const FieldLinks&) { return true; })) return hit;
  auto made = std::make_shared<FieldLinks>();
  links.keep(doc, made);
  return made;
}

// The form's field and widget for `widget`, or null, valid while `hold` is. Until the form's
// field list has been read, most widgets are placed from their own /Parent chain, which spares a
// long form's other fields; the rest read the list, and the pages are read too (once) just for a
// widget that the list does not reach.
std::pair<const Field*, const Widget*> field_of(pdfm::Doc& doc, QPDFObjectHandle widget,
                                                std::shared_ptr<const FormCache>* hold) {
  const QPDFObjGen id = widget.getObjGen();
  std::shared_ptr<const FormCache> cache = form_cache(doc, false, false);
  if (!cache) {
    if (std::optional<Forms> alone = read_widget_field(doc, widget, *field_links(doc))) {
      auto made = std::make_shared<FormCache>();
      made->forms = std::move(*alone);
      made->index();
      cache = std::move(made);
    } else {
      cache = form_cache(doc, false);
    }
  }
  auto at = cache->widgets.find(id);
  if (at == cache->widgets.end() && !cache->pages_read) {
    cache = form_cache(doc, true);
    at = cache->widgets.find(id);
  }
  *hold = cache;
  if (at == cache->widgets.end()) return {nullptr, nullptr};
  const Field& field = cache->forms.fields[at->second.first];
  return {&field, &field.widgets[at->second.second]};
}

}  // namespace

namespace {

bool is_on_state(const std::string& name) { return !name.empty() && name != "/Off"; }

// Whether the page would draw the widget's own normal appearance: /AP /N a stream, or a state
// dictionary whose /AS state (without /AS, its only state) is one.
bool usable_appearance(QPDFObjectHandle widget) {
  QPDFObjectHandle n = pdfd::dict_get(pdfd::dict_get(widget, "/AP"), "/N");
  if (n.isStream()) return true;
  if (!n.isDictionary()) return false;
  QPDFObjectHandle as = pdfd::dict_get(widget, "/AS");
  if (as.isName()) return pdfd::dict_get(n, as.getName()).isStream();
  const std::set<std::string> keys = n.getKeys();
  return keys.size() == 1 && n.getKey(*keys.begin()).isStream();
}

// /NeedAppearances true: the form's values changed after its appearances were made.
bool form_needs_appearances(pdfm::Doc& doc) {
  QPDFObjectHandle na = pdfd::dict_get(acro_form_of(doc), "/NeedAppearances");
  return na.isBool() && na.getBoolValue();
}

// The field's value in its /DA font, or only the widget's box when there is no value. Over the
// widget's own appearance (`own`), only a value laid out: a box alone would hide what it shows.
bool text_value(pdfm::Doc& doc, const Field& field, const Widget& w, const WidgetFrame& frame, const std::string& text,
                bool own, pdfi::WidgetAppearance* out) {
  const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
  FontPrep prep;
  std::string error;
  const bool font = prepare_text_font(doc, field, prep, error);
  if (own && (text.empty() || !font)) return false;
  if (text.empty() || !font) {
    // The box alone, turned as the value would be.
    const TextAppearance box = text_appearance(width, height, w.rotation, {}, {}, DaFont{}, FontMetrics{}, 0, false,
                                               false, 0, nullptr);
    const std::string content = frame_content(frame, box.bbox_width, box.bbox_height);
    if (content.empty()) return false;
    out->content = content;
    out->width = box.bbox_width;
    out->height = box.bbox_height;
    out->matrix = box.matrix;
    return true;
  }
  const DaFont da{prep.found, prep.font_name, prep.size};
  const std::string codes = encode_for_font(text, prep.metrics, nullptr);
  const TextAppearance ta = text_appearance(width, height, w.rotation, codes, field.da, da, prep.metrics, field.q,
                                            field.multiline, field.comb, field.max_len, &frame);
  out->content = ta.content;
  out->resources = prep.resources;
  out->width = ta.bbox_width;
  out->height = ta.bbox_height;
  out->matrix = ta.matrix;
  return true;
}

// A check box or radio button in the state its /AS names; without /AS, a check box shows the
// field's value.
bool button_state(const Field& field, const Widget& w, QPDFObjectHandle widget, const WidgetFrame& frame,
                  pdfi::WidgetAppearance* out) {
  // A state dictionary with an on state is the widget's own drawing, even when /AS misses it.
  if (w.ap_states && !w.on_state.empty()) return false;
  const bool radio = field.kind == FieldKind::Radio;
  bool on = is_on_state(w.as_state);
  if (w.as_state.empty() && !radio) on = field.has_value && is_on_state(field.value);
  const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
  // Only the colours the widget asks for: the box under it is often the page's own drawing.
  ButtonStyle style = read_button_style(widget, field.da);
  style.background = frame.background;
  style.border = frame.border;
  out->content = button_appearance(radio, on, width, height, style);
  out->width = width;
  out->height = height;
  return true;
}

// A combo box shows its value (the label of the option it names); a list box its options with
// the selected ones highlighted.
bool choice_value(pdfm::Doc& doc, const Field& field, const Widget& w, const WidgetFrame& frame, bool own,
                  pdfi::WidgetAppearance* out) {
  if (field.kind == FieldKind::Combo) {
    std::string text = field.has_value ? field.value : std::string();
    for (std::size_t i = 0; i < field.option_values.size() && i < field.option_labels.size(); ++i)
      if (field.option_values[i] == text) {
        text = field.option_labels[i];
        break;
      }
    return text_value(doc, field, w, frame, text, own, out);
  }
  FontPrep prep;
  std::string error;
  if (!prepare_da_font(doc, field, prep, error)) return false;
  const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
  const std::vector<int> selected(field.selected.begin(), field.selected.end());
  int missing = 0;
  out->content = list_content(field, prep, selected, width, height, frame, &missing);
  out->resources = prep.resources;
  out->width = width;
  out->height = height;
  return true;
}

}  // namespace

bool value_appearance(pdfm::Doc& doc, QPDFObjectHandle widget, pdfi::WidgetAppearance* out) {
  if (!out || !widget.isIndirect() || !widget.isDictionary()) return false;
  try {
    // Cheap tests first: the full form is read only for widgets that may show something.
    QPDFObjectHandle ft = inherited(widget, "/FT");
    if (!ft.isName()) return false;
    const std::string type = ft.getName();
    if (type != "/Tx" && type != "/Btn" && type != "/Ch") return false;
    QPDFObjectHandle v = inherited(widget, "/V");
    const bool value = v.isString() && !v.getStringValue().empty();
    // The widget's own drawing stands unless the form says it may not show the value.
    const bool own = usable_appearance(widget);
    if (own && !(value && type != "/Btn" && form_needs_appearances(doc))) return false;
    const WidgetFrame frame = read_widget_frame(widget);
    if (type == "/Tx" && !value && frame.background.empty() && frame.border.empty()) return false;

    std::shared_ptr<const FormCache> form;
    const auto [found, found_widget] = field_of(doc, widget, &form);
    if (!found) return false;
    const Field& field = *found;
    const Widget& w = *found_widget;
    if (!w.has_rect || w.hidden) return false;
    const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
    if (!(width > 0) || !(height > 0)) return false;
    switch (field.kind) {
      case FieldKind::Text:
        if (field.password) return false;
        return text_value(doc, field, w, frame, field.has_value ? field.value : std::string(), own, out);
      case FieldKind::Checkbox:
      case FieldKind::Radio: return !own && button_state(field, w, widget, frame, out);
      case FieldKind::Combo: return choice_value(doc, field, w, frame, own, out);
      case FieldKind::List: return !own && choice_value(doc, field, w, frame, own, out);
      default: return false;
    }
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfform
