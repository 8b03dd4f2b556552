#include "edit/save/incremental.h"

#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "edit/save/dict_text.h"
#include "edit/save/node_text.h"
#include "edit/save/save_step.h"
#include "edit/save/update_run.h"
#include "edit/save/validate.h"
#include "pdf/model/format_number.h"

namespace pdfm {
namespace {

// One level for every authored stream, so the same model always compresses to the same bytes.
constexpr int kFlateLevel = 6;
// A cross-reference stream row holds a 4-byte offset; a classic table line ten digits.
constexpr int64_t kMaxStreamOffset = (int64_t{1} << 32) - 1;
constexpr int64_t kMaxTableOffset = 9'999'999'999;

constexpr const char* kFlattenNote =
    "multi-level page tree flattened to one /Pages node (declared simplification; inheritables materialized per page)";
constexpr const char* kIdNote = "/ID updated (deterministic incremental save)";

std::string ref(int32_t number) { return std::to_string(number) + " 0 R"; }

thread_local UpdateReads reads_here;

std::string md5_hex(std::string_view data) {
  ++reads_here.hashes;
  auto impl = QPDFCryptoProvider::getImpl();
  impl->MD5_init();
  impl->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  impl->MD5_finalize();
  unsigned char digest[16];
  impl->MD5_digest(digest);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : digest) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// A minted stream as written: its dictionary with the true /Length, compressed when it names no
// filter and compression makes it smaller; its own text when the dictionary does not read.
std::string minted_stream_body(const MintedObject& m) {
  std::vector<DictEntry> dict;
  std::string data = m.stream;
  if (split_dict(m.text, &dict, nullptr)) {
    const DictEntry* filter = find_entry(dict, "/Filter");
    const bool unfiltered = (!filter || filter->value == "null") && !find_entry(dict, "/DecodeParms");
    std::string packed;
    if (unfiltered && !data.empty() && flate_compress(data, &packed) && packed.size() < data.size()) {
      data = std::move(packed);
      set_entry(dict, "/Filter", "/FlateDecode");
    }
    set_entry(dict, "/Length", "");
    set_entry(dict, "/Length", std::to_string(data.size()));
    return join_dict(dict) + "\nstream\n" + data + "\nendstream";
  }
  return m.text + "\nstream\n" + data + "\nendstream";
}

// Entries of a dictionary value text, following one reference; empty when it is not one.
std::vector<DictEntry> dict_entries_of(const Doc& doc, const std::string& value) {
  std::vector<DictEntry> entries;
  const std::string text = resolved_value_text(doc, value);
  if (text.empty() || !split_dict(text, &entries, nullptr)) entries.clear();
  std::stable_sort(entries.begin(), entries.end(), [](const DictEntry& a, const DictEntry& b) { return a.key < b.key; });
  return entries;
}

bool is_stored_page(const PageRec& rec) { return !rec.added_since_open; }

bool imported_page(const PageRec& rec) { return rec.added_since_open && rec.import_index >= 0; }

// A copy of a page of the opened file: written from that page's dictionary.
bool duplicated_page(const PageRec& rec) {
  return rec.added_since_open && rec.import_index < 0 && rec.duplicate_of >= 0;
}

// What a written page gets beyond its own keys; empty texts are not given.
struct PageEdits {
  std::string parent;  // always given
  std::string contents;
  std::string resources;
  std::string annots;
  bool media = false;  // the model's media box in place of the file's unusable one
  bool crop = false;
  bool rotate = false;
};

std::string media_value(const PageRec& rec) {
  return box_text(rec.media_box[0], rec.media_box[1], rec.media_box[2], rec.media_box[3]);
}

std::string crop_value(const PageRec& rec) {
  return rec.has_crop_box ? box_text(rec.crop_box[0], rec.crop_box[1], rec.crop_box[2], rec.crop_box[3]) : "";
}

// The page dictionary of a stored page, written with the edits and with what it inherits.
// `parent_text`: the page's parent, the tree's root, read from its text (it inherits nothing).
std::string rewrite_page_dict(QPDFObjectHandle h, const PageRec& rec, const PageEdits& e, QPDF& q,
                              const ScannedDict* parent_text) {
  std::string out = "<<";
  // The entries in the keys' order, without the null ones. Listing the keys alone would resolve
  // every value to tell the null ones, /Parent too: a root of thousands of kids.
  for (auto& [key, value] : h.getDictAsMap()) {
    if (key == "/Parent" || value.isNull()) continue;
    if ((key == "/Contents" && !e.contents.empty()) || (key == "/Resources" && !e.resources.empty()) ||
        (key == "/Annots" && !e.annots.empty()) || (key == "/CropBox" && e.crop) || (key == "/Rotate" && e.rotate) ||
        (key == "/MediaBox" && e.media)) {
      continue;
    }
    out += ' ';
    out += QPDFObjectHandle::newName(key).unparse();
    out += ' ';
    out += value.unparse();
  }
  out += " /Parent " + e.parent;
  if (!e.contents.empty()) out += " /Contents " + e.contents;
  if (!e.resources.empty()) out += " /Resources " + e.resources;
  if (!e.annots.empty()) out += " /Annots " + e.annots;
  if (e.media) out += " /MediaBox " + media_value(rec);
  if (e.crop && rec.has_crop_box) out += " /CropBox " + crop_value(rec);
  if (e.rotate) out += " /Rotate " + std::to_string(rec.rotation);
  QPDFPageObjectHelper helper(h);
  for (const char* key : {"/MediaBox", "/Resources", "/Rotate", "/CropBox"}) {
    if (h.hasKey(key)) continue;
    const std::string k = key;
    if ((k == "/Resources" && !e.resources.empty()) || (k == "/CropBox" && e.crop) || (k == "/Rotate" && e.rotate) ||
        (k == "/MediaBox" && e.media)) {
      continue;
    }
    QPDFObjectHandle v = parent_text ? scanned_value(q, *parent_text, k) : helper.getAttribute(key, false);
    if (v.isNull()) continue;
    out += ' ';
    out += key;
    out += ' ';
    out += v.unparse();
  }
  return out + " >>";
}

// A page minted on import, written from its minted text with the edits.
bool rewrite_imported_dict(const std::string& text, const PageRec& rec, const PageEdits& e, std::string* out,
                           std::string* refusal) {
  std::vector<DictEntry> dict;
  std::string error;
  if (!split_dict(text, &dict, &error)) {
    *refusal = error == "not a dictionary" ? "tier 2: an imported page is not a dictionary"
                                           : "tier 2: an imported page dictionary does not re-parse: " + error;
    return false;
  }
  set_entry(dict, "/Parent", e.parent);
  if (!e.contents.empty()) set_entry(dict, "/Contents", e.contents);
  if (!e.resources.empty()) set_entry(dict, "/Resources", e.resources);
  if (!e.annots.empty()) set_entry(dict, "/Annots", e.annots);
  if (e.media) set_entry(dict, "/MediaBox", media_value(rec));
  if (e.crop) set_entry(dict, "/CropBox", crop_value(rec));
  if (e.rotate) set_entry(dict, "/Rotate", std::to_string(rec.rotation));
  *out = join_dict(dict);
  return true;
}

std::string new_page_dict(const PageRec& rec, const PageEdits& e) {
  std::string out = "<< /Type /Page /Parent " + e.parent + " /MediaBox [ 0 0 " +
                    pdfc::format_number(rec.media_box[2] - rec.media_box[0]) + " " +
                    pdfc::format_number(rec.media_box[3] - rec.media_box[1]) + " ]";
  if (e.crop && rec.has_crop_box) out += " /CropBox " + crop_value(rec);
  if (e.rotate) out += " /Rotate " + std::to_string(rec.rotation);
  out += " /Resources " + (e.resources.empty() ? std::string("<< >>") : e.resources);
  out += " /Contents " + e.contents;
  if (!e.annots.empty()) out += " /Annots " + e.annots;
  return out + " >>";
}

// The resources of a page with its additions. `base` is the text of the resources value the
// page has (own or inherited), empty for none.
std::string page_resources_text(const Doc& doc, const PageRec& rec, const std::string& base) {
  static const char* const kCategories[] = {"/ColorSpace", "/ExtGState", "/Font", "/XObject"};
  auto category_of = [](int32_t c) {
    return c == kResExtGState ? 1 : c == kResFont ? 2 : c == kResXObject ? 3 : 0;
  };
  bool has[4] = {false, false, false, false};
  for (const AddedResource& a : rec.added_resources) has[category_of(a.category)] = true;

  const std::vector<DictEntry> entries = base.empty() ? std::vector<DictEntry>() : dict_entries_of(doc, base);
  std::string out = "<<";
  for (const DictEntry& e : entries) {
    bool skip = false;
    for (int c = 0; c < 4; ++c) skip = skip || (has[c] && e.key == kCategories[c]);
    if (skip) continue;
    out += ' ' + e.raw + ' ' + e.value;
  }
  for (int c = 0; c < 4; ++c) {
    if (!has[c]) continue;
    out += ' ';
    out += kCategories[c];
    out += " <<";
    const DictEntry* current = find_entry(entries, kCategories[c]);
    if (current) {
      for (const DictEntry& e : dict_entries_of(doc, current->value)) {
        const bool named = std::any_of(rec.added_resources.begin(), rec.added_resources.end(), [&](const AddedResource& a) {
          return category_of(a.category) == c && a.name == e.key;
        });
        if (!named) out += ' ' + e.raw + ' ' + e.value;
      }
    }
    for (const AddedResource& a : rec.added_resources) {
      if (category_of(a.category) != c || a.removed) continue;
      out += ' ' + a.name + ' ';
      out += a.minted_index >= 0 ? ref(doc.model.minted.at(static_cast<size_t>(a.minted_index)).number)
                                 : objgen_ref(a.object);
    }
    out += " >>";
  }
  return out + " >>";
}

// The resources value a stored page has, own or inherited, as text.
std::string stored_resources_value(QPDFObjectHandle h) {
  QPDFObjectHandle r = h.hasKey("/Resources") ? h.getKey("/Resources")
                                              : QPDFPageObjectHelper(h).getAttribute("/Resources", false);
  return r.isNull() ? std::string() : r.unparse();
}

// "[ ... ]": the stored entries still on the page, then the live added annotations.
std::string annots_text(const Doc& doc, const PageRec& rec, const std::vector<std::string>& stored) {
  std::string out = "[";
  for (const std::string& s : stored) out += ' ' + s;
  for (int32_t i : rec.added_annotations) {
    const MintedObject& m = doc.model.minted.at(static_cast<size_t>(i));
    if (m.alive) out += ' ' + ref(m.number);
  }
  return out + " ]";
}

bool removed(const PageRec& rec, const std::string& element) {
  QPDFObjGen og;
  return parse_ref(element, &og) &&
         std::find(rec.removed_annotations.begin(), rec.removed_annotations.end(), og) != rec.removed_annotations.end();
}

// The stored /Annots entries of a page still on it, as texts.
std::vector<std::string> stored_annots(const Doc& doc, const PageRec& rec) {
  std::vector<std::string> out;
  if (imported_page(rec)) {
    for (std::string& s : imported_annots(doc, rec))
      if (!removed(rec, s)) out.push_back(std::move(s));
    return out;
  }
  QPDFObjectHandle annots = page_annots_array(rec);
  if (!annots.isArray()) return out;
  for (QPDFObjectHandle a : annots.aitems()) {
    if (annotation_removed(rec, a)) continue;
    out.push_back(a.unparse());
  }
  return out;
}

// The pages root of the opened file as a save reads it: its entries but /Kids, and how many kids
// it lists. `dict`'s values point into the document's bytes or its model.
struct RootText {
  ScannedDict dict;
  size_t kids = 0;
};

// The root as opening read it from its text, where it could; else read from the opened bytes
// once and kept for the next save of the same document. The root of a long document lists
// thousands of kids: read on the thread that assembles, it costs that thread time that grows
// with the document, and a mapped file's pages let go after opening are read back for it.
bool root_node_text(const Doc& doc, QPDFObjGen og, RootText* out) {
  size_t offset = 0;
  // The conditions under which the root's text reads as QPDF would read it (read_node_text).
  if (!doc.qpdf || doc.qpdf->isEncrypted() || doc.model.repaired() || !doc.plain_object_offset(og, &offset))
    return false;
  const DocModel::OpenedRoot& opened = doc.model.opened_root;
  if (opened.kids > 0 && opened.object == og) {
    out->dict = ScannedDict();
    out->dict.values.reserve(opened.entries.size());
    for (const auto& [key, value] : opened.entries) out->dict.values.append_unordered(key, value);
    out->dict.values.order_unique();
    out->kids = opened.kids;
    return true;
  }
  struct Kept {
    uint64_t serial = 0;
    const char* data = nullptr;
    size_t size = 0;
    QPDFObjGen og;
    bool ok = false;
    NodeText text;
  };
  thread_local Kept kept;
  const bool same = kept.serial == doc.serial && kept.data == doc.bytes.data() && kept.size == doc.bytes.size() &&
                    kept.og == og && kept.data != nullptr;
  if (!same) {
    kept = Kept();
    kept.ok = read_node_text(doc, og, &kept.text);
    kept.serial = doc.serial;
    kept.data = doc.bytes.data();
    kept.size = doc.bytes.size();
    kept.og = og;
    if (kept.ok) reads_here.root_kids += kept.text.kids.size();
  }
  if (kept.ok) {
    out->dict = kept.text.dict;
    out->kids = kept.text.kids.size();
  }
  return kept.ok;
}

class Writer {
 public:
  Writer(const Doc& doc, UpdateIdLeft* id_left) : run_(doc), doc_(doc), id_left_(id_left) {}

