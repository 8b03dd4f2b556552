// The two rules unpacking applies to entry names. Whole archives, hostile ones included, are
// unpacked by package_cli.py through velotool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/updater/unpack.h"

namespace {

// Tables of names for the check that accepts or rejects one entry name, and for the search for a
// single folder that holds a whole list of names.
TEST(UnpackNames, SafeEntryNames) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Two dots count only as a whole path part, so "a/..b" passes and "a/.." does not. A colon
  // matters after a single leading letter: "C:x" fails, "ab:c" passes.
  const Case cases[] = {
      {"velomark", true}, {"./a", true},      {"a/..b", true},      {"a//b", true},      {"dir/", true},
      {"ab:c", true},     {"..a", true},      {"", false},          {"/abs", false},     {"\\abs", false},
      {"C:x", false},     {"../evil", false}, {"a/../../b", false}, {"a\\..\\b", false}, {"..", false},
      {"a/..", false},    {"a/../", false},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::is_safe_entry_name(c.name), c.safe) << c.name;
}

TEST(UnpackNames, CommonTopFolder) {
  struct Case {
    std::vector<std::string> names;
    const char* top;
  };
  // Whole parts are compared, so "app" matches neither "apps" nor "ap", and a backslash separates
  // like a slash. One name outside the folder makes the answer empty.
  const Case cases[] = {
      {{"app-26.15/", "app-26.15/velomark", "app-26.15/lib/x"}, "app-26.15"},
      {{"app/velomark", "app\\lib\\x"}, "app"},
      {{"velomark"}, ""},
      {{"app/velomark", "velomark"}, ""},
      {{"app/velomark", "apps/x"}, ""},
      {{"app/velomark", "ap/x"}, ""},
      {{"app/x", "/app/y"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::common_top_folder(c.names), c.top) << c.names.size();
}

}  // namespace
