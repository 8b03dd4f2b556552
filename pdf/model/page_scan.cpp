#include "pdf/model/page_scan.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "pdf/model/limits.h"
#include "pdf/model/page_boxes.h"
#include "pdf/model/pdf_chars.h"
#include "pdf/model/res_scope.h"

namespace pdfm {

ScannedValues::const_iterator ScannedValues::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
  return it != entries_.end() && it->first == key ? it : entries_.end();
}

std::string_view ScannedValues::at(std::string_view key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("no such scanned key");
  return it->second;
}

std::string_view& ScannedValues::operator[](std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
  if (it == entries_.end() || it->first != key) it = entries_.emplace(it, std::string(key), std::string_view());
  return it->second;
}

bool ScannedValues::order_unique() {
  const auto before = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  // A page's few entries sort in place: a stable sort would take a buffer for them, page after page.
  if (entries_.size() <= kInsertionSorted) {
    for (size_t i = 1; i < entries_.size(); ++i) {
      for (size_t j = i; j > 0 && before(entries_[j], entries_[j - 1]); --j) std::swap(entries_[j], entries_[j - 1]);
    }
  } else {
    std::stable_sort(entries_.begin(), entries_.end(), before);
  }
  return std::adjacent_find(entries_.begin(), entries_.end(),
                            [](const Entry& a, const Entry& b) { return a.first == b.first; }) == entries_.end();
}

namespace {

// Nesting of arrays and dictionaries inside a scanned page dictionary; a page needs little.
constexpr int kMaxScanDepth = 16;
// Keys of nested dictionaries a thread keeps room for between objects.
constexpr size_t kKeptKeyRoom = 256;
// Levels of /Pages nodes walked before the tree is left to QPDF.
constexpr int kMaxTreeDepth = 256;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict reader of PDF object syntax: whatever it accepts, QPDF reads without a warning.
class Scanner {
 public:
  explicit Scanner(std::string_view text, size_t at = 0) : s_(text), at_(at) {}

  size_t at() const { return at_; }
  bool done() const { return at_ >= s_.size(); }

  void skip_space() {
    while (at_ < s_.size()) {
      if (is_pdf_space(s_[at_])) {
        ++at_;
      } else if (s_[at_] == '%') {
        while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
  }

  // A run of regular characters (a number, keyword or the text after a name's "/").
  std::string_view word() {
    const size_t from = at_;
    while (at_ < s_.size() && is_pdf_regular(s_[at_])) ++at_;
    return s_.substr(from, at_ - from);
  }

  bool unsigned_integer(long long* value) {
    const std::string_view w = word();
    if (w.empty() || w.size() > 10) return false;
    long long v = 0;
    for (char c : w) {
      if (!is_pdf_digit(c)) return false;
      v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
  }

  bool keyword(std::string_view expected) { return word() == expected; }

  // From here on, every reference read is also added to `refs` (null: none).
  void collect(std::vector<QPDFObjGen>* refs) { refs_ = refs; }

  // The next character, which a caller may step over; 0 at the end.
  char peek() const { return done() ? '\0' : s_[at_]; }
  void step() { ++at_; }
  void rewind(size_t at) { at_ = at; }

  // A name with its "/", #xx escapes decoded.
  bool name(std::string* out) {
    if (done() || s_[at_] != '/') return false;
    ++at_;
    const std::string_view w = word();
    out->assign("/");
    if (w.find('#') == std::string_view::npos) {
      out->append(w);
      return true;
    }
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '#') {
        out->push_back(w[i]);
        continue;
      }
      const int hi = i + 1 < w.size() ? hex_digit(w[i + 1]) : -1;
      const int lo = i + 2 < w.size() ? hex_digit(w[i + 2]) : -1;
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    }
    return true;
  }

  // A name as `name` accepts it, with nothing kept.
  bool skip_name() {
    if (done() || s_[at_] != '/') return false;
    ++at_;
    const std::string_view w = word();
    for (size_t i = w.find('#'); i != std::string_view::npos; i = w.find('#', i + 3)) {
      const int hi = i + 1 < w.size() ? hex_digit(w[i + 1]) : -1;
      const int lo = i + 2 < w.size() ? hex_digit(w[i + 2]) : -1;
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    }
    return true;
  }

  bool value(int depth) {
    if (depth > kMaxScanDepth || done()) return false;
    const char c = s_[at_];
    if (c == '/') return skip_name();
    if (c == '(') return literal_string();
    if (c == '<') {
      if (at_ + 1 < s_.size() && s_[at_ + 1] == '<') return dictionary(depth + 1, nullptr);
      return hex_string();
    }
    if (c == '[') return array(depth + 1);
    if (is_pdf_digit(c) || c == '+' || c == '-' || c == '.') return number_or_reference();
    const std::string_view w = word();
    return w == "true" || w == "false" || w == "null";
  }

  // "<< /Key value ... >>"; with `out`, the top-level entries are kept.
  bool dictionary(int depth, ScannedDict* out) {
    if (depth > kMaxScanDepth || s_.substr(at_, 2) != "<<") return false;
    at_ += 2;
    // A repeated key is refused: the kept entries tell one once ordered; a nested dictionary's
    // keys are stacked on the thread's room above those of the dictionaries around it, and
    // ordered at its end (a page's resources hold a few dictionaries of a few keys each, page
    // after page).
    if (out) out->values.clear();
    std::vector<std::string>& keys = nested_keys();
    const size_t first_key = keys.size();
    const auto drop_keys = [&keys, first_key] {
      keys.resize(first_key);
      // A dictionary of thousands of keys leaves no room that size behind it.
      if (first_key == 0 && keys.capacity() > kKeptKeyRoom) std::vector<std::string>().swap(keys);
    };
    for (;;) {
      skip_space();
      if (done()) return drop_keys(), false;
      if (s_.substr(at_, 2) == ">>") {
        at_ += 2;
        if (out) return out->values.order_unique();
        const auto from = keys.begin() + static_cast<std::ptrdiff_t>(first_key);
        std::sort(from, keys.end());
        const bool unique = std::adjacent_find(from, keys.end()) == keys.end();
        drop_keys();
        return unique;
      }
      std::string key;
      if (!name(&key)) return drop_keys(), false;
      skip_space();
      const size_t from = at_;
      if (!value(depth)) return drop_keys(), false;
      if (out) {
        out->values.append_unordered(std::move(key), s_.substr(from, at_ - from));
      } else {
        keys.push_back(std::move(key));
      }
    }
  }

 private:
  bool literal_string() {
    int open = 0;
    for (; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '\\') {
        ++at_;
      } else if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        ++at_;
        return true;
      }
    }
    return false;
  }

