#include "edit/save/validate.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "edit/save/dict_text.h"
#include "edit/save/node_text.h"
#include "edit/save/update_run.h"
#include "foundation/utf.h"
#include "pdf/model/capped_sink.h"
#include "pdf/model/page_boxes.h"
#include "pdf/model/page_scan.h"

namespace pdfm {
namespace {

std::string fmt(const char* format, size_t a, double b, double c, double d, double e) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c, d, e);
  return buf;
}

constexpr size_t kMaxMisplacedReads = 64;

bool name_is(QPDFObjectHandle h, const char* name) { return h.isName() && h.getName() == name; }

// Width and height of a /MediaBox of four numbers, exchanged for a /Rotate of 90 or 270.
bool box_size(QPDFObjectHandle box, QPDFObjectHandle rotate, double* width, double* height) {
  if (!box.isArray() || box.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle n = box.getArrayItem(i);
    if (!n.isNumber()) return false;
    v[i] = n.getNumericValue();
  }
  *width = std::fabs(v[2] - v[0]);
  *height = std::fabs(v[3] - v[1]);
  if (rotate.isInteger()) {
    long long r = rotate.getIntValue() % 360;
    if (r < 0) r += 360;
    if (r == 90 || r == 270) std::swap(*width, *height);
  }
  return true;
}

// The page's content decoded and joined as the page loader joins it (streams by one line feed),
// up to `cap` bytes; false when a stream does not decode.
bool reopened_content(QPDFObjectHandle page, size_t cap, std::string* out) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (QPDFObjectHandle s : contents.aitems()) {
      if (s.isNull()) continue;
      if (!s.isStream()) return false;
      streams.push_back(s);
    }
  } else if (!contents.isNull()) {
    return false;
  }
  for (QPDFObjectHandle& s : streams) {
    if (!out->empty()) {
      if (out->size() >= cap) return true;
      out->push_back('\n');
    }
    CappedSink sink(out, cap);
    try {
      if (!s.pipeStreamData(&sink, 0, qpdf_dl_generalized, false, false)) return false;
    } catch (const BudgetExceeded&) {
      return true;  // longer than the model's content: the comparison fails
    }
  }
  return true;
}

}  // namespace

ValidateResult validate_ok() { return ValidateResult{true, ""}; }

ValidateResult validate_failure(const std::string& text) { return ValidateResult{false, "pdf validate: " + text}; }

ValidateResult check_page_order(const Doc& doc) {
  const auto& order = doc.model.page_order;
  if (order.empty()) return validate_failure("page_order is empty — a document has at least one page");
  std::vector<bool> seen(doc.model.pages.size(), false);
  for (int32_t p : order) {
    if (p < 0 || static_cast<size_t>(p) >= doc.model.pages.size()) {
      return validate_failure("page_order names a page that does not exist");
    }
    if (seen[static_cast<size_t>(p)]) return validate_failure("page_order lists the same page twice");
    seen[static_cast<size_t>(p)] = true;
    const PageRec& rec = doc.model.pages[static_cast<size_t>(p)];
    if (rec.tombstone) return validate_failure("page_order lists a tombstoned page");
    if (!(rec.width > 0) || !(rec.height > 0)) return validate_failure("a page in page_order has a non-positive size");
  }
  return validate_ok();
}

std::string validation_password(const Doc& doc) {
  const SecuritySettings& s = doc.model.security;
  if (s.changed) return s.encrypt ? s.user_password : std::string();
  return doc.password;
}