  SaveResult run() {
    if (doc_.model.source_encrypted) {
      return save_failure(
          "encrypted file: incremental append would need the file's encryption keys (P3 uses the full rebuild instead)");
    }
    if (doc_.model.security.changed) {
      return save_failure("security change: written by the full rebuild (an encryption change has no incremental expression)");
    }
    if (doc_.model.redaction_applied) {
      return save_failure(
          "redaction forced the full rewrite: an incremental update would keep the un-redacted content stream in the file");
    }
    std::optional<SaveStep> step(std::in_place, "save: update: the file's tail and root");
    int64_t prev = 0;
    if (!find_startxref(doc_, &prev)) return save_failure("no parseable startxref in the original tail");
    const bool table = xref_table_at(doc_, prev);
    QPDF& q = *doc_.qpdf;
    QPDFObjectHandle catalog = q.getRoot();
    QPDFObjectHandle root = catalog.getKey("/Pages");
    // The root of a long document lists thousands of pages: read from its text, it is not
    // parsed unless the update rewrites it.
    root_scanned_ = root.isIndirect() && root_node_text(doc_, root.getObjGen(), &root_text_);
    if (!root_scanned_ && (!root.isDictionary() || !root.isIndirect())) {
      return save_failure("the catalog's /Pages is not an indirect dictionary");
    }
    root_id_ = root.getObjGen();
    root_ref_ = objgen_ref(root_id_);
    run_.next = static_cast<int32_t>(doc_.base_object_count + static_cast<int64_t>(doc_.model.minted.size()) + 1);
    step.emplace("save: update: the tree as opened");
    size_t kid_count = root_text_.kids;
    if (!root_scanned_) {
      QPDFObjectHandle kids = root.getKey("/Kids");
      if (!kids.isArray()) return save_failure("the pages root has no /Kids array");
      // Parsed by opening already: its count is known without a walk.
      kid_count = static_cast<size_t>(kids.getArrayNItems());
    }
    if (!flat_as_opened(kid_count)) {
      QPDFObjectHandle kids = root.getKey("/Kids");
      if (!kids.isArray()) return save_failure("the pages root has no /Kids array");
      reads_here.root_kids += static_cast<uint64_t>(kids.getArrayNItems());
      for (const PageRec& r : doc_.model.pages) {
        if (is_stored_page(r) && r.object.isIndirect()) page_objects_.push_back(r.object);
      }
      std::sort(page_objects_.begin(), page_objects_.end());
      for (QPDFObjectHandle kid : kids.aitems()) {
        if (is_page_object(kid)) continue;
        QPDFObjectHandle type = kid.isDictionary() ? kid.getKey("/Type") : QPDFObjectHandle::newNull();
        if (type.isName() && type.getName() == "/Pages") {
          multi_level_ = true;
          break;
        }
      }
    }
    std::set<QPDFObjGen> nodes_seen;
    // A tree deeper than readers accept is written flat, as a reordered one is.
    order_kept_ = order_is_the_files() && !(multi_level_ && tree_too_deep(root, 0, nodes_seen));
    if (multi_level_ && !order_kept_) {
      run_.stats.tree_flattened = true;
      run_.stats.notes.push_back(kFlattenNote);
    }
    if (doc_.bytes.empty()) return save_failure("no original bytes");
    // The update alone: the opened bytes are the caller's to put before it.
    run_.base = static_cast<int64_t>(doc_.bytes.size());
    const char last = doc_.bytes[doc_.bytes.size() - 1];
    if (last != '\n' && last != '\r') run_.out.push_back('\n');
    const size_t appended_from = run_.out.size();

    step.emplace("save: update: the pages");
    write_minted();
    std::string refusal;
    for (int32_t p : doc_.model.page_order) {
      if (!write_page(p, &refusal)) return save_failure(refusal);
    }
    if (!order_kept_) write_pages_root(root);
    if (doc_.model.outline.edited && !write_outline_update(run_, &refusal)) return save_failure(refusal);
    if (!write_overrides(&refusal)) return save_failure(refusal);
    if (run_.entries.empty()) {
      // Nothing differs from the opened file (an edit undone by another, a page turned back):
      // the file's own bytes are the answer. An update of the pages root as it stands would say
      // the same at the cost of every page, read to write it and to check it.
      SaveResult same;
      same.ok = true;
      same.stats.tier = 1;
      return same;
    }

    step.emplace("save: update: the trailer");
    // Left for later, zeros stand where the digits go: as many, so that no offset moves.
    const size_t hashed_to = run_.out.size();
    std::vector<size_t> digits_at;
    const std::string keys =
        trailer_keys(q, id_left_ ? std::string(32, '0') : md5_hex(std::string_view(run_.out).substr(appended_from)),
                     &digits_at);
    if (!(table ? write_table(prev, keys, &refusal) : write_stream(prev, keys, &refusal))) return save_failure(refusal);
    if (id_left_) {
      *id_left_ = UpdateIdLeft();
      id_left_->hashed_from = appended_from;
      id_left_->hashed_to = hashed_to;
      for (const size_t at : digits_at) id_left_->digits_at.push_back(keys_at_ + at);
    }

    SaveResult r;
    r.ok = true;
    r.stats = std::move(run_.stats);
    r.stats.tier = 2;
    r.stats.xref_stream = !table;
    r.stats.objects_appended = static_cast<int32_t>(run_.entries.size());
    r.stats.notes.push_back(kIdNote);
    r.bytes = std::move(run_.out);
    return r;
  }

