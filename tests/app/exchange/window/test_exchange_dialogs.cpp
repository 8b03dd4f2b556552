// The exchange's dialogs and commands through a stand-in dialog host, with the real document
// host: the fields each dialog shows and changes, what each button does, and what lands on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/exchange/engine/share.h"
#include "app/exchange/exchange.h"
#include "common/corpus.h"
#include "common/scoped_env.h"
#include "exchange_fixture.h"
#include "fake_dialogs.h"
#include "foundation/settings.h"
#include "foundation/utf.h"

namespace {

using exfix::FakeDialogs;

// Answers the export choosers with a fixed path (or a cancel), recording each request.
struct ChooserScope {
  // Copies of the requests in the order they were made; the test reads titles and filters from
  // here after the call.
  std::vector<veloui::FileDialogRequest> requests;
  std::vector<veloui::FileDialogRequest::Kind> kinds;
  // Left empty, it plays a user who cancels.
  std::string answer;
  // False plays a system where no file dialog can be opened, which the exchange must tell apart
  // from a cancel.
  bool created = true;
  // Plays the user's changes to the extra controls. It runs before the answer is given, so the
  // exchange reads the changed values.
  std::function<void(veloui::FileDialogPanel*)> edit_panel;
  ChooserScope() {
    // The hook keeps a pointer to this object, so the scope must stay where it is and outlive
    // every call that may open a chooser.
    veloui::exchange_hooks().file_dialog = [this](const veloui::FileDialogRequest& r, veloui::FileDialogRequest::Kind k,
                                                  std::string* path, bool* made) {
      requests.push_back(r);
      kinds.push_back(k);
      // The flag is filled in before any return, because a cancel and a missing dialog both return
      // false and differ only here.
      if (made) *made = created;
      if (edit_panel && r.panel) edit_panel(r.panel);
      if (answer.empty()) return false;
      *path = answer;
      return true;
    };
  }
  // Taken away again, or the next chooser would call into an object that is gone.
  ~ChooserScope() { veloui::exchange_hooks().file_dialog = nullptr; }
};

// The given range is out of order and too long on purpose. From 30 is held to the last page, 10,
// and the ends are swapped, giving 2 to 10: nine pages in the summary, and the same two numbers in
// the options confirmed at the end.
TEST(PrintOptionsDialog, FieldsFollowTheChoicesAndButtonsReturnTheirOptions) {
  FakeDialogs dialogs;
  velowin::PdfPrintOptions given;
  given.set = 1;
  given.from = 30;
  given.to = 2;
  bool called = false, confirmed = false;
  velowin::PdfPrintOptions got;
  // The completion runs when a button is pressed and writes to locals of this test, so the dialog
  // has to be closed before they go out of scope.
  veloui::print_options_dialog_async(0, veloui::PrintDialogInfo{10, {}}, given,
                                     [&](bool ok, velowin::PdfPrintOptions o) {
                                       called = true;
                                       confirmed = ok;
                                       got = o;
                                     });
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top_title(), u"PDF Options");
  EXPECT_EQ(dialogs.top().spec.ok_label, u"Print…");
  std::vector<std::string> ids;
  for (const auto& f : dialogs.top().fields) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pages_title", "pages_all", "pages_range", "from", "to", "pages_selected",
                                           "parity", "reverse", "scale", "percent", "duplex", "annots", "summary"}));
  EXPECT_EQ(dialogs.field("to")->suffix, u"of 10");
  EXPECT_EQ(dialogs.field("pages_selected")->label, u"Selected pages (none selected)");
  // Without selected pages the choice is shown but cannot be taken.
  EXPECT_FALSE(dialogs.field("pages_selected")->enabled);
  EXPECT_TRUE(dialogs.field("from")->enabled);
  EXPECT_FALSE(dialogs.field("percent")->enabled);
  EXPECT_EQ(dialogs.field("summary")->label, u"9 of 10 pages will be printed.");
  // Custom scale enables the percentage at once; "All pages" disables the range boxes.
  dialogs.change([](std::vector<velowin::DlgField>& f) {
    for (auto& x : f) {
      if (x.id == "scale") x.index = 3;
      if (x.id == "pages_all") x.checked = true;
      if (x.id == "pages_range") x.checked = false;
      if (x.id == "percent") x.text = u"250";
      if (x.id == "parity") x.index = 2;
    }
  });
  EXPECT_TRUE(dialogs.field("percent")->enabled);
  EXPECT_FALSE(dialogs.field("from")->enabled);
  // All ten pages with one parity leave five.
  EXPECT_EQ(dialogs.field("summary")->label, u"5 of 10 pages will be printed.");
  EXPECT_TRUE(dialogs.top().primary_enabled);
  dialogs.close(velowin::DlgButton::close);
  ASSERT_TRUE(called);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(got, given);  // as passed in, not clamped

  // The same unclamped options again, now with two pages selected in the document, so the third
  // choice becomes available.
  veloui::print_options_dialog_async(0, veloui::PrintDialogInfo{10, {4, 1}}, given,
                                     [&](bool ok, velowin::PdfPrintOptions o) {
                                       confirmed = ok;
                                       got = o;
                                     });
  EXPECT_EQ(dialogs.field("pages_selected")->label, u"Selected pages (2)");
  dialogs.change([](std::vector<velowin::DlgField>& f) {
    for (auto& x : f) {
      if (x.id == "pages_selected") x.checked = true;
      if (x.id == "pages_range") x.checked = false;
      if (x.id == "duplex") x.index = 3;
    }
  });
  dialogs.close(velowin::DlgButton::primary);
  EXPECT_TRUE(confirmed);
  // 2 stands for the selected pages, where 1 was the range. The range is still returned in its
  // corrected form although it is not the choice in force.
  EXPECT_EQ(got.set, 2);
  EXPECT_EQ(got.duplex, 3);
  EXPECT_EQ(got.from, 2);
  EXPECT_EQ(got.to, 10);
}

