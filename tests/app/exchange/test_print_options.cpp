// The print options' settings text, page lists and summary; the page setup's text; the scripted
// print's option text and what it writes (judged by pdfinfo and pdftoppm).
#include <gtest/gtest.h>

#include "app/exchange/engine/print_options.h"
#include "app/exchange/engine/scripted_print.h"
#include "exchange_fixture.h"
#include "foundation/settings.h"

namespace {

using velowin::PdfPrintOptions;

// Checks the path from print settings to printed sheets: option text is parsed and stored, options
// become a list of page indexes, and a one-line specification drives a print whose bytes are
// measured. Page numbers in the options count from 1, while page lists and selections count from
// 0. The parsers take a text whole or refuse it, and numbers out of range are mostly pulled back
// into range instead of refused. The last test opens a real document and needs outside PDF tools,
// without which it is skipped.
TEST(PrintOptionsText, ReadsItemsInAnyOrderAndRefusesWholeTexts) {
  PdfPrintOptions o;
  ASSERT_TRUE(veloui::parse_print_options(" SET = 2 ; Annots=0 ;", &o));
  // Starts from the defaults and changes two fields, so the comparison also proves that items not
  // named in the text keep their defaults.
  PdfPrintOptions want;
  want.set = 2;
  want.annots = false;
  EXPECT_EQ(o, want);

  for (const char* refused : {"set=1;colour=2", "percent=abc", "percent=inf", "set", "reverse=", "", " ; ;", "to=12a"}) {
    PdfPrintOptions untouched;
    // 42 differs from the default of 1, so a parser that reset the struct before failing would be
    // caught. The first text even begins with a valid item.
    untouched.from = 42;
    EXPECT_FALSE(veloui::parse_print_options(refused, &untouched)) << refused;
    EXPECT_EQ(untouched.from, 42) << refused;
  }
  // The percentage is held between 1 and 1000: 5000 becomes 1000 and 0.25 becomes 1.
  struct {
    const char* text;
    double percent;
  } percents[] = {{"percent=5000", 1000}, {"percent=0.25", 1}, {"percent=12.5", 12.5}};
  for (const auto& c : percents) {
    ASSERT_TRUE(veloui::parse_print_options(c.text, &o));
    EXPECT_DOUBLE_EQ(o.percent, c.percent);
  }
  // The struct held set=2 and annots=0 from the first parse, yet both are back at their defaults:
  // each successful parse starts afresh and does not merge into old values.
  EXPECT_EQ(veloui::format_print_options(o),
            "set=0;from=1;to=1;parity=0;reverse=0;scaling=0;percent=12.5000;duplex=0;annots=1");
  PdfPrintOptions back;
  // Numbers outside a choice go to its nearest end: 9 to 3, -4 to 0, 7 to 2 and 5 to 2.
  ASSERT_TRUE(veloui::parse_print_options("scaling=9;duplex=-4;parity=7;set=5", &back));
  EXPECT_EQ(back.scaling, 3);
  EXPECT_EQ(back.duplex, 0);
  EXPECT_EQ(back.parity, 2);
  EXPECT_EQ(back.set, 2);
}

TEST(PrintOptionsText, StoredTextRoundTripsThroughTheSettings) {
  exfix::TempDir dir("print-settings");
  // Sends the settings to an empty temporary folder, so the first load finds nothing stored and
  // must give the defaults.
  settings_set_config_home_for_testing(dir.path());
  EXPECT_EQ(veloui::load_print_options(), PdfPrintOptions());
  PdfPrintOptions o;
  o.set = 1;
  // The range is backwards on purpose: storing keeps 7 and 3 as they are, and ordering is left to
  // clamp_page_range.
  o.from = 7;
  o.to = 3;
  o.reverse = true;
  o.percent = 33.25;
  o.duplex = 2;
  veloui::save_print_options(o);
  EXPECT_EQ(veloui::load_print_options(), o);
  EXPECT_EQ(settings_read_string(std::string_view("PrintOptions"), ""),
            "set=1;from=7;to=3;parity=0;reverse=1;scaling=0;percent=33.2500;duplex=2;annots=1");
  // One unknown item spoils the whole stored text, so the valid set=1 is dropped too.
  settings_write_string(std::string_view("PrintOptions"), "set=1;bogus=1");
  EXPECT_EQ(veloui::load_print_options(), PdfPrintOptions());
  // The override is global and would outlive the temporary folder, so it is cleared before the
  // folder object goes out of scope.
  settings_set_config_home_for_testing({});
}

TEST(PrintPages, RangesParitySelectionAndTheWholeDocumentFallback) {
  PdfPrintOptions o;
  o.set = 1;
  o.from = 7;
  o.to = 3;
  // With five pages 7 is cut to 5, and then the ends are swapped, giving 3 to 5, or indexes 2, 3
  // and 4.
  veloui::clamp_page_range(o, 5);
  EXPECT_EQ(o.from, 3);
  EXPECT_EQ(o.to, 5);
  EXPECT_EQ(veloui::print_page_list(o, 5, {}), (std::vector<int>{2, 3, 4}));

  // Parity goes by the page number, not the index. Of pages 2 to 6, parity 1 keeps 3 and 5, which
  // are indexes 2 and 4; parity 2 keeps 2, 4 and 6.
  EXPECT_EQ(veloui::select_print_pages(1, 2, 6, 1, false, 10, {}), (std::vector<int>{2, 4}));
  EXPECT_EQ(veloui::select_print_pages(1, 2, 6, 1, true, 10, {}), (std::vector<int>{4, 2}));
  EXPECT_EQ(veloui::select_print_pages(1, 2, 6, 2, false, 10, {}), (std::vector<int>{1, 3, 5}));
  // A selection is sorted, repeats are merged, and indexes outside the document, here 99 and -2,
  // are dropped.
  EXPECT_EQ(veloui::select_print_pages(2, 1, 1, 0, false, 10, {4, 1, 4, 99, -2}), (std::vector<int>{1, 4}));

  PdfPrintOptions selected;
  selected.set = 2;
  bool none = false;
  EXPECT_EQ(veloui::print_summary_text(selected, 4, {}, &none),
            u"No page matches this choice — the whole document will be printed.");
  EXPECT_TRUE(none);
  EXPECT_EQ(veloui::print_page_list(selected, 4, {}), (std::vector<int>{0, 1, 2, 3}));
  selected.reverse = true;
  selected.parity = 2;
  // The fallback drops parity but honours the reverse order: all three pages come back, last
  // first.
  EXPECT_EQ(veloui::print_page_list(selected, 3, {}), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(veloui::print_summary_text(PdfPrintOptions(), 4, {}, &none), u"4 of 4 pages will be printed.");
  EXPECT_FALSE(none);

  PdfPrintOptions empty_doc;
  empty_doc.from = 4;
  empty_doc.to = 9;
  // With no pages the range still becomes 1 to 1, but the page list stays empty, since the
  // fallback has nothing to print. Code that takes the first entry must allow for this.
  veloui::clamp_page_range(empty_doc, 0);
  EXPECT_EQ(empty_doc.from, 1);
  EXPECT_EQ(empty_doc.to, 1);
  EXPECT_TRUE(veloui::print_page_list(empty_doc, 0, {}).empty());
  // Not-a-number cannot be clamped by comparison, so it gets the neutral 100.
  EXPECT_DOUBLE_EQ(veloui::clamp_print_percent(std::nan("")), 100);
}

TEST(PageSetupText, SevenNumbersAndTheChosenPrinter) {
  veloui::PageSetupRecord r;
  r.paper_width = 29700;
  r.paper_height = 21000;
  r.margin_left = r.margin_top = r.margin_right = r.margin_bottom = 1000;
  r.orientation = 2;
  EXPECT_EQ(veloui::format_page_setup(r), "paper=29700x21000;margins=1000,1000,1000,1000;orient=2");
  veloui::PageSetupRecord back;
  ASSERT_TRUE(veloui::parse_page_setup(veloui::format_page_setup(r), &back));
  EXPECT_EQ(back, r);
  // The printer name contains the separator of the format and must still come back whole.
  r.printer = "office;2nd floor";
  ASSERT_TRUE(veloui::parse_page_setup(veloui::format_page_setup(r), &back));
  EXPECT_EQ(back, r);
  // Unlike the print options, this text has a fixed order: the last sample has valid parts, but
  // margins stand before paper.
  for (const char* bad : {"", "paper=1x2;margins=1,2,3;orient=1", "paper=ax2;margins=1,2,3,4;orient=1",
                          "margins=1,2,3,4;paper=1x2;orient=1"})
    EXPECT_FALSE(veloui::parse_page_setup(bad, &back)) << bad;
}

TEST(ScriptedPrintSpec, AcceptsAndRefusesAsTheVariableReads) {
  veloui::ScriptedPrint r;
  std::string error;
  // A bare first item is the output path, the same as out= below. The 5 is the number of pages in
  // the document, which bounds the page choices.
  ASSERT_TRUE(veloui::parse_print_xps_spec("/out/doc.pdf", 5, &r, &error));
  EXPECT_EQ(r.output, "/out/doc.pdf");
  EXPECT_EQ(r.options, PdfPrintOptions());
  EXPECT_EQ(r.sheet_width, 612);

  ASSERT_TRUE(veloui::parse_print_xps_spec("out=/o/d.pdf;pages=2-4;sheet=595x842;annots=false", 5, &r, &error));
  EXPECT_EQ(r.options.set, 1);
  EXPECT_EQ(r.options.from, 2);
  EXPECT_EQ(r.options.to, 4);
  EXPECT_FALSE(r.options.annots);
  EXPECT_EQ(r.sheet_width, 595);
  EXPECT_EQ(r.sheet_height, 842);

  struct Pages {
    const char* text;
    int from, to;
  } pages[] = {{"pages=5-2", 2, 5}, {"pages=0", 1, 5}, {"pages=-3", 1, 5}, {"pages=9", 5, 5}};
  for (const Pages& c : pages) {
    ASSERT_TRUE(veloui::parse_print_xps_spec(std::string("x.pdf;") + c.text, 5, &r, &error)) << c.text;
    // Compares the resolved page list, not the raw fields. "5-2" is swapped, 9 is cut to the last
    // page, and 0 or -3 ends up as the whole document.
    EXPECT_EQ(veloui::print_page_list(r.options, 5, {}).front() + 1, c.from) << c.text;
    EXPECT_EQ(veloui::print_page_list(r.options, 5, {}).back() + 1, c.to) << c.text;
  }
  // Field names and words are read without regard to case, and spaces in the index list are
  // ignored. A numeric scale sets scaling to 3 and is held to 1000 like the stored options.
  ASSERT_TRUE(veloui::parse_print_xps_spec("x.pdf;pages=selected;select=0, 2;REVERSE=TRUE;scale=5000", 5, &r, &error));
  EXPECT_EQ(r.select, (std::vector<int>{0, 2}));
  EXPECT_TRUE(r.options.reverse);
  EXPECT_EQ(r.options.scaling, 3);
  EXPECT_EQ(r.options.percent, 1000);
  ASSERT_TRUE(veloui::parse_print_xps_spec("x.pdf;reverse=yes;sheet=595X842;duplex=LONG", 5, &r, &error));
  // "yes" raises no error but reads as false. The true left in r by the previous parse is gone as
  // well, so nothing carries over between calls.
  EXPECT_FALSE(r.options.reverse);
  EXPECT_EQ(r.options.duplex, 2);

  // The messages give the field name in lower case but quote the value as typed: "Colour" turns
  // into 'colour', while 'Some' keeps its capital.
  struct Refusal {
    const char* text;
    const char* error;
  } refusals[] = {
      {"   ", "VELO_PRINT_XPS: empty"},
      {";;", "VELO_PRINT_XPS: no output path"},
      {"pages=all", "VELO_PRINT_XPS: no output path"},
      {"x.pdf;scale=50%", "VELO_PRINT_XPS: 'scale' wants printable, actual, paper or a percentage — not '50%'"},
      {"x.pdf;scale=abc", "VELO_PRINT_XPS: 'scale' wants printable, actual, paper or a percentage — not 'abc'"},
      {"x.pdf;sheet=0x842", "VELO_PRINT_XPS: 'sheet' wants WxH in points — not '0x842'"},
      {"x.pdf;sheet=595", "VELO_PRINT_XPS: 'sheet' wants WxH in points — not '595'"},
      {"x.pdf;sheet=595x", "VELO_PRINT_XPS: 'sheet' wants WxH in points — not '595x'"},
      {"x.pdf;Colour=1", "VELO_PRINT_XPS: unknown field 'colour'"},
      {"x.pdf;select=1,b", "VELO_PRINT_XPS: 'select' wants 0-based indexes — not 'b'"},
      {"x.pdf;parity=Some", "VELO_PRINT_XPS: 'parity' wants all, odd or even — not 'Some'"},
      {"x.pdf;pages=1-x", "VELO_PRINT_XPS: 'pages' wants all, selected, N or N-M — not '1-x'"},
      {"x.pdf;duplex=both", "VELO_PRINT_XPS: 'duplex' wants default, off, long or short — not 'both'"},
  };
  for (const Refusal& c : refusals) {
    veloui::ScriptedPrint untouched;
    untouched.output = "kept";
    EXPECT_FALSE(veloui::parse_print_xps_spec(c.text, 5, &untouched, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(untouched.output, "kept");
  }
  // A missing result pointer is answered with false, even for a valid text.
  EXPECT_FALSE(veloui::parse_print_xps_spec("x.pdf", 5, nullptr, &error));
}

// The scripted print's bytes for a real document: sheet counts and sizes by pdfinfo, the pages
// in the asked order (each sheet's page box has the size of the page it should carry).
TEST(ScriptedPrintBytes, ListedPagesOnSheetsInOrder) {
  if (!testshell::tool_exists("pdfinfo") || !testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  exfix::TempDir dir("scripted-print");
  // Five pages, each a different width so the order shows on the sheets.
  testshell::spit(dir.file("doc.pdf"),
                  exfix::marker_pdf({{100, 300}, {150, 300}, {200, 300}, {250, 300}, {300, 300}}));
  exfix::HostScope scope(dir.file("doc.pdf"));
  ASSERT_TRUE(scope.opened());
  veloui::ScriptedPrint r;
  std::string error, bytes;
  int sheets = 0;
  ASSERT_TRUE(veloui::parse_print_xps_spec("out=x;pages=2-4;sheet=595x842;reverse=true", 5, &r, &error));
  ASSERT_TRUE(veloui::scripted_print_bytes(scope.host(), r, {}, &bytes, &sheets, &error)) << error;
  EXPECT_EQ(sheets, 3);
  testshell::spit(dir.file("sheets.pdf"), bytes);
  ASSERT_EQ(exfix::pdfinfo_pages(dir.file("sheets.pdf")), 3);
  // Pages 2 to 4 in reverse are 4, 3 and 2, whose widths in the document above are 250, 200 and
  // 150.
  const int widths[] = {250, 200, 150};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(exfix::pdfinfo_size(dir.file("sheets.pdf"), i + 1), "595 x 842");
    // At 72 dpi one pixel is one point, so the dark area can be compared with the page width
    // directly. Both edges are part of the box, hence the + 1.
    const exfix::Box b = exfix::dark_box(exfix::referee_render(dir.file("sheets.pdf"), i + 1, 72, dir.path()), 200);
    EXPECT_NEAR(b.x1 + 1 - b.x0, widths[i], 1.5) << i;
  }

  ASSERT_TRUE(veloui::parse_print_xps_spec("out=x;pages=selected", 5, &r, &error));
  // The specification names no indexes, so the selection comes from this argument.
  ASSERT_TRUE(veloui::scripted_print_bytes(scope.host(), r, {4, 0}, &bytes, &sheets, &error));
  EXPECT_EQ(sheets, 2);

  ASSERT_TRUE(veloui::parse_print_xps_spec("out=x;raster=1;pages=3;scale=250", 5, &r, &error));
  ASSERT_TRUE(veloui::scripted_print_bytes(scope.host(), r, {}, &bytes, &sheets, &error));
  testshell::spit(dir.file("sheet.png"), bytes);
  const testpng::Image png = testpng::load_png(dir.file("sheet.png"));
  // The raster form yields a PNG instead of a PDF. The default sheet is 612 points wide, and 612 *
  // 150 / 72 = 1275 pixels.
  EXPECT_EQ(png.width, 1275);
  EXPECT_EQ(png.height, 1650);
  // Page 3 (200 x 300) at 250 % is 500 x 750 points: 1042 x 1562 pixels at 150 dpi.
  const exfix::Box b = exfix::dark_box(png, 200);
  EXPECT_NEAR(b.x1 + 1 - b.x0, 500 * 150 / 72.0, 2);
  EXPECT_NEAR(b.y1 + 1 - b.y0, 750 * 150 / 72.0, 2);
}

}  // namespace