 private:
  // The page order lists the file's pages in the file's order: the page tree stays as it is.
  bool order_is_the_files() const {
    const auto& order = doc_.model.page_order;
    size_t stored = 0;
    for (const PageRec& r : doc_.model.pages) stored += is_stored_page(r) ? 1 : 0;
    if (order.size() != stored) return false;
    for (size_t i = 0; i < order.size(); ++i) {
      const PageRec& rec = doc_.model.pages[i];
      if (order[i] != static_cast<int32_t>(i) || !is_stored_page(rec)) return false;
      // A page that names no parent node has to be listed by a rewritten root.
      if (!is_node(rec.parent)) return false;
    }
    return true;
  }

  // `parent` names a dictionary of the file; the root read from its text is one.
  bool is_node(const QPDFObjectHandle& parent) const {
    if (!parent.isIndirect()) return false;
    if (root_scanned_ && parent.getObjGen() == root_id_) return true;
    QPDFObjectHandle read = parent;  // reading it is not const
    return read.isDictionary();
  }

  // The root lists only pages, told from the records without reading its kids: the open listed
  // every page of the file, and as many of them as the root has kids name the root as their
  // parent. A /Pages node among the kids would be a kid whose pages name another parent, or
  // none at all.
  bool flat_as_opened(size_t kids) const {
    if (doc_.model.repaired() || doc_.model.tree_recovered) return false;
    size_t stored = 0;
    for (const PageRec& r : doc_.model.pages) {
      if (!is_stored_page(r)) continue;
      const QPDFObjectHandle& parent = r.parent;
      if (!parent.isIndirect() || parent.getObjGen() != root_id_) return false;
      ++stored;
    }
    return stored == kids;
  }

