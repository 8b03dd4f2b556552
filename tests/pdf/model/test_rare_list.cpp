// A list kept out of line reads and changes as a vector does: a table of changes applied to both,
// the list checked against the vector after each; reading an empty list, through a list it may
// change, allocates nothing; a copy is its own; a reference to the list's vector lasts through
// later changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pdf/model/rare_list.h"

namespace {

using List = pdfm::RareList<std::string>;
using Vec = std::vector<std::string>;

struct Change {
  const char* what;
  std::function<void(List&)> list;
  std::function<void(Vec&)> vec;
};

void expect_same(const List& list, const Vec& vec) {
  ASSERT_EQ(list.size(), vec.size());
  EXPECT_EQ(list.empty(), vec.empty());
  EXPECT_TRUE(list == vec);
  EXPECT_TRUE(std::equal(list.begin(), list.end(), vec.begin(), vec.end()));
  const Vec& viewed = list;
  EXPECT_EQ(viewed, vec);
  for (size_t i = 0; i < vec.size(); ++i) EXPECT_EQ(list[i], vec[i]) << i;
}

}  // namespace

TEST(RareList, ChangesMatchAVectorsAndAnEmptyListReadsWithoutAllocating) {
  const std::vector<Change> changes = {
      {"nothing erased from an empty list", [](List& l) { l.erase(l.begin(), l.end()); },
       [](Vec& v) { v.erase(v.begin(), v.end()); }},
      {"inserted at the front of an empty list", [](List& l) { l.insert(l.begin(), "b"); },
       [](Vec& v) { v.insert(v.begin(), "b"); }},
      {"pushed", [](List& l) { l.push_back("d"); }, [](Vec& v) { v.push_back("d"); }},
      {"emplaced", [](List& l) { l.emplace_back(3, 'e'); }, [](Vec& v) { v.emplace_back(3, 'e'); }},
      {"inserted in the middle", [](List& l) { l.insert(l.begin() + 1, "c"); },
       [](Vec& v) { v.insert(v.begin() + 1, "c"); }},
      {"inserted at the end", [](List& l) { l.insert(l.end(), "f"); }, [](Vec& v) { v.insert(v.end(), "f"); }},
      {"one found and erased",
       [](List& l) { l.erase(std::find(l.begin(), l.end(), "c")); },
       [](Vec& v) { v.erase(std::find(v.begin(), v.end(), "c")); }},
      {"a run erased", [](List& l) { l.erase(l.begin() + 1, l.begin() + 3); },
       [](Vec& v) { v.erase(v.begin() + 1, v.begin() + 3); }},
      {"written through an iteration",
       [](List& l) { for (std::string& s : l) s += "!"; },
       [](Vec& v) { for (std::string& s : v) s += "!"; }},
      {"written through an index", [](List& l) { l[0] = "a"; }, [](Vec& v) { v[0] = "a"; }},
      {"assigned a vector", [](List& l) { l = Vec{"x", "y", "z"}; }, [](Vec& v) { v = Vec{"x", "y", "z"}; }},
      {"assigned a brace list", [](List& l) { l = {"p", "q"}; }, [](Vec& v) { v = {"p", "q"}; }},
      {"cleared", [](List& l) { l.clear(); }, [](Vec& v) { v.clear(); }},
      {"pushed after the clear", [](List& l) { l.push_back("again"); }, [](Vec& v) { v.push_back("again"); }},
  };

  List list;
  Vec vec;
  // Reading an empty list, const or not, leaves it unallocated.
  size_t seen = 0;
  for (std::string& s : list) seen += s.size();
  seen += size_t(std::find(list.begin(), list.end(), "a") != list.end());
  const Vec& empty_view = list;
  seen += empty_view.size() + list.size() + size_t(!list.empty());
  EXPECT_EQ(seen, 0u);
  EXPECT_FALSE(list.allocated());
  List copy_of_empty = list;
  EXPECT_FALSE(copy_of_empty.allocated());
  expect_same(list, vec);

  const Vec* kept = nullptr;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.list(list);
    c.vec(vec);
    expect_same(list, vec);
    // Once allocated, the list's vector stays put: a reference taken to it lasts.
    if (list.allocated()) {
      const Vec& now = list;
      if (kept) {
        EXPECT_EQ(kept, &now);
      }
      kept = &now;
    }
    // A copy is the list as it is, and changing it leaves the list be.
    List copy = list;
    expect_same(copy, vec);
    copy.push_back("only in the copy");
    expect_same(list, vec);
    List assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == copy);
  }
  EXPECT_TRUE(list.allocated());
}
