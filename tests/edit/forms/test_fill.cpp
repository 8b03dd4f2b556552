// The fill operations and Reset Form on the standard form: refusals, one undoable step each,
// values and appearances read back, drawn before saving and saved; every rewrite starting from
// the object's current version; and the document's own QPDF left as it was opened.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edit/forms/fill.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_read.h"
#include "edit/save/save_driver.h"
#include "form_fixture.h"
#include "pdf/model/session_refs.h"

namespace {

using formfix::field;
using formfix::form_pdf;

// Drives the form operations on in-memory PDFs and checks what they leave behind. The fixture
// opens a fresh copy of the standard form for each of its tests, while tests that need another
// shape build a small document of their own, whose listed objects are numbered from 6 when
// form_pdf makes it. A typical path is an operation by field name, a look at the returned
// FillResult, then a second reading of the form. Deeper checks go to the journal, the override
// texts, the drawn pixels or a saved copy opened again. Expected journal counts build up within a
// test, so the order of its calls matters.
class Fill : public ::testing::Test {
 protected:
  void SetUp() override { formfix::open_bytes(doc, formfix::standard_form()); }
  // Reads the form anew on each call. A test that edits has to call this after the edit to see the
  // new values.
  pdfform::Forms forms() { return pdfform::read(doc); }
  // Looks at the journal_ pointer itself and takes null as zero steps, so it can be asked before
  // the first edit. Several tests below rely on journal_ staying null when nothing was recorded.
  size_t steps() const { return doc.journal_ ? doc.journal_->steps.size() : 0; }
  // The object as the document shows it.
  QPDFObjectHandle shown(int object) { return doc.mapped_object(doc.qpdf->getObject(object, 0)); }

