/*
 * Turns CMap text into sorted tables from character codes to CIDs, and reads the widths, vertical
 * metrics and Unicode values that belong to CIDs. CMap text from a PDF stream or a resource file
 * runs through a tokenizer into CidCMapBuilder, which collects definitions in order and resolves
 * their overlaps in finish, so that lookups can use a binary search. A usecmap operator loads its
 * base through predefined_at_depth, which may parse another file one level deeper. Predefined maps
 * and collection tables are cached for the life of the process behind one mutex each, failed loads
 * included.
 */
#include "pdf/text/cid_cmap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <queue>

#include "foundation/file_read.h"
#include "pdf/text/glyph_names.h"
#include "pdf/text/stream_bytes.h"
#include "pdf/text/text_limits.h"
#include "pdf/text/tounicode.h"

namespace pdft {

namespace {

// Bounds the recursion between parsing and loading, so a map that names itself as its base,
// directly or through others, still comes to an end.
constexpr int kMaxUseCMapDepth = 4;
// Ranges one CMap may hold after overlaps are cut; the largest predefined ones hold ~20,000.
constexpr std::size_t kMaxCMapRanges = 200000;
// Definitions kept for one CMap before overlaps are cut, its base's included.
constexpr std::size_t kMaxCMapDefinitions = 2 * kMaxCMapRanges;
// 8 MiB. read_file applies it to the CID to Unicode tables as well as to CMap files.
constexpr std::size_t kMaxCMapFileBytes = 8u << 20;

// The name becomes a path component, so it may hold just letters, digits, '-', '_' and '.', with
// no leading dot. "../x" fails at its first character and "a/b" at the slash.
bool safe_resource_name(const std::string& n) {
  if (n.empty() || n.size() > 64 || n[0] == '.') return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

bool read_file(const std::filesystem::path& p, std::string* out) {
  velo::ReadLimits limits;
  limits.max_bytes = kMaxCMapFileBytes;
  return velo::read_regular_file(p, limits, out) == velo::ReadStatus::ok;
}

// Declared ahead because parsing and loading call each other: usecmap in a text loads a base, and
// loading a base parses its text.
CidCMap parse_at_depth(const char* data, std::size_t length, int depth);

CidCMapPtr predefined_at_depth(const std::string& name, int depth);

}  // namespace

// Later definitions replace earlier ones code by code, so a map built on another with usecmap
// overrides it where they overlap. The definitions are kept in their order and cut where they
// overlap once, at the end: most maps define their codes in ascending order without overlaps,
// and those need no cutting at all.
class CidCMapBuilder {
 public:
  void space(const std::string& lo, const std::string& hi) {
    // Both ends need the same length of 1 to 4 bytes, which is what the fixed lo and hi arrays and
    // the length search in next rely on. Other spaces are dropped without an error.
    if (lo.empty() || lo.size() > 4 || lo.size() != hi.size() || map_.spaces_.size() >= 256) return;
    CidCMap::Space s;
    s.bytes = static_cast<int>(lo.size());
    // The ends are kept byte by byte because a code belongs to a space when each of its bytes lies
    // between the matching bytes of the ends. In <8140> to <9FFC>, the code 8220 is outside
    // although its number lies between them: 20 is below 40.
    for (std::size_t i = 0; i < lo.size(); ++i) {
      s.lo[i] = static_cast<std::uint8_t>(lo[i]);
      s.hi[i] = static_cast<std::uint8_t>(hi[i]);
    }
    map_.spaces_.push_back(s);
  }

  void range(const std::string& lo, const std::string& hi, std::uint32_t cid, bool notdef) {
    if (lo.empty() || lo.size() > 4 || hi.size() != lo.size()) return;
    // The byte length sits above the 32 code bits, so codes of equal value and different length
    // stay apart: <41> has the key 0x100000041 and <0041> the key 0x200000041. Sorted keys are
    // therefore grouped by length.
    const std::uint64_t b = std::uint64_t(lo.size()) << 32;
    const std::uint64_t a = b | code_value(lo), e = b | code_value(hi);
    if (e < a) return;
    define(notdef ? notdefs_ : ranges_, a, e, cid);
  }

