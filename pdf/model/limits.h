// Budgets of the document model. Every PDF is untrusted input: these keep a hostile file from
// exhausting memory, time or the object-number space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfm {

// Highest object number a PDF may use (the classic implementation limit); minted objects are
// numbered above the file's objects and must stay below it to be valid in the saved file.
inline constexpr int64_t kMaxPdfObjectNumber = 8'388'607;

// The object scan does not rebuild files claiming more objects than this: no real document has
// them, and the page map would grow with hostile numbers.
inline constexpr int64_t kMaxRecoveryObjectNumber = 5'000'000;

// Decoded content of one page (all its streams together). Far above real pages (large maps run
// to tens of MiB); a deflate bomb stops here instead of exhausting memory.
inline constexpr size_t kPageContentBudget = size_t{256} << 20;

// zlib output window of the Flate check and salvage.
inline constexpr size_t kInflateWindow = 32768;

// /Parent levels followed for inherited attributes and resources: deeper trees do not occur,
// and a loop must end.
// Page dictionaries at least this long in the file are read from the bytes when the file is
// opened rather than parsed: the page record needs only the boxes, rotation, parent and
// resources, and QPDF would keep every page dictionary it parsed (a long /Annots array costs it
// milliseconds and megabytes; a book's hundreds of short pages cost megabytes together). So every
// page is read so where it can be; QPDF parses a page when something first reads it.
inline constexpr size_t kScannedPageBytes = 0;
// Page dictionaries at least this long are read in parts before the page is drawn: QPDF parses
// 16 KB of references in about a millisecond, and a page of 32,768 links in 25.
inline constexpr size_t kAsideDictionaryBytes = size_t{16} << 10;
// Object streams holding this many objects or more are unpacked on opening. QPDF parses a
// stream of a few hundred objects in well under a millisecond; one of 65,000 annotations and
// structure elements took it most of a second and 300 MB for a page that reads a few hundred.
inline constexpr size_t kUnpackStreamObjects = 2048;
inline constexpr int kMaxParentDepth = 64;

// Streams inflated to verify a key derived from a damaged encryption dictionary, and bytes of
// output each must give: enough to tell real data from what a wrong key decrypts to.
inline constexpr int kProbeVerifyStreams = 16;
inline constexpr size_t kProbeVerifyBytes = 4096;
// Cross-reference entries looked at while searching those streams.
inline constexpr int kProbeVerifyObjects = 4000;

// Characters kept of each kind of note.
inline constexpr size_t kPageNoteMax = 159;
inline constexpr size_t kRecoveryNoteMax = 199;
inline constexpr size_t kEncryptionNoteMax = 219;

// Entries taken from a trailer dictionary that is copied textually during recovery.
inline constexpr size_t kMaxTrailerScan = 64 * 1024;

}  // namespace pdfm
