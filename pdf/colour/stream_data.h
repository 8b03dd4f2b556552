// Decoded stream data with a size cap, so a compressed bomb in a function, profile or form
// stream cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace colr {

// Decodes every filter of `stream` into `out`. Throws std::runtime_error when the decoded data
// would exceed `limit` bytes, and QPDF's own exception when a filter cannot be decoded.
// `work` (may be null) is increased by the bytes decoded, failed attempts included, so callers
// can bound the total over many streams.
void read_stream_data(QPDFObjectHandle stream, std::size_t limit, std::string* out, std::uint64_t* work = nullptr);

}  // namespace colr