// The flag starts as true, so the test passes only if the completion runs, and does so before the
// call returns. A caller waiting for its answer is never left hanging.
TEST(PrintOptionsDialog, WithoutAHostNothingIsConfirmed) {
  velowin::set_dialog_show_hook(nullptr);
  bool ok = true;
  veloui::print_options_dialog_async(0, veloui::PrintDialogInfo{3, {}}, velowin::PdfPrintOptions{},
                                     [&](bool confirmed, velowin::PdfPrintOptions) { ok = confirmed; });
  EXPECT_FALSE(ok);
}

TEST(ProgressSheet, LineAndBarFollowTheRecordAndClosingCancels) {
  FakeDialogs dialogs;
  auto live = std::make_shared<veloui::ProgressLive>();
  live->pages_total = 0;
  // A total of 0 must not read as "of 0": the line counts at least one page, while the bar's
  // maximum stays 0.
  const velowin::DlgSpec spec = veloui::progress_sheet_spec("T", "M", 0);
  EXPECT_TRUE(spec.ok_label.empty());
  EXPECT_TRUE(spec.cancel_label.empty());
  EXPECT_EQ(spec.fields[0].max, 0.0);
  EXPECT_EQ(spec.fields[1].label, u"Page 0 of 1");
  live->pages_total = 4;
  // The sheet and the test share the record. Changing it shows nothing by itself; the next refresh
  // runs the sheet's update, which copies the numbers into the fields.
  veloui::open_progress_sheet(live, "Exporting", "Pages");
  // Counts outside the range are held to it: 9 of 4 shows as 4, and -3 as 0.
  live->pages_done = 9;
  velowin::dialog_refresh();
  EXPECT_EQ(dialogs.field("export_progress_line")->label, u"Page 4 of 4");
  EXPECT_EQ(dialogs.field("export_progress")->index, 4);
  live->pages_done = -3;
  velowin::dialog_refresh();
  EXPECT_EQ(dialogs.field("export_progress_line")->label, u"Page 0 of 4");
  dialogs.close(velowin::DlgButton::close);
  // Closing only sets the flag in the record; it is up to the running export to look at it and
  // stop.
  EXPECT_TRUE(live->cancelled);
}