  bool hex_string() {
    for (++at_; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '>') {
        ++at_;
        return true;
      }
      if (hex_digit(c) < 0 && !is_pdf_space(c)) return false;
    }
    return false;
  }

  bool array(int depth) {
    ++at_;
    for (;;) {
      skip_space();
      if (done()) return false;
      if (s_[at_] == ']') {
        ++at_;
        return true;
      }
      if (!value(depth)) return false;
    }
  }

  static bool is_number(std::string_view w) {
    size_t i = (!w.empty() && (w[0] == '+' || w[0] == '-')) ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < w.size(); ++i) {
      if (is_pdf_digit(w[i])) {
        digits = true;
      } else if (w[i] == '.' && !dot) {
        dot = true;
      } else {
        return false;
      }
    }
    return digits;
  }

  // A number, or "n g R" when the number starts an indirect reference.
  bool number_or_reference() {
    const std::string_view first = word();
    if (!is_number(first)) return false;
    if (!std::all_of(first.begin(), first.end(), is_pdf_digit)) return true;
    const size_t after_first = at_;
    skip_space();
    long long generation = 0;
    if (!done() && is_pdf_digit(s_[at_]) && unsigned_integer(&generation)) {
      skip_space();
      if (!done() && s_[at_] == 'R' && (at_ + 1 == s_.size() || !is_pdf_regular(s_[at_ + 1]))) {
        ++at_;
        if (refs_) {
          long long number = 0;
          for (char c : first) number = number > INT32_MAX ? number : number * 10 + (c - '0');
          if (number <= 0 || number > INT32_MAX || generation > INT32_MAX) return false;
          refs_->emplace_back(static_cast<int>(number), static_cast<int>(generation));
        }
        return true;
      }
    }
    at_ = after_first;
    return true;
  }

  // One room a thread: a scanner is made for each object.
  static std::vector<std::string>& nested_keys() {
    thread_local std::vector<std::string> keys;
    return keys;
  }

  std::string_view s_;
  size_t at_;
  std::vector<QPDFObjGen>* refs_ = nullptr;
};

// "n g obj" of object `og`, and the space after it.
bool object_header(Scanner& s, QPDFObjGen og) {
  s.skip_space();
  long long number = 0, generation = 0;
  if (!s.unsigned_integer(&number) || number != og.getObj()) return false;
  s.skip_space();
  if (!s.unsigned_integer(&generation) || generation != og.getGen()) return false;
  s.skip_space();
  if (!s.keyword("obj")) return false;
  s.skip_space();
  return true;
}

// "n g R" and nothing else.
bool is_reference_text(std::string_view text) {
  Scanner s(text);
  long long number = 0, generation = 0;
  if (!s.unsigned_integer(&number)) return false;
  s.skip_space();
  if (!s.unsigned_integer(&generation)) return false;
  s.skip_space();
  if (!s.keyword("R")) return false;
  s.skip_space();
  return s.done() && number > 0;
}

// Values made of numbers, references, null and arrays of them only: no strings (which would
// need decrypting), names or dictionaries.
bool is_plain_value_text(std::string_view text) {
  return text.find_first_of("(<>/") == std::string_view::npos;
}

QPDFObjectHandle shared_scanned_value(QPDF& q, const ScannedDict& dict, const std::string& key,
                                      RecordReading* shared);

// A /Pages node's entry as QPDF's getKey reads it, from the node's text when the listing read it so.
// Handles are taken by reference and copied only where QPDF reads them: a long document's
// records read them by the thousand, and each copy counts a reference up and down.
QPDFObjectHandle node_key(QPDF& q, const QPDFObjectHandle& node, const std::string& key, RecordReading* shared) {
  if (shared && node.isIndirect()) {
    auto it = shared->nodes.find(node.getObjGen());
    if (it != shared->nodes.end()) return shared_scanned_value(q, it->second, key, shared);
  }
  return QPDFObjectHandle(node).getKey(key);
}

// isNull without parsing a node the listing read from its text.
bool is_null(const QPDFObjectHandle& h, RecordReading* shared) {
  if (shared && h.isIndirect() && shared->nodes.count(h.getObjGen())) return false;
  return QPDFObjectHandle(h).isNull();
}

