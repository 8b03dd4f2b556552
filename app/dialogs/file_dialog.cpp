// The file dialog request's portable side: filter texts, the panel's rules, the entry points and
// the colour-picker hook. The dialog itself runs on the host side.
#include "app/dialogs/file_dialog.h"

#include <unistd.h>

#include <algorithm>

#include "app/dialogs/internal.h"
#include "foundation/atomic_file.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Only the letters A to Z change. Every other byte passes through, so the bytes of a multi-byte
// UTF-8 character stay intact.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The one hook that the setter, the getter and the availability test share. A function-local
// static is built at its first use, so the hook may be installed before main() starts.
PickColorHook& pick_hook() {
  static PickColorHook hook;
  return hook;
}

}  // namespace

bool filter_matches(const FileDialogFilter& filter, const std::string& file_name) {
  if (filter.extensions.empty()) return true;
  // Only what follows the last dot counts: "scan.tar.GZ" is compared as "gz", so a filter
  // extension "tar.gz" cannot match it.
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = file_name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), lower_ascii);
  for (std::string want : filter.extensions) {
    std::transform(want.begin(), want.end(), want.begin(), lower_ascii);
    if (want == ext || want == "*") return true;
  }
  return false;
}

std::string with_default_extension(const std::string& file_name, const std::string& extension) {
  if (extension.empty() || file_name.empty()) return file_name;
  // The dot is looked for in the last path component only, so a dot in a folder name does not
  // count: "/a.b/report" with "pdf" becomes "/a.b/report.pdf".
  const std::size_t slash = file_name.find_last_of('/');
  const std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  // A name that already has an extension (a dot that is neither first nor last) keeps it.
  if (dot != std::string::npos && dot != 0 && dot + 1 < base.size()) return file_name;
  std::string ext = extension[0] == '.' ? extension.substr(1) : extension;
  // A trailing dot is reused: "report." gives "report.pdf", not "report..pdf". A leading dot is no
  // extension, so ".notes" becomes ".notes.pdf".
  if (!base.empty() && base.back() == '.') return file_name + ext;
  return file_name + "." + ext;
}

int panel_initial_item(const FileDialogPanelCombo& combo) {
  const int n = int(combo.items.size());
  // The outer max has to come last: without items n - 1 is -1, and the result is still 0. With 3
  // items a selection of 7 gives 2.
  return std::max(0, std::min(combo.selected, n - 1));
}

bool panel_rule_enables(int enable_combo, int enable_item, int changed_combo, int item) {
  // A control without a rule (enable_combo -1) gets false here, even when changed_combo is -1 too,
  // whereas panel_combo_starts_enabled answers true for it.
  return enable_combo >= 0 && enable_combo <= 2 && enable_combo == changed_combo && item == enable_item;
}

bool panel_combo_starts_enabled(const FileDialogPanel& panel, int combo) {
  if (combo < 0 || combo > 2) return true;
  const FileDialogPanelCombo& c = panel.combos[std::size_t(combo)];
  // This test must come before the lookup below: the default of -1, cast to std::size_t, would
  // index far outside the three combos.
  if (c.enable_combo < 0 || c.enable_combo > 2) return true;
  return panel.combos[std::size_t(c.enable_combo)].selected == c.enable_item;
}

bool FileDialogRequest::run(Kind kind, std::vector<std::string>* paths, bool* created) const {
  std::vector<std::string> local;
  std::vector<std::string>& out = paths ? *paths : local;
  out.clear();
  bool made = false;
  const bool ok = velowin::detail::run_file_dialog(*this, kind, &out, &made);
  if (created) *created = made;
  // Empty strings go before the final test, so a confirmed dialog that returned nothing but empty
  // paths counts as no choice. The single-path callers rely on this when they take front().
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  return ok && !out.empty();
}

bool FileDialogRequest::pick_open(std::string* path, bool* created) const {
  // The method is const, so `multiple` is cleared on a copy. The copy still points at the caller's
  // panel, which is how the panel's final values reach the caller.
  FileDialogRequest single = *this;
  single.multiple = false;
  std::vector<std::string> paths;
  const bool ok = single.run(kOpen, &paths, created);
  // On false the caller's string is left as it was.
  if (ok && path) *path = paths.front();
  return ok;
}

bool FileDialogRequest::pick_open_files(std::vector<std::string>* paths, bool* created) const {
  return run(kOpenFiles, paths, created);
}

bool FileDialogRequest::pick_save(std::string* path, bool* created) const {
  FileDialogRequest single = *this;
  single.multiple = false;
  std::vector<std::string> paths;
  const bool ok = single.run(kSave, &paths, created);
  if (ok && path) *path = paths.front();
  return ok;
}

bool FileDialogRequest::pick_folder(std::string* path, bool* created) const {
  FileDialogRequest single = *this;
  single.multiple = false;
  std::vector<std::string> paths;
  const bool ok = single.run(kFolder, &paths, created);
  if (ok && path) *path = paths.front();
  return ok;
}

std::string write_refusal_of(const std::string& path) {
  // The effective user id is passed, since access follows it and not the real id when the two
  // differ.
  return velo::write_refusal_text(velo::write_refusal(path, ::geteuid()), path);
}

// An empty hook uninstalls the picker. Colour wells read the availability when they are built, so
// those already shown do not follow a later change.
void set_pick_color_hook(PickColorHook hook) { pick_hook() = std::move(hook); }
const PickColorHook& pick_color_hook() { return pick_hook(); }
bool color_picker_available() { return bool(pick_hook()); }

const char* color_picker_missing_text() {
  return tr("The colour picker is not part of this build yet, so this colour cannot be changed here. The link is "
            "written in the colour shown, and every other setting in this dialog works.");
}

}  // namespace veloui