  // A kid that the open listed as a page of the file: known to be a leaf without reading it, so
  // that a walk of the nodes does not parse every page.
  bool is_page_object(QPDFObjectHandle kid) const {
    return kid.isIndirect() && std::binary_search(page_objects_.begin(), page_objects_.end(), kid.getObjGen());
  }

  // More levels of /Pages nodes below `node` than a reader of the saved file accepts.
  bool tree_too_deep(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& seen) const {
    if (depth > kMaxPageTreeDepth) return true;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return false;
    for (QPDFObjectHandle kid : kids.aitems()) {
      if (is_page_object(kid)) continue;
      if (!kid.isDictionary() || (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)) continue;
      QPDFObjectHandle type = kid.getKey("/Type");
      if (type.isName() && type.getName() == "/Pages" && tree_too_deep(kid, depth + 1, seen)) return true;
    }
    return false;
  }

  void put(int32_t number, int32_t generation, const std::string& body) {
    append_object(run_.out, run_.entries, number, generation, body);
  }

  void write_minted() {
    std::set<int32_t> page_dicts;
    for (int32_t p : doc_.model.page_order) {
      const PageRec& rec = doc_.page(p);
      if (imported_page(rec)) page_dicts.insert(rec.import_index);
    }
    for (size_t i = 0; i < doc_.model.minted.size(); ++i) {
      const MintedObject& m = doc_.model.minted[i];
      if (!m.alive || page_dicts.count(static_cast<int32_t>(i))) continue;
      put(m.number, 0, m.is_stream ? minted_stream_body(m) : m.text);
      ++run_.stats.objects_minted;
    }
  }

