// The plain PDF copy, the Word export and the raster page exports.
#include <algorithm>
#include <cstdlib>

#include "app/dialogs/async_dialogs.h"
#include "app/exchange/engine/text_format.h"
#include "app/exchange/exchange.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

void alert(WindowId owner, const std::string& title, const std::string& message) {
  velowin::dialog_alert_async(owner, title, message);
}

// A decimal integer at the start of the text (leading blanks and a sign allowed), 0 without one.
int leading_int(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

// Runs the whole export before it returns, unlike the Word and raster commands below, which report
// through a done callback. True comes back only once export_to has succeeded. The messages are
// asynchronous, so the caller may already hold the false result while one is still on screen.
bool export_pdf_copy(WindowId owner) {
  DocumentHost* host = document_host();
  if (const std::string refusal = export_open_precondition(*host); !refusal.empty()) {
    alert(owner, tr("Export PDF"), refusal);
    return false;
  }
  std::string path;
  bool created = false;
  if (!choose_export_file(owner, tr("Export PDF"), default_export_name(*host) + ".pdf", "pdf", tr("PDF Document"), nullptr,
                          &path, &created)) {
    // created tells apart the two ways of getting no path: false means the file dialog could not
    // be opened, which needs a message, while a dialog closed without a choice stays silent. The
    // other choosers are followed by the same test.
    if (!created) alert(owner, tr("Export PDF"), no_file_dialog_text());
    return false;
  }
  DocumentHost::ExportSettings settings;
  // Preset 4 is the one the compression dialog treats as custom, so the values that go with it are
  // spelled out here, with image downsampling off.
  settings.preset = 4;
  settings.downsample_images = false;
  settings.target_dpi = 150;
  settings.jpeg_quality = 0.75;
  settings.flatten = true;  // the host's "write by a full rebuild" switch
  DocumentHost::AssembleOutcome outcome;
  if (!host->export_to(path, settings, &outcome)) {
    alert(owner, tr("Export PDF"),
          outcome.message.empty() ? tr("The PDF writer could not assemble this document, so nothing was exported.")
                                  : outcome.message);
    return false;
  }
  return true;
}

// The second button is "Show in Folder", so ok == false asks to reveal the file and does not mean
// the export was abandoned; done gets true for either answer. path and done are captured by copy
// because the answer arrives after this function has returned.
void show_docx_done_dialog(WindowId owner, const DocxReport& report, const std::string& path,
                           std::function<void(bool)> done) {
  velowin::dialog_confirm_async(owner, tr("Export Word"), report.title, report.body, tr("OK"), tr("Show in Folder"), false,
                                [path, done](bool ok) {
                                  if (!ok) reveal_in_folder(path);
                                  if (done) done(true);
                                },
                                /*warning=*/false);
}

// Last stage of the Word export, run with the host's result. On failure done is called right after
// the alert is issued; on success it is passed on to the closing dialog and runs once the user has
// answered that.
void finish_docx_export(const std::shared_ptr<ProgressLive>& live, WindowId owner, const std::string& path,
                        bool sheet_opened, const std::function<void(bool)>& done,
                        const DocumentHost::DocxResult& result) {
  // The dismiss call does not say which dialog to close, so it is made only while this export's
  // own sheet is up: one was opened and the user has not cancelled it.
  if (sheet_opened && !live->cancelled) velowin::dialog_dismiss();
  const DocxReport report = docx_report(result);
  if (report.failed) {
    alert(owner, report.title, report.body);
    if (done) done(false);
    return;
  }
  if (sheet_opened && !live->cancelled) {
    // The sheet is still closing: the done dialog opens once it has gone.
    velowin::dialog_post_ui([owner, report, path, done] { show_docx_done_dialog(owner, report, path, done); });
  } else {
    show_docx_done_dialog(owner, report, path, done);
  }
}

// Asks for pages and a target file, then starts the conversion and returns; the outcome reaches
// the caller through done, which may be empty. current_page is zero-based, while the numbers shown
// in the panel start at 1.
void run_export_docx_async(WindowId owner, int current_page, std::function<void(bool)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false);
    return;
  }
  DocumentHost* host = document_host();
  if (!host->has_document() || host->page_count() <= 0) {
    alert(owner, tr("Export Word"), tr("This PDF document has no pages, so there is nothing to export."));
    if (done) done(false);
    return;
  }
  const int n = host->page_count();
  FileDialogPanel panel;
  panel.combos[0].present = true;
  panel.combos[0].label = tr("Pages:");
  panel.combos[0].items = {tr("All"), tr("From:")};
  panel.combos[0].selected = 0;
  // The start page is clamped into 1..n: in a 10-page document current_page 4 gives "5", and -1
  // gives "1". The closing 0 and 1 tie the edit to combo 0 and its choice 1, "From:".
  panel.edits[0] = {true, tr("From:"), int_text(std::max(1, std::min(current_page + 1, n))), false, 0, 1};
  panel.edits[1] = {true, tr("to:"), int_text(n), false, 0, 1};
  panel.check_present = true;
  panel.check_label = tr("Detect headings");
  panel.checked = true;
  panel.note = tr("Text only: images are not exported, and tables and lists become plain paragraphs.");
  std::string path;
  bool created = false;
  if (!choose_export_file(owner, tr("Export the document's text as a Word (.docx) file"),
                          default_export_name(*host) + ".docx", "docx", tr("Word Document"), &panel, &path, &created)) {
    if (!created) alert(owner, tr("Export Word"), no_file_dialog_text());
    if (done) done(false);
    return;
  }
  const bool all = panel.combos[0].selected == 0;
  // An edit without a leading number arrives here as 0. The page count goes along so that the
  // range can be held against the real document.
  const DocxRange range =
      docx_range(all, leading_int(panel.edits[0].text), leading_int(panel.edits[1].text), n);
  auto live = std::make_shared<ProgressLive>();
  // Both ends of the range belong to it, so pages 3 to 7 make 5. The lower bound of 1 keeps the
  // total positive, and a total of 1 runs without a progress sheet.
  live->pages_total = std::max(1, range.last - range.first + 1);
  const bool sheet = live->pages_total > 1;
  if (sheet) open_progress_sheet(live, tr("Exporting to Word…"), tr("Exporting to Word…"));
  // done is moved into shared storage because two places need it: the completion callback and the
  // branch for a conversion that did not start.
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  const bool started = start_docx_export(
      *host, path, range, panel.checked,
      [live](int pages_done, int) {
        live->pages_done = pages_done;
        velowin::dialog_refresh();
      },
      [live, owner, path, sheet, finish](const DocumentHost::DocxResult& result) {
        finish_docx_export(live, owner, path, sheet, *finish, result);
      });
  if (!started) {
    if (sheet) velowin::dialog_dismiss();
    // A conversion that did not start has no result of its own, so the message is built from a
    // default one.
    const DocxReport report = docx_report(DocumentHost::DocxResult{});
    alert(owner, report.title, report.body);
    if (*finish) (*finish)(false);
  }
}

