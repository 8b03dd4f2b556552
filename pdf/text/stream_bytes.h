// Decoding a stream of a document into bytes under a size budget.
#pragma once

#include <cstddef>
#include <string>

#include <qpdf/Constants.h>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdft {

// Decodes `stream` at `level` into `out`. False when the object is not a stream, a filter
// cannot be applied, the data is damaged, or the decoded bytes pass `limit` (decoding stops
// there; `too_large`, when given, then says so). Never throws.
bool read_stream_bounded(QPDFObjectHandle stream, std::size_t limit, std::string* out,
                         qpdf_stream_decode_level_e level = qpdf_dl_generalized, bool* too_large = nullptr);

}  // namespace pdft
