// Each annotation the list shows, of every subtype: found by the hit test at its centre, deleted
// in one undo step with its popup (and its replies), and its deletion undone to the file's own
// objects, as qpdf reads them from what the host saved.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "common/shell.h"
#include "document/annotations.h"
#include "document/document.h"
#include "foundation/json.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::VeloDocumentHost;

const std::string kFixture = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/every-subtype.pdf";

struct Listed {
  std::int64_t object = 0;
  int page = -1;
  std::string subtype;
  double x = 0, y = 0, w = 0, h = 0;
};

std::vector<Listed> listed(VeloDocumentHost& host) {
  velowin::JsonValue list;
  std::vector<Listed> out;
  EXPECT_TRUE(velowin::json_parse(host.annotations_json(), &list, nullptr));
  for (const velowin::JsonValue& a : list.items) {
    Listed l;
    l.object = std::int64_t(velowin::json_find_member(a, "objNum")->number);
    l.page = int(velowin::json_find_member(a, "pageIndex")->number);
    l.subtype = velowin::json_find_member(a, "subtype")->text;
    const velowin::JsonValue* r = velowin::json_find_member(a, "rect");
    l.x = velowin::json_find_member(*r, "x")->number;
    l.y = velowin::json_find_member(*r, "y")->number;
    l.w = velowin::json_find_member(*r, "w")->number;
    l.h = velowin::json_find_member(*r, "h")->number;
    out.push_back(l);
  }
  return out;
}

const Listed* with_subtype(const std::vector<Listed>& list, int page, const std::string& subtype) {
  for (const Listed& l : list)
    if (l.page == page && l.subtype == subtype) return &l;
  return nullptr;
}

bool lists(const std::vector<Listed>& list, std::int64_t object) {
  return std::any_of(list.begin(), list.end(), [object](const Listed& l) { return l.object == object; });
}

// A saved file as qpdf reads it (its JSON form): each page's annotations, every reference
// written as the /NM of what it names, so that two files numbering their objects otherwise
// compare by what they hold.
class QpdfRead {
 public:
  explicit QpdfRead(const std::string& file) {
    const std::string text = testshell::capture("qpdf --json=2 " + testshell::q(file) + " 2>/dev/null");
    EXPECT_TRUE(velowin::json_parse(text, &json_, nullptr)) << file;
    const velowin::JsonValue* qpdf = velowin::json_find_member(json_, "qpdf");
    if (qpdf && qpdf->items.size() > 1)
      for (const auto& [key, value] : qpdf->items[1].members)
        if (key.rfind("obj:", 0) == 0) objects_[key.substr(4)] = &value;
    if (const velowin::JsonValue* pages = velowin::json_find_member(json_, "pages"))
      for (const velowin::JsonValue& p : pages->items) pages_.push_back(velowin::json_find_member(p, "object")->text);
  }
  // The annotations of page `index` (from 0), each as its canonical text, in /Annots order.
  std::vector<std::string> annots(std::size_t index) const {
    std::vector<std::string> out;
    const velowin::JsonValue* page = index < pages_.size() ? dict(pages_[index]) : nullptr;
    const velowin::JsonValue* list = page ? velowin::json_find_member(*page, "/Annots") : nullptr;
    if (list)
      for (const velowin::JsonValue& entry : list->items) {
        const velowin::JsonValue* a = entry.type == velowin::JsonValue::kString ? dict(entry.text) : &entry;
        out.push_back(a ? canonical(*a) : "?");
      }
    return out;
  }

