// Embedded font programs of PDF fonts: which stream of a font descriptor holds the program,
// its decoded bytes, and the process-wide cache of Type 1 programs converted to CFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/text/type1_to_cff.h"

namespace pdfp {

// What a font descriptor says about its embedded program. A plain value; the default has
// every flag false, no key and no bytes.
struct FontProgram {
  bool found = false;    // one of the three program keys holds a stream
  bool loaded = false;   // the stream's bytes were read and fully decoded
  std::string key;       // "/FontFile2", "/FontFile3" or "/FontFile"; empty when none
  bool bare_cff = false; // /FontFile3 whose first byte is 1 (a bare CFF font)
  bool type1 = false;    // /FontFile with bytes (a Type 1 program)
  std::vector<std::uint8_t> bytes;  // the decoded program; empty unless loaded
};

// The dictionary that holds a font's descriptor: the first /DescendantFonts entry of a
// /Type0 font, the font itself otherwise.
QPDFObjectHandle descendant_font(QPDFObjectHandle font);

// The program named by a font descriptor (tried in the order /FontFile2, /FontFile3,
// /FontFile). With `read_bytes` the stream is fully decoded; a decoding failure, or a
// program larger than the decoded-size budget, leaves `loaded` false. Never throws.
FontProgram embedded_font_program(QPDFObjectHandle descriptor, bool read_bytes);

// The embedded program of a font dictionary: none for a non-dictionary or a /Type3 font,
// otherwise that of the /FontDescriptor of its descendant font. Never throws.
FontProgram font_program(QPDFObjectHandle font, bool read_bytes);
inline FontProgram font_program_of(QPDFObjectHandle font, bool read_bytes) {
  return font_program(std::move(font), read_bytes);
}

// A Type 1 program converted to CFF through the process-wide cache (the 32 most recently
// inserted programs, within a byte budget). Safe from any thread. The result is shared and immutable: it stays
// valid for as long as the caller holds it, whatever the cache does later. A hit is
// confirmed by comparing the program bytes, so two programs never share a result. Empty
// input gives a shared failed result without touching the cache.
std::shared_ptr<const Type1Conversion> convert_type1_cached(const void* data, std::size_t size);
inline std::shared_ptr<const Type1Conversion> convert_type1_cached(const std::vector<std::uint8_t>& bytes) {
  return convert_type1_cached(bytes.data(), bytes.size());
}

// The 64-bit hash that keys the cache.
std::uint64_t type1_program_hash(const void* data, std::size_t size);
// Number of results the cache holds now, and the bytes they take (programs and CFF fonts).
std::size_t type1_cache_size();
std::size_t type1_cache_bytes();

namespace detail {
// The cache with the hash given by the caller, so tests can make two programs collide.
std::shared_ptr<const Type1Conversion> convert_type1_cached_with_hash(std::uint64_t hash, const void* data,
                                                                      std::size_t size);
}  // namespace detail

}  // namespace pdfp