  // A new content stream for the page's edited content; its reference.
  std::string write_content(const PageRec& rec) {
    const int32_t k = run_.take_number();
    put(k, 0, authored_stream_body(content_edit(rec) ? pdfc::concat_streams(rec.content) : std::string()));
    return ref(k);
  }

  bool write_page(int32_t p, std::string* refusal) {
    const PageRec& rec = doc_.page(p);
    PageEdits e;
    e.media = rec.media_box_replaced;
    // A crop box the model could not use is written as the model shows it (or dropped).
    e.crop = rec.crop_edited || rec.crop_box_replaced;
    e.rotate = rec.rotation_edited;
    std::string page_ref;
    if (imported_page(rec)) {
      const MintedObject& m = doc_.model.minted.at(static_cast<size_t>(rec.import_index));
      // A dictionary already written as another page cannot be this one too.
      const bool shared = !written_imports_.insert(rec.import_index).second;
      if (content_edit(rec)) {
        e.contents = write_content(rec);
        ++run_.stats.pages_content;
      }
      const int32_t number = shared ? run_.take_number() : m.number;
      page_ref = ref(number);
      e.parent = root_ref_;
      if (!rec.added_resources.empty()) {
        std::vector<DictEntry> dict;
        const DictEntry* res = split_dict(m.text, &dict, nullptr) ? find_entry(dict, "/Resources") : nullptr;
        e.resources = page_resources_text(doc_, rec, res ? res->value : std::string());
        ++run_.stats.pages_resources;
      }
      if (shared) {
        e.annots = annotation_copies_text(rec, page_ref);
        if (!e.annots.empty()) ++run_.stats.pages_annots;
      } else if (annots_edit(rec)) {
        e.annots = annots_text(doc_, rec, stored_annots(doc_, rec));
        ++run_.stats.pages_annots;
      }
      std::string body;
      if (!rewrite_imported_dict(m.text, rec, e, &body, refusal)) return false;
      put(number, 0, body);
      write_pending_copies();
      count_box_edits(rec);
      ++run_.stats.pages_imported;
    } else if (!rec.added_since_open || duplicated_page(rec)) {
      const bool duplicate = duplicated_page(rec);
      // The page's own record, not its dictionary: an unedited page under the parent it names is
      // left as the file has it without being parsed.
      const QPDFObjectHandle& parent = rec.parent;
      const bool keeps_parent =
          !duplicate && (order_kept_ || (parent.isIndirect() && parent.getObjGen() == root_id_ && is_node(parent)));
      const bool edited = content_edit(rec) || !rec.added_resources.empty() || annots_edit(rec) || e.crop ||
                          rec.rotation_edited || e.media;
      if (!duplicate && !edited && keeps_parent) {
        if (kids_wanted()) add_kid(p, objgen_ref(rec.object));
        return true;
      }
      QPDFObjectHandle h = rec.handle;
      if (!h.isDictionary()) {
        *refusal = "tier 2: a page of the file has no dictionary";
        return false;
      }
      if (duplicate) {
        // Its own object, with its own content when that differs from the file's.
        if (content_edit(rec)) {
          e.contents = write_content(rec);
          ++run_.stats.pages_content;
        }
        page_ref = ref(run_.take_number());
      } else {
        page_ref = objgen_ref(rec.object);
        if (content_edit(rec)) {
          e.contents = write_content(rec);
          ++run_.stats.pages_content;
        }
        if (!keeps_parent) ++run_.stats.pages_reparented;
      }
      e.parent = keeps_parent ? QPDFObjectHandle(parent).unparse() : root_ref_;
      if (!rec.added_resources.empty()) {
        e.resources = page_resources_text(doc_, rec, stored_resources_value(h));
        ++run_.stats.pages_resources;
      }
      if (duplicate) {
        e.annots = annotation_copies_text(rec, page_ref);
        if (!e.annots.empty()) ++run_.stats.pages_annots;
      } else if (annots_edit(rec)) {
        e.annots = annots_text(doc_, rec, stored_annots(doc_, rec));
        ++run_.stats.pages_annots;
      }
      QPDFObjGen og;
      parse_ref(page_ref, &og);
      // A page under the root read from its text inherits from that text, not from a parse of
      // the root's thousands of kids.
      QPDFObjectHandle own_parent = h.getKey("/Parent");
      const bool under_scanned_root = root_scanned_ && !root_text_.dict.has("/Parent") && own_parent.isIndirect() &&
                                      own_parent.getObjGen() == root_id_;
      put(og.getObj(), og.getGen(),
          rewrite_page_dict(h, rec, e, *doc_.qpdf, under_scanned_root ? &root_text_.dict : nullptr));
      write_pending_copies();
      count_box_edits(rec);
    } else {
      e.contents = write_content(rec);
      if (content_edit(rec)) ++run_.stats.pages_content;
      const int32_t number = run_.take_number();
      page_ref = ref(number);
      e.parent = root_ref_;
      if (!rec.added_resources.empty()) {
        e.resources = page_resources_text(doc_, rec, "");
        ++run_.stats.pages_resources;
      }
      if (annots_edit(rec)) {
        e.annots = annots_text(doc_, rec, {});
        ++run_.stats.pages_annots;
      }
      put(number, 0, new_page_dict(rec, e));
      count_box_edits(rec);
    }
    add_kid(p, page_ref);
    return true;
  }