  // Appends the parent's definitions at this point of the order: what the child defined before
  // usecmap is overridden by the parent, and what it defines afterwards overrides the parent.
  void inherit(const CidCMap& parent) {
    for (const auto& s : parent.spaces_)
      if (map_.spaces_.size() < 256) map_.spaces_.push_back(s);
    ranges_.reserve(std::min(ranges_.size() + parent.ranges_.size(), kMaxCMapDefinitions));
    for (const auto& r : parent.ranges_) define(ranges_, r.lo, r.hi, r.cid);
    for (const auto& r : parent.notdefs_) define(notdefs_, r.lo, r.hi, r.cid);
    // A horizontal parent leaves the child's direction alone. A later /WMode definition in the
    // child can still set it either way.
    if (parent.vertical) map_.vertical = true;
  }

  void set_vertical(bool v) { map_.vertical = v; }

  // Room for about as many definitions as `bytes` of text can hold.
  void expect(std::size_t bytes) { ranges_.reserve(std::min(bytes / 16, kMaxCMapDefinitions)); }

  CidCMap finish() {
    // Both lists and the map are moved out, so the builder is spent after this call.
    map_.ranges_ = cut_overlaps(std::move(ranges_), true);
    map_.notdefs_ = cut_overlaps(std::move(notdefs_), false);
    return std::move(map_);
  }

 private:
  using Range = CidCMap::Range;

  static void define(std::vector<Range>& defs, std::uint64_t a, std::uint64_t e, std::uint32_t cid) {
    // Once the list is full, further definitions are dropped and the earlier ones stay.
    if (defs.size() < kMaxCMapDefinitions) defs.push_back(Range{a, e, cid});
  }

  // The order that the binary searches in find and cid_for depend on. Two ranges sharing a single
  // code already count as overlapping.
  static bool disjoint_ascending(const std::vector<Range>& defs) {
    for (std::size_t i = 1; i < defs.size(); ++i)
      if (defs[i].lo <= defs[i - 1].hi) return false;
    return true;
  }

  // Ascending, disjoint ranges where each code has the CID of the last definition holding it.
  // A range's CID steps with its codes; a notdef range gives every code the one CID, so what is
  // left of it past a later definition keeps that CID.
  static std::vector<Range> cut_overlaps(std::vector<Range> defs, bool stepping) {
    if (disjoint_ascending(defs)) {
      if (defs.size() > kMaxCMapRanges) defs.resize(kMaxCMapRanges);
      return defs;
    }
    {
      // Many maps give their single codes and their ranges apart, each part ascending: a few
      // runs merged are in order, and without overlaps that is the map.
      std::vector<Range> sorted = defs;
      const auto by_lo = [](const Range& x, const Range& y) { return x.lo < y.lo; };
      const std::size_t n = sorted.size();
      auto run_from = [&](std::size_t i) {
        while (++i < n && sorted[i - 1].lo < sorted[i].lo) {
        }
        return i;
      };
      // Everything before merged is in order. Each round finds the next ascending run and merges
      // it in: starts 1 3 5 2 4 are two runs and become 1 2 3 4 5 in one merge.
      std::size_t merged = run_from(0);
      for (int runs = 1; merged < n && runs < 16; ++runs) {
        const std::size_t next = run_from(merged);
        std::inplace_merge(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(merged),
                           sorted.begin() + static_cast<std::ptrdiff_t>(next), by_lo);
        merged = next;
      }
      // After 15 merges with runs still left, one full sort replaces further merging.
      if (merged < n) std::sort(sorted.begin(), sorted.end(), by_lo);
      // The sorted copy no longer tells which definition came later, so it serves as the result
      // just when nothing overlaps. Otherwise the sweep below starts again from defs, which still
      // has the original order.
      if (disjoint_ascending(sorted)) {
        if (sorted.size() > kMaxCMapRanges) sorted.resize(kMaxCMapRanges);
        return sorted;
      }
    }
    // A sweep over the codes where a definition starts or ends, holding the definitions that
    // cover the current code with the latest on top (those that ended are dropped as they
    // come up).
    std::vector<std::uint32_t> by_start(defs.size());
    // Indices are sorted in place of the ranges because an index also ranks its definition: the
    // higher one was defined later and wins.
    for (std::size_t i = 0; i < defs.size(); ++i) by_start[i] = static_cast<std::uint32_t>(i);
    std::sort(by_start.begin(), by_start.end(), [&](std::uint32_t x, std::uint32_t y) { return defs[x].lo < defs[y].lo; });
    std::vector<std::uint64_t> cuts;
    cuts.reserve(2 * defs.size());
    for (const Range& r : defs) {
      cuts.push_back(r.lo);
      // A cut marks the first code at which the set of covering definitions may change, hence one
      // past the end.
      cuts.push_back(r.hi + 1);  // keys stay far below 2^64
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // A max-heap of definition indices, so its top is the latest definition among those started.
    // An ended one deeper in the heap does no harm until it reaches the top.
    std::priority_queue<std::uint32_t> live;
    std::vector<Range> out;
    std::size_t next = 0;
    std::uint32_t last_winner = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      const std::uint64_t at = cuts[k];
      while (next < by_start.size() && defs[by_start[next]].lo <= at) live.push(by_start[next++]);
      while (!live.empty() && defs[live.top()].hi < at) live.pop();
      // A gap between definitions produces no range, and its codes count as unmapped.
      if (live.empty()) continue;
      // No definition starts or ends inside the piece up to the next cut, so the latest one
      // covering its first code covers all of it.
      const std::uint32_t w = live.top();
      const std::uint64_t end = cuts[k + 1] - 1;
      // Joins neighbouring pieces with the same winner, which arise where an earlier definition
      // starts or ends beneath a later one. If 12-14 is defined first and 10-20 after it, the
      // three pieces become the single range 10-20 again.
      if (!out.empty() && last_winner == w && out.back().hi + 1 == at) {
        out.back().hi = end;
        continue;
      }
      if (out.size() >= kMaxCMapRanges) break;
      // A piece starting inside its definition needs the CID for that place. With 10-20 from CID
      // 100 and a later 13-15 from CID 500, the pieces are 10-12 from 100, 13-15 from 500 and
      // 16-20 from 100 + 6 = 106.
      const std::uint32_t step = stepping ? static_cast<std::uint32_t>(at - defs[w].lo) : 0;
      out.push_back(Range{at, end, defs[w].cid + step});
      last_winner = w;
    }
    return out;
  }

