// Forms on the document: the forms JSON checked against qpdf, field hit tests on the canvas,
// the five filling operations with their refusals, the widget rectangles and the change
// notices that end a fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document_forms.h"
#include "edit/forms/form_read.h"
#include "foundation/json.h"

namespace {

using velowin::JsonValue;
using velowin::json_find_member;

// A function that returns a value cannot use ASSERT, so a failed open is recorded with its message
// and the empty pointer still goes back to the caller.
std::unique_ptr<velo::Document> open_form_file(const std::string& sub) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(doctest_pdf::read_file(testcorpus::corpus_path(sub)), &e);
  EXPECT_TRUE(doc) << sub << ": " << e.message;
  return doc;
}

JsonValue parse_forms_json(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(velowin::json_parse(text, &v, nullptr)) << text;
  return v;
}

// The member must be present, since the result of the lookup is dereferenced unchecked. Optional
// members, such as a field's value, are looked up directly and tested for null.
std::string member_text(const JsonValue& v, const char* key) { return json_find_member(v, key)->text; }

// name -> (kind, value) as qpdf reads the form.
std::map<std::string, std::pair<std::string, std::string>> qpdf_fields(const std::string& path) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  const JsonValue root = parse_forms_json(testshell::capture("qpdf --json --json-key=acroform '" + path + "'"));
  for (const JsonValue& f : json_find_member(*json_find_member(root, "acroform"), "fields")->items) {
    const std::string type = member_text(f, "fieldtype");
    // Pushbutton is what remains when no flag below is set. The signature test comes last because
    // it goes by the field type and must win over whatever the flags gave.
    std::string kind = "pushbutton";
    if (json_find_member(f, "istext")->boolean) kind = "text";
    if (json_find_member(f, "ischeckbox")->boolean) kind = "checkbox";
    if (json_find_member(f, "isradiobutton")->boolean) kind = "radio";
    if (json_find_member(f, "ischoice")->boolean) kind = "choice";
    if (type == "/Sig") kind = "signature";
    const JsonValue* v = json_find_member(f, "value");
    // A value that is missing or is not a JSON string, such as null, counts as empty text.
    std::string value = v && v->is_string() ? v->text : "";
    // qpdf marks text strings with a leading u: in its newer JSON, so u:Ada becomes Ada, while a
    // name such as /Yes has no mark and stays whole.
    if (value.compare(0, 2, "u:") == 0) value.erase(0, 2);
    // emplace keeps the first entry when a full name comes again, so a name listed more than once
    // counts once in the size compared at the end.
    out.emplace(member_text(f, "fullname"), std::make_pair(kind, value));
  }
  return out;
}

// Compares in both directions: each of our fields must be found in qpdf's map with the same kind
// and value, and equal numbers of distinct names then rule out a field that only qpdf reports.
TEST(DocumentForms, FormsJsonAgreesWithQpdf) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  for (const char* sub : {"qpdf/sample-form.pdf", "pdfjs/resetform.pdf", "pdfjs/annotation-text-widget.pdf"}) {
    auto doc = open_form_file(sub);
    const JsonValue ours = parse_forms_json(*doc->formsJSON());
    // Fatal, because a document without a form gives JSON with no fields member, and the loop
    // below would dereference null.
    ASSERT_TRUE(json_find_member(ours, "acroForm")->boolean) << sub;
    const auto theirs = qpdf_fields(testcorpus::corpus_path(sub));
    std::set<std::string> named;
    for (const JsonValue& f : json_find_member(ours, "fields")->items) {
      const std::string name = member_text(f, "name");
      named.insert(name);
      const auto it = theirs.find(name);
      ASSERT_NE(it, theirs.end()) << sub << ": " << name;
      std::string kind = member_text(f, "kind");
      // qpdf has one flag for both sorts of choice field, so the finer kinds are folded together
      // before comparing.
      if (kind == "combo" || kind == "list") kind = "choice";
      EXPECT_EQ(kind, it->second.first) << sub << ": " << name;
      EXPECT_EQ(member_text(f, "value"), it->second.second) << sub << ": " << name;
    }
    // Every name in the set was found in qpdf's map, so equal sizes mean equal sets of names.
    EXPECT_EQ(named.size(), theirs.size()) << sub;
  }
  EXPECT_EQ(*open_form_file("pdfjs/tracemonkey.pdf")->formsJSON(), "{\"acroForm\":false}");
  // A document with nothing loaded answers each query with nothing found, and a refused fill must
  // cope with a null error pointer.
  velo::Document bare;
  EXPECT_FALSE(bare.formsJSON());
  EXPECT_FALSE(bare.formFieldNamed("x").found);
  EXPECT_FALSE(bare.fillTextField("v", "x", nullptr));
}

