/*
 * Brings pages of another PDF into the open document, in three stages: probe the source, choose
 * range and place, insert. The probe repeats with each password entered until the host accepts the
 * source or the user gives up, and the password that worked is handed on, because the insertion
 * opens the same bytes again. The interactive route chains these stages through callbacks that
 * carry the file's bytes with them; the twin runs them in one synchronous call and inserts all
 * pages. Both end in apply_insert_pages, where insert_index turns placement and anchor into a
 * position. The password hook is process-wide state shared by both probe forms.
 */
#include "app/operations/insert_pages.h"

#include <algorithm>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/file_dialog.h"
#include "app/exchange/engine/import.h"
#include "host/velo_document_host.h"
#include "app/operations/extract_pages.h"
#include "app/operations/page_range.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Holds the one hook that the setter and getter below share. Being a function-local static, it is
// constructed on first use and so does not depend on the initialisation order of other files.
SourcePasswordHook& password_hook_slot() {
  static SourcePasswordHook hook;
  return hook;
}

std::string no_way_to_ask(const DocumentHost::ImportSource& source) {
  const std::string head = source.message.empty() ? std::string(tr("This PDF is password-protected.")) : source.message;
  return head + " " +
         tr("This build cannot ask for a source PDF's password yet, so its pages cannot be inserted here. Open the "
            "file, save a copy without its password, and insert that.");
}

std::string unusable(const std::string& name, const DocumentHost::ImportSource& source) {
  return fill_format(tr("%s cannot be used: %s"), {name, source.message});
}

// One probe attempt and, on a password refusal, the prompt and the next attempt. Holds copies of
// the bytes and the name; the host is the current window's, looked up for each attempt.
struct ProbeStep : std::enable_shared_from_this<ProbeStep> {
  velowinui::WindowId owner = velowinui::kNoWindow;
  std::string bytes;
  std::string name;
  ProbeDone done;
  DocumentHost* host = nullptr;

  // One attempt ends in one of three ways: the source opens and the working password is passed on,
  // the host wants a password and a prompt follows, or the source is refused for another reason
  // and the probe stops with that message.
  void run(const std::string& password) {
    const DocumentHost::ImportSource source = host->inspect_import_source(bytes, name, password);
    if (source.ok) return finish(true, source, password, {});
    if (source.needs_password) {
      // Checked before asking because pdf_password_ask_async answers false when it has no means to
      // ask, which would look the same as the user giving up. This way the user gets an
      // explanation instead of silence.
      if (source_password_hook() || velowin::dialog_host_installed()) {
        // The callback's shared pointer keeps this step, with its bytes and done, alive while the
        // prompt is open. shared_from_this needs the object to be owned by a shared_ptr already,
        // so a ProbeStep must be created with make_shared, not on the stack.
        auto self = shared_from_this();
        pdf_password_ask_async(owner, name, source.message, [self](bool ok, const std::string& entered) {
          // Each answer starts a fresh attempt, so a wrong password leads to another prompt
          // carrying the host's new message. Giving up finishes with an empty error, which the
          // caller takes as nothing to show.
          if (ok)
            self->run(entered);
          else
            self->finish(false, {}, {}, {});
        });
        return;
      }
      return finish(false, {}, {}, no_way_to_ask(source));
    }
    finish(false, {}, {}, unusable(name, source));
  }

  void finish(bool ok, const DocumentHost::ImportSource& source, const std::string& password, const std::string& error) {
    if (done) done(ok, source, password, error);
  }
};

velowin::DlgField insert_heading(const char* id, const std::string& label) {
  velowin::DlgField f;
  f.kind = velowin::kDlgHeading;
  f.id = id;
  f.label = u16(label);
  return f;
}

velowin::DlgField insert_separator(const char* id) {
  velowin::DlgField f;
  f.kind = velowin::kDlgSeparator;
  f.id = id;
  return f;
}

// Filler passed along with a false answer, when no choice was made;
// run_insert_pages_from_file_async checks the flag and does not read these values.
InsertPagesParams fixed_negative_params() {
  InsertPagesParams p;
  p.all = true;
  p.from = 1;
  p.to = 1;
  p.placement = 1;
  p.anchor = 1;
  return p;
}

// Drops placement and anchor so that the shared page-range code can count and expand the pages.
PageRangeSelection range_of(const InsertPagesParams& p) { return PageRangeSelection{p.all, p.from, p.to}; }

}  // namespace

void set_source_password_hook(SourcePasswordHook hook) { password_hook_slot() = std::move(hook); }
const SourcePasswordHook& source_password_hook() { return password_hook_slot(); }

