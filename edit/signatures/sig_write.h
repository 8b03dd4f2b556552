// The text writers of the signing update. Signing appends objects to a file as literal text,
// and where these writers put each byte decides where the /ByteRange and /Contents
// placeholders land, so every writer here is byte-exact and pure.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/save/save_types.h"

namespace pdfsig {

using XrefEntry = pdfm::XrefEntry;

// Records (number, generation, out.size()), appends "N G obj\n", the body and "\nendobj\n";
// returns the offset of the body's first byte in `out`.
int64_t write_object(std::string& out, std::vector<XrefEntry>& entries, int32_t number, int32_t generation,
                     std::string_view body);

// "<< " entries [" /Filter /FlateDecode"] " /Length n >>\nstream\n" data "\nendstream".
std::string stream_body(std::string_view entries, std::string_view data, bool compressed);

// "<FEFF" + the UTF-16BE code units of the text in upper-case hex + ">"; ill-formed UTF-8
// gives U+FFFD.
std::string text_string_hex(std::string_view utf8);

// Two upper-case hex digits per byte.
std::string hex_upper(std::string_view bytes);

// "%.4f" with trailing zeros and point removed; "-0", non-finite values and "" give "0".
std::string number_text(double v);

// "a b c d" padded with spaces to 46 characters; "" when longer.
std::string byte_range_text(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// "[ item item ... element ]" with the items of `array` (none when it is not an array).
std::string array_text_with(QPDFObjectHandle array, std::string_view element);

// "<< /K v ... >>": the dictionary's keys in byte order (values as stored, references kept)
// with `overrides` replacing or adding values, keys in `removals` left out.
std::string dict_text_with(QPDFObjectHandle dict, const std::map<std::string, std::string>& overrides,
                           const std::set<std::string>& removals = {});

// " /Root ... /Info ... /ID ..." of the file's trailer (/Info and /ID when present), copied as
// they stand.
std::string trailer_carry_text(QPDF& qpdf);

// Runs (first number, count) of consecutive object numbers, entries taken in list order.
std::vector<std::pair<int32_t, int32_t>> xref_runs(const std::vector<XrefEntry>& entries);

// The table section of an update, "xref" to "%%EOF", its entries (in any order) sorted; `at`
// is where it begins in the output. False, `out` untouched, when an offset needs more than
// the ten digits an entry holds.
bool xref_table_text(std::vector<XrefEntry> entries, int32_t size, int64_t prev, const std::string& carry,
                     int64_t at, std::string* out);

// The cross-reference stream object `number`, whose entry (the last one's offset) is among
// `entries`, followed by "startxref" and "%%EOF". Offsets take four bytes, more from 4 GiB on.
std::string xref_stream_text(std::vector<XrefEntry> entries, int32_t number, int32_t size, int64_t prev,
                             const std::string& carry);

// zlib stream at level 9; false (and `out` untouched) when zlib fails.
bool deflate_bytes(std::string_view bytes, std::string* out);

}  // namespace pdfsig
