// Printing in the window: the "PDF Options" dialog, the "Print" dialog over CUPS's queues, the
// print pipeline (the PDF of sheets, then the sheets as images), and the "Page Setup" dialog with
// its dump.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "app/dialogs/async_dialogs.h"
#include "app/exchange/engine/sheets.h"
#include "app/exchange/engine/text_format.h"
#include "app/exchange/exchange.h"
#include "foundation/atomic_file.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

velowin::DlgField field(int kind, const char* id, const std::u16string& label) {
  velowin::DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = label;
  return f;
}

// Reads the digits at the front and ignores the rest, so "12 pages" gives 12, while empty or
// non-numeric text gives 0. Callers have to bring the result into range themselves.
int leading_int(const std::u16string& text) { return std::atoi(narrow(text).c_str()); }

}  // namespace

// -- PDF Options

velowin::DlgSpec print_options_spec(const velowin::PdfPrintOptions& o, int page_count, const std::vector<int>& selection) {
  // The ids given to the fields here are the keys that print_options_from_values and
  // refresh_print_options_fields look up, so renaming one means changing it in all three places.
  velowin::DlgSpec spec;
  spec.title = tr_wide(u"PDF Options");
  spec.ok_label = tr_wide(u"Print…");
  spec.cancel_label = tr_wide(u"Cancel");
  auto& f = spec.fields;
  f.push_back(field(velowin::kDlgHeading, "pages_title", tr_wide(u"Pages:")));
  velowin::DlgField all = field(velowin::kDlgRadio, "pages_all", tr_wide(u"All pages"));
  all.group = "pages";
  // The three radios share the group "pages" and stand for the values of o.set: 0 for all pages, 1
  // for the range, 2 for the selection. Reading the dialog back relies on the same numbers.
  all.checked = o.set == 0;
  f.push_back(all);
  velowin::DlgField range = field(velowin::kDlgRadio, "pages_range", tr_wide(u"From:"));
  range.group = "pages";
  range.checked = o.set == 1;
  f.push_back(range);
  velowin::DlgField from = field(velowin::kDlgNumber, "from", u"");
  from.text = widen(int_text(o.from));
  // The number boxes of the range are live only while its radio is chosen. This sets the state at
  // opening, and refresh_print_options_fields repeats the same test after a change.
  from.enabled = o.set == 1;
  from.same_row = true;
  f.push_back(from);
  velowin::DlgField to = field(velowin::kDlgNumber, "to", tr16("to:"));
  to.text = widen(int_text(o.to));
  to.suffix = widen(fill_format(tr("of %d"), {int_text(page_count)}));
  to.enabled = o.set == 1;
  to.same_row = true;
  f.push_back(to);
  velowin::DlgField selected =
      field(velowin::kDlgRadio, "pages_selected",
            selection.empty() ? tr_wide(u"Selected pages (none selected)")
                              : widen(fill_format(tr("Selected pages (%d)"), {int_text(std::int64_t(selection.size()))})));
  selected.group = "pages";
  selected.checked = o.set == 2;
  // With no selected pages the radio stays in the list but can't be picked, and its label says
  // why.
  selected.enabled = !selection.empty();
  f.push_back(selected);
  velowin::DlgField parity = field(velowin::kDlgCombo, "parity", tr_wide(u"Include:"));
  // The position in the list is the stored value of o.parity, 0 to 2. The same holds for the scale
  // and two-sided lists below, so entries can't be reordered without changing what saved options
  // mean.
  parity.options = {tr16("All pages in range"), tr16("Odd pages only"), tr16("Even pages only")};
  parity.index = o.parity;
  f.push_back(parity);
  velowin::DlgField reverse = field(velowin::kDlgCheck, "reverse", tr_wide(u"Reverse order"));
  reverse.checked = o.reverse;
  f.push_back(reverse);
  velowin::DlgField scale = field(velowin::kDlgCombo, "scale", tr_wide(u"Scale:"));
  scale.options = {tr16("Fit to printable area"), tr16("Actual size (100%)"), tr16("Fit to paper"), tr16("Custom scale:")};
  scale.index = o.scaling;
  f.push_back(scale);
  velowin::DlgField percent = field(velowin::kDlgNumber, "percent", u"");
  percent.text = widen(fixed_text(o.percent, 0));
  percent.suffix = u"%";
  // Index 3 is "Custom scale:", the only entry that uses the percent box.
  percent.enabled = o.scaling == 3;
  percent.same_row = true;
  f.push_back(percent);
  velowin::DlgField duplex = field(velowin::kDlgCombo, "duplex", tr_wide(u"Two-Sided:"));
  duplex.options = {tr16("Printer default"), tr16("Off"), tr16("Long-edge binding"), tr16("Short-edge binding")};
  duplex.index = o.duplex;
  f.push_back(duplex);
  velowin::DlgField annots = field(velowin::kDlgCheck, "annots", tr_wide(u"Print annotations and watermarks"));
  annots.checked = o.annots;
  f.push_back(annots);
  f.push_back(field(velowin::kDlgNote, "summary", print_summary_text(o, page_count, selection, nullptr)));
  return spec;
}