namespace {

// A leaf of the assembled page tree, with its displayed size as the document model reads it.
struct Leaf {
  QPDFObjectHandle page;
  double width = 0;
  double height = 0;
  bool usable = false;  // its /MediaBox is four numbers
  // The file's page as opened, unedited and in the same place under unchanged nodes: what the
  // model read from it at open holds, and it is not read again.
  bool known = false;
};

// A page record the model holds just as the open read it from the file's page object.
bool as_opened(const PageRec& rec) {
  return !rec.added_since_open && !rec.tombstone && !rec.rotation_edited && !rec.crop_edited &&
         !rec.media_box_replaced && !rec.crop_box_replaced && !rec.content_edited && rec.added_resources.empty() &&
         rec.added_annotations.empty() && rec.removed_annotations.empty();
}

// The opened file, read again from the opening part of an update's bytes, only when something
// is asked of it that the check cannot read elsewhere without the document.
class OriginalFile {
 public:
  // The opened file: the first `prefix` assembled bytes, or else `opened` when known.
  OriginalFile(const std::string& bytes, size_t prefix, std::string_view opened, const std::string& password)
      : bytes_(prefix > 0 && prefix <= bytes.size() ? std::string_view(bytes.data(), prefix) : opened),
        password_(password) {}
  QPDF* get() {
    if (tried_) return q_.get();
    tried_ = true;
    if (bytes_.empty()) return nullptr;
    auto q = std::make_unique<QPDF>();
    q->setSuppressWarnings(true);
    try {
      q->processMemoryFile("pdfm::validate opened", bytes_.data(), bytes_.size(),
                           password_.empty() ? nullptr : password_.c_str());
    } catch (const std::exception&) {
      return nullptr;
    }
    q_ = std::move(q);
    return q_.get();
  }
  // The annotations the opened file's page `og` lists; -1 when it does not read.
  int annotations(QPDFObjGen og) {
    QPDF* q = get();
    if (!q) return -1;
    try {
      QPDFObjectHandle page = q->getObject(og);
      QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
      return annots.isArray() ? annots.getArrayNItems() : 0;
    } catch (const std::exception&) {
      return -1;
    }
  }

 private:
  std::string_view bytes_;
  std::string password_;
  bool tried_ = false;
  std::unique_ptr<QPDF> q_;
};

// Objects of an incremental update's untouched part. When the assembled bytes begin with the
// opened bytes and both cross-reference views place an object at the same spot inside them,
// the object is the very text the document model parsed at open, and its parsed form is used
// instead of parsing it again: a small edit of a long document is then checked at the cost of
// what it wrote, not of every page.
class Unchanged {
 public:
  // `model`, when the document is at hand, lends its parse of the untouched objects; without it
  // they are read from the reopened file, and the opened file's cross-reference data, when it is
  // not one classic section, from the assembled bytes' opening part (`original`).
  Unchanged(const XrefTable& reopened, const std::string& bytes, const CheckBasis& basis, const Doc* model,
            OriginalFile& original)
      : reopened_(reopened) {
    if (basis.prefix == 0 || bytes.size() < basis.prefix || (model && !model->qpdf)) return;
    prefix_ = basis.prefix;
    bytes_ = bytes;
    base_ = offset_base(bytes_);
    // A sound file of one classic section is read from its bytes: QPDF hands its table over only
    // as a copy of a map, which costs a long document more.
    XrefTable opened;
    const bool as_read = !basis.repaired && !basis.bytes_rewritten && !basis.streams_unpacked;
    if (!as_read || !read_single_xref_section(bytes_.substr(0, prefix_), &opened)) {
      if (model) {
        opened = XrefTable(model->qpdf->getXRefTable());
      } else if (QPDF* q = original.get()) {
        opened = XrefTable(q->getXRefTable());
      } else {
        return;
      }
    }
    active_ = true;
    model_ = model;
    encrypted_ = basis.source_qpdf_encrypted;
    mark(opened);
    // Repairing a file rebuilds its page tree in the model: those nodes are not the file's.
    nodes_as_file_ = !basis.repaired;
  }

  // Object `og` is the opened file's, at the same place.
  bool same(QPDFObjGen og) const {
    if (!active_) return false;
    const size_t at = index_of(og);
    return at != kNone && same_[at];
  }

  // The model's parsed object for `og`, or an uninitialized handle.
  QPDFObjectHandle lookup(QPDFObjGen og) const {
    if (!model_ || !same(og)) return QPDFObjectHandle();
    QPDFObjectHandle h = model_->qpdf->getObject(og);
    return h.isDictionary() ? h : QPDFObjectHandle();
  }

  // The model's parsed /Pages node for `og`, when it is the opened file's at the same place: its
  // kids are then the very references the assembled file lists, read without parsing them again
  // (a node of a long document lists thousands).
  QPDFObjectHandle node(QPDFObjGen og) const {
    return nodes_as_file_ ? lookup(og) : QPDFObjectHandle();
  }