// Every visible widget's centre names its field; by name the field gives its first widget.
TEST(DocumentForms, WidgetCentresNameTheirFields) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_form_file("pdfjs/resetform.pdf");
  std::vector<std::pair<std::string, velo::Rect>> widgets;
  {
    // The model is read with the document's mutex held. Names and rectangles are copied out, so
    // nothing refers to the model once the block ends.
    std::lock_guard<std::mutex> lock(doc->mutex());
    for (const pdfform::Field& f : doc->formModel().fields)
      for (const pdfform::Widget& w : f.widgets)
        if (!w.hidden && w.has_rect) widgets.emplace_back(f.name, doc->widgetCanvasRect(w));
  }
  // Without this the loop below would pass on an empty list and check nothing.
  ASSERT_GT(widgets.size(), 5u);
  const auto rects = doc->formWidgetRects();
  EXPECT_EQ(rects->size(), widgets.size());
  EXPECT_EQ(doc->formWidgetRects(), rects);  // cached for the generation
  for (const auto& [name, r] : widgets) {
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const velo::FormFieldInfo at = doc->formFieldAtPoint(cx, cy);
    ASSERT_TRUE(at.found) << name;
    EXPECT_EQ(at.name, name);
    const velo::Rect hit = doc->formWidgetRectAtPoint(cx, cy);
    EXPECT_GT(hit.width, 0);
    const velo::FormFieldInfo named = doc->formFieldNamed(name);
    EXPECT_TRUE(named.found);
    EXPECT_EQ(named.widget, 0u);
    EXPECT_EQ(named.page, 1);
  }
  EXPECT_FALSE(doc->formFieldAtPoint(-5000, -5000).found);
  EXPECT_FALSE(doc->formFieldNamed("no such field").found);
  EXPECT_FALSE(doc->formFieldNamed("").found);
  EXPECT_FALSE(doc->formFieldTabOrder(0).empty());
}

// Text fields, check boxes and radio groups of resetform.pdf filled through the document: one
// change notice per operation, the values read back from the PDF.
TEST(DocumentForms, FillingResetFormChangesValues) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_form_file("pdfjs/resetform.pdf");
  std::vector<std::string> notices;
  doc->onModelChanged = [&](const std::string& label, bool) { notices.push_back(label); };
  std::vector<pdfform::Field> fields;
  {
    // The fields are copied because each fill below changes the document and the cached model
    // follows it, so a loop over the live model could be left with stale references.
    std::lock_guard<std::mutex> lock(doc->mutex());
    fields = doc->formModel().fields;
  }
  std::map<std::string, std::string> expected;
  for (const pdfform::Field& f : fields) {
    // Fields that would be refused are left out, so any failure below is a real one.
    if (!f.fillable) continue;
    velo::Error e;
    if (f.kind == pdfform::FieldKind::Text) {
      // The text contains the field's own name, so a value written to the wrong field would show
      // up in the comparison.
      ASSERT_TRUE(doc->fillTextField("Velo " + f.name, f.name, &e)) << f.name << ": " << e.message;
      expected[f.name] = "Velo " + f.name;
    } else if (f.kind == pdfform::FieldKind::Checkbox) {
      // setCheckbox toggles, so the expected value depends on the state before: a box whose on
      // state is /Yes and whose value is /Yes must end at /Off, and one at /Off must end at /Yes.
      const bool was_on = !f.widgets.empty() && f.value == f.widgets[0].on_state;
      ASSERT_TRUE(doc->setCheckbox(f.name, &e)) << f.name << ": " << e.message;
      expected[f.name] = was_on ? "/Off" : f.widgets[0].on_state;
    } else if (f.kind == pdfform::FieldKind::Radio) {
      // Only the success of the call is checked here; radio groups are not entered in the expected
      // values.
      ASSERT_TRUE(doc->selectRadioButton(f.name, 0, &e)) << f.name << ": " << e.message;
    }
  }
  ASSERT_FALSE(expected.empty());
  // At least, not exactly: radio selections send notices too but have no entry in the expected
  // values.
  EXPECT_GE(notices.size(), expected.size());
  std::lock_guard<std::mutex> lock(doc->mutex());
  // Read afresh from the engine's document, so the values are those in the PDF and not the ones
  // the cached model holds.
  const pdfform::Forms after = pdfform::read(*doc->engineDocument());
  for (const auto& [name, value] : expected) EXPECT_EQ(after.field_named(name)->value, value) << name;
  // The cached model followed the change generation.
  EXPECT_EQ(doc->formModel().field_named(expected.begin()->first)->value, expected.begin()->second);
}

