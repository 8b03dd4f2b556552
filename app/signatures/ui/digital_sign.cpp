/*
 * Signs a staged snapshot of the open document and leaves the document itself alone. The
 * interactive runner and the scripted one share one path: stage the bytes, list IDs and fields,
 * build SignParams, then hand the staged file to the document host through sign_staged_copy.
 * Staging has to come first, because the signature fields are read from the staged file and the
 * same file is then signed. StagedCopy owns that file's lifetime on both routes. Failures travel
 * as a bool plus an optional error string, which the interactive route shows in an alert and the
 * scripted command answers with a beep.
 */
#include "app/signatures/ui/digital_sign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialogs.h"
#include "app/dialogs/file_dialog.h"
#include "app/exchange/engine/import.h"
#include "app/exchange/engine/share.h"
#include "app/frame/frame.h"
#include "host/host_marks.h"
#include "host/velo_document_host.h"
#include "app/shell/dispatch.h"
#include "app/shell/settings.h"
#include "app/shell/window_state.h"
#include "app/signatures/library.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Kept untranslated here; both runners pass it through tr() when they report it.
constexpr const char* kNothingToSign = "This PDF document is not open, so there is nothing to sign.";

// Lets callers pass a null error pointer when they don't want the reason.
void set_sign_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool host_has_pages(DocumentHost* host) { return host && host->has_document() && host->page_count() > 0; }

// A whole base-10 number with an optional sign, above 0.
bool positive_number(const std::string& text, std::int32_t* out) {
  // *out is written only on success, so a caller's default survives a rejected text.
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  // from_chars does not accept a leading '+', so the sign is consumed by hand: "+30" gives 30.
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // from_chars would take a '-' itself, so a digit is demanded here; otherwise "+-5" would get
  // past the sign handling.
  if (p == end || *p < '0' || *p > '9') return false;
  std::int32_t v = 0;
  const auto r = std::from_chars(p, end, v);
  // The end check refuses trailing text such as "12x", and ec refuses a value too large for 32
  // bits.
  if (r.ec != std::errc() || r.ptr != end || negative || v <= 0) return false;
  *out = v;
  return true;
}

// LC_TIME's time form without its seconds ("%X" has them).
std::string time_without_seconds(const std::tm& local) {
  // An empty locale name takes LC_TIME from the environment, whatever locale the process has set.
  // The C locale is the fallback when that one can't be loaded.
  locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", locale_t(0));
  if (!loc) return {};
  std::string format = nl_langinfo_l(T_FMT, loc);
  // %T and %r hide their seconds inside one specifier, so both are spelled out before the seconds
  // can be cut.
  for (std::size_t at; (at = format.find("%T")) != std::string::npos;) format.replace(at, 2, "%H:%M:%S");
  for (std::size_t at; (at = format.find("%r")) != std::string::npos;) {
    std::string ampm = nl_langinfo_l(T_FMT_AMPM, loc);
    // A 12-hour form that is empty or refers to %r again is replaced by a fixed one; substituting
    // %r for itself would keep this loop running forever.
    if (ampm.empty() || ampm.find("%r") != std::string::npos) ampm = "%I:%M:%S %p";
    format.replace(at, 2, ampm);
  }
  // The separator goes together with the seconds, so the bare "%S" must come last: "%H:%M:%S"
  // becomes "%H:%M", not "%H:%M:".
  for (const char* seconds : {":%S", ".%S", "%S"})
    for (std::size_t at; (at = format.find(seconds)) != std::string::npos;) format.erase(at, std::char_traits<char>::length(seconds));
  if (format.empty()) format = "%H:%M";
  char text[128];
  // strftime_l returns 0 when the result does not fit, which makes the returned string empty.
  const std::size_t n = strftime_l(text, sizeof text, format.c_str(), &local, loc);
  freelocale(loc);
  return std::string(text, n);
}

// The scripted steps' reasons are not shown or written anywhere: a failure is only heard.
void beep_sign_failure() { velowinui::message_beep(velowinui::MB_ICONINFORMATION); }

}  // namespace

// Copying is deleted in the class, so one path has one owner and is unlinked once. A failed unlink
// is ignored.
StagedCopy::~StagedCopy() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::string signing_stage_folder() {
  // A variable that is set but empty counts as unset, and the next one is tried.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "/tmp";
}

