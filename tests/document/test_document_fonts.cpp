// The fonts report and the colour model of a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/font_inventory.h"
#include "foundation/json.h"
#include "foundation/utf.h"

namespace {

using doctest_pdf::open_bytes;

const velowin::JsonValue* font_named(const velowin::JsonValue& report, const std::string& name) {
  for (const auto& f : velowin::json_find_member(report, "fonts")->items)
    if (velowin::json_find_member(f, "requested")->text == name) return &f;
  return nullptr;
}

// A Type 3 font, a Latin-1 font name and a standard font: the report is JSON whatever bytes
// the names hold, Type 3 fonts are always listed, and names keep their subset tag out.
TEST(DocumentFonts, ReportListsTypeThreeAndSubstitutedFonts) {
  const std::string type3 =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
      "/Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1] >>";
  const std::string pdf = doctest_pdf::pages_pdf(
      {"<< /Font << /F1 " + type3 + " /F2 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Caf\xE9Sans >> >> >>",
       "<< /Font << /F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>"},
      {"BT /F1 1 Tf (A) Tj /F2 9 Tf (x) Tj ET", "BT /F3 9 Tf (y) Tj ET"});
  auto doc = open_bytes(pdf);
  const std::string json = doc->fontsJSON();
  EXPECT_TRUE(velo::utf8_is_valid(json));
  velowin::JsonValue report;
  ASSERT_TRUE(velowin::json_parse(json, &report, nullptr)) << json;
  const auto& fonts = velowin::json_find_member(report, "fonts")->items;
  EXPECT_EQ(velowin::json_find_member(report, "count")->number, double(fonts.size()));
  for (const auto& f : fonts) EXPECT_EQ(f.members.front().first, "requested");
  bool type3_listed = false;
  for (const auto& f : fonts)
    if (velowin::json_find_member(f, "type3")) {
      type3_listed = true;
      EXPECT_FALSE(velowin::json_find_member(f, "resolved"));
      EXPECT_EQ(velowin::json_find_member(f, "pages")->number, 1);
    }
  EXPECT_TRUE(type3_listed);
  // The Latin-1 é of the name reads as U+FFFD, and the subset tag is gone.
  const velowin::JsonValue* cafe = font_named(report, "Caf\xEF\xBF\xBDSans");
  ASSERT_TRUE(cafe) << json;
  EXPECT_TRUE(velowin::json_find_member(*cafe, "resolved"));
  EXPECT_EQ(json.find("ABCDEF+"), std::string::npos);

  velo::Document none;
  EXPECT_EQ(none.fontsJSON(), "{\"count\":0,\"fonts\":[]}");
  EXPECT_FALSE(none.documentColorModel());
}

struct PdffontsRow {
  std::string name, type, emb;
};

// pdffonts' table, its columns cut where the dashes under the header lie.
std::vector<PdffontsRow> pdffonts(const std::string& file) {
  const std::string out = testshell::capture("pdffonts '" + file + "' 2>/dev/null");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::pair<std::size_t, std::size_t>> cols;
  std::size_t row = 0;
  for (; row < lines.size() && cols.empty(); ++row) {
    if (lines[row].rfind("---", 0) != 0) continue;
    for (std::size_t at = 0; at < lines[row].size();) {
      const std::size_t end = std::min(lines[row].find(' ', at), lines[row].size());
      cols.emplace_back(at, end - at);
      at = end + 1;
    }
  }
  auto cell = [](const std::string& line, std::pair<std::size_t, std::size_t> c) {
    std::string v = c.first < line.size() ? line.substr(c.first, c.second) : "";
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  std::vector<PdffontsRow> rows;
  for (; row < lines.size() && cols.size() >= 4; ++row)
    if (!lines[row].empty()) rows.push_back({cell(lines[row], cols[0]), cell(lines[row], cols[1]), cell(lines[row], cols[3])});
  return rows;
}

// Each Type 3 font pdffonts lists is in the report; no embedded font is.
TEST(DocumentFonts, AgreesWithPdffontsOnTheCorpus) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  for (const char* name : {"pdfjs/tracemonkey.pdf", "pdfjs/bug1011159.pdf", "pdfjs/issue14953.pdf",
                           "pdfjs/issue5039.pdf", "pdfjs/ZapfDingbats.pdf"}) {
    const std::string file = testcorpus::corpus_path(name);
    const std::string bytes = doctest_pdf::read_file(file);
    ASSERT_FALSE(bytes.empty()) << name;
    SCOPED_TRACE(name);
    auto doc = open_bytes(bytes);
    velowin::JsonValue report;
    ASSERT_TRUE(velowin::json_parse(doc->fontsJSON(), &report, nullptr));
    const std::vector<PdffontsRow> rows = pdffonts(file);
    ASSERT_FALSE(rows.empty());
    int type3_rows = 0, type3_listed = 0;
    for (const PdffontsRow& r : rows) type3_rows += r.type == "Type 3";
    for (const auto& f : velowin::json_find_member(report, "fonts")->items) {
      if (velowin::json_find_member(f, "type3")) {
        ++type3_listed;
        continue;
      }
      std::string requested = velowin::json_find_member(f, "requested")->text;
      for (const PdffontsRow& r : rows) {
        std::string font = r.name;
        if (font.size() > 7 && font[6] == '+') font = font.substr(7);
        if (font == requested) {
          EXPECT_EQ(r.emb, "no") << requested;
        }
      }
    }
    EXPECT_EQ(type3_listed, type3_rows);
  }
}

// The report a worker gathers a page at a time is the whole report, of the state it names: the
// edit generation moves with an edit and the report follows it; a stopped one gives nothing.
TEST(DocumentFonts, ThePageByPageReportIsTheWholeReport) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : {"pdfjs/tracemonkey.pdf", "pdfjs/bug1011159.pdf", "pdfjs/issue5039.pdf",
                           "pdfjs/90ms_rksj_h_sample.pdf", "pdfjs/bug1365930.pdf"}) {
    SCOPED_TRACE(name);
    auto doc = open_bytes(doctest_pdf::read_file(testcorpus::corpus_path(name)));
    ASSERT_TRUE(doc);
    auto edit_generation = [&doc] {
      std::uint64_t g = 0;
      doc->withPdfDoc([&g](pdfm::Doc& model) { g = model.edit_generation(); });
      return g;
    };
    const std::atomic<bool> go{false}, stop{true};
    std::uint64_t generation = 99;
    EXPECT_EQ(doc->fontsJSONPageByPage(go, &generation), doc->fontsJSON());
    EXPECT_EQ(generation, edit_generation());
    ASSERT_TRUE(doc->rotatePages({0}, 90));
    EXPECT_EQ(doc->fontsJSONPageByPage(go, &generation), doc->fontsJSON());
    EXPECT_EQ(generation, edit_generation());
    EXPECT_NE(generation, 0u);
    EXPECT_FALSE(doc->fontsJSONPageByPage(stop, &generation));
  }
}