// A Reset Form button undoes a fill in one step; pressed again it changes nothing and sends no
// change notice.
TEST(DocumentForms, ResetButtonRestoresTheFields) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_form_file("pdfjs/resetform.pdf");
  std::string button;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    for (const pdfform::Field& f : doc->formModel().fields)
      if (f.kind == pdfform::FieldKind::Pushbutton && f.action == "/ResetForm" && button.empty()) button = f.name;
  }
  ASSERT_FALSE(button.empty());
  // Filled before the callback is installed, so that the list holds the notices of the button
  // alone.
  ASSERT_TRUE(doc->fillTextField("Velo", "Text1", nullptr));
  std::vector<std::string> notices;
  doc->onModelChanged = [&](const std::string& label, bool) { notices.push_back(label); };
  velo::Error e;
  ASSERT_TRUE(doc->pushButton(button, &e)) << e.message;
  EXPECT_EQ(notices, std::vector<std::string>{"Reset Form"});
  // Only the disappearance of the filled text is required, not a particular default value.
  EXPECT_NE(doc->formFieldNamed("Text1").value, "Velo");
  // The second press still returns true, so its lack of effect has to be seen elsewhere: no new
  // notice, and no reset line in the log.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(doc->pushButton(button, &e));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(log.find("Reset Form reset"), std::string::npos) << log;
}

// A read-only field refuses with code 958, logs the refusal and changes nothing.
TEST(DocumentForms, ReadOnlyFieldRefusesWith958) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_form_file("pdfjs/annotation-text-widget.pdf");
  std::string name;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    for (const pdfform::Field& f : doc->formModel().fields)
      if (f.read_only && f.kind == pdfform::FieldKind::Text) name = f.name;
  }
  ASSERT_FALSE(name.empty());
  int notices = 0;
  doc->onModelChanged = [&](const std::string&, bool) { ++notices; };
  // The number of journal steps is compared again after the refusal, to show that it left nothing
  // to undo.
  const auto steps = doc->engineDocument()->journal().steps.size();
  velo::Error e;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(doc->fillTextField("changed", name, &e));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.code, 958);
  EXPECT_FALSE(e.message.empty());
  // The escaped bytes are an em dash in UTF-8. The space after them also ends the last hex escape,
  // which would otherwise take in any hex digit that followed.
  EXPECT_NE(log.find("PDF CO-958: " + e.message + " \xE2\x80\x94 the document was left unchanged."), std::string::npos)
      << log;
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(doc->engineDocument()->journal().steps.size(), steps);
  // A missing field is refused the same way, a missing list box without an error.
  velo::Error missing;
  EXPECT_FALSE(doc->setCheckbox("no such box", &missing));
  EXPECT_EQ(missing.code, 958);
  velo::Error none;
  // The error is checked as well as the result, because this refusal must leave the code at 0 and
  // not set 958.
  EXPECT_FALSE(doc->selectListOption("no such list", 100, 100, false, &none));
  EXPECT_EQ(none.code, 0);
}

