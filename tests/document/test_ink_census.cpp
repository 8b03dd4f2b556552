// The ink census a worker reads after an edit (only the pages the edit changed read again) against
// a whole walk of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/ink_census.h"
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

// Real files with spot, DeviceN and ICC spaces, made long as qpdf joins a file to itself: the
// census lists the whole walk's inks, in its order, and parses the spaces of no more pages than
// the file has: the copies write their pages alike.
TEST(InkCensus, RealFilesJoinedToThemselvesListTheWholeWalksInksReadingEachPageOfTheFileOnce) {
  VELO_REQUIRE_TOOLS("qpdf");
  const std::string dir = testshell::temp_dir("ink-census");
  ASSERT_FALSE(dir.empty());
  const char* const files[] = {"pdfjs/issue6127.pdf",        "pdfjs/issue9017_reduced.pdf",
                               "pdfjs/bug1703683_page2_reduced.pdf", "pdfjs/colorspace_atan.pdf",
                               "pdfjs/colorspace_cos.pdf",   "pdfjs/function_based_shading_cmyk.pdf",
                               "pdfjs/issue1985.pdf",        "pdfjs/issue925.pdf",
                               "pdfjs/tracemonkey.pdf",      "qpdf/11-pages.pdf"};
  constexpr int kCopies = 30;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string source = std::string(VELO_CORPUS_DIR) + "/" + file;
    int status = -1;
    const int pages = std::atoi(testshell::capture("qpdf --show-npages " + testshell::q(source), &status).c_str());
    ASSERT_GT(pages, 0);
    std::string copies;
    for (int i = 0; i < kCopies; ++i) copies += testshell::q(source) + " ";
    const std::string made = dir + "/joined.pdf";
    testshell::capture("qpdf --empty --pages " + copies + "-- " + testshell::q(made) + " 2>/dev/null", &status);
    ASSERT_TRUE(status == 0 || status == 3);
    auto doc = doctest_pdf::open_bytes(testshell::slurp(made));
    ASSERT_TRUE(doc);
    const std::string census = worker_census(*doc);
    EXPECT_EQ(census, doc->documentInksJSON());
    EXPECT_EQ(doc->inkPagesRead(), pages * kCopies);
    EXPECT_LE(doc->inkSpacesRead(), pages);
  }
  testshell::remove_dir(dir);
}

// Pages whose spaces are those of a page read before them still offer the lock every few
// hundred, and a safe point that answers no ends the census with nothing listed.
TEST(InkCensus, PagesCountedAsAnotherStillOfferTheLock) {
  pdfm::Doc doc;
  pdfm::OpenResult opened;
  doc.open(&opened, spot_pages(1024, "Spot"), "");
  ASSERT_TRUE(opened.ok);
  // Every third page names a space of its own: four kinds of page in all.
  pdfm::InkCensusCache cache;
  std::vector<pdfm::CensusInk> inks;
  int asked = 0;
  ASSERT_TRUE(cache.census(doc, inks, [&] { return ++asked > 0; }));
  EXPECT_FALSE(inks.empty());
  EXPECT_EQ(cache.pages_read(), 1024);
  EXPECT_LT(cache.spaces_read(), 8);
  EXPECT_GE(asked, 1024 / 256);
  pdfm::InkCensusCache another;
  asked = 0;
  EXPECT_FALSE(another.census(doc, inks, [&] { return ++asked < 4; }));
  EXPECT_TRUE(inks.empty());
  EXPECT_LT(another.pages_read(), 1024);
}

// `bytes` with an update appended that writes object `number` again under generation 1, as an
// editor that freed the number and used it again writes it.
std::string with_number_used_again(const std::string& bytes, int number, const std::string& body) {
  const std::size_t mark = bytes.rfind("startxref");
  const std::string previous = bytes.substr(mark + 9, bytes.find("%%EOF", mark) - mark - 9);
  const std::size_t size_at = bytes.rfind("/Size ");
  const int size = std::atoi(bytes.c_str() + size_at + 6);
  std::string out = bytes;
  const std::size_t at = out.size();
  out += std::to_string(number) + " 1 obj\n" + body + "\nendobj\n";
  const std::size_t xref = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00001 n \n", at);
  out += "xref\n" + std::to_string(number) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size) +
         " /Root 1 0 R /Prev " + std::to_string(std::atoll(previous.c_str())) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A number written again under another generation names another object: qpdf reads both
// (`qpdf --show-object=7,0` and `7,1` show the two spots), and a page naming the one does not
// make the census take the other as met.
TEST(InkCensus, ANumberUsedAgainUnderAnotherGenerationIsAnotherSpace) {
  // Object 7 is the spot both pages name: the first under generation 0, the second under 1.
  const std::string base =
      pages_pdf({"<< /ColorSpace << /CS0 7 0 R >> >>", "<< /ColorSpace << /CS0 7 1 R >> >>"},
                {"/CS0 cs 1 scn 0 0 10 10 re f", "/CS0 cs 1 scn 0 0 10 10 re f"},
                {"[/Separation /Gone /DeviceCMYK " + tint_to("0 0 0 1") + "]"});
  auto doc = doctest_pdf::open_bytes(
      with_number_used_again(base, 7, "[/Separation /Again /DeviceCMYK " + tint_to("0 1 0 0") + "]"));
  ASSERT_TRUE(doc);
  const std::vector<std::string> expected = {"Gone", "Again"};
  EXPECT_EQ(ink_names(worker_census(*doc)), expected);
  EXPECT_EQ(ink_names(doc->documentInksJSON()), expected);
}

// Pages inserted from another file live in a document of their own, whose objects are numbered
// from 1 as the file's are: a space of theirs is not the file's object of the same number, and
// neither hides the other's inks, in the census or in the whole walk.
TEST(InkCensus, AnotherFilesSpaceHidesNoneOfTheFilesOwnOfTheSameNumber) {
  // The file's pages name no space; objects 5 to 16 are spot arrays of the file alone.
  std::vector<std::string> file_spots;
  for (int n = 5; n <= 16; ++n)
    file_spots.push_back("[/Separation /File" + std::to_string(n) + " /DeviceCMYK " + tint_to("0 0 0 1") + "]");
  auto doc = doctest_pdf::open_bytes(pages_pdf({"<< >>"}, {"0 0 10 10 re f"}, file_spots));
  ASSERT_TRUE(doc);
  // The other file's pages each name a spot of their own, written as an object.
  std::vector<std::string> resources, contents, other_spots;
  for (int p = 0; p < 4; ++p) {
    resources.push_back("<< /ColorSpace << /CS0 " + std::to_string(3 + 2 * 4 + p) + " 0 R >> >>");
    contents.push_back("/CS0 cs 1 scn 0 0 10 10 re f");
    other_spots.push_back("[/Separation /Other" + std::to_string(p) + " /DeviceCMYK " + tint_to("1 0 0 0") + "]");
  }
  ASSERT_TRUE(doc->insertPages(pages_pdf(resources, contents, other_spots), "", std::nullopt, 0, nullptr, nullptr));
  std::vector<std::string> expected = {"Other0", "Other1", "Other2", "Other3"};
  for (int n = 5; n <= 16; ++n) expected.push_back("File" + std::to_string(n));
  EXPECT_EQ(ink_names(worker_census(*doc)), expected);
  EXPECT_EQ(ink_names(doc->documentInksJSON()), expected);
}

}  // namespace
