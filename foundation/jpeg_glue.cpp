#include "foundation/jpeg_glue.h"

#include <algorithm>

const JOCTET end_of_image_bytes[2] = {0xFF, 0xD9};

namespace {

void do_nothing_source(j_decompress_ptr) {}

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
  const std::size_t step = std::min(static_cast<std::size_t>(count), src->bytes_in_buffer);
  src->next_input_byte += step;
  src->bytes_in_buffer -= step;
}

void jpeg_trap_install(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, bool silent) {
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
