// The small pieces of the forms code: the field-tree walk and its bounds, the /DA font metrics
// and text helpers, the dictionary rewrite and override entry, on-state names, encoding into
// the font's codes and the /DA parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/forms/field_walk.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_model.h"
#include "edit/forms/form_text.h"
#include "form_fixture.h"
#include "pdf/model/session_refs.h"
#include "pdf/text/text_font.h"

namespace {

using pdfd::detail::FieldNode;

QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(text); }

// Gathers a copy of each visited node in visiting order, so a test can check nodes by index. The
// empty default resolver leaves the dictionaries as they stand.
std::vector<FieldNode> walk(QPDFObjectHandle acro, const pdfd::detail::FieldResolver& resolver = {}) {
  std::vector<FieldNode> out;
  pdfd::detail::walk_fields(acro, [&](const FieldNode& n) { out.push_back(n); }, resolver);
  return out;
}

// -- Field walk

TEST(FieldWalk, InheritsAttributesAndJoinsNames) {
  QPDFObjectHandle acro = parse(
      "<< /Fields [ << /T (a) /FT /Tx /DA (/Helv 9 Tf) /Ff 4096 /Q 1 /MaxLen 7 /V (x) "
      "/Kids [ << /T (b) /Kids [ << /Subtype /Widget /Rect [ 0 0 1 1 ] >> ] >> << /T () /V (own) /Ff 2 >> ] >> "
      "<< /Rect [ 0 0 1 1 ] >> ] >>");
  std::vector<FieldNode> nodes = walk(acro);
  // The order is parent before kids: a, a.b, the unnamed widget under a.b, the second kid of a,
  // then the second top-level entry. The checks below index into it, so a wrong count has to stop
  // the test here.
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].full_name, "a");
  EXPECT_TRUE(nodes[0].has_named_kid);
  EXPECT_FALSE(nodes[0].is_widget);  // /Kids is an array
  EXPECT_EQ(nodes[1].full_name, "a.b");
  EXPECT_EQ(nodes[1].ft, "/Tx");
  EXPECT_EQ(nodes[1].da, "/Helv 9 Tf");
  EXPECT_EQ(nodes[1].ff, 4096);
  EXPECT_EQ(nodes[1].q, 1);
  EXPECT_EQ(nodes[1].max_len, 7);
  EXPECT_EQ(nodes[1].v.getUTF8Value(), "x");
  EXPECT_EQ(nodes[1].depth, 1);
  EXPECT_EQ(nodes[2].full_name, "a.b");  // unnamed widget kid
  EXPECT_FALSE(nodes[2].named);
  EXPECT_TRUE(nodes[2].is_widget);
  EXPECT_EQ(nodes[3].full_name, "a");  // empty /T keeps the parent's name
  // A kid's own /Ff replaces the inherited one and is not combined with it: 2, not 4096 + 2.
  EXPECT_EQ(nodes[3].ff, 2);
  EXPECT_EQ(nodes[3].v.getUTF8Value(), "own");
  EXPECT_TRUE(nodes[4].named);  // top level: named even without /T
  EXPECT_TRUE(nodes[4].is_widget);  // no /Kids, a /Rect array
  // -1 means that neither the node nor a parent states the key. The entry before it has /Q 1 and
  // /MaxLen 7, but siblings pass nothing on.
  EXPECT_EQ(nodes[4].q, -1);
  EXPECT_EQ(nodes[4].max_len, -1);
}

