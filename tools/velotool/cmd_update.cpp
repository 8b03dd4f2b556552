// velotool update: the updater without a window. feed reads the feed and shows the choice,
// verify checks a package's signature, unpack unpacks one, stage runs an accepted offer's
// staging (feed, choice, download, verification, unpacking, manifest) as the program would.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "services/updater/appcast.h"
#include "services/updater/build_info.h"
#include "services/updater/check.h"
#include "services/updater/package.h"
#include "services/updater/staging.h"
#include "services/updater/state.h"
#include "services/updater/unpack.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;

// Runs four updater steps from the command line: reading the feed, checking a signature, unpacking
// a package and staging a whole offer. run_update picks the step by the first word, and the step
// parses its own options before doing any work. Each step gathers its outcome in a JSON object
// that ends here, printed on one line with exit code 0 or 1, so a failed step still reports its
// details. Bad arguments go to update_usage instead and give 2. The feed and stage steps choose an
// item with the same call, so they agree on what would be offered.
int print_json(const JsonValue& value, bool ok) {
  const std::string out = velowin::json_dump(value);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return ok ? 0 : 1;
}

int update_usage() {
  std::fputs(
      "usage: velotool update feed [--feed URL]\n"
      "       velotool update verify FILE --public-key K (--signature S | --signature-file F) [--length N]\n"
      "       velotool update unpack FILE -o DIR\n"
      "       velotool update stage --public-key K [--feed URL] [--cancel-at-bytes N]\n",
      stderr);
  return 2;
}

// Used for the feed's list and for the chosen item in both feed and stage, so a member added here
// appears in all three places.
JsonValue item_json(const veloupdate::AppcastItem& i) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "title", i.title);
  velowin::json_set_member(o, "version", i.version);
  velowin::json_set_member(o, "short_version", i.short_version);
  velowin::json_set_member(o, "os", i.os);
  velowin::json_set_member(o, "arch", i.arch);
  velowin::json_set_member(o, "type", i.type);
  velowin::json_set_member(o, "url", i.url);
  velowin::json_set_member(o, "ed_signature", i.ed_signature);
  velowin::json_set_member(o, "minimum_system_version", i.minimum_system_version);
  velowin::json_set_member(o, "pub_date", i.pub_date);
  velowin::json_set_member(o, "length", i.length);
  velowin::json_set_member(o, "description", i.description);
  velowin::json_set_member(o, "release_notes_link", i.release_notes_link);
  return o;
}

// False means only that the option is present and malformed; an absent option returns true and
// leaves *value at the caller's default. "--length 5000" stores 5000, "--length -1" gives false.
// The lower bound of 0 makes the cast to unsigned lossless.
bool read_count(const std::vector<std::string>& args, const char* flag, std::uint64_t* value) {
  std::string text;
  if (!velotool::take_option(args, flag, &text)) return true;
  long long n = 0;
  if (!velotool::parse_int(text, 0, INT64_MAX, &n)) return false;
  *value = static_cast<std::uint64_t>(n);
  return true;
}

// Null when no item is chosen. The result is a pointer, so callers keep `read` alive for as long
// as they use it.
const veloupdate::AppcastItem* choose(const veloupdate::CheckResult& read) {
  return veloupdate::select_item(read.items, veloupdate::kBuildNumber, veloupdate::kDisplayVersion, false,
                                 veloupdate::kFeedOs);
}

int run_feed(const std::vector<std::string>& args) {
  std::string url = veloupdate::feed_url();
  velotool::take_option(args, "--feed", &url);
  const veloupdate::CheckResult read = veloupdate::read_feed(url);
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "ok", read.ok);
  velowin::json_set_member(out, "error", read.error);
  JsonValue items = JsonValue::array();
  for (const veloupdate::AppcastItem& i : read.items) items.items.push_back(item_json(i));
  velowin::json_set_member(out, "items", std::move(items));
  // The choice is made even after a failed read. Without a chosen item, "chosen" is null and both
  // texts are empty, yet the exit code follows read.ok alone: a readable feed that offers nothing
  // still exits 0.
  const veloupdate::AppcastItem* chosen = choose(read);
  velowin::json_set_member(out, "chosen", chosen ? item_json(*chosen) : JsonValue());
  velowin::json_set_member(out, "available_text", chosen ? veloupdate::available_text(*chosen) : std::string());
  velowin::json_set_member(out, "release_notes", chosen ? veloupdate::release_notes_text(*chosen) : std::string());
  return print_json(out, read.ok);
}

int run_verify(const std::vector<std::string>& args) {
  // Every option that takes a value must be listed, otherwise its value would count as a second
  // file and the command would be refused.
  const std::vector<std::string> files =
      velotool::positionals(args, {"--public-key", "--signature", "--signature-file", "--length"});
  std::string key, signature, signature_file;
  std::uint64_t length = 0;
  const bool have_signature = velotool::take_option(args, "--signature", &signature);
  const bool have_file = velotool::take_option(args, "--signature-file", &signature_file);
  // The two flags are equal when both signature options are given or neither is, so this
  // comparison demands exactly one of them.
  if (files.size() != 1 || !velotool::take_option(args, "--public-key", &key) || have_signature == have_file ||
      !read_count(args, "--length", &length))
    return update_usage();
  // read_file has already printed the reason, so this path ends without JSON.
  if (have_file && !velotool::read_file(signature_file, &signature)) return 1;
  const veloupdate::VerifyResult r = veloupdate::verify_update_file(files[0], length, signature, key);
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "code", static_cast<int>(r.code));
  velowin::json_set_member(out, "name", veloupdate::verify_code_name(r.code));
  velowin::json_set_member(out, "detail", r.detail);
  velowin::json_set_member(out, "status_text", veloupdate::verify_status_text(r.code));
  return print_json(out, r.code == veloupdate::VerifyCode::ok);
}