// The reverse of print_options_spec: reads the fields back into *out. It runs on each update of
// the dialog, so half-typed input has to end in usable values, which is why the numbers are
// clamped here and not when the dialog closes.
void print_options_from_values(const velowin::DlgValues& values, int page_count, velowin::PdfPrintOptions* out) {
  if (!out) return;
  velowin::PdfPrintOptions& o = *out;
  // If none of the three radios reports checked, o.set keeps the value it came in with.
  if (values.checked("pages_all")) o.set = 0;
  if (values.checked("pages_range")) o.set = 1;
  if (values.checked("pages_selected")) o.set = 2;
  o.from = leading_int(values.text("from"));
  o.to = leading_int(values.text("to"));
  // Must follow both reads above, since an empty box has just stored 0. The clamp needs the page
  // count to bring the pair into the document's range.
  clamp_page_range(o, page_count);
  // A negative index, as for a list with no choice, becomes 0, the first entry.
  o.parity = std::max(0, values.index("parity"));
  o.scaling = std::max(0, values.index("scale"));
  o.duplex = std::max(0, values.index("duplex"));
  o.reverse = values.checked("reverse");
  o.annots = values.checked("annots");
  const std::string percent = narrow(values.text("percent"));
  // An empty box means 100 percent. For other text p starts from 0 before parsing, and the clamp
  // below then turns whatever came out into an accepted percentage.
  double p = 100;
  if (!percent.empty()) {
    p = 0;
    parse_number(percent, &p);
  }
  o.percent = clamp_print_percent(p);
}

// Brings what depends on the options up to date: which fields are enabled, and the summary line.
// It leaves the text of the boxes alone, so the clamped numbers in o don't overwrite what the user
// is still typing.
void refresh_print_options_fields(const velowin::PdfPrintOptions& o, int page_count, const std::vector<int>& selection,
                                  std::vector<velowin::DlgField>& fields) {
  for (velowin::DlgField& f : fields) {
    if (f.id == "from" || f.id == "to") f.enabled = o.set == 1;
    else if (f.id == "percent") f.enabled = o.scaling == 3;
    else if (f.id == "pages_selected") f.enabled = !selection.empty();
    else if (f.id == "summary") f.label = print_summary_text(o, page_count, selection, nullptr);
  }
}