  // Shared by the helpers above and the test body; SetUp fills it before the body runs, so no test
  // on this fixture opens it again.
  pdfm::Doc doc;
};

// Pairs each refused call with its exact message, then checks once that together they left no step
// and no override.
TEST_F(Fill, RefusalsChangeNothing) {
  // UTF-8 bytes of an em dash with a space on both sides. The messages are compared byte for byte,
  // so a plain hyphen would not match.
  const std::string dash = " \xE2\x80\x94 ";
  struct Case {
    pdfform::FillResult result;
    std::string message;
  };
  // The calls run here, in list order, while the array is being built; the loop below compares
  // stored results. "Name" is refused although "name" exists, so the lookup minds case. "123456"
  // has 6 characters against a /MaxLen of 5. For {-3, 99} both indices are out of range, and the
  // message names the first.
  const Case cases[] = {
      {pdfform::fill_field(doc, "Name", "x"), "pdf: fill field: no field named \"Name\""},
      {pdfform::fill_field(doc, "agree", "x"), "pdf: fill field: \"agree\" is a checkbox field, not a text field"},
      {pdfform::fill_field(doc, "locked", "x"),
       "pdf: fill field: \"locked\" cannot be filled" + dash + "the field is /Ff ReadOnly"},
      {pdfform::fill_field(doc, "code", "123456"),
       "pdf: fill field: the value is 6 characters and the field's /MaxLen is 5"},
      {pdfform::set_checkbox(doc, "name", true), "pdf: toggle checkbox: \"name\" is a text field, not a checkbox"},
      {pdfform::toggle_checkbox(doc, "nope"), "pdf: toggle checkbox: no field named \"nope\""},
      {pdfform::set_radio(doc, "choice", -1),
       "pdf: select radio: widget index -1 is out of range (the group has 3 buttons)"},
      {pdfform::set_radio(doc, "choice", 3),
       "pdf: select radio: widget index 3 is out of range (the group has 3 buttons)"},
      {pdfform::set_radio(doc, "agree", 0), "pdf: select radio: \"agree\" is a checkbox field, not a radio group"},
      {pdfform::select_list_option(doc, "colours", {-3, 99}),
       "pdf: select list option: index -3 is out of range (the list has 4 options)"},
      {pdfform::select_list_option(doc, "combo", {0}),
       "pdf: select list option: \"combo\" is a combo field, not a list box"},
      {pdfform::push_button(doc, "name"), "pdf: push button: \"name\" is a text field, not a push button"},
      {pdfform::push_button(doc, "nope"), "pdf: push button: no field named \"nope\""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(c.result.message, c.message);
  }
  // One check after the loop covers the whole list, since the calls had already been made on the
  // same document.
  EXPECT_EQ(steps(), 0u);
  EXPECT_TRUE(doc.model.overrides.empty());

  // With an empty form argument there is no AcroForm. fill_field and set_radio report that, while
  // toggle_checkbox reports the missing field instead, so the two kinds of message are both pinned
  // here.
  pdfm::Doc bare;
  formfix::open_bytes(bare, form_pdf("", "", {}));
  EXPECT_EQ(pdfform::fill_field(bare, "x", "y").message, "pdf: fill field: the document has no AcroForm");
  EXPECT_EQ(pdfform::set_radio(bare, "x", 0).message, "pdf: select radio: the document has no AcroForm");
  EXPECT_EQ(pdfform::toggle_checkbox(bare, "x").message, "pdf: toggle checkbox: no field named \"x\"");
}

TEST_F(Fill, FillTextFieldOneStepAndUndo) {
  const pdfform::FillResult r = pdfform::fill_field(doc, "name", "Alice");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Fill Form Field");
  EXPECT_EQ(r.appearances, 1);
  EXPECT_EQ(r.font, "/Helv");
  EXPECT_EQ(r.font_size, 10);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(field(forms(), "name").value, "Alice");
  // The same value again still records a step.
  ASSERT_TRUE(pdfform::fill_field(doc, "name", "Alice").ok);
  // An equal value is not treated as unchanged for text, unlike a list selection. That is why two
  // undos are needed below to get from "Alice" back to "Bob".
  EXPECT_EQ(steps(), 2u);
  std::string label;
  ASSERT_TRUE(doc.journal().undo(doc, &label));
  ASSERT_TRUE(doc.journal().undo(doc, &label));
  EXPECT_EQ(label, "Fill Form Field");
  EXPECT_EQ(field(forms(), "name").value, "Bob");
  // Undoing the steps has to remove the override itself. An override that merely restated the old
  // value would pass the check on "Bob" but fail here.
  EXPECT_TRUE(doc.model.overrides.empty());

  // A comb field takes a value up to /MaxLen; the automatic size fits a cell.
  const pdfform::FillResult comb = pdfform::fill_field(doc, "code", "ABC");
  ASSERT_TRUE(comb.ok) << comb.message;
  EXPECT_EQ(field(forms(), "code").value, "ABC");
}

TEST_F(Fill, CheckBoxesAndToggles) {
  // The label tells the state the box moves to: the first toggle goes from off to on and gives
  // "Check Box", the second goes back and gives "Uncheck Box".
  pdfform::FillResult r = pdfform::toggle_checkbox(doc, "agree");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Check Box");
  pdfform::Field agree = field(forms(), "agree");
  EXPECT_EQ(agree.value, "/Yes");
  // The value belongs to the field and the appearance state to its widget. Both must move
  // together, or the box would show something other than its value.
  EXPECT_EQ(agree.widgets[0].as_state, "/Yes");
  r = pdfform::toggle_checkbox(doc, "agree");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Uncheck Box");
  EXPECT_EQ(field(forms(), "agree").value, "/Off");
  r = pdfform::set_checkbox(doc, "agree", false);
  ASSERT_TRUE(r.ok);  // the state it already has: still a step
  EXPECT_EQ(r.label, "Uncheck Box");
  // Three calls, three steps: two toggles and the set to false on a box that was already off.
  EXPECT_EQ(steps(), 3u);
}

TEST_F(Fill, RadioSelectClearAndNoToggleToOff) {
  pdfform::FillResult r = pdfform::set_radio(doc, "choice", 1);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Select Radio Button");
  pdfform::Field choice = field(forms(), "choice");
  EXPECT_EQ(choice.value, "/1");
  EXPECT_EQ(choice.widgets[0].as_state, "/Off");
  EXPECT_EQ(choice.widgets[1].as_state, "/1");
  // The on state can be read while the button is off, because it names the state the button would
  // take and not the one it has.
  EXPECT_EQ(choice.widgets[2].on_state, "/2");
  // set_radio acts as a toggle on the lit button of this group. A caller that wants the button on
  // regardless must first compare the field's value with the button's on state.
  r = pdfform::set_radio(doc, "choice", 1);  // the button that is on: the group clears
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Clear Radio Button");
  choice = field(forms(), "choice");
  EXPECT_EQ(choice.value, "/Off");
  for (const pdfform::Widget& w : choice.widgets) EXPECT_EQ(w.as_state, "/Off");

  pdfm::Doc strict;
  // /Ff 49152 is 32768 (Radio) plus 16384 (NoToggleToOff), so the lit button may not be switched
  // off by choosing it. The widgets have no /AS; /V /B is what says that the second button is on.
  formfix::open_bytes(strict, form_pdf("<< /Fields [ 6 0 R ] >>", "7 0 R 8 0 R",
                                       {
                                           "<< /FT /Btn /Ff 49152 /T (g) /V /B /Kids [ 7 0 R 8 0 R ] >>",
                                           "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [ 0 0 9 9 ] "
                                           "/AP << /N << /A 9 0 R /Off 9 0 R >> >> >>",
                                           "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [ 9 0 18 9 ] "
                                           "/AP << /N << /B 9 0 R /Off 9 0 R >> >> >>",
                                           testpdf::stream_obj("", ""),
                                       }));
  // Index 1 is the lit /B. The same call that cleared the standard group is accepted here with
  // unchanged set and records nothing, so the journal is not even created.
  r = pdfform::set_radio(strict, "g", 1);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.unchanged);
  EXPECT_EQ(strict.journal_, nullptr);
  // Choosing the other button still works: the flag bars an empty group, not a change of button.
  r = pdfform::set_radio(strict, "g", 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(field(pdfform::read(strict), "g").value, "/A");
}

// A radio group whose kid without /T holds two of its buttons (qpdf's own forms have this
// shape after an update): choosing a button turns every other one off, the nested ones too.
TEST(NestedRadio, ChoosingAButtonTurnsTheNestedOnesOff) {
  pdfm::Doc doc;
  // Builds a 9 by 9 button at the given left edge, with one on state beside /Off. For example,
  // parent 7, x 10, state b gives /Rect [ 10 0 19 9 ]. Both states point to object 11, an empty
  // stream, since this test looks at state names and not at drawing.
  auto button = [](int parent, int x, const char* state, const char* as) {
    return "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [ " +
           std::to_string(x) + " 0 " + std::to_string(x + 9) + " 9 ] /AS /" + as + " /AP << /N << /" + state +
           " 11 0 R /Off 11 0 R >> >> >>";
  };
  // 6 the group "r", 7 its kid without /T holding 8 and 9, 10 a button of its own.
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 6 0 R ] >>", "8 0 R 9 0 R 10 0 R",
                                    {"<< /FT /Btn /Ff 49152 /T (r) /V /b /Kids [ 7 0 R 10 0 R ] >>",
                                     "<< /Parent 6 0 R /Kids [ 8 0 R 9 0 R ] >>", button(7, 0, "a", "Off"),
                                     button(7, 10, "b", "b"), button(6, 20, "c", "Off"), testpdf::stream_obj("", "")}));
  // Indices count the buttons in the order they are met going down the tree: objects 8, 9, 10 are
  // 0, 1, 2. Starting from b, the turns go from a nested button to the direct one, back to a
  // nested one, then between the two nested ones. None repeats the lit button, which would leave
  // the group unchanged.
  const std::vector<std::pair<int, std::vector<std::string>>> turns = {
      {2, {"/Off", "/Off", "/c"}}, {0, {"/a", "/Off", "/Off"}}, {1, {"/Off", "/b", "/Off"}}};
  for (const auto& [index, states] : turns) {
    const pdfform::FillResult r = pdfform::set_radio(doc, "r", index);
    ASSERT_TRUE(r.ok) << r.message;
    const pdfform::Field r_now = field(pdfform::read(doc), "r");
    // The group's value is the on state of the chosen button, found at the same index in the
    // expected list: index 2 expects "/c".
    EXPECT_EQ(r_now.value, states[static_cast<size_t>(index)]);
    std::vector<std::string> as;
    for (const pdfform::Widget& w : r_now.widgets) as.push_back(w.as_state);
    EXPECT_EQ(as, states) << "button " << index;
  }
}