// hasKey the same way: a key whose value is null counts as absent.
bool node_has_key(QPDF& q, const QPDFObjectHandle& node, const std::string& key, RecordReading* shared) {
  if (shared && node.isIndirect()) {
    auto it = shared->nodes.find(node.getObjGen());
    if (it != shared->nodes.end()) return it->second.has(key) && !is_null(node_key(q, node, key, shared), shared);
  }
  return QPDFObjectHandle(node).hasKey(key);
}

// The nearest ancestor's value of `key`, from `parent` up through /Parent, ending where the chain
// meets a node already read (`from`, the page, counts as read); `chain` receives the nodes met.
QPDFObjectHandle ancestors_value(QPDF& q, const std::string& key, const QPDFObjectHandle& parent, QPDFObjGen from,
                                 std::vector<QPDFObjGen>* chain, RecordReading* shared) {
  QPDFObjectHandle result = QPDFObjectHandle::newNull();
  std::set<QPDFObjGen> seen;
  QPDFObjGen node_og = from;
  QPDFObjectHandle node;
  bool node_has_parent = !is_null(parent, shared);
  QPDFObjectHandle node_parent = parent;
  while (node_has_parent) {
    seen.insert(node_og);
    node = node_parent;
    node_og = node.getObjGen();
    // The node that ends a loop too: a chain that comes back to the page names it.
    chain->push_back(node_og);
    if (seen.count(node_og)) break;
    result = node_key(q, node, key, shared);
    if (!result.isNull()) break;
    node_has_parent = node_has_key(q, node, "/Parent", shared);
    if (node_has_parent) node_parent = node_key(q, node, "/Parent", shared);
  }
  return result;
}

// getAttribute of QPDFPageObjectHelper for a page whose own entries were scanned: the page's
// value, else the nearest ancestor's through /Parent, ending where the chain loops.
QPDFObjectHandle inherited_value(QPDF& q, const ListedPage& page, const std::string& key, const QPDFObjectHandle& parent,
                                 RecordReading* shared) {
  // A key the page does not write is read from its parents without a null made for it first.
  const bool own = page.dict.values.find(key) != page.dict.values.end();
  QPDFObjectHandle result = own ? shared_scanned_value(q, page.dict, key, shared) : QPDFObjectHandle();
  if (own && !result.isNull()) return result;
  if (is_null(parent, shared)) return own ? result : QPDFObjectHandle::newNull();
  const QPDFObjGen page_og = page.handle.getObjGen();
  std::vector<QPDFObjGen> chain;
  if (!shared || !parent.isIndirect()) return ancestors_value(q, key, parent, page_og, &chain, shared);
  const QPDFObjGen parent_og = parent.getObjGen();
  RecordReading::LastInherited* last = nullptr;
  for (RecordReading::LastInherited& l : shared->last_inherited) {
    if (l.key == key || l.key.empty()) {
      last = &l;
      break;
    }
  }
  std::map<std::pair<QPDFObjGen, std::string>, RecordReading::Inherited>::iterator it;
  if (last && last->key == key && last->parent == parent_og) {
    it = last->at;
  } else {
    const auto at = std::make_pair(parent_og, key);
    it = shared->inherited.find(at);
    if (it == shared->inherited.end()) {
      QPDFObjectHandle value = ancestors_value(q, key, parent, page_og, &chain, shared);
      // A chain that comes back to this page reads otherwise from its other pages.
      if (std::find(chain.begin(), chain.end(), page_og) != chain.end()) return value;
      it = shared->inherited.emplace(at, RecordReading::Inherited{value, std::move(chain)}).first;
    }
    if (last) *last = RecordReading::LastInherited{key, parent_og, it};
  }
  if (std::find(it->second.chain.begin(), it->second.chain.end(), page_og) != it->second.chain.end()) {
    chain.clear();
    return ancestors_value(q, key, parent, page_og, &chain, shared);
  }
  return it->second.value;
}

// What collect_resources_from reads of /Resources from `parent` up, read once per parent.
std::shared_ptr<const std::vector<QPDFObjectHandle>> ancestors_resources(QPDF& q, const QPDFObjectHandle& parent,
                                                                       RecordReading* shared) {
  auto& kept = shared->resources[parent.getObjGen()];
  if (kept) return kept;
  auto chain = std::make_shared<std::vector<QPDFObjectHandle>>();
  QPDFObjectHandle node = parent;
  for (int level = 1; level < kMaxParentDepth; ++level) {
    const bool scanned = node.isIndirect() && shared->nodes.count(node.getObjGen()) > 0;
    if (!scanned && !node.isDictionary()) break;
    chain->push_back(node_key(q, node, "/Resources", shared));
    node = node_key(q, node, "/Parent", shared);
  }
  kept = std::move(chain);
  return kept;
}

// "n g obj", a dictionary, then `after`; `in_place` reads the entries straight into `out`, which
// holds whatever was read when it fails.
bool scan_object(std::string_view bytes, size_t offset, QPDFObjGen og, std::string_view after, ScannedDict* out,
                 bool in_place = false);

struct TreeWalk {
  QPDF& q;
  std::string_view bytes;
  const XrefTable& table;
  size_t scan_bytes;
  size_t base;                     // of the offsets in the bytes
  std::vector<long long> offsets;  // of the objects written outside object streams, ascending
  std::set<QPDFObjGen> visited;
  std::vector<ListedPage>& out;
  RecordReading* reading;  // receives the nodes read from their text; may be null
  ScannedDict scratch;  // a scanned page's entries, read into the same room page after page
  size_t table_hint = 0, offset_hint = 0;  // where written_size looks first