// The walks over every page (the fonts report, the fonts' registration for the scene) read each
// page's resources for a moment: a page they read keeps no maps it did not have, and what they
// find is what pages with their maps built give.
TEST(DocumentFonts, WalksOverEveryPageKeepNoPageResourcesAndFindWhatBuiltOnesGive) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : {"pdfjs/tracemonkey.pdf", "pdfjs/bug1708041.pdf", "pdfjs/basicapi.pdf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = doctest_pdf::read_file(testcorpus::corpus_path(name));
    auto walked = open_bytes(bytes);
    auto built = open_bytes(bytes);
    ASSERT_TRUE(walked && built);
    const auto read_pages = [](velo::Document& doc) {
      std::vector<bool> read;
      doc.withPdfDoc([&read](pdfm::Doc& model) {
        for (const pdfm::PageRec& rec : model.model.pages) read.push_back(rec.resource_scope.read());
      });
      return read;
    };
    built->withPdfDoc([](pdfm::Doc& model) {
      for (pdfm::PageRec& rec : model.model.pages) (void)rec.resources();
    });
    const std::vector<bool> before = read_pages(*walked);
    ASSERT_GT(before.size(), 1u);
    ASSERT_LT(std::count(before.begin(), before.end(), true), std::ptrdiff_t(before.size()))
        << "every page's resources were read on opening: nothing to tell";
    const std::atomic<bool> go{false};
    const std::optional<std::string> report = walked->fontsJSONPageByPage(go, nullptr);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, *built->fontsJSONPageByPage(go, nullptr));
    int walked_count = -1, built_count = -1;
    walked->withPdfDoc([&](pdfm::Doc& model) { walked_count = pdfm::register_document_fonts(model, 987001); });
    built->withPdfDoc([&](pdfm::Doc& model) { built_count = pdfm::register_document_fonts(model, 987002); });
    pdfm::unregister_document_fonts(987001);
    pdfm::unregister_document_fonts(987002);
    EXPECT_EQ(walked_count, built_count);
    EXPECT_EQ(read_pages(*walked), before);
  }
}

