/*
 * Connects libjpeg's callback tables to memory in both directions. For reading, the installers set
 * up an error trap and a source that serves the caller's buffer. For writing, jpeg_encode_memory
 * allocates a destination and encode_rows drives the compressor, which fills the destination's
 * chunk and flushes it into the caller's string. A fatal library error, or a flush that fails,
 * goes through error_exit and jumps to the setjmp point, so that point must be set before the
 * first libjpeg call that can fail.
 */
#include "foundation/jpeg_glue.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <jerror.h>

const JOCTET end_of_image_bytes[2] = {0xFF, 0xD9};

namespace {

void do_nothing_source(j_decompress_ptr) {}

constexpr std::size_t kJpegDestChunk = 64 * 1024;

// Destination that appends to a std::string; a failed append, or one that would take the
// string past `limit` (when not 0), is a library error.
struct StringDestination {
  // Must stay the first member: the callbacks cast cinfo->dest, which points at `pub`, back to the
  // whole record.
  jpeg_destination_mgr pub;
  std::string* out;
  std::size_t limit;
  // Tells a refusal by the limit from a failed allocation, since both raise the same library
  // error.
  bool over_limit;
  JOCTET chunk[kJpegDestChunk];
};

void string_dest_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->chunk;
  dest->pub.free_in_buffer = kJpegDestChunk;
}

bool string_dest_append(StringDestination* dest, std::size_t n) {
  if (dest->limit != 0 && dest->out->size() + n > dest->limit) {
    dest->over_limit = true;
    return false;
  }
  // libjpeg is C code, so an exception must not travel through its frames; it becomes a false
  // return here.
  try {
    dest->out->append(reinterpret_cast<const char*>(dest->chunk), n);
    return true;
  } catch (...) {
    return false;
  }
}

boolean string_dest_empty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  // The library calls this when the chunk is full, so all of it is written and free_in_buffer is
  // not consulted.
  if (!string_dest_append(dest, kJpegDestChunk)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    // error_exit jumps away and does not return, so the chunk is reset below only after a
    // successful append.
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  dest->pub.next_output_byte = dest->chunk;
  dest->pub.free_in_buffer = kJpegDestChunk;
  return TRUE;
}

void string_dest_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  // Writes just the used part of the last chunk: with 65000 bytes free, 65536 - 65000 = 536.
  if (!string_dest_append(dest, kJpegDestChunk - dest->pub.free_in_buffer)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

// No object with a destructor lives in this frame: libjpeg errors longjmp back into it.
bool encode_rows(const std::uint8_t* rows, std::uint32_t w, std::uint32_t h, int components, J_COLOR_SPACE in,
                 int quality, StringDestination* dest) {
  JpegErrorTrap trap;
  jpeg_compress_struct cinfo;
  // If jpeg_create_compress itself fails, the destroy call in the recovery branch then finds null
  // pointers and has nothing to free.
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_trap_install(&cinfo, &trap, /*silent=*/true);
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->pub.init_destination = string_dest_init;
  dest->pub.empty_output_buffer = string_dest_empty;
  dest->pub.term_destination = string_dest_term;
  cinfo.dest = &dest->pub;
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = in;
  // The defaults depend on in_color_space, so it is set before this call; they also reset the
  // quality, so jpeg_set_quality comes after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{w} * static_cast<std::size_t>(components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + std::size_t{cinfo.next_scanline} * stride);
    if (jpeg_write_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_compress(&cinfo);
      return false;
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

void trap_error_exit(j_common_ptr cinfo) {
  // `mgr` is the first member, so the library's err pointer is the record's address.
  auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
  std::longjmp(trap->recovery, 1);
}

void silent_output_message(j_common_ptr) {}

boolean memory_fill_end_marker(j_decompress_ptr cinfo) {
  // The library only reads through next_input_byte, so handing it the constant is safe.
  cinfo->src->next_input_byte = end_of_image_bytes;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void memory_skip_bytes(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  // Skipping 1000 bytes with 200 left moves 200. The buffer is then empty, and the library's next
  // read gets the end marker.
  const std::size_t step = std::min(static_cast<std::size_t>(count), src->bytes_in_buffer);
  src->next_input_byte += step;
  src->bytes_in_buffer -= step;
}

void jpeg_trap_install(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, bool silent) {
  // jpeg_std_error fills the whole table, so the overrides must follow it.
  cinfo->err = jpeg_std_error(&trap->mgr);
  trap->mgr.error_exit = trap_error_exit;
  if (silent) trap->mgr.output_message = silent_output_message;
}

void jpeg_trap_install(jpeg_compress_struct* cinfo, JpegErrorTrap* trap, bool silent) {
  cinfo->err = jpeg_std_error(&trap->mgr);
  trap->mgr.error_exit = trap_error_exit;
  if (silent) trap->mgr.output_message = silent_output_message;
}

void jpeg_memory_source_install(jpeg_decompress_struct* cinfo, jpeg_source_mgr* src,
                                const unsigned char* data, std::size_t size) {
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
  src->init_source = do_nothing_source;
  src->fill_input_buffer = memory_fill_end_marker;
  src->skip_input_data = memory_skip_bytes;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = do_nothing_source;
  cinfo->src = src;
}

bool jpeg_encode_memory(const std::uint8_t* rows, std::uint32_t w, std::uint32_t h, int components,
                        J_COLOR_SPACE in, int quality, std::string* out, std::size_t max_bytes,
                        bool* over_limit) {
  if (over_limit) *over_limit = false;
  if (!rows || !out || w < 1 || h < 1 || components < 1) return false;
  // Owned outside the frame that longjmp returns to, so it is freed on success and failure alike.
  auto dest = std::make_unique<StringDestination>();
  dest->out = out;
  // The limit counts what `out` already holds: 500 bytes present and max_bytes 1000 give 1500.
  dest->limit = max_bytes == 0 ? 0 : out->size() + max_bytes;
  dest->over_limit = false;
  const bool ok = encode_rows(rows, w, h, components, in, quality, dest.get());
  if (over_limit) *over_limit = dest->over_limit;
  return ok;
}