  // Bytes from the object's offset to the next object's: 0 unless written outside object streams.
  // Kids are most often listed in the order they are written: the entry after the one found last
  // is tried first, and the offset after it.
  size_t written_size(QPDFObjGen og, long long* offset) {
    XrefTable::const_iterator it = table.end();
    if (table_hint < table.size() && (table.begin() + static_cast<std::ptrdiff_t>(table_hint))->first == og)
      it = table.begin() + static_cast<std::ptrdiff_t>(table_hint);
    else
      it = table.find(og);
    if (it == table.end()) return 0;
    table_hint = static_cast<size_t>(it - table.begin()) + 1;
    if (it->second.getType() != 1) return 0;
    const long long at = it->second.getOffset();
    const long long size = static_cast<long long>(bytes.size() - base);
    if (at <= 0 || at >= size) return 0;
    std::vector<long long>::const_iterator next;
    if (offset_hint < offsets.size() && offsets[offset_hint] > at && (offset_hint == 0 || offsets[offset_hint - 1] <= at))
      next = offsets.begin() + static_cast<std::ptrdiff_t>(offset_hint);
    else
      next = std::upper_bound(offsets.begin(), offsets.end(), at);
    offset_hint = static_cast<size_t>(next - offsets.begin()) + 1;
    const long long end = next == offsets.end() ? size : std::min(*next, size);
    *offset = at + static_cast<long long>(base);
    return static_cast<size_t>(end - at);
  }

  // Lists a long page from its scanned entries; false when it is to be parsed after all (its
  // text is not plain enough, or it is no ordinary page: the parsed reading then decides).
  bool scanned_leaf(const QPDFObjectHandle& kid, long long offset, size_t written) {
    ListedPage page;
    page.handle = kid;
    page.scanned = true;
    page.written_bytes = written;
    const QPDFObjGen og = kid.getObjGen();
    if (!scan_object(bytes, static_cast<size_t>(offset), og, "endobj", &scratch, true)) return false;
    // The entries the listing reads, found in one pass over the page's (in key order).
    const ScannedValues::Entry *type = nullptr, *media = nullptr, *crop = nullptr, *rotate = nullptr,
                               *parent = nullptr, *resources = nullptr;
    for (const ScannedValues::Entry& e : scratch.values) {
      const std::string& key = e.first;
      if (key == "/Kids") return false;
      if (key == "/Type") type = &e;
      else if (key == "/MediaBox") media = &e;
      else if (key == "/CropBox") crop = &e;
      else if (key == "/Rotate") rotate = &e;
      else if (key == "/Parent") parent = &e;
      else if (key == "/Resources") resources = &e;
    }
    if (!type) return false;
    Scanner type_text(type->second);
    std::string type_name;
    if (!type_text.name(&type_name) || type_name != "/Page" || !type_text.done()) return false;
    for (const ScannedValues::Entry* e : {media, crop, rotate, parent}) {
      if (e && !is_plain_value_text(e->second)) return false;
    }
    if (parent && parent->second != "null" && !is_reference_text(parent->second)) return false;
    // A direct resource dictionary read from its text equals the parsed one, unless its strings
    // are encrypted.
    if (resources && !is_reference_text(resources->second) &&
        (q.isEncrypted() || resources->second.substr(0, 2) != "<<")) {
      return false;
    }
    // The record reads these alone: a listing of many pages keeps no more of each, taken in key
    // order.
    ScannedDict kept;
    const ScannedValues::Entry* const read[] = {crop, media, parent, resources, rotate};
    size_t n = 0;
    for (const ScannedValues::Entry* e : read) n += e ? 1 : 0;
    kept.values.reserve(n);
    for (const ScannedValues::Entry* e : read) {
      if (e) kept.values.append_unordered(e->first, e->second);
    }
    kept.values.order_unique();
    page.dict = std::move(kept);
    out.push_back(std::move(page));
    return true;
  }

  // A /Pages node read from its text where it is written plainly, /Type /Pages and /Kids an
  // array of references ("n g R", as QPDF's parser makes them): QPDF's parse of a node of
  // thousands of kids costs more than listing them. False to read the node through QPDF.
  bool scanned_node(QPDFObjectHandle cur, ScannedDict* dict, std::vector<QPDFObjectHandle>* kids) {
    // An encrypted file's strings are decrypted by QPDF's parse alone.
    if (!cur.isIndirect() || q.isEncrypted()) return false;
    long long offset = 0;
    if (written_size(cur.getObjGen(), &offset) == 0 ||
        !scan_object(bytes, static_cast<size_t>(offset), cur.getObjGen(), "endobj", dict, true))
      return false;
    auto type = dict->values.find("/Type");
    auto list = dict->values.find("/Kids");
    if (type == dict->values.end() || list == dict->values.end()) return false;
    Scanner type_text(type->second);
    std::string type_name;
    if (!type_text.name(&type_name) || type_name != "/Pages" || !type_text.done()) return false;
    Scanner k(list->second);
    if (k.peek() != '[') return false;
    k.step();
    kids->clear();
    for (;;) {
      k.skip_space();
      if (k.done()) return false;
      if (k.peek() == ']') {
        k.step();
        k.skip_space();
        return k.done();
      }
      long long number = 0, generation = 0;
      if (!k.unsigned_integer(&number)) return false;
      k.skip_space();
      if (!k.unsigned_integer(&generation)) return false;
      k.skip_space();
      if (!k.keyword("R") || number <= 0 || number > INT32_MAX || generation > INT32_MAX) return false;
      kids->push_back(q.getObjectByID(static_cast<int>(number), static_cast<int>(generation)));
    }
  }

