// The first page of a long document without its page tree: the window's first frame needs
// page 1 drawn, and reading every page's place first takes a time that grows with the pages.
#include <qpdf/InputSource.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/model/doc.h"
#include "pdf/model/page_boxes.h"
#include "pdf/model/page_scan.h"
#include "pdf/model/xref_table.h"

namespace pdfm {

namespace {

// Deeper than any page tree a writer makes (a balanced tree of 2^31 pages with two kids a node
// is 31 deep); a deeper chain is left to the whole listing.
constexpr int kMaxQuickTreeDepth = 64;

bool has_type(QPDFObjectHandle dict, const char* name) {
  QPDFObjectHandle type = dict.getKey("/Type");
  return type.isName() && type.getName() == name;
}

// A /Pages node above page 1, nearest last, as the walk read it: from its text, or parsed.
struct Ancestor {
  QPDFObjectHandle node;
  bool scanned = false;
  ScannedDict dict;
};

// The first kid of /Pages node `node`, from its text when the table places it in the bytes (a
// long document's flat tree would have QPDF parse a reference per page), else through QPDF. For
// the root, also that it has no /Parent and counts at least `min_pages` pages. The null object
// when the node is no /Pages node with a first kid.
QPDFObjectHandle first_kid(QPDF& q, std::string_view bytes, const XrefTable& table, Ancestor& node, bool root,
                           long long min_pages, long long* count_out) {
  if (auto it = table.find(node.node.getObjGen()); it != table.end() && it->second.getType() == 1) {
    const long long at = it->second.getOffset();
    const size_t base = offset_base(bytes);
    ScannedFirstKid got;
    if (at > 0 && static_cast<unsigned long long>(at) < bytes.size() - base &&
        scan_first_kid(bytes, base + static_cast<size_t>(at), node.node.getObjGen(), &got)) {
      if (root && (got.has_parent || got.count < min_pages)) return QPDFObjectHandle();
      if (root) *count_out = got.count;
      node.scanned = true;
      node.dict = std::move(got.dict);
      return q.getObjectByID(got.first.getObj(), got.first.getGen());
    }
  }
  QPDFObjectHandle dict = node.node;
  if (!dict.isDictionary() || !has_type(dict, "/Pages")) return QPDFObjectHandle();
  if (root) {
    QPDFObjectHandle count = dict.getKey("/Count");
    if (dict.hasKey("/Parent") || !count.isInteger() || count.isIndirect() || count.getIntValue() < min_pages)
      return QPDFObjectHandle();
    *count_out = count.getIntValue();
  }
  QPDFObjectHandle kids = dict.getKey("/Kids");
  if (!kids.isArray() || kids.isIndirect() || kids.getArrayNItems() < 1) return QPDFObjectHandle();
  return kids.getArrayItem(0);
}

// Page 1 as the tree lists it, or the null object when the quick walk cannot tell; `above`
// receives the nodes from the root down to its parent.
QPDFObjectHandle first_page_of(QPDF& q, std::string_view bytes, const XrefTable& table, long long min_pages,
                               std::vector<Ancestor>* above, long long* count) {
  QPDFObjectHandle node = q.getRoot().getKey("/Pages");
  above->clear();
  for (int depth = 0; depth < kMaxQuickTreeDepth; ++depth) {
    if (!node.isIndirect()) return QPDFObjectHandle();
    const QPDFObjGen og = node.getObjGen();
    for (const Ancestor& a : *above)
      if (a.node.getObjGen() == og) return QPDFObjectHandle();
    Ancestor& here = above->emplace_back();
    here.node = node;
    QPDFObjectHandle kid = first_kid(q, bytes, table, here, depth == 0, min_pages, count);
    if (kid.isNull() || !kid.isIndirect() || !kid.isDictionary() || !kid.getKey("/Parent").isSameObjectAs(node))
      return QPDFObjectHandle();
    for (const Ancestor& a : *above)
      if (a.node.getObjGen() == kid.getObjGen()) return QPDFObjectHandle();
    if (has_type(kid, "/Page")) return kid;
    if (!has_type(kid, "/Pages")) return QPDFObjectHandle();
    node = kid;
  }
  return QPDFObjectHandle();
}

QPDFObjectHandle node_value(QPDF& q, Ancestor& a, const std::string& key) {
  if (!a.scanned) return a.node.getKey(key);
  return a.dict.has(key) ? scanned_value(q, a.dict, key) : QPDFObjectHandle::newNull();
}

// The page's own value of `key`, else the nearest ancestor's, as QPDF's inheritance reads it
// (a null value is none), without parsing the nodes read from their text.
QPDFObjectHandle inherited(QPDF& q, QPDFObjectHandle page, std::vector<Ancestor>& above, const std::string& key) {
  QPDFObjectHandle value = page.getKey(key);
  for (auto it = above.rbegin(); value.isNull() && it != above.rend(); ++it) value = node_value(q, *it, key);
  return value;
}

// Objects read for page 1 beyond which the file's whole table is read instead: a page drawn with
// more (thousands of annotations, say) is rare, and its drawing would dwarf the table anyway.
constexpr size_t kMaxFirstPageObjects = 4096;
// References waiting to be read, past which the walk gives up: a hostile array naming one object
// a million times would otherwise queue them all.
constexpr size_t kMaxFirstPageQueue = 65536;

bool is_type(const ScannedObject& object, std::string_view name) {
  auto type = object.dict.values.find("/Type");
  return object.dictionary && type != object.dict.values.end() && type->second == name;
}

// Page 1 and every object it may be drawn with, and nothing else: the catalog for its page tree
// and optional content, each node above page 1 without its other kids, then all that these name.
// QPDF reads a table of these alone, where the file's whole table costs a time that grows with
// its pages. False when the walk cannot be sure of it (anything it reads is not plainly written,
// it meets another page or node, or the objects grow past the bound): the whole table is read.
bool first_page_objects(std::string_view bytes, const SingleXrefSection& section, QPDFObjGen root,
                        std::vector<XrefTable::Entry>* out) {
  enum class Role { catalog, node, other };  // a node: the catalog's /Pages or a first kid below it
  std::deque<std::pair<QPDFObjGen, Role>> queue{{root, Role::catalog}};
  std::unordered_set<long long> held;
  const auto key = [](QPDFObjGen og) { return (static_cast<long long>(og.getObj()) << 32) | og.getGen(); };
  ScannedObject object;
  std::vector<QPDFObjGen> named;
  int nodes = 0;
  out->clear();
  while (!queue.empty()) {
    const auto [og, role] = queue.front();
    queue.pop_front();
    if (held.count(key(og))) {
      // A node met again is a loop, which the whole listing repairs.
      if (role == Role::node) return false;
      continue;
    }
    XrefTable::Entry entry;
    const int read = single_xref_entry(bytes, section, og.getObj(), &entry);
    if (read < 0) return false;
    // A reference to no object in use reads as null, here as in the whole table.
    if (read == 0 || entry.first != og) {
      if (role != Role::other) return false;
      continue;
    }
    if (out->size() >= kMaxFirstPageObjects) return false;
    const long long at = entry.second.getOffset();
    if (at <= 0 || static_cast<unsigned long long>(at) >= bytes.size()) return false;
    // A node's text is read once, without listing its kids: a long document's root names every
    // page.
    ScannedFirstKid first;
    const bool node = role == Role::node && scan_first_kid(bytes, static_cast<size_t>(at), og, &first);
    if (node) {
      object.dictionary = true;
      object.stream = false;
      object.dict = std::move(first.dict);
      object.references.clear();
    } else if (!scan_any_object(bytes, static_cast<size_t>(at), og, &object)) {
      return false;
    }
    held.insert(key(og));
    out->push_back(entry);
    named.clear();
    const auto name_entries = [&](std::initializer_list<std::string_view> keys, bool only) {
      for (const auto& [k, text] : object.dict.values) {
        const bool listed = std::find(keys.begin(), keys.end(), k) != keys.end();
        if (listed == only && !scanned_references(text, &named)) return false;
      }
      return true;
    };
    if (role == Role::other) {
      // Another page or node is reached only through the tree, whose other kids are left out.
      if (is_type(object, "/Page") || is_type(object, "/Pages")) return false;
      named = object.references;
    } else if (role == Role::catalog) {
      if (!object.dictionary || object.stream || !name_entries({"/OCProperties"}, true)) return false;
      auto pages = object.dict.values.find("/Pages");
      std::vector<QPDFObjGen> tree;
      if (pages == object.dict.values.end() || !scanned_references(pages->second, &tree) || tree.size() != 1)
        return false;
      queue.emplace_back(tree.front(), Role::node);
    } else if (node) {
      if (++nodes > kMaxQuickTreeDepth || !name_entries({"/Kids", "/Parent"}, false)) return false;
      queue.emplace_back(first.first, Role::node);
    } else if (is_type(object, "/Page")) {
      if (object.stream || !name_entries({"/Parent"}, false)) return false;
    } else {
      return false;
    }
    if (queue.size() + named.size() > kMaxFirstPageQueue) return false;
    for (QPDFObjGen n : named) queue.emplace_back(n, Role::other);
  }
  std::sort(out->begin(), out->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

// The file's bytes, then a cross-reference section of their own naming the objects given: QPDF
// reads the file through it as a file of those objects alone, at their places in the bytes.
class FirstPageInput : public InputSource {
 public:
  FirstPageInput(std::string_view bytes, const std::vector<XrefTable::Entry>& objects, QPDFObjGen root)
      : bytes_(bytes) {
    // A reader checks /Size against the highest object its table lists.
    const long long size = objects.empty() ? 1 : objects.back().first.getObj() + 1;
    char line[64];
    tail_ = "\nxref\n0 1\n0000000000 65535 f \n";
    for (const auto& [og, entry] : objects) {
      std::snprintf(line, sizeof line, "%d 1\n%010lld %05d n \n", og.getObj(), static_cast<long long>(entry.getOffset()),
                    og.getGen());
      tail_ += line;
    }
    std::snprintf(line, sizeof line, "trailer\n<< /Size %lld /Root %d %d R >>\n", size, root.getObj(), root.getGen());
    tail_ += line;
    std::snprintf(line, sizeof line, "startxref\n%zu\n%%%%EOF\n", bytes.size() + 1);
    tail_ += line;
  }

  qpdf_offset_t findAndSkipNextEOL() override {
    const qpdf_offset_t end = size();
    if (at_ >= end) {
      last_offset = end;
      return end;
    }
    while (at_ < end && !is_eol(at_)) ++at_;
    const qpdf_offset_t found = at_;
    while (at_ < end && is_eol(at_)) ++at_;
    return found;
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void seek(qpdf_offset_t offset, int whence) override {
    const qpdf_offset_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? at_ + offset : size() + offset;
    if (to < 0) throw std::runtime_error("seek before the start of the file");
    at_ = to;
  }
  void rewind() override { at_ = 0; }
  size_t read(char* buffer, size_t length) override {
    last_offset = at_;
    size_t done = 0;
    while (done < length && at_ < size()) {
      const bool head = static_cast<size_t>(at_) < bytes_.size();
      const std::string_view part = head ? bytes_ : std::string_view(tail_);
      const size_t from = static_cast<size_t>(at_) - (head ? 0 : bytes_.size());
      const size_t n = std::min(length - done, part.size() - from);
      std::memcpy(buffer + done, part.data() + from, n);
      done += n;
      at_ += static_cast<qpdf_offset_t>(n);
    }
    return done;
  }
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }

 private:
  qpdf_offset_t size() const { return static_cast<qpdf_offset_t>(bytes_.size() + tail_.size()); }
  bool is_eol(qpdf_offset_t at) const {
    const size_t i = static_cast<size_t>(at);
    const char c = i < bytes_.size() ? bytes_[i] : tail_[i - bytes_.size()];
    return c == '\r' || c == '\n';
  }

  std::string_view bytes_;
  std::string tail_;
  std::string name_ = "pdfm::Doc/first page";
  qpdf_offset_t at_ = 0;
};

// QPDF over page 1's objects alone, with `table` holding them; null when the file is not plainly
// one classic section whose page 1 the walk above is sure of.
std::unique_ptr<QPDF> first_page_reader(std::string_view bytes, XrefTable* table) {
  SingleXrefSection section;
  if (offset_base(bytes) != 0 || !locate_single_xref_section(bytes, &section) || section.trailer.has("/Encrypt"))
    return nullptr;
  auto root = section.trailer.values.find("/Root");
  std::vector<QPDFObjGen> named;
  if (root == section.trailer.values.end() || !scanned_references(root->second, &named) || named.size() != 1)
    return nullptr;
  std::vector<XrefTable::Entry> objects;
  if (!first_page_objects(bytes, section, named.front(), &objects)) return nullptr;
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  // Anything to repair is the whole table's to read.
  q->setAttemptRecovery(false);
  try {
    q->processInputSource(std::make_shared<FirstPageInput>(bytes, objects, named.front()));
  } catch (const std::exception&) {
    return nullptr;
  }
  if (q->anyWarnings()) return nullptr;
  *table = XrefTable(std::move(objects));
  return q;
}

void fail_quick(Doc& doc) {
  doc.model = DocModel();
  doc.qpdf.reset();
  doc.bytes.clear();
}

}  // namespace

bool Doc::open_first_page(velo::FileBytes new_bytes, long long min_pages) {
  serial = next_document_serial();
  first_page_tree_count = 0;
  first_page_objects_read = 0;
  model = DocModel();
  qpdf.reset();
  plain_offsets.clear();
  unpacked_bytes.clear();
  bytes = std::move(new_bytes);
  password.clear();
  try {
    // The table places the nodes in the bytes: page 1's objects alone where the walk is sure of
    // them, else a sound file's single section read from the bytes, any other file's QPDF's copy.
    XrefTable table;
    std::unique_ptr<QPDF> working = first_page_reader(bytes.view(), &table);
    first_page_objects_read = working ? table.size() : 0;
    if (!working) {
      working = new_reader_qpdf();
      working->processMemoryFile("pdfm::Doc", bytes.data(), bytes.size(), nullptr);
      if (working->isEncrypted() || working->anyWarnings()) {
        fail_quick(*this);
        return false;
      }
      if (!read_single_xref_section(bytes.view(), &table)) table = XrefTable(working->getXRefTable());
    }
    std::vector<Ancestor> above;
    long long count = 0;
    QPDFObjectHandle page = first_page_of(*working, bytes.view(), table, min_pages, &above, &count);
    if (page.isNull() || working->anyWarnings()) {
      fail_quick(*this);
      return false;
    }
    PageRec& rec = model.pages.emplace_back();
    rec.handle = page;
    rec.object = page.getObjGen();
    rec.parent = page.getKey("/Parent");
    apply_page_boxes(inherited(*working, page, above, "/Rotate"), inherited(*working, page, above, "/MediaBox"),
                     inherited(*working, page, above, "/CropBox"), rec, &model.notes, 0);
    // The ancestors' resources, nearest first, as the whole open hands them to a page.
    auto resources = std::make_shared<std::vector<QPDFObjectHandle>>();
    for (auto it = above.rbegin(); it != above.rend(); ++it)
      resources->push_back(node_value(*working, *it, "/Resources"));
    rec.resource_scope.defer(page.getKey("/Resources"), std::move(resources));
    model.page_order.push_back(0);
    // Anything QPDF had to mend on the way is the whole open's to judge.
    if (working->anyWarnings() || !model.notes.empty()) {
      fail_quick(*this);
      return false;
    }
    qpdf = std::move(working);
    first_page_tree_count = count;
  } catch (const std::exception&) {
    fail_quick(*this);
    return false;
  }
  return true;
}

}  // namespace pdfm