// The caller owns the returned file and must put the path in a StagedCopy, or the file stays on
// disk. A save that reports success but yields no bytes is a failure too.
std::string stage_document_for_signing(std::string* error) {
  DocumentHost* host = document_host();
  std::string bytes, reason;
  if (!host || !host->save_for_signing(&bytes, &reason) || bytes.empty()) {
    set_sign_error(error, reason.empty() ? std::string(tr("the document could not be assembled")) : reason);
    return {};
  }
  const std::string folder = signing_stage_folder();
  if (folder.empty()) {
    set_sign_error(error, tr("no temporary folder"));
    return {};
  }
  // A new file of a random name, made exclusively and readable by its owner alone: nothing
  // planted at a guessable name can receive the document.
  std::string path = folder + (folder.back() == '/' ? "" : "/") + "velo-sign-XXXXXX.pdf";
  // The 4 is the length of ".pdf", which must stay behind the replaced X's. The call edits path in
  // place, so afterwards path holds the real name. O_CLOEXEC keeps the descriptor out of launched
  // programs.
  const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    set_sign_error(error, tr("the staged file could not be written"));
    return {};
  }
  // The mode is set before the first byte goes in; if that fails, the loop below writes nothing.
  bool written = ::fchmod(fd, 0600) == 0;
  // write may take only part: of 10000 bytes it may accept 4096, and the next turn then starts at
  // 4096 with 5904 left.
  for (std::size_t at = 0; written && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // Zero progress counts as failure, so the loop can't spin.
    if (n <= 0) written = false;
    else at += std::size_t(n);
  }
  // Closing happens even after a failed write, and its own result counts because a delayed write
  // error can surface here.
  if (::close(fd) != 0) written = false;
  // No StagedCopy exists yet, so the partial file has to be removed here.
  if (!written) {
    ::unlink(path.c_str());
    set_sign_error(error, tr("the staged file could not be written"));
    return {};
  }
  if (error) error->clear();
  return path;
}

std::string signer_name_of(const SignSheetInfo& info, const SignParams& params) {
  for (const velo::signing::DigitalId& id : info.ids)
    if (id.id == params.identity) return id.name;
  return {};
}

// If the local time or its format can't be had, the date stands alone without a trailing space.
std::string signature_date_text() {
  std::string text = today_short_date();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local))
    if (const std::string time = time_without_seconds(local); !time.empty()) text += " " + time;
  return text;
}

// Translates the chosen parameters into the host's options. info.ids must already contain
// params.identity, or the signer's name is empty.
bool sign_staged_copy(const std::string& staged, const std::string& out_path, const SignSheetInfo& info,
                      const SignParams& params, std::string* error) {
  velo::signing::SignOptions options;
  options.id = params.identity;
  options.signer_name = signer_name_of(info, params);
  options.reason = params.reason;
  options.location = params.location;
  options.store = info.store;
  // Picture and text lines are set only for a visible signature; with field_object 0 they keep
  // their defaults.
  if (params.field_object > 0) {
    options.field_object = params.field_object;
    options.picture = params.picture;
    if (params.draw_name) options.line1 = options.signer_name;
    if (params.draw_date) options.line2 = signature_date_text();
  }
  DocumentHost* host = document_host();
  std::string reason;
  if (host && host->sign_document(staged, out_path, options, &reason)) return true;
  set_sign_error(error, reason);
  return false;
}

std::string signed_copy_name(const std::string& document_name) {
  std::string name = document_name.empty() ? std::string("Untitled") : document_name;
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.pdf" gives "a.b (signed).pdf". A dot in first place is
  // kept, so ".pdf" does not shrink to an empty name.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name + " (signed).pdf";
}