// Called by the page-by-page report between its parts: counts the calls and those that found the
// document's lock free.
struct LockProbe {
  velo::Document& doc;
  std::size_t calls = 0, free = 0;
  void operator()() {
    ++calls;
    if (doc.mutex().try_lock()) {
      ++free;
      doc.mutex().unlock();
    }
  }
};

// Between two pages the report lets the lock go and calls back before taking it again, at least
// once per page read (more on a page whose fonts take longer than a part), so that a waiter is
// let in; a stop asked for in the call ends the report there.
TEST(DocumentFonts, ThePageByPageReportLetsTheLockGoBetweenPages) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  auto doc = open_bytes(bytes);
  ASSERT_TRUE(doc);
  const std::size_t pages = doc->pageCount();
  ASSERT_GT(pages, 2u);
  std::atomic<bool> stop{false};
  LockProbe let_in{*doc};
  EXPECT_EQ(doc->fontsJSONPageByPage(stop, nullptr, std::ref(let_in)), doc->fontsJSON());
  EXPECT_GE(let_in.calls, pages);  // after each page, the last one's before the report is finished
  EXPECT_EQ(let_in.free, let_in.calls);

  // A document of its own: the pages read above are not read again.
  auto unread = open_bytes(bytes);
  ASSERT_TRUE(unread);
  std::size_t calls = 0;
  const auto stop_at_once = [&] {
    ++calls;
    stop.store(true);
  };
  EXPECT_FALSE(unread->fontsJSONPageByPage(stop, nullptr, stop_at_once));
  EXPECT_EQ(calls, 1u);
}

// A page of 270 forms, each listing in its resources the forms before it: the report lets the
// lock go within the page, finds the font the forms use and says what the whole report says; the
// page's walk lists the font, which the page and every form name, once.
TEST(DocumentFonts, APageOfNestedFormsIsReadInParts) {
  const std::string dir = testshell::temp_dir("velo-nested-forms");
  const std::string path = dir + "/nested.pdf";
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/document/make_nested_forms.py";
  int status = -1;
  testshell::capture("/usr/bin/python3 " + testshell::q(script) + " " + testshell::q(path) + " 270 1", &status);
  ASSERT_EQ(status, 0);
  auto doc = open_bytes(doctest_pdf::read_file(path));
  testshell::remove_dir(dir);
  ASSERT_TRUE(doc);
  std::atomic<bool> stop{false};
  LockProbe let_in{*doc};
  const std::optional<std::string> report = doc->fontsJSONPageByPage(stop, nullptr, std::ref(let_in));
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, doc->fontsJSON());
  EXPECT_NE(report->find("\"requested\":\"NoSuchNestedFace\""), std::string::npos) << *report;
  // 270 forms and their font are more steps than one part takes (64): several parts, each with
  // the lock let go.
  EXPECT_GT(let_in.calls, 4u);
  EXPECT_EQ(let_in.free, let_in.calls);
  doc->withPdfDoc([](pdfm::Doc& model) {
    const pdfm::PageFonts fonts = pdfm::page_font_uses(model, 0);
    ASSERT_EQ(fonts.fonts.size(), 1u);
    EXPECT_EQ(fonts.fonts[0].name, "/F1");
    EXPECT_EQ(fonts.unembedded_count, 1);
  });
}

// Two pages naming one face without a program, first as a serif and then as a fixed-pitch one
// (the report guesses the installed face from the first page using a name), a Type 3 font and
// a form's font.
std::string two_faced_pages() {
  const std::string type3 =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
      "/Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1] >>";
  const auto face = [](int flags) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /VeloTwoFaced /FontDescriptor << /Type /FontDescriptor "
           "/FontName /VeloTwoFaced /Flags " + std::to_string(flags) + " >> >>";
  };
  return doctest_pdf::pages_pdf(
      {"<< /Font << /F1 " + face(2) + " /F2 " + type3 + " >> >>",
       "<< /Font << /F1 " + face(1) + " >> /XObject << /Fm0 7 0 R >> >>"},
      {"BT /F1 9 Tf (a) Tj /F2 1 Tf (A) Tj ET", "BT /F1 9 Tf (b) Tj ET /Fm0 Do"},
      {doctest_pdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F5 << "
                               "/Type /Font /Subtype /Type1 /BaseFont /VeloFormFace >> >> >>",
                               "BT /F5 9 Tf (c) Tj ET")});
}

