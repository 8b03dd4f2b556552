// velotool fields: the interactive form as the form reader sees it, with each field's widgets,
// options and fillability; with --page, that page's fields in tab order too.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/forms/fill.h"
#include "edit/forms/form_read.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Prints a document's form fields as one JSON object on stdout. run_fields checks the arguments,
// opens the document in an EditSession, runs the optional script on it and only then reads the
// form, so the listing shows what the script's edits left. field_json and widget_json turn what
// pdfform::read returned into JSON. The exit status is 2 for bad usage or a script that run_script
// answers with 2, and 1 when the document does not open or lacks the page asked for.
constexpr const char* kFieldsUsage = "fields FILE [--page N] [--password P] [--script SCRIPT.json]";

std::string object_text(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()); }

JsonValue strings(const std::vector<std::string>& list) {
  JsonValue a = JsonValue::array();
  for (const std::string& s : list) a.items.emplace_back(s);
  return a;
}

JsonValue widget_json(const pdfform::Widget& w) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "object", object_text(w.object));
  json_set_member(o, "page", w.page_number);
  JsonValue rect = JsonValue::array();
  // A widget without a rectangle keeps its "rect" member as an empty array, so a reader can tell
  // it from a rectangle of four zeros.
  if (w.has_rect)
    for (double v : w.rect) rect.items.emplace_back(v);
  json_set_member(o, "rect", std::move(rect));
  json_set_member(o, "hidden", w.hidden);
  json_set_member(o, "on_state", w.on_state);
  json_set_member(o, "as_state", w.as_state);
  json_set_member(o, "has_ap", w.has_ap);
  return o;
}

JsonValue field_json(const pdfform::Field& f) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "name", f.name);
  json_set_member(o, "kind", pdfform::kind_name(f.kind));
  json_set_member(o, "ft", f.ft);
  json_set_member(o, "object", object_text(f.object));
  json_set_member(o, "ff", f.ff);
  json_set_member(o, "value", f.value);
  json_set_member(o, "has_value", f.has_value);
  json_set_member(o, "max_len", f.max_len);
  JsonValue options = JsonValue::array();
  // The labels set the length: with 3 labels and 2 values, the third option is listed with an
  // empty value instead of reading past the end of option_values.
  for (size_t i = 0; i < f.option_labels.size(); ++i) {
    JsonValue opt = JsonValue::object();
    json_set_member(opt, "label", f.option_labels[i]);
    json_set_member(opt, "value", i < f.option_values.size() ? f.option_values[i] : std::string());
    options.items.push_back(std::move(opt));
  }
  json_set_member(o, "options", std::move(options));
  JsonValue selected = JsonValue::array();
  for (int32_t i : f.selected) selected.items.emplace_back(i);
  json_set_member(o, "selected", std::move(selected));
  json_set_member(o, "multi_select", f.multi_select);
  json_set_member(o, "action", f.action);
  json_set_member(o, "fillable", f.fillable);
  json_set_member(o, "refusal", f.refusal);
  json_set_member(o, "from_pages", f.from_pages);
  JsonValue widgets = JsonValue::array();
  for (const pdfform::Widget& w : f.widgets) widgets.items.push_back(widget_json(w));
  json_set_member(o, "widgets", std::move(widgets));
  return o;
}

int run_fields(const std::vector<std::string>& args) {
  const std::vector<std::string> files = positionals(args, {"--page", "--password", "--script"});
  std::string page_text, password, script;
  int64_t page = 0;
  const bool has_page = take_option(args, "--page", &page_text);
  const char* end = page_text.data() + page_text.size();
  // from_chars must consume the whole text, so "3x" stops at the x and is refused. Empty text and
  // a number too large for int64_t both leave page at 0, which the page < 1 test then refuses.
  if (files.size() != 1 || (has_page && (std::from_chars(page_text.data(), end, page).ptr != end || page < 1))) {
    std::fprintf(stderr, "usage: velotool %s\n", kFieldsUsage);
    return 2;
  }
  take_option(args, "--password", &password);
  EditSession session;
  if (!open_session(session, files[0], password)) return 1;
  // Only the answer 2 ends the command here; after any other result of the script the form is
  // still listed.
  if (take_option(args, "--script", &script) && run_script(session, script, nullptr) == 2) return 2;
  pdfm::Doc& doc = session.doc();
  // Checked after the script, against the document as edited. It also bounds page before tab_order
  // gets it narrowed to int.
  if (has_page && record_of_page(doc, page) < 0) {
    std::fprintf(stderr, "velotool: the document has no page %lld\n", static_cast<long long>(page));
    return 1;
  }
  const pdfform::Forms forms = pdfform::read(doc);
  JsonValue out = JsonValue::object();
  json_set_member(out, "acro_form", forms.acro_form);
  json_set_member(out, "need_appearances", forms.need_appearances);
  json_set_member(out, "xfa", forms.xfa);
  json_set_member(out, "notes", strings(forms.notes));
  json_set_member(out, "std14", strings(forms.std14));
  JsonValue fields = JsonValue::array();
  for (const pdfform::Field& f : forms.fields) fields.items.push_back(field_json(f));
  json_set_member(out, "fields", std::move(fields));
  // Without --page the member is absent, which differs from an empty list for a page that has no
  // fields in its order.
  if (has_page) json_set_member(out, "tab_order", strings(pdfform::tab_order(forms, doc, static_cast<int>(page))));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

VELOTOOL_COMMAND("fields", "fields FILE [--page N] [--password P] [--script SCRIPT.json]: the interactive form's fields",
                 run_fields);

}  // namespace
}  // namespace velotool
