/*
 * Holds the file and report helpers behind the host's saves and exports: reading and atomically
 * writing files, picking figures out of a save report, and turning export settings into save
 * options. Both write functions end in one path that turns the writer's reason into a sentence for
 * the user. The report readers share one digit parser, which refuses empty or overflowing numbers,
 * so a figure that cannot be read leaves its default in place. The settings function also gives
 * back the choice it applied, from which the compression text is made.
 */
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "host/velo_document_host.h"
#include "convert/export_settings.h"
#include "edit/save/save_types.h"
#include "foundation/atomic_file.h"
#include "foundation/translations.h"

namespace veloui {

// A path without a slash is returned whole and one ending in a slash gives an empty name:
// "/tmp/a.pdf" gives "a.pdf", "/tmp/" gives "".
std::string file_name_of(const std::string& path) {
  // A backslash is a letter of a Linux file name, not a separator.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The caller's string is assigned only on success; an empty file is a success with empty bytes.
bool read_whole_file(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  std::string data(std::size_t(size), '\0');
  // Reaching the end early is accepted, as when the file shrinks after it was measured. If 100
  // bytes were expected and 60 arrive, the resize below cuts the zero padding and 60 are returned.
  if (size > 0 && !in.read(data.data(), size) && !in.eof()) return false;
  data.resize(std::size_t(in.gcount() > 0 ? in.gcount() : 0));
  if (bytes) *bytes = std::move(data);
  return true;
}

std::string read_env_utf8(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value) return {};
  const std::size_t length = std::strlen(value);
  // A value of 512 bytes or more is treated as unset rather than cut short; 511 is the longest
  // accepted.
  if (length == 0 || length >= 512) return {};
  return std::string(value, length);
}

namespace {

// A write past the file-size limit raises SIGXFSZ, whose default action ends the process in the
// middle of the write and leaves the new file behind. Ignored, the write fails with EFBIG and
// the writer cleans up and reports it. Only a default disposition is changed, once.
void let_size_limit_fail_writes() {
  // The initialiser of a local static runs once, even when several threads make their first write
  // together.
  static const bool done = [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGXFSZ, SIG_IGN);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& bytes, std::string* error,
                           struct stat* written, std::string* note) {
  return write_file_atomically_by(
      path, bytes.size(), [&bytes](int fd) { return velo::write_bytes_to(fd, bytes); }, error, written, note);
}

// The fill callback writes the content to the descriptor it is given. The size serves only to
// refuse an empty document before the target is touched; it is not compared with what the callback
// writes.
bool write_file_atomically_by(const std::string& path, std::size_t size, const velo::FileFill& fill,
                              std::string* error, struct stat* written, std::string* note) {
  let_size_limit_fail_writes();
  if (size == 0) {
    if (error)
      *error = tr("The document assembled to no bytes, so nothing was written — the file on disk is unchanged.");
    return false;
  }
  std::string reason;
  velo::WriteFailure failure = velo::WriteFailure::none;
  if (velo::write_file_atomically_by(path, fill, &reason, &failure, written, note)) return true;
  if (failure == velo::WriteFailure::refused) {
    // The writer's refusal is already the user's sentence.
    if (error) *error = reason;
  } else if (error) {
    // The writer's reason ends with the system's text after the last ": ".
    std::string cause;
    // The last separator is searched for because the path or an earlier part may contain one too.
    // From "a: b: no space left" the cause is "no space left", shown as "The file could not be
    // written. No space left."
    const auto colon = reason.rfind(": ");
    if (colon != std::string::npos) cause = reason.substr(colon + 2);
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    if (!cause.empty()) cause[0] = char(std::toupper(static_cast<unsigned char>(cause[0])));
    *error = tr("The file could not be written.");
    if (!cause.empty()) *error += " " + cause + ".";
    if (failure == velo::WriteFailure::copy_kept)
      *error += " " + std::string(tr("A complete copy of the new version is kept beside it, and is offered when you "
                                     "next open the file."));
  }
  return false;
}

// Zero means no usable tier. "tier=2 x" gives 2, since the number ends at the space, while
// "tier=7" gives 0.
int save_report_tier(const std::string& report) {
  if (report.size() <= 4) return 0;
  const auto at = report.find("tier=");
  if (at == std::string::npos) return 0;
  const long tier = std::atol(report.c_str() + at + 5);
  return tier >= 1 && tier <= 3 ? int(tier) : 0;
}

namespace {

// The base-10 value of the digit run at `at`; false for an empty run or one that overflows.
bool digits_at(const std::string& text, std::size_t at, std::int64_t* out) {
  std::int64_t value = 0;
  std::size_t i = at;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before multiplying, so that value * 10 + 9 is sure to fit and the signed arithmetic
    // cannot overflow.
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (i == at) return false;
  *out = value;
  return true;
}

}  // namespace

// The output is written only on success. In "images_seen=12 images_skipped=3" the key
// images_skipped gives 3; a minus sign after the equals sign is not a digit and gives false.
bool report_int(const std::string& report, const char* key, std::int64_t* out) {
  if (!key) return false;
  const std::string needle = std::string(key) + "=";
  if (report.size() < needle.size()) return false;
  const auto at = report.find(needle);
  if (at == std::string::npos) return false;
  std::int64_t value = 0;
  if (!digits_at(report, at + needle.size(), &value)) return false;
  if (out) *out = value;
  return true;
}

DocumentHost::ImageStats read_image_stats(const std::string& report) {
  DocumentHost::ImageStats stats;
  std::int64_t value = 0;
  // This count decides whether there are image figures at all; without it the other keys are not
  // looked at.
  if (!report_int(report, "images_seen", &value)) return stats;
  stats.present = true;
  stats.images_seen = std::int32_t(value);
  if (report_int(report, "images_recompressed", &value)) stats.images_recompressed = std::int32_t(value);
  if (report_int(report, "images_skipped", &value)) stats.images_skipped = std::int32_t(value);
  static const std::string kBytes = "image_bytes=";
  const auto at = report.size() > 11 ? report.find(kBytes) : std::string::npos;
  if (at != std::string::npos) {
    // This entry holds two numbers, so it is walked by hand: "image_bytes=5000->1200" gives 5000
    // before and 1200 after. Without the arrow only the first is set.
    std::size_t i = at + kBytes.size();
    if (digits_at(report, i, &value)) stats.image_bytes_before = value;
    while (i < report.size() && report[i] >= '0' && report[i] <= '9') ++i;
    if (report.compare(i, 2, "->") == 0 && digits_at(report, i + 2, &value)) stats.image_bytes_after = value;
  }
  return stats;
}

pdfm::SaveOptions settings_to_save_options(const DocumentHost::ExportSettings& settings, CompressionChoice* out) {
  CompressionChoice choice;
  velo::CompressionSettings preset;
  // A recognised preset overrides the separate image settings, which are read only when the name
  // is unknown.
  if (velo::compression_preset(settings.preset, &preset)) {
    choice.downsample_images = preset.recompress_images;
    choice.target_dpi = preset.dpi;
    choice.jpeg_quality = preset.quality;
  } else {
    choice.downsample_images = settings.downsample_images;
    choice.target_dpi = settings.target_dpi > 0 ? settings.target_dpi : 0;
    // Limits the quality to 0 to 1: -0.2 becomes 0 and 1.7 becomes 1.
    choice.jpeg_quality = settings.jpeg_quality > 0 ? settings.jpeg_quality : 0;
    if (choice.jpeg_quality > 1) choice.jpeg_quality = 1;
  }
  if (out) *out = choice;
  pdfm::SaveOptions options;
  options.streams = pdfm::StreamMode::recompress;
  options.object_streams = pdfm::ObjectStreamMode::generate;
  // Streams are recompressed whatever the choice; images are touched only here, and otherwise
  // their options keep the defaults.
  if (choice.downsample_images) {
    options.recompress_images = true;
    options.image_target_dpi = choice.target_dpi;
    options.image_jpeg_quality = choice.jpeg_quality;
  }
  // The flatten switch has no counterpart in the save driver yet; it is carried by callers only.
  return options;
}

std::string compression_text(const CompressionChoice& choice) {
  velo::CompressionSettings settings;
  settings.recompress_images = choice.downsample_images;
  settings.dpi = choice.target_dpi;
  settings.quality = choice.jpeg_quality;
  return velo::compression_settings_string(settings);
}

}  // namespace veloui