  // `read`, when given, holds the node's entries and kids as scanned_node read them already
  // (the root's, read first for its count): a node of many kids is not read twice.
  bool node(QPDFObjectHandle cur, int depth, ScannedDict* read = nullptr, std::vector<QPDFObjectHandle>* read_kids = nullptr) {
    if (depth > kMaxTreeDepth || !visited.insert(cur.getObjGen()).second) return false;
    std::vector<QPDFObjectHandle> listed_kids;
    ScannedDict dict;
    if (read && read_kids) {
      listed_kids = std::move(*read_kids);
      if (reading) reading->nodes[cur.getObjGen()] = std::move(*read);
    } else if (scanned_node(cur, &dict, &listed_kids)) {
      if (reading) reading->nodes[cur.getObjGen()] = std::move(dict);
    } else {
      if (!cur.isDictionaryOfType("/Pages")) return false;
      QPDFObjectHandle kids = cur.getKey("/Kids");
      if (!kids.isArray()) return false;
      listed_kids = kids.getArrayAsVector();
    }
    const size_t n = listed_kids.size();
    for (size_t i = 0; i < n; ++i) {
      QPDFObjectHandle& kid = listed_kids[i];
      if (!kid.isIndirect()) return false;
      long long offset = 0;
      const size_t size = written_size(kid.getObjGen(), &offset);
      if (size > 0 && size >= scan_bytes && scanned_leaf(kid, offset, size)) continue;
      if (!kid.isDictionary()) return false;
      if (kid.hasKey("/Kids")) {
        if (!node(kid, depth + 1)) return false;
        continue;
      }
      if (!kid.isDictionaryOfType("/Page")) return false;
      ListedPage page;
      page.handle = kid;
      out.push_back(std::move(page));
    }
    return true;
  }
};

}  // namespace

namespace {

// Digits QPDF reads as a 64-bit integer with room to spare; longer ones go through its parser.
constexpr size_t kPlainIntegerDigits = 15;

// One item of a plain value (below): a number, "n g R", null, or (at the top) an array of them.
bool plain_item(QPDF& q, Scanner& s, int depth, QPDFObjectHandle* out) {
  if (s.peek() == '[') {
    if (depth > 0) return false;
    s.step();
    std::vector<QPDFObjectHandle> items;
    for (;;) {
      s.skip_space();
      if (s.done()) return false;
      if (s.peek() == ']') {
        s.step();
        *out = QPDFObjectHandle::newArray(items);
        return true;
      }
      QPDFObjectHandle item;
      if (!plain_item(q, s, depth + 1, &item)) return false;
      items.push_back(std::move(item));
    }
  }
  const std::string_view w = s.word();
  if (w == "null") {
    *out = QPDFObjectHandle::newNull();
    return true;
  }
  const size_t sign = !w.empty() && (w[0] == '+' || w[0] == '-') ? 1 : 0;
  const std::string_view digits = w.substr(sign);
  const size_t dot = digits.find('.');
  if (digits.empty() || digits.size() > kPlainIntegerDigits || digits == "." ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return is_pdf_digit(c) || c == '.'; }) ||
      (dot != std::string_view::npos && digits.find('.', dot + 1) != std::string_view::npos))
    return false;
  if (dot != std::string_view::npos) {
    // QPDF keeps a real as its text, and reads its value from it.
    *out = QPDFObjectHandle::newReal(std::string(w));
    return true;
  }
  long long value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (sign == 0 && value > 0 && value <= INT32_MAX) {
    // "n g R": the reference QPDF's parser makes, through the same lookup.
    const size_t after = s.at();
    s.skip_space();
    long long generation = 0;
    if (is_pdf_digit(s.peek()) && s.unsigned_integer(&generation)) {
      s.skip_space();
      if (s.peek() == 'R' && s.keyword("R")) {
        if (generation > INT32_MAX) return false;
        *out = q.getObjectByID(static_cast<int>(value), static_cast<int>(generation));
        return true;
      }
    }
    s.rewind(after);
  }
  *out = QPDFObjectHandle::newInteger(w[0] == '-' ? -value : value);
  return true;
}

// A scanned value made only of numbers, references and null, and arrays of them (a page's boxes,
// rotation and parent, most often), read without QPDF's parser, which would cost the opening of
// a long document more than everything else its page records read. False for anything else.
bool plain_value(QPDF& q, std::string_view text, QPDFObjectHandle* out) {
  Scanner s(text);
  s.skip_space();
  if (s.done() || !plain_item(q, s, 0, out)) return false;
  s.skip_space();
  return s.done();
}

// "n g R" as the reference QPDF's parser makes of it; false for any other text.
bool reference_value(QPDF& q, std::string_view text, QPDFObjectHandle* out) {
  if (!is_reference_text(text)) return false;
  Scanner s(text);
  long long number = 0, generation = 0;
  s.unsigned_integer(&number);
  s.skip_space();
  s.unsigned_integer(&generation);
  if (number > INT32_MAX || generation > INT32_MAX) return false;
  *out = q.getObjectByID(static_cast<int>(number), static_cast<int>(generation));
  return true;
}