int run_unpack(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {"-o"});
  std::string dir;
  if (files.size() != 1 || !velotool::take_option(args, "-o", &dir) || dir.empty()) return update_usage();
  veloupdate::UnpackResult r;
  const bool ok = veloupdate::unpack_update_package(files[0], dir, &r);
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "ok", ok);
  velowin::json_set_member(out, "files", r.files);
  velowin::json_set_member(out, "top_folder", r.top_folder);
  velowin::json_set_member(out, "error", r.error);
  return print_json(out, ok);
}

int run_stage(const std::vector<std::string>& args) {
  std::string key;
  std::uint64_t cancel_at = 0;
  // Presence is asked separately from the value because 0 is a valid threshold: "--cancel-at-bytes
  // 0" cancels at the first progress report, while leaving the option out installs no callback.
  const bool cancel = velotool::take_option(args, "--cancel-at-bytes", nullptr);
  if (!velotool::take_option(args, "--public-key", &key) || !read_count(args, "--cancel-at-bytes", &cancel_at) ||
      !velotool::positionals(args, {"--public-key", "--feed", "--cancel-at-bytes"}).empty())
    return update_usage();
  std::string url = veloupdate::feed_url();
  velotool::take_option(args, "--feed", &url);
  const std::string log_path = veloupdate::updates_folder() + "/updater.log";
  std::string before;
  // Taken before the feed is read, so that whatever the feed step logs counts among this run's
  // lines.
  veloupdate::read_file_bytes(log_path, before);

  const veloupdate::CheckResult read = veloupdate::read_feed(url);
  const veloupdate::AppcastItem* chosen = choose(read);
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "chosen", chosen ? item_json(*chosen) : JsonValue());
  bool ok = false;
  if (!chosen) {
    velowin::json_set_member(out, "outcome", JsonValue());
    // An error member appears only when the read failed; a null outcome without one means the feed
    // was read but no item was chosen.
    if (!read.ok) velowin::json_set_member(out, "error", read.error);
  } else {
    veloupdate::StageOptions options;
    options.public_key = key;
    // The callback only raises the flag and leaves the stopping to the staging code. With a
    // threshold of 1000000, a report of 999424 bytes does nothing and one of 1048576 raises it.
    if (cancel)
      options.on_progress = [cancel_at](std::uint64_t done, std::uint64_t) {
        if (done >= cancel_at) veloupdate::cancel_requested = true;
      };
    // Cleared first, since the flag outlives a single call and an earlier request in the same
    // process would otherwise still stand.
    veloupdate::cancel_requested = false;
    veloupdate::staging_busy = true;
    const veloupdate::StageOutcome o = veloupdate::stage_update(0, *chosen, options);
    ok = o.ok;
    JsonValue outcome = JsonValue::object();
    velowin::json_set_member(outcome, "ok", o.ok);
    velowin::json_set_member(outcome, "cancelled", o.cancelled);
    velowin::json_set_member(outcome, "message", o.message);
    velowin::json_set_member(outcome, "detail", o.detail);
    velowin::json_set_member(outcome, "package_path", o.package_path);
    velowin::json_set_member(outcome, "staging_dir", o.staging_dir);
    velowin::json_set_member(out, "outcome", std::move(outcome));
  }
  // This run's lines: what the log holds beyond what it held before.
  std::string after;
  veloupdate::read_file_bytes(log_path, after);
  JsonValue lines = JsonValue::array();
  // With 900 bytes before and 1000 after, reading starts at byte 900. If the log has become
  // shorter, say 300 bytes, the old offset means nothing and the whole log is taken.
  for (size_t at = after.size() >= before.size() ? before.size() : 0; at < after.size();) {
    size_t end = after.find("\r\n", at);
    // A last line without a line end is still kept; stepping two past the end then finishes the
    // loop.
    if (end == std::string::npos) end = after.size();
    lines.items.emplace_back(after.substr(at, end - at));
    at = end + 2;
  }
  velowin::json_set_member(out, "log", std::move(lines));
  // With no item chosen ok is still false, so stage exits 1 where feed would exit 0 on the same
  // readable feed.
  return print_json(out, ok);
}

int run_update(const std::vector<std::string>& args) {
  if (args.empty()) return update_usage();
  // The subcommand word is dropped so that the steps do not count it as a positional argument.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "feed") return run_feed(rest);
  if (args[0] == "verify") return run_verify(rest);
  if (args[0] == "unpack") return run_unpack(rest);
  if (args[0] == "stage") return run_stage(rest);
  return update_usage();
}

}  // namespace

VELOTOOL_COMMAND("update",
                 "update feed|verify|unpack|stage ...   the updater without a window (velotool update for details)",
                 run_update);
