// velotool sheets and velo-export: the scripted print and export without a window, as a developer
// runs them (JSON out, exit 0 / 1 / 2).
#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace {

std::string velotool() { return VELOTOOL_PATH; }

TEST(SheetsCli, WritesTheSheetsAndRefusesWithTheMessage) {
  if (!testshell::tool_exists("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  exfix::TempDir dir("sheets-cli");
  testshell::spit(dir.file("doc.pdf"), exfix::marker_pdf({{300, 400}, {842, 595}, {200, 300}, {300, 300}}));
  int status = -1;
  // Pages count from 1 here, so 2-4 picks three of the four pages.
  std::string out = testshell::capture(velotool() + " sheets " + testshell::q(dir.file("doc.pdf")) + " -o " +
                                           testshell::q(dir.file("s.pdf")) +
                                           " --pages 2-4 --sheet 595x842 --no-annots --reverse",
                                       &status);
  EXPECT_EQ(status, 0);
  // Only the start is compared, as the number of bytes is not fixed by the test.
  EXPECT_EQ(out.rfind("{\"sheets\":3,\"bytes\":", 0), 0u) << out;
  EXPECT_EQ(exfix::pdfinfo_pages(dir.file("s.pdf")), 3);
  EXPECT_EQ(exfix::pdfinfo_size(dir.file("s.pdf"), 1), "595 x 842");
  // The ending of the output name selects an image of one sheet. The scale of 250 percent enlarges
  // the page and not the sheet, which stays 1275 pixels wide: 612 points at 150 DPI.
  out = testshell::capture(velotool() + " sheets " + testshell::q(dir.file("doc.pdf")) + " -o " +
                               testshell::q(dir.file("s.png")) + " --scale 250",
                           &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("{\"sheets\":1,", 0), 0u) << out;
  EXPECT_EQ(testpng::load_png(dir.file("s.png")).width, 1275);
  // Bad options are bad arguments; an unreadable file is a refusal; neither writes anything.
  out = testshell::capture(velotool() + " sheets " + testshell::q(dir.file("doc.pdf")) + " -o " +
                               testshell::q(dir.file("t.pdf")) + " --scale 50% 2>&1",
                           &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("VELO_PRINT_XPS: 'scale' wants printable, actual, paper or a percentage — not '50%'"),
            std::string::npos);
  testshell::spit(dir.file("bad.pdf"), "not a pdf");
  testshell::capture(velotool() + " sheets " + testshell::q(dir.file("bad.pdf")) + " -o " +
                         testshell::q(dir.file("t.pdf")) + " 2>&1",
                     &status);
  EXPECT_EQ(status, 1);
  // Both refused runs were given this output path, so one look covers the two.
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.pdf")));
}

TEST(SheetsCli, VeloExportPrintsTheVariablesLines) {
  exfix::TempDir dir("velo-export-cli");
  testshell::spit(dir.file("Report.pdf"), exfix::marker_pdf({{100, 100}, {100, 100}}));
  int status = -1;
  std::string out = testshell::capture(velotool() + " velo-export " + testshell::q(dir.file("Report.pdf")) + " " +
                                           testshell::q("png;all;72;" + dir.path()),
                                       &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "VELO_EXPORT png: ok 2 file(s)\n");
  // Page 9 is beyond the two pages of the document; the reason goes to the normal output and the
  // exit status is 1.
  out = testshell::capture(velotool() + " velo-export " + testshell::q(dir.file("Report.pdf")) + " " +
                               testshell::q("png;9;72;" + dir.path()),
                           &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "VELO_EXPORT png: bad range\n");
}

}  // namespace