// A real document of three pages opened in the document host, in a folder of its own. The second
// page is the wide one, so a file written for the wrong page shows by its size.
class ExchangeDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<exfix::TempDir>("exchange-window");
    testshell::spit(dir_->file("Report.pdf"),
                    exfix::marker_pdf({{300, 400}, {400, 300}, {300, 400}}));
    scope_ = std::make_unique<exfix::HostScope>(dir_->file("Report.pdf"));
    // A fatal failure in SetUp skips the test body, so no test runs against a document that did
    // not open.
    ASSERT_TRUE(scope_->opened());
  }
  // Declared before the host scope and so destroyed after it: the document is let go before its
  // folder is removed.
  std::unique_ptr<exfix::TempDir> dir_;
  std::unique_ptr<exfix::HostScope> scope_;
};

TEST_F(ExchangeDocument, RasterExportWritesPagesUnderTheSheetAndStopsWhenItCloses) {
  FakeDialogs dialogs;
  ChooserScope chooser;
  const std::string out = dir_->file("out");
  std::filesystem::create_directory(out);
  chooser.answer = out;
  chooser.edit_panel = [](veloui::FileDialogPanel* panel) { panel->combos[0].selected = 0; };  // 72 DPI
  bool result = false, called = false;
  // The chooser is answered and the progress sheet opened before this returns; the pages are
  // written by work on the main-thread queue, which the test has to drain.
  veloui::run_export_raster_async(0, veloui::RasterKind::png, 0, [&](bool ok) {
    called = true;
    result = ok;
  });
  ASSERT_EQ(chooser.kinds.size(), 1u);
  EXPECT_EQ(chooser.kinds[0], veloui::FileDialogRequest::kFolder);
  EXPECT_EQ(chooser.requests[0].title,
            "Export the 3 pages as PNG files (Report-p1.png … Report-p3.png) into the chosen folder");
  EXPECT_EQ(chooser.requests[0].ok_label, "Export");
  EXPECT_EQ(dialogs.top_title(), u"Exporting PNG pages…");
  // Ends when the completion has run, or fails after a bounded number of rounds instead of
  // hanging.
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return called; }));
  EXPECT_TRUE(result);
  // The sheet is gone; what was written is told.
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top_title(), u"Export PNG");
  EXPECT_FALSE(dialogs.top().spec.warning_icon) << "it worked";
  EXPECT_EQ(dialogs.top().spec.informative,
            velo::utf8_decode_to_utf16("3 pages were exported into “" + out + "”, from Report-p1.png to Report-p3.png."));
  dialogs.close(velowin::DlgButton::primary);
  EXPECT_TRUE(dialogs.empty());
  for (int p = 1; p <= 3; ++p) {
    const testpng::Image img = testpng::load_png(out + "/Report-p" + std::to_string(p) + ".png");
    // At 72 DPI a pixel is a point, so page 2 is 400 wide and the others 300.
    EXPECT_EQ(img.width, p == 2 ? 400 : 300) << p;
  }
  // The sheet closed after the first page: that page stays, the rest are not written.
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  // Reset, or the wait below would end at once on the first run's completion.
  called = false;
  veloui::run_export_raster_async(0, veloui::RasterKind::png, 0, [&](bool ok) {
    called = true;
    result = ok;
  });
  ASSERT_FALSE(dialogs.empty());
  // Closes the progress sheet before the queue is drained, so the cancel is in place while pages
  // are still to be written.
  dialogs.close(velowin::DlgButton::close);
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return called; }));
  // Stopping early is still a success when a page was written, and the message then speaks of that
  // one file.
  EXPECT_TRUE(result);
  EXPECT_TRUE(std::filesystem::exists(out + "/Report-p1.png"));
  EXPECT_FALSE(std::filesystem::exists(out + "/Report-p2.png"));
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top().spec.informative, velo::utf8_decode_to_utf16("The page was exported to “" + out + "/Report-p1.png”."));
  dialogs.close(velowin::DlgButton::primary);
  // A cancelled chooser says nothing; a missing file dialog says so.
  chooser.answer.clear();
  // The answer is known without draining the queue, as nothing is started after a cancel.
  veloui::run_export_raster_async(0, veloui::RasterKind::tiff, 0, [&](bool ok) { result = ok; });
  EXPECT_FALSE(result);
  EXPECT_TRUE(dialogs.empty());
  // The answer is still empty; only this flag turns the silent cancel into an alert.
  chooser.created = false;
  veloui::run_export_raster_async(0, veloui::RasterKind::tiff, 0, [&](bool ok) { result = ok; });
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top().spec.informative, u"No file dialog could be opened, so nothing was exported.");
  EXPECT_EQ(dialogs.top_title(), u"Export TIFF");
}