SignResultText describe_signing_result(const std::string& file_name, const std::vector<SignatureVerdictRow>& rows) {
  // The last row is taken as the signature just made. With no rows the status becomes
  // "not-checked", which selects the cautious heading.
  const std::string status = rows.empty() ? std::string("not-checked") : rows.back().status;
  // The row's sentence for the user; its technical reason when it has none.
  const std::string detail = rows.empty() ? std::string() : !rows.back().summary.empty() ? rows.back().summary : rows.back().detail;
  SignResultText out;
  // An unknown signer still counts as checked out, since a self-signed ID ends up there; the body
  // explains it below.
  out.checked_out = status == "valid" || status == "unknown-signer";
  if (out.checked_out)
    out.heading = fill_format(tr("Signed \xE2\x80\x9C%s\xE2\x80\x9D"), {file_name});
  else
    out.heading = fill_format(tr("\xE2\x80\x9C%s\xE2\x80\x9D was written, but its signature did not check out"), {file_name});
  out.body = detail.empty() ? std::string(tr("The signature was written and read back."))
                            : fill_format(tr("Checked back on the file just written: %s"), {detail});
  if (status == "unknown-signer")
    out.body += tr(
        "\n\nThat is the expected result for a self-signed digital ID, and it is what the person receiving the file "
        "will see until they choose to trust the certificate.");
  if (rows.size() > 1)
    out.body += tr_count("\n\nThis document now carries %d signature; the earlier ones still cover the bytes they signed.",
                         "\n\nThis document now carries %d signatures; the earlier ones still cover the bytes they signed.",
                         static_cast<long long>(rows.size()));
  return out;
}

std::string not_prepared_message(const std::string& error) {
  return std::string(tr("This document could not be prepared for signing, so nothing was signed. ")) + error;
}

std::string not_signed_message(const std::string& file_name, const std::string& error) {
  return fill_format(tr("The document was NOT signed, and \xE2\x80\x9C%s\xE2\x80\x9D was not changed. %s"), {file_name, error});
}

void show_in_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "/home/u/a.pdf" gives "/home/u", "/a.pdf" gives "/", and a bare "a.pdf" gives the current
  // folder.
  const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  velowin::launch_program({"xdg-open", folder}, 0);
}

// Takes no callback: callers report their failure at once, without waiting for the alert to be
// answered.
void alert_not_signed(velowinui::WindowId owner, const std::string& message) {
  velowin::dialog_alert_async(owner, std::string(tr("The document was not signed")), message, {});
}

void run_sign_document_async(velowinui::WindowId owner, std::function<void(bool)> done) {
  // Each exit below ends in finish, so done is called on refusals and cancellations too, and may
  // be empty.
  const auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (!velowin::dialog_host_installed()) return finish(false);
  DocumentHost* host = document_host();
  if (!host_has_pages(host)) {
    alert_not_signed(owner, tr(kNothingToSign));
    return finish(false);
  }
  std::string error;
  // The snapshot is taken before the card opens, so edits made while the card is up are not in the
  // signed copy.
  const std::string path = stage_document_for_signing(&error);
  if (path.empty()) {
    alert_not_signed(owner, not_prepared_message(error));
    return finish(false);
  }
  // Shared because the card's callback is kept in a copyable function object while StagedCopy
  // can't be copied. The captured pointer keeps the file alive after this function returns.
  auto staged = std::make_shared<StagedCopy>(path);
  SignSheetInfo info;
  std::string list_error;
  // A store that cannot be read lists nothing: the card opens in create mode.
  host->list_digital_ids(&info.ids, &list_error, "");
  // Read from the staged file, so the object numbers belong to the bytes that will be signed.
  info.fields = host->signature_fields(path);
  SignatureLibrary& library = signature_library();
  library.reload();
  // Names and paths are parallel lists: the same index must mean the same asset in both.
  for (const SignatureAsset& asset : library.assets) {
    info.picture_names.push_back(asset.name);
    info.picture_paths.push_back(library.asset_path(asset).string());
  }
  // The card names the document in the user's language; the copy's file name keeps the host's.
  info.document_name = veloui::shown_document_name(*host);
  // Captured by value, because the callback must not rely on the host pointer still being valid
  // later.
  const std::string file_base = host->display_name();
  pdf_sign_dialog_async(owner, info, [owner, info, staged, finish, file_base](
                                         bool chosen, const SignParams& params,
                                         const std::vector<velo::signing::DigitalId>& ids) mutable {
    // Cancelling needs no clean-up here: the file goes when the callback and its captured pointer
    // are destroyed.
    if (!chosen || params.identity.empty()) return finish(false);
    FileDialogRequest request;
    request.owner = owner;
    request.title = tr("Save the signed copy. The document you are editing is not changed.");
    request.filters = pdf_dialog_filters();
    request.default_extension = "pdf";
    request.file_name = signed_copy_name(file_base);
    std::string out_path;
    if (!request.pick_save(&out_path, nullptr)) return finish(false);
    // The card's final list: an ID created in the card is there, with its name.
    info.ids = ids;
    std::string sign_error;
    const bool ok = sign_staged_copy(staged->path(), out_path, info, params, &sign_error);
    // Lets go of the file as soon as signing has ended, on success and failure alike, instead of
    // holding it while the report is open.
    staged.reset();
    const std::string file_name = file_name_of(out_path);
    if (!ok) {
      alert_not_signed(owner, not_signed_message(file_name, sign_error));
      return finish(false);
    }
    // The host is asked for again since it may have changed while the dialogs were open. Without
    // one the result is described from no rows.
    DocumentHost* now = document_host();
    const SignResultText text = describe_signing_result(file_name, now ? now->verify_signatures(out_path)
                                                                       : std::vector<SignatureVerdictRow>{});
    velowin::dialog_confirm_async(owner, std::string(tr("Digitally Sign")), text.heading, text.body, std::string(tr("OK")),
                                  std::string(tr("Show in Folder")), false, [out_path, finish](bool ok_pressed) {
                                    // Any answer other than OK opens the folder; either way the
                                    // run reports success, as the file is already written.
                                    if (!ok_pressed) show_in_folder(out_path);
                                    finish(true);
                                  },
                                  !text.checked_out);
  });
}

