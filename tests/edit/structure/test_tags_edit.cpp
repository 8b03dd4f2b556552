// Accessibility settings: alternate text, language and title display as override steps, their
// refusals and undo; saved by both tiers and read back by mutool, qpdf and velotool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/structure/access.h"
#include "edit/structure/tags.h"
#include "outline_test_util.h"
#include "pdf/model/doc.h"

namespace {

using outlinetest::member;

// One page (object 3); objects from 4: `objects`. The catalog holds `catalog_extra`.
std::string pdf_with(const std::string& catalog_extra, const std::vector<std::string>& objects) {
  // The checks below depend on the numbering: the catalog is object 1, the page tree 2 and the
  // page 3, so objects[0] becomes 4 and objects[3] becomes 7.
  return outlinetest::doc_pdf(1, catalog_extra, objects);
}

// Root 4, elements 5 (Figure, /Alt (old)) and 6 (P without /Alt); 7 is an element outside the tree.
std::string tagged() {
  // Object 6 carries an empty /Alt on purpose: the key is present though its text is empty, which
  // lets a test tell removing the key from leaving the text unchanged. Object 7 looks like an
  // element, but no /K leads to it.
  return pdf_with("/StructTreeRoot 4 0 R", {"<< /Type /StructTreeRoot /K [ 5 0 R 6 0 R ] >>",
                                           "<< /S /Figure /Alt (old) /Pg 3 0 R >>", "<< /S /P /Alt () >>",
                                           "<< /S /Lost >>"});
}

// Gives the replacement text held for an object of generation 0, or "" when there is none, so
// comparing with "" checks that the object is untouched.
std::string override_text(const pdfm::Doc& doc, int number) {
  auto it = doc.model.overrides.find({number, 0});
  return it == doc.model.overrides.end() ? "" : it->second.text;
}

TEST(TagsEdit, AltTextSetUndoneRedone) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, tagged()));
  pdfa::EditResult r = pdfa::set_alt_text(doc, "5 0", "new\r\none");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Set Alternative Text");
  // The step rewrites the whole dictionary: untouched keys come out sorted and the changed key
  // goes last, whatever order the file had. The line break must be written as the escapes \r\n,
  // because a raw CR LF inside a PDF literal string reads back as a single LF and the next check
  // would fail.
  EXPECT_EQ(override_text(doc, 5), "<< /Pg 3 0 R /S /Figure /Alt (new\\r\\none) >>");
  EXPECT_EQ(pdfa::read(doc).roots[0].alt, "new\r\none");
  // The comparison is with the current text, the override included, not with the file's. The
  // refusal records no step: the single undo that follows goes straight back to "old".
  EXPECT_EQ(pdfa::set_alt_text(doc, "5 0", "new\r\none").message, "pdf: set_alt_text: the text is unchanged");
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfa::read(doc).roots[0].alt, "old");
  // Undoing the first edit of an object drops its entry instead of storing the original text as an
  // override.
  EXPECT_TRUE(doc.model.overrides.empty());
  ASSERT_TRUE(doc.journal().redo(doc, nullptr));
  EXPECT_EQ(pdfa::read(doc).roots[0].alt, "new\r\none");

  // Empty text means removal. Here the element has /Alt (), so there is a key to take out and the
  // step succeeds; once it is gone, the same call is refused.
  r = pdfa::set_alt_text(doc, "6 0", "");
  EXPECT_EQ(r.label, "Remove Alternative Text");
  EXPECT_EQ(override_text(doc, 6), "<< /S /P >>");
  EXPECT_EQ(pdfa::set_alt_text(doc, "6 0", "").message, "pdf: set_alt_text: there is nothing to remove");
  EXPECT_TRUE(pdfa::set_alt_text(doc, "6 0", "\xCE\xB1").ok);
  // Text outside ASCII is written as a UTF-16BE hex string with a byte order mark: the UTF-8 bytes
  // CE B1 are U+03B1, giving feff then 03b1.
  EXPECT_EQ(override_text(doc, 6), "<< /S /P /Alt <feff03b1> >>");
}

