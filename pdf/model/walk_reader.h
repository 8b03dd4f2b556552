// Page dictionaries read for a step that reads every page once (a list of every annotation, a
// find, a count). QPDF keeps every object it ever resolved and has no way to let one go: read
// through the document's own QPDF, such a step leaves each page's dictionary and what it reached
// resident for as long as the document is open, a couple of kilobytes a page. Read here, they are
// resolved by a second QPDF over the same bytes, which is let go and made again every thousand
// pages or so, so what a walk holds is bounded by those pages whatever the page count.
//
// Only a reader that asks (a WalkRead in force on its thread for the document) is served so, and
// only with what it uses while that walk read lives. The walk read owns a share of the QPDF it
// took its pages from: a new one may be made for the walk reads after it (even while it steps
// aside from the document, as a find on a worker does), but the one it reads goes only when the
// last walk read that took from it ends. Kept past it, a handle reads as destroyed (QPDF throws on
// any use of an object of a QPDF that went), never as freed memory. Everything else reads the
// document's QPDF as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfi {
struct ResScope;
}

namespace pdfm {

class Doc;
struct PageRec;
class WalkRead;

// Pages served by one reader before a new walk read lets it go and makes another: it makes one
// in a few milliseconds on a file of 20,000 pages, and holds a couple of kilobytes a page.
inline constexpr std::size_t kWalkReaderPages = 1024;

// The second reader of one open document (Doc::walk_reader). Used with the document held.
class WalkReader {
 public:
  WalkReader();
  ~WalkReader();
  WalkReader(const WalkReader&) = delete;
  WalkReader& operator=(const WalkReader&) = delete;

  // The QPDF new walk reads resolve in; null before the first read, once let go, or when the
  // document is not one it may read (repaired or damaged on opening: its QPDF holds what a fresh
  // reading would not).
  const QPDF* qpdf() const { return qpdf_.get(); }
  // Pages whose dictionaries were served since this QPDF was made.
  std::size_t served() const { return served_; }
  // Pages served so far, every reader together: what the walks did not leave in the document's
  // own QPDF.
  std::uint64_t total_served() const { return total_served_; }
  // Readers made so far.
  std::uint64_t readers_made() const { return made_; }
  // Readers alive: the one new walk reads take, and those older ones walk reads still in force
  // took from.
  long readers_alive() const { return alive_.use_count() - 1; }
  // Pages a reader serves before the next walk read takes a new one (kWalkReaderPages); smaller
  // for a test of the renewal on a short file.
  void renew_every(std::size_t pages) { renew_after_ = pages == 0 ? 1 : pages; }
  // Page dictionaries of the file asked for through here and read from the document's QPDF
  // instead (a damaged file, a page in an object stream): what a walk did leave with it.
  std::uint64_t passed_on() const { return passed_on_; }

 private:
  friend class Doc;
  friend class WalkRead;
  friend QPDFObjectHandle walk_page_dictionary(const PageRec& rec);
  QPDFObjectHandle page_dictionary(const Doc& doc, const PageRec& rec, const WalkRead& walk);
  // Walk reads in force that took from it keep it.
  void drop() {
    qpdf_.reset();
    served_ = 0;
    last_ = QPDFObjGen();
  }
  // The document was opened again: it may be one to read now.
  void reset() {
    drop();
    refused_ = false;
  }

  // What a WalkRead keeps of its reader: a walk that steps aside from the document may find it
  // closed when it comes back, and ends then without touching it.
  struct Shared {
    bool alive = true;
  };
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<QPDF> qpdf_;
  // A share of it goes with every QPDF made here, so that the readers alive are counted.
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  std::size_t served_ = 0;
  std::size_t renew_after_ = kWalkReaderPages;
  std::uint64_t total_served_ = 0;
  QPDFObjGen last_;  // the page served last
  std::uint64_t made_ = 0;
  std::uint64_t passed_on_ = 0;
  bool refused_ = false;  // the document is not one to read again: every read goes to its QPDF
};

// While it lives, page dictionary reads of `doc` on this thread (walk_page_dictionary and
// what calls it: page_annots_array, the page's content text) go through the document's walk
// reader. Made with the document held, as every read it serves; nested ones add nothing.
class WalkRead {
 public:
  explicit WalkRead(const Doc& doc);
  ~WalkRead();
  WalkRead(const WalkRead&) = delete;
  WalkRead& operator=(const WalkRead&) = delete;

 private:
  friend QPDFObjectHandle walk_page_dictionary(const PageRec& rec);
  friend const QPDF* walk_qpdf(const Doc& doc);
  friend bool walk_read_in_force(const Doc& doc);
  friend class WalkReader;
  const Doc* doc_;
  std::shared_ptr<WalkReader::Shared> shared_;
  const WalkRead* previous_;
  bool outermost_;
  const WalkRead* outer_;  // the outermost walk read of the document on this thread: this or one before
  // The reader this walk read (when outermost) and those nested in it read: taken at the first
  // page served, and kept until it ends.
  mutable std::shared_ptr<QPDF> reader_;
};

// The page's dictionary: the walk reader's when a WalkRead of the page's document is in force
// on this thread and the page is one of the file as opened, else the record's handle.
QPDFObjectHandle walk_page_dictionary(const PageRec& rec);
// The QPDF a WalkRead in force on this thread reads `doc` with; null when none.
const QPDF* walk_qpdf(const Doc& doc);
// A WalkRead of `doc` is in force on this thread (its reader may not be made yet).
bool walk_read_in_force(const Doc& doc);

// The page's resource maps read through the walk reader in force on this thread into
// `scratch`, so that the document's own QPDF keeps nothing of them: false, and nothing read, when
// the page is to be read through its record instead (no walk read in force, the page edited or
// not served). What it reads lives no longer than that walk read, and the handles in `scratch`
// with it.
bool walk_resources(const Doc& doc, const PageRec& rec, pdfi::ResScope& scratch);
// The page's dictionary as the walk reader in force serves it, on the same terms; an
// uninitialized handle when the page is to be read through its record.
QPDFObjectHandle walk_page(const Doc& doc, const PageRec& rec);

}  // namespace pdfm