// A click on the second row of a single-selection list box selects option 1; below the last
// option nothing changes and the answer is still true.
TEST(DocumentForms, ListRowUnderThePointIsSelected) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_form_file("pdfjs/annotation-choice-widget.pdf");
  // This pointer leads into the model and is used only while the mutex is held; the code after the
  // block works on the copy.
  const pdfform::Field* list = nullptr;
  pdfform::Field copy;
  velo::Rect r;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    for (const pdfform::Field& f : doc->formModel().fields)
      if (!list && f.kind == pdfform::FieldKind::List && !f.multi_select && f.fillable && !f.widgets.empty()) list = &f;
    ASSERT_TRUE(list);
    copy = *list;
    r = doc->widgetCanvasRect(copy.widgets[0]);
  }
  ASSERT_GE(copy.option_labels.size(), 2u);
  double size = 12;  // the rows follow the /DA size
  // Finds the row height by probing down from the widget's top in half-unit steps. PDF y grows
  // upwards, hence the subtraction from the top edge. If row 1 first answers at 12, the size is 12
  // / 1.2 = 10; if it never answers, the size stays 12.
  for (double y = 0.5; y < r.height; y += 0.5)
    if (copy.list_row_at(copy.widgets[0], copy.widgets[0].rect[3] - y) == 1) {
      size = y / 1.2;
      break;
    }
  const double row = 1.2 * size;
  velo::Error e;
  // One and a half rows below the top is the middle of the second row: 18 for rows of 12. Canvas y
  // grows downwards, so the offset is added here.
  ASSERT_TRUE(doc->selectListOption(copy.name, r.x + r.width / 2, r.y + row * 1.5, false, &e)) << e.message;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const pdfform::Field* after = doc->formModel().field_named(copy.name);
    ASSERT_EQ(after->selected.size(), 1u);
    // Selections are option indexes, not visible rows, so the first option shown is added: in a
    // list scrolled by 3, row 1 is option 4.
    EXPECT_EQ(after->selected[0], 1 + copy.top_index);
  }
  const auto steps = doc->engineDocument()->journal().steps.size();
  // With three options and rows of 12 this is 4.5 rows, or 54, below the top, past the last option
  // even when the list is not scrolled.
  const double below_last = r.y + row * (double(copy.option_labels.size()) + 1.5);
  EXPECT_TRUE(doc->selectListOption(copy.name, r.x + r.width / 2, below_last, false, &e));
  EXPECT_EQ(doc->engineDocument()->journal().steps.size(), steps);
}

// Toggling on a multi-select list appends an option that is not selected and removes one that is.
TEST(DocumentForms, ToggleOnAMultiSelectList) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_form_file("pdfjs/annotation-choice-widget.pdf");
  pdfform::Field list;
  velo::Rect r;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    for (const pdfform::Field& f : doc->formModel().fields)
      if (f.kind == pdfform::FieldKind::List && f.multi_select && f.fillable && !f.widgets.empty()) list = f;
    // The copy starts without a name, so an empty name means that no suitable list was found.
    ASSERT_FALSE(list.name.empty());
    r = doc->widgetCanvasRect(list.widgets[0]);
  }
  // Takes the mutex itself and returns a copy, so it must not be called with the lock held, and
  // earlier results stay as they were after later edits.
  const auto selected = [&] {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return doc->formModel().field_named(list.name)->selected;
  };
  const std::vector<int32_t> before = selected();
  const double x = r.x + r.width / 2, y = r.y + 1;  // the first row shown
  const int32_t first = list.top_index;
  velo::Error e;
  ASSERT_TRUE(doc->selectListOption(list.name, x, y, true, &e)) << e.message;
  const std::vector<int32_t> once = selected();
  const bool had = std::find(before.begin(), before.end(), first) != before.end();
  // One toggle must flip whether the option is present, whichever state the file starts with.
  EXPECT_EQ(std::find(once.begin(), once.end(), first) != once.end(), !had);
  ASSERT_TRUE(doc->selectListOption(list.name, x, y, true, &e)) << e.message;
  // The vectors are compared in order, so the second toggle must restore the very same list.
  EXPECT_EQ(selected(), before);
}

}  // namespace