  // The /Pages node `og` of the opened file, unchanged, read from its text in the assembled
  // bytes; false when it is to be parsed.
  bool node_text(QPDFObjGen og, NodeText* out) const {
    if (!active_ || !nodes_as_file_ || encrypted_) return false;
    const size_t at = index_of(og);
    if (at == kNone || !same_[at]) return false;
    const QPDFXRefEntry& entry = reopened_.begin()[static_cast<std::ptrdiff_t>(at)].second;
    if (entry.getType() != 1) return false;
    return read_node_text(bytes_, base_ + static_cast<size_t>(entry.getOffset()), og, out);
  }

  // Whether the reopened entry at `at` (in the table's order) is the opened file's own.
  bool same_at(size_t at) const { return active_ && same_[at]; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Where `og` is in the reopened table. Most files number their objects without gaps, so the
  // entry is first looked for where its number says.
  size_t index_of(QPDFObjGen og) const {
    const size_t n = reopened_.size();
    if (n == 0) return kNone;
    const auto first = reopened_.begin();
    const int64_t guess = int64_t{og.getObj()} - first->first.getObj();
    if (guess >= 0 && static_cast<uint64_t>(guess) < n && (first + guess)->first == og) return static_cast<size_t>(guess);
    const auto it = reopened_.find(og);
    return it == reopened_.end() ? kNone : static_cast<size_t>(it - first);
  }

  // One pass over both tables, in the objects' order: an entry is the opened file's when both
  // place it at the same spot inside the opened bytes, or in the same object stream, itself so.
  void mark(const XrefTable& opened) {
    same_.assign(reopened_.size(), 0);
    std::vector<std::pair<size_t, QPDFObjGen>> in_streams;  // reopened index, its stream
    auto b = opened.begin();
    size_t at = 0;
    for (auto a = reopened_.begin(); a != reopened_.end(); ++a, ++at) {
      while (b != opened.end() && b->first < a->first) ++b;
      if (b == opened.end()) break;
      if (b->first != a->first || a->second.getType() != b->second.getType()) continue;
      if (a->second.getType() == 1) {
        same_[at] = a->second.getOffset() == b->second.getOffset() && a->second.getOffset() >= 0 &&
                    static_cast<uint64_t>(a->second.getOffset()) < prefix_;
      } else if (a->second.getType() == 2 && a->second.getObjStreamNumber() == b->second.getObjStreamNumber() &&
                 a->second.getObjStreamIndex() == b->second.getObjStreamIndex()) {
        in_streams.emplace_back(at, QPDFObjGen(a->second.getObjStreamNumber(), 0));
      }
    }
    for (const auto& [index, stream] : in_streams) {
      const size_t s = index_of(stream);
      same_[index] = s != kNone && reopened_.begin()[static_cast<std::ptrdiff_t>(s)].second.getType() == 1 && same_[s];
    }
  }

  bool active_ = false;
  const Doc* model_ = nullptr;
  bool encrypted_ = false;
  bool nodes_as_file_ = false;
  uint64_t prefix_ = 0;
  std::string_view bytes_;
  size_t base_ = 0;
  const XrefTable& reopened_;
  std::vector<char> same_;  // by the reopened table's entries
};

// The entries of the reopened table whose objects a reader may not find where the table says.
// The opened file's own entries, at the same place in the same bytes, were each found there
// when the document was opened, or the open repaired the file.
XrefTable unchecked_entries(const XrefTable& reopened, const Unchanged& unchanged, const CheckBasis& basis) {
  const bool opened_checked = !basis.repaired && !basis.bytes_rewritten && !basis.streams_unpacked;
  std::vector<XrefTable::Entry> out;
  size_t at = 0;
  for (const XrefTable::Entry& e : reopened) {
    if (!(opened_checked && unchanged.same_at(at))) out.push_back(e);
    ++at;
  }
  return XrefTable(std::move(out));
}

struct TreeWalk {
  const Unchanged* unchanged = nullptr;
  QPDF* assembled = nullptr;            // with `unchanged`: the reopened file
  const CheckBasis* basis = nullptr;    // with `unchanged`: the pages the leaves should list
  std::vector<Leaf>* leaves = nullptr;  // null: only counted
  std::set<QPDFObjGen> seen;            // /Pages nodes met so far
  std::string error;

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  // A node listed twice would be walked (and its pages counted) once per listing, and a hostile
  // tree could repeat one node to exhaust time.
  // `as_file`: the node and those above it are the opened file's own, so that what a page
  // inherits through them is what it inherited at open.
  bool walk(QPDFObjectHandle node, int depth, long long* leaf_count, QPDFObjectHandle media_box,
            QPDFObjectHandle rotate, bool as_file = false) {
    if (depth > kMaxPageTreeDepth) return fail("page tree deeper than 64 levels");
    // Where the node's entries are read: the model's own parse of it when it is the file's.
    // A node that is the file's own is read from its text when its kids are references only, as
    // they are in the tree of a long document: neither the model nor the reopened file parses it.
    NodeText text;
    const bool scanned = as_file && unchanged && assembled && node.isIndirect() &&
                         unchanged->node_text(node.getObjGen(), &text);
    QPDFObjectHandle read = node;
    bool from_model = false;
    if (!scanned && as_file && unchanged && assembled && node.isIndirect()) {
      QPDFObjectHandle known = unchanged->node(node.getObjGen());
      if (known.isInitialized()) {
        read = known;
        from_model = true;
      }
    }
    QPDFObjectHandle kids;
    size_t n = text.kids.size();
    if (scanned) {
      if (text.dict.has("/MediaBox")) media_box = scanned_value(*assembled, text.dict, "/MediaBox");
      if (text.dict.has("/Rotate")) rotate = scanned_value(*assembled, text.dict, "/Rotate");
    } else {
      kids = read.getKey("/Kids");
      if (!kids.isArray()) return fail("/Pages node without /Kids array");
      if (read.hasKey("/MediaBox")) media_box = read.getKey("/MediaBox");
      if (read.hasKey("/Rotate")) rotate = read.getKey("/Rotate");
      n = static_cast<size_t>(kids.getArrayNItems());
    }
    long long count = 0;
    const QPDFObjGen self = node.getObjGen();
    for (size_t i = 0; i < n; ++i) {
      const QPDFObjectHandle listed = scanned ? QPDFObjectHandle() : kids.getArrayItem(static_cast<int>(i));
      const bool indirect = scanned || listed.isIndirect();
      const QPDFObjGen listed_og = scanned ? text.kids[i] : indirect ? listed.getObjGen() : QPDFObjGen();
      if (as_file && indirect && known_leaf(listed_og, self)) {
        ++count;
        continue;
      }
      // The kid as the assembled file has it.
      QPDFObjectHandle kid = scanned || (from_model && indirect) ? assembled->getObject(listed_og) : listed;
      QPDFObjectHandle known = unchanged && kid.isIndirect() ? unchanged->lookup(kid.getObjGen()) : QPDFObjectHandle();
      const QPDFObjectHandle as_assembled = kid;
      if (known.isInitialized()) kid = known;
      if (!kid.isDictionary()) return fail("non-dictionary in /Kids");
      QPDFObjectHandle parent = kid.getKey("/Parent");
      // A reference to this node names a dictionary (its /Kids were just read); resolving it
      // again would parse every kid it lists.
      if (parent.getObjGen() != self || (!(self.isIndirect() && parent.isIndirect()) && !parent.isDictionary())) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "kid %d %d has a wrong /Parent", kid.getObjectID(), kid.getGeneration());
        return fail(buf);
      }
      QPDFObjectHandle type = kid.getKey("/Type");
      if (name_is(type, "/Pages")) {
        // A node is walked as the assembled file lists it; one that is the file's own is read
        // from the model's parse of the same bytes.
        kid = as_assembled;
        long long below = 0;
        if (!seen.insert(kid.getObjGen()).second) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "/Pages node %d %d is listed twice", kid.getObjectID(), kid.getGeneration());
          return fail(buf);
        }
        if (!walk(kid, depth + 1, &below, media_box, rotate, as_file && unchanged->same(kid.getObjGen()))) {
          return false;
        }
        count += below;
      } else if (name_is(type, "/Page")) {
        ++count;
        if (leaves) leaves->push_back(leaf(kid, media_box, rotate));
      } else {
        return fail("leaf of the page tree is not /Type /Page");
      }
    }
    QPDFObjectHandle c = scanned ? scanned_value(*assembled, text.dict, "/Count") : read.getKey("/Count");
    if (!c.isInteger() || c.getIntValue() != count) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "/Count says %lld, tree holds %lld", c.isInteger() ? c.getIntValue() : -1LL, count);
      return fail(buf);
    }
    *leaf_count = count;
    return true;
  }

  // The next leaf the model lists, when `kid` (under `parent`) is its page as opened, listed
  // there without being read: its entries are the ones the model read at open.
  bool known_leaf(QPDFObjGen kid, QPDFObjGen parent) {
    if (!basis || !leaves || leaves->size() >= basis->pages.size()) return false;
    const CheckBasis::Page& rec = basis->pages[leaves->size()];
    if (rec.object != kid || !rec.as_opened || !rec.parent_indirect || rec.parent != parent ||
        !unchanged->same(rec.object)) {
      return false;
    }
    // Its handle is not kept: nothing more is read from a known page.
    Leaf l;
    l.width = rec.width;
    l.height = rec.height;
    l.usable = true;
    l.known = true;
    leaves->push_back(l);
    return true;
  }

  // The page's size from its own /MediaBox and /Rotate or those inherited along the walk, read
  // as the document model reads a page: an unusable box shows as the one the model puts in its
  // place.
  static Leaf leaf(QPDFObjectHandle page, QPDFObjectHandle media_box, QPDFObjectHandle rotate) {
    Leaf l;
    l.page = page;
    if (page.hasKey("/MediaBox")) media_box = page.getKey("/MediaBox");
    if (page.hasKey("/Rotate")) rotate = page.getKey("/Rotate");
    double w = 0, h = 0;
    l.usable = box_size(media_box, rotate, &w, &h);
    PageRec shown;
    apply_page_boxes(rotate, media_box, QPDFObjectHandle::newNull(), shown, nullptr, 0);
    l.width = shown.width;
    l.height = shown.height;
    return l;
  }
};

}  // namespace

