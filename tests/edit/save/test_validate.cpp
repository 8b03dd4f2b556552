/*
 * Checks the text layer of saving a PDF: the page order before a save, the assembled bytes after
 * it, and the small parsers that split dictionaries, arrays and page nodes. Most cases build a
 * tiny file, plant a single defect and compare the exact message, so the order in which the checks
 * run is pinned too. Tests of updates first save a correct file through the helpers, then damage a
 * copy and validate it against the same model. Byte edits mostly keep the length, because the
 * cross-reference offsets behind them must stay true.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "edit/save/dict_text.h"
#include "edit/save/node_text.h"
#include "save_test_util.h"
#include "tests/pdf/model/doc_test_util.h"

using namespace savetest;

namespace {

using velotest::make_pages;

// One page whose dictionary entries beyond /Type and /Parent are `page_keys`; the pages node
// carries `node_keys`.
std::string one_page(const std::string& page_keys, const std::string& node_keys = "") {
  // Objects are numbered by their place in the list, starting at 1, so the references 2 0 R and 3
  // 0 R in these bodies depend on the order.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 " + node_keys + " >>",
      "<< /Type /Page /Parent 2 0 R " + page_keys + " >>",
  });
}

// The model here is one blank page of w by h that was never opened from a file, so a result
// depends on the bytes and the two sides alone.
pdfm::ValidateResult validate_against(const std::string& bytes, double w, double h) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  doc.model.pages[0].width = w;
  doc.model.pages[0].height = h;
  return pdfm::validate(bytes, doc);
}

}  // namespace

// One document is carried through all steps, so each step must undo the fault before it or the
// earlier message could come back.
TEST(CheckPageOrder, FirstFailureInOrder) {
  pdfm::Doc doc;
  // A fresh document has no pages, which makes it the empty case without any setup.
  EXPECT_EQ(pdfm::check_page_order(doc).message,
            "pdf validate: page_order is empty — a document has at least one page");
  make_pages(doc, 3);
  EXPECT_TRUE(pdfm::check_page_order(doc).ok);
  EXPECT_TRUE(pdfm::check_page_order(doc).message.empty());
  struct Case {
    std::vector<int32_t> order;
    const char* text;
  } cases[] = {
      {{0, 3}, "page_order names a page that does not exist"},
      {{0, -1}, "page_order names a page that does not exist"},
      {{0, 1, 0}, "page_order lists the same page twice"},
  };
  // With three pages the valid indexes are 0 to 2, so 3 is the first one past the end and -1 the
  // first one below. In {0, 1, 0} every index exists and only the repetition is wrong.
  for (const Case& c : cases) {
    doc.model.page_order = c.order;
    EXPECT_EQ(pdfm::check_page_order(doc).message, std::string("pdf validate: ") + c.text);
  }
  // Page 1 has to be in the order for its flag to count. Page 2 is left out, which is allowed: an
  // order need not name every page.
  doc.model.page_order = {0, 1};
  doc.model.pages[1].tombstone = true;
  EXPECT_EQ(pdfm::check_page_order(doc).message, "pdf validate: page_order lists a tombstoned page");
  // Cleared so that the zero width is the only fault left to report.
  doc.model.pages[1].tombstone = false;
  doc.model.pages[1].width = 0;
  EXPECT_EQ(pdfm::check_page_order(doc).message, "pdf validate: a page in page_order has a non-positive size");
}

// A 200 x 100 box turned a quarter shows as 100 x 200, and the model holds the shown size. Angles
// are taken modulo 360: -90 acts as 270, and 450 as 90.
TEST(Validate, RotationExchangesTheSides) {
  for (const char* rot : {"90", "270", "-90", "450"}) {
    const std::string f = one_page("/MediaBox [0 0 200 100] /Rotate " + std::string(rot));
    EXPECT_TRUE(validate_against(f, 100, 200).ok) << rot;
    EXPECT_FALSE(validate_against(f, 200, 100).ok) << rot;
  }
  // No turn and a half turn leave width and height where they are, so the model must match the box
  // as written.
  for (const char* rot : {"0", "180"}) {
    EXPECT_TRUE(validate_against(one_page("/MediaBox [0 0 200 100] /Rotate " + std::string(rot)), 200, 100).ok);
  }
  // Inherited from the node.
  EXPECT_TRUE(validate_against(one_page("", "/MediaBox [0 0 200 100] /Rotate 90"), 100, 200).ok);
}

TEST(Validate, SizeToleranceAndMessages) {
  const std::string f = one_page("/MediaBox [0 0 200 100]");
  // Each side is off by 0.005 here and passes, while 0.02 on one side below fails, so the limit
  // lies between the two.
  EXPECT_TRUE(validate_against(f, 200.005, 99.995).ok);
  EXPECT_EQ(validate_against(f, 200.02, 100).message,
            "pdf validate: page 0 size drifted: assembled 200.000 x 100.000, model 200.020 x 100.000");
  // Three numbers instead of four, and a name where a number belongs. Both count as no box at all
  // rather than as a page with a drifted size.
  for (const char* box : {"/MediaBox [0 0 200]", "/MediaBox [0 0 /A 100]"}) {
    EXPECT_EQ(validate_against(one_page(box), 200, 100).message, "pdf validate: page 0 has no usable /MediaBox") << box;
  }
}

// Each file has one defect in its page tree. A /Count that is not an integer is reported as -1, so
// it takes the same path as a wrong number.
TEST(Validate, PageTreeFailures) {
  struct Case {
    std::vector<std::string> objects;
    const char* text;
  } cases[] = {
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"},
       "/Count says 2, tree holds 1"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count /X >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"},
       "/Count says -1, tree holds 1"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /MediaBox [0 0 1 1] >>"},
       "kid 3 0 has a wrong /Parent"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Thing /Parent 2 0 R /MediaBox [0 0 1 1] >>"},
       "leaf of the page tree is not /Type /Page"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 >>"}, "/Pages node without /Kids array"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5] /Count 1 >>"}, "non-dictionary in /Kids"},
      {{"<< /Type /Catalog /Pages [] >>"}, "the assembled catalog has no /Pages dictionary"},
      // A node listing itself: a cycle ends instead of being walked again and again.
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 2 0 R] /Count 1 >>"},
       "/Pages node 2 0 is listed twice"},
  };
  // The leaves have a 1 x 1 box and the model page is 1 x 1, so a size mismatch can never be the
  // reason for a failure here.
  for (const Case& c : cases) {
    EXPECT_EQ(validate_against(testpdf::make_pdf(c.objects), 1, 1).message, std::string("pdf validate: ") + c.text);
  }
  EXPECT_EQ(validate_against("", 1, 1).message, "pdf validate: assembled zero bytes");
  // rfind with position 0 tests for a prefix. What follows the colon is the reader's own wording
  // and is deliberately left open.
  EXPECT_EQ(validate_against("not a pdf", 1, 1).message.rfind("pdf validate: the assembled file does not reopen: ", 0), 0u);
}

// Builds a chain of /Pages nodes with one kid each. All /Parent and /Count entries are right, so
// depth is the only thing to refuse.
TEST(Validate, DeepTreeStopsAt64Levels) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // Nodes take the object numbers 2 to 67, two levels more than the 64 allowed.
  const int levels = 66;
  for (int i = 0; i < levels; ++i) {
    const int self = 2 + i;
    std::string node = "<< /Type /Pages /Kids [" + std::to_string(self + 1) + " 0 R] /Count 1";
    // The root has no parent. Any other node names the object before it: for i = 1 the node is
    // object 3, its kid 4 and its parent 2.
    if (i) node += " /Parent " + std::to_string(self - 1) + " 0 R";
    objs.push_back(node + " >>");
  }
  // The page becomes object 68, and its parent is the last node, 1 + 66 = 67.
  objs.push_back("<< /Type /Page /Parent " + std::to_string(1 + levels) + " 0 R /MediaBox [0 0 1 1] >>");
  EXPECT_EQ(validate_against(testpdf::make_pdf(objs), 1, 1).message, "pdf validate: page tree deeper than 64 levels");
}

// The tree is consistent in itself, with /Count 1 and one leaf; only the comparison with the
// two-page model can fail.
TEST(Validate, PageCountAgainstTheModel) {
  pdfm::Doc doc;
  make_pages(doc, 2);
  EXPECT_EQ(pdfm::validate(one_page("/MediaBox [0 0 612 792]"), doc).message,
            "pdf validate: assembled 1 pages, model has 2");
}

TEST(Validate, RecoveryIsOff) {
  // Files QPDF could repair (a table entry or startxref pointing beside its target) are not
  // accepted.
  const std::string f = one_page("/MediaBox [0 0 612 792]");
  // A table entry without its line end is 18 characters: ten digits of offset, a space, five of
  // generation, a space and the letter n.
  char line[32];
  const size_t page_at = f.find("3 0 obj");
  std::snprintf(line, sizeof line, "%010zu 00000 n", page_at);
  std::string bad_entry = f;
  std::snprintf(line + 20, 12, "%s", "");
  const std::string right(line);
  // The same entry pointing three bytes into the object header. It has the same length as the
  // right one, so no other offset in the file moves.
  std::snprintf(line, sizeof line, "%010zu 00000 n", page_at + 3);
  bad_entry.replace(bad_entry.find(right), right.size(), line);
  std::string bad_startxref = f;
  // The 10 is the length of "startxref" and its newline, which leaves sx at the first digit. stoul
  // then stops by itself at the end of the line.
  const size_t sx = bad_startxref.rfind("startxref\n") + 10;
  const size_t x = std::stoul(bad_startxref.substr(sx));
  // Moving the number five bytes back makes it miss the table. It stands behind all objects and
  // the table, so even a lost digit would shift nothing they point at.
  bad_startxref.replace(sx, std::to_string(x).size(), std::to_string(x - 5));
  pdfm::Doc doc;
  make_pages(doc, 1);
  // The undamaged file must pass first; otherwise the failures below would prove nothing about the
  // two edits.
  ASSERT_TRUE(pdfm::validate(f, doc).ok);
  const std::string message = pdfm::validate(bad_startxref, doc).message;
  EXPECT_EQ(message.rfind("pdf validate: the assembled file does not reopen: ", 0), 0u) << message;
  // An object that cannot be read where the table says reads as null.
  EXPECT_EQ(pdfm::validate(bad_entry, doc).message, "pdf validate: non-dictionary in /Kids");
}

// The model holds an added annotation and appended content, and each damaged file loses one of
// them. Validation has to compare the file with the model, since a file can be well formed and
// still lack an edit.
TEST(Validate, DoctoredUpdatesFail) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, testpdf::pages_pdf({"<< >>"}, {"0 0 m 1 1 l S"})));
  add_annotation(doc, 0, "<< /Type /Annot /Subtype /Square /Rect [1 1 9 9] >>");
  append_content(doc, 0, "0 0 m 50 50 l S");
  const std::string good = save_checked(doc);
  ASSERT_FALSE(good.empty());
  // The new annotation's reference together with the bracket that closes the array, which ties the
  // match to the end of /Annots.
  const std::string entry = std::to_string(doc.model.minted[0].number) + " 0 R ]";
  // The /Annots entry blanked out (offsets unchanged).
  std::string dropped = good;
  // The search runs from the end because the update is appended behind the file's own objects.
  const size_t at = dropped.rfind(entry);
  ASSERT_NE(at, std::string::npos);
  // One character less than the match is blanked, so the closing bracket stays and the array is
  // still well formed, only empty.
  dropped.replace(at, entry.size() - 1, std::string(entry.size() - 1, ' '));
  EXPECT_EQ(pdfm::validate(dropped, doc).message, "pdf validate: page 0 has 0 annotations, model has 1");
  // The update cut short.
  // The update cut short: its trailer gone, readers find the file's own revision, which lacks
  // the annotation; cut in its cross-reference table, the file does not reopen.
  EXPECT_EQ(pdfm::validate(good.substr(0, good.size() - 40), doc).message,
            "pdf validate: page 0 has 0 annotations, model has 1");
  // Ten bytes before the last trailer keyword lie inside the update's table. Only the failure is
  // checked, not its wording.
  const std::string cut = good.substr(0, good.rfind("trailer") - 10);
  EXPECT_FALSE(pdfm::validate(cut, doc).ok);
  // The original content written in place of the edited one.
  pdfm::Doc other;
  // The same start file and the same annotation but no appended content, so the annotation count
  // agrees and the content is what differs.
  ASSERT_TRUE(open_bytes(other, testpdf::pages_pdf({"<< >>"}, {"0 0 m 1 1 l S"})));
  add_annotation(other, 0, "<< /Type /Annot /Subtype /Square /Rect [1 1 9 9] >>");
  const std::string unedited = save_checked(other);
  EXPECT_EQ(pdfm::validate(unedited, doc).message, "pdf validate: page 0 content is not the edited content the model holds");
}

TEST(Validate, UntouchedPagesOfAnUpdateAndItsRewrittenRoot) {
  // Pages the update did not write are the model's own parse of the same bytes; what it wrote
  // is read back from the assembled file.
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, testpdf::pages_pdf({"<< >>", "<< >>", "<< >>"}, {"", "", ""})));
  // Reversing the pages forces the update to write a new page tree root, which is the object
  // damaged below.
  set_order(doc, {2, 1, 0});
  const std::string good = save_checked(doc);
  ASSERT_FALSE(good.empty());
  std::string bad = good;
  // The last match is the root written by the update; the file's own root, earlier in the bytes,
  // has the same /Count 3.
  const size_t at = bad.rfind("/Count 3");
  ASSERT_NE(at, std::string::npos);
  bad.replace(at, 8, "/Count 4");
  EXPECT_EQ(pdfm::validate(bad, doc).message, "pdf validate: /Count says 4, tree holds 3");
  // Starts again from the good bytes, since the wrong /Count would otherwise still be there beside
  // the wrong kid.
  bad = good;
  // After the reversal object 7, the third page, comes first. Both texts are 13 characters, so
  // offsets hold, and object 4 is no page dictionary.
  bad.replace(bad.rfind("/Kids [ 7 0 R"), 13, "/Kids [ 4 0 R");
  EXPECT_EQ(pdfm::validate(bad, doc).message, "pdf validate: non-dictionary in /Kids");
}

// A file being saved opens with the password it will have, not the one it had. Without a pending
// change the password that opened the document still applies.
TEST(Validate, PasswordFollowsPendingSecurity) {
  pdfm::Doc doc;
  doc.password = "opened";
  EXPECT_EQ(pdfm::validation_password(doc), "opened");
  doc.model.security.changed = true;
  doc.model.security.encrypt = true;
  doc.model.security.user_password = "user";
  EXPECT_EQ(pdfm::validation_password(doc), "user");
  // changed stays true and the user password stays set, so the encrypt flag alone decides this
  // step.
  doc.model.security.encrypt = false;
  EXPECT_EQ(pdfm::validation_password(doc), "");
}

TEST(DictText, SplitsKeepingValueTexts) {
  std::vector<pdfm::DictEntry> d;
  std::string error;
  // The brackets inside strings and the nested dictionary must not end a value early, and the
  // comment behind the closing >> is allowed.
  ASSERT_TRUE(pdfm::split_dict("<< /A 12 0 R /B [1 2 (x]) << /C 3 >>] /N#20x /Q /D (a>>b) /E 5 /E 6 >> % c\n", &d, &error))
      << error;
  // Six pairs give five entries: /E appears twice and its later value, 6, wins.
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].value, "12 0 R");
  EXPECT_EQ(d[1].value, "[1 2 (x]) << /C 3 >>]");
  // key has the #20 escape resolved to a space, for comparing names, while raw keeps the spelling
  // of the file so that joining writes it back unchanged.
  EXPECT_EQ(d[2].key, "/N x");
  EXPECT_EQ(d[2].raw, "/N#20x");
  EXPECT_EQ(d[3].value, "(a>>b)");
  EXPECT_EQ(d[4].value, "6");
  QPDFObjGen og;
  EXPECT_TRUE(pdfm::parse_ref(" 12 3 R ", &og));
  EXPECT_EQ(og, QPDFObjGen(12, 3));
  // The whole text must be one reference. Blanks around it are fine, a further token or a bracket
  // is not.
  EXPECT_FALSE(pdfm::parse_ref("12 0 R 1", &og));
  EXPECT_FALSE(pdfm::parse_ref("[12 0 R]", &og));
  pdfm::set_entry(d, "/A", "");
  pdfm::set_entry(d, "/P", "4 0 R");
  // /A is gone, /P stands at the end, and the remaining entries keep their order and their exact
  // text.
  EXPECT_EQ(pdfm::join_dict(d), "<< /B [1 2 (x]) << /C 3 >>] /N#20x /Q /D (a>>b) /E 6 /P 4 0 R >>");
  std::vector<std::string> a;
  // A reference is three tokens but one element, so the lookahead must join 1 0 R and still leave
  // the following 2 on its own.
  ASSERT_TRUE(pdfm::split_array("[ 1 0 R 2 /X (y) [3] ]", &a, &error));
  EXPECT_EQ(a, (std::vector<std::string>{"1 0 R", "2", "/X", "(y)", "[3]"}));
}

TEST(DictText, RefusesWhatIsNotOneDictionary) {
  std::vector<pdfm::DictEntry> d;
  std::string error;
  // In turn: an array, a missing end, text behind the end, a key that is not a name, a stray
  // bracket and empty input.
  for (const char* bad : {"[1]", "<< /A 1", "<< /A 1 >> x", "<< 1 2 >>", "<< /A ] >>", ""}) {
    EXPECT_FALSE(pdfm::split_dict(bad, &d, &error)) << bad;
  }
  // The 300 arrays are never closed either, yet the error names the depth: the splitter gives up
  // on the way down, before it could miss a bracket.
  std::string deep(300, '[');
  EXPECT_FALSE(pdfm::split_dict("<< /A " + deep + " >>", &d, &error));
  EXPECT_EQ(error, "nested too deeply");
}

TEST(Validate, UpdateEntriesAReaderWouldNotFindFail) {
  // Entries of the update that point beside their objects make a reader rebuild the table; the
  // file's own entries, untouched, were found where they are when it was opened.
  pdfm::Doc doc;
  ASSERT_TRUE(open_bytes(doc, two_pages()));
  add_annotation(doc, 0, "<< /Type /Annot /Subtype /Square /Rect [1 1 9 9] >>");
  const std::string good = save_checked(doc);
  ASSERT_FALSE(good.empty());
  const int annot = doc.model.minted[0].number;
  const std::string header = std::to_string(annot) + " 0 obj";
  const size_t annot_at = good.rfind(header);
  ASSERT_NE(annot_at, std::string::npos);
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n", annot_at);
  const size_t entry_at = good.rfind(line);
  ASSERT_NE(entry_at, std::string::npos);
  // The subsection of the annotation's entry: "<annot> 1" on the line above it.
  const std::string subsection = "\n" + std::to_string(annot) + " 1\n";
  const size_t subsection_at = good.rfind(subsection, entry_at);
  // The entry must directly follow its subsection line. This proves that the right table was found
  // before the cases below alter it.
  ASSERT_EQ(subsection_at + subsection.size(), entry_at);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // The written annotation listed three bytes beside itself.
  std::snprintf(line, sizeof line, "%010zu 00000 n", annot_at + 3);
  cases.push_back({"a written object beside its place", std::string(good).replace(entry_at, 16, line)});
  // The update's entry given to the font (object 7) the update did not write: the file's own
  // object, listed again at the annotation's place.
  cases.push_back({"an untouched object listed again elsewhere",
                   std::string(good).replace(subsection_at, subsection.size(), "\n7 1\n")});
  for (const Case& c : cases) {
    const pdfm::ValidateResult v = pdfm::validate(c.bytes, doc);
    EXPECT_FALSE(v.ok) << c.what;
    // Searching for a part of the message is enough, because both cases share this wording; the
    // full text goes to the failure output.
    EXPECT_NE(v.message.find("needs repair when it is reopened"), std::string::npos) << c.what << ": " << v.message;
  }
}

TEST(NodeText, KidsReadFromTheTextOnlyWhenTheyAreReferences) {
  struct Case {
    const char* kids;
    bool read;
    std::vector<QPDFObjGen> listed;
  };
  // A false result does not mean a broken PDF: a comment in the array or /Kids held in another
  // object is legal, but this reader takes plain references only. Object number 0 and a number too
  // large for an int are refused as well.
  const std::vector<Case> cases = {
      {"[3 0 R 4 0 R]", true, {QPDFObjGen(3, 0), QPDFObjGen(4, 0)}},
      {"[ 3 0 R\n\t12 1 R ]", true, {QPDFObjGen(3, 0), QPDFObjGen(12, 1)}},
      {"[]", true, {}},
      {"[3 0 R %4 0 R\n]", false, {}},
      {"[<< /Type /Page >>]", false, {}},
      {"7 0 R", false, {}},
      {"[3 0 Rx]", false, {}},
      {"[0 0 R]", false, {}},
      {"[3 0]", false, {}},
      {"[3 0 R", false, {}},
      {"[99999999999 0 R]", false, {}},
  };
  for (const Case& c : cases) {
    // The header line in front gives the node an offset other than zero, so the reader must really
    // start at the position it is handed.
    const std::string text = std::string("%PDF-1.7\n2 0 obj\n<< /Type /Pages /Kids ") + c.kids + " /Count 1 >>\nendobj\n";
    pdfm::NodeText node;
    const bool read = pdfm::read_node_text(std::string_view(text), text.find("2 0 obj"), QPDFObjGen(2, 0), &node);
    EXPECT_EQ(read, c.read) << c.kids;
    if (read) {
      EXPECT_EQ(node.kids, c.listed) << c.kids;
    }
  }
}