TEST(FieldWalk, BoundsDepthNodesEntriesAndRepeats) {
  QPDF q;
  q.emptyPDF();
  // A chain 40 levels deep: depth 0..32 visited.
  QPDFObjectHandle leaf = QPDFObjectHandle::newDictionary();
  // Built from the inside out, each round wrapping the chain so far in a new parent. After 40
  // rounds the innermost dictionary sits at depth 40, well below the last level visited.
  for (int i = 0; i < 40; ++i) {
    QPDFObjectHandle up = parse("<< /T (n) >>");
    up.replaceKey("/Kids", QPDFObjectHandle::newArray({leaf}));
    leaf = up;
  }
  QPDFObjectHandle deep = QPDFObjectHandle::newDictionary();
  deep.replaceKey("/Fields", QPDFObjectHandle::newArray({leaf}));
  EXPECT_EQ(walk(deep).size(), 33u);

  // 5000 entries: the first 4096.
  std::vector<QPDFObjectHandle> many(5000, parse("<< /T (x) >>"));
  QPDFObjectHandle wide = QPDFObjectHandle::newDictionary();
  wide.replaceKey("/Fields", QPDFObjectHandle::newArray(many));
  // The 5000 elements are handles to one direct dictionary, yet they count separately. The repeat
  // check must not take direct objects for duplicates, as they have no object number to tell them
  // apart.
  EXPECT_EQ(walk(wide).size(), 4096u);

  // 4096 entries of 10 kids: the walk stops at 20000 nodes.
  std::vector<QPDFObjectHandle> kids(10, parse("<< /T (k) >>"));
  QPDFObjectHandle parent = parse("<< /T (p) >>");
  parent.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  QPDFObjectHandle big = QPDFObjectHandle::newDictionary();
  big.replaceKey("/Fields", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(4096, parent)));
  // Each parent brings 11 nodes with its kids, so the tree would give 4096 * 11 = 45056. Neither
  // the entry bound nor the depth bound is met here; the node total runs out inside the 1819th
  // parent.
  EXPECT_EQ(walk(big).size(), 20000u);

  // An indirect node listed twice and a loop through /Kids are visited once.
  QPDFObjectHandle node = q.makeIndirectObject(parse("<< /T (loop) >>"));
  // The node is its own kid and is listed twice in /Fields, so three references lead to it.
  // Without a record of the visited objects the walk would go round until another bound stopped
  // it.
  node.replaceKey("/Kids", QPDFObjectHandle::newArray({node}));
  QPDFObjectHandle looped = QPDFObjectHandle::newDictionary();
  looped.replaceKey("/Fields", QPDFObjectHandle::newArray({node, node}));
  EXPECT_EQ(walk(looped).size(), 1u);

  // A /Fields that is no array and a form that is no dictionary give an empty walk, not an
  // exception.
  EXPECT_TRUE(walk(parse("<< /Fields 3 >>")).empty());
  EXPECT_TRUE(walk(parse("[ 1 ]")).empty());
  pdfd::detail::walk_fields(parse("<< /Fields [ << >> ] >>"), {});  // no visitor: nothing happens
}

TEST(FieldWalk, ResolverReplacesDictionariesButNotNamedKidTest) {
  QPDFObjectHandle acro = parse("<< /Fields [ << /T (a) /Kids [ << /T (b) >> ] >> ] >>");
  // The resolver sees the dictionary of a node before its attributes are read. Returning a
  // non-dictionary for "a" must fall back to the node itself, or its name and its /Kids would be
  // lost.
  const std::vector<FieldNode> nodes = walk(acro, [](QPDFObjectHandle h) {
    if (h.getKey("/T").getUTF8Value() == "b") return parse("<< /T (c) >>");
    return QPDFObjectHandle::newInteger(1);  // not a dictionary: the node itself
  });
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].full_name, "a");
  // The last part of the name comes from the replacement dictionary, the first from the unreplaced
  // parent.
  EXPECT_EQ(nodes[1].full_name, "a.c");
}

TEST(FieldWalk, Accessors) {
  // A value that is no dictionary reads like one without the key, so a lookup needs no type check
  // before it.
  EXPECT_TRUE(pdfd::dict_get(parse("[ 1 ]"), "/A").isNull());
  EXPECT_TRUE(pdfd::dict_get(parse("<< /B 1 >>"), "/A").isNull());
  EXPECT_EQ(pdfd::dict_get(parse("<< /A 2 >>"), "/A").getIntValue(), 2);
  EXPECT_EQ(pdfd::name_or_empty(parse("/Yes")), "/Yes");
  // Names keep their slash, and a string with the same letters does not pass for a name.
  EXPECT_EQ(pdfd::name_or_empty(parse("(Yes)")), "");
}

// -- Model records