// The id "pwd_password" is also the key by which pdf_password_ask_async reads the answer, so the
// two must change together.
velowin::DlgSpec pdf_password_spec(const std::string& name, const std::string& message) {
  velowin::DlgSpec spec;
  spec.title = u"Velomark";
  spec.message = u16(fill_format(tr("Enter the password for \xE2\x80\x9C%s\xE2\x80\x9D."), {name}));
  spec.informative = u16(velowin::password_window_reason(message));
  spec.ok_label = u16(tr("Open"));
  spec.cancel_label = u16(tr("Cancel"));
  velowin::DlgField f;
  f.kind = velowin::kDlgPassword;
  f.id = "pwd_password";
  f.label = u16(tr("Password:"));
  spec.fields.push_back(f);
  return spec;
}

// Tries the dialog host first, then the hook, and answers false if neither can ask. The hook is
// called directly, so on that path done runs before this function returns.
void pdf_password_ask_async(velowinui::WindowId owner, const std::string& name, const std::string& message,
                            std::function<void(bool, const std::string&)> done) {
  if (velowin::dialog_host_installed()) {
    // The dialog gets its own copy of done, which leaves the parameter usable for the hook below
    // when the dialog could not be shown.
    auto answer = std::make_shared<std::function<void(bool, const std::string&)>>(done);
    const bool shown = velowin::dialog_show_spec_async(
        pdf_password_spec(name, message), [answer](velowin::DlgButton button, const velowin::DlgValues& values) {
          if (!*answer) return;
          if (button == velowin::DlgButton::primary)
            (*answer)(true, u8(values.text("pwd_password")));
          else
            (*answer)(false, std::string());
        });
    if (shown) return;
  }
  if (const SourcePasswordHook& hook = source_password_hook()) {
    std::string password;
    const bool ok = hook(owner, name, message, &password);
    // Whatever a declining hook left in password is discarded, so a false answer always carries an
    // empty string.
    if (done) done(ok, ok ? password : std::string());
    return;
  }
  if (done) done(false, std::string());
}

// The step copies bytes and name, so the caller's strings need not outlive this call. If no prompt
// is needed, done has already run on return.
void import_source_probe_async(DocumentHost& host, velowinui::WindowId owner, const std::string& bytes,
                               const std::string& name, ProbeDone done) {
  auto step = std::make_shared<ProbeStep>();
  step->owner = owner;
  step->bytes = bytes;
  step->name = name;
  step->done = std::move(done);
  step->host = &host;
  // The first attempt goes without a password, so the user is asked only when the host says that
  // one is needed.
  step->run(std::string());
}

// Synchronous counterpart of ProbeStep: it loops until the source opens, fails for a reason other
// than its password, or the hook declines. *password receives the attempt that worked, which the
// later insertion needs; *source and *password are untouched on failure.
bool import_source_probe(DocumentHost& host, velowinui::WindowId owner, const std::string& bytes,
                         const std::string& name, DocumentHost::ImportSource* source, std::string* password,
                         std::string* error) {
  std::string attempt;
  for (;;) {
    const DocumentHost::ImportSource probe = host.inspect_import_source(bytes, name, attempt);
    if (probe.ok) {
      if (source) *source = probe;
      if (password) *password = attempt;
      if (error) error->clear();
      return true;
    }
    if (!probe.needs_password) {
      if (error) *error = unusable(name, probe);
      return false;
    }
    const SourcePasswordHook& hook = source_password_hook();
    if (!hook) {
      if (error) *error = no_way_to_ask(probe);
      return false;
    }
    std::string entered;
    if (!hook(owner, name, probe.message, &entered)) {
      // An empty error tells the caller that the user declined, as opposed to a source that could
      // not be used.
      if (error) error->clear();
      return false;
    }
    attempt = entered;
  }
}

// Starts with all source pages, placed after the anchor page. Each upper bound is floored at 1, so
// an empty document still gives a valid clamp and an anchor of 1.
InsertPagesParams default_insert_pages_params(const InsertPagesInfo& info) {
  InsertPagesParams p;
  p.all = true;
  p.from = 1;
  p.to = std::max(1, info.source_pages);
  p.placement = 1;
  p.anchor = std::clamp(info.anchor, 1, std::max(1, info.document_pages));
  return p;
}

// The result is held within 0..n. In a document of 10 pages with anchor 4, Before Page gives 3,
// After Page gives 4 and At the End gives 10, where the anchor is ignored. An anchor of n + 1 with
// Before Page gives n, which the twin relies on to append.
int insert_index(int n, int placement, int anchor) {
  if (placement == 0) return std::max(0, std::min(n, anchor - 1));
  if (placement == 1) return std::max(0, std::min(n, anchor));
  return std::max(0, n);
}