  void count_box_edits(const PageRec& rec) {
    if (rec.crop_edited) ++run_.stats.pages_cropped;
    if (rec.rotation_edited) ++run_.stats.pages_rotated;
  }

  // The pages' references are wanted by a rewritten root and by an edited outline's
  // destinations; otherwise an unedited page is passed by without one.
  bool kids_wanted() const { return !order_kept_ || doc_.model.outline.edited; }

  void add_kid(int32_t p, const std::string& page_ref) {
    if (!order_kept_) kids_.push_back(page_ref);
    if (doc_.model.outline.edited) run_.page_map[p] = page_ref;
  }

  // "[ ... ]" naming a new copy of every annotation of a copied page (stored ones still on it,
  // then live added ones), each with /P naming the copy and references among them renumbered.
  // The copies are written after the page by write_pending_copies.
  std::string annotation_copies_text(const PageRec& rec, const std::string& page_ref) {
    struct Source {
      std::string element;  // as listed
      std::string text;     // the annotation's own text; empty for an entry that is not one
      QPDFObjGen id;        // its object, when listed by reference
    };
    std::vector<Source> sources;
    const std::vector<std::string> stored = stored_annots(doc_, rec);
    for (const std::string& s : stored) {
      Source src{s, "", QPDFObjGen()};
      if (parse_ref(s, &src.id)) {
        src.text = resolved_value_text(doc_, s);
      } else {
        src.text = s;  // a direct dictionary
      }
      sources.push_back(std::move(src));
    }
    for (int32_t i : rec.added_annotations) {
      const MintedObject& m = doc_.model.minted.at(static_cast<size_t>(i));
      if (m.alive) sources.push_back(Source{ref(m.number), m.text, QPDFObjGen(m.number, 0)});
    }
    if (sources.empty()) {
      // Entries all taken off still must not be shared with the source.
      const bool listed = imported_page(rec) ? !imported_annots(doc_, rec).empty() : page_annots_array(rec).isArray();
      return listed ? "[ ]" : "";
    }
    std::map<QPDFObjGen, std::string> renumbered;
    std::vector<int32_t> numbers(sources.size(), 0);
    for (size_t i = 0; i < sources.size(); ++i) {
      std::vector<DictEntry> probe;
      if (!split_dict(sources[i].text, &probe, nullptr)) continue;
      if (sources[i].id.isIndirect()) {
        numbers[i] = run_.take_number();
        renumbered[sources[i].id] = ref(numbers[i]);
      }
    }
    std::string out = "[";
    for (size_t i = 0; i < sources.size(); ++i) {
      std::vector<DictEntry> dict;
      if (!split_dict(sources[i].text, &dict, nullptr)) {
        // Not a dictionary: nothing names a page in it, so it is listed as it is.
        out += ' ' + sources[i].element;
        continue;
      }
      for (DictEntry& e : dict) {
        QPDFObjGen og;
        if (parse_ref(e.value, &og)) {
          auto it = renumbered.find(og);
          if (it != renumbered.end()) e.value = it->second;
        }
      }
      set_entry(dict, "/P", page_ref);
      if (numbers[i] != 0) {
        pending_copies_.emplace_back(numbers[i], join_dict(dict));
        out += ' ' + ref(numbers[i]);
      } else {
        out += ' ' + join_dict(dict);
      }
    }
    return out + " ]";
  }

  void write_pending_copies() {
    for (const auto& [number, body] : pending_copies_) put(number, 0, body);
    pending_copies_.clear();
  }

  void write_pages_root(QPDFObjectHandle root) {
    std::string body = "<<";
    for (const std::string& key : root.getKeys()) {
      if (key == "/Kids" || key == "/Count") continue;
      body += ' ' + QPDFObjectHandle::newName(key).unparse() + ' ' + root.getKey(key).unparse();
    }
    body += " /Kids [";
    for (const std::string& k : kids_) body += ' ' + k;
    body += " ] /Count " + std::to_string(kids_.size()) + " >>";
    put(root_id_.getObj(), root_id_.getGen(), body);
  }

