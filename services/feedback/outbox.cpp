/*
 * Keeps pending reports as one JSON file each, with the folder itself as the queue and nothing
 * held in memory. A write builds the record and a sortable name, then hands both to an atomic
 * replace. A listing gives paths in name order; a read takes one such path, refuses oversized text
 * and extracts id and payload. Removal is a separate step, so a file stays queued until its path
 * is passed to it.
 */
#include "services/feedback/outbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "services/feedback/file_read.h"

namespace velofeedback {

namespace fs = std::filesystem;

fs::path outbox_dir() {
  const fs::path base = user_data_folder();
  return base.empty() ? fs::path() : base / "feedback-outbox";
}

// Tries each prefix in turn, so "/a/b" makes "/a" and then "/a/b". Folders that already exist keep
// their mode. EEXIST is also what a plain file in the way gives, hence the directory check at the
// end.
bool make_private_directories(const fs::path& path) {
  if (path.empty()) return false;
  fs::path partial;
  for (const fs::path& part : path) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The zero padding makes text order equal time order: 1700000000000 becomes "001700000000000",
// which sorts after any smaller non-negative time.
std::string outbox_file_name(std::int64_t enqueued_ms, double report_id, const std::string& tag) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%015lld-%.0f-", static_cast<long long>(enqueued_ms), report_id);
  return buf + tag + ".json";
}

// The payload goes in verbatim, so it must already be a JSON object; parse_outbox_record refuses a
// record holding anything else.
std::string outbox_record(double report_id, std::int64_t enqueued_ms, const std::string& payload) {
  return "{\"id\":" + velowin::json_format_number(report_id) +
         ",\"enqueuedAt\":" + velowin::json_format_number(double(enqueued_ms)) + ",\"attempts\":0,\"payload\":" +
         payload + "}";
}

bool outbox_write(const fs::path& dir, double report_id, std::int64_t enqueued_ms, const std::string& payload,
                  const std::string& tag, fs::path* path_out) {
  if (!make_private_directories(dir)) return false;
  const fs::path path = dir / outbox_file_name(enqueued_ms, report_id, tag);
  if (!velo::replace_file(path, outbox_record(report_id, enqueued_ms, payload), 0600)) return false;
  if (path_out) *path_out = path;
  return true;
}

std::vector<fs::path> outbox_list(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  if (dir.empty()) return {};
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    std::error_code type_ec;
    // is_regular_file follows links, so a link to a regular file passes it and needs the second
    // test.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<fs::path> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(dir / n);
  return out;
}

// Both outputs stay untouched unless the whole record is accepted.
bool parse_outbox_record(const std::string& text, double* report_id, std::string* payload) {
  velowin::JsonValue record;
  if (!velowin::json_parse(text, &record, nullptr) || !record.is_object()) return false;
  const velowin::JsonValue* p = velowin::json_find_member(record, "payload");
  if (!p || !p->is_object()) return false;
  const velowin::JsonValue* id = velowin::json_find_member(record, "id");
  if (report_id) *report_id = id && id->is_number() ? id->number : 0;
  if (payload) *payload = velowin::json_dump(*p);
  return true;
}

bool outbox_read(const fs::path& path, double* report_id, std::string* payload) {
  std::string text;
  bool over = false;
  return read_regular_file(path, kOutboxMaxFileBytes, false, &text, &over) && !over &&
         parse_outbox_record(text, report_id, payload);
}

bool outbox_remove(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace velofeedback