std::string insert_pages_summary(const InsertPagesInfo& info, const InsertPagesParams& params) {
  const int k = range_of(params).page_count(info.source_pages);
  if (k <= 0) return tr("This range names no page.");
  // The index counts the pages in front, so the first inserted page gets number i + 1 and the last
  // i + k: 3 pages after page 4 of 10 give i = 4 and become pages 5 to 7.
  const int i = insert_index(info.document_pages, params.placement, params.anchor);
  // One page lands at one place: "page 3", never "pages 3–3". More than one take the language's
  // plural form of their count (21 in Russian is the singular's).
  if (k == 1) return fill_format(tr("1 page will become page %d of this document, as one undoable step."), {std::to_string(i + 1)});
  return tr_count("%d page will become pages %d\xE2\x80\x93%d of this document, as one undoable step.",
                  "%d pages will become pages %d\xE2\x80\x93%d of this document, as one undoable step.", k,
                  {std::to_string(i + 1), std::to_string(i + k)});
}

// Returns an empty string when no fields came along, which the caller uses to skip the alert.
std::string form_field_collision_notice(int count) {
  if (count <= 0) return {};
  return tr_count("%d form field came with the pages and will be drawn, but it is not registered in this document's "
                  "form: field names collide between documents, so it cannot be filled in here.",
                  "%d form fields came with the pages and will be drawn, but they are not registered in this "
                  "document's form: field names collide between documents, so they cannot be filled in here.",
                  count);
}

// Used both for the live update and for the final answer, so the summary on screen describes the
// same parameters that are applied.
InsertPagesParams insert_pages_params_from_values(const std::vector<velowin::DlgField>& fields,
                                                  const InsertPagesInfo& info) {
  const PageRangeSelection range =
      read_page_range_group(fields, "ins_all", "ins_from", "ins_to", std::max(1, info.source_pages));
  InsertPagesParams p;
  p.all = range.all;
  p.from = range.from;
  p.to = range.to;
  const velowin::DlgField* placement = find_field(fields, "ins_placement");
  // Folds the combo's index into the three valid placements: 0 and 2 stand for themselves and
  // other indices become 1. A missing field reads as 0.
  p.placement = !placement ? 0 : placement->index == 0 ? 0 : placement->index == 2 ? 2 : 1;
  // Clamped here as well as limited in the field, because the text may be empty or out of range
  // while the user is typing.
  p.anchor = std::clamp(leading_int(field_text(fields, "ins_anchor")), 1, std::max(1, info.document_pages));
  return p;
}

velowin::DlgSpec insert_pages_spec(const InsertPagesInfo& info) {
  const InsertPagesParams initial = default_insert_pages_params(info);
  velowin::DlgSpec spec;
  spec.title = tr16("Insert Pages");
  spec.ok_label = tr16("Insert");
  spec.cancel_label = tr16("Cancel");
  spec.fields.push_back(insert_heading("ins_group_file", tr("File")));
  spec.fields.push_back(insert_heading("ins_name", info.name));
  // The two remarks are independent, so a source that was both encrypted and repaired shows them
  // one after the other behind its page count.
  std::string subtitle = page_count_text(info.source_pages);
  if (info.encrypted) subtitle += tr(" \xC2\xB7 encrypted (opened with its password)");
  if (info.repaired) subtitle += tr(" \xC2\xB7 damaged and repaired to be read");
  velowin::DlgField sub;
  sub.kind = velowin::kDlgNote;
  sub.id = "ins_subtitle";
  sub.label = u16(subtitle);
  spec.fields.push_back(sub);
  spec.fields.push_back(insert_separator("ins_sep1"));
  spec.fields.push_back(insert_heading("ins_group_pages", tr("Pages to Insert")));
  add_page_range_group(spec, "ins_all", "ins_range", "ins_from", "ins_to", range_of(initial),
                       std::max(1, info.source_pages), "All");
  spec.fields.push_back(insert_separator("ins_sep2"));
  spec.fields.push_back(insert_heading("ins_group_location", tr("Location")));
  velowin::DlgField placement;
  placement.kind = velowin::kDlgCombo;
  placement.id = "ins_placement";
  // The order of the options is the placement code itself (0 before, 1 after, 2 at the end).
  // Reordering them would change what insert_index does with the choice.
  placement.options = {tr16("Before Page"), tr16("After Page"), tr16("At the End")};
  placement.index = initial.placement;
  spec.fields.push_back(placement);
  velowin::DlgField anchor;
  anchor.kind = velowin::kDlgNumber;
  anchor.id = "ins_anchor";
  anchor.text = u16(std::to_string(initial.anchor));
  anchor.min = 1;
  anchor.max = std::max(1, info.document_pages);
  anchor.suffix = u16(fill_format(tr("of %d"), {std::to_string(info.document_pages)}));
  // At the End ignores the anchor, so its field is disabled; the update function below repeats
  // this rule whenever the placement changes.
  anchor.enabled = initial.placement != 2;
  anchor.same_row = true;
  spec.fields.push_back(anchor);
  velowin::DlgField summary;
  summary.kind = velowin::kDlgNote;
  summary.id = "ins_summary";
  summary.label = u16(insert_pages_summary(info, initial));
  spec.fields.push_back(summary);
  // Recomputes everything from the current fields and keeps no state of its own. info is captured
  // by value, since the dialog uses this after the function has returned. The primary button is
  // enabled only while the range names at least one source page.
  spec.update = [info](std::vector<velowin::DlgField>& fields, bool* primary_enabled) {
    const InsertPagesParams p = insert_pages_params_from_values(fields, info);
    if (velowin::DlgField* f = find_field(fields, "ins_summary")) f->label = u16(insert_pages_summary(info, p));
    if (velowin::DlgField* f = find_field(fields, "ins_from")) f->enabled = !p.all;
    if (velowin::DlgField* f = find_field(fields, "ins_to")) f->enabled = !p.all;
    if (velowin::DlgField* f = find_field(fields, "ins_anchor")) f->enabled = p.placement != 2;
    if (primary_enabled) *primary_enabled = range_of(p).page_count(info.source_pages) > 0;
  };
  return spec;
}

