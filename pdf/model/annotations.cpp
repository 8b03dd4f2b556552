// Annotations of a page as the session sees them: the file's /Annots entries still on the page,
// then the annotations minted on it; and minted objects materialized into a scratch QPDF so
// they can be drawn before the document is saved.
#include <algorithm>
#include <exception>

#include "pdf/model/doc.h"

namespace pdfm {

namespace {

// Minted references are followed to this depth (a direct dictionary or array costs 1, a
// reference 2), so a chain of minted objects is cut after four links.
constexpr int kMaxMintedDepth = 8;

// The sign is tested before the cast, which would turn a negative page into a huge index.
bool page_valid(const DocModel& m, int page) { return page >= 0 && static_cast<size_t>(page) < m.pages.size(); }

}  // namespace

// A page without a dictionary, an /Annots that is not an array and a qpdf exception all give a
// null object, so callers need only test isArray().
QPDFObjectHandle page_annots_array(const PageRec& page) {
  try {
    QPDFObjectHandle dict = walk_page_dictionary(page);
    if (!dict.isInitialized() || !dict.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle a = dict.getKey("/Annots");
    if (a.isArray()) return a;
  } catch (const std::exception&) {
  }
  return QPDFObjectHandle::newNull();
}

bool annotation_removed(const PageRec& page, QPDFObjectHandle entry) {
  // Removals are recorded by object and generation number. A direct entry has neither, so it is
  // never reported as removed.
  if (page.removed_annotations.empty() || !entry.isInitialized() || !entry.isIndirect()) return false;
  const QPDFObjGen og = entry.getObjGen();
  return std::find(page.removed_annotations.begin(), page.removed_annotations.end(), og) !=
         page.removed_annotations.end();
}

int Doc::file_annotation_count(int page) const {
  if (!page_valid(model, page)) return 0;
  const PageRec& rec = model.pages[static_cast<size_t>(page)];
  QPDFObjectHandle annots = page_annots_array(rec);
  if (!annots.isArray()) return 0;
  try {
    const int n = annots.getArrayNItems();
    // Without removals the array length is the answer, and no entry has to be fetched.
    if (rec.removed_annotations.empty()) return n;
    int count = 0;
    for (int i = 0; i < n; ++i)
      if (!annotation_removed(rec, annots.getArrayItem(i))) ++count;
    return count;
  } catch (const std::exception&) {
    // A failure midway gives 0, not the partial count.
    return 0;
  }
}

// Turns an index among the entries still on the page into a position in the raw /Annots array.
// With four entries and the second removed, index 1 gives position 2; index 3 gives -1.
int Doc::file_annotation_position(int page, int index) const {
  if (!page_valid(model, page) || index < 0) return -1;
  const PageRec& rec = model.pages[static_cast<size_t>(page)];
  QPDFObjectHandle annots = page_annots_array(rec);
  if (!annots.isArray()) return -1;
  try {
    const int n = annots.getArrayNItems();
    if (rec.removed_annotations.empty()) return index < n ? index : -1;
    int seen = 0;
    for (int i = 0; i < n; ++i) {
      if (annotation_removed(rec, annots.getArrayItem(i))) continue;
      // seen counts the kept entries before this one; it is compared first and then incremented.
      if (seen++ == index) return i;
    }
  } catch (const std::exception&) {
  }
  return -1;
}

// The pointers lead into model.minted, so they must not be kept across a change to that container.
// The order is that of added_annotations.
std::vector<const MintedObject*> Doc::minted_annotation_records(int page) const {
  std::vector<const MintedObject*> out;
  if (!page_valid(model, page)) return out;
  for (int32_t i : model.pages[static_cast<size_t>(page)].added_annotations) {
    // The page holds indices into model.minted, not object numbers; one out of range is skipped,
    // as is a record no longer alive.
    if (i < 0 || static_cast<size_t>(i) >= model.minted.size()) continue;
    const MintedObject& m = model.minted[static_cast<size_t>(i)];
    if (m.alive) out.push_back(&m);
  }
  return out;
}

int Doc::annotation_count(int page) const {
  if (!page_valid(model, page)) return 0;
  return file_annotation_count(page) + static_cast<int>(minted_annotation_records(page).size());
}

// Searches by object number, which is not the record's index in model.minted.
const MintedObject* Doc::live_minted(int number) const {
  for (const MintedObject& m : model.minted)
    if (m.alive && m.number == number) return &m;
  return nullptr;
}

// Occupies the live minted numbers in the scratch document with empty dictionaries, so that
// makeIndirectObject, which picks an unused number, cannot give one of them to another object.
void Doc::reserve_minted_numbers(QPDF& scratch) const {
  for (const MintedObject& m : model.minted) {
    if (!m.alive || m.number <= base_object_count) continue;
    try {
      // Only a vacant number gets the placeholder; an object already there is kept.
      if (scratch.getObject(m.number, 0).isNull())
        scratch.replaceObject(m.number, 0, QPDFObjectHandle::newDictionary());
    } catch (const std::exception&) {
    }
  }
}

// Builds the scratch copy of a minted object and, together with resolve_minted_refs, of the minted
// objects it refers to. Null means the reference cannot be resolved: too deep, a number of the
// base file, no live record, or text that fails to parse.
QPDFObjectHandle Doc::resolve_minted(int number, QPDF& scratch, std::map<int, QPDFObjectHandle>& cache,
                                     int depth) const {
  if (depth > kMaxMintedDepth || number <= base_object_count) return QPDFObjectHandle::newNull();
  // The cache makes repeated references to one number share a single object.
  auto hit = cache.find(number);
  if (hit != cache.end()) return hit->second;
  const MintedObject* rec = live_minted(number);
  if (!rec) return QPDFObjectHandle::newNull();
  try {
    QPDFObjectHandle parsed = QPDFObjectHandle::parse(&scratch, rec->text, "pdfi::mintedref");
    QPDFObjectHandle result;
    if (rec->is_stream) {
      result = QPDFObjectHandle::newStream(&scratch, rec->stream);
      // The parsed text supplies the stream's dictionary. Its /Length is left out because
      // newStream sets the length from the data itself.
      if (parsed.isDictionary()) {
        QPDFObjectHandle dict = result.getDict();
        for (const std::string& key : parsed.getKeys())
          if (key != "/Length") dict.replaceKey(key, parsed.getKey(key));
      }
    } else {
      // Held as an object of the scratch document: minted objects that refer to each other
      // then form a cycle of indirect objects, which the scratch document breaks when it goes.
      result = parsed.isIndirect() ? parsed : scratch.makeIndirectObject(parsed);
    }
    // Cached before its references are followed: if A refers to B and B back to A, the second
    // visit to A ends at the cache instead of recursing.
    cache.emplace(number, result);
    // This step and the increment in resolve_minted_refs make up the cost of 2. From depth 0,
    // objects are built at 0, 2, 4, 6 and 8; the last one's references are then entered at 9 and
    // left alone.
    resolve_minted_refs(rec->is_stream ? result.getDict() : result, scratch, cache, depth + 1);
    return result;
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

// Edits the container in place, replacing references to minted objects with their scratch copies
// and descending into direct dictionaries and arrays.
void Doc::resolve_minted_refs(QPDFObjectHandle o, QPDF& scratch, std::map<int, QPDFObjectHandle>& cache,
                              int depth) const {
  if (depth > kMaxMintedDepth) return;
  ++depth;
  try {
    auto visit = [&](QPDFObjectHandle v, QPDFObjectHandle* replacement) {
      if (v.isIndirect()) {
        QPDFObjectHandle r = resolve_minted(v.getObjectID(), scratch, cache, depth);
        // On null the replacement stays uninitialized, and the loops below then keep the original
        // reference, as for objects of the base file.
        if (!r.isNull()) *replacement = r;
      } else if (v.isDictionary() || v.isArray()) {
        resolve_minted_refs(v, scratch, cache, depth);
      }
    };
    if (o.isDictionary()) {
      // getKeys returns its own set, so replacing values during the loop does not disturb the
      // iteration.
      for (const std::string& key : o.getKeys()) {
        QPDFObjectHandle r;
        visit(o.getKey(key), &r);
        if (r.isInitialized()) o.replaceKey(key, r);
      }
    } else if (o.isArray()) {
      const int n = o.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle r;
        visit(o.getArrayItem(i), &r);
        if (r.isInitialized()) o.setArrayItem(i, r);
      }
    }
  } catch (const std::exception&) {
    // What was replaced stays replaced.
  }
}

}  // namespace pdfm