TEST_F(Fill, ListSelectionUnchangedAndMultiSelect) {
  // The request is unsorted and holds a duplicate. {2, 0, 2} ends up as {0, 2}, and the text
  // values follow that order, so "Blue", option 2, is the second item of /V.
  pdfform::FillResult r = pdfform::select_list_option(doc, "colours", {2, 0, 2});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Select List Option");
  pdfform::Field colours = field(forms(), "colours");
  EXPECT_EQ(colours.selected, (std::vector<int32_t>{0, 2}));
  QPDFObjectHandle v = shown(13).getKey("/V");
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v.getArrayItem(1).getUTF8Value(), "Blue");
  // Compared with the selection now in force, {0, 2} is the same set, so the call succeeds without
  // a second step.
  r = pdfform::select_list_option(doc, "colours", {0, 2});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.unchanged);
  EXPECT_EQ(steps(), 1u);
  // An empty list is a valid request that clears the selection. /V and /I must both go; a leftover
  // /I would contradict the missing value. getKey gives null for an absent key, which is what the
  // two checks rely on.
  r = pdfform::select_list_option(doc, "colours", {});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(shown(13).getKey("/V").isNull());
  EXPECT_TRUE(shown(13).getKey("/I").isNull());

  pdfm::Doc single;
  // There is no /Ff, hence no MultiSelect flag, and also no /DR, so /Helv in /DA is not defined by
  // the form.
  formfix::open_bytes(single, form_pdf("<< /Fields [ 6 0 R ] >>", "6 0 R",
                                       {"<< /Type /Annot /Subtype /Widget /FT /Ch /T (s) /DA (/Helv 9 Tf) "
                                        "/Opt [ (a) (b) ] /Rect [ 0 0 50 30 ] >>"}));
  // Two different indices are refused as a whole; the single {1} below goes through.
  EXPECT_EQ(pdfform::select_list_option(single, "s", {0, 1}).message,
            "pdf: select list option: the field has no MultiSelect flag, so only one option can be selected");
  EXPECT_TRUE(pdfform::select_list_option(single, "s", {1}).ok);  // through the Helvetica stand-in
}