// Gathers every choice before anything is written. accepted is set as the very last step, so the
// caller must test it first: a job returned early may already hold a path, a resolution or a
// quality.
RasterJob choose_raster_export(WindowId owner, RasterKind kind, int current_page) {
  RasterJob job;
  DocumentHost* host = document_host();
  const std::string title = raster_export_title(kind);
  if (const std::string refusal = raster_export_precondition(*host, kind); !refusal.empty()) {
    alert(owner, title, refusal);
    return job;
  }
  const int n = host->page_count();
  const std::string base = default_export_name(*host);
  const bool jpeg = kind == RasterKind::jpeg;
  FileDialogPanel panel;
  int slot = 0;
  // Each combo takes the next free slot, and -1 marks one that is not offered. JPEG gets pages 0,
  // resolution 1 and quality 2; the other kinds have only the resolution, in slot 0.
  int pages_slot = -1, dpi_slot = -1, quality_slot = -1;
  if (jpeg) {
    pages_slot = slot;
    panel.combos[std::size_t(slot++)] = {true, tr("Pages:"), {tr("Current page"), tr("All pages"), tr("Range…")}, 1, -1, 0};
  }
  dpi_slot = slot;
  FileDialogPanelCombo& dpi = panel.combos[std::size_t(slot++)];
  dpi.present = true;
  dpi.label = tr("Resolution:");
  for (int d : raster_resolutions(kind)) dpi.items.push_back(fill_format(tr("%d DPI"), {int_text(d)}));
  dpi.selected = 1;
  if (jpeg) {
    quality_slot = slot;
    FileDialogPanelCombo& quality = panel.combos[std::size_t(slot++)];
    quality.present = true;
    quality.label = tr("Quality:");
    for (int q : jpeg_qualities()) quality.items.push_back(int_text(q));
    quality.selected = int(std::find(jpeg_qualities().begin(), jpeg_qualities().end(), 85) - jpeg_qualities().begin());
    // The edit belongs to the third choice (index 2) of the pages combo, "Range…". Its sample text
    // also shows the syntax that is accepted.
    panel.edits[0] = {true, tr("Range…"), "1-3, 5", false, pages_slot, 2};
  }
  // JPEG goes to a folder even for one page; the other kinds do so only for documents of several
  // pages. job.path is therefore a folder or a complete file name, and to_folder must be consulted
  // before using it.
  job.to_folder = jpeg || n > 1;
  const std::string dialog_title = raster_destination_text(kind, n, base, n);
  bool created = false;
  const bool chosen = job.to_folder ? choose_export_folder(owner, dialog_title, tr("Export"), &panel, &job.path, &created)
                                    : choose_export_file(owner, dialog_title, base + "." + raster_extension(kind),
                                                         raster_extension(kind), title, &panel, &job.path, &created);
  if (!chosen) {
    if (!created) alert(owner, title, no_file_dialog_text());
    return job;
  }
  // Turns a combo's selection into a usable index. A slot of -1 or an empty list gives 0, and a
  // selection outside the list is clamped: with 3 choices, -1 becomes 0 and 7 becomes 2.
  const auto pick = [&panel](int s, std::size_t count) {
    if (s < 0 || count == 0) return 0;
    return std::max(0, std::min(panel.combos[std::size_t(s)].selected, int(count) - 1));
  };
  job.dpi = raster_resolutions(kind)[std::size_t(pick(dpi_slot, raster_resolutions(kind).size()))];
  if (jpeg) {
    job.quality = jpeg_qualities()[std::size_t(pick(quality_slot, jpeg_qualities().size()))] / 100.0;
    job.pages = raster_pages_for_choice(pick(pages_slot, 3), panel.edits[0].text, current_page, n);
    // An empty list is how an unusable page range shows up; the job is returned unaccepted, so
    // nothing gets written.
    if (job.pages.empty()) {
      alert(owner, title,
            fill_format(tr("The page range is not valid. Use numbers between 1 and %d, like “1-3, 5”."), {int_text(n)}));
      return job;
    }
  } else {
    // Without a pages combo the whole document is exported, as zero-based page indices.
    for (int i = 0; i < n; ++i) job.pages.push_back(i);
    job.quality = 0.85;
  }
  job.base_name = base;
  job.accepted = true;
  return job;
}