  bool write_overrides(std::string* refusal) {
    std::set<int32_t> written;
    for (const XrefEntry& e : run_.entries) written.insert(e.number);
    for (const auto& [id, ovr] : doc_.model.overrides) {
      if (run_.catalog_written.count(id)) continue;
      if (written.count(id.first)) {
        *refusal = "tier 2: object " + std::to_string(id.first) +
                   " would be written twice (a re-authored object that is also a page) — nothing was written";
        return false;
      }
      put(id.first, id.second, ovr.text);
      written.insert(id.first);
      ++run_.stats.objects_overridden;
    }
    return true;
  }

  // Sorts the entries; refuses when two share a number.
  bool sort_entries(std::string* refusal) {
    std::sort(run_.entries.begin(), run_.entries.end(),
              [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
    for (size_t i = 1; i < run_.entries.size(); ++i) {
      if (run_.entries[i].number == run_.entries[i - 1].number) {
        *refusal = "tier 2: object " + std::to_string(run_.entries[i].number) + " would be written twice — nothing was written";
        return false;
      }
    }
    return true;
  }

  int64_t size_value(bool stream) const {
    return std::max<int64_t>(doc_.base_object_count, int64_t{run_.next} - 1) + 1 + (stream ? 1 : 0);
  }

  bool write_table(int64_t prev, const std::string& keys, std::string* refusal) {
    if (!sort_entries(refusal)) return false;
    const int64_t x = run_.base + static_cast<int64_t>(run_.out.size());
    if (x > kMaxTableOffset) {
      *refusal = "tier 2: the update would pass the offsets a cross-reference table can hold";
      return false;
    }
    std::string& out = run_.out;
    out += "xref\n";
    size_t at = 0;
    for (const auto& [first, count] : xref_subsections(run_.entries)) {
      out += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (int32_t k = 0; k < count; ++k, ++at) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(run_.base + run_.entries[at].offset),
                      run_.entries[at].generation);
        out += line;
      }
    }
    out += "trailer\n<< /Size " + std::to_string(size_value(false)) + " /Prev " + std::to_string(prev);
    keys_at_ = out.size();
    out += keys + " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return true;
  }

  bool write_stream(int64_t prev, const std::string& keys, std::string* refusal) {
    const int64_t size = size_value(true);
    const int32_t self = run_.take_number();
    const int64_t at = run_.base + static_cast<int64_t>(run_.out.size());
    if (at > kMaxStreamOffset) {
      *refusal = "tier 2: the update would reach 4 GiB, which a cross-reference stream cannot describe";
      return false;
    }
    run_.entries.push_back({self, 0, at - run_.base});
    if (!sort_entries(refusal)) return false;
    std::string data;
    data.reserve(run_.entries.size() * 7);
    for (const XrefEntry& e : run_.entries) {
      const uint32_t off = static_cast<uint32_t>(run_.base + e.offset);
      const uint16_t gen = static_cast<uint16_t>(e.generation);
      const char row[7] = {1,
                           static_cast<char>(off >> 24),
                           static_cast<char>(off >> 16),
                           static_cast<char>(off >> 8),
                           static_cast<char>(off),
                           static_cast<char>(gen >> 8),
                           static_cast<char>(gen)};
      data.append(row, 7);
    }
    std::string dict = "<< /Type /XRef /Size " + std::to_string(size) + " /Index [";
    for (const auto& [first, count] : xref_subsections(run_.entries))
      dict += " " + std::to_string(first) + " " + std::to_string(count);
    dict += " ] /Prev " + std::to_string(prev) + " /W [ 1 4 2 ] /Length " + std::to_string(data.size());
    const size_t keys_in_dict = dict.size();
    dict += keys + " >>";
    std::string& out = run_.out;
    out += std::to_string(self) + " 0 obj\n";
    keys_at_ = out.size() + keys_in_dict;
    out += dict + "\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return true;
  }

