// The structure tree reader and its JSON: catalog facts, node kinds, pages, role maps, caps on
// depth, nodes and /K arrays, repeated elements, replacements read through overrides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cpu_time.h"
#include "edit/structure/tags.h"
#include "outline_test_util.h"
#include "pdf/model/doc.h"

namespace {

// Times are measured by bench/structure.sh; this bound, processor time about ten times the cost
// of the largest real tree alone, only catches a walk gone quadratic or one that would not end
// (2^64 paths), on a loaded machine too.
constexpr double kTagsBoundSeconds = 20 * testcpu::kBuildSlowdown;

// Two pages (objects 3, 4); the /StructTreeRoot is object 5 with `root_extra`, followed by
// `objects` from 6.
std::string tagged_pdf(const std::string& root_extra, const std::vector<std::string>& objects,
                       const std::string& catalog_extra = "") {
  std::vector<std::string> extra = {"<< /Type /StructTreeRoot " + root_extra + " >>"};
  extra.insert(extra.end(), objects.begin(), objects.end());
  return outlinetest::doc_pdf(2, "/StructTreeRoot 5 0 R " + catalog_extra, extra);
}

// The Doc is local and ends on return, while the tests go on reading the tree. The open is checked
// with EXPECT because ASSERT cannot be used in a function that returns a value.
pdfa::StructTree read_pdf(const std::string& pdf) {
  pdfm::Doc doc;
  EXPECT_TRUE(outlinetest::open(doc, pdf));
  return pdfa::read(doc);
}

std::vector<std::string> pre_order(const std::vector<pdfa::StructNode>& nodes) {
  std::vector<std::string> out;
  for (const pdfa::StructNode& n : nodes) {
    if (n.kind == pdfa::kElement) out.push_back(n.type);
    for (const std::string& t : pre_order(n.kids)) out.push_back(t);
  }
  return out;
}

// Counts levels of elements only: a lone root gives 1, a list without elements gives 0, and among
// siblings the deepest branch wins. Content leaves add nothing.
int element_depth(const std::vector<pdfa::StructNode>& nodes) {
  int d = 0;
  for (const pdfa::StructNode& n : nodes)
    if (n.kind == pdfa::kElement) d = std::max(d, 1 + element_depth(n.kids));
  return d;
}

TEST(TagsRead, TheExampleDocument) {
  const std::string pdf = outlinetest::doc_pdf(
      2, "/MarkInfo << /Marked true >> /Lang (en-US) /StructTreeRoot 5 0 R",
      {"<< /Type /StructTreeRoot /K 6 0 R >>", "<< /S /Document /K [ 7 0 R ] >>", "<< /S /P /Pg 3 0 R /K 0 >>"});
  // The two elements are Document and P, and the one leaf is the integer 0 under P. The leaf has
  // no page of its own and takes P's, where /Pg 3 0 R is the first page, index 0. Document has no
  // /Pg, so its "page" key is left out.
  EXPECT_EQ(pdfa::tree_json(read_pdf(pdf)),
            R"({"present":true,"hasMarked":true,"marked":true,"lang":"en-US","hasDisplayDocTitle":false,)"
            R"("displayDocTitle":false,"truncated":false,"count":2,"leaves":1,"roots":[{"kind":"element","id":"6 0",)"
            R"("type":"Document","kids":[{"kind":"element","id":"7 0","type":"P","page":0,"kids":[{"kind":"content",)"
            R"("page":0,"mcid":0}]}]}]})");
}

TEST(TagsRead, WithoutATree) {
  // /Marked holds a name and not a boolean, so it counts as absent. /Lang is UTF-16 with a byte
  // order mark; 00E9 comes out as the two UTF-8 bytes C3 A9, which the JSON then carries
  // unescaped.
  const pdfa::StructTree t = read_pdf(outlinetest::doc_pdf(
      1, "/MarkInfo << /Marked /Yes >> /Lang <FEFF00E9> /ViewerPreferences << /DisplayDocTitle true >>"));
  EXPECT_FALSE(t.present);
  EXPECT_FALSE(t.has_marked);
  EXPECT_EQ(t.lang, "\xC3\xA9");
  EXPECT_TRUE(t.has_display_doc_title && t.display_doc_title);
  EXPECT_TRUE(t.notes.empty());
  EXPECT_EQ(pdfa::tree_json(t), std::string(R"({"present":false,"hasMarked":false,"marked":false,"lang":")") +
                                    "\xC3\xA9" +
                                    R"(","hasDisplayDocTitle":true,"displayDocTitle":true,"truncated":false,)"
                                    R"("count":0,"leaves":0,"roots":[]})");
  // A root with no /K gets a note, whereas the document above, with no root at all, gets none.
  EXPECT_EQ(read_pdf(tagged_pdf("", {})).notes,
            std::vector<std::string>{"this document has a /StructTreeRoot with nothing under its /K"});
}

