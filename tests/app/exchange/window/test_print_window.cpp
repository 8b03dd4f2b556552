// Printing from the window through a private cupsd with a cups-pdf queue: the Print dialog and
// the default-printer twin, the options the command stores, the lanes' fallback and trace, the
// Page Setup dialog and its dump.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <filesystem>

#include "app/exchange/exchange.h"
#include "common/scoped_env.h"
#include "exchange_fixture.h"
#include "fake_dialogs.h"
#include "foundation/settings.h"
#include "private_cups.h"

namespace {

using exfix::FakeDialogs;

// Prints a generated three-page PDF through a CUPS scheduler of the suite's own and checks the
// result record, the stored settings strings, the trace file and the PDF the queue writes. SetUp
// points libcups at that scheduler, gives the settings a fresh folder and clears the page setup
// record before it opens the document; TearDown resets those process-wide parts. FakeDialogs
// stands in for the user, so a test creates it before it issues a command. Results come back
// through callbacks, which a test reaches by closing the open dialogs in turn or by draining until
// a flag is set.
class PrintWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cups_ = new exfix::PrivateCups(); }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }
  void SetUp() override {
    // A skip returns from SetUp here, yet TearDown still runs: dir_ and scope_ are then null, so
    // TearDown must not use them.
    if (!cups_->ready()) GTEST_SKIP() << cups_->why();
    cupsSetServer(cups_->socket().c_str());
    dir_ = std::make_unique<exfix::TempDir>("print-window");
    settings_set_config_home_for_testing(dir_->path());
    veloui::print_setup() = veloui::PageSetupRecord{};
    name_ = "velo-print-window-" + std::to_string(::getpid());
    // Three different sizes, the second one landscape, let a printed sheet be traced back to its
    // page.
    testshell::spit(doc(), exfix::marker_pdf({{300, 400}, {842, 595}, {200, 300}}));
    scope_ = std::make_unique<exfix::HostScope>(doc());
    ASSERT_TRUE(scope_->opened());
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the settings leave the folder
    // while dir_ still holds it.
    settings_set_config_home_for_testing({});
    veloui::print_setup() = veloui::PageSetupRecord{};
    cupsSetServer(nullptr);
  }
  std::string doc() const { return dir_->file(name_ + ".pdf"); }
  static exfix::PrivateCups* cups_;
  std::string name_;
  // Members are destroyed in reverse order: scope_ goes first, and dir_, whose folder holds the
  // opened file, after it.
  std::unique_ptr<exfix::TempDir> dir_;
  std::unique_ptr<exfix::HostScope> scope_;
};

exfix::PrivateCups* PrintWindow::cups_ = nullptr;

TEST_F(PrintWindow, PrintDialogChoosesTheQueueAndTheOptionsAreStored) {
  FakeDialogs dialogs;
  testenv::ScopedEnv trace("VELO_PRINT_TRACE", dir_->file("trace.txt"));
  bool called = false, printed = false;
  veloui::run_print_command(0, [&](bool ok) {
    called = true;
    printed = ok;
  });
  ASSERT_EQ(dialogs.top_title(), u"PDF Options");
  // Both pages_all and pages_range are set, because the change writes the field records directly.
  // Pages 2 to 3 in reverse should leave two sheets, page 3 first.
  dialogs.change([](std::vector<velowin::DlgField>& f) {
    for (auto& x : f) {
      if (x.id == "pages_all") x.checked = false;
      if (x.id == "pages_range") x.checked = true;
      if (x.id == "from") x.text = u"2";
      if (x.id == "to") x.text = u"3";
      if (x.id == "reverse") x.checked = true;
    }
  });
  dialogs.close(velowin::DlgButton::primary);
  ASSERT_EQ(dialogs.top_title(), u"Print");
  EXPECT_EQ(dialogs.field("printer")->options.at(0), u"velopdf");
  dialogs.close(velowin::DlgButton::primary);
  ASSERT_TRUE(called);
  EXPECT_TRUE(printed);
  EXPECT_TRUE(dialogs.empty());  // nothing to say after a vector job
  // The range is stored as typed, counted from 1: the chosen range gives set=1, the fields give
  // from=2 and to=3, and the ticked box gives reverse=1. The other values are those of the
  // untouched fields.
  EXPECT_EQ(settings_read_string(std::string_view("PrintOptions"), ""),
            "set=1;from=2;to=3;parity=0;reverse=1;scaling=0;percent=100.0000;duplex=0;annots=1");
  const std::string out = cups_->take_output(name_, dir_->path());
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(exfix::pdfinfo_pages(out), 2);
  EXPECT_EQ(exfix::pdfinfo_size(out, 1), "595 x 842");
  // Reversed: page 3 (200 x 300, kept at its size) comes first, then the turned landscape page.
  const exfix::Box first = exfix::dark_box(exfix::referee_render(out, 1, 72, dir_->path()), 200);
  // The box edges are inclusive, hence the + 1. At 72 dpi a pixel is a point, so a page 200 points
  // wide that was not enlarged to the sheet measures about 200 pixels.
  EXPECT_NEAR(first.x1 + 1 - first.x0, 200, 3);
  EXPECT_NEAR(first.y1 + 1 - first.y0, 300, 3);
  const std::string lines = testshell::slurp(dir_->file("trace.txt"));
  EXPECT_EQ(lines.rfind("print_pdf_document: entrato\r\nbuild_sheet_package: documento aperto\r\n", 0), 0u) << lines;
  EXPECT_NE(lines.find("print_pdf_document: pacchetto PDF di "), std::string::npos);
  EXPECT_NE(lines.find(" byte, 2 fogli\r\n"), std::string::npos);
  const std::string last = "print_pdf_document: OK (PDF vettoriale)\r\n";
  EXPECT_EQ(lines.substr(lines.size() - last.size()), last);
}