struct FontEdit {
  const char* name;
  std::function<bool(velo::Document&)> run;
  bool changes;  // the report is not the one before it
};

// The report a worker walks after each edit, reading again only the pages the edit changed, is
// the one a walk over every page gives of that state, and it follows the edits: pages added,
// removed, copied, moved and turned, text added in a font of its own, undone and redone, and the
// state saved as a new file, whose fonts pdffonts reads as the report says.
TEST(DocumentFonts, TheReportAfterEachEditIsTheWholeWalksOfThatState) {
  VELO_REQUIRE_CORPUS();
  auto doc = open_bytes(doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/issue6127.pdf")));
  ASSERT_TRUE(doc);
  const std::string standard = doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/standard_fonts.pdf"));
  const std::string two_faced = two_faced_pages();
  const auto insert = [](const std::string& bytes, std::optional<std::vector<std::int64_t>> pages, int at) {
    return [bytes, pages, at](velo::Document& d) { return d.insertPages(bytes, "", pages, at, nullptr, nullptr); };
  };
  const FontEdit edits[] = {
      {"a page turned", [](velo::Document& d) { return d.rotatePages({1}, 90); }, false},
      {"a watermark in a face of its own on one page",
       [](velo::Document& d) { return d.addWatermark(2, 2, 0, "DRAFT", 0, 45, 0.5, 6, 0, 0, 7, 48, 1, 0, 0).ok; },
       true},
      {"two pages of other fonts inserted", insert(standard, std::vector<std::int64_t>{1, 2}, 1), true},
      {"a page of many fonts deleted", [](velo::Document& d) { return d.deletePages({0}); }, true},
      {"pages of one face twice inserted first", insert(two_faced, std::nullopt, 0), true},
      {"the first of them deleted", [](velo::Document& d) { return d.deletePages({0}); }, true},
      {"a page duplicated", [](velo::Document& d) { return d.duplicatePages({0}); }, true},
      {"pages moved", [](velo::Document& d) { return d.movePages({0, 1}, 4); }, false},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }, false},
      {"undo again", [](velo::Document& d) { return d.undoRedo(true); }, true},
      {"undo a third time", [](velo::Document& d) { return d.undoRedo(true); }, true},
      {"redo", [](velo::Document& d) { return d.undoRedo(false); }, true},
  };
  const std::atomic<bool> go{false};
  std::uint64_t generation = 0;
  std::optional<std::string> before = doc->fontsJSONPageByPage(go, &generation);
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, doc->fontsJSON());
  for (const FontEdit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.run(*doc));
    const std::optional<std::string> walked = doc->fontsJSONPageByPage(go, &generation);
    ASSERT_TRUE(walked);
    EXPECT_EQ(*walked, doc->fontsJSON());
    EXPECT_EQ(*walked != *before, e.changes) << *walked;
    before = walked;
  }

  // Saved as a new file: the same document goes on, its report as before, and what the file
  // holds is what the report says.
  velo::Error error;
  const std::optional<std::string> saved = doc->assembleWithOptions(velo::SaveRequest{}, &error);
  ASSERT_TRUE(saved) << error.message;
  doc->markSaved();
  EXPECT_EQ(doc->fontsJSONPageByPage(go, &generation), before);
  if (!testshell::tool_exists("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const std::string dir = testshell::temp_dir("velo-fonts-saved");
  const std::string path = dir + "/saved.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << *saved;
  }
  const std::vector<PdffontsRow> rows = pdffonts(path);
  testshell::remove_dir(dir);
  velowin::JsonValue report;
  ASSERT_TRUE(velowin::json_parse(*before, &report, nullptr));
  int type3_rows = 0, type3_listed = 0;
  for (const PdffontsRow& r : rows) type3_rows += r.type == "Type 3";
  for (const auto& f : velowin::json_find_member(report, "fonts")->items) {
    if (velowin::json_find_member(f, "type3")) {
      ++type3_listed;
      continue;
    }
    const std::string requested = velowin::json_find_member(f, "requested")->text;
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const PdffontsRow& r) {
      const std::string font = r.name.size() > 7 && r.name[6] == '+' ? r.name.substr(7) : r.name;
      return font == requested && r.emb == "no";
    });
    EXPECT_TRUE(listed) << requested;
  }
  EXPECT_EQ(type3_listed, type3_rows);
}

