// Glue between libjpeg-turbo and readers that decode a JPEG stream already held in memory.
//
// A reader owns one JpegErrorTrap and one jpeg_source_mgr per decode. The trap turns every
// library error into a longjmp back to the reader's recovery point (the library would otherwise
// end the process); the memory source hands the library the whole buffer at once and answers
// any later request for data with an end-of-image marker, so the library never waits for data.
//
// Reader pattern (the function that calls setjmp must hold no object with a destructor that
// the jump would skip):
//
//   JpegErrorTrap trap;
//   jpeg_decompress_struct cinfo;
//   jpeg_source_mgr src;
//   jpeg_trap_install(&cinfo, &trap, /*silent=*/true);
//   if (setjmp(trap.recovery) != 0) { jpeg_destroy_decompress(&cinfo); return false; }
//   jpeg_create_decompress(&cinfo);
//   jpeg_memory_source_install(&cinfo, &src, data, size);
//   ...
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>

#include <jpeglib.h>

// The error record of one decode. `mgr` is the first member so that the library's `err`
// pointer reaches the whole record.
struct JpegErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf recovery;
};

// The two bytes of the end-of-image marker (FF D9), shared read-only by every decode.
extern const JOCTET end_of_image_bytes[2];

// Installed as error_exit: jumps to the recovery point of the trap that cinfo->err points at,
// with the value 1. Prints, formats and frees nothing.
[[noreturn]] void trap_error_exit(j_common_ptr cinfo);

// Installed as output_message by readers that keep the library silent.
void silent_output_message(j_common_ptr cinfo);

// Installed as fill_input_buffer: points the source at end_of_image_bytes, 2 bytes, TRUE.
boolean memory_fill_end_marker(j_decompress_ptr cinfo);

// Installed as skip_input_data: advances by min(count, bytes_in_buffer); a count <= 0 does
// nothing; never calls the fill function.
void memory_skip_bytes(j_decompress_ptr cinfo, long count);

// Fills the trap with jpeg_std_error, installs trap_error_exit (and silent_output_message when
// `silent`) and points cinfo->err at it. Call before jpeg_create_decompress / _compress.
void jpeg_trap_install(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, bool silent);
void jpeg_trap_install(jpeg_compress_struct* cinfo, JpegErrorTrap* trap, bool silent);

// Fills `src` as the memory source over data[0, size) (not copied: the buffer must outlive the
// decompressor) and points cinfo->src at it. Call after jpeg_create_decompress.
void jpeg_memory_source_install(jpeg_decompress_struct* cinfo, jpeg_source_mgr* src,
                                const unsigned char* data, std::size_t size);

// Encodes packed rows (w x components bytes each) in the input colour space `in` (JCS_GRAYSCALE,
// JCS_RGB, JCS_CMYK, JCS_EXT_BGRX, ...) at `quality` 1-100 with libjpeg's defaults for that
// space: colour is stored as YCbCr with 2x2 chroma subsampling, grey as grey, CMYK as CMYK with
// an Adobe marker. Appends the JPEG to `out`; false on any library error (out may then hold a
// partial file) or when `out` cannot grow. With `max_bytes` above 0 the encoder also fails as
// soon as the JPEG would grow past that many bytes, and sets *over_limit (when given).
bool jpeg_encode_memory(const std::uint8_t* rows, std::uint32_t w, std::uint32_t h, int components,
                        J_COLOR_SPACE in, int quality, std::string* out, std::size_t max_bytes = 0,
                        bool* over_limit = nullptr);