bool check_page_tree(QPDFObjectHandle node, int depth, long long* leaves, std::string* error) {
  TreeWalk w;
  w.seen.insert(node.getObjGen());
  if (w.walk(node, depth, leaves, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull())) return true;
  *error = w.error;
  return false;
}

bool assembled_page_size(QPDFObjectHandle page, double* width, double* height) {
  QPDFPageObjectHelper helper(page);
  return box_size(helper.getAttribute("/MediaBox", false), helper.getAttribute("/Rotate", false), width, height);
}

void outline_collect_titles(const Outline& outline, int item, int depth, std::vector<std::string>& titles) {
  if (depth > kMaxOutlineDepth) return;
  for (int32_t k : outline.bookmarks.at(static_cast<size_t>(item)).kids) {
    if (k < 0 || static_cast<size_t>(k) >= outline.bookmarks.size() || outline.bookmarks[static_cast<size_t>(k)].deleted)
      continue;
    titles.push_back(outline.bookmarks[static_cast<size_t>(k)].title);
    outline_collect_titles(outline, k, depth + 1, titles);
  }
}

bool walk_assembled_outline(QPDFObjectHandle item, QPDFObjectHandle parent, int depth,
                            std::vector<std::string>& titles, std::string* error) {
  if (depth > kMaxOutlineDepth) {
    *error = "outline nested deeper than 64 levels";
    return false;
  }
  size_t walked = 0;
  while (item.isDictionary()) {
    if (titles.size() >= kMaxOutlineItems) {
      *error = "outline larger than 200000 items";
      return false;
    }
    QPDFObjectHandle p = item.getKey("/Parent");
    if (!p.isDictionary() || !parent.isIndirect() || !p.isIndirect() || p.getObjGen() != parent.getObjGen()) {
      *error = "an outline item's /Parent does not point back at its parent";
      return false;
    }
    QPDFObjectHandle t = item.getKey("/Title");
    titles.push_back(t.isString() ? velo::pdf_text_string_to_utf8(t.getStringValue()) : std::string());
    QPDFObjectHandle first = item.getKey("/First");
    if (first.isDictionary() && !walk_assembled_outline(first, item, depth + 1, titles, error)) return false;
    item = item.getKey("/Next");
    if (!item.isDictionary()) return true;
    if (++walked >= kMaxOutlineItems) {
      *error = "an outline level ran past 200000 items";
      return false;
    }
  }
  return true;
}

