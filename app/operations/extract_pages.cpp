/*
 * Turns a run of pages into a separate PDF along two routes that share their middle steps. The
 * interactive route normalises the current page and selection, shows a dialog, builds the PDF in
 * memory, then asks where to save it; the twin takes the range and path from one string. Both go
 * through extract_pages_to_bytes and then write_file_bytes, so nothing is written unless the build
 * succeeded. Page numbers are 1-based until just before the host call. The asynchronous steps
 * carry copies of their inputs, and the document host is looked up again once the dialog answers.
 */
#include "app/operations/extract_pages.h"

#include <algorithm>

#include "app/dialogs/async_dialogs.h"
#include "app/exchange/engine/import.h"
#include "foundation/atomic_file.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

velowin::DlgField extract_note(const char* id, const std::string& text) {
  velowin::DlgField f;
  f.kind = velowin::kDlgNote;
  f.id = id;
  f.label = u16(text);
  return f;
}

// Floors the limit at 1 because std::clamp needs its lower bound not to exceed its upper one: a
// page count of 0 still gives the valid range 1..1.
int extract_max_page(const ExtractPagesInfo& info) { return std::max(1, info.page_count); }

}  // namespace

std::vector<FileDialogFilter> page_dialog_pdf_filters() { return {FileDialogFilter{tr("PDF Documents"), {"pdf"}}}; }

velowin::DlgSpec extract_pages_spec(const ExtractPagesInfo& info) {
  velowin::DlgSpec spec;
  spec.title = tr16("Extract Pages");
  spec.ok_label = tr16("Extract");
  spec.cancel_label = tr16("Cancel");
  const int max_page = extract_max_page(info);
  PageRangeSelection initial;
  initial.all = false;
  if (!info.selected_pages.empty()) {
    // The dialog holds one run, so a selection with holes is widened to its smallest and largest
    // page: 2, 5 and 9 of 12 pages start the dialog at 2-9.
    const auto [lo, hi] = std::minmax_element(info.selected_pages.begin(), info.selected_pages.end());
    initial.from = std::max(1, std::min(*lo, info.page_count));
    // Taking from as the lower bound keeps the initial run from being reversed.
    initial.to = std::max(initial.from, std::min(*hi, info.page_count));
  } else {
    initial.from = initial.to = std::clamp(info.current_page, 1, max_page);
  }
  velowin::DlgField heading;
  heading.kind = velowin::kDlgHeading;
  heading.id = "ext_group";
  heading.label = tr16("Pages to Extract");
  spec.fields.push_back(heading);
  add_page_range_group(spec, "ext_all", "ext_range", "ext_from", "ext_to", initial, max_page, "All");
  spec.fields.push_back(extract_note("ext_count", page_count_text(initial.page_count(info.page_count))));
  spec.fields.push_back(extract_note(
      "ext_note",
      tr("The pages are COPIED into a new document. This document is not changed \xE2\x80\x94 extracting is not cutting.")));
  // Captures info by value, since the dialog calls this after extract_pages_spec has returned. It
  // reads the fields through the same function as the final answer, so the count on display and
  // the pages extracted follow one rule.
  spec.update = [info](std::vector<velowin::DlgField>& fields, bool* primary_enabled) {
    const PageRangeSelection s = extract_pages_params_from_values(fields, info);
    const int count = s.page_count(info.page_count);
    if (velowin::DlgField* f = find_field(fields, "ext_count")) f->label = u16(page_count_text(count));
    if (velowin::DlgField* f = find_field(fields, "ext_from")) f->enabled = !s.all;
    if (velowin::DlgField* f = find_field(fields, "ext_to")) f->enabled = !s.all;
    if (primary_enabled) *primary_enabled = count > 0;
  };
  return spec;
}

ExtractPagesParams extract_pages_params_from_values(const std::vector<velowin::DlgField>& fields,
                                                    const ExtractPagesInfo& info) {
  return read_page_range_group(fields, "ext_all", "ext_from", "ext_to", extract_max_page(info));
}

void extract_pages_dialog_async(velowinui::WindowId owner, const ExtractPagesInfo& info,
                                std::function<void(bool, ExtractPagesParams)> done) {
  (void)owner;
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, ExtractPagesParams{});
    return;
  }
  // The answer may come after this call returns, so info and done are captured by copy. Buttons
  // other than the primary one count as a cancel and give default parameters.
  velowin::dialog_show_spec_async(extract_pages_spec(info),
                                  [info, done](velowin::DlgButton button, const velowin::DlgValues& values) {
                                    if (!done) return;
                                    if (button == velowin::DlgButton::primary)
                                      done(true, extract_pages_params_from_values(values.fields, info));
                                    else
                                      done(false, ExtractPagesParams{});
                                  });
}

// Expands the range against page_count and lets the host build the new PDF. On failure *bytes
// keeps its old content; on success *error is cleared, so a stale message cannot outlive it.
bool extract_pages_to_bytes(DocumentHost& host, int page_count, const ExtractPagesParams& params, std::string* bytes,
                            std::string* error) {
  std::vector<int> pages = params.pages(page_count);
  if (pages.empty()) {
    if (error) *error = tr("The range names no page \xE2\x80\x94 nothing done.");
    return false;
  }
  // The host takes 0-based page indices: the range 3-5 goes in as 2, 3, 4.
  for (int& p : pages) --p;
  std::string host_error;
  std::string built;
  if (!host.extract_pages(pages, &built, &host_error)) {
    if (error) *error = fill_format(tr("The pages could not be extracted: %s"), {host_error});
    return false;
  }
  if (bytes) *bytes = std::move(built);
  if (error) error->clear();
  return true;
}