TEST_F(Fill, TabOrder) {
  const pdfform::Forms f = forms();
  // Pages are numbered from 1 here and the document has one, so 0 and 2 lie just outside the range
  // and give an empty list, not an error.
  EXPECT_TRUE(pdfform::tab_order(f, doc, 0).empty());
  EXPECT_TRUE(pdfform::tab_order(f, doc, 2).empty());
  // A field is listed once however many widgets it has: "choice" has three buttons and one entry.
  EXPECT_EQ(pdfform::tab_order(f, doc, 1),
            (std::vector<std::string>{"name", "agree", "choice", "colours", "reset", "code"}));

  // /Tabs /R: top edges first, then left edges; a field whose first widget is hidden is placed
  // by its second.
  pdfm::Doc rows;
  // /F 2 is the Hidden flag, so the first widget of "top", with its top edge at 260, is passed
  // over and the second, at 170, gives the place. "left" and "right" share a top edge at 120, and
  // their left edges, 10 and 100, decide between them. The kids of "top" are written inline, so
  // those widgets have no object number of their own.
  formfix::open_bytes(
      rows, testpdf::make_pdf({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R 6 0 R 7 0 R ] "
                "/DR << /Font << /Helv 9 0 R >> >> /DA (/Helv 0 Tf) >> >>",
                "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 300 ] /Tabs /R /Annots [ 7 0 R 6 0 R 5 0 R ] >>",
                "<< >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (right) /Rect [ 100 100 150 120 ] /P 3 0 R >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (left) /Rect [ 10 100 60 120 ] /P 3 0 R >>",
                "<< /FT /Tx /T (top) /Kids [ << /Subtype /Widget /F 2 /Rect [ 0 250 9 260 ] /P 3 0 R >> "
                "<< /Subtype /Widget /Rect [ 200 150 250 170 ] /P 3 0 R >> ] >>",
                "<< >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            }));
  EXPECT_EQ(pdfform::tab_order(pdfform::read(rows), rows, 1), (std::vector<std::string>{"top", "left", "right"}));
}

// -- Reset Form

TEST_F(Fill, ResetFormPutsDefaultsBackInOneStep) {
  // These three calls move fields off their defaults. "name" and "colours" already differ from
  // theirs in the file, which makes up the five resets counted below.
  ASSERT_TRUE(pdfform::fill_field(doc, "code", "12").ok);
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", true).ok);
  ASSERT_TRUE(pdfform::set_radio(doc, "choice", 2).ok);
  const size_t before = steps();
  const pdfform::FillResult r = pdfform::push_button(doc, "reset");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Reset Form");
  // However many fields are rewritten, the reset is committed as a single step, so one undo can
  // reverse it.
  EXPECT_EQ(steps(), before + 1);
  // name (Bob -> Anon), code (12 -> empty), agree, choice, colours (nothing -> Green) reset;
  // the combo equals no default and is counted skipped.
  EXPECT_EQ(r.reset_count, 5u);
  EXPECT_EQ(r.skipped_count, 1u);
  // These are page indices counted from 0, unlike the page number that tab_order takes. The page
  // appears once although five fields changed.
  EXPECT_EQ(r.pages, (std::vector<int>{0}));
  const pdfform::Forms f = forms();
  EXPECT_EQ(field(f, "name").value, "Anon");
  EXPECT_EQ(field(f, "code").value, "");
  EXPECT_EQ(field(f, "agree").value, "/Off");
  EXPECT_EQ(field(f, "choice").value, "/Off");
  EXPECT_EQ(field(f, "colours").selected, (std::vector<int32_t>{1}));
  // A second reset finds every field at its default.
  const pdfform::FillResult again = pdfform::push_button(doc, "reset");
  EXPECT_TRUE(again.ok);
  // With no field to rewrite the push succeeds as unchanged, and the step count stays where the
  // first reset left it.
  EXPECT_TRUE(again.unchanged);
  EXPECT_EQ(again.reset_count, 0u);
  EXPECT_EQ(steps(), before + 1);
  // One undo takes the whole reset back.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  // Undo returns to the state just before the reset, not to the file as opened: "12" and "/2" are
  // the values filled in above.
  const pdfform::Forms back = forms();
  EXPECT_EQ(field(back, "name").value, "Bob");
  EXPECT_EQ(field(back, "code").value, "12");
  EXPECT_EQ(field(back, "choice").value, "/2");
}

TEST(ResetForm, ListedFieldsExclusionAndDefaults) {
  // 6 button listing "a" and the widget of "c" by reference, /Flags 1 (all but those) when
  // `flags` is 1; text fields a, b, c (c with a kid widget 10) and a check box d whose /DV names
  // a state none of its widgets has; e takes its /DV from the fourth ancestor.
  auto make = [](int flags) {
    // The /Fields list mixes a name and a reference to a widget, which counts for its field "c".
    // Neither "zz" nor object 3 is a field of this form; such entries select nothing and do not
    // make the reset fail. The list is the same for both flag values, so the two blocks below
    // should pick opposite sets.
    return form_pdf(
        "<< /Fields [ 6 0 R 7 0 R 8 0 R 9 0 R 11 0 R 12 0 R ] /DR << /Font << /Helv 17 0 R >> >> /DA (/Helv 9 Tf) >>",
        "6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 16 0 R",
        {
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (btn) /Rect [ 0 0 9 9 ] "
            "/A << /S /ResetForm /Fields [ (a) 10 0 R (zz) 3 0 R ] /Flags " +
                std::to_string(flags) + " >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (va) /Rect [ 0 10 50 30 ] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (vb) /DV (db) /Rect [ 0 40 50 60 ] >>",
            "<< /FT /Tx /T (c) /V (vc) /Kids [ 10 0 R ] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [ 0 70 50 90 ] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /T (d) /V /Yes /DV /Maybe /Rect [ 0 100 9 109 ] "
            "/AP << /N << /Yes 18 0 R /Off 18 0 R >> >> /AS /Yes >>",
            "<< /DV (deep) /T (e1) /Kids [ 13 0 R ] >>",
            "<< /T (e2) /Parent 12 0 R /Kids [ 14 0 R ] >>",
            "<< /T (e3) /Parent 13 0 R /Kids [ 15 0 R ] >>",
            "<< /T (e4) /Parent 14 0 R /Kids [ 16 0 R ] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (e) /Parent 15 0 R /Rect [ 60 0 110 20 ] >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            testpdf::stream_obj("", ""),
        });
  };
  {
    // Each block opens its own copy, so the values reset in one cannot affect the counts in the
    // other.
    pdfm::Doc doc;
    formfix::open_bytes(doc, make(0));
    const pdfform::FillResult r = pdfform::push_button(doc, "btn");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.reset_count, 2u);  // a and c
    const pdfform::Forms f = pdfform::read(doc);
    EXPECT_EQ(field(f, "a").value, "");  // no /DV: reset to empty
    EXPECT_EQ(field(f, "b").value, "vb");
    EXPECT_EQ(field(f, "c").value, "");
    // "d" differs from its /DV but is not listed, so it must stay as it is.
    EXPECT_EQ(field(f, "d").value, "/Yes");
  }
  {
    pdfm::Doc doc;
    formfix::open_bytes(doc, make(1));
    const pdfform::FillResult r = pdfform::push_button(doc, "btn");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.reset_count, 3u);  // b, d and e1.e2.e3.e4.e
    const pdfform::Forms f = pdfform::read(doc);
    // Under /Flags 1 the listed fields are the protected ones. "a" has no default and would have
    // become empty had the list been read the ordinary way.
    EXPECT_EQ(field(f, "a").value, "va");
    EXPECT_EQ(field(f, "b").value, "db");
    EXPECT_EQ(field(f, "d").value, "/Off");  // /Maybe names no state: /Off
    // The field has no /DV of its own. The value comes from e1 through e2, e3 and e4, so a search
    // that stopped at the direct parent would empty the field instead.
    EXPECT_EQ(field(f, "e1.e2.e3.e4.e").value, "deep");
  }
}

