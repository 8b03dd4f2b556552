/*
 * Carries out the /ResetForm action of a push button, taking the fields it covers back to their
 * /DV. push_button reads the form, finds the action on one of the button's widgets, and works out
 * from /Fields and /Flags which fields are meant. It compares each default with the present value
 * and calls apdict, btnap or listap only where they differ; combo boxes and signatures are at most
 * counted as skipped. Those calls add to one local step, committed at the end, so the whole reset
 * is a single journal step.
 */
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "edit/forms/appearance.h"
#include "edit/forms/field_walk.h"
#include "edit/forms/fill.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_read.h"
#include "foundation/utf.h"
#include "pdf/model/doc.h"

namespace pdfform {

namespace {

constexpr int kMaxListed = 8192;   // /Fields entries and list defaults
constexpr int kMaxDefaultWalk = 32;  // objects looked at for a /DV

// An object of the document as the model shows it; null when it cannot be fetched.
QPDFObjectHandle shown(pdfm::Doc& doc, QPDFObjGen ref) {
  try {
    if (!doc.qpdf || ref.getObj() <= 0) return QPDFObjectHandle::newNull();
    return resolve_override(doc, doc.qpdf->getObject(ref));
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

// The field's /DV, own or inherited through /Parent; null when there is none.
QPDFObjectHandle default_value(pdfm::Doc& doc, const Field& f) {
  // The set holds the objects already passed, so a /Parent chain that loops back ends the walk. A
  // direct parent has no object number to remember, and there only kMaxDefaultWalk bounds it.
  std::set<QPDFObjGen> met;
  QPDFObjectHandle cur = shown(doc, f.object);
  if (f.object.getObj() > 0) met.insert(f.object);
  for (int i = 0; i < kMaxDefaultWalk && cur.isDictionary(); ++i) {
    QPDFObjectHandle dv = pdfd::dict_get(cur, "/DV");
    if (!dv.isNull()) return dv;
    QPDFObjectHandle parent = pdfd::dict_get(cur, "/Parent");
    if (parent.isIndirect()) {
      if (!met.insert(parent.getObjGen()).second) break;
      cur = resolve_override(doc, parent);
    } else {
      cur = parent;
    }
  }
  return QPDFObjectHandle::newNull();
}

std::string current_text(const Field& f) { return f.has_value ? f.value : std::string(); }

// Turns a /DV string or array of strings into option indices by matching the option values, where
// the first of equal values wins and an unknown one is dropped. The result is ascending without
// repeats, as the binary search in list_content needs: values a, b, c with the default [c a c]
// give 0 and 2.
std::vector<int> default_indices(const Field& f, QPDFObjectHandle dv) {
  std::vector<std::string> wanted;
  try {
    if (dv.isString()) {
      wanted.push_back(velo::pdf_text_string_to_utf8(dv.getStringValue()));
    } else if (dv.isArray()) {
      const int n = std::min(dv.getArrayNItems(), kMaxListed);
      for (int i = 0; i < n; ++i)
        if (dv.getArrayItem(i).isString()) wanted.push_back(velo::pdf_text_string_to_utf8(dv.getArrayItem(i).getStringValue()));
    }
  } catch (const std::exception&) {
  }
  std::vector<int> out;
  for (const std::string& w : wanted) {
    auto it = std::find(f.option_values.begin(), f.option_values.end(), w);
    if (it != f.option_values.end()) out.push_back(static_cast<int>(it - f.option_values.begin()));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

FillResult push_button(pdfm::Doc& doc, const std::string& name) {
  const Forms forms = read(doc);
  if (!forms.acro_form) return refused("push button: the document has no AcroForm");
  const Field* button = forms.field_named(name);
  if (!button) return refused("push button: no field named \"" + name + "\"");
  if (button->kind != FieldKind::Pushbutton) {
    return refused("push button: \"" + name + "\" is a " + kind_name(button->kind) + " field, not a push button");
  }
  if (!button->fillable) return refused("push button: \"" + name + "\" \xE2\x80\x94 " + button->refusal);

  // The first widget with a readable /ResetForm action decides; later ones are not looked at.
  QPDFObjectHandle action = QPDFObjectHandle::newNull();
  for (const Widget& w : button->widgets) {
    QPDFObjectHandle a = pdfd::dict_get(shown(doc, w.object), "/A");
    if (a.isDictionary() && pdfd::name_or_empty(pdfd::dict_get(a, "/S")) == "/ResetForm") {
      action = a;
      break;
    }
  }
  if (action.isNull()) return refused("push button: the /ResetForm action dictionary is unreadable");

  QPDFObjectHandle flags = pdfd::dict_get(action, "/Flags");
  // The lowest bit of /Flags turns /Fields from the fields to reset into the fields to spare.
  // Without a /Fields array the flag has no effect and no field is filtered out by it.
  const bool exclude = flags.isInteger() && (flags.getIntValue() & 1) != 0;
  QPDFObjectHandle listed = pdfd::dict_get(action, "/Fields");
  const bool by_list = listed.isArray();
  std::set<size_t> named;
  if (by_list) {
    // Multimaps, because one name or object may lead to several fields, and all of them are then
    // named.
    std::multimap<std::string, size_t> by_name;
    std::multimap<QPDFObjGen, size_t> by_object;  // fields and their widgets
    for (size_t k = 0; k < forms.fields.size(); ++k) {
      const Field& f = forms.fields[k];
      by_name.emplace(f.name, k);
      if (f.object.getObj() > 0) by_object.emplace(f.object, k);
      for (const Widget& w : f.widgets)
        if (w.object.getObj() > 0) by_object.emplace(w.object, k);
    }
    const int n = std::min(listed.getArrayNItems(), kMaxListed);
    for (int i = 0; i < n; ++i) {
      try {
        QPDFObjectHandle e = listed.getArrayItem(i);
        if (e.isString()) {
          auto range = by_name.equal_range(velo::pdf_text_string_to_utf8(e.getStringValue()));
          for (auto it = range.first; it != range.second; ++it) named.insert(it->second);
        } else if (e.isIndirect()) {
          auto range = by_object.equal_range(e.getObjGen());
          for (auto it = range.first; it != range.second; ++it) named.insert(it->second);
        }
      } catch (const std::exception&) {
      }
    }
  }

  pdfm::JournalStep step;
  step.label = "Reset Form";
  FillResult result;
  std::set<int> pages;
  for (size_t k = 0; k < forms.fields.size(); ++k) {
    const Field& f = forms.fields[k];
    if (f.kind == FieldKind::Pushbutton) continue;
    // The count is 0 or 1, so this skips an unlisted field when including and a listed one when
    // excluding.
    if (by_list && named.count(k) == exclude) continue;
    QPDFObjectHandle dv = default_value(doc, f);
    std::string error;
    bool wrote = false, failed = false;
    switch (f.kind) {
      case FieldKind::Text: {
        bool has = false;
        const std::string def = value_text(dv, &has);
        if (def == current_text(f)) break;
        std::string too_long;
        // A default that the field cannot take is counted and left, without failing the reset of
        // the others.
        if (!f.fillable || !check_max_len(f, def, too_long)) {
          ++result.skipped_count;
          break;
        }
        wrote = apdict(doc, step, f, def, result, error);
        failed = !wrote;
        break;
      }
      case FieldKind::Checkbox:
      case FieldKind::Radio: {
        std::string def = dv.isName() ? dv.getName() : "/Off";
        int target = -1;
        for (size_t i = 0; i < f.widgets.size() && target < 0; ++i)
          if (on_state(f, static_cast<unsigned>(i)) == def) target = static_cast<int>(i);
        // A default that no widget has as its on state falls back to /Off, which keeps the value
        // and the drawn states in agreement.
        if (target < 0) def = "/Off";
        const std::string cur = f.has_value && !f.value.empty() && f.value[0] == '/' ? f.value : "/Off";
        if (def == cur) break;
        if (!f.fillable) {
          ++result.skipped_count;
          break;
        }
        // Only the first widget that matches is turned on, even if another shares its on state.
        auto state = [&](unsigned i) { return static_cast<int>(i) == target ? def : std::string("/Off"); };
        wrote = btnap(doc, step, f, def, state, result, error);
        failed = !wrote;
        break;
      }
      case FieldKind::List: {
        const std::vector<int> def = default_indices(f, dv);
        const bool same = std::equal(def.begin(), def.end(), f.selected.begin(), f.selected.end());
        // With nothing selected by default or at present, the field may still hold a value that
        // matches no option; that one is cleared too.
        if (same && !(def.empty() && f.has_value && !f.value.empty())) break;
        if (!f.fillable) {
          ++result.skipped_count;
          break;
        }
        wrote = listap(doc, step, f, def, result, error);
        failed = !wrote;
        break;
      }
      case FieldKind::Combo: {
        bool has = false;
        // A combo box is not rewritten here, only counted when its default differs.
        if (value_text(dv, &has) != current_text(f)) ++result.skipped_count;
        break;
      }
      case FieldKind::Signature: {
        QPDFObjectHandle own = shown(doc, f.object);
        if (own.isDictionary() && !pdfd::dict_get(own, "/V").isNull()) ++result.skipped_count;
        break;
      }
      default:
        break;
    }
    if (failed) return refused("reset form: field \"" + f.name + "\": " + error);
    if (wrote) {
      ++result.reset_count;
      for (const Widget& w : f.widgets)
        if (w.page_index >= 0) pages.insert(w.page_index);
    }
  }
  // Reached also when fields were skipped, so skipped_count may be above zero while unchanged is
  // set.
  if (step.entries.empty()) {
    result.ok = true;
    result.unchanged = true;
    return result;
  }
  result.pages.assign(pages.begin(), pages.end());
  // The label is copied before the step is moved into the journal.
  result.label = step.label;
  doc.journal().commit(doc, std::move(step));
  result.ok = true;
  return result;
}

}  // namespace pdfform