void insert_pages_dialog_async(velowinui::WindowId owner, const InsertPagesInfo& info,
                               std::function<void(bool, InsertPagesParams)> done) {
  (void)owner;
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, fixed_negative_params());
    return;
  }
  // Both callbacks are captured work for later: info and done are copied because the answer may
  // arrive after this call returns.
  velowin::dialog_show_spec_async(insert_pages_spec(info),
                                  [info, done](velowin::DlgButton button, const velowin::DlgValues& values) {
                                    if (!done) return;
                                    if (button == velowin::DlgButton::primary)
                                      done(true, insert_pages_params_from_values(values.fields, info));
                                    else
                                      done(false, fixed_negative_params());
                                  });
}

// Expands the range against info.source_pages and the place against info.document_pages, so info
// must describe these bytes and this document. An empty range is refused before the host is
// called, and *outcome is filled only on success.
bool apply_insert_pages(DocumentHost& host, const std::string& bytes, const InsertPagesInfo& info,
                        const InsertPagesParams& params, const std::string& password,
                        DocumentHost::InsertOutcome* outcome, std::string* error) {
  const std::vector<int> pages = range_of(params).pages(info.source_pages);
  if (pages.empty()) {
    if (error) *error = tr("The range names no page \xE2\x80\x94 nothing done.");
    return false;
  }
  const int at = insert_index(info.document_pages, params.placement, params.anchor);
  DocumentHost::InsertOutcome result = host.insert_pages_from_file(bytes, pages, at, password);
  if (!result.ok) {
    if (error) *error = fill_format(tr("The pages could not be inserted: %s"), {result.message});
    return false;
  }
  if (outcome) *outcome = result;
  if (error) error->clear();
  return true;
}

bool parse_insert_file_spec(const std::string& value, std::string* path, int* gap, std::string* error) {
  std::string p = value;
  // A gap of -1 means that none was given; run_insert_file_twin then appends the pages.
  int g = -1;
  if (const std::size_t semi = value.find(';'); semi != std::string::npos) {
    int parsed = 0;
    // The tail is cut off only when it is a whole number. "a.pdf;3" gives the path "a.pdf" and gap
    // 3, while "a;b.pdf" stays whole as a path with gap -1, so a ';' in a file name is accepted.
    if (parse_whole_int(value.substr(semi + 1), &parsed)) {
      g = parsed;
      p = value.substr(0, semi);
    }
  }
  p = trim_blanks(p);
  if (p.empty()) {
    if (error) *error = "VELO_INSERT_FILE wants a path: 'path[;gap]'.";
    return false;
  }
  if (path) *path = p;
  if (gap) *gap = g;
  if (error) error->clear();
  return true;
}