TEST(TagsRead, NodeKindsPagesAndTexts) {
  // The /K array mixes the valid kinds of kid with a string, a name and a real number. Those three
  // are dropped without a leaf, which leaves six kids: five leaves and the Span element.
  const pdfa::StructTree t = read_pdf(tagged_pdf(
      "/K 6 0 R",
      {"<< /S /Sect /Pg 4 0 R /T (Title) /Lang (de) /E (exp) /Alt () /ActualText <FEFF03B1> /K [ 3 7 0 R 8 0 R << "
       "/Type /MCR >> << /Type /OBJR /Obj << >> >> 9 0 R (str) /Nm 1.5 ] >>",
       "<< /Type /MCR /MCID 4 /Pg 3 0 R >>", "<< /Type /OBJR /Obj 6 0 R >>", "<< /S /Span /Alt /NotAString >>"}));
  ASSERT_EQ(t.roots.size(), 1u);
  const pdfa::StructNode& s = t.roots[0];
  EXPECT_EQ(s.page, 1);
  // An empty /Alt still counts as given, so presence has its own flag and the empty string shows
  // up in the JSON below.
  EXPECT_TRUE(s.has_alt);
  EXPECT_EQ(s.alt, "");
  EXPECT_EQ(s.actual_text, "\xCE\xB1");
  ASSERT_EQ(s.kids.size(), 6u);
  EXPECT_EQ(s.kids[0].mcid, 3);
  // A bare integer takes the page of its element, index 1 here. The next kid has its own /Pg 3 0
  // R, which wins and gives page 0.
  EXPECT_EQ(s.kids[0].page, 1);
  EXPECT_EQ(s.kids[1].page, 0);
  EXPECT_EQ(s.kids[2].object, "6 0");
  // Incomplete references stay in the tree as leaves: one without /MCID reads -1, and one whose
  // /Obj is a direct dictionary has no object number to report.
  EXPECT_EQ(s.kids[3].mcid, -1);
  EXPECT_EQ(s.kids[4].object, "");
  // /Alt is a name here, not a string, so it is treated as absent.
  EXPECT_FALSE(s.kids[5].has_alt);
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(t.leaves, 5);
  std::string json;
  pdfa::append_node_json(json, s);
  const std::string head = R"({"kind":"element","id":"6 0","type":"Sect","title":"Title","alt":"","actualText":")"
                           "\xCE\xB1"
                           R"(","lang":"de","expansion":"exp","page":1,"kids":[)";
  EXPECT_EQ(json.substr(0, head.size()), head);
  pdfa::StructNode bare;
  // With nothing but its kind set, a node prints only that: unset page, content and object values
  // are omitted, not written as -1 or "".
  bare.kind = pdfa::kContent;
  json.clear();
  pdfa::append_node_json(json, bare);
  EXPECT_EQ(json, R"({"kind":"content"})");
}

TEST(TagsRead, RoleMaps) {
  const pdfa::StructTree t = read_pdf(tagged_pdf(
      "/RoleMap << /Heading1 /H1 /H1 /H1 /A /B /B /A >> /K [ << /S /Heading1 >> << /S /H1 >> << /S /A >> ]", {}));
  ASSERT_EQ(t.roots.size(), 3u);
  // Heading1 leads to H1, which maps to itself and so ends the chain. An H1 element gains no
  // mapped type, as the result would equal its own type. A and B lead to each other, and the loop
  // yields none.
  EXPECT_EQ(t.roots[0].mapped_type, "H1");
  EXPECT_EQ(t.roots[1].mapped_type, "");
  EXPECT_EQ(t.roots[2].mapped_type, "");
}

TEST(TagsRead, RepeatedElementsAndNotes) {
  std::vector<std::string> objs = {"<< /S /P >>"};
  std::string k;
  // The first reference is read and the other 39 are refused, yet only 32 notes come back, so the
  // list of notes is capped.
  for (int i = 0; i < 40; ++i) k += "6 0 R ";
  const pdfa::StructTree t = read_pdf(tagged_pdf("/K [ " + k + "]", objs));
  EXPECT_EQ(t.count, 1);
  EXPECT_TRUE(t.truncated);
  ASSERT_EQ(t.notes.size(), 32u);
  EXPECT_EQ(t.notes[0], "structure element 6 0 appears twice in the tag tree — the second reference was not followed");
}