TEST(ResetForm, SkipsWhatItDoesNotWrite) {
  // A signed and an unsigned signature field, a read-only text field off its default, a combo
  // box equal to its default.
  pdfm::Doc doc;
  // The action has no /Fields, so the reset covers the whole form. /Ff 1 is ReadOnly and /Ff
  // 131072 is Combo.
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R ] >>", "6 0 R",
                                    {
                                        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (r) "
                                        "/Rect [ 0 0 9 9 ] /A << /S /ResetForm >> >>",
                                        "<< /FT /Sig /T (signed) /V << /Type /Sig >> /Rect [ 0 0 9 9 ] >>",
                                        "<< /FT /Sig /T (empty) /Rect [ 0 0 9 9 ] >>",
                                        "<< /FT /Tx /Ff 1 /T (ro) /V (x) /DV (y) /DA (/Helv 9 Tf) /Rect [ 0 0 9 9 ] >>",
                                        "<< /FT /Ch /Ff 131072 /T (c) /Opt [ (a) ] /V (a) /DV (a) /Rect [ 0 0 9 9 ] >>",
                                    }));
  const pdfform::FillResult r = pdfform::push_button(doc, "r");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(r.unchanged);
  EXPECT_EQ(r.reset_count, 0u);
  // The unsigned signature field has no value to put back and the combo box is already at its
  // default, so neither is counted as reset or as skipped.
  EXPECT_EQ(r.skipped_count, 2u);  // the signed field and the read-only one
  EXPECT_TRUE(r.label.empty());
  // A reset that wrote nothing has no label and must not create a journal, or the user would get
  // an undo step with no effect.
  EXPECT_EQ(doc.journal_, nullptr);
}