bool run_insert_file_twin(DocumentHost& host, velowinui::WindowId owner, int current_page, const std::string& value,
                          std::string* error) {
  if (!host.has_document()) return false;
  std::string path;
  int gap = -1;
  if (!parse_insert_file_spec(value, &path, &gap, error)) return false;
  std::string bytes;
  // A file with no content is reported like one that cannot be read, before the host is asked to
  // inspect it.
  if (!read_whole_file(path, &bytes) || bytes.empty()) {
    if (error) *error = tr("That file could not be read.");
    return false;
  }
  DocumentHost::ImportSource source;
  std::string password;
  if (!import_source_probe(host, owner, bytes, path, &source, &password, error)) return false;
  InsertPagesInfo info;
  info.name = path;
  info.source_pages = std::max(1, source.page_count);
  info.encrypted = source.encrypted;
  info.repaired = source.repaired;
  info.document_pages = std::max(0, host.page_count());
  info.anchor = current_page + 1;
  // Supplies the full source range; only placement and anchor are replaced below, so the current
  // page has no effect on where the twin inserts.
  InsertPagesParams params = default_insert_pages_params(info);
  if (gap < 0) {
    params.placement = 2;
  } else {
    // The gap is the number of pages to keep in front, expressed as Before Page. In 10 pages, gap
    // 3 gives anchor 4 and index 3, and gap 99 gives anchor 11 and index 10. Comparing first also
    // avoids computing gap + 1 for a huge gap, which could overflow.
    params.placement = 0;
    // The anchor is not clamped here: a gap beyond the last page appends.
    params.anchor = gap >= info.document_pages ? info.document_pages + 1 : gap + 1;
  }
  return apply_insert_pages(host, bytes, info, params, password, nullptr, error);
}

void run_insert_pages_from_file_async(velowinui::WindowId owner, int page, std::function<void(bool)> done) {
  auto report = [done](bool ok) {
    if (done) done(ok);
  };
  DocumentHost* host = document_host();
  if (!host || !host->has_document()) return report(false);
  FileDialogRequest request;
  request.owner = owner;
  request.title = tr("Choose a PDF to insert pages from");
  request.filters = page_dialog_pdf_filters();
  // Pages to insert most often come from a file beside the document.
  request.folder = folder_of(host->document_path());
  std::string path;
  bool created = false;
  if (!request.pick_open(&path, &created)) return report(false);
  // Shared because the callbacks below are copied as they are passed on; each copy then holds a
  // pointer to the file's content instead of another copy of it.
  auto bytes = std::make_shared<std::string>();
  if (!read_whole_file(path, bytes.get())) {
    velowin::dialog_alert_async(owner, tr("Insert Pages"), tr("That file could not be read."));
    return report(false);
  }
  const std::string name = veloui::file_name_of(path);
  const int n = std::max(0, host->page_count());
  // page is 0-based and the anchor 1-based, so page 0 gives anchor 1; an empty document also gives
  // 1.
  const int anchor = std::clamp(page + 1, 1, std::max(1, n));
  import_source_probe_async(
      *host, owner, *bytes, name,
      [owner, bytes, name, n, anchor, report](bool ok, const DocumentHost::ImportSource& source, std::string password,
                                               std::string error) {
        if (!ok) {
          // An empty error means that the user gave up at the password prompt, so no alert
          // follows.
          if (!error.empty()) velowin::dialog_alert_async(owner, tr("Insert Pages"), error);
          return report(false);
        }
        InsertPagesInfo info;
        info.name = name;
        info.source_pages = std::max(1, source.page_count);
        info.encrypted = source.encrypted;
        info.repaired = source.repaired;
        info.document_pages = n;
        info.anchor = anchor;
        // Carries the password from the probe to the insertion, so the user is not asked for it a
        // second time.
        insert_pages_dialog_async(owner, info, [owner, bytes, info, password, report](bool chosen, InsertPagesParams params) {
          if (!chosen) return report(false);
          // Looked up again because the dialog may have been open for a while. With no host,
          // failure stays empty and the command reports false without an alert.
          DocumentHost* h = document_host();
          DocumentHost::InsertOutcome outcome;
          std::string failure;
          if (!h || !apply_insert_pages(*h, *bytes, info, params, password, &outcome, &failure)) {
            if (!failure.empty()) velowin::dialog_alert_async(owner, tr("Insert Pages"), failure);
            return report(false);
          }
          // Shown only after a successful insertion. It informs and does not alter the result:
          // true is reported with or without the notice.
          const std::string notice = form_field_collision_notice(outcome.widget_count);
          if (!notice.empty())
            velowin::dialog_alert_async(owner, tr("The inserted pages contain form fields."), notice);
          report(true);
        });
      });
}

}  // namespace veloui