TEST_F(ExchangeDocument, JpegRangeIsCheckedAndCurrentPageWritesOneFile) {
  FakeDialogs dialogs;
  ChooserScope chooser;
  chooser.answer = dir_->path();
  // The expectations inside check the panel as it first appears: the range box shows its sample
  // text but is disabled until "Range…" is chosen.
  chooser.edit_panel = [](veloui::FileDialogPanel* panel) {
    EXPECT_EQ(panel->combos[0].items, (std::vector<std::string>{"Current page", "All pages", "Range…"}));
    EXPECT_EQ(panel->edits[0].text, "1-3, 5");
    EXPECT_FALSE(panel->edits[0].enabled);
    panel->combos[0].selected = 2;
    // Blanks around the dash are not accepted, although the numbers themselves lie within the
    // three pages.
    panel->edits[0].text = "1 - 3";
  };
  bool result = true;
  // The page argument counts from zero: 1 is the second page, which is why the file written below
  // is Report-p2.jpg.
  veloui::run_export_raster_async(0, veloui::RasterKind::jpeg, 1, [&](bool ok) { result = ok; });
  EXPECT_FALSE(result);
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top().spec.informative, u"The page range is not valid. Use numbers between 1 and 3, like “1-3, 5”.");
  dialogs.close(velowin::DlgButton::primary);
  chooser.edit_panel = [](veloui::FileDialogPanel* panel) { panel->combos[0].selected = 0; };
  veloui::run_export_raster_async(0, veloui::RasterKind::jpeg, 1, [&](bool ok) { result = ok; });
  // A single page is written before the call returns, so there is no queue to drain here.
  EXPECT_TRUE(result);
  // One page: no sheet, only what was written.
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top().spec.informative,
            velo::utf8_decode_to_utf16("The page was exported to “" + dir_->file("Report-p2.jpg") + "”."));
  EXPECT_TRUE(std::filesystem::exists(dir_->file("Report-p2.jpg")));
}