TEST(ResetForm, ActionRefusalsAndBuilderFailure) {
  pdfm::Doc doc;
  // "t" has a value but no /DV, so the reset has to empty it and build a new appearance. Its /Rect
  // runs from x 0 to x 0, which leaves no width to draw in.
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 6 0 R 7 0 R 8 0 R ] >>", "6 0 R 7 0 R 8 0 R",
                                    {
                                        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (uri) "
                                        "/Rect [ 0 0 9 9 ] /A << /S /URI >> >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (r) "
                                        "/Rect [ 0 0 9 9 ] /A << /S /ResetForm >> >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /DA (/Helv 9 Tf) /V (x) "
                                        "/Rect [ 0 10 0 30 ] >>",
                                    }));
  EXPECT_EQ(pdfform::push_button(doc, "uri").message,
            "pdf: push button: \"uri\" \xE2\x80\x94 the button's action is /URI; only /ResetForm is wired "
            "\xE2\x80\x94 JavaScript and the other action types are not executed, by design");
  // The text field's only widget has no width: its rewrite fails and the whole reset is refused.
  EXPECT_EQ(pdfform::push_button(doc, "r").message, "pdf: reset form: field \"t\": no widget of \"t\" has a usable /Rect");
  // Neither refusal may leave a partial edit. The reset commits after its fields have been built,
  // so one failing field means that no step exists.
  EXPECT_EQ(doc.journal_, nullptr);
}