TEST_F(PrintWindow, CancellingThePrintDialogIsNoError) {
  FakeDialogs dialogs;
  veloui::PrintResult result;
  bool called = false;
  // Page numbers are counted from 0 here, unlike the dialog's from and to fields. A cancelled job
  // reports ok together with cancelled, so a caller that looks at ok alone shows no error.
  veloui::print_pdf_document_async(0, testshell::slurp(doc()), {0}, 0, 100, 0, true, "t",
                                   [&](const veloui::PrintResult& r) {
                                     called = true;
                                     result = r;
                                   });
  dialogs.close(velowin::DlgButton::close);
  ASSERT_TRUE(called);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.vector);
  EXPECT_TRUE(result.error.empty());
  // No dialog is closed and nothing is drained before the check: unusable input is answered within
  // the call itself. Empty bytes and an empty page list have separate sentences.
  veloui::print_pdf_document_async(0, "", {0}, 0, 100, 0, true, "t", [&](const veloui::PrintResult& r) { result = r; });
  EXPECT_EQ(result.error, "There is nothing to print in this document.");
  veloui::print_pdf_document_async(0, "x", {}, 0, 100, 0, true, "t", [&](const veloui::PrintResult& r) { result = r; });
  EXPECT_EQ(result.error, "There is no page to print.");
}

TEST_F(PrintWindow, DefaultPrinterTwinAndARefusingQueue) {
  FakeDialogs dialogs;
  // With this variable set no Print dialog opens, so the callback has to be awaited by draining.
  testenv::ScopedEnv env("VELO_PRINT_DEFAULT", "1");
  const std::string pdf = testshell::slurp(doc());
  veloui::PrintResult result;
  bool called = false;
  veloui::print_pdf_document_async(0, pdf, {0, 1, 2}, 0, 100, 2, true, "velo-default-twin-" + std::to_string(::getpid()),
                                   [&](const veloui::PrintResult& r) {
                                     called = true;
                                     result = r;
                                   });
  EXPECT_TRUE(dialogs.empty());
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return called; }));
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.vector);
  EXPECT_EQ(result.sheets, 3);
  EXPECT_EQ(exfix::pdfinfo_pages(cups_->take_output("velo-default-twin-" + std::to_string(::getpid()), dir_->path())), 3);

  // A queue that takes no jobs: the vector lane's refusal is the note, the raster lane's the error.
  testshell::capture("cupsreject -h " + testshell::q(cups_->socket()) + " velopdf 2>&1");
  // Without this reset the next drain would end at once on the first job's true.
  called = false;
  // Set only now, so that the trace file holds the refused job's lines and not those of the job
  // before.
  testenv::ScopedEnv trace("VELO_PRINT_TRACE", dir_->file("trace.txt"));
  veloui::print_pdf_document_async(0, pdf, {0}, 0, 100, 0, true, "refused", [&](const veloui::PrintResult& r) {
    called = true;
    result = r;
  });
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return called; }));
  // The scheduler is shared by the whole suite, so the queue has to take jobs again before another
  // test prints.
  testshell::capture("cupsaccept -h " + testshell::q(cups_->socket()) + " velopdf 2>&1");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.note.rfind("the printer refused a PDF job (", 0), 0u) << result.note;
  EXPECT_EQ(result.error.rfind("the printer refused a PDF job (", 0), 0u) << result.error;
  const std::string lines = testshell::slurp(dir_->file("trace.txt"));
  EXPECT_NE(lines.find("print_pdf_document: la via PDF e' negata — the printer refused a PDF job ("), std::string::npos);
  EXPECT_NE(lines.find("print_pdf_document: la stampante ha rifiutato il lavoro\r\n"), std::string::npos);
  EXPECT_EQ(veloui::print_result_text(result), result.error);
  // A hand-made record for the other sentence: ok with a note but without vector set means the
  // pages went out as images, and the note follows as the reason. A failed job's text is its error
  // alone.
  veloui::PrintResult raster;
  raster.ok = true;
  raster.note = "why";
  EXPECT_EQ(veloui::print_result_text(raster),
            "This printer did not accept a vector (PDF) job, so the pages were printed as images instead.\n\nwhy");
}