TEST(TagsEdit, AltTextRefusals) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, tagged()));
  // An id is an object number, one space and a generation, with nothing around them. Signs, a
  // trailing R, a doubled space, object 0, a generation above 65535 and a number too large for 32
  // bits all get the same answer.
  for (const char* bad : {"12 0 R", "12", "0 0", "12  0", "12 70000", "-1 0", " 5 0", "5 0 ", "99999999999 0"})
    EXPECT_EQ(pdfa::set_alt_text(doc, bad, "x").message, "pdf: set_alt_text: that is not a structure element") << bad;
  // The leading zero passes the form check, yet "05 0" does not match element 5: an id has to be
  // spelled as the tree gives it.
  EXPECT_EQ(pdfa::set_alt_text(doc, "05 0", "x").message,
            "pdf: set_alt_text: that element is not in this document's structure tree");
  // Object 7 exists and has an /S, but only elements reached from the tree's root can be edited.
  EXPECT_EQ(pdfa::set_alt_text(doc, "7 0", "x").message,
            "pdf: set_alt_text: that element is not in this document's structure tree");
  pdfm::Doc plain;
  ASSERT_TRUE(outlinetest::open(plain, pdf_with("", {})));
  EXPECT_EQ(pdfa::set_alt_text(plain, "3 0", "x").message, "pdf: set_alt_text: this document has no structure tree");
  // None of the refusals above may leave an undo step behind.
  EXPECT_TRUE(doc.undo_empty());
}

TEST(TagsEdit, Language) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, pdf_with("", {})));
  pdfa::EditResult r = pdfa::set_document_language(doc, "en-US");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Set Document Language");
  EXPECT_EQ(override_text(doc, 1), "<< /Pages 2 0 R /Type /Catalog /Lang (en-US) >>");
  EXPECT_EQ(pdfa::set_document_language(doc, "en-US").message, "pdf: set_document_language: the language is unchanged");
  // The unchanged check compares letter case, so a tag that differs only in case counts as a new
  // value.
  EXPECT_TRUE(pdfa::set_document_language(doc, "EN-us").ok);
  r = pdfa::set_document_language(doc, "");
  EXPECT_EQ(r.label, "Remove Document Language");
  EXPECT_EQ(override_text(doc, 1), "<< /Pages 2 0 R /Type /Catalog >>");
  EXPECT_EQ(pdfa::set_document_language(doc, "").message, "pdf: set_document_language: this document states no language");
  // Only the removal is undone, so the value before it returns: "EN-us", not the first "en-US".
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfa::read(doc).lang, "EN-us");

  // The length limit is 35 characters in total: 35 letters pass and 36, in the list below, do not.
  // A single long run of letters is accepted, so the length of each part is not checked.
  EXPECT_TRUE(pdfa::is_language_tag(std::string(35, 'a')));
  for (const std::string& bad : {std::string("-en"), std::string("en-"), std::string("en_US"), std::string(36, 'a'),
                                 std::string("fr\xC3\xA9")})
    EXPECT_EQ(pdfa::set_document_language(doc, bad).message,
              "pdf: set_document_language: \"" + bad + "\" is not a language tag (letters, digits and '-', like \"en-US\")");

  pdfm::Doc named;
  // Here /Lang is a name, not a string. It is read as no language at all, so there is nothing to
  // remove even though the key is present.
  ASSERT_TRUE(outlinetest::open(named, pdf_with("/Lang /en", {})));
  EXPECT_EQ(pdfa::set_document_language(named, "").message, "pdf: set_document_language: this document states no language");
}

TEST(TagsEdit, DisplayTitle) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, pdf_with("", {})));
  pdfa::EditResult r = pdfa::set_display_doc_title(doc, true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Show Document Title");
  EXPECT_EQ(override_text(doc, 1), "<< /Pages 2 0 R /Type /Catalog /ViewerPreferences << /DisplayDocTitle true >> >>");
  EXPECT_EQ(pdfa::set_display_doc_title(doc, true).message,
            "pdf: set_display_doc_title: that is already what the document says");
  // Turning the setting off is a step of its own, not an undo of the first, hence the two undos
  // needed to empty the overrides.
  r = pdfa::set_display_doc_title(doc, false);
  EXPECT_EQ(r.label, "Show File Name");
  EXPECT_FALSE(pdfa::read(doc).display_doc_title);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.overrides.empty());

  // An indirect /ViewerPreferences: only that object changes.
  pdfm::Doc indirect;
  ASSERT_TRUE(outlinetest::open(indirect, pdf_with("/ViewerPreferences 4 0 R", {"<< /HideToolbar true >>"})));
  ASSERT_TRUE(pdfa::set_display_doc_title(indirect, true).ok);
  EXPECT_EQ(override_text(indirect, 4), "<< /HideToolbar true /DisplayDocTitle true >>");
  // The catalog only refers to object 4, and that reference still holds, so the catalog gets no
  // override.
  EXPECT_EQ(override_text(indirect, 1), "");
  pdfm::Doc broken;
  // An array stands where a dictionary is expected; the edit is refused rather than replacing what
  // is there.
  ASSERT_TRUE(outlinetest::open(broken, pdf_with("/ViewerPreferences 4 0 R", {"[ 1 ]"})));
  EXPECT_EQ(pdfa::set_display_doc_title(broken, true).message,
            "pdf: set_display_doc_title: this document's /ViewerPreferences is unreadable");
}