TEST_F(ExchangeDocument, PdfCopyGoesWhereTheChooserSays) {
  FakeDialogs dialogs;
  ChooserScope chooser;
  chooser.answer = dir_->file("copy.pdf");
  EXPECT_TRUE(veloui::export_pdf_copy(0));
  EXPECT_EQ(chooser.requests[0].file_name, "Report.pdf");
  EXPECT_EQ(chooser.requests[0].filters.at(0).label, "PDF Document");
  // A short title, the document's folder, and a refusal of what the user may not write.
  EXPECT_EQ(chooser.requests[0].title, "Export PDF");
  EXPECT_EQ(chooser.requests[0].folder, dir_->path());
  // Asserted and not just expected, because the next line calls it. An empty text from it means no
  // objection to the path.
  ASSERT_TRUE(chooser.requests[0].refusal);
  EXPECT_EQ(chooser.requests[0].refusal(dir_->file("copy.pdf")), "");
  EXPECT_EQ(exfix::pdfinfo_pages(dir_->file("copy.pdf")), 3);
  chooser.answer.clear();
  // A cancelled chooser gives false without an alert, as the user knows what happened.
  EXPECT_FALSE(veloui::export_pdf_copy(0));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(ExchangeDocument, CompressedExportWritesExactlyTheMeasuredBytes) {
  FakeDialogs dialogs;
  ChooserScope chooser;
  chooser.answer = dir_->file("small.pdf");
  bool called = false, result = false;
  // The dialog opens at once, but the size it shows comes from really assembling the file, which
  // finishes through the main-thread queue.
  veloui::run_export_compressed_async(0, 9, [&](bool ok) {
    called = true;
    result = ok;
  });
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top_title(), u"Export with Compression — Report");
  EXPECT_EQ(dialogs.field("export_page")->text, u"3");  // a page beyond the last shows the last
  EXPECT_EQ(dialogs.field("export_size")->label, u"Measuring…");
  EXPECT_EQ(dialogs.field("export_status")->label, u"Assembling the file…");
  // The button stays disabled until there is a file to write, so the user cannot confirm a size
  // that was not measured.
  EXPECT_FALSE(dialogs.top().primary_enabled);
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return dialogs.top().primary_enabled; }));
  const std::u16string size = dialogs.field("export_size")->label;
  EXPECT_NE(size.find(u" → "), std::u16string::npos);
  EXPECT_EQ(dialogs.field("export_ledger")->label.rfind(u"Exact size — this is the assembled file, not an estimate.", 0),
            0u);
  std::vector<std::uint32_t> pixels;
  // The picture is drawn into the buffer the test passes, one value for each pixel of the size
  // asked.
  ASSERT_TRUE(dialogs.top().spec.render("export_after", 164, 150, pixels));
  EXPECT_EQ(pixels.size(), 164u * 150u);
  // Preset 0 shows the images box unchecked and disabled: a new measurement is needed.
  dialogs.change([](std::vector<velowin::DlgField>& f) {
    for (auto& x : f)
      if (x.id == "export_preset") x.index = 0;
  });
  EXPECT_FALSE(dialogs.field("export_images")->checked);
  EXPECT_FALSE(dialogs.field("export_images")->enabled);
  EXPECT_EQ(dialogs.field("export_quality")->index, 3);
  // The finished bytes belong to the old settings, so a changed preset disables the button until
  // the new measurement is in.
  EXPECT_FALSE(dialogs.top().primary_enabled);
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return dialogs.top().primary_enabled; }));
  // The chooser is asked only now, after the measurement, and the copy is written before the
  // completion's result is checked.
  dialogs.close(velowin::DlgButton::primary);
  ASSERT_TRUE(called);
  EXPECT_TRUE(result);
  EXPECT_EQ(chooser.requests.at(0).title, "Export a compressed copy of this PDF");
  EXPECT_EQ(exfix::pdfinfo_pages(dir_->file("small.pdf")), 3);
}

// A successful measurement of `size` bytes: three of four images re-encoded, page 1 compared.
veloui::DocumentHost::ExportMeasurement finished_measurement(std::size_t size) {
  // The numbers are picked so that the texts made from them can be checked: 3 re-encoded and 1
  // skipped add up to the 4 images seen.
  veloui::DocumentHost::ExportMeasurement m;
  m.ok = true;
  m.settings_text = "Exact size";
  m.bytes = std::string(size, 'x');
  m.image_stats.present = true;
  m.image_stats.images_seen = 4;
  m.image_stats.images_recompressed = 3;
  m.image_stats.images_skipped = 1;
  // Sizes are shown in decimal units: 3145728 bytes read as 3.1 MB, and the 524288 bytes of the
  // next line as 524 KB.
  m.image_stats.image_bytes_before = 3 * 1024 * 1024;
  m.image_stats.image_bytes_after = 512 * 1024;
  m.compared = true;
  // Counted from zero, so the text says page 1. The share of 0.031 is shown as 3.10 percent.
  m.page = 0;
  m.mean_difference = 0.0125;
  m.changed_share = 0.031;
  m.before_png = "B";
  m.after_png = "A";
  return m;
}

