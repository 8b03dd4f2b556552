// The JBIG2 decoder. Header: page width (2 bytes), height (2 bytes), globals length (2 bytes;
// 0 for none). Then the globals, then the page stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/interp/jbig2.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velofuzz::Input in(data, size);
  const std::int32_t width = in.u16();
  const std::int32_t height = in.u16();
  const std::size_t globals_size = in.u16();
  const std::string globals = in.bytes(globals_size);
  const std::string page = in.rest();
  std::string out, error;
  const bool ok = pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(page.data()), page.size(),
                                     globals_size ? reinterpret_cast<const std::uint8_t*>(globals.data()) : nullptr,
                                     globals.size(), width, height, &out, &error);
  if (ok && out.size() != static_cast<std::size_t>(height) * ((static_cast<std::size_t>(width) + 7) / 8))
    __builtin_trap();
  return 0;
}