// A page's direct resource dictionary as far as its records read it (the categories of named
// resources), from its text: each category a reference, or a dictionary of references. The
// categories QPDF would parse otherwise, and the other keys go unread. False for anything
// else, which QPDF then parses.
bool plain_resources(QPDF& q, std::string_view text, QPDFObjectHandle* out) {
  Scanner s(text);
  ScannedDict res;
  if (!s.dictionary(1, &res)) return false;
  s.skip_space();
  if (!s.done()) return false;
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  for (const char* category : pdfi::kResourceCategories) {
    auto it = res.values.find(category);
    if (it == res.values.end()) continue;
    QPDFObjectHandle value;
    if (!reference_value(q, it->second, &value)) {
      Scanner sub_text(it->second);
      ScannedDict sub;
      if (!sub_text.dictionary(1, &sub)) return false;
      std::map<std::string, QPDFObjectHandle> named;
      for (const auto& [name, ref] : sub.values)
        if (!reference_value(q, ref, &named[name])) return false;
      value = QPDFObjectHandle::newDictionary(named);
    }
    dict.replaceKey(category, value);
  }
  *out = dict;
  return true;
}

// Texts at most this long are read once per listing.
constexpr size_t kSharedTextMax = 64;

}  // namespace

QPDFObjectHandle scanned_value(QPDF& q, const ScannedDict& dict, const std::string& key) {
  auto it = dict.values.find(key);
  if (it == dict.values.end()) return QPDFObjectHandle::newNull();
  if (QPDFObjectHandle plain; plain_value(q, it->second, &plain)) return plain;
  // QPDF reads a reference only inside an array or dictionary.
  QPDFObjectHandle wrapped = QPDFObjectHandle::parse(&q, "[ " + std::string(it->second) + " ]", "scanned " + key);
  return wrapped.getArrayNItems() == 1 ? wrapped.getArrayItem(0) : QPDFObjectHandle::newNull();
}

namespace {

// scanned_value, a plain short text read once per listing: the objects QPDF makes of it are only
// read, never kept by a record or changed.
QPDFObjectHandle shared_scanned_value(QPDF& q, const ScannedDict& dict, const std::string& key,
                                      RecordReading* shared) {
  auto text = dict.values.find(key);
  if (!shared || text == dict.values.end() || text->second.size() > kSharedTextMax ||
      !is_plain_value_text(text->second))
    return scanned_value(q, dict, key);
  auto it = shared->plain.find(text->second);
  if (it != shared->plain.end()) return it->second;
  QPDFObjectHandle value = scanned_value(q, dict, key);
  shared->plain.emplace(text->second, value);
  return value;
}

}  // namespace

bool locate_single_xref_section(std::string_view b, SingleXrefSection* out) {
  // A reader looks for the last "startxref" near the end.
  constexpr size_t kTail = 1024;
  constexpr long long kMaxEntries = 8'000'000;
  const size_t found = b.rfind("startxref");
  if (found == std::string_view::npos || b.size() - found > kTail) return false;
  Scanner tail(b, found + 9);
  tail.skip_space();
  long long start = 0;
  if (!tail.unsigned_integer(&start)) return false;
  const size_t base = offset_base(b);
  if (start <= 0 || static_cast<unsigned long long>(start) >= b.size() - base) return false;
  size_t at = base + static_cast<size_t>(start);
  auto line_end = [&](size_t* p) {
    while (*p < b.size() && (b[*p] == ' ' || b[*p] == '\t')) ++*p;
    if (*p < b.size() && b[*p] == '\r') ++*p;
    else if (*p < b.size() && b[*p] == '\n') return ++*p, true;
    else return false;
    if (*p < b.size() && b[*p] == '\n') ++*p;
    return true;
  };
  if (b.substr(at, 4) != "xref") return false;
  at += 4;
  if (!line_end(&at) || b.substr(at, 2) != "0 ") return false;
  Scanner head(b, at + 2);
  long long count = 0;
  if (!head.unsigned_integer(&count) || count < 1 || count > kMaxEntries) return false;
  at = head.at();
  if (!line_end(&at) || b.size() - at < static_cast<size_t>(count) * SingleXrefSection::kEntry) return false;
  const size_t entries = at;
  Scanner trailer(b, at + static_cast<size_t>(count) * SingleXrefSection::kEntry);
  trailer.skip_space();
  if (!trailer.keyword("trailer")) return false;
  trailer.skip_space();
  ScannedDict dict;
  if (!trailer.dictionary(1, &dict) || dict.has("/Prev") || dict.has("/XRefStm")) return false;
  auto size = dict.values.find("/Size");
  long long declared = 0;
  Scanner size_text(size == dict.values.end() ? std::string_view() : size->second);
  if (!size_text.unsigned_integer(&declared) || !size_text.done() || declared != count) return false;
  out->entries = entries;
  out->count = count;
  out->trailer = std::move(dict);
  return true;
}

int single_xref_entry(std::string_view b, const SingleXrefSection& section, long long number, XrefTable::Entry* out) {
  if (number < 0 || number >= section.count) return -1;
  const char* e = b.data() + section.entries + static_cast<size_t>(number) * SingleXrefSection::kEntry;
  long long offset = 0, generation = 0;
  for (int k = 0; k < 10; ++k) {
    if (!is_pdf_digit(e[k])) return -1;
    offset = offset * 10 + (e[k] - '0');
  }
  for (int k = 11; k < 16; ++k) {
    if (!is_pdf_digit(e[k])) return -1;
    generation = generation * 10 + (e[k] - '0');
  }
  const bool eol = (e[18] == ' ' && (e[19] == '\n' || e[19] == '\r')) || (e[18] == '\r' && e[19] == '\n');
  if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !eol || generation > 65535) return -1;
  if (e[17] == 'f') return 0;
  if (number == 0 || offset == 0) return -1;
  *out = XrefTable::Entry(QPDFObjGen(static_cast<int>(number), static_cast<int>(generation)),
                          QPDFXRefEntry(1, static_cast<qpdf_offset_t>(offset), static_cast<int>(generation)));
  return 1;
}

