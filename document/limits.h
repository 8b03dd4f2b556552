// Budgets of the document facade and the font inventory it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velo::limits {

// What the document keeps to draw and read its pages again quickly, bounded so that nothing kept
// grows with the page count: each cache lets its least recent entries go past its bound.

// Page text models kept per document; the foreground lookup trims the cache back to this
// many, and to kGlyphTableBytes (least recently used first, the newest whatever it takes).
// Prewarming may pass them until the next foreground build.
inline constexpr std::size_t kMaxGlyphTables = 32;
// Bytes of page text models kept: the pages in view and a few more (a short paper's every page,
// for a selection over all of it: tracemonkey's fourteen take 12.6 MB). A page of text makes a
// table of most of a megabyte.
inline constexpr std::size_t kGlyphTableBytes = std::size_t(16) << 20;
// Prewarming builds no table for a page nobody asked for once the tables kept hold this many
// bytes (a grid of pages asks for a page's worth of prewarm each). No more than the tables kept:
// a prewarm past them would make tables the next lookup lets go, and again.
inline constexpr std::size_t kPrewarmGlyphTableBytes = std::size_t(8) << 20;
static_assert(kPrewarmGlyphTableBytes <= kGlyphTableBytes);

// Page rasters (the pictures shown until the page's scene is drawn): the newest
// kNewestPageImages always stay (in view now and a moment ago); the newest kFewestPageImages
// (those drawn ahead of them too) while all together take at most kNewestBudgetTimes the byte
// budget the window sets from its size (at least kNewestBudgetFloor). Older ones stay only when
// small, each at most 1/kSmallPageImageShare of that budget (a quarter screen: the Organize
// grid's, a far zoom's, all asked for again at every frame if let go), while all together fit
// the budget (two screens of pixels), and never more than kMostPageImages. A page read at a
// zoom and scrolled past is seldom shown again: none older than the newest four was while
// PageDown was held.
inline constexpr std::size_t kNewestPageImages = 2;
inline constexpr std::size_t kFewestPageImages = 4;
inline constexpr std::size_t kSmallPageImageShare = 8;
inline constexpr std::size_t kNewestBudgetTimes = 4;
inline constexpr std::size_t kNewestBudgetFloor = std::size_t{16} << 20;
inline constexpr std::size_t kMostPageImages = 512;
// The window's budget until it sets one.
inline constexpr std::size_t kDefaultPageImageBytes = std::size_t{32} << 20;

// Pictures of single content objects drawn for the scene, and their recordings, together: a
// recording is counted by its operators and what it holds beyond the images it draws, which the
// decoded images' own cache counts. The newest stays whatever it takes.
inline constexpr std::size_t kObjectPictureBytes = std::size_t{32} << 20;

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