TEST(TagsRead, DepthLimitKeepsLevelsUpTo128) {
  // 200 elements, each the only kid of the one before.
  std::vector<std::string> objs;
  // Element i is object 6 + i and names object 7 + i as its kid; the last one has no /K.
  for (int i = 0; i < 200; ++i)
    objs.push_back("<< /S /L" + std::to_string(i) + (i + 1 < 200 ? " /K " + std::to_string(7 + i) + " 0 R" : "") + " >>");
  const pdfa::StructTree t = read_pdf(tagged_pdf("/K 6 0 R", objs));
  // Levels count from 0 at the root, so levels 0 to 128 hold 129 elements. The cut is noted once,
  // not once per element lost.
  EXPECT_EQ(t.count, 129);
  EXPECT_EQ(element_depth(t.roots), 129);
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.notes, std::vector<std::string>{"the tag tree is deeper than 128 levels — it was read only this far"});
}

TEST(TagsRead, NodeLimit) {
  std::string k;
  for (int i = 0; i < 1000; ++i) k += std::to_string(i) + " ";
  // 250 indirect arrays of 1000 integers each under one element.
  std::vector<std::string> objs = {"<< /S /Big /K [ "};
  // Object 6 is the element, so array i is object 7 + i.
  for (int i = 0; i < 250; ++i) {
    objs[0] += std::to_string(7 + i) + " 0 R ";
    objs.push_back("[ " + k + "]");
  }
  objs[0] += "] >>";
  const pdfa::StructTree t = read_pdf(tagged_pdf("/K 6 0 R", objs));
  // Elements and leaves share one limit. The arrays offer 250 * 1000 = 250000 leaves, more than
  // the 200000 named in the note, so reading must stop exactly at the cap.
  EXPECT_EQ(t.count + t.leaves, pdfa::kMaxTagNodes);
  EXPECT_EQ(t.notes, std::vector<std::string>{"the tag tree has more than 200000 nodes — it was read only this far"});
}

TEST(TagsRead, AnArrayHoldingItselfEnds) {
  const double start = testcpu::user_seconds();
  // The array is entered once. Its integers 1 and 2 give the two leaves, and its reference to
  // itself is refused with the first note. The P element is counted, but its /K leads back into
  // the same open array and is refused as well.
  const pdfa::StructTree t = read_pdf(tagged_pdf("/K 6 0 R", {"[ 1 6 0 R 2 << /S /P /K 6 0 R >> ]"}));
  EXPECT_LT(testcpu::user_seconds() - start, kTagsBoundSeconds);
  EXPECT_TRUE(t.truncated);
  ASSERT_FALSE(t.notes.empty());
  EXPECT_EQ(t.notes[0], "the /K array 6 0 holds itself — it was not entered again");
  EXPECT_EQ(t.leaves, 2);
  EXPECT_EQ(t.count, 1);
}

TEST(TagsRead, ArraysHoldingOneAnotherTwiceEnd) {
  // 64 arrays, each holding the next twice, and a leaf at the end: 2^64 ways down.
  std::vector<std::string> objs;
  // No array here contains itself and none is an element, so neither the check for loops nor the
  // one for repeated elements applies. At 64 levels the depth limit of 128 is not reached either,
  // which leaves the cap on array entries to end the walk.
  for (int i = 0; i < 64; ++i) {
    const std::string next = std::to_string(7 + i) + " 0 R";
    objs.push_back(i + 1 < 64 ? "[ " + next + " " + next + " ]" : "[ 5 ]");
  }
  const double start = testcpu::user_seconds();
  const pdfa::StructTree t = read_pdf(tagged_pdf("/K 6 0 R", objs));
  EXPECT_LT(testcpu::user_seconds() - start, kTagsBoundSeconds);
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.notes,
            std::vector<std::string>{"the tag tree's /K arrays were entered more than 200000 times — it was read only this far"});
  EXPECT_EQ(t.count, 0);
  // The first way down reaches the leaf long before the cap. How many more follow depends on how
  // the entries are spent, so no exact number is fixed.
  EXPECT_GT(t.leaves, 0);
}

TEST(TagsRead, NestedArraysCountAsLevels) {
  // 300 direct arrays nested in one another, under one element.
  const std::string k = std::string(300, '[') + " 7 " + std::string(300, ']');
  const pdfa::StructTree t = read_pdf(tagged_pdf("/K << /S /Deep /K " + k + " >>", {}));
  // The element itself is read, but the walk stops at level 128 of the 300 arrays and never
  // reaches the 7 inside. Without counting arrays as levels, such nesting could recurse as deep as
  // the file asks.
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.leaves, 0);
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.notes, std::vector<std::string>{"the tag tree is deeper than 128 levels — it was read only this far"});
}