// -- Faults of the first builders

TEST_F(Fill, CheckUncheckCheckKeepsTheMintedAppearances) {
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", true).ok);
  // One new appearance for /Off and one for the on state. This has to be an ASSERT because both
  // entries are indexed below.
  ASSERT_EQ(doc.model.minted.size(), 2u);
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", false).ok);
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", true).ok);
  EXPECT_EQ(doc.model.minted.size(), 2u);  // the later steps only change the state
  const std::string text = doc.model.overrides.at({8, 0}).text;
  // The search text fixes the pairing as well as the presence: the first minted object must be
  // /Off and the second /Yes. Swapped references would draw a tick in an unchecked box.
  EXPECT_NE(text.find("/N << /Off " + pdfm::ref_string(doc.model.minted[0].number) + " /Yes " +
                      pdfm::ref_string(doc.model.minted[1].number) + " >>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/AS /Yes"), std::string::npos);

  // Drawn before saving: the tick is inside the box; unchecked, the box is empty.
  const int checked = formfix::draw(doc).dark_in(22, 222, 32, 232);
  EXPECT_GT(checked, 4);
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", false).ok);
  EXPECT_EQ(formfix::draw(doc).dark_in(22, 222, 32, 232), 0);

  // Saved and reopened: both states are there and /AS names the shown one.
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", true).ok);
  // The box is checked again first, so the saved file holds the state whose dark pixels were
  // counted above.
  const pdfm::SaveResult saved = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(saved.ok) << saved.message;
  pdfm::Doc reopened;
  formfix::open_bytes(reopened, saved.bytes);
  const pdfform::Field agree = field(pdfform::read(reopened), "agree");
  EXPECT_EQ(agree.value, "/Yes");
  EXPECT_TRUE(agree.widgets[0].has_off);
  EXPECT_EQ(agree.widgets[0].on_state, "/Yes");
  EXPECT_EQ(agree.widgets[0].as_state, "/Yes");
  EXPECT_EQ(formfix::draw(reopened).dark_in(22, 222, 32, 232), checked);
}

TEST_F(Fill, RewriteKeepsWhatAnotherEditChanged) {
  // Another edit moved the text widget; filling afterwards keeps the new /Rect.
  pdfm::JournalStep move;
  move.label = "Move";
  // Stands in for an edit made elsewhere: the whole text of object 7 is replaced, with /Rect now
  // at y 10 to 30 where the standard form has it at 250 to 270.
  move.entries.push_back(pdfform::override(
      doc, QPDFObjGen(7, 0),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /DA (/Helv 10 Tf 0 g) /Rect [ 20 10 120 30 ] /P 3 0 R "
      "/F 4 /V (Bob) /DV (Anon) >>",
      QPDFObjectHandle::newNull()));
  doc.journal().commit(doc, std::move(move));
  ASSERT_TRUE(pdfform::fill_field(doc, "name", "Zed").ok);
  QPDFObjectHandle rect = shown(7).getKey("/Rect");
  // Item 1 of /Rect is the lower edge. Had the fill started from the object in the file, it would
  // have brought back 250 and undone the move without a word.
  EXPECT_EQ(rect.getArrayItem(1).getNumericValue(), 10);
  EXPECT_GT(formfix::draw(doc).dark_in(20, 10, 120, 30), 10);
  // The old place must be blank, which shows that the widget moved and was not drawn twice.
  EXPECT_EQ(formfix::draw(doc).dark_in(20, 250, 120, 270), 0);
}