TEST(FormModel, FieldNamedKindNamesAndResults) {
  pdfform::Forms forms;
  forms.fields.resize(3);
  forms.fields[0].name = "a";
  forms.fields[1].name = "";
  forms.fields[2].name = "a";
  forms.fields[2].ft = "second";
  // Of two fields with one name the first is found. The result points into forms.fields, so
  // resizing that vector afterwards would leave the pointer dangling.
  EXPECT_EQ(forms.field_named("a"), &forms.fields[0]);
  EXPECT_EQ(forms.field_named(""), &forms.fields[1]);
  // The comparison minds upper and lower case, and a name that is not there gives a null pointer
  // to check for.
  EXPECT_EQ(forms.field_named("A"), nullptr);
  EXPECT_STREQ(pdfform::kind_name(pdfform::FieldKind::Pushbutton), "pushbutton");
  // A value outside the enumeration still gets a printable name.
  EXPECT_STREQ(pdfform::kind_name(static_cast<pdfform::FieldKind>(42)), "unknown");
  const pdfform::FillResult none;
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.message.empty());
  const pdfform::FillResult r = pdfform::refused("x: y");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "pdf: x: y");
  EXPECT_EQ(pdfm::ref_string(12), "12 0 R");
}

TEST(FormModel, ListRowAtPoint) {
  pdfform::Field f;
  f.kind = pdfform::FieldKind::List;
  // With a size of 0 the row height has to come from elsewhere than the /DA, and rows must still
  // be found.
  f.da = "/Helv 0 Tf";
  f.option_labels.assign(10, "x");
  f.top_index = 2;
  pdfform::Widget w;
  w.has_rect = true;
  w.rect = {0, 600, 100, 700};
  // Rows count down from the top edge at 700, starting with top_index. The edge itself belongs to
  // row 2, a point 20 units lower lies in the next row, and 701 is outside the rectangle.
  EXPECT_EQ(f.list_row_at(w, 700), 2);
  EXPECT_EQ(f.list_row_at(w, 680), 3);
  EXPECT_EQ(f.list_row_at(w, 701), -1);
  f.top_index = 9;
  // The second visible row would be option 10, but the ten options end at index 9.
  EXPECT_EQ(f.list_row_at(w, 680), -1);
}

// -- Metrics and text

pdfform::FontMetrics metrics_of(const std::string& font) {
  // Starts from a fresh record, so values that the font does not supply show up as the defaults.
  pdfform::FontMetrics m;
  pdfform::load_font_metrics(parse(font), m);
  return m;
}

TEST(FormText, CodeMapTakesLowestSingleCharacterCode) {
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle font = parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [ 200 /A ] >> >>");
  // Maps code 201 (hex C9) to the two characters 0066 0069, "fi". The stream needs a QPDF to own
  // it, which is why it is added to the parsed dictionary afterwards.
  font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(
                                    &q, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                        "1 begincodespacerange <00> <FF> endcodespacerange "
                                        "1 beginbfchar <C9> <00660069> endbfchar endcmap end end"));
  pdfform::FontMetrics m;
  pdfform::load_font_metrics(font, m);
  ASSERT_TRUE(m.font);
  EXPECT_EQ(m.font->texts[201], "fi");
  // /Differences puts /A on code 200 as well as its usual 65; the lower of the two is kept.
  EXPECT_EQ(m.code_of.at('A'), 65);
  bool fi_mapped = false;
  // The map goes from character to code, so looking for 201 means going through the values. A code
  // that stands for two characters cannot be the code of a single one.
  for (const auto& [cp, code] : m.code_of) fi_mapped = fi_mapped || code == 201;
  EXPECT_FALSE(fi_mapped);
  EXPECT_EQ(m.ascent, 718);
}

TEST(FormText, DescriptorBoundsKeepDefaults) {
  // Ends inside the open descriptor, so each case below closes both dictionaries.
  const std::string head = "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor << ";
  pdfform::FontMetrics m = metrics_of(head + "/Ascent 1250 /Descent -200 >> >>");
  EXPECT_EQ(m.ascent, 718);
  // Ascent and descent are taken or refused together: the ascent of 1250 is out of bounds, so the
  // -200 beside it is dropped too and -207 stays.
  EXPECT_EQ(m.descent, -207);
  m = metrics_of(head + "/Ascent 800 /Descent -700 >> >>");
  EXPECT_EQ(m.ascent, 718);
  m = metrics_of(head + "/Ascent 0 /Descent -200 >> >>");
  EXPECT_EQ(m.ascent, 718);
  m = metrics_of(head + "/Ascent 900 /Descent -250 >> >>");
  EXPECT_EQ(m.ascent, 900);
  EXPECT_EQ(m.descent, -250);
}