int model_annotation_count(const Doc& doc, int page_record) {
  const PageRec& rec = doc.page(page_record);
  if (!rec.added_since_open || rec.import_index < 0) return doc.annotation_count(page_record);
  int n = 0;
  for (const std::string& s : imported_annots(doc, rec)) {
    QPDFObjGen og;
    const bool taken_off = parse_ref(s, &og) && std::find(rec.removed_annotations.begin(), rec.removed_annotations.end(),
                                                          og) != rec.removed_annotations.end();
    if (!taken_off) ++n;
  }
  return n + static_cast<int>(doc.minted_annotation_records(page_record).size());
}

CheckBasis check_basis(const std::string& bytes, const Doc& doc) {
  const bool prefixed = doc.qpdf && !doc.bytes.empty() && bytes.size() >= doc.bytes.size() &&
                        bytes.compare(0, doc.bytes.size(), doc.bytes) == 0;
  return check_basis(doc, prefixed ? doc.bytes.size() : 0);
}

CheckBasis check_basis(const Doc& doc, size_t prefix) {
  CheckBasis b;
  const auto& order = doc.model.page_order;
  b.pages.reserve(order.size());
  for (const int32_t p : order) {
    const PageRec& rec = doc.page(p);
    CheckBasis::Page& page = b.pages.emplace_back();
    page.record = p;
    page.object = rec.object;
    page.parent_indirect = rec.parent.isIndirect();
    if (page.parent_indirect) page.parent = rec.parent.getObjGen();
    page.width = rec.width;
    page.height = rec.height;
    page.as_opened = as_opened(rec);
    page.media_box_replaced = rec.media_box_replaced;
    // A page as the file has it shows the file's count, read only if the check reads the page.
    if (!page.as_opened) page.annotations = model_annotation_count(doc, p);
    if (rec.content_edited && rec.parsed) {
      page.check_content = true;
      page.content = pdfc::concat_streams(rec.content);
    }
  }
  const Outline& outline = doc.model.outline;
  b.outline_edited = outline.edited;
  if (outline.edited) {
    for (int32_t r : outline.roots) {
      if (r < 0 || static_cast<size_t>(r) >= outline.bookmarks.size() || outline.bookmarks[static_cast<size_t>(r)].deleted)
        continue;
      b.outline_titles.push_back(outline.bookmarks[static_cast<size_t>(r)].title);
      outline_collect_titles(outline, r, 1, b.outline_titles);
    }
  }
  b.password = validation_password(doc);
  const SecuritySettings& s = doc.model.security;
  b.plain_expected = !(s.changed ? s.encrypt : doc.model.source_encrypted);
  b.repaired = doc.model.repaired();
  b.bytes_rewritten = doc.model.bytes_rewritten;
  b.streams_unpacked = doc.model.streams_unpacked;
  b.source_qpdf_encrypted = doc.qpdf && doc.qpdf->isEncrypted();
  if (doc.qpdf && prefix <= doc.bytes.size()) b.prefix = prefix;
  return b;
}

