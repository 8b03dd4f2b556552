#include "document/ink_census.h"

#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "pdf/colour/inks.h"
#include "pdf/colour/limits.h"
#include "pdf/colour/page_spaces.h"
#include "pdf/model/walk_reader.h"

namespace pdfm {

namespace {

constexpr std::size_t kObjectsBetweenSafePoints = 32;
// Pages known as they are cost nothing to count: the lock is offered now and then all the same.
constexpr std::size_t kKnownPagesBetweenSafePoints = 1024;

template <typename T>
void append_raw(std::string& out, const T& value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

void append_text(std::string& out, const std::string& text) {
  append_raw(out, text.size());
  out += text;
}

std::string set_key(const InkCensusCache::PageInks& page) {
  std::string key;
  key += page.unsure ? 'u' : 's';
  for (const InkCensusCache::Source& s : page.sources) {
    append_raw(key, s.ref.getObj());
    append_raw(key, s.ref.getGen());
    key += s.indirect ? 'i' : 'd';
    key += s.of_file ? 'f' : 'o';
    append_raw(key, s.inks.size());
    for (const CensusInk& ink : s.inks) {
      append_text(key, ink.name);
      key += char((ink.process ? 1 : 0) | (ink.device_n ? 2 : 0) | (ink.has_tint ? 4 : 0));
      append_raw(key, int(ink.family));
      append_raw(key, ink.comps.size());
      for (double c : ink.comps) append_raw(key, c);
    }
  }
  return key;
}

std::size_t ink_bytes(const std::vector<CensusInk>& inks) {
  std::size_t bytes = inks.capacity() * sizeof(CensusInk);
  for (const CensusInk& ink : inks)
    bytes += (ink.name.capacity() > 15 ? ink.name.capacity() + 1 : 0) + ink.comps.capacity() * sizeof(double);
  return bytes;
}

std::size_t source_bytes(const std::vector<InkCensusCache::Source>& sources) {
  std::size_t bytes = sources.capacity() * sizeof(InkCensusCache::Source);
  for (const InkCensusCache::Source& s : sources) bytes += ink_bytes(s.inks);
  return bytes;
}

// The colorants one colour space names, read as though no ink was met before it; `unsure` when
// the reading failed midway, where what the walk gets depends on what it met before.
std::vector<CensusInk> space_inks(Doc& doc, QPDFObjectHandle space, QPDFObjGen identity, bool* unsure) {
  static const std::set<std::string> kNoneMinted;
  std::vector<DocInk> found;
  std::set<std::string> collected;
  std::vector<std::string> problems;
  collect_from_array(doc, std::move(space), identity, kNoneMinted, &found, &collected, &problems, nullptr);
  for (const std::string& p : problems)
    if (p.rfind("ink scan: ", 0) == 0) *unsure = true;
  std::vector<CensusInk> inks;
  inks.reserve(found.size());
  for (const DocInk& ink : found) inks.push_back(census_ink(ink));
  return inks;
}

struct SpaceRead {
  std::vector<CensusInk> inks;
  bool unsure = false;
};

// One page's colour spaces as the walk meets them. A space shared by many pages is read once
// in a census (`read`: by the QPDF that holds it and its object).
InkCensusCache::PageInks read_page(Doc& doc, const PageRec& rec,
                                   std::map<std::pair<const QPDF*, QPDFObjGen>, SpaceRead>& read) {
  InkCensusCache::PageInks page;
  const WalkRead walking(doc);
  pdfi::ResScope scratch;
  const pdfi::ResScope& resources = walk_resources(doc, rec, scratch) ? scratch : rec.resources_unkept(scratch);
  for (const auto& [name, entry] : resources.colorspace) {
    InkCensusCache::Source source;
    source.indirect = !entry.direct;
    source.ref = entry.direct ? QPDFObjGen() : entry.ref;
    source.of_file = source.indirect && of_the_file(doc, entry.handle);
    if (source.indirect) {
      const std::pair<const QPDF*, QPDFObjGen> key{entry.handle.getOwningQPDF(), entry.ref};
      auto it = read.find(key);
      if (it == read.end()) {
        SpaceRead space;
        space.inks = space_inks(doc, entry.handle, source.ref, &space.unsure);
        it = read.emplace(key, std::move(space)).first;
      }
      source.inks = it->second.inks;
      page.unsure = page.unsure || it->second.unsure;
    } else {
      source.inks = space_inks(doc, entry.handle, source.ref, &page.unsure);
      // A direct space naming no ink leaves no trace in the walk; an indirect one marks its object met.
      if (source.inks.empty()) continue;
    }
    page.sources.push_back(std::move(source));
  }
  return page;
}

}  // namespace

CensusInk census_ink(const DocInk& ink) {
  CensusInk c;
  c.name = ink.name;
  c.process = ink.process;
  c.minted = ink.minted;
  c.device_n = ink.device_n;
  c.has_tint = static_cast<bool>(ink.tint);
  c.family = ink.alternate.family;
  c.comps = ink.alternate.comps;
  return c;
}

std::uint32_t InkCensusCache::Sets::intern(PageInks value) {
  std::string key = set_key(value);
  const auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  const std::uint32_t set = std::uint32_t(sets_.size());
  sets_.push_back(std::move(value));
  index_.emplace(std::move(key), set);
  return set;
}

void InkCensusCache::Sets::clear() {
  sets_.clear();
  sets_.shrink_to_fit();
  index_.clear();
}

void InkCensusCache::Sets::keep_only(const std::vector<bool>& used, std::vector<std::int64_t>* renumbered) {
  renumbered->assign(sets_.size(), -1);
  std::vector<PageInks> kept;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    if (i >= used.size() || !used[i]) continue;
    (*renumbered)[i] = std::int64_t(kept.size());
    kept.push_back(std::move(sets_[i]));
  }
  sets_ = std::move(kept);
  index_.clear();
  for (std::size_t i = 0; i < sets_.size(); ++i) index_.emplace(set_key(sets_[i]), std::uint32_t(i));
}

std::size_t InkCensusCache::Sets::bytes() const {
  std::size_t bytes = sets_.capacity() * sizeof(PageInks);
  for (const PageInks& p : sets_) bytes += source_bytes(p.sources);
  // A map node holds its key and value beside three pointers and a colour.
  for (const auto& [key, set] : index_) bytes += key.capacity() + 1 + sizeof(key) + sizeof(set) + 4 * sizeof(void*);
  return bytes;
}

std::size_t InkCensusCache::bytes() const {
  return pages_.page_bytes() + pages_.sets().bytes() + source_bytes(file_sources_) +
         file_ids_.capacity() * sizeof(QPDFObjGen);
}

bool InkCensusCache::read_file(Doc& doc, const std::function<bool()>& safe_point) {
  if (!doc.qpdf) {
    file_done_ = true;
    return true;
  }
  try {
    if (file_next_ == 0 && file_ids_.empty()) file_ids_ = file_object_ids(doc);
    for (; file_next_ < file_ids_.size(); ++file_next_) {
      if (file_next_ % kObjectsBetweenSafePoints == 0 && safe_point && !safe_point()) return false;
      // The whole walk examines no more than this many.
      if (file_next_ >= colr::limits::kInkMaxObjects) break;
      const QPDFObjGen id = file_ids_[file_next_];
      ++objects_read_;
      if (written_as_dictionary(doc, id)) continue;
      QPDFObjectHandle o = doc.qpdf->getObject(id);
      if (!o.isArray()) continue;
      bool unsure = false;
      std::vector<CensusInk> inks = space_inks(doc, o, id, &unsure);
      file_unsure_ = file_unsure_ || unsure;
      if (!inks.empty()) file_sources_.push_back(Source{id, true, true, std::move(inks)});
    }
  } catch (const std::exception&) {
    // Where the whole walk stops reading the file's objects depends on what it met on the pages.
    file_unsure_ = true;
  }
  file_done_ = true;
  file_ids_.clear();
  file_ids_.shrink_to_fit();
  file_sources_.shrink_to_fit();
  return true;
}

bool InkCensusCache::census(Doc& doc, std::vector<CensusInk>& out, const std::function<bool()>& safe_point) {
  out.clear();
  pages_.bind(doc);
  if (file_serial_ != doc.serial) {
    file_serial_ = doc.serial;
    file_done_ = file_unsure_ = false;
    file_sources_.clear();
    file_ids_.clear();
    file_next_ = 0;
  }
  const std::uint64_t edits = doc.edit_generation();
  const std::vector<std::int32_t>& order = doc.model.page_order;
  // Each page's set, known or read, in page order (the records out of range left out).
  std::vector<std::uint32_t> page_sets;
  page_sets.reserve(order.size());
  std::map<std::pair<const QPDF*, QPDFObjGen>, SpaceRead> spaces_read;
  bool unsure = false;
  std::size_t known_run = 0, shared_run = 0;
  // The sets read in this census by what decides them: the pages of a long document share a few.
  std::unordered_map<std::string, std::uint32_t> by_key;
  std::size_t key_bytes = 0;
  std::string key;
  for (const std::int32_t record : order) {
    if (record < 0 || std::size_t(record) >= doc.model.pages.size()) continue;
    std::uint32_t set = 0;
    if (pages_.known(doc, record, &set)) {
      if (++known_run % kKnownPagesBetweenSafePoints == 0 && safe_point && !safe_point()) return false;
    } else {
      const bool keyed = page_spaces_key(doc, doc.model.pages[std::size_t(record)], &key);
      const auto shared = keyed ? by_key.find(key) : by_key.end();
      // A page counted as one read before it costs a few microseconds: the lock is offered now and
      // then all the same.
      if (shared == by_key.end() || ++shared_run % colr::limits::kSharedPagesBetweenSafePoints == 0) {
        if (safe_point && !safe_point()) return false;
        if (doc.edit_generation() != edits) return false;
      }
      // Kept under the stamp the read began with.
      const PageRec& rec = doc.model.pages[std::size_t(record)];
      const std::uint64_t stamp = rec.change_stamp;
      ++pages_read_;
      if (shared != by_key.end()) {
        set = pages_.keep(doc, record, stamp, KnownSet{shared->second});
      } else {
        PageInks page = read_page(doc, rec, spaces_read);
        ++spaces_read_;
        set = pages_.keep(doc, record, stamp, std::move(page));
        if (keyed && (key_bytes += key.size()) <= colr::limits::kPageSpacesKeptBytes) by_key.emplace(key, set);
      }
    }
    unsure = unsure || pages_.sets().at(set).unsure;
    page_sets.push_back(set);
  }
  if (!file_done_ && !read_file(doc, safe_point)) return false;
  if (doc.edit_generation() != edits) return false;

  if (unsure || file_unsure_) {
    ++whole_walks_;
    std::vector<DocInk> inks;
    if (!collect_document_inks(doc, inks, nullptr, safe_point)) return false;
    for (const DocInk& ink : inks) out.push_back(census_ink(ink));
    return true;
  }

  // The walk's order: the pages' spaces, each object once; the file's arrays not met on a page;
  // then the editor's own spaces. A name is listed where first met.
  std::set<std::string> minted_names;
  std::vector<QPDFObjectHandle> minted_arrays;
  minted_ink_spaces(doc, minted_names, minted_arrays, nullptr);
  std::set<std::string> collected;
  std::set<std::pair<bool, QPDFObjGen>> met;  // by of_file, number and generation
  InkWalkBudget budget;
  budget.tint_evaluations_left = colr::limits::kInkMaxTintEvaluations;
  const auto add = [&](const std::vector<CensusInk>& inks) {
    for (const CensusInk& ink : inks) {
      if (!collected.insert(ink.name).second) continue;
      CensusInk listed = ink;
      listed.minted = minted_names.count(ink.name) != 0;
      if (listed.has_tint) {
        if (budget.tint_evaluations_left == 0) {
          listed.comps.clear();
        } else {
          --budget.tint_evaluations_left;
        }
      }
      out.push_back(std::move(listed));
    }
  };
  const Sets& sets = pages_.sets();
  std::vector<bool> used(sets.size(), false);
  std::size_t in_use = 0;
  for (const std::uint32_t set : page_sets) {
    if (!used[set]) {
      used[set] = true;
      ++in_use;
    }
    for (const Source& s : sets.at(set).sources) {
      if (s.indirect && !met.insert({s.of_file, s.ref}).second) continue;
      add(s.inks);
    }
  }
  for (const Source& s : file_sources_)
    if (!met.count({true, s.ref})) add(s.inks);
  std::vector<DocInk> minted;
  for (QPDFObjectHandle& a : minted_arrays)
    collect_from_array(doc, a, QPDFObjGen(), minted_names, &minted, &collected, nullptr, &budget);
  for (const DocInk& ink : minted) out.push_back(census_ink(ink));
  pages_.let_unused_go(doc, used, in_use);
  return true;
}

}  // namespace pdfm