// Shows the options dialog and hands the outcome to done: true with the edited options, or false
// with the options exactly as they were passed in. The function returns before the user has
// answered.
void print_options_dialog_async(WindowId, const PrintDialogInfo& info, const velowin::PdfPrintOptions& current,
                                std::function<void(bool, velowin::PdfPrintOptions)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, current);
    return;
  }
  // The working copy is shared by the update hook and the closing callback, both of which run
  // after this function has returned. Shared ownership keeps it alive for them and leaves current
  // untouched for a cancel.
  auto state = std::make_shared<velowin::PdfPrintOptions>(current);
  clamp_page_range(*state, info.page_count);
  velowin::DlgSpec spec = print_options_spec(*state, info.page_count, info.selection);
  const int pages = info.page_count;
  const std::vector<int> selection = info.selection;
  // Selection and page count are captured by value because info is a reference that may be gone by
  // the time the hook runs.
  spec.update = [state, pages, selection](std::vector<velowin::DlgField>& fields, bool* primary) {
    velowin::DlgValues live;
    live.fields = fields;
    // The order matters: first the fields go into state, then the enabled flags and the summary
    // are worked out from that state. Swapped, the dialog would lag one change behind.
    print_options_from_values(live, pages, state.get());
    refresh_print_options_fields(*state, pages, selection, fields);
    if (primary) *primary = true;
  };
  // The values passed on closing are ignored, because the update hook has already put them into
  // state, clamped. If no update ever ran, state is still the clamped starting options.
  velowin::dialog_show_spec_async(spec, [state, current, done](velowin::DlgButton button, const velowin::DlgValues&) {
    if (!done) return;
    if (button == velowin::DlgButton::primary) done(true, *state);
    else done(false, current);
  });
}

// -- The Print dialog and the pipeline

velowin::DlgSpec print_dialog_spec(const std::vector<PrinterEntry>& printers) {
  // The options of the printer list are in the order of printers, and printer_choice_from_values
  // depends on that to turn the chosen index back into a queue name.
  velowin::DlgSpec spec;
  spec.title = tr_wide(u"Print");
  spec.ok_label = tr_wide(u"Print");
  spec.cancel_label = tr_wide(u"Cancel");
  velowin::DlgField printer = field(velowin::kDlgCombo, "printer", tr_wide(u"Printer:"));
  // The queue name is added only when it differs from the label: label "Office" with name "lp0"
  // reads "Office (lp0)", while equal ones are shown once.
  for (const PrinterEntry& p : printers) printer.options.push_back(widen(p.label == p.name ? p.name : p.label + " (" + p.name + ")"));
  printer.index = 0;
  velowin::DlgField copies = field(velowin::kDlgNumber, "copies", tr_wide(u"Copies:"));
  copies.text = u"1";
  copies.min = 1;
  copies.max = 999;
  velowin::DlgField collate = field(velowin::kDlgCheck, "collate", tr_wide(u"Collate"));
  collate.checked = true;
  spec.fields = {printer, copies, collate};
  return spec;
}

// Turns the closed Print dialog into a choice. The label in the list is for display, so the queue
// name is taken from printers by index; an index outside the list leaves choice.printer at its
// default.
PrinterChoice printer_choice_from_values(const velowin::DlgValues& values, const std::vector<PrinterEntry>& printers) {
  PrinterChoice choice;
  const int index = values.index("printer");
  if (index >= 0 && std::size_t(index) < printers.size()) choice.printer = printers[std::size_t(index)].name;
  // Applies the limits of the copies field again on the text itself: empty or "0" gives 1, "5000"
  // gives 999.
  choice.copies = std::max(1, std::min(leading_int(values.text("copies")), 999));
  choice.collate = values.checked("collate");
  return choice;
}