ValidateResult validate(const std::string& bytes, const Doc& doc, bool repair_expected) {
  return validate(bytes, check_basis(bytes, doc), repair_expected, &doc);
}

ValidateResult validate(const std::string& bytes, const CheckBasis& basis, bool repair_expected, const Doc* model) {
  if (bytes.empty()) return validate_failure("assembled zero bytes");
  QPDF q;
  q.setSuppressWarnings(true);
  // A file a reader has to repair is not one to hand back, unless it is the opened file's own
  // damage, kept on purpose.
  q.setAttemptRecovery(repair_expected);
  const std::string& password = basis.password;
  OriginalFile original(bytes, basis.prefix, basis.opened, password);
  try {
    q.processMemoryFile("pdfm::validate", bytes.data(), bytes.size(), password.empty() ? nullptr : password.c_str());
  } catch (const std::exception& e) {
    return validate_failure(std::string("the assembled file does not reopen: ") + e.what());
  }
  try {
    QPDFObjectHandle catalog = q.getRoot();
    QPDFObjectHandle pages = catalog.getKey("/Pages");
    // Read once: the untouched part and the misplaced objects are both found in it.
    const XrefTable reopened_table(q.getXRefTable());
    const Unchanged unchanged(reopened_table, bytes, basis, model, original);
    const bool pages_as_file = pages.isIndirect() && unchanged.same(pages.getObjGen());
    NodeText pages_text;
    const bool pages_known =
        pages_as_file && (unchanged.node_text(pages.getObjGen(), &pages_text) || unchanged.node(pages.getObjGen()).isInitialized());
    if (!pages_known && !pages.isDictionary()) {
      return validate_failure("the assembled catalog has no /Pages dictionary");
    }
    std::vector<Leaf> listed;
    listed.reserve(basis.pages.size());
    TreeWalk walk;
    walk.unchanged = &unchanged;
    walk.assembled = &q;
    walk.basis = &basis;
    walk.leaves = &listed;
    walk.seen.insert(pages.getObjGen());
    long long leaves = 0;
    if (!walk.walk(pages, 0, &leaves, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull(), pages_as_file)) {
      return validate_failure(walk.error);
    }
    if (listed.size() != basis.pages.size()) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "assembled %zu pages, model has %zu", listed.size(), basis.pages.size());
      return validate_failure(buf);
    }
    for (size_t i = 0; i < listed.size(); ++i) {
      const CheckBasis::Page& rec = basis.pages[i];
      const double w = listed[i].width, h = listed[i].height;
      if (!listed[i].usable && !rec.media_box_replaced) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "page %zu has no usable /MediaBox", i);
        return validate_failure(buf);
      }
      if (std::fabs(w - rec.width) > kPageSizeTolerance || std::fabs(h - rec.height) > kPageSizeTolerance) {
        return validate_failure(
            fmt("page %zu size drifted: assembled %.3f x %.3f, model %.3f x %.3f", i, w, h, rec.width, rec.height));
      }
    }
    // Work the model holds that the file must show: annotations and edited content.
    for (size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].known) continue;
      const CheckBasis::Page& rec = basis.pages[i];
      QPDFObjectHandle page = listed[i].page;
      QPDFObjectHandle annots = page.getKey("/Annots");
      const int found = annots.isArray() ? annots.getArrayNItems() : 0;
      int expected = rec.annotations;
      if (expected < 0) expected = model ? model_annotation_count(*model, rec.record) : original.annotations(rec.object);
      if (found != expected) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "page %zu has %d annotations, model has %d", i, found, expected);
        return validate_failure(buf);
      }
      if (rec.check_content) {
        const std::string& want = rec.content;
        std::string got;
        if (!reopened_content(page, want.size() + 1, &got) || got != want) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "page %zu content is not the edited content the model holds", i);
          return validate_failure(buf);
        }
      }
    }

    if (basis.outline_edited) {
      const std::vector<std::string>& model_titles = basis.outline_titles;
      QPDFObjectHandle root = catalog.getKey("/Outlines");
      if (model_titles.empty()) {
        if (root.isDictionary() && root.getKey("/First").isDictionary()) {
          return validate_failure("the assembled outline still has items, the model has none");
        }
      } else {
        if (!root.isDictionary() || !root.isIndirect()) {
          return validate_failure("the assembled catalog has no indirect /Outlines dictionary");
        }
        std::vector<std::string> file_titles;
        std::string error;
        if (!walk_assembled_outline(root.getKey("/First"), root, 0, file_titles, &error)) return validate_failure(error);
        if (file_titles.size() != model_titles.size()) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "assembled %zu bookmarks, model has %zu", file_titles.size(), model_titles.size());
          return validate_failure(buf);
        }
        for (size_t i = 0; i < file_titles.size(); ++i) {
          if (file_titles[i] != model_titles[i]) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "bookmark %zu is not the one the model holds", i);
            return validate_failure(buf);
          }
        }
      }
    }
    if (!repair_expected) {
      // Objects the cross-reference data misplaces make a reader rebuild it when it meets them
      // (recovery is off here: reading one throws).
      for (QPDFObjGen og : misplaced_objects(unchecked_entries(reopened_table, unchanged, basis), bytes, kMaxMisplacedReads)) {
        try {
          q.getObject(og).getTypeCode();
        } catch (const std::exception& e) {
          return validate_failure(std::string("the assembled file needs repair when it is reopened: ") + e.what());
        }
      }
      for (const QPDFExc& w : q.getWarnings()) {
        if (is_xref_warning(w.what())) {
          return validate_failure(std::string("the assembled file needs repair when it is reopened: ") + w.what());
        }
      }
    }
    if (model) return check_reopened_security(q, bytes, *model);
    // Without the document only a plain file is checked: an update never changes encryption.
    if (!basis.plain_expected) return validate_failure("the assembled file's encryption cannot be checked");
    return q.isEncrypted() ? validate_failure("the assembled file is encrypted, the document asks for no encryption")
                           : validate_ok();
  } catch (const std::exception& e) {
    // Objects are read lazily: damage met on the way is a file that does not reopen.
    return validate_failure(std::string("the assembled file does not reopen: ") + e.what());
  }
}

}  // namespace pdfm
