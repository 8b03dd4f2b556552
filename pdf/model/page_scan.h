// Listing a file's pages without parsing its large page dictionaries. A page whose dictionary
// holds a long /Annots array (tens of thousands of references) costs QPDF tens of milliseconds
// and megabytes to parse, although its page record needs only its boxes, rotation, parent and
// resources. Such a dictionary is read here straight from the file's bytes; QPDF parses it when
// something first reads the page.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "pdf/model/doc.h"
#include "pdf/model/xref_table.h"

namespace pdfm {

// Keys to value texts, in key order, in one block: a long document's pages are scanned by the
// thousand, and a node per entry would cost them more than the scan itself.
class ScannedValues {
 public:
  using Entry = std::pair<std::string, std::string_view>;
  using const_iterator = std::vector<Entry>::const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(std::string_view key) const;
  size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
  // std::out_of_range for a key not held.
  std::string_view at(std::string_view key) const;
  std::string_view& operator[](std::string_view key);
  void clear() { entries_.clear(); }
  void reserve(size_t n) { entries_.reserve(n); }

  // Entries added unordered, then put in order: false (and the entries kept as they are) when
  // a key repeats.
  void append_unordered(std::string key, std::string_view value) {
    if (entries_.capacity() == 0) entries_.reserve(kFirstRoom);
    entries_.emplace_back(std::move(key), value);
  }
  bool order_unique();