// Finds the sheet a job on this printer will use. The stored page setup counts only if it was made
// for the same printer; otherwise an empty media name and portrait are passed on. The three
// outputs go straight to printer_sheet_geometry, whose result is returned.
bool job_sheet_geometry(const std::string& printer, SheetGeometry* sheet, double* dpi, std::string* media) {
  const PageSetupRecord& setup = print_setup();
  std::string wanted;
  bool landscape = false;
  // A setup without a printer name is taken to belong to the default printer.
  const std::string setup_printer = setup.printer.empty() ? default_printer_name() : setup.printer;
  if (setup.paper_width > 0 && setup.paper_height > 0 && setup_printer == printer) {
    // The stored paper is the turned size; the queue's media list holds it upright.
    const long w = std::min(setup.paper_width, setup.paper_height), h = std::max(setup.paper_width, setup.paper_height);
    // Sizes are in hundredths of a millimetre, so 100 allows a difference of 1 mm on each side. A
    // stored 29700 x 21000 becomes w 21000 and h 29700 and matches a medium of 20990 x 29700. The
    // first match wins; with none, wanted stays empty.
    for (const PrinterMedia& m : printer_media_list(printer))
      if (std::labs(m.width - w) <= 100 && std::labs(m.length - h) <= 100) {
        wanted = m.name;
        break;
      }
    // Orientation 2 is landscape. With 0 no orientation is recorded, so the shape of the stored
    // paper decides: wider than high means landscape.
    landscape = setup.orientation == 2 || (setup.orientation == 0 && setup.paper_width > setup.paper_height);
  }
  return printer_sheet_geometry(printer, wanted, landscape, sheet, dpi, media);
}

// Gives the message to show after a job, or an empty string when there is nothing to tell.
// Cancelled is tested first because a cancelled result also has ok set. A job that was printed as
// images still gets a message, provided the PDF lane left a reason in note.
std::string print_result_text(const PrintResult& r) {
  if (r.cancelled) return {};
  if (!r.ok) return r.error;
  if (!r.vector && !r.note.empty())
    return std::string(tr("This printer did not accept a vector (PDF) job, so the pages were printed as images instead.\n\n")) +
           r.note;
  return {};
}

namespace {

// Runs one job from start to end and calls done once, on whichever path it leaves. The vector PDF
// is tried first; if building or sending it fails, the same pages go out as images. Both lanes
// share the ticket and the sheet geometry, so the layout settings are the same in each.
void print_on(const std::string& printer, int copies, bool collate, const std::string& pdf,
              const std::vector<int>& pages, int scaling, double percent, int duplex, bool annotations,
              const std::string& title, const std::function<void(const PrintResult&)>& done) {
  PrintResult result;
  SheetGeometry sheet;
  // A starting value that job_sheet_geometry may replace; only the raster lane uses it.
  double dpi = 300;
  SheetJobTicket ticket;
  if (!job_sheet_geometry(printer, &sheet, &dpi, &ticket.media)) {
    result.error = tr("the printer reported no printable area");
    if (done) done(result);
    return;
  }
  ticket.duplex = duplex;
  ticket.copies = copies;
  ticket.collate = collate;
  const std::string job = title.empty() ? std::string("Velomark") : title;
  std::string package, error;
  int sheets = 0;
  // A failure of either step falls through to the raster lane with its reason in error.
  if (build_sheet_package(pdf, pages, sheet, annotations, scaling, percent, &package, &sheets, &error)) {
    print_trace("print_pdf_document: pacchetto PDF di " + int_text(std::int64_t(package.size())) + " byte, " +
                int_text(sheets) + " fogli");
    if (send_sheet_job(printer, job, package, ticket, &error)) {
      result.ok = true;
      result.vector = true;
      result.sheets = sheets;
      print_trace("print_pdf_document: OK (PDF vettoriale)");
      if (done) done(result);
      return;
    }
  }
  // The reason is kept as a note and not as an error, since the job may still succeed as images.
  result.note = error;
  print_trace("print_pdf_document: la via PDF e' negata — " + result.note);
  // The raster lane: the same sheets as images at the printer's resolution.
  std::string raster;
  // Cleared so that a raster failure without a text of its own isn't reported with the reason left
  // over from the PDF lane.
  error.clear();
  // The && keeps a package that could not be built from being sent.
  bool ok = build_raster_sheet_package(pdf, pages, sheet, annotations, scaling, percent, dpi, &raster, &sheets, &error) &&
            send_sheet_job(printer, job, raster, ticket, &error);
  print_trace(ok ? "print_pdf_document: OK (ripiego raster)" : "print_pdf_document: la stampante ha rifiutato il lavoro");
  result.ok = ok;
  result.vector = false;
  // The builder may have counted sheets before the send failed, so a failed job reports 0.
  result.sheets = ok ? sheets : 0;
  if (!ok) result.error = error.empty() ? tr("the printer refused the job") : error;
  if (done) done(result);
}

}  // namespace