TEST(TagsEdit, EditsOfOneObjectStack) {
  // Language and title both rewrite the catalog: the second starts from the first's text.
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, pdf_with("", {})));
  ASSERT_TRUE(pdfa::set_document_language(doc, "fr").ok);
  ASSERT_TRUE(pdfa::set_display_doc_title(doc, true).ok);
  // /Lang now sorts first because it belongs to the text the second edit started from; only the
  // key just added goes last.
  EXPECT_EQ(override_text(doc, 1), "<< /Lang (fr) /Pages 2 0 R /Type /Catalog /ViewerPreferences << /DisplayDocTitle true >> >>");
  const pdfa::StructTree t = pdfa::read(doc);
  EXPECT_EQ(t.lang, "fr");
  EXPECT_TRUE(t.display_doc_title);
}

// The parameter is the name of the save tier, handed on to the edit tool.
class TagsSaved : public ::testing::TestWithParam<const char*> {};

TEST_P(TagsSaved, TwoPagesSettings) {
  const std::string file = outlinetest::corpus("pdfjs/two_pages.pdf");
  OUTLINE_NEED_FILE(file);
  // The figure's id as velotool tags prints it.
  const outlinetest::ToolRun tags = outlinetest::velotool("tags '" + file + "'");
  const std::string before = tags.out;
  const size_t figure = before.find("\"type\":\"Figure\"");
  ASSERT_NE(figure, std::string::npos);
  // The search runs backwards from the type, since an element's id is printed before it; the 6
  // skips the characters "id":" themselves. From "id":"5 0","type":"Figure" this takes 5 0, the
  // form set-alt expects.
  const size_t id_at = before.rfind("\"id\":\"", figure) + 6;
  const std::string id = before.substr(id_at, before.find('"', id_at) - id_at);

  outlinetest::Dir dir;
  const std::string out = dir.path + "/out.pdf";
  const std::string script = R"([{"op":"set-lang","lang":"de-CH"},{"op":"set-alt","element":")" + id +
                             R"(","text":"A chart"},{"op":"show-doc-title","show":true}])";
  const outlinetest::ToolRun r = outlinetest::edit(dir, file, script, out, GetParam());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(member(member(r.json, "steps").items[1], "label").text, "Set Alternative Text");
  EXPECT_EQ(outlinetest::sh("mutool show '" + out + "' trailer/Root/Lang 2>/dev/null"), "(de-CH)\n");
  const std::string prefs = outlinetest::sh("mutool show '" + out + "' trailer/Root/ViewerPreferences 2>/dev/null");
  EXPECT_NE(prefs.find("/DisplayDocTitle true"), std::string::npos) << prefs;
  // Starting from a non-zero value means that only a reported exit status of 0 can pass.
  int status = -1;
  outlinetest::sh("qpdf --check '" + out + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);

  const outlinetest::ToolRun after = outlinetest::velotool("tags '" + out + "'");
  const size_t alt = after.out.find("\"type\":\"Figure\",\"alt\":\"A chart\"");
  ASSERT_NE(alt, std::string::npos) << after.out;
  // The object that velotool names carries the /Alt (a full rebuild renumbers it).
  const size_t out_id_at = after.out.rfind("\"id\":\"", alt) + 6;
  // Cutting at the space keeps the object number without its generation, which is the form mutool
  // show takes.
  const std::string out_id = after.out.substr(out_id_at, after.out.find(' ', out_id_at) - out_id_at);
  // An incremental save appends to the file and keeps object numbers, so the figure must still
  // have its old id. The other tiers are not held to this.
  if (std::string(GetParam()) == "incremental") {
    EXPECT_EQ(out_id + " 0", id);
  }
  EXPECT_NE(outlinetest::sh("mutool show '" + out + "' " + out_id + " 2>/dev/null").find("/Alt (A chart)"),
            std::string::npos);
}