  CidCMap map_;
  std::vector<Range> ranges_, notdefs_;  // in the order defined
};

// Holds no ranges or spaces: the identity flag alone makes cid_for return the code itself and next
// read two bytes at a time.
CidCMap CidCMap::make_identity(bool vertical) {
  CidCMap m;
  m.identity = true;
  m.vertical = vertical;
  m.name = vertical ? "Identity-V" : "Identity-H";
  return m;
}

// upper_bound finds the first range starting after the key. As ranges are disjoint and ascending,
// the one before it is the single candidate, and key may still lie past its end. hit tells a
// mapping to CID 0 from no mapping.
std::uint32_t CidCMap::find(const std::vector<Range>& ranges, std::uint64_t key, bool* hit) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), key, [](std::uint64_t k, const Range& r) { return k < r.lo; });
  *hit = false;
  if (it == ranges.begin()) return 0;
  --it;
  if (key > it->hi) return 0;
  *hit = true;
  // With 0x20-0x7E starting at CID 1, the code 0x41 gives 1 + 0x21 = 34.
  return it->cid + static_cast<std::uint32_t>(key - it->lo);
}

// Ordinary mappings take precedence over notdef ranges, and a code in neither gets CID 0. bytes
// must be the length the code had in the string, as it is part of the key.
std::uint32_t CidCMap::cid_for(std::uint32_t code, int bytes) const {
  if (identity) return code;
  const std::uint64_t key = (std::uint64_t(bytes) << 32) | code;
  bool hit = false;
  const std::uint32_t cid = find(ranges_, key, &hit);
  if (hit) return cid;
  // A notdef range gives all its codes the one CID.
  auto it = std::upper_bound(notdefs_.begin(), notdefs_.end(), key, [](std::uint64_t k, const Range& r) { return k < r.lo; });
  if (it == notdefs_.begin()) return 0;
  --it;
  return key <= it->hi ? it->cid : 0;
}

