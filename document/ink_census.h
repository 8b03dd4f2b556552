// The document's inks as the swatches and the Document Info palette list them, kept between
// walks: what each page's colour spaces name is kept under the page record's change stamp, and
// what the file's own objects name once for the file (edits never change them), so that after an
// edit only the pages it changed are read. The list is the one the whole walk (inks.h) gives of
// that state, in the same order. Used under the document's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

#include "document/page_stamp_cache.h"
#include "pdf/colour/converter.h"
#include "pdf/colour/ink_types.h"
#include "pdf/model/doc.h"

namespace pdfm {

// One colorant as the census shows it.
struct CensusInk {
  std::string name;
  bool process = false;
  bool minted = false;
  bool device_n = false;
  bool has_tint = false;
  colr::SpecFamily family = colr::SpecFamily::Gray;
  std::vector<double> comps;  // at full tint; empty when not evaluated
};

CensusInk census_ink(const DocInk& ink);

class InkCensusCache {
 public:
  // The inks of the document's present state; false when `safe_point` (asked before each page
  // read, every few hundred pages that share the spaces of a page read before them, and every few
  // dozen objects) answered false: what was read before it is kept.
  bool census(Doc& doc, std::vector<CensusInk>& out, const std::function<bool()>& safe_point);

  // Over the cache's life: page records read, those of them whose colour spaces were parsed (the
  // others shared the spaces of a page read before them), file objects examined, whole walks
  // taken where the kept records could not tell the result.
  std::int64_t pages_read() const { return pages_read_; }
  std::int64_t spaces_read() const { return spaces_read_; }
  std::int64_t objects_read() const { return objects_read_; }
  std::int64_t whole_walks() const { return whole_walks_; }
  std::size_t bytes() const;

  // One colour space met: its object (when indirect, the walk meets each once) and the colorants
  // it names, each ink's `minted` unset.
  struct Source {
    QPDFObjGen ref;
    bool indirect = false;
    // Of the file, not of the document pages inserted from other files keep theirs in.
    bool of_file = true;
    std::vector<CensusInk> inks;
  };
  // What one page's colour spaces give the walk, in the order it meets them.
  struct PageInks {
    std::vector<Source> sources;
    // A colour space whose reading failed midway: what it gives may depend on the inks met
    // before it, so the census walks the whole document.
    bool unsure = false;
  };
  // A set already in the table, for a page found to share it.
  struct KnownSet {
    std::uint32_t index = 0;
  };
  class Sets {
   public:
    std::uint32_t intern(PageInks value);
    std::uint32_t intern(KnownSet known) const { return known.index; }
    const PageInks& at(std::uint32_t set) const { return sets_[set]; }
    std::size_t size() const { return sets_.size(); }
    void clear();
    void keep_only(const std::vector<bool>& used, std::vector<std::int64_t>* renumbered);
    std::size_t bytes() const;

   private:
    std::vector<PageInks> sets_;
    std::map<std::string, std::uint32_t> index_;  // by the set's bytes
  };

 private:
  bool read_file(Doc& doc, const std::function<bool()>& safe_point);

  PageSetCache<Sets> pages_;
  // The file's arrays that name inks, in the walk's order, once the walk of them is done.
  std::uint64_t file_serial_ = 0;
  bool file_done_ = false;
  bool file_unsure_ = false;
  std::vector<Source> file_sources_;
  std::vector<QPDFObjGen> file_ids_;  // while the walk of them is under way
  std::size_t file_next_ = 0;
  std::int64_t pages_read_ = 0;
  std::int64_t spaces_read_ = 0;
  std::int64_t objects_read_ = 0;
  std::int64_t whole_walks_ = 0;
};

}  // namespace pdfm