// After an edit of one page of a long document the walk reads that page alone, and lets the lock
// go for it alone: every other page is counted from what the walk before read of it.
TEST(DocumentFonts, AfterAnEditOfOnePageTheWalkReadsThatPage) {
  std::vector<std::string> resources, contents;
  for (int p = 0; p < 300; ++p) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /VeloFace" + std::to_string(p % 7) +
                        " >> >> >>");
    contents.push_back("BT /F1 9 Tf 72 720 Td (page " + std::to_string(p) + ") Tj ET");
  }
  auto doc = open_bytes(doctest_pdf::pages_pdf(resources, contents));
  ASSERT_TRUE(doc);
  const std::atomic<bool> stop{false};
  struct Step {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::int64_t read;  // pages the walk after it reads
  };
  const Step steps[] = {
      {"opened", [](velo::Document&) { return true; }, 300},
      {"nothing done", [](velo::Document&) { return true; }, 0},
      {"a page turned", [](velo::Document& d) { return d.rotatePages({150}, 90); }, 1},
      {"a watermark in a face of its own on one page",
       [](velo::Document& d) { return d.addWatermark(9, 9, 0, "DRAFT", 0, 45, 0.5, 6, 0, 0, 7, 48, 1, 0, 0).ok; }, 1},
      {"undo", [](velo::Document& d) { return d.undoRedo(true); }, 1},
      {"a page duplicated", [](velo::Document& d) { return d.duplicatePages({20}); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.run(*doc));
    const std::int64_t read_before = doc->fontPagesRead();
    LockProbe let_in{*doc};
    const std::optional<std::string> report = doc->fontsJSONPageByPage(stop, nullptr, std::ref(let_in));
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, doc->fontsJSON());
    EXPECT_EQ(doc->fontPagesRead() - read_before, s.read);
    // A page read lets go once per part, and a part ends on the clock as well, so how often is
    // the machine's business; the pages counted from before let go once per few hundred, so a
    // walk after an edit lets go far fewer times than there are pages.
    if (s.read < 300) {
      EXPECT_LT(let_in.calls, 300u / 2);
    }
  }
}

// A book whose pages each use a face of their own, all but the last deleted: the sets of fonts
// no page uses any more go, the last page's is kept under its new place, and the walks after
// that, and after the deletion is undone, still give what a whole walk gives.
TEST(DocumentFonts, SetsNoPageUsesGoAndThePagesKeptStillCount) {
  constexpr int kPages = 120;
  std::vector<std::string> resources, contents;
  for (int p = 0; p < kPages; ++p) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /VeloOwnFace" + std::to_string(p) +
                        " >> >> >>");
    contents.push_back("BT /F1 9 Tf 72 720 Td (page) Tj ET");
  }
  auto doc = open_bytes(doctest_pdf::pages_pdf(resources, contents));
  ASSERT_TRUE(doc);
  std::vector<std::int64_t> all_but_last;
  for (int p = 0; p + 1 < kPages; ++p) all_but_last.push_back(p);
  const std::atomic<bool> stop{false};
  struct Step {
    const char* name;
    std::function<bool(velo::Document&)> run;
    std::int64_t read;
  };
  const Step steps[] = {
      {"opened", [](velo::Document&) { return true; }, kPages},
      {"all but the last page deleted", [&](velo::Document& d) { return d.deletePages(all_but_last); }, 0},
      {"nothing done", [](velo::Document&) { return true; }, 0},
      {"the last page turned", [](velo::Document& d) { return d.rotatePages({0}, 90); }, 1},
      {"the turn undone", [](velo::Document& d) { return d.undoRedo(true); }, 1},
      {"the deletion undone", [](velo::Document& d) { return d.undoRedo(true); }, kPages - 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.run(*doc));
    const std::int64_t read_before = doc->fontPagesRead();
    const std::optional<std::string> report = doc->fontsJSONPageByPage(stop, nullptr);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, doc->fontsJSON());
    EXPECT_EQ(doc->fontPagesRead() - read_before, s.read);
  }
}

TEST(DocumentFonts, ColourModel) {
  auto rgb = open_bytes(testpdf::one_page_pdf("<< >>", "1 0 0 rg 0 0 10 10 re f"));
  EXPECT_EQ(rgb->documentColorModel(), "rgb");
  auto cmyk = open_bytes(testpdf::one_page_pdf("<< >>", "0 1 0 0 k 0 0 10 10 re f 0 0 1 0 K 0 0 5 5 re S"));
  EXPECT_EQ(cmyk->documentColorModel(), "cmyk");
}

}  // namespace
