// The outbox: one file per report waiting to be delivered, in a private folder of the user's
// data ($XDG_DATA_HOME/velomark/feedback-outbox, mode 0700; files 0600). Names sort in spooling
// order: "%015lld-%.0f-TAG.json" of the spooling time, the report id and a random tag. Each file
// holds one line {"id":ID,"enqueuedAt":MS,"attempts":0,"payload":REPORT}. Files are replaced
// atomically; a temporary file never ends in ".json", so a half-written one is never listed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velofeedback {

// Largest outbox file read; a bigger one is damaged and deleted.
inline constexpr std::uintmax_t kOutboxMaxFileBytes = std::uintmax_t{64} << 20;

// The outbox folder; empty when the user has no data folder. Not created here.
std::filesystem::path outbox_dir();
// Creates the folder and its missing parents, each new one private (0700); true when it is a
// directory afterwards.
bool make_private_directories(const std::filesystem::path& path);

std::string outbox_file_name(std::int64_t enqueued_ms, double report_id, const std::string& tag);
std::string outbox_record(double report_id, std::int64_t enqueued_ms, const std::string& payload);
// Spools one report; the final path in *path_out.
bool outbox_write(const std::filesystem::path& dir, double report_id, std::int64_t enqueued_ms,
                  const std::string& payload, const std::string& tag, std::filesystem::path* path_out = nullptr);
// Regular files whose names are longer than 5 bytes and end in ".json", sorted by name.
std::vector<std::filesystem::path> outbox_list(const std::filesystem::path& dir);
// A record whose "payload" is an object: the id ("id" when a number, else 0) and the payload as
// compact JSON with its members in their order. Either out pointer may be null.
bool parse_outbox_record(const std::string& text, double* report_id, std::string* payload);
bool outbox_read(const std::filesystem::path& path, double* report_id, std::string* payload);
bool outbox_remove(const std::filesystem::path& path);

}  // namespace velofeedback