// Checks that there is something to print, settles on a printer and passes the job to print_on.
// The document and page list are taken by value because the work happens after this function
// returns, in callbacks that hold their own copies. The numbers in pages are positions inside pdf.
void print_pdf_document_async(WindowId, std::string pdf, std::vector<int> pages, int scaling, double percent, int duplex,
                              bool annotations, const std::string& title, std::function<void(const PrintResult&)> done) {
  PrintResult result;
  if (pdf.empty()) {
    result.error = tr("There is nothing to print in this document.");
    if (done) done(result);
    return;
  }
  if (pages.empty()) {
    result.error = tr("There is no page to print.");
    if (done) done(result);
    return;
  }
  print_trace("print_pdf_document: entrato");
  const std::string use_default = exchange_env("VELO_PRINT_DEFAULT");
  // A value starting with 0 counts as off. Any other non-empty value skips the dialog and prints
  // one collated copy on the default printer.
  if (!use_default.empty() && use_default[0] != '0') {
    const std::string printer = default_printer_name();
    if (printer.empty()) {
      result.error = tr("VELO_PRINT_DEFAULT: no usable default printer");
      if (done) done(result);
      return;
    }
    // Asynchronous like the dialog's path: the job runs on a later turn of the loop.
    velowin::dialog_post_ui([=] { print_on(printer, 1, true, pdf, pages, scaling, percent, duplex, annotations, title, done); });
    return;
  }
  const std::vector<PrinterEntry> printers = list_printers();
  if (printers.empty()) {
    result.error = tr("No printer is set up, so nothing was printed.");
    if (done) done(result);
    return;
  }
  velowin::DlgSpec spec = print_dialog_spec(printers);
  const bool shown = velowin::dialog_show_spec_async(
      spec, [=](velowin::DlgButton button, const velowin::DlgValues& values) {
        if (button != velowin::DlgButton::primary) {
          // A cancel is reported as ok together with cancelled, so it raises no error message. A
          // caller that wants to know whether something was printed has to test both flags.
          PrintResult cancelled;
          cancelled.ok = true;
          cancelled.cancelled = true;
          if (done) done(cancelled);
          return;
        }
        const PrinterChoice choice = printer_choice_from_values(values, printers);
        print_on(choice.printer, choice.copies, choice.collate, pdf, pages, scaling, percent, duplex, annotations, title,
                 done);
      });
  // When the dialog doesn't open there is no answer to wait for, so the caller is told here.
  if (!shown) {
    result.error = tr("the print dialog could not be opened");
    if (done) done(result);
  }
}

