// The stream filter chain. Header: one byte (bits 0-1 stage count - 1, bit 2 truncating
// budget, bits 3-7 its size as a power of two), then per stage one byte (filter in the low
// bits, bit 7 decode parameters follow: predictor, colours, bits per component, columns
// (2 bytes), early change). The rest is the stream data.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interp/filter_chain.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

const char* const kFilters[] = {"/ASCIIHexDecode", "/ASCII85Decode", "/RunLengthDecode", "/LZWDecode",
                                "/FlateDecode",    "/DCTDecode",      "/Crypt"};
const std::int32_t kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 3, 0, -1, 99};
const std::int32_t kBits[] = {1, 2, 4, 8, 16, 0, 3, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velofuzz::Input in(data, size);
  const std::uint8_t head = in.u8();
  const int stages = (head & 3) + 1;
  pdfi::FilterBudget budget;
  if (head & 4) {
    budget.truncate = true;
    budget.max_bytes = std::size_t{1} << ((head >> 3) % 25);
  }
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle names = QPDFObjectHandle::newArray();
  QPDFObjectHandle parms = QPDFObjectHandle::newArray();
  std::vector<std::string> filters;
  for (int i = 0; i < stages; ++i) {
    const std::uint8_t b = in.u8();
    const char* name = kFilters[(b & 0x7f) % (sizeof(kFilters) / sizeof(kFilters[0]))];
    filters.push_back(name);
    names.appendItem(QPDFObjectHandle::newName(name));
    if (b & 0x80) {
      QPDFObjectHandle p = QPDFObjectHandle::newDictionary();
      const std::uint8_t pred = in.u8();
      const std::uint8_t colors = in.u8();
      const std::uint8_t bits = in.u8();
      const std::uint16_t columns = in.u16();
      const std::uint8_t early = in.u8();
      p.replaceKey("/Predictor", QPDFObjectHandle::newInteger(kPredictors[pred % 12]));
      p.replaceKey("/Colors", QPDFObjectHandle::newInteger(colors & 0x80 ? -static_cast<int>(colors & 0x7f) : colors));
      p.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(kBits[bits % 8]));
      // Columns: the two bytes, or with the top bit set a large power of two.
      const long long cols = columns & 0x8000 ? (1LL << (columns % 40)) : columns;
      p.replaceKey("/Columns", QPDFObjectHandle::newInteger(cols));
      p.replaceKey("/EarlyChange", QPDFObjectHandle::newInteger(early & 1));
      parms.appendItem(p);
    } else {
      parms.appendItem(QPDFObjectHandle::newNull());
    }
  }
  dict.replaceKey("/Filter", names);
  dict.replaceKey("/DecodeParms", parms);
  std::string stream = in.rest();
  try {
    // The chain as image loading reads it from the dictionary.
    const std::vector<std::string> listed = pdfi::filter_names(dict);
    if (listed != filters) __builtin_trap();
    pdfi::decode_stream_filters(dict, listed, stream, budget);
    // A truncating chain ends within its budget, unless its data is left to an image codec.
    if (budget.truncate && !pdfi::is_image_codec(listed.back()) && stream.size() > budget.max_bytes) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