TEST(TagsRead, ReadsThroughOverrides) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, tagged_pdf("/K 6 0 R", {"<< /S /Figure /Alt (old) >>"})));
  // Only the text of the override for object 6, the Figure, is filled in. The entry is copied into
  // each step, so it can be changed and used again further down.
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::OverrideSet;
  e.ovr_object = 6;
  e.ovr_after.text = "<< /S /Figure /Alt (new) >>";  // not parsed yet: read parses it
  pdfm::JournalStep step;
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
  EXPECT_EQ(pdfa::read(doc).roots.at(0).alt, "new");
  // Undo takes the override away, and the same read finds the file's own object again.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfa::read(doc).roots.at(0).alt, "old");

  e.ovr_after.text = "<< /S /Figure /Alt (cut";  // damaged: the file's object is read
  pdfm::JournalStep bad;
  bad.entries.push_back(e);
  doc.journal().commit(doc, std::move(bad));
  EXPECT_EQ(pdfa::read(doc).roots.at(0).alt, "old");
}

TEST(TagsRead, CorpusTypesAgreeWithPdfinfo) {
  for (const char* name : {"pdfjs/two_pages.pdf", "pdfjs/issue14046.pdf", "pdfjs/annotation-border-styles.pdf",
                           "pdfjs/160F-2019.pdf", "pdfjs/page_with_number_and_link.pdf"}) {
    const std::string file = outlinetest::corpus(name);
    OUTLINE_NEED_FILE(file);
    // pdfinfo -struct: one element per line, indented two blanks a level; "Object" lines and
    // attribute lines (deeper than their element, starting with "/") left out.
    std::vector<std::string> theirs;
    const std::string text = outlinetest::sh("pdfinfo -struct '" + file + "' 2>/dev/null");
    size_t pos = 0;
    // Splits the output into lines. A last line without a line end runs to the end of the text,
    // and the step past it then ends the loop.
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      const size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos || line[first] == '/' || line.compare(first, 6, "Object") == 0) continue;
      // The type ends at the first blank, colon or parenthesis, so a line such as "  H1 (block)"
      // yields "H1".
      const size_t stop = line.find_first_of(" :(", first);
      theirs.push_back(line.substr(first, stop == std::string::npos ? std::string::npos : stop - first));
    }
    const outlinetest::ToolRun r = outlinetest::velotool("tags '" + file + "'");
    ASSERT_EQ(r.status, 0) << name;
    std::vector<std::string> ours;
    // A local struct because a function cannot be defined inside another, and a static member can
    // call itself by name. The walk goes in document order, parent before kids, to match the order
    // of pdfinfo's lines.
    struct Walk {
      static void go(const velowin::JsonValue& nodes, std::vector<std::string>& out) {
        for (const velowin::JsonValue& n : nodes.items) {
          if (outlinetest::member(n, "kind").text != "element") continue;
          const velowin::JsonValue& mapped = outlinetest::member(n, "mappedType");
          // The role-mapped type is compared where the JSON has one, otherwise the element's own
          // type.
          out.push_back(mapped.is_string() ? mapped.text : outlinetest::member(n, "type").text);
          go(outlinetest::member(n, "kids"), out);
        }
      }
    };
    Walk::go(outlinetest::member(r.json, "roots"), ours);
    // Two empty lists would compare equal, so the tool's list must first be shown to hold
    // something.
    EXPECT_FALSE(ours.empty()) << name;
    EXPECT_EQ(ours, theirs) << name;
  }
}

TEST(TagsRead, TwoPagesFacts) {
  const std::string file = outlinetest::corpus("pdfjs/two_pages.pdf");
  OUTLINE_NEED_FILE(file);
  const outlinetest::ToolRun r = outlinetest::velotool("tags '" + file + "'");
  EXPECT_EQ(outlinetest::member(r.json, "lang").text, "EN-US");
  EXPECT_TRUE(outlinetest::member(r.json, "marked").boolean);
  // The tool's page numbers are one higher than those of tree_json, which counts from 0 in the
  // example above. In a two-page document, a 2 can only come from counting from 1.
  EXPECT_NE(r.out.find("\"page\":2"), std::string::npos);  // pages from 1
}

TEST(TagsRead, ThirtyTwoThousandReferencesInAFewSeconds) {
  const std::string file = outlinetest::corpus("pdfjs/bug1978317.pdf");
  OUTLINE_NEED_FILE(file);
  // The work is done in a child process, so the time of children is measured. Taking the
  // difference of two readings leaves out tools run by earlier tests.
  const double start = testcpu::children_user_seconds();
  const outlinetest::ToolRun r = outlinetest::velotool("tags '" + file + "'");
  const double took = testcpu::children_user_seconds() - start;
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(outlinetest::member(r.json, "count").number, 32768);
  EXPECT_LT(took, kTagsBoundSeconds);
}

}  // namespace