// The whole Print command: options dialog, then a PDF of just the chosen pages, then the printer
// dialog and the job. done gets true only if the job went out; a cancel in either dialog or a
// failure gives false.
void run_print_command(WindowId owner, std::function<void(bool)> done) {
  DocumentHost* host = document_host();
  const int pages = host->page_count();
  velowin::PdfPrintOptions options = load_print_options();
  clamp_page_range(options, pages);
  PrintDialogInfo info{pages, selected_page_indices()};
  // Wrapped in a shared pointer so that the nested callbacks below hold one and the same function
  // instead of a copy each.
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  print_options_dialog_async(owner, info, options, [owner, info, finish](bool ok, velowin::PdfPrintOptions chosen) {
    const auto report = [&finish](bool printed) {
      if (*finish) (*finish)(printed);
    };
    if (!ok) return report(false);
    // Saved as soon as the first dialog is accepted, so the options are kept even if the user then
    // cancels at the printer dialog or the job fails.
    save_print_options(chosen);
    // Asked for again because this runs later, when the dialog closes; the outer pointer isn't
    // carried over.
    DocumentHost* host = document_host();
    const std::vector<int> list = print_page_list(chosen, info.page_count, info.selection);
    std::string pdf, error;
    if (!host->pages_as_pdf(list, chosen.annots ? 1 : 0, &pdf, &error)) {
      velowin::dialog_alert_async(owner, narrow(tr_wide(u"Print")),
                                  error.empty() ? std::string(tr("There is nothing to print in this document.")) : error);
      return report(false);
    }
    // The new PDF holds only the listed pages, already in printing order, so the job counts from
    // its first page. A list of {4, 2, 0} gives a PDF of three pages and the positions {0, 1, 2};
    // passing the list itself would point at the wrong pages.
    std::vector<int> positions(list.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = int(i);
    print_pdf_document_async(owner, std::move(pdf), std::move(positions), chosen.scaling, chosen.percent, chosen.duplex,
                             chosen.annots, shown_document_name(*host), [owner, finish](const PrintResult& result) {
                               const std::string text = print_result_text(result);
                               if (!text.empty()) velowin::dialog_alert_async(owner, narrow(tr_wide(u"Print")), text);
                               if (*finish) (*finish)(result.ok && !result.cancelled);
                             });
  });
}

// -- Page setup

namespace {

// There are 72 points and 2540 hundredths of a millimetre to the inch. A width of 21000 gives
// about 595.28 points.
constexpr double kHundredthMmToPoints = 72.0 / 2540.0;

}  // namespace

// Builds the Page Setup dialog from the stored record. The lists follow the order of printers and
// media, since page_setup_dialog turns the chosen indexes back into entries of those same vectors.
velowin::DlgSpec page_setup_spec(const PageSetupRecord& record, const std::vector<PrinterEntry>& printers,
                                 const std::vector<PrinterMedia>& media) {
  velowin::DlgSpec spec;
  spec.title = tr_wide(u"Page Setup");
  spec.ok_label = tr_wide(u"OK");
  spec.cancel_label = tr_wide(u"Cancel");
  velowin::DlgField printer = field(velowin::kDlgCombo, "printer", tr_wide(u"Printer:"));
  // Falls back to the first printer when the record names none or one that is no longer in the
  // list.
  int chosen = 0;
  for (std::size_t i = 0; i < printers.size(); ++i) {
    printer.options.push_back(widen(printers[i].name));
    if (!record.printer.empty() && printers[i].name == record.printer) chosen = int(i);
  }
  printer.index = chosen;
  velowin::DlgField paper = field(velowin::kDlgCombo, "paper", tr_wide(u"Paper:"));
  // The record holds the paper as turned, the media list holds it upright, so the sides are sorted
  // before comparing. As in job_sheet_geometry, 1 mm of difference is accepted.
  const long w = std::min(record.paper_width, record.paper_height), h = std::max(record.paper_width, record.paper_height);
  for (std::size_t i = 0; i < media.size(); ++i) {
    paper.options.push_back(widen(media[i].label));
    if (std::labs(media[i].width - w) <= 100 && std::labs(media[i].length - h) <= 100) paper.index = int(i);
  }
  velowin::DlgField orientation = field(velowin::kDlgCombo, "orientation", tr_wide(u"Orientation:"));
  orientation.options = {tr_wide(u"Portrait"), tr_wide(u"Landscape")};
  orientation.index = record.orientation == 2 ? 1 : 0;
  spec.fields = {printer, paper, orientation, field(velowin::kDlgHeading, "margins_title", tr_wide(u"Margins (mm):"))};
  const struct {
    const char* id;
    const char16_t* label;
    long value;
  } margins[] = {{"margin_left", u"Left:", record.margin_left},
                 {"margin_right", u"Right:", record.margin_right},
                 {"margin_top", u"Top:", record.margin_top},
                 {"margin_bottom", u"Bottom:", record.margin_bottom}};
  for (std::size_t i = 0; i < 4; ++i) {
    velowin::DlgField m = field(velowin::kDlgNumber, margins[i].id, tr_wide(margins[i].label));
    m.real_number = true;
    // Margins are stored in hundredths of a millimetre and shown in millimetres with one decimal:
    // 1250 reads "12.5".
    m.text = widen(fixed_text(double(margins[i].value) / 100.0, 1));
    // Puts the second of each pair beside the first: Left and Right on one row, Top and Bottom on
    // the next.
    m.same_row = i % 2 == 1;
    spec.fields.push_back(m);
  }
  return spec;
}

namespace {

// Reads a margin in millimetres into hundredths. Text that isn't a number, a non-finite value or a
// negative one gives 0, and anything above 1000 mm is cut to that before rounding, so lround can't
// overflow. "12.7" gives 1270.
long margin_from(const velowin::DlgValues& values, const char* id) {
  double mm = 0;
  if (!parse_number(narrow(values.text(id)), &mm) || !std::isfinite(mm) || mm < 0) return 0;
  return std::lround(std::min(mm, 1000.0) * 100);
}

}  // namespace

// Edits the stored paper, orientation and margins. done gets true only after a new record has been
// stored; a cancel, a missing printer or an empty media list gives false and changes nothing.
void page_setup_dialog(WindowId owner, std::function<void(bool)> done) {
  const std::vector<PrinterEntry> printers = list_printers();
  if (!velowin::dialog_host_installed() || printers.empty()) {
    // The paper and margins are a printer's: without one there is nothing to set, and the user
    // is told so rather than left with a menu item that does nothing.
    if (velowin::dialog_host_installed())
      velowin::dialog_alert_async(owner, narrow(tr_wide(u"Page Setup")),
                                  std::string(tr("No printer is set up, so there is no paper or margin to choose.")));
    if (done) done(false);
    return;
  }
  const PageSetupRecord current = print_setup();
  std::string printer = current.printer.empty() ? printers.front().name : current.printer;
  // Shared by the update hook, which refills it, and the closing callback, which reads it, so the
  // paper index is always looked up in the list that is on screen.
  auto media = std::make_shared<std::vector<PrinterMedia>>(printer_media_list(printer));
  // Holds the printer whose media are listed; -1 means no update has run yet.
  auto shown_printer = std::make_shared<int>(-1);
  velowin::DlgSpec spec = page_setup_spec(current, printers, *media);
  // A change of printer refills the paper list from that printer's media.
  spec.update = [printers, media, shown_printer](std::vector<velowin::DlgField>& fields, bool* primary) {
    if (primary) *primary = true;
    velowin::DlgField* printer_field = nullptr;
    velowin::DlgField* paper = nullptr;
    for (velowin::DlgField& f : fields) {
      if (f.id == "printer") printer_field = &f;
      if (f.id == "paper") paper = &f;
    }
    if (!printer_field || !paper) return;
    const int index = std::max(0, std::min(printer_field->index, int(printers.size()) - 1));
    // The first update only notes the starting printer. Refilling at that point would reset the
    // paper to index 0 and lose the size preselected from the record.
    if (*shown_printer == -1) *shown_printer = index;
    if (index == *shown_printer) return;
    *shown_printer = index;
    *media = printer_media_list(printers[std::size_t(index)].name);
    paper->options.clear();
    for (const PrinterMedia& m : *media) paper->options.push_back(widen(m.label));
    // The old index means nothing in the new printer's list, so the choice returns to the first
    // paper.
    paper->index = 0;
  };
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  const bool shown = velowin::dialog_show_spec_async(spec, [printers, media, finish](velowin::DlgButton button,
                                                                                     const velowin::DlgValues& values) {
    if (button != velowin::DlgButton::primary || media->empty()) {
      if (*finish) (*finish)(false);
      return;
    }
    PageSetupRecord record;
    const int p = std::max(0, std::min(values.index("printer"), int(printers.size()) - 1));
    record.printer = printers[std::size_t(p)].name;
    // The clamp is valid because an empty list has already been turned away above; size minus one
    // is at least 0.
    const PrinterMedia& m = (*media)[std::size_t(std::max(0, std::min(values.index("paper"), int(media->size()) - 1)))];
    const bool landscape = values.index("orientation") == 1;
    // Media are upright, so landscape swaps the sides: 21000 x 29700 is stored as 29700 x 21000
    // with orientation 2. The readers of the record rely on this turned form.
    record.paper_width = landscape ? m.length : m.width;
    record.paper_height = landscape ? m.width : m.length;
    record.orientation = landscape ? 2 : 1;
    record.margin_left = margin_from(values, "margin_left");
    record.margin_right = margin_from(values, "margin_right");
    record.margin_top = margin_from(values, "margin_top");
    record.margin_bottom = margin_from(values, "margin_bottom");
    // print_setup() gives access to the shared record itself. It is replaced as a whole before
    // save_page_setup, which takes no argument.
    print_setup() = record;
    save_page_setup();
    if (*finish) (*finish)(true);
  });
  if (!shown && *finish) (*finish)(false);
}

// Gives the paper size in points, from the stored setup if it has one, else from the default
// printer. Any output may be null. Width and height are written only on success, but *printer is
// cleared at once and may be filled in even when the result is false.
bool paper_size_points(double* width, double* height, std::string* printer) {
  if (printer) printer->clear();
  const PageSetupRecord& setup = print_setup();
  double w = 0, h = 0;
  if (setup.paper_width > 0 && setup.paper_height > 0) {
    w = setup.paper_width * kHundredthMmToPoints;
    h = setup.paper_height * kHundredthMmToPoints;
    if (printer) *printer = setup.printer;
  } else {
    const std::string name = default_printer_name();
    if (printer) *printer = name;
    SheetGeometry sheet;
    if (name.empty() || !printer_sheet_geometry(name, "", false, &sheet, nullptr)) return false;
    w = sheet.width;
    h = sheet.height;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// Joins two sources: the paper size from paper_size_points and the printable area from the default
// printer.
bool page_setup_sheet(SheetGeometry* out) {
  double w = 0, h = 0;
  if (!out || !paper_size_points(&w, &h, nullptr)) return false;
  SheetGeometry sheet;
  sheet.width = w;
  sheet.height = h;
  const std::string printer = default_printer_name();
  SheetGeometry device;
  // Without a default printer, or if its geometry can't be had, the call still succeeds and the
  // printable area keeps the defaults of SheetGeometry.
  if (!printer.empty() && job_sheet_geometry(printer, &device, nullptr, nullptr)) {
    sheet.printable_x = device.printable_x;
    sheet.printable_y = device.printable_y;
    sheet.printable_width = device.printable_width;
    sheet.printable_height = device.printable_height;
  }
  *out = sheet;
  return true;
}

// Writes the sheet in points as two short lines, or "no paper" when there is none. The result
// tells only whether the file was written, so "no paper" also returns true.
bool write_page_setup_dump(const std::string& path) {
  SheetGeometry sheet;
  std::ostringstream text;
  // The classic locale fixes the decimal point and leaves out digit grouping, so the dump reads
  // the same whatever the user's language.
  text.imbue(std::locale::classic());
  if (page_setup_sheet(&sheet)) {
    text << "paper " << sheet.width << " " << sheet.height << "\nimageable " << sheet.printable_x << " "
         << sheet.printable_y << " " << sheet.printable_width << " " << sheet.printable_height << "\n";
  } else {
    text << "no paper\n";
  }
  std::string error;
  return velo::write_file_atomically(path, text.str(), &error);
}

}  // namespace veloui