// -- Scripted twins

std::vector<std::string> split_semicolons(const std::string& text) {
  // Empty pieces are kept, so positions stay fixed: "a;;b" gives "a", "", "b", and a trailing ";"
  // adds an empty last field.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(';', start)) != std::string::npos; start = at + 1)
    out.push_back(text.substr(start, at - start));
  out.push_back(text.substr(start));
  return out;
}

bool parse_sign_create_id_env(const std::string& value, ScriptedDigitalId* out, std::string* error) {
  const std::vector<std::string> f = split_semicolons(value);
  // Only too few fields are refused; extra ones are ignored. "s;Ann;;" passes, with email and days
  // blank.
  if (f.size() < 4) {
    set_sign_error(error, tr("VELO_SIGN_CREATE_ID wants four fields: store;CN;email;days"));
    return false;
  }
  // Filled locally and copied out at the end, so *out is unchanged after an error.
  ScriptedDigitalId r;
  r.store = trim_space(f[0]);
  r.common_name = trim_space(f[1]);
  if (r.common_name.empty()) {
    set_sign_error(error, "A digital ID needs a name.");
    return false;
  }
  r.email = trim_space(f[2]);
  const std::string days = trim_space(f[3]);
  // Blank days keep the struct's 1825, while "0", "-5" or "30d" are refused.
  if (!days.empty() && !positive_number(days, &r.days)) {
    set_sign_error(error, tr("VELO_SIGN_CREATE_ID: 'days' must be a positive number of days"));
    return false;
  }
  if (out) *out = r;
  if (error) error->clear();
  return true;
}

bool create_digital_id_headless(const ScriptedDigitalId& request, std::string* error) {
  DocumentHost* host = document_host();
  velo::signing::DigitalId made;
  std::string reason;
  // The new ID returned in made is not used further; a later signing finds it again by name in the
  // store.
  if (host && host->create_digital_id(request.common_name, request.email, "", request.days, &made, &reason,
                                      request.store)) {
    if (error) error->clear();
    return true;
  }
  set_sign_error(error, reason);
  return false;
}

bool parse_sign_env(const std::string& value, ScriptedSign* out, std::string* error) {
  const std::vector<std::string> f = split_semicolons(value);
  if (f.size() < 5) {
    set_sign_error(error, tr("VELO_SIGN wants five fields: store;identityCN;fieldObject|invisible;reason;out"));
    return false;
  }
  ScriptedSign r;
  r.store = trim_space(f[0]);
  r.identity_cn = trim_space(f[1]);
  if (r.identity_cn.empty()) {
    set_sign_error(error, tr("VELO_SIGN: the identity's common name is required"));
    return false;
  }
  const std::string field = trim_space(f[2]);
  // Blank and "invisible" both leave field_object at 0; "12" asks for the field with object number
  // 12.
  if (!field.empty() && field != "invisible" && !positive_number(field, &r.field_object)) {
    set_sign_error(error, tr("VELO_SIGN: the third field is 'invisible' or a positive /Sig object number"));
    return false;
  }
  r.reason = trim_space(f[3]);
  r.out = trim_space(f[4]);
  if (r.out.empty()) {
    set_sign_error(error, tr("VELO_SIGN: the output path is required"));
    return false;
  }
  if (out) *out = r;
  if (error) error->clear();
  return true;
}