 private:
  static constexpr size_t kFirstRoom = 8;  // a page's entries, most often
  static constexpr size_t kInsertionSorted = 16;
  std::vector<Entry> entries_;  // sorted by key, each key once
};

// The top-level entries of a dictionary object read from the bytes: each key (decoded, with
// its "/") and the text of its value.
struct ScannedDict {
  ScannedValues values;
  bool has(std::string_view key) const { return values.count(key) > 0; }
};

// The value of a scanned entry as QPDF would hold it (references resolve in `q`); the null
// object when absent.
QPDFObjectHandle scanned_value(QPDF& q, const ScannedDict& dict, const std::string& key);

// Where offset 0 of the cross-reference data lies in the bytes: at the header, which a reader
// finds within the first 1024 bytes.
size_t offset_base(std::string_view bytes);

// Reads object `og`, written at `offset` of `bytes` outside any object stream, as a
// dictionary. False for anything QPDF would read differently or warn about: another object
// header, a stream, malformed or unknown tokens, a repeated key, nesting deeper than a page
// needs, a missing "endobj".
bool scan_dictionary_object(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedDict* out);
// The values point into `bytes`: a temporary would leave them dangling.
bool scan_dictionary_object(std::string&& bytes, size_t offset, QPDFObjGen og, ScannedDict* out) = delete;
// The same for a stream object: its dictionary, up to the "stream" keyword (the data is not read).
bool scan_stream_dictionary(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedDict* out);
bool scan_stream_dictionary(std::string&& bytes, size_t offset, QPDFObjGen og, ScannedDict* out) = delete;

// File object `entry` read as a dictionary from the bytes QPDF reads, where the document holds it
// as the file writes it: no object of the document is re-authored, `entry` is a reference into
// its own QPDF, and it lies outside any object stream of a sound file. False when it is to be
// read through QPDF.
bool scan_file_dictionary(const Doc& doc, QPDFObjectHandle entry, ScannedDict* out);

// What the text of a /Pages node says of its first kid, read from object `og` at `offset` of
// `bytes` without parsing its /Kids (a long document's flat tree holds a reference per page
// there). False unless the object is a dictionary typed /Pages whose /Kids is a direct array
// that starts with a reference; `count` is -1 unless /Count is a direct integer. The entries'
// texts point into `bytes`.
struct ScannedFirstKid {
  ScannedDict dict;  // the node's entries
  QPDFObjGen first;
  long long count = -1;
  bool has_parent = false;
};
bool scan_first_kid(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedFirstKid* out);

// The cross-reference table of a file whose data is one classic section "xref 0 N" of N entries
// of twenty bytes, object 0 free and no other entry at offset 0, under a trailer whose /Size is
// N and that names no earlier section (/Prev) nor a stream (/XRefStm): what QPDF's table holds
// once it read such a file without a warning, read straight from the bytes (QPDF hands its own
// out only as a copy of its map, which costs a large file more than reading it again). False,
// and `out` untouched, for anything else.
bool read_single_xref_section(std::string_view bytes, XrefTable* out);

// Where such a section lies, without reading its entries: the first entry's place in the bytes,
// their count and the trailer's entries (texts into the bytes). False as read_single_xref_section
// is for anything but its entries.
struct SingleXrefSection {
  static constexpr size_t kEntry = 20;
  size_t entries = 0;
  long long count = 0;
  ScannedDict trailer;
};
bool locate_single_xref_section(std::string_view bytes, SingleXrefSection* out);
// Entry `number` of a located section, read alone: 1 and `out` for an object in use, 0 for a free
// entry, -1 for one read_single_xref_section refuses (or a number beyond the section).
int single_xref_entry(std::string_view bytes, const SingleXrefSection& section, long long number,
                      XrefTable::Entry* out);

// Object `og` written at `offset` of `bytes` outside any object stream, whatever its value, and
// every object its value names ("n g R"), in the order written; a stream's value is its
// dictionary up to "stream" (its data is not read), and `dict` holds a dictionary's entries.
// False for anything QPDF would read differently or warn about.
struct ScannedObject {
  bool dictionary = false;
  bool stream = false;
  ScannedDict dict;
  std::vector<QPDFObjGen> references;
};
bool scan_any_object(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedObject* out);
bool scan_any_object(std::string&& bytes, size_t offset, QPDFObjGen og, ScannedObject* out) = delete;
// The objects the text of one value names, as scan_any_object lists them; false unless the text
// is one value.
bool scanned_references(std::string_view value, std::vector<QPDFObjGen>* out);

// A page as listed: its handle (left unresolved when scanned) and, when scanned, its entries.
struct ListedPage {
  QPDFObjectHandle handle;
  bool scanned = false;
  ScannedDict dict;
  size_t written_bytes = 0;  // of the scanned object's text in the file
};

// What the page records of one listing share, read once for all of them: a value many pages
// write alike ("[ 0 0 612 792 ]"), and what a page inherits from its parent. The texts point
// into the listed bytes, which must outlive it.
struct RecordReading {
  std::map<std::string_view, QPDFObjectHandle, std::less<>> plain;
  struct Inherited {
    QPDFObjectHandle value;
    std::vector<QPDFObjGen> chain;  // the nodes read, from the parent up
  };
  std::map<std::pair<QPDFObjGen, std::string>, Inherited> inherited;
  // The entry of `inherited` each key found last, with the parent it was for: the pages of one
  // parent follow one another.
  struct LastInherited {
    std::string key;  // empty: not used yet
    QPDFObjGen parent;
    std::map<std::pair<QPDFObjGen, std::string>, Inherited>::iterator at;
  };
  LastInherited last_inherited[4];
  // The /Pages nodes the listing read from their text, which QPDF has not parsed.
  std::map<QPDFObjGen, ScannedDict> nodes;
  // What each parent's chain holds of /Resources, from the parent up.
  std::map<QPDFObjGen, std::shared_ptr<const std::vector<QPDFObjectHandle>>> resources;
  // The boxes and rotation the last record read from the same three objects (the pages of a
  // book most often read one media box, no crop box and no rotation): taken as they are. Only
  // boxes read without a note are kept, so that every page with a note has its own.
  struct Boxes {
    QPDFObjectHandle rotate, media, crop;
    bool held = false;
    int32_t rotation = 0, declared_rotation = 0;
    double width = 0, height = 0;
    Box media_box{}, crop_box{};
    bool has_crop_box = false, media_box_replaced = false, crop_box_replaced = false;
  } boxes;
};

// The pages of `q` in page-tree order, as QPDFPageDocumentHelper::getAllPages lists them, with
// page dictionaries of `scan_bytes` or more scanned. False when the tree holds anything
// getAllPages would repair or warn about (a loop, a direct or repeated page, a wrong /Type, a
// root that is not the tree's root): the caller then lists the pages with QPDF. A long page
// whose entries the record cannot take from its text is parsed.
// `root`, when given, receives the root as read from its text (left empty when it was parsed).
bool list_pages_scanning_large(QPDF& q, std::string_view bytes, const XrefTable& table,
                               size_t scan_bytes, std::vector<ListedPage>* out, RecordReading* reading = nullptr,
                               DocModel::OpenedRoot* root = nullptr);

// The page record of a scanned page (handle, object, boxes, rotation, resources), the same as
// reading the parsed dictionary with inheritance through /Parent. `shared`, when given, serves
// every page of one listing.
// The listed page's handle moves into the record: a long document's records would otherwise
// each count a reference up on one handle and down on its twin.
// The /Resources value of a page written in fewer than `read_later_below` bytes is not read now:
// the record reads it from the page's dictionary when first asked (a long document's every record
// would otherwise keep QPDF's objects for it, a dictionary made for the page or the object it
// names). A longer page's is read now, so that no first reading of the resources parses a long
// dictionary in one piece.
void scanned_page_record(QPDF& q, ListedPage&& page, PageRec& rec, std::vector<std::string>* notes,
                         size_t page_index, RecordReading* shared = nullptr, size_t read_later_below = 0);

}  // namespace pdfm
