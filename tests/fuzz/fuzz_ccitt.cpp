// The CCITT fax decoder. Header: columns (2 bytes), rows (2 bytes), K (signed byte), flags
// (bit 0 byte-aligned rows, bit 1 black is 1). The rest is the coded data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/interp/ccitt_decode.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velofuzz::Input in(data, size);
  const int columns = in.u16();
  const int rows = in.u16();
  const int k = static_cast<std::int8_t>(in.u8());
  const std::uint8_t flags = in.u8();
  const std::string coded = in.rest();
  std::string out;
  if (pdfi::ccitt_decode_rows(coded, columns, rows, k, flags & 1, flags & 2, &out)) {
    const std::size_t want = static_cast<std::size_t>(rows) * ((static_cast<std::size_t>(columns) + 7) / 8);
    if (out.size() != want) __builtin_trap();
  }
  return 0;
}