// Returns the number of bytes consumed. That is 0 just at the end of the string, where code and
// cid are left untouched, so a caller can loop until 0 and be sure to advance.
std::size_t CidCMap::next(const std::string& s, std::size_t pos, std::uint32_t* code, std::uint32_t* cid) const {
  if (pos >= s.size()) return 0;
  const std::size_t left = s.size() - pos;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[pos + i]); };
  auto value = [&](std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | byte(i);
    return v;
  };
  std::size_t n = 0;
  if (identity) {
    // An odd last byte is still read, as a one-byte code.
    n = std::min<std::size_t>(2, left);
  } else if (spaces_.empty()) {
    // No code space: the byte length of the mappings, else two.
    n = ranges_.empty() ? 2 : static_cast<std::size_t>(ranges_.front().lo >> 32);
    n = std::min(n, left);
  } else {
    // Shorter lengths are tried first. With the spaces 00-80 and 8140-9FFC, the byte 41 is a code
    // by itself, while 82 A0 fails at length 1 and matches at length 2.
    for (std::size_t len = 1; len <= 4 && !n; ++len) {
      if (len > left) break;
      for (const Space& sp : spaces_) {
        if (static_cast<std::size_t>(sp.bytes) != len) continue;
        bool in = true;
        for (std::size_t i = 0; i < len && in; ++i) in = byte(i) >= sp.lo[i] && byte(i) <= sp.hi[i];
        if (in) {
          n = len;
          break;
        }
      }
    }
    if (!n) {
      // No code space holds the bytes: as long as the shortest space whose first byte fits,
      // else the shortest space.
      std::size_t first_fit = 0, shortest = 4;
      for (const Space& sp : spaces_) {
        const auto len = static_cast<std::size_t>(sp.bytes);
        shortest = std::min(shortest, len);
        if (byte(0) >= sp.lo[0] && byte(0) <= sp.hi[0] && (!first_fit || len < first_fit)) first_fit = len;
      }
      // Consuming a plausible length keeps the following codes in step. With the spaces 00-80 and
      // 8140-9FFC, 82 20 is skipped as two bytes because 82 fits the longer space, and FF as one
      // byte. The result is CID 0 without looking at the mappings.
      n = std::min(first_fit ? first_fit : shortest, left);
      *code = value(n);
      *cid = 0;
      return n;
    }
  }
  *code = value(n);
  *cid = cid_for(*code, static_cast<int>(n));
  return n;
}

// Without a map this behaves like the two-byte identity map, an odd last byte included.
std::size_t next_cid_code(const CidCMap* cmap, const std::string& s, std::size_t pos, std::uint32_t* code,
                          std::uint32_t* cid) {
  if (cmap) return cmap->next(s, pos, code, cid);
  if (pos >= s.size()) return 0;
  std::size_t n = 1;
  *code = static_cast<unsigned char>(s[pos]);
  if (pos + 1 < s.size()) *code = (*code << 8) | static_cast<unsigned char>(s[pos + 1]), n = 2;
  *cid = *code;
  return n;
}