namespace {

// Says what the export wrote: `files` of the job's pages, in order.
void tell_written(WindowId owner, RasterKind kind, const RasterJob& job, int files) {
  // With no file written there is nothing to announce, and the check also protects the front() and
  // last-page lookups below.
  if (files <= 0 || job.pages.empty()) return;
  std::string text;
  if (!job.to_folder) {
    text = raster_written_text(1, "", job.path, "");
  } else {
    const int page_count = document_host()->page_count();
    // files counts from the start of the page list, so the last file belongs to entry files - 1.
    // With pages {0, 1, 2, 4} and 3 files that is page index 2. The min keeps the lookup inside
    // the list.
    const int last = job.pages[std::size_t(std::min<std::size_t>(std::size_t(files), job.pages.size()) - 1)];
    text = raster_written_text(files, job.path, raster_page_file_name(kind, job.base_name, job.pages.front(), page_count),
                               raster_page_file_name(kind, job.base_name, last, page_count));
  }
  // It worked: no warning sign.
  velowin::dialog_alert_async(owner, raster_export_title(kind), text, {}, false);
}

// State of a multi-page export that runs one page per main-thread turn. The struct is copied into
// each queued step; the shared pointers make all copies see the same progress, job, file count and
// callback.
struct RasterRun {
  std::shared_ptr<ProgressLive> live;
  WindowId owner = 0;
  RasterKind kind = RasterKind::png;
  std::shared_ptr<RasterJob> job;
  std::shared_ptr<int> written;
  std::shared_ptr<std::function<void(bool)>> done;