// The dialog's record takes a finished measurement and the open dialog is brought up to date;
// a failure keeps the last result but lets its pictures go; a record the dialog let go of
// takes nothing and refreshes nothing.
TEST(CompressedExport, AFinishedMeasurementLandsInTheDialogsRecord) {
  int refreshes = 0;
  // No dialog host is needed here: a counter in place of the refresh shows how often the open
  // dialog would be brought up to date.
  velowin::set_dialog_refresh_dismiss_hooks([&] { ++refreshes; }, {});
  auto live = std::make_shared<veloui::CompressedExportLive>();
  // The settings a new dialog starts with; a change of these defaults changes what the user gets
  // by pressing the button right away.
  EXPECT_EQ(live->settings.preset, 2);
  EXPECT_EQ(live->settings.target_dpi, 150.0);
  EXPECT_EQ(live->settings.jpeg_quality, 0.75);
  EXPECT_TRUE(live->settings.downsample_images);
  live->measuring = true;
  const veloui::DocumentHost::ExportMeasurement ok = finished_measurement(2048);
  veloui::complete_export_measurement(live, ok);
  EXPECT_FALSE(live->measuring);
  EXPECT_TRUE(live->measured);
  EXPECT_EQ(live->exact_size, 2048);
  EXPECT_EQ(live->measured_settings, "Exact size");
  EXPECT_EQ(live->ledger_text,
            "Exact size — this is the assembled file, not an estimate.  3 of 4 images re-encoded (3.1 MB \xE2\x86\x92 "
            "524 KB); 1 left untouched.");
  EXPECT_EQ(live->loss_text.rfind("Page 1, before and after: MAD 0.013, 3.10% of pixels", 0), 0u) << live->loss_text;
  EXPECT_EQ(live->after_png, "A");
  EXPECT_EQ(refreshes, 1);

  // Only the error is filled in, so the measurement counts as failed.
  veloui::DocumentHost::ExportMeasurement failed;
  failed.error = "no space";
  veloui::complete_export_measurement(live, failed);
  EXPECT_TRUE(live->measured);  // kept as it was
  EXPECT_EQ(live->error_text, "no space");
  // Pictures of the earlier settings would mislead beside an error, so they are dropped while the
  // measured result stays.
  EXPECT_TRUE(live->before_png.empty());
  EXPECT_TRUE(live->after_png.empty());
  EXPECT_EQ(refreshes, 2);

  std::weak_ptr<veloui::CompressedExportLive> weak = live;
  // This was the last owner, so the weak pointer no longer leads to a record. The late result is
  // ignored and the count stays at 2.
  live.reset();
  veloui::complete_export_measurement(weak, ok);
  EXPECT_EQ(refreshes, 2);
  // The hook refers to the local counter and must be removed before the test returns.
  velowin::set_dialog_refresh_dismiss_hooks({}, {});
}

// The result has three meanings: 0 when there is no usable request in the variable, -1 when the
// request is of another kind than the one asked for, and 1 when the export was done.
TEST_F(ExchangeDocument, ScriptedTwinsRunOnlyTheirOwnKind) {
  FakeDialogs dialogs;
  {
    testenv::ScopedEnv unset("VELO_EXPORT", std::nullopt);
    EXPECT_EQ(veloui::scripted_export_from_env(1), 0);
  }
  testenv::ScopedEnv env("VELO_EXPORT", "png;2;72;" + dir_->path());
  // The variable asks for PNG and this call is for another kind, so nothing may be written.
  EXPECT_EQ(veloui::scripted_export_from_env(3), -1);
  EXPECT_FALSE(std::filesystem::exists(dir_->file("Report-p2.png")));
  EXPECT_EQ(veloui::scripted_export_from_env(1), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_->file("Report-p2.png")));
  // The commands by name ask the twin first: a PNG request makes the TIFF and PDF commands only
  // beep, and the PNG command write.
  std::filesystem::remove(dir_->file("Report-p2.png"));
  // True says that the name is one of the exchange's commands, not that something was exported. An
  // unknown name such as x_zoom_in gives false, so the caller can look elsewhere.
  EXPECT_TRUE(veloui::run_exchange_command("x_export_tiff"));
  EXPECT_TRUE(veloui::run_exchange_command("x_export_pdf"));
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_->file("Report-p2.png")));
  EXPECT_TRUE(veloui::run_exchange_command("x_export_png"));
  EXPECT_TRUE(std::filesystem::exists(dir_->file("Report-p2.png")));
  EXPECT_FALSE(veloui::run_exchange_command("x_zoom_in"));
  // A value of 1024 characters is treated like a variable that is not set, and not cut short and
  // read.
  testenv::ScopedEnv longer("VELO_EXPORT", std::string(1024, 'p'));
  EXPECT_EQ(veloui::scripted_export_from_env(1), 0);
}

