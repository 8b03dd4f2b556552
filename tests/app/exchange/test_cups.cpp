// Printing through a private CUPS scheduler with a cups-pdf queue: the queue's sheet and
// resolution, the job's options, and the PDF cups-pdf makes of a job of sheets.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include "app/exchange/engine/cups_print.h"
#include "exchange_fixture.h"
#include "private_cups.h"

namespace {

TEST(CupsJobOptions, EachJobAsksOnlyWhatItsTicketSays) {
  veloui::SheetJobTicket ticket;
  EXPECT_TRUE(veloui::sheet_job_options(ticket).empty());
  ticket.media = "iso_a4_210x297mm";
  ticket.duplex = 2;
  ticket.copies = 3;
  ticket.collate = false;
  const auto options = veloui::sheet_job_options(ticket);
  // An ASSERT, because the lines below index the list. The order is fixed as media, sides, copies,
  // then collation, so options[1] is the sides entry whenever media is set.
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[0], std::make_pair(std::string("media"), std::string("iso_a4_210x297mm")));
  EXPECT_EQ(options[1], std::make_pair(std::string("sides"), std::string("two-sided-long-edge")));
  EXPECT_EQ(options[2], std::make_pair(std::string("copies"), std::string("3")));
  EXPECT_EQ(options[3].second, "separate-documents-uncollated-copies");
  // "Printer default" after a two-sided job sends no "sides" at all.
  ticket.duplex = 0;
  // The ticket still carries its media, three copies and no collation, so the list walked here has
  // other entries; only the sides entry drops out.
  for (const auto& [name, value] : veloui::sheet_job_options(ticket)) EXPECT_NE(name, "sides");
  ticket.duplex = 1;
  EXPECT_EQ(veloui::sheet_job_options(ticket)[1].second, "one-sided");
}

TEST(CupsPrint, SheetsReachTheCupsPdfQueue) {
  exfix::PrivateCups cups;
  if (!cups.ready()) GTEST_SKIP() << cups.why();
  // Points this process's CUPS client at the private socket, so that velopdf is the queue it finds
  // and not the machine's own printers. The nullptr at the end of the test goes back to the
  // default server.
  cupsSetServer(cups.socket().c_str());
  const auto printers = veloui::list_printers();
  ASSERT_FALSE(printers.empty());
  EXPECT_EQ(printers.front().name, "velopdf");
  EXPECT_TRUE(printers.front().is_default);
  EXPECT_EQ(veloui::default_printer_name(), "velopdf");

  veloui::SheetGeometry sheet;
  double dpi = 0;
  std::string media;
  ASSERT_TRUE(veloui::printer_sheet_geometry("velopdf", "", false, &sheet, &dpi, &media));
  // A4 in points: 210 mm / 25.4 * 72 = 595.3 and 297 mm / 25.4 * 72 = 841.9.
  EXPECT_NEAR(sheet.width, 595.3, 0.5);
  EXPECT_NEAR(sheet.height, 841.9, 0.5);
  EXPECT_GT(dpi, 0);
  EXPECT_FALSE(media.empty());
  const auto list = veloui::printer_media_list("velopdf");
  EXPECT_GT(list.size(), 3u);
  veloui::SheetGeometry letter;
  bool has_letter = false;
  for (const auto& m : list) has_letter = has_letter || m.name.find("letter") != std::string::npos;
  if (has_letter) {
    // Letter is asked for as landscape, so the sides swap: 11 in * 72 = 792 wide and 8.5 in * 72 =
    // 612 high.
    ASSERT_TRUE(veloui::printer_sheet_geometry("velopdf", "na_letter_8.5x11in", true, &letter, nullptr));
    EXPECT_NEAR(letter.width, 792, 0.5);
    EXPECT_NEAR(letter.height, 612, 0.5);
  }
  EXPECT_FALSE(veloui::printer_sheet_geometry("no-such-queue", "", false, &letter, nullptr));

  exfix::TempDir dir("cups-job");
  const std::string pdf = exfix::marker_pdf({{842, 595}, {300, 400}});
  std::string package, error;
  int sheets = 0;
  ASSERT_TRUE(veloui::build_sheet_package(pdf, {0, 1}, sheet, true, 0, 100, &package, &sheets, &error));
  // take_output finds the file by a piece of its name in the user's own PDF folder, so the process
  // number keeps this job apart from files of other runs.
  const std::string title = "velo-cups-test-" + std::to_string(::getpid());
  veloui::SheetJobTicket ticket;
  ticket.media = media;
  ASSERT_TRUE(veloui::send_sheet_job("velopdf", title, package, ticket, &error)) << error;
  EXPECT_GT(veloui::last_sheet_job_id(), 0);
  const std::string out = cups.take_output(title, dir.path());
  ASSERT_FALSE(out.empty()) << "cups-pdf wrote nothing";
  ASSERT_EQ(exfix::pdfinfo_pages(out), 2);
  EXPECT_EQ(exfix::pdfinfo_size(out, 1), "595 x 842");
  // The landscape page stands turned on the portrait sheet, as on the package's own sheet.
  testshell::spit(dir.file("package.pdf"), package);
  // Level 40 picks out the black quarter alone, as the page's 0.6 grey renders near 153. At 72 dpi
  // a pixel is a point, so the tolerance of 3 below is about a millimetre.
  const exfix::Box ours = exfix::dark_box(exfix::referee_render(dir.file("package.pdf"), 1, 72, dir.path()), 40);
  const exfix::Box printed = exfix::dark_box(exfix::referee_render(out, 1, 72, dir.path()), 40);
  ASSERT_FALSE(printed.empty());
  EXPECT_NEAR(printed.x0, ours.x0, 3);
  EXPECT_NEAR(printed.y0, ours.y0, 3);
  EXPECT_NEAR(printed.x1, ours.x1, 3);
  EXPECT_NEAR(printed.y1, ours.y1, 3);

  EXPECT_FALSE(veloui::send_sheet_job("", title, package, {}, &error));
  EXPECT_EQ(error, "no printer was chosen");
  EXPECT_FALSE(veloui::send_sheet_job("no-such-queue", title, package, {}, &error));
  EXPECT_EQ(error.rfind("the printer refused a PDF job (", 0), 0u) << error;
  cupsSetServer(nullptr);
}

}  // namespace
