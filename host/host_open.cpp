#include <cstdlib>
#include <limits>
#include <utility>

#include "host/document_calls.h"
#include "host/read_ahead.h"
#include "host/velo_document_host.h"
#include "foundation/atomic_file.h"
#include "foundation/log.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The automation variables, read once per process: a window's host honours them after every
// successful open; hosts without a window (the automation server's) never do.
struct AutomationSettings {
  std::int64_t rotate_page = 0;  // from 1; 0 none
  std::int32_t undo_steps = 0;
};

// Leading blanks and a sign allowed, stops at the first other character, no digits give 0.
std::int64_t leading_integer(const std::string& text) {
  if (text.empty()) return 0;
  return std::int64_t(std::strtoll(text.c_str(), nullptr, 10));
}

const AutomationSettings& automation_settings() {
  static const AutomationSettings settings = [] {
    AutomationSettings s;
    s.rotate_page = leading_integer(read_env_utf8("VELO_ROTATE_PAGE"));
    const std::int64_t steps = leading_integer(read_env_utf8("VELO_UNDO_STEPS"));
    s.undo_steps = steps > std::numeric_limits<std::int32_t>::max()   ? std::numeric_limits<std::int32_t>::max()
                   : steps < std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                                      : std::int32_t(steps);
    return s;
  }();
  return settings;
}

// Whether a window's document makes its scene ahead of the first press; VELO_SCENE_AHEAD=0 makes
// it at the press, as when measuring the difference.
bool scene_made_ahead() {
  static const bool ahead = read_env_utf8("VELO_SCENE_AHEAD") != "0";
  return ahead;
}

}  // namespace

bool VeloDocumentHost::ask_password(const HostOwner* owner_hooks, const std::string& file_name,
                                    const std::string& message, std::string* password) {
  if (!owner_hooks || !owner_hooks->ask_password) return false;
  std::string typed;
  const bool accepted = owner_hooks->ask_password(file_name, message, &typed);
  if (accepted && password) *password = std::move(typed);
  return accepted;
}

bool VeloDocumentHost::open_file(const std::string& file, std::string* err) {
  // What killed saves of this file left beside it goes now, not only at its next save.
  velo::sweep_dead_leftovers(file);
  const auto opened_now = [this, &file](std::unique_ptr<velo::Document> opened, const struct stat& read_as,
                                        const velo::ContentDigest& digest) {
    install(std::move(opened), file);
    disk_state = read_as;
    disk_digest = digest;
    disk_known = true;
    if (owner) {
      const AutomationSettings& automation = automation_settings();
      if (automation.rotate_page > 0 && std::uint64_t(automation.rotate_page) <= document->pageCount()) {
        doccalls::rotate_pages(*document, {automation.rotate_page - 1}, 90);
      }
      for (std::int32_t i = 0; i < automation.undo_steps; ++i) {
        if (!doccalls::can_undo(*document)) break;
        doccalls::undo_redo(*document, true);
      }
    }
    // The check's summary reads the whole form; before the window's first frame it would only
    // delay that frame, and the status bar shows no signature before it. A document replaced or
    // closed meanwhile revokes the token, and the held check does nothing.
    const std::shared_ptr<std::atomic<bool>> token = job_token;
    // A window's first press then finds the scene made meanwhile, off its thread.
    const bool ahead = owner && owner->after_first_frame && scene_made_ahead();
    const auto check = [this, token, ahead] {
      if (!token->load()) return;
      start_signature_check();
      if (ahead && document) {
        document->sceneAheadPosition = owner->shown_position;
        document->prepareSceneAhead();
      }
    };
    if (!owner || !owner->after_first_frame || !owner->after_first_frame(check)) check();
  };
  // The model read ahead, while the window was being built, is the one reading the file now
  // would give; anything it could not open is opened here, for the messages and the password.
  struct stat read_as {};
  velo::ContentDigest digest;
  if (std::optional<velo::Document::ReadModel> ahead = document_read_ahead().take(file, &read_as, &digest)) {
    if (std::unique_ptr<velo::Document> opened = velo::Document::initWithModel(std::move(*ahead), "", nullptr)) {
      opened_now(std::move(opened), read_as, digest);
      return true;
    }
  }
  velo::FileBytes bytes;
  if (!velo::Document::readDocumentFile(file, &bytes, &read_as)) {
    if (err) *err = tr("The file could not be read.");
    return false;
  }
  std::string password;
  for (bool first = true;; first = false) {
    // The bytes go to the document; a password retry reads them again.
    if (!first && !velo::Document::readDocumentFile(file, &bytes, &read_as)) {
      if (err) *err = tr("The file could not be read.");
      return false;
    }
    velo::Error error;
    // Taken while the bytes are read, before the document has them (see the reading ahead).
    digest = velo::digest_of(bytes.view());
    bytes.let_pages_go();
    std::unique_ptr<velo::Document> opened = velo::Document::initWithData(std::move(bytes), password, &error);
    if (opened) {
      opened_now(std::move(opened), read_as, digest);
      return true;
    }
    if (error.code == 2) {
      std::string typed;
      if (!ask_password(owner.get(), file_name_of(file), error.detail, &typed)) {
        if (err) err->clear();
        return false;
      }
      password = std::move(typed);
      continue;
    }
    if (!error.hint.empty()) velo::log_line("open refused: " + error.hint);
    if (err) {
      *err = error_text(error);
      if (err->empty()) *err = tr("The document could not be opened.");
    }
    return false;
  }
}