TEST_F(Fill, NoObjectIsAddedToTheDocumentsQpdf) {
  // Both counts are taken before the first edit. New objects belong in the model's minted list;
  // one added to the QPDF would outlive an undo and show up here.
  const int count = doc.qpdf->getObjectCount();
  const size_t all = doc.qpdf->getAllObjects().size();
  ASSERT_TRUE(pdfform::fill_field(doc, "name", "Alice").ok);
  ASSERT_TRUE(pdfform::set_checkbox(doc, "agree", true).ok);
  ASSERT_TRUE(pdfform::toggle_checkbox(doc, "agree").ok);
  ASSERT_TRUE(pdfform::set_radio(doc, "choice", 0).ok);
  ASSERT_TRUE(pdfform::select_list_option(doc, "colours", {1, 3}).ok);
  ASSERT_TRUE(pdfform::push_button(doc, "reset").ok);
  // Drawing and reading are included because they also go through the document and must leave its
  // object table alone.
  formfix::draw(doc);
  pdfform::read(doc);
  EXPECT_EQ(doc.qpdf->getObjectCount(), count);
  EXPECT_EQ(doc.qpdf->getAllObjects().size(), all);
  // And every minted reference of an override names a minted object, never a file object.
  for (const auto& [id, ovr] : doc.model.overrides) {
    (void)id;
    // Finds references by their " 0 R" ending, then walks back to the space before the number. In
    // "/Yes 12 0 R", at is the space after 12 and start is the 1. At the very start of the text
    // rfind finds nothing and the sum wraps to 0. The override text must keep a space before the
    // number, since stoi would throw on "[12".
    for (size_t at = ovr.text.find(" 0 R"); at != std::string::npos; at = ovr.text.find(" 0 R", at + 1)) {
      const size_t start = ovr.text.rfind(' ', at - 1) + 1;
      const int number = std::stoi(ovr.text.substr(start, at - start));
      // Numbers up to base_object_count belong to the opened file. A higher one has to resolve to
      // a live minted object, or the reference would dangle when drawn or saved.
      if (number > doc.base_object_count) {
        EXPECT_NE(doc.live_minted(number), nullptr) << number;
      }
    }
  }
}

TEST_F(Fill, DrawnBeforeSavingAndSaved) {
  // The list box already has dark pixels before the edit, so its area is compared with this first
  // count and not with a fixed number.
  const int blank = formfix::draw(doc).dark_in(150, 130, 250, 180);
  ASSERT_TRUE(pdfform::fill_field(doc, "name", "Wide text here").ok);
  ASSERT_TRUE(pdfform::select_list_option(doc, "colours", {0}).ok);
  const formfix::Picture shown_now = formfix::draw(doc);
  EXPECT_GT(shown_now.dark_in(20, 250, 120, 270), 20);
  EXPECT_GT(shown_now.dark_in(150, 130, 250, 180), blank);
  const pdfm::SaveResult saved = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(saved.ok) << saved.message;
  pdfm::Doc reopened;
  formfix::open_bytes(reopened, saved.bytes);
  EXPECT_EQ(field(pdfform::read(reopened), "name").value, "Wide text here");
  const formfix::Picture shown_saved = formfix::draw(reopened);
  // Compares the whole page pixel by pixel. The view before saving and the saved file must
  // therefore agree in fonts, positions and colours, not just in the two areas counted above.
  EXPECT_EQ(shown_saved.rgba, shown_now.rgba);
}

TEST(PageOnly, WidgetThatOnlyItsPageListsIsReadAndFilled) {
  pdfm::Doc doc;
  // /Fields is empty, so the widget can be found only through the page's annotations. The form has
  // no /DR either, and size 0 in /DA asks for an automatic font size.
  formfix::open_bytes(doc, form_pdf("<< /Fields [ ] /DA (/Helv 0 Tf 0 g) >>", "6 0 R",
                                    {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (lost) /Rect [ 10 10 110 30 ] >>"}));
  pdfform::Forms forms = pdfform::read(doc);
  const pdfform::Field& lost = field(forms, "lost");
  EXPECT_TRUE(lost.from_pages);
  EXPECT_TRUE(lost.fillable);
  ASSERT_EQ(forms.notes.size(), 1u);
  // rfind with position 0 is a test for the start of the string, so the remaining words of the
  // note are free to change.
  EXPECT_EQ(forms.notes[0].rfind("1 widget annotation(s) are not reachable", 0), 0u);
  ASSERT_EQ(forms.std14.size(), 1u);  // /Helv stands in for the missing /DR
  const int count = doc.qpdf->getObjectCount();
  ASSERT_TRUE(pdfform::fill_field(doc, "lost", "found").ok);
  // Reads the form again, since the Forms taken above predates the fill.
  EXPECT_EQ(field(pdfform::read(doc), "lost").value, "found");
  EXPECT_GT(formfix::draw(doc).dark_in(10, 10, 110, 30), 10);
  // A field found through its page, drawn with a font that the file lacks, must still add nothing
  // to the document's own QPDF.
  EXPECT_EQ(doc.qpdf->getObjectCount(), count);
}

}  // namespace
