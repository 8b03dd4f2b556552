// The first page of a long document without its page tree: the window's first frame needs
// page 1 drawn, and reading every page's place first takes a time that grows with the pages.
#include <algorithm>
#include <string_view>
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

void fail_quick(Doc& doc) {
  doc.model = DocModel();
  doc.qpdf.reset();
  doc.bytes.clear();
}

}  // namespace

bool Doc::open_first_page(velo::FileBytes new_bytes, long long min_pages) {
  serial = next_document_serial();
  first_page_tree_count = 0;
  model = DocModel();
  qpdf.reset();
  plain_offsets.clear();
  unpacked_bytes.clear();
  bytes = std::move(new_bytes);
  password.clear();
  try {
    std::unique_ptr<QPDF> working = new_reader_qpdf();
    working->processMemoryFile("pdfm::Doc", bytes.data(), bytes.size(), nullptr);
    if (working->isEncrypted() || working->anyWarnings()) {
      fail_quick(*this);
      return false;
    }
    // The table places the nodes in the bytes: a sound file's single section read from them, any
    // other file's QPDF's copy.
    XrefTable table;
    if (!read_single_xref_section(bytes.view(), &table)) table = XrefTable(working->getXRefTable());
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