bool read_single_xref_section(std::string_view b, XrefTable* out) {
  SingleXrefSection section;
  if (!locate_single_xref_section(b, &section)) return false;
  std::vector<XrefTable::Entry> entries;
  entries.reserve(static_cast<size_t>(section.count));
  XrefTable::Entry entry;
  for (long long i = 0; i < section.count; ++i) {
    const int read = single_xref_entry(b, section, i, &entry);
    if (read < 0) return false;
    if (read > 0) entries.push_back(entry);
  }
  *out = XrefTable(std::move(entries));
  return true;
}

bool scan_any_object(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedObject* out) {
  if (offset >= bytes.size()) return false;
  out->dictionary = out->stream = false;
  out->dict.values.clear();
  out->references.clear();
  Scanner s(bytes, offset);
  if (!object_header(s, og)) return false;
  s.collect(&out->references);
  out->dictionary = bytes.substr(s.at(), 2) == "<<";
  if (!(out->dictionary ? s.dictionary(1, &out->dict) : s.value(0))) return false;
  s.collect(nullptr);
  s.skip_space();
  const std::string_view after = s.word();
  out->stream = out->dictionary && after == "stream";
  return out->stream || after == "endobj";
}

bool scanned_references(std::string_view value, std::vector<QPDFObjGen>* out) {
  Scanner s(value);
  s.collect(out);
  if (!s.value(0)) return false;
  s.skip_space();
  return s.done();
}

bool scan_file_dictionary(const Doc& doc, QPDFObjectHandle entry, ScannedDict* out) {
  // Overrides and imported pages hold objects the bytes do not.
  if (!doc.model.overrides.empty() || !entry.isInitialized() || !entry.isIndirect() ||
      entry.getOwningQPDF() != doc.qpdf.get())
    return false;
  size_t offset = 0;
  const QPDFObjGen og = entry.getObjGen();
  return doc.plain_object_offset(og, &offset) && scan_dictionary_object(doc.read_bytes(), offset, og, out);
}

size_t offset_base(std::string_view bytes) {
  const size_t header = bytes.find("%PDF-");
  return header != std::string::npos && header <= 1024 ? header : 0;
}

namespace {

// `after` is "endobj", or "stream" for a stream's dictionary.
bool scan_object(std::string_view bytes, size_t offset, QPDFObjGen og, std::string_view after, ScannedDict* out,
                 bool in_place) {
  if (offset >= bytes.size()) return false;
  Scanner s(bytes, offset);
  if (!object_header(s, og)) return false;
  ScannedDict local;
  ScannedDict& dict = in_place ? *out : local;
  if (!s.dictionary(1, &dict)) return false;
  s.skip_space();
  if (!s.keyword(after)) return false;
  if (!in_place) *out = std::move(local);
  return true;
}

}  // namespace

bool scan_dictionary_object(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedDict* out) {
  return scan_object(bytes, offset, og, "endobj", out);
}

bool scan_first_kid(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedFirstKid* out) {
  ScannedDict& dict = out->dict;
  if (!scan_object(bytes, offset, og, "endobj", &dict)) return false;
  auto type = dict.values.find("/Type");
  auto list = dict.values.find("/Kids");
  if (type == dict.values.end() || list == dict.values.end()) return false;
  Scanner type_text(type->second);
  std::string type_name;
  if (!type_text.name(&type_name) || type_name != "/Pages" || !type_text.done()) return false;
  Scanner k(list->second);
  if (k.peek() != '[') return false;
  k.step();
  k.skip_space();
  long long number = 0, generation = 0;
  if (!k.unsigned_integer(&number)) return false;
  k.skip_space();
  if (!k.unsigned_integer(&generation)) return false;
  k.skip_space();
  if (!k.keyword("R") || number <= 0 || number > INT32_MAX || generation > INT32_MAX) return false;
  out->first = QPDFObjGen(static_cast<int>(number), static_cast<int>(generation));
  out->count = -1;
  if (auto count = dict.values.find("/Count"); count != dict.values.end()) {
    Scanner count_text(count->second);
    long long n = 0;
    if (count_text.unsigned_integer(&n) && count_text.done()) out->count = n;
  }
  out->has_parent = dict.has("/Parent");
  return true;
}

bool scan_stream_dictionary(std::string_view bytes, size_t offset, QPDFObjGen og, ScannedDict* out) {
  return scan_object(bytes, offset, og, "stream", out);
}

