// What every save path shares: the options a save is asked for, the result it returns with its
// statistics and one-line summary, and the object framing of an appended update.
//
// The summary line always begins with "tier=" and the tier in decimal: callers store it as the
// last save report and read the tier back from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

namespace pdfm {

// How the full rebuild writes stream data.
enum class StreamMode : int32_t {
  preserve = 0,    // every stream with its own filters and data
  recompress = 1,  // general-purpose filters decoded and compressed again with Flate
  uncompress = 2,  // the same streams decoded and written uncompressed
};

// Object streams in the full rebuild.
enum class ObjectStreamMode : int32_t {
  preserve = 0,  // the source file's arrangement
  disable = 1,   // no object streams
  generate = 2,  // objects packed into object streams
};

// "preserve", "recompress", "uncompress" / "preserve", "disable", "generate"; "" for other values.
const char* stream_mode_name(StreamMode mode);
const char* object_stream_mode_name(ObjectStreamMode mode);
// The reverse; false for any other text (the output is left alone).
bool parse_stream_mode(std::string_view text, StreamMode* out);
bool parse_object_stream_mode(std::string_view text, ObjectStreamMode* out);

struct SaveOptions {
  StreamMode streams = StreamMode::preserve;
  ObjectStreamMode object_streams = ObjectStreamMode::preserve;
  bool recompress_images = false;
  double image_target_dpi = 0.0;  // 0 or less: no downsampling
  double image_jpeg_quality = 0.75;
  bool force_rewrite = false;  // no verbatim shortcut for an untouched document
};

struct SaveStats {
  int32_t tier = 0;  // 1 the opened bytes, 2 incremental update, 3 full rebuild
  bool xref_stream = false;     // the update ends in a cross-reference stream
  bool tree_flattened = false;  // a multi-level page tree was written as one /Pages node
  int32_t objects_appended = 0;
  int32_t pages_reparented = 0;
  int32_t pages_content = 0;
  int32_t pages_resources = 0;
  int32_t pages_annots = 0;
  int32_t pages_imported = 0;
  int32_t pages_rotated = 0;
  int32_t pages_cropped = 0;
  int32_t outline_written = 0;
  int32_t outline_items = 0;
  int32_t objects_minted = 0;
  int32_t objects_overridden = 0;
  int32_t images_seen = 0;
  int32_t images_recompressed = 0;
  int32_t images_skipped = 0;
  int64_t image_bytes_in = 0;
  int64_t image_bytes_out = 0;
  // Signed form fields whose signatures no longer verify in the saved bytes.
  int32_t signatures_invalidated = 0;
  std::vector<std::string> notes;  // in the order they were added

  // "tier=N ..." with the counters and the notes (each after "; ").
  std::string summary() const;
};

struct SaveResult {
  bool ok = false;
  std::string message;  // empty on success; else "pdf save: " and the reason
  std::string bytes;    // the new file; empty on refusal
  SaveStats stats;
};

// A refusal: not ok, message "pdf save: " + text, no bytes, default statistics.
SaveResult save_failure(const std::string& text);

// One object written by an appended update, at its byte offset in the output.
struct XrefEntry {
  int32_t number = 0;
  int32_t generation = 0;
  int64_t offset = 0;
};

// Records (number, generation, out.size()) and appends "N G obj\n" body "\nendobj\n".
void append_object(std::string& out, std::vector<XrefEntry>& entries, int32_t number, int32_t generation,
                   std::string_view body);

// "N G R" with the object's own generation.
std::string objgen_ref(QPDFObjGen og);

}  // namespace pdfm