namespace {

// The form model as text: every field with its widgets' pages and rectangles.
std::string model_text(const pdfform::Forms& m) {
  // Refusals, page positions and hidden flags are written out too, so a model left stale by a page
  // edit differs even when its values agree. A field without a value prints [-] and one with an
  // empty value prints [].
  std::string out = std::string(m.acro_form ? "form" : "none") + "\n";
  for (const pdfform::Field& f : m.fields) {
    out += f.name + " " + pdfform::kind_name(f.kind) + " [" + (f.has_value ? f.value : std::string("-")) + "] " +
           (f.fillable ? "fillable" : "refused:" + f.refusal) + "\n";
    for (const pdfform::Widget& w : f.widgets)
      out += "  widget page " + std::to_string(w.page_index) + "/" + std::to_string(w.page_number) + " rect " +
             std::to_string(w.rect[0]) + " " + std::to_string(w.rect[1]) + " " + std::to_string(w.rect[2]) + " " +
             std::to_string(w.rect[3]) + (w.hidden ? " hidden" : "") + "\n";
  }
  return out;
}

}  // namespace

// After each edit the form model a long document with a form keeps is the model a whole read of
// that state gives; an edit of pages without widgets leaves the model read before as it was
// (nothing read again over every page), one of a page with widgets reads it again.
TEST(DocumentForms, TheModelAfterEachEditIsAWholeReadOfThatState) {
  if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("python3")) GTEST_SKIP() << "qpdf or python3 missing";
  const std::string dir = testshell::temp_dir("velo-forms-long");
  const std::string path = dir + "/form.pdf";
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tests/common/long_pdf.py' '" + path + "' 60 --form --notes").c_str()), 0);
  velo::Error e;
  auto doc = velo::Document::initWithBytes(doctest_pdf::read_file(path), &e);
  ASSERT_TRUE(doc) << e.message;
  // The reference text: the form is read anew from the engine's document each time, past the model
  // the document keeps.
  const auto whole = [&doc] {
    std::string text;
    doc->withPdfDoc([&text](pdfm::Doc& d) { text = model_text(pdfform::read(d)); });
    return text;
  };
  // The address serves only to tell whether the same model object is still in use; it is compared
  // and never dereferenced after the lock is released.
  const auto kept = [&doc] {
    std::lock_guard lock(doc->mutex());
    return &doc->formModel();
  };
  const auto text = [&doc] {
    std::lock_guard lock(doc->mutex());
    return model_text(doc->formModel());
  };
  ASSERT_NE(text().find("Signed by"), std::string::npos) << text();
  struct Step {
    const char* what;
    std::function<bool()> edit;
    bool same_model;  // the model read before serves on
  };
  // The steps run in order on one document and build on each other. The last one takes back the
  // fill, the first page's turn and the rectangle, so only the turn of the page at index 30
  // remains.
  const Step steps[] = {
      {"rotate a page without widgets", [&] { return doc->rotatePages({30}, 90); }, true},
      {"a rectangle on a page without widgets", [&] { return doc->addSquareOnPage(12, 100, 100, 200, 200, 1, 0, 0, 1) > 0; }, true},
      {"rotate the first page, which has widgets", [&] { return doc->rotatePages({0}, 90); }, false},
      {"fill a field", [&] {
         velo::Error err;
         return doc->fillTextField("Grace", "Name", &err);
       }, false},
      {"delete a page before the last page's widget", [&] { return doc->deletePages({20}); }, false},
      {"undo the deletion", [&] { return doc->undo(); }, false},
      {"undo the fill", [&] { return doc->undo(); }, false},
      {"redo the fill", [&] { return doc->undoRedo(false); }, false},
      {"undo the fill, the first page's turn and the rectangle", [&] { return doc->undo() && doc->undo() && doc->undo(); }, false},
  };
  for (const Step& s : steps) {
    const pdfform::Forms* before = kept();
    ASSERT_TRUE(s.edit()) << s.what;
    EXPECT_EQ(text(), whole()) << s.what;
    // Only the steps marked true compare addresses. For the others a changed address is not
    // demanded, since a model read again may occupy the same place; their check is the text above.
    if (s.same_model) {
      EXPECT_EQ(kept(), before) << s.what << ": the form was read again";
    }
  }
  // With the fill undone, the text Grace has given way to the earlier value again.
  EXPECT_NE(text().find("[Ada]"), std::string::npos) << text();
  testshell::remove_dir(dir);
}
