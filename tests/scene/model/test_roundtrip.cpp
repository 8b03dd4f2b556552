// Write-back of real and malformed SVG files: byte for byte when unedited; an edit changes
// only the edited attribute, and undoing it restores the exact input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/model/parser.h"
#include "scene/model/scene.h"

using namespace svgscene;
namespace fs = std::filesystem;

namespace {

// Binary mode leaves line ends as they are on disk, which the byte-for-byte comparisons rest on. A
// file that cannot be opened comes back as an empty string, not as an error.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gathers up to cap .svg files below dir. Errors end the walk quietly through ec instead of
// throwing, so a missing directory gives an empty list, and callers must check for that. The cap
// applies before the sort: in a tree with more files than cap, the directory order decides which
// ones are picked.
std::vector<fs::path> svg_files_under(const fs::path& dir, size_t cap) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end && out.size() < cap; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe) || it->path().extension() != ".svg") continue;
    // Leaves out files above 8 MiB. If the size cannot be read, file_size returns the largest
    // uintmax_t value, so such a file is left out here too.
    if (it->file_size(fe) > (8u << 20)) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Edits the first svg element's attributes in a scene and checks the effect on the text.
bool check_edit_and_undo(const std::string& input, const std::string& label) {
  Scene s(parse(input));
  const Node* svg = nullptr;
  for (const Node& n : s.root.children)
    if (n.kind == NodeKind::element && n.tag == TagCode::svg) {
      svg = &n;
      break;
    }
  // False means nothing was checked. A svg that already has the probe attribute is passed over
  // because set_attr would then change a value in place, and the insertion point worked out below
  // would not apply.
  if (!svg || attr_index(*svg, "data-velo-probe") >= 0) return false;
  // Where the new attribute lands: after the last attribute, before the tail.
  size_t at = 0;
  {
    std::string before;
    for (const Node& n : s.root.children) {
      if (&n == svg) break;
      write_node(n, before);
    }
    // The 1 stands for the '<'. For "<svg a='1'>" with nothing in front, this gives 0 + 1 + 3, and
    // the attribute text with its leading space adds 6: offset 10, just before the '>'.
    at = before.size() + 1 + svg->name.size();
    for (const Attr& a : svg->attrs) at += attr_text(a).size();
  }
  // The id and quote style are taken while the tree is still as parsed; after the edit the svg
  // pointer is not used again.
  const uint64_t id = svg->id;
  const char q = quote_style(*svg);
  auto tx = s.begin_change("probe");
  tx.set_attr(id, "data-velo-probe", std::string("a\"b&c"));
  s.commit_change(tx);
  // The value a"b&c tests both escapes: '&' is escaped in either quote style, '"' only where the
  // attribute itself is written in double quotes.
  const std::string inserted = q == '"' ? " data-velo-probe=\"a&quot;b&amp;c\"" : " data-velo-probe='a\"b&amp;c'";
  std::string want = input;
  want.insert(at, inserted);
  EXPECT_EQ(to_text(s.root), want) << label;
  s.history.entries.back().revert(s.root);
  EXPECT_EQ(to_text(s.root), input) << label;
  return true;
}

}  // namespace

TEST(RoundTrip, MalformedFixtures) {
  const fs::path dir = fs::path(VELO_SOURCE_DIR) / "tests/scene/model/fixtures/malformed";
  const auto files = svg_files_under(dir, 1000);
  // Without a minimum count, an empty directory would let the loop below pass without testing
  // anything.
  ASSERT_GE(files.size(), 20u) << "fixtures missing; run make_malformed.py";
  for (const fs::path& f : files) {
    const std::string input = read_bytes(f);
    const ParseResult r = parse(input);
    EXPECT_EQ(to_text(r.root), input) << f;
    check_edit_and_undo(input, f.string());
  }
}

TEST(RoundTrip, MalformedStats) {
  struct Case {
    const char* file;
    uint32_t elements, unclosed, unmatched, text_nodes;
  };
  const Case cases[] = {
      {"unclosed.svg", 3, 2, 0, 4},
      {"unbalanced-quote.svg", 1, 1, 0, 1},  // the rest after the open quote is text
      {"stray-end-tags.svg", 2, 0, 4, 0},
      {"crossed-tags.svg", 4, 0, 1, 0},
      {"truncated-mid-attr.svg", 0, 0, 0, 1},
      {"deep-half-closed.svg", 5001, 2500, 0, 0},
  };
  const fs::path dir = fs::path(VELO_SOURCE_DIR) / "tests/scene/model/fixtures/malformed";
  for (const Case& c : cases) {
    // An unreadable file parses as empty text with zero counts; every row expects some nonzero
    // count, so it fails here and doesn't pass unnoticed.
    const ParseResult r = parse(read_bytes(dir / c.file));
    EXPECT_EQ(r.stats.elements, c.elements) << c.file;
    EXPECT_EQ(r.stats.unclosed_elements, c.unclosed) << c.file;
    EXPECT_EQ(r.stats.unmatched_end_tags, c.unmatched) << c.file;
    EXPECT_EQ(r.stats.text_nodes, c.text_nodes) << c.file;
  }
}

