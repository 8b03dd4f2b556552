/*
 * Carries out the form-filling operations and works out a page's tab order. An operation reads the
 * form anew, passes its field through find_fillable, checks its own arguments and then lets an
 * appearance builder fill a local journal step. Only commit() hands that step to the journal, so a
 * refusal on the way simply drops it and the document's journal gains nothing. Requests that would
 * leave a radio group or list box as it is succeed with `unchanged` set and no step.
 */
#include "edit/forms/fill.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "edit/forms/appearance.h"
#include "edit/forms/field_walk.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_read.h"
#include "pdf/model/doc.h"

namespace pdfform {

namespace {

constexpr const char* kDash = " \xE2\x80\x94 ";  // em dash
// Larger than any index below kMaxAnnotsEntries, so widgets not found in /Annots sort last.
constexpr int kNotInAnnots = 0x100000;
constexpr int kMaxAnnotsEntries = 8192;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Steps 1 to 5 shared by the operations: the form, the field of the wanted kind, fillable.
// Returns the field, or null with the refusal in *refusal.
const Field* find_fillable(const Forms& forms, const std::string& name, const char* prefix, FieldKind kind,
                           const char* kind_text, FillResult* refusal) {
  if (!forms.acro_form) {
    *refusal = refused(std::string(prefix) + "the document has no AcroForm");
    return nullptr;
  }
  // The pointer returned points into `forms`, which the caller must keep alive as long as it uses
  // the field.
  const Field* f = forms.field_named(name);
  if (!f) {
    *refusal = refused(std::string(prefix) + "no field named " + quoted(name));
    return nullptr;
  }
  // Kind is tested before fillability, so a caller that picked the wrong sort of field hears that
  // first.
  if (f->kind != kind) {
    *refusal = refused(std::string(prefix) + quoted(name) + " is a " + kind_name(f->kind) + " field, not " + kind_text);
    return nullptr;
  }
  if (!f->fillable) {
    *refusal = refused(std::string(prefix) + quoted(name) + " cannot be filled" + kDash + f->refusal);
    return nullptr;
  }
  return f;
}

// The label is copied before the step is moved away, and ok is set only once the journal has taken
// the step.
FillResult commit(pdfm::Doc& doc, pdfm::JournalStep&& step, FillResult result) {
  result.label = step.label;
  doc.journal().commit(doc, std::move(step));
  result.ok = true;
  return result;
}

}  // namespace

FillResult fill_field(pdfm::Doc& doc, const std::string& name, const std::string& value) {
  const Forms forms = read(doc);
  FillResult refusal;
  const Field* f = find_fillable(forms, name, "fill field: ", FieldKind::Text, "a text field", &refusal);
  if (!f) return refusal;
  std::string error;
  // The length limit is checked before a step exists, so a value that is too long never reaches
  // the appearance builder.
  if (!check_max_len(*f, value, error)) return refused("fill field: " + error);
  pdfm::JournalStep step;
  step.label = "Fill Form Field";
  FillResult result;
  if (!apdict(doc, step, *f, value, result, error)) return refused("fill field: " + error);
  return commit(doc, std::move(step), result);
}

FillResult set_checkbox(pdfm::Doc& doc, const std::string& name, bool on) {
  const Forms forms = read(doc);
  FillResult refusal;
  const Field* f = find_fillable(forms, name, "toggle checkbox: ", FieldKind::Checkbox, "a checkbox", &refusal);
  if (!f) return refusal;
  // The first widget's on state stands for the whole field: the lambda below gives the same state
  // for every widget index.
  const std::string state = on ? on_state(*f, 0) : "/Off";
  pdfm::JournalStep step;
  step.label = on ? "Check Box" : "Uncheck Box";
  FillResult result;
  std::string error;
  if (!btnap(doc, step, *f, state, [&](unsigned) { return state; }, result, error))
    return refused("toggle checkbox: " + error);
  return commit(doc, std::move(step), result);
}

FillResult toggle_checkbox(pdfm::Doc& doc, const std::string& name) {
  const Forms forms = read(doc);
  const Field* f = forms.field_named(name);
  if (!f) return refused("toggle checkbox: no field named " + quoted(name));
  if (f->kind != FieldKind::Checkbox)
    return refused("toggle checkbox: " + quoted(name) + " is a " + kind_name(f->kind) + " field, not a checkbox");
  // The box is on when the field's value equals the first widget's on state: with both "/Yes" the
  // call below unchecks it, with the value "/Off" it checks it.
  const bool is_on = f->has_value && !f->widgets.empty() && !f->widgets[0].on_state.empty() &&
                     f->value == f->widgets[0].on_state;
  // set_checkbox reads the form again and makes the remaining checks, such as whether the field is
  // fillable.
  return set_checkbox(doc, name, !is_on);
}

FillResult set_radio(pdfm::Doc& doc, const std::string& name, int widget) {
  const Forms forms = read(doc);
  FillResult refusal;
  const Field* f = find_fillable(forms, name, "select radio: ", FieldKind::Radio, "a radio group", &refusal);
  if (!f) return refusal;
  // The negative test must come first: cast to size_t, -1 would become a huge number.
  if (widget < 0 || static_cast<size_t>(widget) >= f->widgets.size()) {
    return refused("select radio: widget index " + std::to_string(widget) + " is out of range (the group has " +
                   std::to_string(f->widgets.size()) + " buttons)");
  }
  const std::string on = on_state(*f, static_cast<unsigned>(widget));
  const bool already_on = f->has_value && f->value == on;
  // Choosing the selected button again clears the group unless this flag forbids it; then the
  // request succeeds and nothing is written.
  if (already_on && (f->ff & kFfNoToggleToOff)) {
    FillResult r;
    r.ok = true;
    r.unchanged = true;
    return r;
  }
  const bool clearing = already_on;
  pdfm::JournalStep step;
  step.label = clearing ? "Clear Radio Button" : "Select Radio Button";
  FillResult result;
  std::string error;
  const unsigned chosen = static_cast<unsigned>(widget);
  // Compares the index and not the state name, so only the chosen widget is switched on even if
  // another shares its name. With three buttons and widget 1 the states are /Off, on, /Off; when
  // clearing, all are /Off.
  auto state = [&](unsigned i) { return !clearing && i == chosen ? on : std::string("/Off"); };
  if (!btnap(doc, step, *f, clearing ? "/Off" : on, state, result, error)) return refused("select radio: " + error);
  return commit(doc, std::move(step), result);
}

FillResult select_list_option(pdfm::Doc& doc, const std::string& name, std::vector<int> indices) {
  const Forms forms = read(doc);
  FillResult refusal;
  const Field* f = find_fillable(forms, name, "select list option: ", FieldKind::List, "a list box", &refusal);
  if (!f) return refusal;
  // unique() drops only adjacent duplicates, hence the sort: {3, 1, 3} becomes {1, 3}. An empty
  // list passes the checks below and asks for no selection.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (int i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= f->option_labels.size()) {
      return refused("select list option: index " + std::to_string(i) + " is out of range (the list has " +
                     std::to_string(f->option_labels.size()) + " options)");
    }
  }
  // Counted after duplicates are gone, so {2, 2} is accepted for a single-choice list.
  if (indices.size() > 1 && !f->multi_select)
    return refused("select list option: the field has no MultiSelect flag, so only one option can be selected");
  // Lengths are compared too. The request is ascending by now, so it matches only a `selected` in
  // the same order.
  if (std::equal(indices.begin(), indices.end(), f->selected.begin(), f->selected.end())) {
    FillResult r;
    r.ok = true;
    r.unchanged = true;
    return r;
  }
  pdfm::JournalStep step;
  step.label = "Select List Option";
  FillResult result;
  std::string error;
  if (!listap(doc, step, *f, indices, result, error)) return refused("select list option: " + error);
  return commit(doc, std::move(step), result);
}