  // Handles one page and queues itself for the next, so the main thread can draw the sheet and
  // take a cancel between pages. Each path that ends the run calls finish once and queues nothing
  // more, so done is called a single time.
  static void step(const RasterRun& run) {
    const auto finish = [&run] {
      // Success means at least one file was written, so a run that is cancelled or fails after
      // some pages still reports true.
      if (*run.done) (*run.done)(*run.written > 0);
    };
    // Tested before completion, so a cancel during the last page also ends here. The sheet is not
    // dismissed on this path, unlike the two other endings.
    if (run.live->cancelled) {
      tell_written(run.owner, run.kind, *run.job, *run.written);
      return finish();
    }
    if (run.live->pages_done >= run.live->pages_total) {
      velowin::dialog_dismiss();
      tell_written(run.owner, run.kind, *run.job, *run.written);
      return finish();
    }
    const RasterJob& job = *run.job;
    int files = 0;
    std::string error;
    const int page = job.pages[std::size_t(run.live->pages_done)];
    // Exactly one of the two destinations is filled: the folder with a base name for its files, or
    // the single file's full path.
    const bool ok = write_raster_pages(*document_host(), run.kind, {page}, job.dpi, job.quality,
                                       job.to_folder ? job.path : std::string(), job.base_name,
                                       job.to_folder ? std::string() : job.path, {}, &files, &error);
    if (!ok) {
      velowin::dialog_dismiss();
      velowin::dialog_alert_async(run.owner, raster_export_title(run.kind), error);
      return finish();
    }
    *run.written += files;
    // Advances only after a successful write, because pages_done is also the index of the next
    // page to export.
    ++run.live->pages_done;
    velowin::dialog_refresh();
    post_to_main_thread([run] { step(run); });
  }
};

}  // namespace

// A single page is written directly; more pages go through RasterRun behind a progress sheet, and
// this function then returns before the export is complete.
void run_export_raster_async(WindowId owner, RasterKind kind, int current_page, std::function<void(bool)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false);
    return;
  }
  RasterJob job = choose_raster_export(owner, kind, current_page);
  if (!job.accepted) {
    if (done) done(false);
    return;
  }
  if (job.pages.size() <= 1) {
    int files = 0;
    std::string error;
    const bool ok = write_raster_pages(*document_host(), kind, job.pages, job.dpi, job.quality,
                                       job.to_folder ? job.path : std::string(), job.base_name,
                                       job.to_folder ? std::string() : job.path, {}, &files, &error);
    if (!ok)
      alert(owner, raster_export_title(kind), error);
    else
      tell_written(owner, kind, job, files);
    if (done) done(ok || files > 0);
    return;
  }
  RasterRun run;
  run.live = std::make_shared<ProgressLive>();
  run.live->pages_total = int(job.pages.size());
  open_progress_sheet(run.live, raster_progress_title(kind),
                      raster_destination_text(kind, int(job.pages.size()), job.base_name, document_host()->page_count()));
  run.owner = owner;
  run.kind = kind;
  // The job is moved only after the sheet's text has been built from its pages and base name.
  run.job = std::make_shared<RasterJob>(std::move(job));
  run.written = std::make_shared<int>(0);
  run.done = std::make_shared<std::function<void(bool)>>(std::move(done));
  RasterRun::step(run);
}

}  // namespace veloui
