// velotool links on real files against pdfinfo -url, and link edits saved and read back by
// pdfinfo, mutool and qpdf.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/cpu_time.h"
#include "outline_test_util.h"

namespace {

using outlinetest::member;
using velowin::JsonValue;

// Speed is measured by bench/structure.sh; the bound here, processor time about ten times the
// cost alone, only catches a walk gone quadratic or worse, on a loaded machine too.
constexpr double kLinksBoundSeconds = 40 * testcpu::kBuildSlowdown;

// pdfinfo -url: the addresses of each page (from 1), in order.
std::map<int, std::vector<std::string>> pdfinfo_urls(const std::string& file) {
  // Pages without a web address get no key. If pdfinfo is absent or fails, its output has no line
  // break, the loop never runs and the map is empty, so callers must check for that themselves.
  std::map<int, std::vector<std::string>> out;
  const std::string text = outlinetest::sh("pdfinfo -url '" + file + "' 2>/dev/null");
  size_t start = text.find('\n');  // the heading
  while (start != std::string::npos && start + 1 < text.size()) {
    const size_t end = text.find('\n', start + 1);
    const std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    // The break that ends this line is where the next begins; when there is none, npos ends the
    // loop.
    start = end;
    const size_t kind = line.find("Annotation");
    if (kind == std::string::npos) continue;
    const int page = std::atoi(line.c_str());
    // The address starts at the first character after "Annotation", which is 10 long, and the
    // spaces that pad it. The page number opens the line, and atoi skips the spaces before it.
    size_t url = line.find_first_not_of(' ', kind + 10);
    if (url != std::string::npos) out[page].push_back(line.substr(url));
  }
  return out;
}

std::vector<std::string> our_urls(const std::string& file, int page) {
  const outlinetest::ToolRun r = outlinetest::velotool("links '" + file + "' --page " + std::to_string(page));
  std::vector<std::string> out;
  // Links to pages and kept actions are passed over, since pdfinfo -url lists only addresses;
  // action 1 is the web link.
  for (const JsonValue& l : r.json.items)
    if (member(l, "action").number == 1) out.push_back(member(l, "uri").text);
  return out;
}

TEST(LinksCorpus, AddressesAgreeWithPdfinfo) {
  const std::string file = outlinetest::corpus("pdfjs/bug1868759.pdf");
  OUTLINE_NEED_FILE(file);
  const auto theirs = pdfinfo_urls(file);
  // An empty map would make the comparison below meaningless, so the test stops here.
  ASSERT_FALSE(theirs.empty());
  const int pages = std::atoi(outlinetest::sh("qpdf --show-npages '" + file + "' 2>/dev/null").c_str());
  for (int page = 1; page <= pages; ++page) {
    auto it = theirs.find(page);
    // A page that pdfinfo does not mention must give no addresses from velotool either, so extra
    // links fail as well as missing ones.
    EXPECT_EQ(our_urls(file, page), it == theirs.end() ? std::vector<std::string>() : it->second) << "page " << page;
  }
}

TEST(LinksCorpus, PageLinkSummary) {
  const std::string file = outlinetest::corpus("pdfjs/page_with_number_and_link.pdf");
  OUTLINE_NEED_FILE(file);
  const outlinetest::ToolRun r = outlinetest::velotool("links '" + file + "' --page 1");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.json.items.size(), 1u);
  EXPECT_EQ(member(r.json.items[0], "summary").text, "Go to page 2");
  // The tool prints target pages counted from 1, unlike target_page in Link and LinkSpec, which
  // counts from 0.
  EXPECT_EQ(member(r.json.items[0], "target_page").number, 2);
  EXPECT_EQ(member(r.json.items[0], "object_id").text, "107 0");
}

TEST(LinksCorpus, ThirtyTwoThousandLinksInAFewSeconds) {
  const std::string file = outlinetest::corpus("pdfjs/bug1978317.pdf");
  OUTLINE_NEED_FILE(file);
  // User time of child processes is read before and after the run, so the difference is the cost
  // of velotool itself and not of waiting on a busy machine.
  const double start = testcpu::children_user_seconds();
  const outlinetest::ToolRun r = outlinetest::velotool("links '" + file + "' --page 1");
  const double took = testcpu::children_user_seconds() - start;
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.json.items.size(), 32768u);
  EXPECT_LT(took, kLinksBoundSeconds);
}

TEST(LinksCorpus, BadArgumentsAndPages) {
  const std::string file = outlinetest::corpus("pdfjs/page_with_number_and_link.pdf");
  OUTLINE_NEED_FILE(file);
  // A missing --page and page 0 are errors of usage, status 2; a page past the end of the file is
  // a failure on the document, status 1.
  EXPECT_EQ(outlinetest::velotool("links '" + file + "'").status, 2);
  EXPECT_EQ(outlinetest::velotool("links '" + file + "' --page 0").status, 2);
  EXPECT_EQ(outlinetest::velotool("links '" + file + "' --page 99").status, 1);
}

// The parameter is the save mode handed to outlinetest::edit, so each edit is checked in both
// kinds of saved file.
class LinksSaved : public ::testing::TestWithParam<const char*> {};