 private:
  static bool is_ref(const std::string& s) {
    return s.size() > 4 && s.compare(s.size() - 2, 2, " R") == 0 && std::isdigit(static_cast<unsigned char>(s[0]));
  }
  const velowin::JsonValue* dict(const std::string& ref) const {
    const auto it = objects_.find(ref);
    if (it == objects_.end()) return nullptr;
    if (const velowin::JsonValue* v = velowin::json_find_member(*it->second, "value")) return v;
    if (const velowin::JsonValue* st = velowin::json_find_member(*it->second, "stream"))
      return velowin::json_find_member(*st, "dict");
    return nullptr;
  }
  std::string canonical(const velowin::JsonValue& v) const {
    if (v.type == velowin::JsonValue::kString && is_ref(v.text)) {
      const velowin::JsonValue* target = dict(v.text);
      const velowin::JsonValue* nm = target ? velowin::json_find_member(*target, "/NM") : nullptr;
      if (nm) return "@" + nm->text;
      const velowin::JsonValue* type = target ? velowin::json_find_member(*target, "/Type") : nullptr;
      return "@" + (type ? type->text : std::string("object"));
    }
    if (v.type == velowin::JsonValue::kObject) {
      std::string out = "{";
      for (const auto& [key, value] : v.members) out += key + "=" + canonical(value) + ";";
      return out + "}";
    }
    if (v.type == velowin::JsonValue::kArray) {
      std::string out = "[";
      for (const velowin::JsonValue& item : v.items) out += canonical(item) + ",";
      return out + "]";
    }
    return velowin::json_dump(v);
  }
  velowin::JsonValue json_;
  std::map<std::string, const velowin::JsonValue*> objects_;
  std::vector<std::string> pages_;
};

// The canonical texts of `list` without those naming `nm` (as /NM, or as the popup's /Parent).
std::vector<std::string> without(std::vector<std::string> list, const std::vector<std::string>& names) {
  std::erase_if(list, [&](const std::string& a) {
    for (const std::string& nm : names)
      if (a.find("/NM=\"u:" + nm + "\";") != std::string::npos || a.find("/Parent=@u:" + nm + ";") != std::string::npos)
        return true;
    return false;
  });
  return list;
}

class HostEverySubtype : public HostTest {
 protected:
  void open(VeloDocumentHost& host) {
    ASSERT_EQ(std::system(("cp " + testshell::q(kFixture) + " " + testshell::q(dir + "/in.pdf")).c_str()), 0);
    std::string err;
    ASSERT_TRUE(host.open_file(dir + "/in.pdf", &err)) << err;
    hosttest::settle(host);
  }
};

// Page 2's thread: the square and its reply (with a popup), and a note of its own.
constexpr std::int64_t kSquare = 26, kReply = 28, kAlone = 29;

}  // namespace

TEST_F(HostEverySubtype, EachListedSubtypeIsHitDeletedInOneStepAndUndoneToTheFilesObjects) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  struct Case {
    const char* subtype;
    const char* nm;   // its /NM in the fixture
    bool marks_text;  // found by the hit test only when text markups are asked for
  };
  const Case cases[] = {
      {"/Text", "every-1", false},       {"/Link", "every-2", false},      {"/FreeText", "every-3", false},
      {"/Line", "every-4", false},       {"/Square", "every-5", false},    {"/Circle", "every-6", false},
      {"/Polygon", "every-7", false},    {"/PolyLine", "every-8", false},  {"/Highlight", "every-9", true},
      {"/Underline", "every-10", true},  {"/Squiggly", "every-11", true},  {"/StrikeOut", "every-12", true},
      {"/Stamp", "every-13", false},     {"/Caret", "every-14", false},    {"/Ink", "every-15", false},
      {"/FileAttachment", "every-16", false}, {"/Sound", "every-17", false}};
  const std::vector<std::string> stored = QpdfRead(kFixture).annots(0);
  ASSERT_EQ(stored.size(), 18u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    VeloDocumentHost host;
    open(host);
    const std::vector<Listed> before = listed(host);
    EXPECT_FALSE(with_subtype(before, 0, "/Popup")) << "a popup goes with the annotation that names it";
    const Listed* item = with_subtype(before, 0, c.subtype);
    ASSERT_NE(item, nullptr);
    const std::int64_t object = item->object;

    // The hit test at its centre, in canvas space (the page's placement moves the page's space).
    velo::Document* d = host.document_for_tools();
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->pagePlacements.empty());
    const double cx = d->pagePlacements[0].x + item->x + item->w / 2;
    const double cy = d->pagePlacements[0].y + item->y + item->h / 2;
    const auto hit = d->annotationAtPoint(cx, cy, c.marks_text);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->objNum, object);
    EXPECT_EQ(hit->subtype, c.subtype);
    if (c.marks_text) {
      const auto plain = d->annotationAtPoint(cx, cy, false);
      EXPECT_FALSE(plain && plain->objNum == object) << "text is selected through a text markup";
    }

    // One undo step takes it (and the note's popup) off the page.
    const std::int64_t depth = host.undo_depth();
    ASSERT_TRUE(host.delete_annotation(0, int(object)));
    EXPECT_EQ(host.undo_depth(), depth + 1);
    EXPECT_FALSE(lists(listed(host), object));
    EXPECT_EQ(listed(host).size(), before.size() - 1);
    const std::string deleted = dir + "/deleted.pdf";
    ASSERT_TRUE(host.save_as(deleted).ok);
    const std::vector<std::string> left = QpdfRead(deleted).annots(0);
    EXPECT_EQ(left, without(stored, {c.nm}));
    EXPECT_EQ(left.size(), stored.size() - (std::string(c.subtype) == "/Text" ? 2 : 1));

    // Undone, the saved file holds the page's annotations as the file had them, to their keys.
    host.undo();
    EXPECT_EQ(host.undo_depth(), depth);
    EXPECT_TRUE(lists(listed(host), object));
    const std::string undone = dir + "/undone.pdf";
    ASSERT_TRUE(host.save_as(undone).ok);
    EXPECT_EQ(QpdfRead(undone).annots(0), stored);
  }
}