namespace {

// A CID as written: plain digits read directly, anything else as strtod reads it; 0 outside
// 0 .. 2^32 - 1.
std::uint32_t cid_number(const std::string& w) {
  // Nine digits are at most 999999999, so the sum cannot overflow 32 bits.
  if (w.size() <= 9 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint32_t v = 0;
    for (char c : w) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    return v;
  }
  const double v = std::strtod(w.c_str(), nullptr);
  // The comparison comes before the cast, which is undefined for a double outside the target's
  // range.
  return v >= 0 && v < 4294967296.0 ? static_cast<std::uint32_t>(v) : 0;
}

// Code strings gather in hex until the current section has enough of them: a space is complete
// with its second string, a bf entry with its target, and a cid or notdef entry with the number
// after its codes. depth counts the usecmap steps that led to this text.
CidCMap parse_at_depth(const char* data, std::size_t length, int depth) {
  CidCMapBuilder b;
  b.expect(length);
  CMapTokenizer tok(data, length);
  enum class Section { None, Space, CidChar, CidRange, NotdefChar, NotdefRange, BfChar, BfRange } section =
      Section::None;
  std::vector<std::string> hex;
  std::string last_word, prev_word;
  bool in_array = false;
  for (char kind = tok.next(); kind != 0; kind = tok.next()) {
    if (kind == '[' || kind == ']') {
      // A bfrange's array of targets names text, not CIDs: the range is skipped.
      in_array = kind == '[';
      // Drops the codes waiting before the array as well, so that the entry after it starts
      // afresh.
      hex.clear();
      continue;
    }
    if (kind == 'h') {
      if (in_array) continue;
      if (section == Section::Space) {
        hex.push_back(tok.bytes());
        if (hex.size() == 2) {
          b.space(hex[0], hex[1]);
          hex.clear();
        }
      } else if (section == Section::BfChar || section == Section::BfRange) {
        // Some producers write an encoding CMap's pairs as bf sections, the CID as a hex
        // target; as MuPDF reads them, the target's first two bytes are the CID.
        hex.push_back(tok.bytes());
        // A bfchar entry is code and target, a bfrange entry low, high and target. hex[n - 2] is
        // thus the high end in both, being the code itself for a bfchar: <0041> <0022> maps 0x41
        // to CID 34.
        const std::size_t n = section == Section::BfChar ? 2 : 3;
        if (hex.size() == n) {
          const std::string& target = hex.back();
          if (target.size() >= 2) b.range(hex[0], hex[n - 2], code_value(target.substr(0, 2)), false);
          hex.clear();
        }
      } else if (section != Section::None && hex.size() < 2) {
        // At most two codes can wait for a number. A third string clears them all.
        hex.push_back(tok.bytes());
      } else {
        hex.clear();
      }
      continue;
    }
    if (kind != 'w') continue;
    const std::string& w = tok.word();
    // Numbers come first: nearly every word of a CMap is the CID of a definition.
    const bool bf = section == Section::BfChar || section == Section::BfRange;
    if (section != Section::None && section != Section::Space && !bf && !w.empty() &&
        std::isdigit(static_cast<unsigned char>(w[0]))) {
      const std::uint32_t cid = cid_number(w);
      const bool is_char = section == Section::CidChar || section == Section::NotdefChar;
      const bool notdef = section == Section::NotdefChar || section == Section::NotdefRange;
      if (is_char && hex.size() == 1) b.range(hex[0], hex[0], cid, notdef);
      else if (!is_char && hex.size() == 2) b.range(hex[0], hex[1], cid, notdef);
      // Cleared even when the number of codes did not suit the section, so a malformed entry
      // cannot lend its codes to the next one.
      hex.clear();
    } else if (w == "begincodespacerange") section = Section::Space;
    else if (w == "begincidchar") section = Section::CidChar;
    else if (w == "begincidrange") section = Section::CidRange;
    else if (w == "beginnotdefchar") section = Section::NotdefChar;
    else if (w == "beginnotdefrange") section = Section::NotdefRange;
    else if (w == "beginbfchar") section = Section::BfChar;
    else if (w == "beginbfrange") section = Section::BfRange;
    else if (w.rfind("end", 0) == 0 && section != Section::None) {
      // A word starting with "end" closes whichever section is open, without being compared with
      // the word that opened it.
      section = Section::None;
      hex.clear();
    }
    else if (w == "usecmap" && last_word.size() > 1 && last_word[0] == '/' && depth < kMaxUseCMapDepth) {
      // Operands come before operators, so the base's name is the word just read. A base that
      // cannot be loaded is passed over and parsing goes on.
      if (CidCMapPtr parent = predefined_at_depth(last_word.substr(1), depth + 1)) b.inherit(*parent);
    } else if (w == "def" && prev_word == "/WMode") {
      // In "/WMode 1 def" the two words before def are the key and its value.
      b.set_vertical(last_word == "1");
    }
    // Shifts the two-word history. The swap reuses the string buffers, as this runs for nearly
    // each word of a large file.
    prev_word.swap(last_word);
    last_word = w;
  }
  return b.finish();
}

// A null map records a name whose load failed, so the disk is not searched for it again.
struct Predefined {
  std::mutex mutex;
  std::map<std::string, CidCMapPtr> maps;
};

// The static is initialised once even when several threads arrive together. The object is never
// destroyed, so code running during exit can still use it.
Predefined& predefined() {
  static Predefined* p = new Predefined();  // used until exit
  return *p;
}

// Looks for the name in each directory under cMap and returns the first regular file found, or an
// empty path.
std::filesystem::path find_cmap_file(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::path(cmap_resource_dir()) / "cMap";
  // The file test in the body may leave an error in ec for a directory lacking the name. The
  // increment resets ec before the condition reads it, so the walk goes on.
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path p = it->path() / name;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

CidCMapPtr predefined_at_depth(const std::string& name, int depth) {
  if (name == "Identity-H" || name == "Identity-V")
    return std::make_shared<const CidCMap>(CidCMap::make_identity(name == "Identity-V"));
  if (!safe_resource_name(name)) return nullptr;
  Predefined& p = predefined();
  {
    // The lock is given up before the file is parsed, because usecmap calls this function again
    // for the base and std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.maps.find(name);
    if (it != p.maps.end()) return it->second;
  }
  CidCMapPtr result;
  std::string text;
  const std::filesystem::path file = find_cmap_file(name);
  if (!file.empty() && read_file(file, &text)) {
    CidCMap m = parse_at_depth(text.data(), text.size(), depth);
    m.name = name;
    // The "-V" suffix makes the map vertical even where its text does not set /WMode.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "-V") == 0) m.vertical = true;
    if (m.usable()) result = std::make_shared<const CidCMap>(std::move(m));
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  // Two threads may have parsed the same map meanwhile. emplace keeps the first one stored, and
  // both callers get that one. A null result is stored too.
  return p.maps.emplace(name, result).first->second;
}

// Each table is indexed by CID and holds one Unicode value per entry. A null table marks a
// collection that could not be read.
struct CollectionTables {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const std::vector<std::uint32_t>>> tables;
};

CollectionTables& collection_tables() {
  static CollectionTables* t = new CollectionTables();  // used until exit
  return *t;
}

std::shared_ptr<const std::vector<std::uint32_t>> collection_table(const std::string& collection) {
  if (!safe_resource_name(collection)) return nullptr;
  CollectionTables& t = collection_tables();
  // Held while the file is read, so a second thread waits for the table rather than reading it
  // again. Unlike a CMap load, this does not call itself.
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.tables.find(collection);
  if (it != t.tables.end()) return it->second;
  std::shared_ptr<std::vector<std::uint32_t>> table;
  std::string text;
  if (read_file(std::filesystem::path(cmap_resource_dir()) / "cidToUnicode" / collection, &text)) {
    table = std::make_shared<std::vector<std::uint32_t>>();
    // One hexadecimal value a line (a collection's table has tens of thousands of lines, and a
    // page of CJK text reads one at its start): plain hexadecimal digits are read in place,
    // any other line as strtoul reads it.
    std::string line;
    const char* p = text.data();
    const char* const end = p + text.size();
    // A value's position is its CID, the first line being CID 0, so each line has to add an entry
    // even if it cannot be read as a number.
    while (p < end && table->size() < 200000) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* const stop = nl ? nl : end;
      std::uint32_t v = 0;
      int digits = 0;
      const char* q = p;
      // Reads up to nine digits so that a line too long for 32 bits shows up as digits == 9. v has
      // lost its top digit by then, but the test below discards it.
      for (; q < stop && digits <= 8; ++q, ++digits) {
        const int d = hex_digit(static_cast<unsigned char>(*q));
        if (d < 0) break;
        v = (v << 4) | static_cast<std::uint32_t>(d);
      }
      // A line such as "4e00" followed by a carriage return takes the slower path and still gives
      // 0x4E00. An empty line gives 0, which collection_cid_text treats as no text.
      if (q == stop && digits > 0 && digits <= 8) {
        table->push_back(v);
      } else {
        line.assign(p, stop);
        table->push_back(static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16)));
      }
      p = nl ? nl + 1 : end;
    }
  }
  return t.tables.emplace(collection, table).first->second;
}

}  // namespace