// The SVG files the system ships (icon themes and documentation).
TEST(RoundTrip, InstalledSvgFiles) {
  const auto files = svg_files_under("/usr/share", 3000);
  if (files.empty()) GTEST_SKIP() << "no SVG files under /usr/share";
  size_t elements = 0, edited = 0;
  for (const fs::path& f : files) {
    const std::string input = read_bytes(f);
    const ParseResult r = parse(input);
    elements += r.stats.elements;
    ASSERT_EQ(to_text(r.root), input) << f;
    // Adds 1 for a file where the edit was really tried, 0 where the check gave up early.
    edited += check_edit_and_undo(input, f.string());
  }
  RecordProperty("files", static_cast<int>(files.size()));
  std::printf("%zu installed SVG files, %zu elements, %zu edited\n", files.size(), elements, edited);
  EXPECT_GT(elements, files.size());
  // More than half the files must have gone through the edit, so early returns cannot hollow out
  // the test.
  EXPECT_GT(edited * 2, files.size());
}

namespace {
// The digest xml_referee.py prints for a file, computed from our tree.
std::string element_digest(const Node& root) {
  // Walks the tree in document order with its own stack. <a y="2" x="1"/> gives "a(x=1;y=2;)".
  // Text nodes add nothing and nesting leaves no mark: <a><b/></a> and <a/><b/> both give
  // "a()b()".
  std::string out;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->kind == NodeKind::element) {
      out += n->name.str() + "(";
      std::vector<std::pair<std::string, std::string>> attrs;
      for (const Attr& a : n->attrs) {
        // XML's attribute-value normalisation, which expat applies: line ends become one
        // LF, then TAB, LF and CR each become a space.
        std::string v;
        for (size_t i = 0; i < a.value.size(); ++i) {
          char c = a.value[i];
          if (c == '\r' && i + 1 < a.value.size() && a.value[i + 1] == '\n') continue;
          if (c == '\t' || c == '\n' || c == '\r') c = ' ';
          v += c;
        }
        attrs.emplace_back(a.qname, v);
      }
      // Sorting takes the order of attributes out of the comparison.
      std::sort(attrs.begin(), attrs.end());
      for (const auto& [k, v] : attrs) out += k + "=" + v + ";";
      out += ")";
    }
    // Pushed last to first, so the first child is popped next and document order holds.
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(&n->children[i]);
  }
  return out;
}
}  // namespace

// Element names and decoded attribute values agree with expat on every installed SVG file
// that expat accepts.
TEST(RoundTrip, InstalledSvgFilesAgreeWithExpat) {
  const auto files = svg_files_under("/usr/share", 3000);
  if (files.empty()) GTEST_SKIP() << "no SVG files under /usr/share";
  const std::string list_path = std::string(VELO_BINARY_DIR) + "/scene-xml-referee.txt";
  {
    // The inner scope closes the stream, which flushes the list to disk before the script reads
    // it.
    std::ofstream list(list_path);
    for (const fs::path& f : files) list << f.string() << "\n";
  }
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/model/fixtures/xml_referee.py";
  std::string out;
  {
    // The forced encoding keeps the script's output in UTF-8 whatever the locale, as the bytes are
    // compared directly with ours.
    FILE* p = popen(("PYTHONIOENCODING=utf-8 python3 '" + script + "' < '" + list_path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  size_t compared = 0;
  for (size_t pos = 0, end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string line = out.substr(pos, end - pos);
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string path = line.substr(0, tab), theirs = line.substr(tab + 1);
    // The script reports this for a file it has no digest for; the count at the end makes sure
    // that such files stay a minority.
    if (theirs == "ERROR") continue;
    const ParseResult r = parse(read_bytes(path));
    std::string ours = element_digest(r.root);
    // Each result takes one line, so a newline in our digest becomes a backslash and an n. The
    // search resumes at i, and since the replacement holds no newline the loop ends.
    for (size_t i = 0; (i = ours.find('\n', i)) != std::string::npos;) ours.replace(i, 1, "\\n");
    EXPECT_EQ(ours, theirs) << path;
    ++compared;
  }
  std::printf("%zu installed SVG files compared with expat\n", compared);
  EXPECT_GT(compared * 2, files.size());
}