// Does the interactive runner's work with the answers taken from the request. It stops at the
// first failure, and the StagedCopy below then removes the file.
bool run_sign_headless(const ScriptedSign& request, std::string* error) {
  DocumentHost* host = document_host();
  if (!host_has_pages(host)) {
    set_sign_error(error, tr(kNothingToSign));
    return false;
  }
  std::string reason;
  const std::string path = stage_document_for_signing(&reason);
  if (path.empty()) {
    set_sign_error(error, not_prepared_message(reason));
    return false;
  }
  // Deleted whatever happens below.
  const StagedCopy staged(path);
  SignSheetInfo info;
  info.store = request.store;
  // Unlike the interactive runner, an unreadable store ends the run, as there is no card in which
  // to create an ID.
  if (!host->list_digital_ids(&info.ids, &reason, request.store)) {
    set_sign_error(error, reason);
    return false;
  }
  int identity = -1;
  // The first exact, case-sensitive match wins when several IDs share a name.
  for (std::size_t i = 0; i < info.ids.size() && identity < 0; ++i)
    if (info.ids[i].name == request.identity_cn) identity = int(i);
  if (identity < 0) {
    set_sign_error(error, "VELO_SIGN: no identity named \"" + request.identity_cn + "\" in that certificate store");
    return false;
  }
  if (!info.ids[std::size_t(identity)].usable) {
    set_sign_error(error, cannot_sign_message(info.ids[std::size_t(identity)].note));
    return false;
  }
  info.fields = host->signature_fields(staged.path());
  // A 1-based position in info.fields, with 0 for invisible: if the requested object is the second
  // field listed, choice is 2.
  int choice = 0;
  if (request.field_object >= 1) {
    for (std::size_t i = 0; i < info.fields.size() && choice == 0; ++i)
      if (info.fields[i].object == request.field_object) choice = int(i) + 1;
    if (choice == 0) {
      set_sign_error(error, fill_format(tr("VELO_SIGN: this document declares no empty /Sig field with object %d"),
                                        {std::to_string(request.field_object)}));
      return false;
    }
  }
  // identity and choice are positions in info's lists, so those lists must not be reordered before
  // this call.
  const SignParams params = make_sign_params(info, identity, choice, 0, request.reason, "", true, true);
  if (!sign_staged_copy(staged.path(), request.out, info, params, &reason)) {
    set_sign_error(error, not_signed_message(file_name_of(request.out), reason));
    return false;
  }
  if (error) error->clear();
  return true;
}

namespace {

// Both variables may be set: the digital ID first, then the signature; a failed creation still
// lets the signing run. The open document never changes, so nothing is refreshed.
void sign_document_command() {
  // Read on each run of the command, not once at startup.
  const std::string create = get_env("VELO_SIGN_CREATE_ID"), sign = get_env("VELO_SIGN");
  if (!create.empty()) {
    ScriptedDigitalId request;
    std::string error;
    // The || skips creation when parsing fails, so one failure gives one beep.
    if (!parse_sign_create_id_env(create, &request, &error) || !create_digital_id_headless(request, &error))
      beep_sign_failure();
  }
  if (!sign.empty()) {
    ScriptedSign request;
    std::string error;
    if (!parse_sign_env(sign, &request, &error) || !run_sign_headless(request, &error))
      beep_sign_failure();
  }
  // Setting either variable suppresses the dialogs, even when its script fails.
  if (create.empty() && sign.empty()) run_sign_document_async(current_window_state()->hwnd, {});
}

}  // namespace

void install_digital_signing() {
  // The binding is made when the shell runs its command wiring, not necessarily during this call.
  add_command_wiring([] { bind_menu_command("x_sign_document", sign_document_command); });
}

}  // namespace veloui