// Names only the first and last entry, so pages is expected to be in ascending order. With
// untranslated text and base "Report", pages 3, 4, 5 give "Report pages 3-5.pdf", page 4 alone
// gives "Report pages 4.pdf", and an empty list gives "Report.pdf".
std::string extract_default_file_name(const std::string& base, const std::vector<int>& pages) {
  if (pages.empty()) return base + ".pdf";
  const std::string range = pages.size() == 1 ? std::to_string(pages.front())
                                              : std::to_string(pages.front()) + "-" + std::to_string(pages.back());
  return base + fill_format(tr(" pages %s"), {range}) + ".pdf";
}

bool write_file_bytes(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string otherwise = tr("The extracted pages could not be written to that file.");
  if (path.empty()) {
    if (error) *error = otherwise;
    return false;
  }
  return velo::write_file_or_say(path, bytes, otherwise, error);
}

// The outputs are assigned only after the whole value has been accepted, so a failed parse leaves
// *params and *path as they were.
bool parse_extract_pages_spec(const std::string& value, ExtractPagesParams* params, std::string* path,
                              std::string* error) {
  if (!params || !path) return false;
  const auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  // Splits at the first ';', so the output path may itself contain one: "2-4;a;b.pdf" gives the
  // range "2-4" and the path "a;b.pdf".
  const std::size_t semi = value.find(';');
  if (semi == std::string::npos) return fail(tr("VELO_EXTRACT_PAGES wants 'from-to;outpath'."));
  const std::string range = trim_blanks(value.substr(0, semi));
  const std::string out = trim_blanks(value.substr(semi + 1));
  if (out.empty()) return fail(tr("VELO_EXTRACT_PAGES wants an output path after the ';'."));
  int from = 0, to = 0;
  if (!parse_page_range_text(range, &from, &to))
    return fail(std::string(tr("VELO_EXTRACT_PAGES: '")) + range + tr("' is not a page range."));
  params->all = false;
  params->from = from;
  params->to = to;
  *path = out;
  if (error) error->clear();
  return true;
}

bool run_extract_pages_twin(DocumentHost& host, const std::string& value, std::string* error) {
  if (!host.has_document()) return false;
  ExtractPagesParams params;
  std::string path, bytes;
  if (!parse_extract_pages_spec(value, &params, &path, error)) return false;
  // The PDF is complete in memory before the write starts, so a failed extraction never reaches
  // the output file.
  if (!extract_pages_to_bytes(host, host.page_count(), params, &bytes, error)) return false;
  if (!write_file_bytes(path, bytes, error)) return false;
  return true;
}

void run_extract_pages_async(velowinui::WindowId owner, int page, const std::vector<int>& selected_pages,
                             std::function<void(bool)> done) {
  auto report = [done](bool ok) {
    if (done) done(ok);
  };
  DocumentHost* host = document_host();
  const int n = host ? host->page_count() : 0;
  if (!host || !host->has_document() || n <= 0) return report(false);
  ExtractPagesInfo info;
  info.page_count = n;
  // page arrives 0-based and the dialog counts from 1: page 0 becomes 1, and a value past the end
  // becomes n.
  info.current_page = std::clamp(page + 1, 1, n);
  // Entries of selected_pages are already 1-based; those outside the document are dropped, and the
  // sort below establishes the ascending order that ExtractPagesInfo promises.
  for (int p : selected_pages)
    if (p >= 1 && p <= n) info.selected_pages.push_back(p);
  std::sort(info.selected_pages.begin(), info.selected_pages.end());
  extract_pages_dialog_async(owner, info, [owner, info, report](bool ok, ExtractPagesParams params) {
    if (!ok) return report(false);
    // Fetched again instead of captured, because the window's host may have changed while the
    // dialog was open.
    DocumentHost* h = document_host();
    if (!h) return report(false);
    std::string bytes, error;
    // Runs before the Save dialog, so the user is not asked for a file name when the extraction
    // has failed.
    if (!extract_pages_to_bytes(*h, info.page_count, params, &bytes, &error)) {
      velowin::dialog_alert_async(owner, std::string(tr("Extract Pages")), error);
      return report(false);
    }
    std::string base = h->display_name();
    if (base.empty()) base = "Untitled";
    // Strips only the last extension, so "a.b.pdf" becomes "a.b". A dot in first place is kept,
    // since cutting there would leave an empty name.
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0)
      base = base.substr(0, dot);
    FileDialogRequest request;
    request.owner = owner;
    request.title = tr("Save the extracted pages as a new PDF");
    request.filters = page_dialog_pdf_filters();
    request.file_name = extract_default_file_name(base, params.pages(info.page_count));
    request.default_extension = "pdf";
    request.folder = folder_of(h->document_path());
    request.refusal = write_refusal_of;
    std::string path;
    bool created = false;
    // Giving up in the Save dialog reports false without an alert; the bytes built so far are
    // dropped.
    if (!request.pick_save(&path, &created)) return report(false);
    std::string write_error;
    if (write_file_bytes(path, bytes, &write_error)) return report(true);
    velowin::dialog_alert_async(owner, std::string(tr("Extract Pages")), write_error);
    report(false);
  });
}

}  // namespace veloui