TEST(FormText, Utf8WidthsLiteralsAndMaxLen) {
  // A marker value: decoding sets cp on success and must leave it alone on failure, which the
  // second 7 below checks.
  uint32_t cp = 7;
  EXPECT_EQ(pdfform::utf8_decode("\xC3\xA9", 0, cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
  cp = 7;
  // E2 announces three bytes and two are there. The return value is the number of bytes used, so a
  // loop over text has to step on by itself when it gets 0.
  EXPECT_EQ(pdfform::utf8_decode("\xE2\x82", 0, cp), 0u);
  EXPECT_EQ(cp, 7u);
  EXPECT_EQ(pdfform::utf8_decode("a", 1, cp), 0u);
  EXPECT_EQ(pdfform::utf8_decode("\xFF", 0, cp), 0u);

  pdfform::FontMetrics none;
  EXPECT_EQ(pdfform::text_width("", none), 0);
  // With no font loaded the two characters come to 1000, that is 500 apiece.
  EXPECT_EQ(pdfform::text_width("ab", none), 1000);

  // The explicit length takes the five bytes A, (, B, 07 and the newline. The control byte is
  // written with three octal digits, so a digit following it could not be read as part of the
  // escape.
  const std::string lit = pdfform::pdf_literal(std::string("A(B\x07\n", 5));
  EXPECT_EQ(lit, "(A\\(B\\007\\n)");
  EXPECT_EQ(lit.size(), 12u);
  // A bare carriage return inside a PDF literal reads back as a newline, so it has to be escaped.
  // The byte FF goes through unchanged.
  EXPECT_EQ(pdfform::pdf_literal("\r)\\\xFF"), "(\\r\\)\\\\\xFF)");

  pdfform::Field f;
  f.max_len = 3;
  std::string error;
  // The limit counts characters, not bytes: these are six bytes but three characters, which just
  // fits.
  EXPECT_TRUE(pdfform::check_max_len(f, "\xC3\xA9\xC3\xA9\xC3\xA9", error));
  EXPECT_FALSE(pdfform::check_max_len(f, "abcd", error));
  EXPECT_EQ(error, "the value is 4 characters and the field's /MaxLen is 3");
  EXPECT_FALSE(pdfform::check_max_len(f, "\x80\x80\x80\x80", error));  // stray bytes count one each
  f.max_len = 0;
  // A /MaxLen of 0 sets no limit.
  EXPECT_TRUE(pdfform::check_max_len(f, "abcdefgh", error));
}

// -- Dictionary rewrite, names and the override entry

TEST(FormEdit, RewriteKeepsSortedKeysThenReplacements) {
  QPDF q;
  q.emptyPDF();
  // Kept keys come first in sorted order, then the replacements in the order given, which is why
  // /V stands before /AS. The dropped /AP leaves no trace.
  EXPECT_EQ(pdfform::rewrite_dict_text(QPDFObjectHandle::parse(&q, "<< /Type /Annot /V (a) /AS /Off /AP 7 0 R >>", "t"),
                                       {{"/V", "(b)"}, {"/AS", "/On"}}, {"/AP"}),
            "<< /Type /Annot /V (b) /AS /On >>");
  // Anything but a dictionary counts as an empty one, and the replacements are still written.
  EXPECT_EQ(pdfform::rewrite_dict_text(parse("[ 1 ]"), {{"/V", "(x)"}}, {}), "<< /V (x) >>");
  EXPECT_EQ(pdfform::rewrite_dict_text(parse("1"), {}, {}), "<< >>");
  EXPECT_EQ(pdfform::rewrite_dict_text(parse("<< /Z 1 /A [ /x 2 << /K /L >> ] >>"), {}, {}),
            "<< /A [ /x 2 << /K /L >> ] /Z 1 >>");
  // Indirect values stay references.
  EXPECT_EQ(pdfform::rewrite_dict_text(QPDFObjectHandle::parse(&q, "<< /P 1 0 R /K [ 2 0 R ] >>", "t"), {}, {}),
            "<< /K [ 2 0 R ] /P 1 0 R >>");
}

TEST(FormEdit, NamesAreEscapedSoTheyReadBack) {
  // In a PDF name #20 is a space and #23 the # sign itself. Written back raw, the first key would
  // end at the space and the second would contain the start of another escape.
  QPDFObjectHandle d = parse("<< /a#20b 1 /c#23d 2 >>");
  const std::string text = pdfform::rewrite_dict_text(d, {}, {});
  EXPECT_EQ(text, "<< /a#20b 1 /c#23d 2 >>");
  QPDFObjectHandle back = parse(text);
  EXPECT_TRUE(back.hasKey("/a b"));
  EXPECT_TRUE(back.hasKey("/c#d"));
  EXPECT_EQ(pdfform::name_text("/Off"), "/Off");
  EXPECT_EQ(pdfform::name_text("/(x)"), "/#28x#29");
}

TEST(FormEdit, OverrideRecordsBeforeAndParsesAgainstTheDocument) {
  // Object 7 is the form's text field "name". Reading it through mapped_object gives the override
  // once one is committed, and the object from the file otherwise.
  pdfm::Doc doc;
  formfix::open_bytes(doc, formfix::standard_form());
  const QPDFObjGen ref(7, 0);
  pdfm::JournalEntry e = pdfform::override(doc, ref, "<< /T (x) /P 3 0 R >>", QPDFObjectHandle::newNull());
  EXPECT_EQ(e.kind, pdfm::JournalEntry::OverrideSet);
  EXPECT_FALSE(e.ovr_had_before);
  // What is recorded as the earlier state is the earlier override, not the object in the file.
  // There is none yet, so it is null.
  EXPECT_TRUE(e.ovr_before.parsed.isNull());
  ASSERT_TRUE(e.ovr_after.parsed.isDictionary());
  EXPECT_TRUE(e.ovr_after.parsed.getKey("/P").isDictionary());  // the document's page
  pdfm::JournalStep step;
  step.label = "t";
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
  EXPECT_EQ(doc.mapped_object(doc.qpdf->getObject(ref)).getKey("/T").getUTF8Value(), "x");

  // This entry is not committed, so the undo below takes back the first step and not this one.
  pdfm::JournalEntry second = pdfform::override(doc, ref, "<< /T (", QPDFObjectHandle::newNull());
  EXPECT_TRUE(second.ovr_had_before);
  EXPECT_EQ(second.ovr_before.text, "<< /T (x) /P 3 0 R >>");
  EXPECT_EQ(second.ovr_after.text, "<< /T (");
  EXPECT_TRUE(second.ovr_after.parsed.isNull());  // recorded although it does not parse

  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.overrides.empty());  // no earlier override: undo erases it
  EXPECT_EQ(doc.mapped_object(doc.qpdf->getObject(ref)).getKey("/T").getUTF8Value(), "name");
}

TEST(FormEdit, MintedReferencesSurviveParseAndRewrite) {
  pdfm::Doc doc;
  formfix::open_bytes(doc, formfix::standard_form());
  // Taken before the parse, so that any object qpdf adds while reading the unknown numbers shows
  // in the comparison at the end.
  const int count = doc.qpdf->getObjectCount();
  // A number above the document's own objects, with nothing behind it in qpdf. Read as a plain
  // null, it would make /Off and /Yes vanish from the dictionary when it is rewritten.
  const std::string minted = std::to_string(doc.base_object_count + 1) + " 0 R";
  const std::string text = "<< /AP << /N << /Off " + minted + " /Yes " + minted + " >> >> /P 3 0 R /S (9 9 R) >>";
  pdfm::JournalEntry e = pdfform::override(doc, QPDFObjGen(8, 0), text, QPDFObjectHandle::newNull());
  QPDFObjectHandle n = e.ovr_after.parsed.getKey("/AP").getKey("/N");
  ASSERT_TRUE(n.isDictionary());
  EXPECT_FALSE(n.getKey("/Yes").isNull());  // the reference stands, as a marker
  EXPECT_EQ(e.ovr_after.parsed.getKey("/S").getStringValue(), "9 9 R");
  // The keys of the text are already sorted at each level, so an unchanged dictionary has to come
  // back letter for letter.
  EXPECT_EQ(pdfform::rewrite_dict_text(e.ovr_after.parsed, {}, {}), text);
  EXPECT_EQ(doc.qpdf->getObjectCount(), count);  // the document's QPDF did not grow
}

TEST(FormEdit, OnStateNames) {
  pdfform::Field radio;
  radio.kind = pdfform::FieldKind::Radio;
  radio.widgets.resize(3);
  radio.widgets[0].on_state = "/A";
  EXPECT_EQ(pdfform::on_state(radio, 0), "/A");
  // A radio widget that states no ON name gets its index as the name. Index 7 is past the three
  // widgets and follows the same rule instead of reading beyond the vector.
  EXPECT_EQ(pdfform::on_state(radio, 2), "/2");
  EXPECT_EQ(pdfform::on_state(radio, 7), "/7");
  pdfform::Field box;
  box.kind = pdfform::FieldKind::Checkbox;
  box.widgets.resize(1);
  EXPECT_EQ(pdfform::on_state(box, 0), "/Yes");
  EXPECT_EQ(pdfform::on_state(box, 5), "/Yes");
}

TEST(FormEdit, EncodeForFontCountsWhatItCannotWrite) {
  pdfform::FontMetrics m;
  m.code_of = {{'A', 65}, {0xE9, 233}};
  int missing = 0;
  // Line breaks pass through although the map has no code for them, and they do not count as
  // missing.
  EXPECT_EQ(pdfform::encode_for_font("A\xC3\xA9\r\n", m, &missing), "A\xE9\r\n");
  EXPECT_EQ(missing, 0);
  m.code_of.erase(0xE9);
  // A character without a code is left out with nothing put in its place; the count tells the
  // caller about it.
  EXPECT_EQ(pdfform::encode_for_font("A\xC3\xA9\r\n", m, &missing), "A\r\n");
  EXPECT_EQ(missing, 1);
  missing = 0;
  EXPECT_EQ(pdfform::encode_for_font("\x80", m, &missing), "");
  EXPECT_EQ(missing, 1);
  missing = 0;
  EXPECT_EQ(pdfform::encode_for_font("\xE2\x82", m, &missing), "");
  // A sequence that is cut short counts once for each of its bytes.
  EXPECT_EQ(missing, 2);
  missing = 0;
  // C3 wants a continuation byte and A is none, so one byte is given up and A is still encoded.
  // The literal is split because A is a hex digit and would join the escape.
  EXPECT_EQ(pdfform::encode_for_font("\xC3" "A", m, &missing), "A");
  EXPECT_EQ(missing, 1);
}

TEST(FormEdit, ParseDaAndNumbers) {
  struct Case {
    const char* da;
    bool found;
    const char* font;
    double size;
  };
  // The last Tf counts, and its font operand must be a name, not a string. A size of 0 is a valid
  // result, so found is what tells whether there was a font.
  const Case cases[] = {
      {"/Helv 0 Tf 0 g", true, "/Helv", 0},
      {"0 g", false, "", 0},
      {"/F1 9 Tf /F2 11 Tf", true, "/F2", 11},
      {"(x) 9 Tf", false, "", 0},
  };
  for (const Case& c : cases) {
    const pdfform::DaFont d = pdfform::parse_da(c.da);
    EXPECT_EQ(d.found, c.found) << c.da;
    EXPECT_EQ(d.font, c.font) << c.da;
    EXPECT_EQ(d.size, c.size) << c.da;
  }
  EXPECT_EQ(pdfform::num(12.5), "12.5");
  EXPECT_EQ(pdfform::num(3.0), "3");
  EXPECT_EQ(pdfform::num(0.1), "0.1");
}

TEST(FormEdit, TextStringsReadBackAsUnicode) {
  EXPECT_EQ(pdfform::text_string("Hi (1)"), "(Hi \\(1\\))");
  // Text beyond ASCII is written as UTF-16 behind the mark FE FF, which getStringValue shows raw
  // and getUTF8Value decodes. The literal is split before the e, which would otherwise extend the
  // hex escape.
  const std::string u = pdfform::text_string("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(parse(u).getUTF8Value(), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(parse(u).getStringValue().substr(0, 2), "\xFE\xFF");
}

}  // namespace