bool VeloDocumentHost::new_document(std::string* err) {
  velo::Error error;
  std::optional<std::string> blank = velo::make_blank_pdf(612, 792, 1, &error);
  if (!blank || blank->empty()) {
    if (err) {
      *err = error_text(error);
      if (err->empty()) *err = tr("A new document could not be created.");
    }
    return false;
  }
  std::unique_ptr<velo::Document> made = velo::Document::initWithBytes(*blank, &error);
  if (!made) {
    if (err) {
      *err = error_text(error);
      if (err->empty()) *err = tr("A new document could not be created.");
    }
    return false;
  }
  install(std::move(made), "");
  return true;
}

bool VeloDocumentHost::adopt_pdf_bytes(const std::string& bytes, const std::string& name, std::string* err) {
  if (bytes.empty()) {
    if (err) *err = tr("The converted document is empty, so there is nothing to open.");
    return false;
  }
  velo::Error error;
  std::unique_ptr<velo::Document> made = velo::Document::initWithBytes(bytes, &error);
  if (!made) {
    if (!error.hint.empty()) velo::log_line("adopt_imported_pdf refused: " + error.hint);
    if (err) {
      *err = error_text(error);
      if (err->empty()) *err = tr("The converted document could not be opened.");
    }
    return false;
  }
  install(std::move(made), "");
  adopted_name = name;
  modified = true;
  generation.fetch_add(1);
  velo::log_line(
      velo::string_printf("P5-D: adopted %zu imported bytes as \"%s\" (no file, dirty)", bytes.size(), name.c_str()));
  return true;
}

std::string VeloDocumentHost::repair_notice() {
  if (!document) return std::string();
  const velo::OpenRepairs r = document->openRepairs();
  if (!r.any()) return std::string();
  std::string text = tr("This file is damaged. Velomark repaired what it could to open it:");
  const auto add = [&text](const char* line) { text += std::string("\n\xE2\x80\xA2 ") + line; };
  if (r.pageTree)
    add(tr("its page list could not be read, so the pages were gathered from the file in the order they are "
           "stored, which may not be the document\xE2\x80\x99s order"));
  if (r.xref) add(tr("its index of objects was rebuilt"));
  if (r.objects) add(tr("damaged parts of it were replaced by empty ones"));
  if (r.encryptEntry) add(tr("an encryption entry that could not be used was left out"));
  add(tr("pages whose parts are missing from the file may show blank or incomplete"));
  text += "\n\n";
  text += tr("Saving writes the repaired document; the damaged file stays as it was until then.");
  return text;
}

}  // namespace veloui