TEST_P(TagsSaved, LanguageAndBookmarkTogether) {
  const std::string file = outlinetest::corpus("pdfjs/two_pages.pdf");
  OUTLINE_NEED_FILE(file);
  outlinetest::Dir dir;
  const std::string out = dir.path + "/out.pdf";
  // /Lang and /Outlines are both catalog entries, so this shows that saving one change does not
  // lose the other.
  const outlinetest::ToolRun r = outlinetest::edit(
      dir, file, R"([{"op":"set-lang","lang":"it"},{"op":"add-bookmark","title":"Inizio","page":2,"y":10}])", out,
      GetParam());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(outlinetest::sh("mutool show '" + out + "' trailer/Root/Lang 2>/dev/null"), "(it)\n");
  const std::string outlines = outlinetest::sh("qpdf --json --json-key=outlines '" + out + "' 2>/dev/null");
  EXPECT_NE(outlines.find("\"title\": \"Inizio\""), std::string::npos) << outlines;
  // This field counts pages from 1, as the script's "page":2 does.
  EXPECT_NE(outlines.find("\"destpageposfrom1\": 2"), std::string::npos) << outlines;
}

TEST_P(TagsSaved, UndoneSettingsSaveTheFileUnchanged) {
  const std::string file = outlinetest::corpus("pdfjs/two_pages.pdf");
  OUTLINE_NEED_FILE(file);
  if (std::string(GetParam()) == "full") GTEST_SKIP() << "a full rebuild writes the file anew by design";
  outlinetest::Dir dir;
  const std::string out = dir.path + "/out.pdf";
  const outlinetest::ToolRun r = outlinetest::edit(
      dir, file,
      R"([{"op":"set-lang","lang":"de-CH"},{"op":"show-doc-title","show":true},{"op":"undo"},{"op":"undo"}])", out,
      GetParam());
  ASSERT_EQ(r.status, 0);
  int status = -1;
  // cmp exits with 0 only when the files are equal byte for byte, so not even an empty update
  // section may be appended. The auto tier has to meet this too.
  outlinetest::sh("cmp -s '" + out + "' '" + file + "'", &status);
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Tiers, TagsSaved, ::testing::Values("incremental", "full", "auto"));

TEST(TagsSteps, RefusalTexts) {
  const std::string file = outlinetest::corpus("pdfjs/two_pages.pdf");
  const std::string plain = outlinetest::corpus("qpdf/11-pages.pdf");
  OUTLINE_NEED_FILE(file);
  OUTLINE_NEED_FILE(plain);
  outlinetest::Dir dir;
  const std::string tags = outlinetest::velotool("tags '" + file + "'").out;
  const size_t at = tags.find("\"id\":\"") + 6;
  const std::string id = tags.substr(at, tags.find('"', at) - at);
  // A refused step does not stop the script: the third step succeeds after two refusals, and all
  // five are reported. The fourth is refused only because the third has already set the same text.
  outlinetest::ToolRun r = outlinetest::edit(
      dir, file,
      R"([{"op":"set-lang","lang":"en_US"},{"op":"set-alt","element":"12 0 R","text":"x"},{"op":"set-alt","element":")" +
          id + R"(","text":"same"},{"op":"set-alt","element":")" + id + R"(","text":"same"},{"op":"show-doc-title"}])");
  const auto& steps = member(r.json, "steps").items;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(member(steps[0], "message").text,
            "pdf: set_document_language: \"en_US\" is not a language tag (letters, digits and '-', like \"en-US\")");
  EXPECT_EQ(member(steps[1], "message").text, "pdf: set_alt_text: that is not a structure element");
  EXPECT_TRUE(member(steps[2], "ok").boolean);
  EXPECT_EQ(member(steps[3], "message").text, "pdf: set_alt_text: the text is unchanged");
  // The last step lacks its "show" value, so it is reported by code as a malformed step.
  EXPECT_EQ(member(steps[4], "code").text, "bad-step");
  r = outlinetest::edit(dir, plain, R"([{"op":"set-alt","element":"4 0","text":"x"}])");
  // A script whose only step is refused makes the tool exit with 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(member(member(r.json, "steps").items.at(0), "message").text,
            "pdf: set_alt_text: this document has no structure tree");
}

}  // namespace