TEST_P(LinksSaved, AddedLinksOnElevenPages) {
  const std::string file = outlinetest::corpus("qpdf/11-pages.pdf");
  OUTLINE_NEED_FILE(file);
  outlinetest::Dir dir;
  const std::string out = dir.path + "/out.pdf";
  const outlinetest::ToolRun r = outlinetest::edit(dir, file, R"J([
    {"op":"add-link","page":1,"rect":[100,100,200,150],"action":"uri","uri":"https://例え.jp/a b"},
    {"op":"add-link","page":1,"rect":[100,200,200,250],"action":"uri","uri":"javascript:alert(1)"},
    {"op":"add-link","page":2,"rect":[100,100,200,150],"action":"page","target_page":3,"fit":1,
     "color":"#ff0000","width_class":1,"dashed":true}
  ])J", out, GetParam());
  // The refused second step makes the whole run return 1, yet the steps after it still run and the
  // file is still saved, as the checks on `out` show.
  ASSERT_EQ(r.status, 1);
  const JsonValue& steps = member(r.json, "steps");
  ASSERT_EQ(steps.items.size(), 3u);
  EXPECT_EQ(member(steps.items[1], "message").text, "pdf: a web link cannot use the \"javascript:\" scheme");
  EXPECT_EQ(member(steps.items[0], "label").text, "Add Link");

  const auto urls = pdfinfo_urls(out);
  // Only page 1 may appear: the refused address was not written, and the link on page 2 goes to a
  // page.
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls.begin()->first, 1);
  EXPECT_EQ(urls.begin()->second, std::vector<std::string>{"https://%E4%BE%8B%E3%81%88.jp/a%20b"});

  // The page link's /Dest names page 3's object.
  const std::string pages = outlinetest::sh("qpdf --json --json-key=pages '" + out + "' 2>/dev/null");
  JsonValue pj;
  std::string error;
  ASSERT_TRUE(velowin::json_parse(pages, &pj, &error));
  // Object numbers are looked up in the saved file rather than assumed. The items count from 0, so
  // at(2) is page 3, and its text is a full reference that can be compared with /Dest as it
  // stands.
  const std::string page3 = member(member(pj, "pages").items.at(2), "object").text;
  const std::string page2 = member(member(pj, "pages").items.at(1), "object").text;
  // mutool wants the bare object number, so the reference to page 2 is cut at its first space.
  const std::string annots = outlinetest::sh("mutool show '" + out + "' " + page2.substr(0, page2.find(' ')) + "/Annots 2>/dev/null");
  const size_t open = annots.find('[');
  ASSERT_NE(open, std::string::npos) << annots;
  // atoi skips the space after the bracket and stops after the first number, which is the object
  // number of the first annotation on the page.
  const std::string link = std::to_string(std::atoi(annots.c_str() + open + 1));
  const std::string shown = outlinetest::sh("mutool show '" + out + "' " + link + " 2>/dev/null");
  // The "fit":1 of the script is written as /Fit.
  EXPECT_NE(shown.find("/Dest [ " + page3 + " /Fit ]"), std::string::npos) << shown;

  int status = -1;
  outlinetest::sh("qpdf --check '" + out + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
}

TEST_P(LinksSaved, DeleteUndoAndEditOnBasicApi) {
  const std::string file = outlinetest::corpus("pdfjs/basicapi.pdf");
  OUTLINE_NEED_FILE(file);
  outlinetest::Dir dir;
  // A deletion followed by its undo must list the same single link as the untouched file.
  const std::string script = dir.write("s.json", R"([{"op":"delete-link","page":3,"link":1},{"op":"undo"}])");
  const outlinetest::ToolRun listed =
      outlinetest::velotool("links '" + file + "' --page 3 --script '" + script + "'");
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(listed.json.items.size(), 1u);
  EXPECT_EQ(member(listed.json.items[0], "uri").text, "http://www.tcpdf.org");

  const std::string gone = dir.write("g.json", R"([{"op":"delete-link","page":3,"link":1}])");
  // Without the undo the same deletion empties the page, which shows that the script above really
  // did remove the link before restoring it.
  EXPECT_TRUE(outlinetest::velotool("links '" + file + "' --page 3 --script '" + gone + "'").json.items.empty());

  const std::string out = dir.path + "/out.pdf";
  const outlinetest::ToolRun r = outlinetest::edit(
      dir, file, R"([{"op":"edit-link","page":3,"link":1,"rect":[10,10,200,40],"action":"keep"}])", out, GetParam());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(member(member(r.json, "steps").items[0], "label").text, "Edit Link");
  const auto urls = pdfinfo_urls(out);
  ASSERT_EQ(urls.count(3), 1u);
  // With "keep" only the rectangle changes, and the address must still be readable by another
  // program after saving.
  EXPECT_EQ(urls.at(3), std::vector<std::string>{"http://www.tcpdf.org"});
  const outlinetest::ToolRun after = outlinetest::velotool("links '" + out + "' --page 3");
  ASSERT_EQ(after.json.items.size(), 1u);
  // Item 2 is the right edge of the rectangle, 200 in the edit.
  EXPECT_EQ(member(after.json.items[0], "rect").items[2].number, 200);
  // The file's own catalog repeats a key, which qpdf warns about (status 3) in the incremental
  // save that keeps it; errors would give 2.
  int status = -1;
  // The status starts at -1, so a run that never sets it fails the check below.
  outlinetest::sh("qpdf --check '" + out + "' >/dev/null 2>&1", &status);
  EXPECT_TRUE(status == 0 || status == 3) << status;
}

INSTANTIATE_TEST_SUITE_P(Tiers, LinksSaved, ::testing::Values("incremental", "full"));

}  // namespace
