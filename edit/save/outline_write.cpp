/*
 * Writes the bookmark tree into the incremental update by comparing the outline model with the
 * stored objects and appending the items, the outline root and the catalog where they differ. The
 * live items are listed in pre-order and given object ids first, because links run both ways
 * between them and need the references before the first item is written. Items follow, then the
 * root, then the catalog when a new root has to be hooked in. The helpers for children, counts and
 * destinations read the model without changing it.
 */
#include "edit/save/outline_write.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "edit/save/dict_text.h"
#include "edit/save/update_run.h"
#include "foundation/utf.h"
#include "pdf/model/format_number.h"

namespace pdfm {
namespace {

// Deleted records stay in `bookmarks`, so lists of kids can still name them and have to be
// filtered through this check.
bool live(const Outline& o, int i) {
  return i >= 0 && static_cast<size_t>(i) < o.bookmarks.size() && !o.bookmarks[static_cast<size_t>(i)].deleted;
}

// Keeps the stored string when it already decodes to the wanted title, so an item rewritten for
// its links retains its original encoding. Otherwise, and for a null `dict`, the title becomes a
// new Unicode string.
std::string title_text(QPDFObjectHandle dict, const std::string& title) {
  QPDFObjectHandle t = dict.isDictionary() ? dict.getKey("/Title") : QPDFObjectHandle::newNull();
  if (t.isString() && velo::pdf_text_string_to_utf8(t.getStringValue()) == title) return t.unparse();
  return QPDFObjectHandle::newUnicodeString(title).unparse();
}

std::string utf8_title(QPDFObjectHandle dict) {
  QPDFObjectHandle t = dict.getKey("/Title");
  return t.isString() ? velo::pdf_text_string_to_utf8(t.getStringValue()) : std::string();
}

}  // namespace

// A direct value gives the same "" as a missing key, so it differs from any expected reference.
std::string key_ref(QPDFObjectHandle h, const std::string& key) {
  if (!h.isDictionary()) return "";
  QPDFObjectHandle v = h.getKey(key);
  return v.isIndirect() ? objgen_ref(v.getObjGen()) : "";
}

std::vector<int> outline_children(const Outline& outline, int parent) {
  const std::vector<int32_t>* list = &outline.roots;
  if (parent != -1) {
    if (parent < 0 || static_cast<size_t>(parent) >= outline.bookmarks.size())
      throw std::out_of_range("pdfm::outline_children");
    list = &outline.bookmarks[static_cast<size_t>(parent)].kids;
  }
  std::vector<int> out;
  // Dropping deleted kids here makes the items around them neighbours, so the links written from
  // this list close over the gap.
  for (int32_t i : *list)
    if (live(outline, i)) out.push_back(i);
  return out;
}

// A closed child adds one and hides its descendants. An open child with two childless kids beside
// a closed child with three gives 1 + 2 + 1 = 4. The item's own open flag is not looked at; the
// caller turns it into the sign.
int outline_visible_count(const Outline& outline, int item, int depth) {
  if (depth > kMaxOutlineWriteDepth) return 0;
  int n = 0;
  for (int c : outline_children(outline, item)) {
    ++n;
    if (outline.bookmarks[static_cast<size_t>(c)].open) n += outline_visible_count(outline, c, depth + 1);
  }
  return n;
}

void outline_preorder(const Outline& outline, int parent, int depth, std::vector<int>& out) {
  if (depth > kMaxOutlineWriteDepth) return;
  for (int c : outline_children(outline, parent)) {
    out.push_back(c);
    outline_preorder(outline, c, depth + 1, out);
  }
}

std::string xyz_dest_text(const Bookmark& b, const std::string& page_ref) {
  // In an /XYZ destination null keeps the viewer's present value, so a zoom of 0 leaves the
  // magnification alone.
  auto num = [](bool has, double v) { return has ? pdfc::format_number(v) : std::string("null"); };
  return "[ " + page_ref + " /XYZ " + num(b.has_left, b.left) + " " + num(b.has_top, b.top) + " " +
         num(b.has_zoom && b.zoom > 0, b.zoom) + " ]";
}

bool is_outline_link_key(const std::string& key) {
  return key == "/Parent" || key == "/First" || key == "/Last" || key == "/Next" || key == "/Prev" ||
         key == "/Count" || key == "/Title";
}

// False comes with `refusal` set. The second refusal happens after items and the root were
// appended, so a false return does not mean that `run.out` is untouched.
bool write_outline_update(UpdateRun& run, std::string* refusal) {
  const Outline& outline = run.doc.model.outline;
  QPDF& q = *run.doc.qpdf;
  std::vector<int> order;
  outline_preorder(outline, -1, 0, order);
  run.stats.outline_items = static_cast<int32_t>(order.size());

  QPDFObjectHandle catalog = q.getRoot();
  if (!catalog.isDictionary() || !catalog.isIndirect()) {
    *refusal = "the catalog is not an indirect dictionary";
    return false;
  }
  QPDFObjectHandle root = catalog.getKey("/Outlines");
  const bool existing_root = root.isDictionary() && root.isIndirect();
  // A missing or direct /Outlines gets a fresh number, taken before those of the new items, which
  // follow in pre-order. This fixed order keeps the numbering repeatable.
  const QPDFObjGen root_id = existing_root ? root.getObjGen() : QPDFObjGen(run.take_number(), 0);
  const std::string O = objgen_ref(root_id);

  std::vector<std::string> refs(outline.bookmarks.size());
  std::vector<QPDFObjGen> ids(outline.bookmarks.size());
  for (int i : order) {
    const Bookmark& b = outline.bookmarks[static_cast<size_t>(i)];
    ids[static_cast<size_t>(i)] = b.id.getObj() != 0 ? b.id : QPDFObjGen(run.take_number(), 0);
    refs[static_cast<size_t>(i)] = objgen_ref(ids[static_cast<size_t>(i)]);
  }
  auto ref_of = [&](int i) { return refs[static_cast<size_t>(i)]; };

  for (int i : order) {
    const Bookmark& b = outline.bookmarks[static_cast<size_t>(i)];
    const std::string parent = b.parent < 0 ? O : ref_of(b.parent);
    const std::vector<int> siblings = outline_children(outline, b.parent);
    std::string prev, next;
    auto at = std::find(siblings.begin(), siblings.end(), i);
    if (at != siblings.end()) {
      if (at != siblings.begin()) prev = ref_of(*(at - 1));
      if (at + 1 != siblings.end()) next = ref_of(*(at + 1));
    }
    const std::vector<int> kids = outline_children(outline, i);
    const std::string first = kids.empty() ? "" : ref_of(kids.front());
    const std::string last = kids.empty() ? "" : ref_of(kids.back());
    int count = outline_visible_count(outline, i, 0);
    // The sign carries the open state: four visible descendants give 4 when open and -4 when
    // closed.
    if (!b.open) count = -count;

    QPDFObjectHandle dict = b.object;
    const bool stored = dict.isInitialized() && dict.isDictionary();
    // New items, items given a destination and items without a stored dictionary are written
    // without comparison. The others are written only when their title, a link or the count has
    // changed.
    bool differs = b.id.getObj() == 0 || b.has_destination || !stored;
    if (!differs) {
      QPDFObjectHandle c = dict.getKey("/Count");
      // A childless item must have no integer /Count, so even a stored /Count 0 leads to a
      // rewrite.
      const bool count_ok = kids.empty() ? !c.isInteger() : (c.isInteger() && c.getIntValue() == count);
      differs = utf8_title(dict) != b.title || key_ref(dict, "/Parent") != parent || key_ref(dict, "/Prev") != prev ||
                key_ref(dict, "/Next") != next || key_ref(dict, "/First") != first || key_ref(dict, "/Last") != last ||
                !count_ok;
    }
    if (!differs) continue;

    std::string text = "<<";
    if (stored) {
      for (const std::string& key : dict.getKeys()) {
        // The link keys are written below from the model; copying them as well would put duplicate
        // keys in the dictionary.
        if (is_outline_link_key(key)) continue;
        // A new destination replaces both kinds of target, since an item may not carry /Dest and
        // /A together.
        if (b.has_destination && (key == "/Dest" || key == "/A")) continue;
        text += ' ' + QPDFObjectHandle::newName(key).unparse() + ' ' + dict.getKey(key).unparse();
      }
    }
    text += " /Title " + title_text(stored ? dict : QPDFObjectHandle::newNull(), b.title);
    if (b.has_destination) {
      auto page = run.page_map.find(b.page_record);
      if (page != run.page_map.end()) text += " /Dest " + xyz_dest_text(b, page->second);
    }
    text += " /Parent " + parent;
    if (!kids.empty()) text += " /First " + first + " /Last " + last;
    if (!prev.empty()) text += " /Prev " + prev;
    if (!next.empty()) text += " /Next " + next;
    if (!kids.empty()) text += " /Count " + std::to_string(count);
    text += " >>";
    const QPDFObjGen id = ids[static_cast<size_t>(i)];
    append_object(run.out, run.entries, id.getObj(), id.getGen(), text);
    ++run.stats.outline_written;
  }

  const std::vector<int> roots = outline_children(outline, -1);
  const std::string first = roots.empty() ? "" : ref_of(roots.front());
  const std::string last = roots.empty() ? "" : ref_of(roots.back());
  int total = 0;
  // The root's count has no open or closed sign; it adds the top-level items and what the open
  // ones show.
  for (int r : roots) {
    total += 1;
    if (outline.bookmarks[static_cast<size_t>(r)].open) total += outline_visible_count(outline, r, 0);
  }
  bool write_root = !existing_root;
  if (existing_root) {
    QPDFObjectHandle c = root.getKey("/Count");
    // An emptied outline keeps its root with /Count 0 and neither /First nor /Last.
    write_root = key_ref(root, "/First") != first || key_ref(root, "/Last") != last || !c.isInteger() ||
                 c.getIntValue() != total;
  }
  if (write_root) {
    std::string text = "<<";
    if (existing_root) {
      for (const std::string& key : root.getKeys()) {
        if (key == "/First" || key == "/Last" || key == "/Count" || key == "/Type") continue;
        text += ' ' + QPDFObjectHandle::newName(key).unparse() + ' ' + root.getKey(key).unparse();
      }
    }
    text += " /Type /Outlines";
    if (!first.empty()) text += " /First " + first;
    if (!last.empty()) text += " /Last " + last;
    text += " /Count " + std::to_string(total) + " >>";
    append_object(run.out, run.entries, root_id.getObj(), root_id.getGen(), text);
    ++run.stats.outline_written;
  }

  if (!existing_root) {
    const QPDFObjGen cat_id = catalog.getObjGen();
    auto ovr = run.doc.model.overrides.find({cat_id.getObj(), cat_id.getGen()});
    // Text already set for the catalog in the overrides is the base, because the object appended
    // here replaces the stored one and would otherwise drop those changes.
    const std::string source = ovr != run.doc.model.overrides.end() ? ovr->second.text : catalog.unparseResolved();
    std::vector<DictEntry> entries;
    std::string error;
    if (!split_dict(source, &entries, &error)) {
      *refusal = error == "not a dictionary" ? "tier 2: the re-authored catalog is not a dictionary"
                                             : "tier 2: the re-authored catalog does not re-parse: " + error;
      return false;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const DictEntry& a, const DictEntry& b) { return a.key < b.key; });
    set_entry(entries, "/Outlines", "");
    set_entry(entries, "/Outlines", O);
    run.catalog_written.insert({cat_id.getObj(), cat_id.getGen()});
    append_object(run.out, run.entries, cat_id.getObj(), cat_id.getGen(), join_dict(entries));
    ++run.stats.outline_written;
  }
  return true;
}

}  // namespace pdfm