TEST_F(HostEverySubtype, ADeletionTakesTheRepliesWithItsPopupsAndLeavesTheOthers) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  VeloDocumentHost host;
  open(host);
  ASSERT_TRUE(lists(listed(host), kReply));
  const std::vector<std::string> stored = QpdfRead(kFixture).annots(1);
  ASSERT_EQ(stored.size(), 4u);
  const std::int64_t depth = host.undo_depth();
  ASSERT_TRUE(host.delete_annotation(1, int(kSquare)));
  EXPECT_EQ(host.undo_depth(), depth + 1) << "the thread goes in one step";
  const std::vector<Listed> after = listed(host);
  EXPECT_FALSE(lists(after, kSquare));
  EXPECT_FALSE(lists(after, kReply)) << "a reply naming a deleted annotation goes with it";
  EXPECT_TRUE(lists(after, kAlone));
  const std::string deleted = dir + "/deleted.pdf";
  ASSERT_TRUE(host.save_as(deleted).ok);
  const std::vector<std::string> left = QpdfRead(deleted).annots(1);
  EXPECT_EQ(left, without(stored, {"thread-square", "thread-reply"}));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].find("@u:thread-"), std::string::npos) << "nothing left names what went: " << left[0];
  host.undo();
  const std::string undone = dir + "/undone.pdf";
  ASSERT_TRUE(host.save_as(undone).ok);
  EXPECT_EQ(QpdfRead(undone).annots(1), stored);
}

// What the canvas selects beside the editor's families is moved by a drag as they are, in one
// step; a squiggly underline stays on its glyphs as the other text markups do.
TEST_F(HostEverySubtype, AnAnnotationOfAnotherSubtypeMovesAndASquigglyStays) {
  VeloDocumentHost host;
  open(host);
  velo::Document* d = host.document_for_tools();
  ASSERT_NE(d, nullptr);
  const std::vector<Listed> before = listed(host);
  const Listed* caret = with_subtype(before, 0, "/Caret");
  const Listed* squiggly = with_subtype(before, 0, "/Squiggly");
  ASSERT_TRUE(caret && squiggly);
  const std::int64_t depth = host.undo_depth();
  ASSERT_TRUE(d->moveAnnotation(0, caret->object, 10, 4));
  EXPECT_EQ(host.undo_depth(), depth + 1);
  const std::vector<Listed> after = listed(host);
  const Listed* moved = with_subtype(after, 0, "/Caret");
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(moved->x, caret->x + 10, 1e-6);
  EXPECT_NEAR(moved->y, caret->y + 4, 1e-6);
  EXPECT_FALSE(d->moveAnnotation(0, squiggly->object, 10, 4));
  EXPECT_EQ(host.undo_depth(), depth + 1);
}
