// The incremental update: the opened bytes unchanged, followed by the objects created or
// changed since opening, a cross-reference section of the file's own kind chained through
// /Prev, and a trailer. The same model always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>

#include "edit/save/save_types.h"
#include "pdf/model/doc.h"

namespace pdfm {

// Tier 2; tier 1, the opened bytes, when nothing differs from the opened file. Never throws for
// a refusal; an index outside the model raises std::out_of_range. The page order is the caller's
// to check first (the save drivers do, once for either tier).
SaveResult assemble_incremental(const Doc& doc);
// The same, but a tier 2 result holds only what follows the opened bytes (a line end first when
// they lack one), and a tier 1 result none, for a caller that joins them elsewhere (join_update)
// instead of copying a long file where it assembles.
SaveResult assemble_update(const Doc& doc);
std::string join_update(std::string_view opened, std::string_view update);

// The update's identifier left to be written by the thread that finishes the save: the hash of
// its objects takes the first hashing of the process (which loads the hashing library) and, for a
// large update, time that grows with the update, neither of which the thread that assembles it
// under the document's lock should pay. The update holds zeros where the digits go.
struct UpdateIdLeft {
  size_t hashed_from = 0, hashed_to = 0;  // the objects hashed, in the update's bytes
  std::vector<size_t> digits_at;          // where the 32 hex digits go; empty: nothing left
};
SaveResult assemble_update(const Doc& doc, UpdateIdLeft* id_left);
// Writes the identifier left in `update`; nothing when none was left.
void write_update_id(std::string& update, UpdateIdLeft& id_left);

// What the saves made on this thread read of the opened page tree and hashed, counted for the
// tests that hold the window's half of a save to what does not grow with the document.
struct UpdateReads {
  uint64_t root_kids = 0;  // kids of the pages root read from the file
  uint64_t hashes = 0;
};
UpdateReads update_reads_on_this_thread();

// Offset of the file's last cross-reference section, from its last "startxref": the number
// after it (blanks skipped), stored only when it lies inside the bytes.
bool find_startxref(std::string_view bytes, int64_t* offset);
bool find_startxref(const Doc& doc, int64_t* offset);
// "xref" stands at `offset` after blanks. Throws std::out_of_range past the end of the bytes.
bool is_xref_table_at(std::string_view bytes, int64_t offset);
bool xref_table_at(const Doc& doc, int64_t offset);
// Runs of consecutive object numbers of sorted entries, as (first, count).
std::vector<std::pair<int32_t, int32_t>> xref_subsections(const std::vector<XrefEntry>& sorted);
// " /Root ... /Info ... /ID ..." from the opened trailer. With `id_second` (hex digits), /ID
// keeps its first element and gets that as its second (both, when the file has no usable /ID).
// `id_at`, when given, receives where in the text `id_second`'s digits stand.
std::string trailer_keys(QPDF& qpdf, const std::string& id_second = "", std::vector<size_t>* id_at = nullptr);
// "[ x0 y0 x1 y1 ]".
std::string box_text(double x0, double y0, double x1, double y1);

// Flate at the fixed level of authored streams; false when zlib fails.
bool flate_compress(const std::string& data, std::string* out);

// "<< /Length n >>" stream text of authored data, Flate-compressed at a fixed level when that
// is smaller.
std::string authored_stream_body(const std::string& data);

// What a save writes anew for a page: its content when it was edited (and so parsed), its
// /Annots when annotations were added or removed.
inline bool content_edit(const PageRec& rec) { return rec.content_edited && rec.parsed; }
inline bool annots_edit(const PageRec& rec) {
  return !rec.added_annotations.empty() || !rec.removed_annotations.empty();
}

}  // namespace pdfm
