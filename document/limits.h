// Budgets of the document facade and the font inventory it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velo::limits {

// Page text models kept per document; the foreground lookup trims the cache back to this
// many (least recently used first). Prewarming may pass it until the next foreground build.
inline constexpr std::size_t kMaxGlyphTables = 32;
// Prewarming builds no table for a page nobody asked for once the tables kept hold this many
// bytes: a grid of pages asks for a page's worth of prewarm each, and a page of text makes a
// table of most of a megabyte.
inline constexpr std::size_t kPrewarmGlyphTableBytes = std::size_t(8) << 20;

// Parsed page content kept once a page is projected or read: the newest few pages whatever they
// take, then older ones while all together stay within the bytes. A page of many paths parses
// to tens of megabytes, and every page a reader pages to is parsed.
inline constexpr std::size_t kParsedContentBudget = std::size_t(16) << 20;
inline constexpr std::size_t kParsedPagesKept = 3;

// Bytes of a trace detail line, terminating zero included.
inline constexpr std::size_t kTraceDetailBytes = 48;

// Form XObjects followed below a page when listing its fonts, and nesting depth: a hostile
// file can nest or share forms without end.
inline constexpr int kMaxFontFormDepth = 8;
inline constexpr int kMaxFontFormsPerPage = 2000;

// A CIDToGIDMap stream larger than this (two bytes for each of 65536 CIDs, with slack) is
// not read.
inline constexpr std::size_t kMaxCidToGidBytes = 4u * 65536u;

// A ToUnicode stream larger than this is not read for the glyph map.
inline constexpr std::size_t kMaxToUnicodeBytes = 16u * 1024u * 1024u;

// A font or XObject dictionary written over more bytes than this is left to QPDF rather than
// scanned from the file for the fonts report.
inline constexpr std::size_t kMaxScannedFontBytes = 16u * 1024u * 1024u;

}  // namespace velo::limits
