// Find: every occurrence of a text in the document's per-page text, as glyph ranges.
#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/doc_records.h"

namespace velo {

class Document;
struct PageTextModel;

// The hits of `query` (UTF-8) on `page` (from 0) or, without one, on every page: page by page,
// each page from the start of its text, hits never sharing a glyph. The text searched is the
// page text, with its spaces where the page draws word gaps only: a line break reads as a space,
// any run of white space (in the text or the query) as one, and a word hyphenated at a line's
// end as the word whole (the hyphen is in the hit's glyphs, not its text). Letters of the fold
// table match either case; the Latin ligatures U+FB00-U+FB06, in the page's text or the query,
// match their letters, and a hit that touches a ligature glyph holds that whole glyph (its text
// gives the letters matched); everything else matches exactly. An empty query finds nothing.
// On a worker, `letLockersIn` lets a locker waiting while a page's text is built in between its
// operators (the window's thread leaves it off: it would then wait for that locker).
// A page's text table the search builds is kept when the page has hits and `keepTables` is set
// (the window shows those hits from it); else it goes, so that a word on every page of a long
// document does not keep every page's table.
// A search over many pages, one `find_text` call a page, passes the same `reads` to each, so that
// the fonts and forms the pages share are read once for all of them (within a bound); they go
// with it, or when the document changes.
class FindReads;
std::vector<TextHit> find_text(Document& document, const std::string& query, std::optional<std::int64_t> page,
                               bool letLockersIn = false, bool keepTables = true, FindReads* reads = nullptr);

// What one search's pages share; used on the search's thread only.
class FindReads {
 public:
  FindReads();
  ~FindReads();
  FindReads(const FindReads&) = delete;
  FindReads& operator=(const FindReads&) = delete;
  struct Held;

 private:
  friend std::vector<TextHit> find_text(Document&, const std::string&, std::optional<std::int64_t>, bool, bool,
                                        FindReads*);
  friend class FindPipeline;
  std::unique_ptr<Held> held_;
};

// A search over many pages in turn, as find_text page by page with letLockersIn and `reads`,
// finding the same hits, where each page's text is read from the document on the calling
// thread and laid out and searched meanwhile on threads of the search's own (one or two, as the
// cores allow) while the next page is read: half of a page's time needs no document. Used by
// one thread; the pages' hits are taken in the order they were read.
class FindPipeline {
 public:
  FindPipeline(Document& document, const std::string& query, FindReads* reads);
  ~FindPipeline();
  FindPipeline(const FindPipeline&) = delete;
  FindPipeline& operator=(const FindPipeline&) = delete;
  // Reads the page's text (page from 0), a waiting locker let in between its operators.
  void read(std::int64_t page);
  // Pages read whose hits are not taken yet.
  std::size_t pending() const;
  // Pages laid out at once, on as many threads: a reader keeps as many pending while it reads
  // the next.
  std::size_t lanes() const;
  // The hits of the first page read and not taken, once laid out; the page's table kept (the
  // window shows the hits from it) when it has hits and `keepTable` is set.
  std::vector<TextHit> take(bool keepTable);
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Notes, in the page record's facts, the letter pairs of the page text `model` reads (as the find
// reads it), so that a later find passes over a page that cannot hold its query without building
// the page's text again. Caller holds the document mutex; `model` is the record's as it stands.
void note_find_pairs(Document& document, int record, const PageTextModel& model);
// The same in two steps, for a reader that lets the document go between them: the pairs read
// from `model` alone (no lock needed), then noted for the record with the document held.
using FindPairs = std::array<std::uint64_t, Document::kFindPairWords>;
FindPairs find_pairs_of(const PageTextModel& model);
void note_find_pairs(Document& document, int record, const FindPairs& pairs);

// The case fold of the find: the small letter of a Latin-1, Latin Extended-A, Greek or Cyrillic
// capital; any other code point unchanged.
std::uint32_t find_fold(std::uint32_t c);

// Lenient UTF-8 decoding: any byte that starts no complete sequence is U+FFFD.
std::vector<std::uint32_t> find_decode_utf8(const std::string& text);

}  // namespace velo