// CMap files are looked for one level below its cMap directory, and CID tables directly inside
// cidToUnicode.
std::string cmap_resource_dir() { return "/usr/share/poppler"; }

CidCMap parse_cid_cmap(const char* data, std::size_t length) {
  try {
    return parse_at_depth(data, length, 0);
  } catch (const std::exception&) {
    return CidCMap{};
  }
}

CidCMapPtr predefined_cid_cmap(const std::string& name) {
  try {
    return predefined_at_depth(name, 0);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// An encoding name selects a predefined map, while a stream is parsed as a CMap of its own. Null
// means that no map could be obtained.
CidCMapPtr cid_cmap_for_encoding(QPDFObjectHandle encoding) {
  try {
    if (encoding.isName()) return predefined_cid_cmap(encoding.getName().substr(1));
    if (!encoding.isStream()) return nullptr;
    QPDFObjectHandle dict = encoding.getDict();
    std::string data;
    if (!read_stream_bounded(encoding, limits::kMaxToUnicodeBytes, &data, qpdf_dl_all)) return nullptr;
    // /UseCMap of the stream dictionary is the base the stream's own mappings override.
    std::string text;
    QPDFObjectHandle use = dict.getKey("/UseCMap");
    // Placed ahead of the stream's text, the line makes the parser load the base first: /UseCMap
    // /H becomes "/H usecmap".
    if (use.isName()) text = "/" + use.getName().substr(1) + " usecmap\n";
    // The joined string is a temporary that lives until the end of this statement, so the pointer
    // stays valid for the whole parse.
    CidCMap m = parse_cid_cmap((text + data).data(), text.size() + data.size());
    QPDFObjectHandle wmode = dict.getKey("/WMode");
    // The dictionary can turn vertical writing on but not off: a /WMode of 0 leaves what the text
    // or the base set.
    if (wmode.isInteger()) m.vertical = m.vertical || wmode.getIntValue() == 1;
    QPDFObjectHandle name = dict.getKey("/CMapName");
    if (name.isName()) m.name = name.getName().substr(1);
    if (!m.usable()) return nullptr;
    return std::make_shared<const CidCMap>(std::move(m));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Empty for a collection without a table, a CID past its end, or an entry of 0.
std::string collection_cid_text(const std::string& collection, std::uint32_t cid) {
  std::shared_ptr<const std::vector<std::uint32_t>> t;
  try {
    t = collection_table(collection);
  } catch (const std::exception&) {
    return {};
  }
  if (!t || cid >= t->size() || (*t)[cid] == 0) return {};
  std::string out;
  append_utf8(out, (*t)[cid]);
  return out;
}

// Relies on the disjoint ascending ranges that read_cid_widths builds. The pointer refers into
// ranges_, so it is valid while that vector is unchanged.
const CidWidths::Range* CidWidths::range_of(std::uint32_t cid) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cid,
                             [](std::uint32_t c, const Range& r) { return c < r.first; });
  if (it == ranges_.begin()) return nullptr;
  --it;
  return cid <= it->last ? &*it : nullptr;
}

double CidWidths::width_or(std::uint32_t cid, double fallback) const {
  const Range* r = range_of(cid);
  return r ? r->width : fallback;
}

bool CidWidths::has(std::uint32_t cid) const { return range_of(cid) != nullptr; }

std::uint64_t CidWidths::count() const {
  std::uint64_t n = 0;
  // Widened before the subtraction, because a range over all 32-bit values has 2^32 members and
  // would count as 0 in 32 bits.
  for (const Range& r : ranges_) n += std::uint64_t{r.last} - r.first + 1;
  return n;
}

// The array mixes two forms, a first CID with a list of widths and a first and last CID with one
// width. [1 [500 600] 10 20 1000] gives CID 1 the width 500, CID 2 the width 600 and CIDs 10 to 20
// the width 1000. Reading stops at the first item fitting neither form, and what was read up to
// there is kept.
CidWidths read_cid_widths(QPDFObjectHandle w) {
  struct Range {
    std::uint64_t first, last;
    double width;
  };
  std::vector<Range> ranges;
  CidWidths out;
  try {
    if (!w.isArray()) return out;
    const int n = w.getArrayNItems();
    std::uint64_t codes = 0;
    int i = 0;
    while (i + 1 < n && codes < limits::kMaxCidWidthAssignments && ranges.size() < limits::kMaxCidWidthEntries) {
      QPDFObjectHandle first = w.getArrayItem(i);
      if (!first.isNumber()) break;
      const double fc = first.getNumericValue();
      // Written as a negation so that NaN is refused too, before the cast to an integer.
      if (!(fc >= 0 && fc < 4294967296.0)) break;
      const auto c = static_cast<std::uint64_t>(fc);
      QPDFObjectHandle next = w.getArrayItem(i + 1);
      if (next.isArray()) {
        const int m = next.getArrayNItems();
        std::uint64_t cid = c;
        // An item that is not a number still uses up its CID, so the widths after it keep their
        // places.
        for (int k = 0; k < m && cid <= 0xFFFFFFFFu && ranges.size() < limits::kMaxCidWidthEntries; ++k, ++cid, ++codes) {
          QPDFObjectHandle v = next.getArrayItem(k);
          if (v.isNumber()) ranges.push_back({cid, cid, v.getNumericValue()});
        }
        i += 2;
      } else if (i + 2 < n && next.isNumber() && w.getArrayItem(i + 2).isNumber()) {
        // Clamped to the largest CID first, so that the cast below fits. A range whose last CID is
        // below its first adds nothing, but its three items are still consumed.
        const double last = std::min(next.getNumericValue(), 4294967295.0);
        if (last >= fc) {
          const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(last) - c + 1, limits::kMaxCodesPerRange);
          ranges.push_back({c, c + count - 1, w.getArrayItem(i + 2).getNumericValue()});
          codes += count;
        }
        i += 3;
      } else {
        break;
      }
    }
  } catch (const std::exception&) {
  }
  // A stable sort leaves entries with equal starts in the order of the array, which the loop below
  // needs to let the later one hold.
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  // Kept as ranges: a font giving all its CIDs one width in one entry holds one range, not a
  // width per CID. At most kMaxCidWidthEntries CIDs get a width.
  std::uint64_t given = 0;
  for (std::size_t k = 0; k < ranges.size() && given < limits::kMaxCidWidthEntries; ++k) {
    std::uint64_t end = ranges[k].last;
    if (k + 1 < ranges.size() && ranges[k + 1].first <= end) {
      if (ranges[k + 1].first == ranges[k].first) continue;  // the later of equal starts holds
      // Ends the range just before the next one starts, which gives range_of its disjoint ranges:
      // 1-10 followed by 8-12 is stored as 1-7 and 8-12.
      end = ranges[k + 1].first - 1;
    }
    // Shortens the range that would exceed the limit to the CIDs still allowed. The loop condition
    // leaves at least one, so end does not fall below the start.
    end = std::min<std::uint64_t>(end, ranges[k].first + (limits::kMaxCidWidthEntries - given) - 1);
    out.ranges_.push_back({static_cast<std::uint32_t>(ranges[k].first), static_cast<std::uint32_t>(end), ranges[k].width});
    given += end - ranges[k].first + 1;
  }
  return out;
}

// Takes the defaults from /DW2 and the exceptions for single CIDs from /W2. Where an entry is
// absent or has the wrong type, the values VerticalMetrics starts with remain.
VerticalMetrics read_vertical_metrics(QPDFObjectHandle descendant) {
  VerticalMetrics vm;
  try {
    if (!descendant.isDictionary()) return vm;
    auto number = [](QPDFObjectHandle h, double fallback) {
      return h.isNumber() && std::isfinite(h.getNumericValue()) ? h.getNumericValue() : fallback;
    };
    QPDFObjectHandle dw2 = descendant.getKey("/DW2");
    // Both items must be numbers, or neither default is replaced.
    if (dw2.isArray() && dw2.getArrayNItems() == 2 && dw2.getArrayItem(0).isNumber() && dw2.getArrayItem(1).isNumber()) {
      vm.default_vy = number(dw2.getArrayItem(0), vm.default_vy);
      vm.default_w1y = number(dw2.getArrayItem(1), vm.default_w1y);
    }
    QPDFObjectHandle w2 = descendant.getKey("/W2");
    if (!w2.isArray()) return vm;
    const int n = w2.getArrayNItems();
    std::uint64_t steps = 0;
    int j = 0;
    while (j < n && vm.cids.size() < limits::kMaxCidWidthEntries && steps < limits::kMaxCidWidthAssignments) {
      QPDFObjectHandle c0 = w2.getArrayItem(j);
      const double first = number(c0, -1);
      // An item that is not a number was turned into -1 and ends the reading here.
      if (!(first >= 0 && first <= 4294967295.0)) break;
      const auto c = static_cast<std::uint32_t>(first);
      // A null object stands in for a missing item. It is neither array nor number, so the loop
      // ends in its last branch.
      QPDFObjectHandle next = j + 1 < n ? w2.getArrayItem(j + 1) : QPDFObjectHandle::newNull();
      if (next.isArray()) {
        const int m = next.getArrayNItems();
        std::uint64_t cid = c;
        // Each CID takes three numbers, and an incomplete group at the end is ignored: 120 [-1000
        // 500 880 -900 450 800] describes CIDs 120 and 121. An entry met later replaces an earlier
        // one for the same CID.
        for (int k = 0; k + 2 < m && cid <= 0xFFFFFFFFu; k += 3, ++cid, ++steps)
          vm.cids[static_cast<std::uint32_t>(cid)] = {number(next.getArrayItem(k), -1000),
                                                      number(next.getArrayItem(k + 1), 500),
                                                      number(next.getArrayItem(k + 2), 880)};
        j += 2;
      } else if (j + 4 < n && next.isNumber()) {
        const double last = std::min(number(next, -1), 4294967295.0);
        const VerticalMetrics::Entry e{number(w2.getArrayItem(j + 2), -1000), number(w2.getArrayItem(j + 3), 500),
                                       number(w2.getArrayItem(j + 4), 880)};
        // Counting in a double lets cid step past 4294967295 and end the loop, where a 32-bit
        // counter would wrap to 0.
        for (double cid = c; cid <= last && steps < limits::kMaxCodesPerRange; cid += 1, ++steps)
          vm.cids[static_cast<std::uint32_t>(cid)] = e;
        j += 5;
      } else {
        break;
      }
    }
  } catch (const std::exception&) {
  }
  return vm;
}

// Joins registry and ordering with a hyphen. The result is empty unless both are present as
// strings.
std::string cid_collection(QPDFObjectHandle descendant) {
  if (!descendant.isDictionary()) return {};
  QPDFObjectHandle info = descendant.getKey("/CIDSystemInfo");
  if (!info.isDictionary()) return {};
  QPDFObjectHandle reg = info.getKey("/Registry"), ord = info.getKey("/Ordering");
  if (!reg.isString() || !ord.isString()) return {};
  return reg.getStringValue() + "-" + ord.getStringValue();
}

}  // namespace pdft
