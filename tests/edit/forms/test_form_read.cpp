// Reading the form model: document facts and notes, the field tree with inherited attributes,
// widgets, options, widgets that only the pages list, and the fill restrictions with the /DA
// font they resolve.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit/forms/da_font.h"
#include "edit/forms/form_read.h"
#include "form_fixture.h"

namespace {

using formfix::field;
using formfix::form_pdf;
using pdfform::FieldKind;

// The document is gone when this returns, so it suits tests that look at the model alone. Tests
// that go on to use the document open their own.
pdfform::Forms read_bytes(const std::string& bytes) {
  pdfm::Doc doc;
  formfix::open_bytes(doc, bytes);
  return pdfform::read(doc);
}

// An AcroForm over `fields` (its /Fields), with /DR holding Helvetica as object 6.
std::string helv_form(const std::string& fields, const std::string& annots, std::vector<std::string> extra) {
  // The font takes number 6, so the first object a caller passes is 7 and the rest follow in
  // order. Adding an object in the middle of a list shifts the later numbers and the references to
  // them.
  extra.insert(extra.begin(), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return form_pdf("<< /Fields [ " + fields + " ] /DR << /Font << /Helv 6 0 R >> >> >>", annots, extra);
}

TEST(FormRead, StandardFormFieldsKindsAndJudgement) {
  pdfm::Doc doc;
  formfix::open_bytes(doc, formfix::standard_form());
  // The document is opened here with the shared form, whose eight fields are looked up by name
  // below.
  const pdfform::Forms forms = pdfform::read(doc);
  EXPECT_TRUE(forms.acro_form);
  EXPECT_EQ(forms.da, "/Helv 0 Tf 0 g");
  EXPECT_TRUE(forms.has_dr);
  EXPECT_TRUE(forms.notes.empty());
  ASSERT_EQ(forms.fields.size(), 8u);

  const pdfform::Field& name = field(forms, "name");
  EXPECT_EQ(name.kind, FieldKind::Text);
  EXPECT_EQ(name.value, "Bob");
  EXPECT_TRUE(name.has_value);
  EXPECT_EQ(name.object, QPDFObjGen(7, 0));
  ASSERT_EQ(name.widgets.size(), 1u);
  // merged is 1 where field and widget are one dictionary, here object 7, and 0 where the widget
  // is a kid with an object of its own, as with the radio buttons below.
  EXPECT_EQ(name.widgets[0].merged, 1);
  // The page number counts from 1 and the page index from 0.
  EXPECT_EQ(name.widgets[0].page_number, 1);
  EXPECT_EQ(name.widgets[0].page_index, 0);
  EXPECT_TRUE(name.fillable);

  const pdfform::Field& choice = field(forms, "choice");
  EXPECT_EQ(choice.kind, FieldKind::Radio);
  ASSERT_EQ(choice.widgets.size(), 3u);
  EXPECT_EQ(choice.widgets[2].merged, 0);
  EXPECT_EQ(choice.widgets[2].object, QPDFObjGen(12, 0));
  EXPECT_TRUE(choice.fillable);

  EXPECT_EQ(field(forms, "agree").kind, FieldKind::Checkbox);
  EXPECT_TRUE(field(forms, "agree").fillable);
  // A field without a value can still be filled.
  EXPECT_FALSE(field(forms, "agree").has_value);
  const pdfform::Field& colours = field(forms, "colours");
  EXPECT_EQ(colours.kind, FieldKind::List);
  EXPECT_TRUE(colours.multi_select);
  EXPECT_EQ(colours.option_labels.size(), 4u);
  EXPECT_TRUE(colours.fillable);
  EXPECT_EQ(field(forms, "reset").action, "/ResetForm");
  EXPECT_TRUE(field(forms, "reset").fillable);
  // The field stays in the list with its kind; the refusal gives the reason why it cannot be
  // filled.
  EXPECT_EQ(field(forms, "combo").refusal, "combo (drop-down) choice fields are not wired yet");
  EXPECT_EQ(field(forms, "locked").refusal, "the field is /Ff ReadOnly");
  EXPECT_TRUE(field(forms, "code").comb);
  EXPECT_EQ(field(forms, "code").max_len, 5);
  // The same string as the form's /DA, which was checked above.
  EXPECT_EQ(field(forms, "code").da, "/Helv 0 Tf 0 g");
  EXPECT_TRUE(forms.std14.empty());  // /Helv is in /DR
}

TEST(FormRead, DocumentFactsAndNotes) {
  const pdfform::Forms forms = read_bytes(form_pdf(
      "<< /Fields [ ] /NeedAppearances true /XFA [ (x) ] /CO [ 1 0 R ] /Q 2 /SigFlags 3 /DA (/Helv 9 Tf) >>", "", {}));
  EXPECT_FALSE(forms.acro_form);  // an empty /Fields
  EXPECT_TRUE(forms.need_appearances);
  // /XFA is an array here, and its presence is enough.
  EXPECT_TRUE(forms.xfa);
  EXPECT_TRUE(forms.calc_order);
  EXPECT_EQ(forms.q, 2);
  EXPECT_EQ(forms.sig_flags, 3);
  // /XFA, /NeedAppearances and /CO each add a note, in this order. /Q and /SigFlags are carried as
  // numbers and add none.
  ASSERT_EQ(forms.notes.size(), 3u);
  // rfind with position 0 can match at the start alone, so this tests the beginning of the note
  // and leaves the rest of its wording free.
  EXPECT_EQ(forms.notes[0].rfind("the document carries an /XFA form", 0), 0u);
  EXPECT_EQ(forms.notes[1].rfind("/NeedAppearances is true", 0), 0u);
  EXPECT_EQ(forms.notes[2].rfind("/CO names a calculation order", 0), 0u);
}

TEST(FormRead, TreeNodesWidgetsAndClassification) {
  const pdfform::Forms forms = read_bytes(helv_form(
      "7 0 R 8 0 R 9 0 R 10 0 R 11 0 R", "",
      {
          // 7: two unnamed widget kids; 8: named and unnamed kids; 9-11: /Ff classes.
          "<< /T (p) /FT /Btn /Kids [ << /Subtype /Widget /Rect [ 100 200 50 20 ] /MK << /R -90 >> "
          "/AP << /N << /Off 1 0 R /On 1 0 R /Yes 1 0 R >> >> /AS /On >> "
          "<< /Subtype /Widget /Rect [ 0 0 1 ] /MK << /R 450 >> /F 32 >> ] >>",
          "<< /T (mixed) /FT /Tx /Kids [ << /T (kid) >> << /Subtype /Widget /Rect [ 0 0 (x) 1 ] >> ] >>",
          "<< /T (push) /FT /Btn /Ff 98304 /Rect [ 0 0 1 1 ] >>",
          "<< /T (radio) /FT /Btn /Ff 32768 /Rect [ 0 0 1 1 ] /V /Yes >>",
          "<< /FT /Tx /Rect [ 0 0 1 1 ] >>",
      }));
  const pdfform::Field& p = field(forms, "p");
  ASSERT_EQ(p.widgets.size(), 2u);
  const pdfform::Widget& w0 = p.widgets[0];
  EXPECT_EQ(w0.merged, 0);
  EXPECT_TRUE(w0.has_rect);
  // The file gives the corners as 100 200 50 20. The model puts the smaller x and y first, so code
  // using the rectangle can rely on that order.
  EXPECT_EQ(w0.rect, (std::array<double, 4>{50, 20, 100, 200}));
  // Rotations are brought into the range from 0 up to 360: -90 becomes 270, and the 450 of the
  // second widget becomes 90.
  EXPECT_EQ(w0.rotation, 270);
  EXPECT_TRUE(w0.has_off);
  EXPECT_EQ(w0.on_state, "/On");
  // /N holds /On and /Yes besides /Off, two ON states on one widget. That is what gets the whole
  // field refused below.
  EXPECT_TRUE(w0.many_on);
  EXPECT_EQ(w0.as_state, "/On");
  // Three numbers make no rectangle, but the widget itself is kept in the list.
  EXPECT_FALSE(p.widgets[1].has_rect);
  EXPECT_EQ(p.widgets[1].rotation, 90);
  EXPECT_TRUE(p.widgets[1].hidden);
  EXPECT_EQ(p.refusal, "a widget's /AP /N offers more than one ON state (a radio group in disguise)");

  // A name that merely groups other fields must not turn up as a field, even with an unnamed
  // widget among its kids.
  EXPECT_EQ(forms.field_named("mixed"), nullptr);  // has a named kid: not a field itself
  // This kid states neither /Subtype nor /Rect and still gets a widget record.
  EXPECT_FALSE(field(forms, "mixed.kid").widgets.empty());
  // 98304 is 65536 + 32768, so the push button and the radio flag are both set; the push button is
  // tested first or wins. The next field has 32768 alone and is a radio button.
  EXPECT_EQ(field(forms, "push").kind, FieldKind::Pushbutton);
  EXPECT_EQ(field(forms, "push").refusal, "the button declares no action (/A), so there is nothing to run");
  const pdfform::Field& radio = field(forms, "radio");
  EXPECT_EQ(radio.kind, FieldKind::Radio);
  // A value that is a name keeps its slash, unlike the text value "Bob" of the standard form.
  EXPECT_EQ(radio.value, "/Yes");
  EXPECT_TRUE(radio.has_value);
  EXPECT_EQ(field(forms, "").kind, FieldKind::Text);  // a top-level entry without /T
}

TEST(FormRead, RectanglesThatAreNotFourFiniteNumbers) {
  // A 1 with 400 zeros is beyond the largest double, about 1.8e308, so it cannot become a finite
  // coordinate. The trailing .0 makes it a real number instead of an integer.
  const std::string huge = "1" + std::string(400, '0') + ".0";
  for (const std::string& rect : {std::string("[ 1 2 3 ]"), std::string("[ 1 2 (3) 4 ]"), "[ 0 0 " + huge + " 4 ]"}) {
    const pdfform::Forms forms = read_bytes(helv_form("7 0 R", "", {"<< /T (t) /FT /Tx /Rect " + rect + " >>"}));
    ASSERT_EQ(forms.fields.size(), 1u);
    // The widget is still recorded, so the index is valid. The field is refused because no other
    // widget offers a rectangle.
    EXPECT_FALSE(forms.fields[0].widgets[0].has_rect) << rect;
    EXPECT_EQ(forms.fields[0].refusal, "no widget of the field states a /Rect") << rect;
  }
}

TEST(FormRead, ChoiceOptionsAndSelection) {
  const pdfform::Forms forms = read_bytes(helv_form(
      "7 0 R 8 0 R 9 0 R", "",
      {
          "<< /T (a) /FT /Ch /Opt [ [ (a) (Apple) ] (b) [ (k) ] 5 ] /V (b) /TI 0 /Rect [ 0 0 9 9 ] >>",
          "<< /T (b) /FT /Ch /Opt [ (x) (y) (z) ] /I [ 2 2 0 9 ] /V (y) /TI 3 /Rect [ 0 0 9 9 ] >>",
          "<< /T (c) /FT /Ch /Ff 2097152 /Opt [ (x) (y) (z) ] /V [ (z) (q) (x) ] /TI 2 /Rect [ 0 0 9 9 ] >>",
      }));
  const pdfform::Field& a = field(forms, "a");
  // In a pair the first string is the value and the second the label; a single string serves as
  // both. The 5 is no text but keeps an empty place, since leaving it out would shift the index of
  // whatever came after it.
  EXPECT_EQ(a.option_labels, (std::vector<std::string>{"Apple", "b", "k", ""}));
  EXPECT_EQ(a.option_values, (std::vector<std::string>{"a", "b", "k", ""}));
  // /V names the value "b", which is option 1.
  EXPECT_EQ(a.selected, (std::vector<int32_t>{1}));
  EXPECT_EQ(a.top_index, 0);
  const pdfform::Field& b = field(forms, "b");
  // From /I [ 2 2 0 9 ] the repeat and the 9, which is past the three options, are dropped and the
  // rest is sorted. /V says y, option 1, but does not count where /I is present.
  EXPECT_EQ(b.selected, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(b.top_index, 0);  // /TI equal to the option count
  const pdfform::Field& c = field(forms, "c");
  EXPECT_TRUE(c.multi_select);
  // z is option 2, q is no option and x is option 0. The result is in index order, not in the
  // order of /V.
  EXPECT_EQ(c.selected, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(c.top_index, 2);
}

TEST(FormRead, WidgetsOnlyThePagesList) {
  // 7: a text widget of its own; 8, 9: kids of 10 (no /T of their own); 11: named like 7 but a
  // check box; 12: no /FT anywhere; 13: a /Parent loop; 7 listed twice.
  const pdfform::Forms forms = read_bytes(helv_form(
      "", "7 0 R 8 0 R 9 0 R 11 0 R 12 0 R 13 0 R 7 0 R",
      {
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [ 0 0 50 20 ] /DA (/Helv 9 Tf) >>",
          "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [ 0 30 10 40 ] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [ 20 30 30 40 ] >>",
          "<< /FT /Btn /T (g) /Kids [ 8 0 R 9 0 R ] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (a) /Rect [ 0 50 10 60 ] >>",
          "<< /Type /Annot /Subtype /Widget /T (nofield) /Rect [ 0 0 1 1 ] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 14 0 R /Rect [ 0 0 1 1 ] >>",
          "<< /FT /Tx /Parent 13 0 R /T (loop) >>",
      }));
  // /Fields is empty, yet the widgets found on the pages supply fields.
  EXPECT_TRUE(forms.acro_form);
  ASSERT_EQ(forms.notes.size(), 1u);
  // Counted are 7, 8, 9, 11 and 13. 12 has no field type to go by, and the second listing of 7
  // adds nothing.
  EXPECT_EQ(forms.notes[0].rfind("5 widget annotation(s) are not reachable from /AcroForm /Fields", 0), 0u);
  const pdfform::Field& a = field(forms, "a");
  EXPECT_EQ(a.kind, FieldKind::Text);
  EXPECT_TRUE(a.from_pages);
  // One widget, although the page lists object 7 twice.
  ASSERT_EQ(a.widgets.size(), 1u);
  EXPECT_EQ(a.widgets[0].merged, 1);
  EXPECT_EQ(a.widgets[0].page_number, 1);
  EXPECT_TRUE(a.fillable);
  const pdfform::Field& g = field(forms, "g");
  // Both widgets lead up to object 10 through /Parent, so they form a single field with that
  // object as its own and not two nameless ones.
  EXPECT_EQ(g.object, QPDFObjGen(10, 0));
  ASSERT_EQ(g.widgets.size(), 2u);
  EXPECT_EQ(g.widgets[1].merged, 0);
  int named_a = 0;
  // The comparison adds 0 or 1. Text and check box differ in /FT, so sharing a name does not make
  // them one field.
  for (const pdfform::Field& f : forms.fields) named_a += f.name == "a";
  EXPECT_EQ(named_a, 2);  // the check box named "a" is a field of its own
  EXPECT_EQ(forms.field_named("nofield"), nullptr);
  // 13 and 14 name each other as /Parent. The climb has to end by itself, and type and name still
  // come from 14.
  EXPECT_EQ(field(forms, "loop").widgets.size(), 1u);
}

// Field trees one level deeper than usual:
//   7 radio "r": kids 8 (no /T, holding widgets 9, 10) and 11 (a widget).
//   12 radio "g": widgets 13, 14 carry /T (g) and no /Parent.
//   15 signature "sig": kid 16 (no /T) holds widget 17.
//   18 "outer" with an unnamed kid 19 holding field 20 "inner" (widget 21).
//   22 "veg", not in /Fields, whose widgets 23 and 24 are.
//   25 a text field whose widget names page 3 in /P but no page lists it.
std::string nested_trees() {
  // The %s is a mark that the lambda below replaces; no printf formatting is involved.
  const std::string on = " /AP << /N << /%s 1 0 R /Off 1 0 R >> >>";
  auto state = [&](const char* s) {
    std::string t = on;
    // replace returns a reference to the local t, but a lambda without a stated return type
    // returns by value, so the caller gets a copy and not a dangling reference.
    return t.replace(t.find("%s"), 2, s);
  };
  // /Fields names widgets 23 and 24 in place of their field 22, and the page's list leaves out 25.
  // The tests below depend on both.
  return helv_form(
      "7 0 R 12 0 R 15 0 R 18 0 R 23 0 R 24 0 R 25 0 R",
      "9 0 R 10 0 R 11 0 R 13 0 R 14 0 R 17 0 R 21 0 R 23 0 R 24 0 R",
      {
          "<< /FT /Btn /Ff 49152 /T (r) /V /b /Kids [ 8 0 R 11 0 R ] >>",
          "<< /Parent 7 0 R /Kids [ 9 0 R 10 0 R ] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [ 0 0 9 9 ] /AS /Off" + state("a") + " >>",
          "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [ 10 0 19 9 ] /AS /b" + state("b") + " >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [ 20 0 29 9 ] /AS /Off" + state("c") + " >>",
          "<< /FT /Btn /Ff 49152 /T (g) /Kids [ 13 0 R 14 0 R ] >>",
          "<< /Type /Annot /Subtype /Widget /T (g) /Rect [ 0 20 9 29 ]" + state("x") + " >>",
          "<< /Type /Annot /Subtype /Widget /T (g) /Rect [ 10 20 19 29 ]" + state("y") + " >>",
          "<< /FT /Sig /T (sig) /Kids [ 16 0 R ] >>",
          "<< /Parent 15 0 R /Kids [ 17 0 R ] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 16 0 R /Rect [ 0 40 90 60 ] >>",
          "<< /T (outer) /Kids [ 19 0 R ] >>",
          "<< /Parent 18 0 R /Kids [ 20 0 R ] >>",
          "<< /FT /Tx /T (inner) /Parent 19 0 R /Kids [ 21 0 R ] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [ 0 70 90 90 ] >>",
          "<< /FT /Btn /Ff 49152 /T (veg) >>",
          "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /Rect [ 0 100 9 109 ]" + state("0") + " >>",
          "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /Rect [ 10 100 19 109 ]" + state("1") + " >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nowhere) /Rect [ 0 0 9 9 ] /P 3 0 R >>",
      });
}

// Read as qpdf reads them: the widgets of a kid without a name belong to the field above, a
// widget that names no /Parent is its lister's whatever its /T, and /Fields listing the widgets
// of a field it leaves out gives that field.
TEST(FormRead, FieldTreesNestedOneLevelMore) {
  const pdfform::Forms forms = read_bytes(nested_trees());
  // Gives the object numbers in widget order, so the checks cover which widgets belong to a field
  // and also their sequence.
  auto objects = [](const pdfform::Field& f) {
    std::vector<int> out;
    for (const pdfform::Widget& w : f.widgets) out.push_back(w.object.getObj());
    return out;
  };
  const pdfform::Field& r = field(forms, "r");
  EXPECT_EQ(r.kind, FieldKind::Radio);
  // 9 and 10 come through the nameless kid 8 and stand before 11, as in the tree. Had 8 been taken
  // for a field of its own, r would be left with 11.
  EXPECT_EQ(objects(r), (std::vector<int>{9, 10, 11}));
  EXPECT_EQ(r.widgets[1].on_state, "/b");
  const pdfform::Field& g = field(forms, "g");
  EXPECT_EQ(objects(g), (std::vector<int>{13, 14}));
  // The widgets repeat the /T of the field that lists them. Joining it on would split g into two
  // fields called g.g.
  EXPECT_EQ(forms.field_named("g.g"), nullptr);
  const pdfform::Field& sig = field(forms, "sig");
  EXPECT_EQ(sig.kind, FieldKind::Signature);
  EXPECT_EQ(objects(sig), (std::vector<int>{17}));
  // The nameless 19 lies between, so looking for a /T in the direct kids alone would take outer
  // for a field.
  EXPECT_EQ(forms.field_named("outer"), nullptr);
  EXPECT_EQ(objects(field(forms, "outer.inner")), (std::vector<int>{21}));
  const pdfform::Field& veg = field(forms, "veg");
  // The field is object 22, reached upwards from its widgets, since /Fields does not list it.
  EXPECT_EQ(veg.object, QPDFObjGen(22, 0));
  EXPECT_EQ(veg.kind, FieldKind::Radio);
  EXPECT_EQ(objects(veg), (std::vector<int>{23, 24}));
  EXPECT_TRUE(forms.notes.empty());  // listed in /Fields: not widgets the form cannot reach
  // 0 stands for no page: /P alone does not place a widget, the page has to list it.
  EXPECT_EQ(field(forms, "nowhere").widgets.at(0).page_number, 0);
  // r, g, sig, outer.inner, veg and nowhere.
  EXPECT_EQ(forms.fields.size(), 6u);
}

// A widget read alone, up its /Parent chain, reads as the field list reads it; where the chain
// does not plainly lead to /Fields and back, or the field is large, it is left to the list.
TEST(FormRead, AWidgetReadAloneAsTheFieldListReadsIt) {
  pdfm::Doc doc;
  formfix::open_bytes(doc, nested_trees());
  const pdfform::Forms list = pdfform::read_fields(doc);
  pdfform::FieldLinks links;  // met by one widget, used by the next
  std::vector<int> alone, left;
  for (const pdfform::Field& f : list.fields)
    for (const pdfform::Widget& w : f.widgets) {
      // Gives nothing where the widget cannot be read alone. Where it can, the result must equal
      // what the list holds for the same widget, because either way may be used to draw it.
      const std::optional<std::string> one = formfix::read_alone_as(doc, w, links);
      (one ? alone : left).push_back(w.object.getObj());
      if (one) {
        EXPECT_EQ(*one, formfix::drawn_as(f, w));
      }
    }
  // 23 and 24 are in neither vector, so the list from read_fields, unlike the one from read above,
  // has no widgets for veg.
  EXPECT_EQ(alone, (std::vector<int>{9, 10, 11, 17, 21, 25}));
  EXPECT_EQ(left, (std::vector<int>{13, 14}));  // no /Parent, and /Fields lists their field

  // A parent whose /Kids leave the widget out, and a field of more widgets than are read alone.
  std::string many;
  // Sixteen direct widgets and object 10 make 17 in the field, which is over the limit for reading
  // alone.
  for (int i = 0; i < 16; ++i) many += "<< /Subtype /Widget /Parent 8 0 R /Rect [ 0 0 9 9 ] >> ";
  pdfm::Doc odd;
  // Kept apart from the links above: the two documents use the same object numbers for different
  // objects.
  pdfform::FieldLinks odd_links;
  formfix::open_bytes(odd, helv_form("7 0 R 8 0 R", "9 0 R 10 0 R",
                                     {"<< /FT /Tx /T (a) /Kids [ ] >>",
                                      "<< /FT /Tx /T (b) /Kids [ 10 0 R " + many + "] >>",
                                      "<< /Subtype /Widget /Parent 7 0 R /Rect [ 0 0 9 9 ] >>",
                                      "<< /Subtype /Widget /Parent 8 0 R /Rect [ 0 0 9 9 ] >>"}));
  // Widget 9 names 7 as its parent, but the /Kids of 7 are empty. The way up has to be confirmed
  // by the way down.
  EXPECT_FALSE(pdfform::read_widget_field(odd, odd.qpdf->getObject(9, 0), odd_links));
  EXPECT_FALSE(pdfform::read_widget_field(odd, odd.qpdf->getObject(10, 0), odd_links));
}

// The page lists a complete text field, but without an /AcroForm no field is made from the pages.
TEST(FormRead, NoAcroFormMeansNoFields) {
  const pdfform::Forms forms = read_bytes(
      form_pdf("", "6 0 R", {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [ 0 0 50 20 ] >>"}));
  EXPECT_FALSE(forms.acro_form);
  EXPECT_TRUE(forms.fields.empty());
}

TEST(FormRestrictions, DaFontsAndRefusals) {
  // 6 Helvetica in /DR as /Helv, 7 a Type0 font in /DR as /CID.
  const pdfform::Forms forms = read_bytes(form_pdf(
      "<< /Fields [ 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R ] "
      "/DR << /Font << /Helv 6 0 R /CID 7 0 R >> >> >>",
      "",
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /X >>",
          "<< /T (std) /FT /Tx /DA (/TiRo 0 Tf 0 g) /Rect [ 0 0 9 9 ] >>",
          "<< /T (lower) /FT /Tx /DA (/helv 0 Tf 0 g) /Rect [ 0 0 9 9 ] >>",
          "<< /T (nofont) /FT /Tx /DA (0 g) /Rect [ 0 0 9 9 ] >>",
          "<< /T (cid) /FT /Tx /DA (/CID 9 Tf) /Rect [ 0 0 9 9 ] >>",
          "<< /T (pw) /FT /Tx /Ff 8193 /DA (/Helv 9 Tf) /Rect [ 0 0 9 9 ] >>",
          "<< /T (twoon) /FT /Btn /Kids [ << /Subtype /Widget /AP << /N << /Yes 1 0 R /Off 1 0 R >> >> >> "
          "<< /Subtype /Widget /AP << /N << /On 1 0 R >> >> >> ] >>",
          "<< /T (streamap) /FT /Btn /AP << /N 18 0 R >> >>",
          "<< /T (js) /FT /Btn /Ff 65536 /Rect [ 0 0 9 9 ] /A << /S /JavaScript >> >>",
          "<< /T (ro) /FT /Btn /Ff 65537 /Rect [ 0 0 9 9 ] /A << /S /ResetForm >> >>",
          "<< /T (sig) /FT /Sig /Rect [ 0 0 9 9 ] >>",
          testpdf::stream_obj("", ""),
      }));
  const pdfform::Field& std14 = field(forms, "std");
  // The font is in no resources, but /TiRo is a known short name for a standard face. The field
  // can be filled, and the substitution is put on record in std14.
  EXPECT_TRUE(std14.fillable);
  // None of the other fields adds an entry, so a refused font is not reported as a substituted
  // one.
  ASSERT_EQ(forms.std14.size(), 1u);
  EXPECT_EQ(forms.std14[0],
            "field \"std\": the /DA names /TiRo, which is in neither /AcroForm /DR /Font nor the widget's appearance "
            "resources; it is filled with the standard Times-Roman face, the way Acrobat and Preview resolve it.");
  // The short names are matched by case, so /helv finds neither the /Helv in /DR nor a standard
  // face.
  EXPECT_EQ(field(forms, "lower").refusal,
            "the /DA font /helv is in neither /AcroForm /DR /Font nor the widget's current appearance resources");
  EXPECT_EQ(field(forms, "nofont").refusal,
            "the /DA font (none named) is in neither /AcroForm /DR /Font nor the widget's current appearance resources");
  EXPECT_EQ(field(forms, "cid").refusal, "the /DA names a composite (/Type0) or /Type3 font, which is out of phase 1");
  // 8193 is odd, so the lowest flag is set, and that flag is ReadOnly.
  EXPECT_EQ(field(forms, "pw").refusal, "the field is /Ff ReadOnly");
  // Each widget offers one ON state, /Yes and /On, so this is not the case of one widget with
  // several. Setting a single value could not switch both on.
  EXPECT_EQ(field(forms, "twoon").refusal,
            "the field's widgets state different ON appearances (an unflagged radio group)");
  // /N is the stream object 18, so it has no states to choose from, and without a rectangle there
  // is no size for a new appearance.
  EXPECT_EQ(field(forms, "streamap").refusal,
            "the widget's /AP /N is not a state dictionary and no widget states a /Rect to mint one in");
  EXPECT_EQ(field(forms, "js").refusal,
            "the button's action is /JavaScript; only /ResetForm is wired \xE2\x80\x94 JavaScript and the other "
            "action types are not executed, by design");
  // 65537 is 65536 + 1, a push button with ReadOnly set. ReadOnly protects a value and a push
  // button has none, so it does not stop the reset action.
  EXPECT_TRUE(field(forms, "ro").fillable);
  EXPECT_EQ(field(forms, "sig").refusal, "signature fields cannot be filled \xE2\x80\x94 signing is a separate feature");
}

TEST(FormRestrictions, DrDecidesBeforeWidgetResources) {
  // /DR's /F1 is a Type0 font; the widget's appearance resources hold a simple /F1.
  pdfm::Doc doc;
  // Both places define /F1, object 6 in /DR and object 7 in the widget's resources. The first one
  // found decides even if it cannot be used; the simple font behind it is not tried.
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 8 0 R ] /DR << /Font << /F1 6 0 R >> >> >>", "",
                                    {
                                        "<< /Type /Font /Subtype /Type0 /BaseFont /X >>",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                        "<< /T (t) /FT /Tx /DA (/F1 9 Tf) /Rect [ 0 0 9 9 ] /AP << /N 9 0 R >> >>",
                                        testpdf::stream_obj("/Resources << /Font << /F1 7 0 R >> >>", ""),
                                    }));
  const pdfform::Forms forms = pdfform::read(doc);
  EXPECT_EQ(field(forms, "t").refusal, "the /DA names a composite (/Type0) or /Type3 font, which is out of phase 1");
}

TEST(FormRestrictions, StandardFontsAndListPreparation) {
  // Symbol has its own built-in encoding, so no /Encoding is written. WinAnsiEncoding would assign
  // its codes to Latin letters that the font does not have.
  EXPECT_EQ(pdfform::standard_font_dict("Symbol"), "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
  EXPECT_EQ(pdfform::standard_font_dict("Helvetica"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(pdfform::standard_face_for("/Helvetica"), "Helvetica");
  // Full names and the short names from /DA strings both lead to a face; a name that is not known,
  // or is in the wrong case, gives an empty string.
  EXPECT_EQ(pdfform::standard_face_for("/HeBO"), "Helvetica-BoldOblique");
  EXPECT_EQ(pdfform::standard_face_for("/ZaDb"), "ZapfDingbats");
  EXPECT_EQ(pdfform::standard_face_for("/helv"), "");

  // /DR is object 7: the resources text is its reference.
  pdfm::Doc doc;
  formfix::open_bytes(doc, form_pdf("<< /Fields [ 8 0 R ] /DR 7 0 R >>", "",
                                    {
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                        "<< /Font << /Helv 6 0 R >> >>",
                                        "<< /T (l) /FT /Ch /Opt [ (a) ] /DA (/Helv 9 Tf) /Rect [ 0 0 9 9 ] >>",
                                    }));
  const pdfform::Forms forms = pdfform::read(doc);
  pdfform::FontPrep prep;
  std::string error;
  ASSERT_TRUE(pdfform::prepare_da_font(doc, field(forms, "l"), prep, error)) << error;
  // An indirect /DR is passed on as a reference and not written out, so the appearance shares the
  // document's resources.
  EXPECT_EQ(prep.resources, "7 0 R");
  EXPECT_EQ(prep.font_name, "/Helv");
  EXPECT_EQ(prep.size, 9);
  // A copy, so that one field can be tried with another /DA while the list stays const.
  pdfform::Field none = field(forms, "l");
  none.da = "0 g";
  EXPECT_FALSE(pdfform::prepare_da_font(doc, none, prep, error));
  // The failure is reported through error and the return value. The wording differs from the
  // refusal for a /DA without a font in the test above, so the two texts are not interchangeable.
  EXPECT_EQ(error, "the /DA names no font (no Tf operator)");
}

}  // namespace