TEST_F(PrintWindow, PageSetupStoresPaperAndOrientationForTheNextJob) {
  FakeDialogs dialogs;
  {
    // While this variable is set the command writes the setup to the named file and opens no
    // dialog. The block ends the variable before the dialog part begins.
    testenv::ScopedEnv dump("VELO_PAGE_SETUP", dir_->file("setup.txt"));
    veloui::run_page_setup_command(0);
    EXPECT_TRUE(dialogs.empty());
    const std::string text = testshell::slurp(dir_->file("setup.txt"));
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "paper %lf %lf", &w, &h), 2) << text;
    EXPECT_NEAR(w, 595, 0.5);
    EXPECT_NEAR(h, 842, 0.5);
    EXPECT_NE(text.find("\nimageable "), std::string::npos) << text;
  }
  bool stored = false;
  veloui::page_setup_dialog(0, [&](bool ok) { stored = ok; });
  ASSERT_EQ(dialogs.top_title(), u"Page Setup");
  const auto& papers = dialogs.field("paper")->options;
  // Stays -1 when no paper name contains Letter, which the assertion below catches before the
  // index is used. The first match wins.
  int letter = -1;
  for (std::size_t i = 0; i < papers.size(); ++i)
    if (papers[i].find(u"Letter") != std::u16string::npos && letter < 0) letter = int(i);
  ASSERT_GE(letter, 0);
  dialogs.change([letter](std::vector<velowin::DlgField>& f) {
    for (auto& x : f) {
      if (x.id == "paper") x.index = letter;
      if (x.id == "orientation") x.index = 1;
      if (x.id == "margin_left") x.text = u"10";
    }
  });
  dialogs.close(velowin::DlgButton::primary);
  ASSERT_TRUE(stored);
  const std::string text = settings_read_string(std::string_view("PageSetup"), "");
  // Lengths are stored in hundredths of a millimetre: Letter is 215.9 by 279.4 mm, turned to
  // landscape 27940x21590, and the 10 mm left margin becomes 1000. Orientation index 1 is stored
  // as orient=2.
  EXPECT_EQ(text, "paper=27940x21590;margins=1000,0,0,0;orient=2;printer=velopdf");
  // Clearing the record in memory proves that the geometry below comes from the stored string.
  veloui::print_setup() = veloui::PageSetupRecord{};
  veloui::apply_page_setup_defaults();
  veloui::SheetGeometry sheet;
  ASSERT_TRUE(veloui::job_sheet_geometry("velopdf", &sheet, nullptr, nullptr));
  // 27940 / 2540 * 72 = 792 points and 21590 / 2540 * 72 = 612.
  EXPECT_NEAR(sheet.width, 792, 0.5);
  EXPECT_NEAR(sheet.height, 612, 0.5);
  testenv::ScopedEnv dump("VELO_PAGE_SETUP", dir_->file("setup2.txt"));
  veloui::run_page_setup_command(0);
  EXPECT_EQ(testshell::slurp(dir_->file("setup2.txt")).rfind("paper 792 612\n", 0), 0u);
}

}  // namespace

TEST_F(PrintWindow, PageSetupWithoutAPrinterSaysWhyItShowsNothingToSet) {
  FakeDialogs dialogs;
  const std::string nowhere = dir_->file("no-cups-here.sock");
  // Replaces the server chosen in SetUp with a socket path in the test's own folder where nothing
  // listens; TearDown resets it.
  cupsSetServer(nowhere.c_str());
  // stored starts as true, so the false below must have come from the callback. It arrives while
  // the message is still open.
  bool called = false, stored = true;
  veloui::page_setup_dialog(0, [&](bool ok) {
    called = true;
    stored = ok;
  });
  EXPECT_TRUE(called);
  EXPECT_FALSE(stored);
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top_title(), u"Page Setup");
  EXPECT_NE(dialogs.top().spec.informative.find(u"No printer is set up"), std::u16string::npos);
  EXPECT_TRUE(dialogs.top().spec.fields.empty());
}
