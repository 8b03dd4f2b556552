// The ink census a worker reads after an edit (only the pages the edit changed read again) against
// a whole walk of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "doc_pdf.h"
#include "document/document.h"
#include "foundation/json.h"

namespace {

using doctest_pdf::pages_pdf;
using doctest_pdf::stream_obj;

std::string tint_to(const char* c1) {
  return std::string("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [") + c1 + "] /N 1 >>";
}

// `count` pages over one indirect spot shared by all, a direct spot of their own on every third
// page, an indirect DeviceN on one page, and a spot array of the file no page names.
std::string spot_pages(int count, const std::string& prefix) {
  const int first_extra = 3 + 2 * count;
  const std::string shared = std::to_string(first_extra) + " 0 R";
  const std::string device_n = std::to_string(first_extra + 2) + " 0 R";
  std::vector<std::string> resources, contents;
  for (int p = 0; p < count; ++p) {
    std::string spaces = "/CS0 " + shared;
    if (p % 3 == 1)
      spaces += " /CS1 [/Separation /" + prefix + "Own" + std::to_string(p % 4) + " /DeviceCMYK " +
                tint_to(p % 2 ? "0 1 0 0" : "1 0 0 0") + "]";
    if (p == count / 2) spaces += " /CS2 " + device_n;
    resources.push_back("<< /ColorSpace << " + spaces + " >> >>");
    contents.push_back("/CS0 cs 1 scn 0 0 50 50 re f");
  }
  const std::vector<std::string> extra = {
      "[/Separation /" + prefix + "Shared /DeviceCMYK " + tint_to("0 0 1 0") + "]",
      "[/Separation /" + prefix + "NoPage /DeviceCMYK " + tint_to("0.5 0 0 0") + "]",
      "[/DeviceN [/Cyan /" + prefix + "Gold] /DeviceCMYK " + std::to_string(first_extra + 3) + " 0 R]",
      stream_obj("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop 0 exch 0 0 }"),
  };
  return pages_pdf(resources, contents, extra);
}

std::string one_pixel_png() {
  std::string png;
  velowin::base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC",
                         png);
  return png;
}

std::string worker_census(velo::Document& doc) {
  const std::atomic<bool> stop{false};
  std::int64_t at = -1;
  return doc.documentInksJSONLettingLockersIn(stop, &at).value_or("(stopped)");
}

std::vector<std::string> ink_names(const std::string& json) {
  velowin::JsonValue v;
  std::vector<std::string> names;
  if (!velowin::json_parse(json, &v, nullptr)) return names;
  for (const velowin::JsonValue& ink : v.items)
    if (const velowin::JsonValue* name = velowin::json_find_member(ink, "name")) names.push_back(name->text);
  return names;
}

// After each edit the census equals a whole walk of that state, and it read only the pages the
// edit changed; the file's objects are read once for the document. Another file's pages come with
// spaces whose object numbers are the first file's, naming inks of their own.
TEST(InkCensus, AfterEachEditTheCensusIsTheWholeWalksAndReadsOnlyThePagesItChanged) {
  auto doc = doctest_pdf::open_bytes(spot_pages(12, "Spot"));
  ASSERT_TRUE(doc);
  const std::string other = spot_pages(3, "Other");
  const std::string png = one_pixel_png();
  struct Edit {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::int64_t pages_read;
  };
  const Edit edits[] = {
      {"opened", [](velo::Document&) { return true; }, 12},
      {"nothing done", [](velo::Document&) { return true; }, 0},
      {"a page turned", [](velo::Document& d) { return d.rotatePages({4}, 90); }, 1},
      {"a picture placed on a page", [&](velo::Document& d) { return d.placeImage(png, 7, velo::Rect{0, 0, 50, 50}); }, 1},
      {"a stamp on a page", [](velo::Document& d) { return d.addStampOnPage(2, 100, 100, "/Approved", "Approved", 0, 0.5, 0) > 0; }, 1},
      {"another file's pages inserted first",
       [&](velo::Document& d) { return d.insertPages(other, "", std::nullopt, 0, nullptr, nullptr); }, 3},
      {"the first page deleted", [](velo::Document& d) { return d.deletePages({0}); }, 0},
      {"pages moved to the front", [](velo::Document& d) { return d.movePages({8, 9}, 0); }, 0},
      {"a page duplicated", [](velo::Document& d) { return d.duplicatePages({3}); }, 1},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }, 0},
      {"undo again", [](velo::Document& d) { return d.undoRedo(true); }, 0},
      {"undo the deletion", [](velo::Document& d) { return d.undoRedo(true); }, 1},
      {"redo", [](velo::Document& d) { return d.undoRedo(false); }, 0},
      {"every inserted page deleted", [](velo::Document& d) { return d.deletePages({0, 1}); }, 0},
  };
  std::int64_t objects_after_open = -1;
  std::vector<std::vector<std::string>> orders;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.run(*doc));
    const std::int64_t pages_before = doc->inkPagesRead();
    const std::string census = worker_census(*doc);
    EXPECT_EQ(doc->inkPagesRead() - pages_before, e.pages_read);
    EXPECT_EQ(census, doc->documentInksJSON());
    if (objects_after_open < 0) objects_after_open = doc->inkObjectsRead();
    EXPECT_EQ(doc->inkObjectsRead(), objects_after_open) << "the file's objects were read again";
    orders.push_back(ink_names(census));
  }
  // What the census shows moves with the edits: the other file's inks come first with its pages,
  // the order of first use follows the pages, and the spot no page names stays listed throughout.
  const std::vector<std::string>& opened = orders.front();
  EXPECT_EQ(opened, (std::vector<std::string>{"SpotShared", "SpotOwn1", "SpotOwn0", "Cyan", "SpotGold",
                                               "SpotOwn3", "SpotOwn2", "SpotNoPage"}));
  EXPECT_EQ(orders[5].front(), "OtherShared");
  EXPECT_NE(orders[7], orders[6]) << "moving pages changed no order of first use";
  for (const std::vector<std::string>& names : orders)
    EXPECT_NE(std::find(names.begin(), names.end(), "SpotNoPage"), names.end());
  // A record of 16 bytes a page record, and a few sets the pages share.
  EXPECT_LT(doc->inkCensusBytes(), std::size_t(16 * 1024));
}

}  // namespace