bool list_pages_scanning_large(QPDF& q, std::string_view bytes, const XrefTable& table,
                               size_t scan_bytes, std::vector<ListedPage>* out, RecordReading* reading,
                               DocModel::OpenedRoot* root_read) {
  out->clear();
  if (root_read) *root_read = DocModel::OpenedRoot();
  if (reading) reading->nodes.clear();
  TreeWalk walk{q, bytes, table, scan_bytes, offset_base(bytes), {}, {}, *out, reading, {}, 0, 0};
  walk.offsets.reserve(table.size());
  for (const auto& [og, entry] : table) {
    if (entry.getType() == 1) walk.offsets.push_back(entry.getOffset());
  }
  // A file written in object order lists its offsets in order already.
  if (!std::is_sorted(walk.offsets.begin(), walk.offsets.end())) std::sort(walk.offsets.begin(), walk.offsets.end());
  QPDFObjectHandle pages = q.getRoot().getKey("/Pages");
  // The root read from its text is left unparsed, as the walk below leaves it.
  ScannedDict root;
  std::vector<QPDFObjectHandle> root_kids;
  long long count = 0;
  const bool root_scanned = walk.scanned_node(pages, &root, &root_kids);
  if (root_scanned) {
    if (root.has("/Parent")) return false;
    auto text = root.values.find("/Count");
    Scanner count_text(text == root.values.end() ? std::string_view() : text->second);
    if (!count_text.unsigned_integer(&count) || !count_text.done()) count = 0;
  } else {
    if (!pages.isDictionary() || pages.hasKey("/Parent") || !pages.hasKey("/Kids")) return false;
    // A count written elsewhere is not read: nothing else reads it, and reading it may warn.
    if (QPDFObjectHandle c = pages.getKey("/Count"); !c.isIndirect() && c.isInteger()) count = c.getIntValue();
  }
  // Room for the pages the root counts, which can be no more than the file's objects.
  if (count > 0) out->reserve(static_cast<size_t>(std::min<long long>(count, static_cast<long long>(table.size()))));
  DocModel::OpenedRoot read;
  if (root_scanned && root_read) {
    read.object = pages.getObjGen();
    read.kids = root_kids.size();
    for (const auto& [key, value] : root.values)
      if (key != "/Kids") read.entries.emplace_back(key, std::string(value));
  }
  // An empty listing is left to QPDF's, after which opening looks for pages to recover.
  const bool walked = root_scanned ? walk.node(pages, 0, &root, &root_kids) : walk.node(pages, 0);
  if (!walked || out->empty()) {
    out->clear();
    return false;
  }
  // A page listed twice is QPDF's to repair: told once the walk is over, without a set that
  // grows by a node per page.
  std::vector<QPDFObjGen> listed;
  listed.reserve(out->size());
  for (const ListedPage& page : *out) listed.push_back(page.handle.getObjGen());
  std::sort(listed.begin(), listed.end());
  if (std::adjacent_find(listed.begin(), listed.end()) != listed.end()) {
    out->clear();
    return false;
  }
  if (root_read) *root_read = std::move(read);
  return true;
}

namespace {

// Made once: each page's record reads them.
const std::string kRotateKey = "/Rotate", kMediaBoxKey = "/MediaBox", kCropBoxKey = "/CropBox",
                  kParentKey = "/Parent", kResourcesKey = "/Resources";

}  // namespace

void scanned_page_record(QPDF& q, ListedPage&& page, PageRec& rec, std::vector<std::string>* notes,
                         size_t page_index, RecordReading* shared, size_t read_later_below) {
  rec.object = page.handle.getObjGen();
  QPDFObjectHandle parent = shared_scanned_value(q, page.dict, kParentKey, shared);
  QPDFObjectHandle rotate = inherited_value(q, page, kRotateKey, parent, shared);
  QPDFObjectHandle media = inherited_value(q, page, kMediaBoxKey, parent, shared);
  QPDFObjectHandle crop = inherited_value(q, page, kCropBoxKey, parent, shared);
  RecordReading::Boxes* const last = shared ? &shared->boxes : nullptr;
  if (last && last->held && rotate.isSameObjectAs(last->rotate) && media.isSameObjectAs(last->media) &&
      crop.isSameObjectAs(last->crop)) {
    rec.rotation = last->rotation;
    rec.declared_rotation = last->declared_rotation;
    rec.width = last->width;
    rec.height = last->height;
    rec.media_box = last->media_box;
    rec.crop_box = last->crop_box;
    rec.has_crop_box = last->has_crop_box;
    rec.media_box_replaced = last->media_box_replaced;
    rec.crop_box_replaced = last->crop_box_replaced;
  } else {
    const size_t notes_before = notes ? notes->size() : 0;
    apply_page_boxes(rotate, media, crop, rec, notes, page_index);
    if (last) {
      last->held = !notes || notes->size() == notes_before;
      last->rotate = rotate;
      last->media = media;
      last->crop = crop;
      last->rotation = rec.rotation;
      last->declared_rotation = rec.declared_rotation;
      last->width = rec.width;
      last->height = rec.height;
      last->media_box = rec.media_box;
      last->crop_box = rec.crop_box;
      last->has_crop_box = rec.has_crop_box;
      last->media_box_replaced = rec.media_box_replaced;
      last->crop_box_replaced = rec.crop_box_replaced;
    }
  }
  if (page.written_bytes > 0 && page.written_bytes < read_later_below) {
    if (shared && parent.isIndirect()) {
      rec.resource_scope.defer_to_page(page.handle, ancestors_resources(q, parent, shared));
    } else {
      rec.resource_scope.defer_to_page(page.handle, parent);
    }
    rec.parent = std::move(parent);
    rec.handle = std::move(page.handle);
    return;
  }
  QPDFObjectHandle resources;
  auto text = page.dict.values.find("/Resources");
  if (text == page.dict.values.end() || !plain_resources(q, text->second, &resources))
    // A reference is the object QPDF holds for it, whichever page reads it: read once.
    resources = is_reference_text(text == page.dict.values.end() ? std::string_view() : text->second)
                    ? shared_scanned_value(q, page.dict, kResourcesKey, shared)
                    : scanned_value(q, page.dict, kResourcesKey);
  if (shared && parent.isIndirect()) {
    rec.resource_scope.defer(std::move(resources), ancestors_resources(q, parent, shared));
  } else {
    rec.resource_scope.defer(std::move(resources), parent);
  }
  rec.parent = std::move(parent);
  rec.handle = std::move(page.handle);
}

}  // namespace pdfm
