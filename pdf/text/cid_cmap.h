// Character-code to CID maps of composite fonts: the predefined ones by name (Identity-H and
// Identity-V built in, the rest read from Debian's poppler-data CMap files) and embedded CMap
// streams, with their code-space ranges so that a shown string splits into codes of one to
// four bytes. Also the CID-to-Unicode tables of the Adobe character collections, for fonts
// without a ToUnicode map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdft {

class CidCMap {
 public:
  std::string name;     // without slash; empty for an unnamed embedded stream
  bool vertical = false;  // writing mode 1
  bool identity = false;  // two-byte codes, CID = code

  // Next code of `s` from `pos`: its byte length (at least 1 while pos < s.size(), 0 at the
  // end), its value in *code and its CID in *cid (0 when the map gives none).
  std::size_t next(const std::string& s, std::size_t pos, std::uint32_t* code, std::uint32_t* cid) const;
  // CID of a code of `bytes` bytes; 0 when none.
  std::uint32_t cid_for(std::uint32_t code, int bytes) const;
  // Whether the map has any code space or mapping (identity maps always do).
  bool usable() const { return identity || !spaces_.empty() || !ranges_.empty(); }

  static CidCMap make_identity(bool vertical);

 private:
  friend class CidCMapBuilder;
  struct Space {
    int bytes = 1;
    std::uint8_t lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0};
  };
  struct Range {
    std::uint64_t lo = 0, hi = 0;  // key: bytes << 32 | code
    std::uint32_t cid = 0;
  };
  static std::uint32_t find(const std::vector<Range>& ranges, std::uint64_t key, bool* hit);

  std::vector<Space> spaces_;
  std::vector<Range> ranges_;   // ascending, disjoint
  std::vector<Range> notdefs_;  // ascending, disjoint
};

using CidCMapPtr = std::shared_ptr<const CidCMap>;

// CidCMap::next of `cmap`, or with no map two-byte codes whose CID is the code (a last odd
// byte a code of its own).
std::size_t next_cid_code(const CidCMap* cmap, const std::string& s, std::size_t pos, std::uint32_t* code,
                          std::uint32_t* cid);

// Parses CMap text; a usecmap names a predefined map (nesting is bounded). Never throws.
CidCMap parse_cid_cmap(const char* data, std::size_t length);
// A predefined CMap by name (no slash), loaded once per process; null when unknown.
CidCMapPtr predefined_cid_cmap(const std::string& name);
// The CMap of a Type 0 font's /Encoding (a name or an embedded stream); null when it cannot
// be read.
CidCMapPtr cid_cmap_for_encoding(QPDFObjectHandle encoding);

// Horizontal widths of a CID font's /W array by CID, thousandths of text space. Ranges are
// taken in order of their first CID, each ending where a later-starting one begins, as other
// readers look widths up (an outer range does not reach past a range nested in it). Sizes and
// work are bounded (text_limits.h); whatever is malformed ends the reading.
class CidWidths {
 public:
  // The width /W gives `cid`, or `fallback` when it gives none.
  double width_or(std::uint32_t cid, double fallback) const;
  bool has(std::uint32_t cid) const;
  bool empty() const { return ranges_.empty(); }
  // How many CIDs have a width, and the last of them (0 when none).
  std::uint64_t count() const;
  std::uint32_t last_cid() const { return ranges_.empty() ? 0 : ranges_.back().last; }

 private:
  friend CidWidths read_cid_widths(QPDFObjectHandle w);
  struct Range {
    std::uint32_t first, last;
    double width;
  };
  const Range* range_of(std::uint32_t cid) const;
  std::vector<Range> ranges_;  // ascending, disjoint
};
CidWidths read_cid_widths(QPDFObjectHandle w);

// Writing mode 1 metrics of a CID font (/DW2, /W2), in thousandths of text space: the
// vertical advance w1y and the position vector (vx, vy) from the horizontal origin to the
// vertical one; vx defaults to half the CID's horizontal width.
struct VerticalMetrics {
  struct Entry {
    double w1y, vx, vy;
  };
  double default_vy = 880, default_w1y = -1000;
  std::map<std::uint32_t, Entry> cids;

  // The metrics of a CID whose horizontal width is w0.
  Entry of(std::uint32_t cid, double w0) const {
    auto it = cids.find(cid);
    return it != cids.end() ? it->second : Entry{default_w1y, w0 / 2, default_vy};
  }
};
// Reads /DW2 and /W2 of a descendant font; whatever is malformed keeps the defaults.
VerticalMetrics read_vertical_metrics(QPDFObjectHandle descendant);

// UTF-8 text of a CID in an Adobe collection ("Adobe-Japan1", from the descendant font's
// CIDSystemInfo); empty when unknown. Tables are loaded once per process.
std::string collection_cid_text(const std::string& collection, std::uint32_t cid);
// "Registry-Ordering" of a descendant font's /CIDSystemInfo; empty when absent.
std::string cid_collection(QPDFObjectHandle descendant);

// Where the predefined CMap files (cMap/COLLECTION/NAME) and the CID-to-Unicode tables
// (cidToUnicode/COLLECTION) are found.
std::string cmap_resource_dir();

}  // namespace pdft