std::vector<std::string> tab_order(const Forms& forms, pdfm::Doc& doc, int page) {
  std::vector<std::string> out;
  if (page <= 0) return out;
  QPDFObjectHandle page_dict;
  int count = 0;
  for (int32_t index : doc.model.page_order) {
    if (index < 0 || static_cast<size_t>(index) >= doc.model.pages.size()) continue;
    if (doc.model.pages[static_cast<size_t>(index)].tombstone) continue;
    // Only live pages are counted: if the second of three pages is a tombstone, page 2 is the
    // third.
    if (++count == page) {
      page_dict = doc.model.pages[static_cast<size_t>(index)].handle;
      break;
    }
  }
  if (count != page) return out;
  std::map<QPDFObjGen, int> position;
  std::string tabs;
  try {
    QPDFObjectHandle annots = pdfd::dict_get(page_dict, "/Annots");
    if (annots.isArray()) {
      const int n = std::min(annots.getArrayNItems(), kMaxAnnotsEntries);
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle a = annots.getArrayItem(i);
        // emplace keeps the first position of an annotation listed twice. Direct annotations have
        // no object identity to look up and are left out.
        if (a.isIndirect()) position.emplace(a.getObjGen(), i);
      }
    }
    // If reading /Annots throws, `tabs` stays empty and the order falls back to the positions
    // gathered so far.
    tabs = pdfd::name_or_empty(pdfd::dict_get(page_dict, "/Tabs"));
  } catch (const std::exception&) {
  }
  struct Entry {
    const Field* field;
    const Widget* widget;
    int key;
  };
  std::vector<Entry> entries;
  for (const Field& f : forms.fields) {
    if (!f.fillable) continue;
    for (const Widget& w : f.widgets) {
      // The first visible widget on the page places the field; the break below keeps a field with
      // several widgets from being listed twice.
      if (w.page_number != page || w.hidden || !w.has_rect) continue;
      auto it = w.object.getObj() > 0 ? position.find(w.object) : position.end();
      entries.push_back({&f, &w, it == position.end() ? kNotInAnnots : it->second});
      break;
    }
  }
  if (tabs == "/R") {
    // Row order: higher top edge first, then from left to right. Tops must be exactly equal to
    // share a row: 700 comes before 699.5 whatever their left edges.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.widget->rect[3] != b.widget->rect[3]) return a.widget->rect[3] > b.widget->rect[3];
      return a.widget->rect[0] < b.widget->rect[0];
    });
  } else if (tabs == "/C") {
    // Column order: smaller left edge first, then from top to bottom.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.widget->rect[0] != b.widget->rect[0]) return a.widget->rect[0] < b.widget->rect[0];
      return a.widget->rect[3] > b.widget->rect[3];
    });
  } else {
    // Any other /Tabs value follows /Annots. The stable sort keeps fields with equal keys, such as
    // those missing from /Annots, in form order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }
  for (const Entry& e : entries) out.push_back(e.field->name);
  return out;
}

}  // namespace pdfform
