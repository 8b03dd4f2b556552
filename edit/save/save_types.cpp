/*
 * Turns save settings and results into text and back, and frames the objects of an appended
 * update. The two parsers compare against the name functions, so each spelling is written in one
 * place. append_object grows the output and its entry list together, which keeps the recorded
 * offsets true as long as callers only append.
 */
#include "edit/save/save_types.h"

#include <cstdio>

namespace pdfm {

const char* stream_mode_name(StreamMode mode) {
  switch (mode) {
    case StreamMode::preserve: return "preserve";
    case StreamMode::recompress: return "recompress";
    case StreamMode::uncompress: return "uncompress";
  }
  // Reached only by a value cast from outside the enum. The parser tries named modes only, so
  // empty text matches none of them.
  return "";
}

const char* object_stream_mode_name(ObjectStreamMode mode) {
  switch (mode) {
    case ObjectStreamMode::preserve: return "preserve";
    case ObjectStreamMode::disable: return "disable";
    case ObjectStreamMode::generate: return "generate";
  }
  return "";
}

bool parse_stream_mode(std::string_view text, StreamMode* out) {
  // Matching is exact, case included. A new mode must join this list as well as the switch, or its
  // name would be printed but not read back.
  for (StreamMode m : {StreamMode::preserve, StreamMode::recompress, StreamMode::uncompress}) {
    if (text == stream_mode_name(m)) {
      *out = m;
      return true;
    }
  }
  return false;
}

bool parse_object_stream_mode(std::string_view text, ObjectStreamMode* out) {
  for (ObjectStreamMode m : {ObjectStreamMode::preserve, ObjectStreamMode::disable, ObjectStreamMode::generate}) {
    if (text == object_stream_mode_name(m)) {
      *out = m;
      return true;
    }
  }
  return false;
}

std::string SaveStats::summary() const {
  // The buffers bound each part; a head that does not fit is cut.
  char head[416];
  // The cross-reference kind describes an update's ending, so it is left out for the other tiers.
  const char* xref = tier == 2 ? (xref_stream ? " xref=stream" : " xref=table") : "";
  std::snprintf(head, sizeof head,
                "tier=%d%s objects_appended=%d pages_reparented=%d pages_content=%d pages_resources=%d "
                "pages_annots=%d pages_cropped=%d pages_rotated=%d pages_imported=%d objects_minted=%d "
                "objects_overridden=%d%s",
                tier, xref, objects_appended, pages_reparented, pages_content, pages_resources, pages_annots,
                pages_cropped, pages_rotated, pages_imported, objects_minted, objects_overridden,
                tree_flattened ? " tree=flattened" : "");
  std::string line = head;
  if (outline_items != 0 || outline_written != 0) {
    char part[96];
    std::snprintf(part, sizeof part, " outline_items=%d outline_written=%d", outline_items, outline_written);
    line += part;
  }
  if (images_seen != 0 || images_recompressed != 0 || images_skipped != 0) {
    char part[160];
    // The casts make the 64-bit counts match %lld on platforms where int64_t is a plain long.
    std::snprintf(part, sizeof part, " images_seen=%d images_recompressed=%d images_skipped=%d image_bytes=%lld->%lld",
                  images_seen, images_recompressed, images_skipped, static_cast<long long>(image_bytes_in),
                  static_cast<long long>(image_bytes_out));
    line += part;
  }
  // Notes go straight into the string, so no buffer limits their length.
  for (const std::string& note : notes) {
    line += "; ";
    line += note;
  }
  return line;
}

SaveResult save_failure(const std::string& text) {
  SaveResult r;
  r.ok = false;
  r.message = "pdf save: " + text;
  return r;
}

void append_object(std::string& out, std::vector<XrefEntry>& entries, int32_t number, int32_t generation,
                   std::string_view body) {
  // Taken before anything is appended, so the offset is that of the object number's first digit.
  // With 120 bytes in out, object 7 generation 0 is recorded at 120 and its body starts at 128,
  // after "7 0 obj" and the line feed.
  entries.push_back({number, generation, static_cast<int64_t>(out.size())});
  out += std::to_string(number);
  out += ' ';
  out += std::to_string(generation);
  out += " obj\n";
  out += body;
  // The leading line feed keeps endobj apart from the body's last token.
  out += "\nendobj\n";
}

std::string objgen_ref(QPDFObjGen og) {
  return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " R";
}

}  // namespace pdfm