TEST_F(ExchangeDocument, ScriptedPrintWritesAtomicallyOrSaysWhy) {
  FakeDialogs dialogs;
  const std::string out = dir_->file("sheets.pdf");
  testenv::ScopedEnv env("VELO_PRINT_XPS", "out=" + out + ";pages=2-3;sheet=595x842");
  // Pages 2-3 count from 1 and give two sheets; success is silent.
  veloui::scripted_print_from_env(0);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(exfix::pdfinfo_pages(out), 2);
  EXPECT_EQ(exfix::pdfinfo_size(out, 1), "595 x 842");
  // A refusal beeps and writes nothing; a write into a missing folder alerts "Print".
  testenv::ScopedEnv bad("VELO_PRINT_XPS", "out=" + dir_->file("x.pdf") + ";scale=50%");
  veloui::scripted_print_from_env(0);
  EXPECT_FALSE(std::filesystem::exists(dir_->file("x.pdf")));
  EXPECT_TRUE(dialogs.empty());
  // Calling the print directly with only the output set leaves the other choices at their
  // defaults. Its folder is never created, so the write itself fails, and unlike a bad option this
  // is told in an alert.
  veloui::ScriptedPrint request;
  request.output = dir_->file("missing/p.pdf");
  EXPECT_FALSE(veloui::run_scripted_print(0, request));
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.top_title(), u"Print");
}

TEST_F(ExchangeDocument, WordExportOfOnePageOpensTheDoneDialogDirectly) {
  FakeDialogs dialogs;
  ChooserScope chooser;
  chooser.answer = dir_->file("r.docx");
  // The boxes start with the current page and the last one: index 1 shows as 2, and the document
  // ends at 3. The edit switches to the range and narrows it to page 3 alone, the single page this
  // test is about.
  chooser.edit_panel = [](veloui::FileDialogPanel* panel) {
    EXPECT_EQ(panel->edits[0].text, "2");
    EXPECT_EQ(panel->edits[1].text, "3");
    panel->combos[0].selected = 1;
    panel->edits[0].text = "3";
    panel->edits[1].text = "3";
  };
  bool called = false, result = false;
  veloui::run_export_docx_async(0, 1, [&](bool ok) {
    called = true;
    result = ok;
  });
  // The first dialog to appear must already be the final one; a progress sheet would be caught by
  // the title check.
  ASSERT_TRUE(FakeDialogs::drain_until([&] { return !dialogs.empty(); }));
  EXPECT_EQ(dialogs.top_title(), u"Export Word");
  EXPECT_EQ(dialogs.top().spec.message, u"Exported to Word");
  EXPECT_EQ(dialogs.top().spec.cancel_label, u"Show in Folder");
  EXPECT_FALSE(dialogs.top().spec.warning_icon);  // it worked
  // The completion is looked at only after the button is pressed, since the done dialog is part of
  // the export.
  dialogs.close(velowin::DlgButton::primary);
  EXPECT_TRUE(called);
  EXPECT_TRUE(result);
  EXPECT_TRUE(std::filesystem::exists(dir_->file("r.docx")));
}

}  // namespace