  UpdateRun run_;
  const Doc& doc_;
  QPDFObjGen root_id_;
  UpdateIdLeft* id_left_ = nullptr;  // the identifier is left to the caller when given
  size_t keys_at_ = 0;               // where the trailer's keys begin in the update
  bool root_scanned_ = false;
  RootText root_text_;  // when scanned
  std::string root_ref_;
  bool multi_level_ = false;
  bool order_kept_ = false;
  std::vector<QPDFObjGen> page_objects_;  // of the file's pages, sorted
  std::vector<std::string> kids_;
  std::set<int32_t> written_imports_;
  std::vector<std::pair<int32_t, std::string>> pending_copies_;
};

}  // namespace

std::string resolved_value_text(const Doc& doc, const std::string& value) {
  QPDFObjGen og;
  if (!parse_ref(value, &og)) return value;
  auto ovr = doc.model.overrides.find({og.getObj(), og.getGen()});
  if (ovr != doc.model.overrides.end()) return ovr->second.text;
  if (og.getObj() > doc.base_object_count) {
    if (og.getGen() != 0) return "";
    const MintedObject* m = doc.live_minted(og.getObj());
    return m && !m->is_stream ? m->text : std::string();
  }
  if (!doc.qpdf) return "";
  try {
    QPDFObjectHandle h = doc.qpdf->getObject(og);
    if (h.isStream() || h.isNull()) return "";
    return h.unparseResolved();
  } catch (const std::exception&) {
    return "";
  }
}

std::vector<std::string> imported_annots(const Doc& doc, const PageRec& rec) {
  std::vector<std::string> out;
  if (rec.import_index < 0 || static_cast<size_t>(rec.import_index) >= doc.model.minted.size()) return out;
  std::vector<DictEntry> dict;
  if (!split_dict(doc.model.minted[static_cast<size_t>(rec.import_index)].text, &dict, nullptr)) return out;
  const DictEntry* annots = find_entry(dict, "/Annots");
  if (!annots) return out;
  if (!split_array(resolved_value_text(doc, annots->value), &out, nullptr)) out.clear();
  return out;
}

SaveResult assemble_update(const Doc& doc) { return assemble_update(doc, nullptr); }

SaveResult assemble_update(const Doc& doc, UpdateIdLeft* id_left) {
  if (id_left) *id_left = UpdateIdLeft();
  if (!doc.qpdf) return save_failure("no original bytes");
  return Writer(doc, id_left).run();
}

void write_update_id(std::string& update, UpdateIdLeft& id_left) {
  if (id_left.digits_at.empty()) return;
  if (id_left.hashed_from <= id_left.hashed_to && id_left.hashed_to <= update.size()) {
    const std::string digits =
        md5_hex(std::string_view(update).substr(id_left.hashed_from, id_left.hashed_to - id_left.hashed_from));
    for (const size_t at : id_left.digits_at)
      if (at <= update.size() && update.size() - at >= digits.size()) update.replace(at, digits.size(), digits);
  }
  id_left = UpdateIdLeft();
}

UpdateReads update_reads_on_this_thread() { return reads_here; }

SaveResult assemble_incremental(const Doc& doc) {
  SaveResult r = assemble_update(doc);
  if (r.ok && r.stats.tier == 2) r.bytes = join_update(doc.bytes.view(), r.bytes);
  if (r.ok && r.stats.tier == 1) r.bytes = doc.bytes.str();
  return r;
}

std::string join_update(std::string_view opened, std::string_view update) {
  std::string out;
  out.reserve(opened.size() + update.size());
  out.append(opened);
  out.append(update);
  return out;
}

bool find_startxref(std::string_view b, int64_t* offset) {
  if (b.size() < 9) return false;
  const size_t at = b.rfind("startxref");
  if (at == std::string_view::npos) return false;
  size_t i = at + 9;
  while (i < b.size() && (b[i] == '\r' || b[i] == '\n' || b[i] == ' ' || b[i] == '\t')) ++i;
  if (i >= b.size() || b[i] < '0' || b[i] > '9') return false;
  int64_t v = 0;
  for (; i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i) {
    if (v > (INT64_MAX - 9) / 10) return false;  // would overflow
    v = v * 10 + (b[i] - '0');
  }
  if (v >= static_cast<int64_t>(b.size())) return false;
  *offset = v;
  return true;
}

bool find_startxref(const Doc& doc, int64_t* offset) { return find_startxref(std::string_view(doc.bytes), offset); }

bool is_xref_table_at(std::string_view b, int64_t offset) {
  if (offset < 0 || static_cast<uint64_t>(offset) > b.size()) throw std::out_of_range("pdfm::is_xref_table_at");
  size_t i = static_cast<size_t>(offset);
  while (i < b.size() && (b[i] == ' ' || b[i] == '\r' || b[i] == '\n' || b[i] == '\t')) ++i;
  return b.size() - i >= 4 && b.compare(i, 4, "xref") == 0;
}

bool xref_table_at(const Doc& doc, int64_t offset) { return is_xref_table_at(std::string_view(doc.bytes), offset); }

std::vector<std::pair<int32_t, int32_t>> xref_subsections(const std::vector<XrefEntry>& sorted) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const XrefEntry& e : sorted) {
    if (!runs.empty() && int64_t{runs.back().first} + runs.back().second == e.number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(e.number, 1);
    }
  }
  return runs;
}

std::string trailer_keys(QPDF& qpdf, const std::string& id_second, std::vector<size_t>* id_at) {
  if (id_at) id_at->clear();
  QPDFObjectHandle trailer = qpdf.getTrailer();
  std::string out = " /Root " + trailer.getKey("/Root").unparse();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isNull()) out += " /Info " + info.unparse();
  QPDFObjectHandle id = trailer.getKey("/ID");
  if (id_second.empty()) {
    if (!id.isNull()) out += " /ID " + id.unparse();
    return out;
  }
  const std::string second = "<" + id_second + ">";
  QPDFObjectHandle first = id.isArray() && id.getArrayNItems() >= 1 ? id.getArrayItem(0) : QPDFObjectHandle::newNull();
  out += " /ID [ ";
  if (first.isString()) {
    out += first.unparse();
  } else {
    if (id_at) id_at->push_back(out.size() + 1);
    out += second;
  }
  out += ' ';
  if (id_at) id_at->push_back(out.size() + 1);
  out += second + " ]";
  return out;
}

std::string box_text(double x0, double y0, double x1, double y1) {
  return "[ " + pdfc::format_number(x0) + " " + pdfc::format_number(y0) + " " + pdfc::format_number(x1) + " " +
         pdfc::format_number(y1) + " ]";
}

bool flate_compress(const std::string& data, std::string* out) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  out->assign(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out->data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), kFlateLevel) != Z_OK) {
    return false;
  }
  out->resize(size);
  return true;
}

std::string authored_stream_body(const std::string& data) {
  std::string packed;
  if (!data.empty() && flate_compress(data, &packed) && packed.size() < data.size()) {
    return "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
  }
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace pdfm
