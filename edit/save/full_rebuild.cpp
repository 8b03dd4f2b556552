/*
 * Rebuilds the whole PDF: opens a second QPDF on the document's bytes, applies the model's changes
 * to that copy and serialises it to memory. One object carries a save through a fixed sequence,
 * each step using what earlier ones left: minted objects feed the overrides and pages, the pages
 * feed the page tree, and the record-to-page map feeds the outline's destinations. Pages missing
 * from the new order are then unlinked from the catalog's structures, so that the writer, which
 * emits reachable objects, leaves them out. Failures travel as exceptions and become a failed
 * SaveResult at the entry point.
 */
#include "edit/save/full_rebuild.h"

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "edit/save/incremental.h"
#include "edit/save/outline_write.h"
#include "edit/save/recompress.h"
#include "edit/save/security.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"

namespace pdfm {
namespace {

// Nesting followed inside one object's direct values; the parser nests no deeper.
constexpr int kMaxValueDepth = 256;
// Items of the outline, structure tree and field tree visited when references to deleted pages
// are cut.
constexpr size_t kMaxTreeNodes = 1000000;
// Limits the recursion, while kMaxTreeNodes limits the total work. Depth starts at 0, so level 256
// is still visited and 257 returns.
constexpr int kMaxTreeDepth = 256;

// A refusal with its own text (the rest becomes "tier 3 rebuild failed: ...").
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stream the rebuild authors: Flate-compressed when that is smaller, since the writer leaves
// unfiltered streams raw in preserve mode.
QPDFObjectHandle authored_stream(QPDF& copy, const std::string& data) {
  // Stays empty when there is nothing to compress. An equal size counts as no gain: 20 bytes that
  // pack to 20 or more are stored raw.
  std::string packed;
  if (!data.empty() && flate_compress(data, &packed) && packed.size() < data.size()) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&copy, packed);
    // The bytes handed over are already packed, so the dictionary has to name the filter or a
    // reader would take them for plain data.
    s.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return s;
  }
  return QPDFObjectHandle::newStream(&copy, data);
}

// Six decimals with the trailing zeros kept: 612 is written as 612.000000.
QPDFObjectHandle real6(double v) { return QPDFObjectHandle::newReal(v, 6, false); }

// `name` includes the leading slash, as getName returns it. The type is tested first because
// getName is only meaningful on a name.
bool is_name(QPDFObjectHandle h, const char* name) { return h.isName() && h.getName() == name; }

// One instance performs one save: run() moves the result out and nothing resets the maps. The
// document and options are held by reference and must outlive it. Copies of a QPDFObjectHandle
// share one object, so an edit through a handle from one of the maps changes the QPDF copy itself.
class Rebuild {
 public:
  Rebuild(const Doc& doc, const SaveOptions& options) : doc_(doc), m_(doc.model), options_(options) {}

  // The order is part of the logic. Override texts may name minted objects, so those come first;
  // duplicates are taken before build_page edits their sources; the outline needs page_map_
  // filled; and the cut runs after the outline is written, so it walks the final items.
  SaveResult run() {
    open_copy();
    create_minted();
    replay_overrides();
    snapshot_duplicates();
    for (int32_t p : m_.page_order) build_page(p);
    rebuild_page_tree();
    if (m_.outline.edited) write_outline();
    cut_deleted_pages();
    if (options_.recompress_images) run_image_recompression(copy_, doc_, options_, result_.stats);
    write();
    return std::move(result_);
  }

 private:
  // ---- 1-5: the copy, minted objects and overrides

  void open_copy() {
    // Warnings are only kept from being printed; QPDF still records them, and parse_text depends
    // on that count.
    copy_.setSuppressWarnings(true);
    // QPDF reads from this buffer on demand and does not copy it, so the document's bytes must
    // stay in place until write() has finished.
    copy_.processMemoryFile("pdfm::assemble_full", doc_.bytes.data(), doc_.bytes.size(),
                            doc_.password.empty() ? nullptr : doc_.password.c_str());
    // The pages are recorded before anything moves: the list later tells which were deleted, and
    // the map finds a page by its object id.
    QPDFPageDocumentHelper helper(copy_);
    for (QPDFPageObjectHelper& page : helper.getAllPages()) {
      QPDFObjectHandle h = page.getObjectHandle();
      start_pages_.push_back(h);
      start_by_id_.emplace(h.getObjGen(), h);
    }
    // Each page now carries its inherited /MediaBox, /Resources, /CropBox and /Rotate itself.
    // Without this, a page moved from an intermediate node to the flat root would lose them, and a
    // shallow copy would miss them too.
    helper.pushInheritedAttributesToPage();
  }

  // Works in two passes. The first creates the live objects, which get numbers in the copy that
  // may differ from those in the model's texts; the second, once all exist, swaps the references
  // in them for the real handles.
  void create_minted() {
    // Placeholders first, so references among minted objects parse before they exist.
    doc_.reserve_minted_numbers(copy_);
    for (size_t j = 0; j < m_.minted.size(); ++j) {
      const MintedObject& mo = m_.minted[j];
      // A dead object leaves a gap: `j` remains the position in the model's list, so the indexes
      // held by pages and annotations still match.
      if (!mo.alive) continue;
      QPDFObjectHandle parsed = parse_text(mo.text);
      QPDFObjectHandle h;
      if (mo.is_stream) {
        // Only data whose dictionary names neither a filter nor decode parameters may be packed.
        // Otherwise the dictionary already describes the bytes, which have to go in unchanged.
        const bool raw = parsed.isDictionary() && !parsed.hasKey("/Filter") && !parsed.hasKey("/DecodeParms");
        h = raw ? authored_stream(copy_, mo.stream) : QPDFObjectHandle::newStream(&copy_, mo.stream);
        if (parsed.isDictionary()) {
          QPDFObjectHandle dict = h.getDict();
          // /Length is left to QPDF, as packing may have changed the size. In the raw case the
          // text has no /Filter, so this copy cannot overwrite the one authored_stream may have
          // set.
          for (const std::string& key : parsed.getKeys())
            if (key != "/Length") dict.replaceKey(key, parsed.getKey(key));
        }
      } else {
        h = copy_.makeIndirectObject(parsed);
      }
      // Kept under two keys: the index is how page records name a minted object, the number is how
      // object texts name it.
      minted_by_index_[static_cast<int32_t>(j)] = h;
      minted_by_number_[mo.number] = h;
      ++result_.stats.objects_minted;
    }
    for (auto& [index, h] : minted_by_index_) repoint(h, 0);
  }

  // Replaces references to minted numbers by the objects created for them.
  void repoint(QPDFObjectHandle v, int depth) {
    // Counts nesting of direct values within one object, since references are not followed.
    if (depth > kMaxValueDepth) return;
    if (v.isStream()) {
      repoint(v.getDict(), depth + 1);
      return;
    }
    // A reference is swapped but not entered, so cycles between objects cannot cause endless
    // recursion; create_minted and replay_overrides call repoint for each object they author.
    auto visit = [&](QPDFObjectHandle child, auto&& replace) {
      if (child.isIndirect()) {
        const QPDFObjGen og = child.getObjGen();
        // Numbers up to base_object_count belong to the opened file. With a base of 50, "51 0 R"
        // is looked up and "50 0 R" is left alone. A number with no live minted object also stays
        // as it is.
        if (og.getObj() > doc_.base_object_count && og.getGen() == 0) {
          auto it = minted_by_number_.find(og.getObj());
          if (it != minted_by_number_.end()) replace(it->second);
        }
      } else if (child.isDictionary() || child.isArray()) {
        repoint(child, depth + 1);
      }
    };
    if (v.isDictionary()) {
      // getKeys returns its own set, so replacing values during the loop does not disturb the
      // iteration.
      for (const std::string& key : v.getKeys())
        visit(v.getKey(key), [&](QPDFObjectHandle h) { v.replaceKey(key, h); });
    } else if (v.isArray()) {
      const int n = v.getArrayNItems();
      for (int i = 0; i < n; ++i) visit(v.getArrayItem(i), [&](QPDFObjectHandle h) { v.setArrayItem(i, h); });
    }
  }

  // QPDF's parser mends broken text with warnings (a cut dictionary becomes null): here that
  // would drop an object, so any warning is an error.
  QPDFObjectHandle parse_text(const std::string& text) {
    // Opening the file may already have left warnings, so only growth of the count is a failure,
    // and `before` is then the index of the first new warning.
    const size_t before = copy_.numWarnings();
    QPDFObjectHandle h = QPDFObjectHandle::parse(&copy_, text, "");
    if (copy_.numWarnings() != before) {
      std::vector<QPDFExc> warnings = copy_.getWarnings();
      throw std::runtime_error(warnings.size() > before ? warnings[before].what() : "the text does not parse");
    }
    return h;
  }

  // Null for an index that is unknown or dead. Callers have to expect it: build_page refuses when
  // the result is not a dictionary.
  QPDFObjectHandle minted(int32_t index) const {
    auto it = minted_by_index_.find(index);
    return it == minted_by_index_.end() ? QPDFObjectHandle::newNull() : it->second;
  }

  // An override takes the place of an object under its own number and generation, so references to
  // it elsewhere in the file need no change. Runs after create_minted because its texts may name
  // minted numbers.
  void replay_overrides() {
    for (const auto& [id, ovr] : m_.overrides) {
      QPDFObjectHandle parsed;
      try {
        parsed = parse_text(ovr.text);
      } catch (const std::exception& e) {
        // Thrown as a Refusal so that the text reaches the caller without the general "rebuild
        // failed" prefix.
        throw Refusal(std::string("tier 3: a re-authored object does not re-parse: ") + e.what());
      }
      repoint(parsed, 0);
      // Resolved first: an object stream read later would otherwise put the file's own copy back.
      const QPDFObjGen og(id.first, id.second);
      (void)copy_.getObject(og).getTypeCode();
      copy_.replaceObject(og, parsed);
      ++result_.stats.objects_overridden;
    }
  }

  // ---- 6: pages

  QPDFObjectHandle start_page(int32_t record, const char* refusal) const {
    // Record and copy meet through the object id, which is the same in both because both come from
    // the same bytes. An object number of 0 means the record has no object in the file. `refusal`
    // is the caller's text for a page that is not found.
    const PageRec& rec = doc_.page(record);
    auto it = start_by_id_.find(rec.object);
    if (rec.object.getObj() == 0 || it == start_by_id_.end()) throw Refusal(refusal);
    return it->second;
  }

  // A copy is made from its source as the file holds it, before any page of this save changes
  // the source in place: the same page the incremental writer writes.
  void snapshot_duplicates() {
    for (int32_t p : m_.page_order) {
      const PageRec& rec = doc_.page(p);
      // Imported pages come from minted objects and blank ones are authored in build_page, so only
      // copies of another record's page need a snapshot.
      if (!rec.added_since_open || rec.import_index >= 0 || rec.duplicate_of < 0) continue;
      QPDFObjectHandle source =
          start_page(rec.duplicate_of, "tier 3: a duplicate's source page vanished from the rebuild copy");
      // Only the top level is copied: replacing /Contents or /Rotate leaves the source alone, but
      // nested direct values may still be shared. That is why apply_resources and copy_annotations
      // copy before they change anything.
      duplicates_[p] = copy_.makeIndirectObject(source.shallowCopy());
    }
  }

  // A page has one of four origins: imported, blank, copy of a file page, or the file's own page
  // edited in place. The import test comes first, so it wins over duplicate_of when both are set.
  // Every branch ends with the boxes, an entry in page_map_ and a place in new_pages_, whose order
  // becomes /Kids.
  void build_page(int32_t p) {
    const PageRec& rec = doc_.page(p);
    QPDFObjectHandle h;
    if (rec.added_since_open && rec.import_index >= 0) {
      h = minted(rec.import_index);
      if (!h.isDictionary()) throw Refusal("tier 3: an imported page's dictionary is missing from the rebuild");
      // A dictionary already used as another page cannot be this one too.
      const bool shared = !used_imports_.insert(rec.import_index).second;
      QPDFObjectHandle stored_annots = h.getKey("/Annots");
      if (shared) h = copy_.makeIndirectObject(h.shallowCopy());
      apply_content(h, rec);
      apply_resources(h, rec);
      if (shared) {
        copy_annotations(h, rec, stored_annots);
      } else {
        apply_annots(h, rec, stored_annots);
      }
      ++result_.stats.pages_imported;
    } else if (rec.added_since_open && rec.duplicate_of < 0) {
      // The blank page keeps the size of the model's box but starts at the origin: a box of 10 20
      // 622 812 gives 0 0 612 792.
      const std::string text = "<< /Type /Page /MediaBox [ 0 0 " +
                                pdfc::format_number(rec.media_box[2] - rec.media_box[0]) + " " +
                                pdfc::format_number(rec.media_box[3] - rec.media_box[1]) + " ] /Resources << >> >>";
      h = copy_.makeIndirectObject(QPDFObjectHandle::parse(&copy_, text, ""));
      // A blank page gets a content stream even without content, an empty one; it is counted as a
      // content edit only when there was one.
      h.replaceKey("/Contents", authored_stream(copy_, content_edit(rec) ? pdfc::concat_streams(rec.content) : ""));
      if (content_edit(rec)) ++result_.stats.pages_content;
      apply_resources(h, rec);
      apply_annots(h, rec, QPDFObjectHandle::newNull());
    } else if (rec.added_since_open) {
      // snapshot_duplicates used the same conditions over the same page order, so the entry
      // exists.
      h = duplicates_.at(p);
      QPDFObjectHandle stored_annots = h.getKey("/Annots");
      apply_content(h, rec);
      apply_resources(h, rec);
      copy_annotations(h, rec, stored_annots);
    } else {
      h = start_page(p, "tier 3: a pristine page vanished from the rebuild copy");
      apply_content(h, rec);
      apply_resources(h, rec);
      apply_annots(h, rec, h.getKey("/Annots"));
    }
    apply_boxes(h, rec);
    // Lets write_outline turn a bookmark's page record into the page object of this copy.
    page_map_[p] = h;
    new_pages_.push_back(h);
  }

  void apply_content(QPDFObjectHandle h, const PageRec& rec) {
    // An unedited page keeps its /Contents whatever its form, an array of streams included. An
    // edited one has all of it replaced by a single stream.
    if (!content_edit(rec)) return;
    h.replaceKey("/Contents", authored_stream(copy_, pdfc::concat_streams(rec.content)));
    ++result_.stats.pages_content;
  }

  // Resource dictionaries are often shared between pages, so both the dictionary and the touched
  // category are copied and only the copies change. Editing them in place would add or remove
  // names on other pages.
  void apply_resources(QPDFObjectHandle h, const PageRec& rec) {
    if (rec.added_resources.empty()) return;
    QPDFObjectHandle r = h.hasKey("/Resources") ? h.getKey("/Resources")
                                                : QPDFPageObjectHelper(h).getAttribute("/Resources", false);
    QPDFObjectHandle res = r.isDictionary() ? r.shallowCopy() : QPDFObjectHandle::newDictionary();
    h.replaceKey("/Resources", res);
    for (const AddedResource& a : rec.added_resources) {
      // A category other than the three tested counts as a colour space.
      const char* key = a.category == kResExtGState ? "/ExtGState"
                        : a.category == kResFont    ? "/Font"
                        : a.category == kResXObject ? "/XObject"
                                                    : "/ColorSpace";
      QPDFObjectHandle current = res.getKey(key);
      QPDFObjectHandle cat = current.isDictionary() ? current.shallowCopy() : QPDFObjectHandle::newDictionary();
      // The copy is attached before it is edited, which works because handles share the object. A
      // second entry of the same category copies this copy again, so earlier additions survive,
      // and for one name the later entry wins.
      res.replaceKey(key, cat);
      if (a.removed) {
        cat.removeKey(a.name);
      } else {
        // A negative index means that the resource is an object of the opened file and not a
        // minted one.
        cat.replaceKey(a.name, a.minted_index >= 0 ? minted(a.minted_index) : copy_.getObject(a.object));
      }
    }
    ++result_.stats.pages_resources;
  }

  bool removed(const PageRec& rec, QPDFObjectHandle entry) const {
    // Removal is recorded by object id, so a direct annotation can never match and stays on the
    // page.
    if (!entry.isIndirect()) return false;
    const QPDFObjGen og = entry.getObjGen();
    for (const QPDFObjGen& r : rec.removed_annotations)
      if (r == og) return true;
    return false;
  }

  // The stored entries still on the page, then its live added annotations.
  std::vector<QPDFObjectHandle> page_annotations(const PageRec& rec, QPDFObjectHandle stored) const {
    std::vector<QPDFObjectHandle> out;
    // A missing or malformed /Annots counts as no stored entries; the added ones are still listed.
    if (stored.isArray()) {
      for (QPDFObjectHandle a : stored.aitems())
        if (!removed(rec, a)) out.push_back(a);
    }
    for (int32_t i : rec.added_annotations) {
      // An annotation added and deleted again leaves its index in the list, so its state is
      // checked here. An index out of range throws from at() and fails the save.
      if (m_.minted.at(static_cast<size_t>(i)).alive) out.push_back(minted(i));
    }
    return out;
  }

  void apply_annots(QPDFObjectHandle h, const PageRec& rec, QPDFObjectHandle stored) {
    if (!annots_edit(rec)) return;
    // A new array is built because the stored one may be an object of its own that other pages
    // use. When the last annotation was removed, an empty array is written.
    QPDFObjectHandle list = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle a : page_annotations(rec, stored)) list.appendItem(a);
    h.replaceKey("/Annots", list);
    ++result_.stats.pages_annots;
  }

  // A page made from another page's dictionary gets copies of its annotations, each naming the
  // new page in /P, with references among them pointing at the copies.
  void copy_annotations(QPDFObjectHandle h, const PageRec& rec, QPDFObjectHandle stored) {
    // Runs whether or not the annotations were edited: even untouched ones need copies, as an
    // annotation belongs to a single page.
    const std::vector<QPDFObjectHandle> sources = page_annotations(rec, stored);
    if (sources.empty()) {
      // Without its own empty array the page would go on listing the source's annotations.
      if (stored.isArray()) h.replaceKey("/Annots", QPDFObjectHandle::newArray());
      return;
    }
    // Old id to new copy. All copies are made before any reference is changed, because an
    // annotation may name one that comes later in the list, as a note names its popup and the
    // popup its parent.
    std::map<QPDFObjGen, QPDFObjectHandle> copies;
    std::vector<QPDFObjectHandle> list;
    for (QPDFObjectHandle a : sources) {
      if (!a.isDictionary()) {
        // An entry that is not a dictionary, such as null, is listed unchanged.
        list.push_back(a);
        continue;
      }
      QPDFObjectHandle c = a.shallowCopy();
      // A direct annotation stays direct, and nothing can refer to it, so it needs no entry in the
      // map.
      if (a.isIndirect()) {
        c = copy_.makeIndirectObject(c);
        copies[a.getObjGen()] = c;
      }
      list.push_back(c);
    }
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle c : list) {
      if (c.isDictionary()) {
        for (const std::string& key : c.getKeys()) {
          QPDFObjectHandle v = c.getKey(key);
          if (!v.isIndirect()) continue;
          // Only the annotation's top-level values are looked up; references to objects that were
          // not copied stay as they are.
          auto it = copies.find(v.getObjGen());
          if (it != copies.end()) c.replaceKey(key, it->second);
        }
        c.replaceKey("/P", h);
      }
      array.appendItem(c);
    }
    h.replaceKey("/Annots", array);
    ++result_.stats.pages_annots;
  }

  void apply_boxes(QPDFObjectHandle h, const PageRec& rec) {
    // A page whose /MediaBox the model had to replace gets the model's.
    QPDFObjectHandle media = h.getKey("/MediaBox");
    // Usable means an array of exactly four numbers on the page itself; boxes inherited in the
    // file were pushed down by open_copy.
    bool usable = media.isArray() && media.getArrayNItems() == 4;
    for (int i = 0; usable && i < 4; ++i) usable = media.getArrayItem(i).isNumber();
    if (!usable || rec.media_box_replaced) {
      QPDFObjectHandle box = QPDFObjectHandle::newArray();
      for (double v : rec.media_box) box.appendItem(QPDFObjectHandle::newReal(v, 6, true));
      h.replaceKey("/MediaBox", box);
    }
    // An edited crop box, or one the model replaced, is saved as the page shows it.
    if (rec.crop_edited || rec.crop_box_replaced) {
      // With no crop box in the model the key goes, and by the PDF standard the crop box then
      // defaults to the media box.
      if (rec.has_crop_box) {
        QPDFObjectHandle box = QPDFObjectHandle::newArray();
        for (double v : rec.crop_box) box.appendItem(real6(v));
        h.replaceKey("/CropBox", box);
      } else if (h.hasKey("/CropBox")) {
        h.removeKey("/CropBox");
      }
    }
    if (rec.crop_edited) ++result_.stats.pages_cropped;
    if (rec.rotation_edited) {
      // Written even when it is 0, so that turning a page upright replaces the stored angle.
      h.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rec.rotation));
      ++result_.stats.pages_rotated;
    }
  }

  // ---- 7: one /Pages node listing the pages in the model's order

  void rebuild_page_tree() {
    QPDFObjectHandle root = copy_.getRoot().getKey("/Pages");
    // An existing root is reused, which keeps its other entries. A direct one will not do, since
    // each page's /Parent has to be a reference to it.
    if (!root.isDictionary() || !root.isIndirect()) {
      root = copy_.makeIndirectObject(QPDFObjectHandle::newDictionary());
      root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
      copy_.getRoot().replaceKey("/Pages", root);
    }
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle h : new_pages_) {
      // Every page hangs directly from the root, so the old intermediate nodes are no longer part
      // of the tree.
      h.replaceKey("/Parent", root);
      kids.appendItem(h);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(new_pages_.size())));
    // The root of a page tree has no parent; a leftover link would lead readers upwards out of it.
    if (root.hasKey("/Parent")) root.removeKey("/Parent");
    // QPDF caches the page list, and editing /Kids by hand does not refresh it.
    copy_.updateAllPagesCache();
  }

  // ---- 8: the outline, when edited

  void write_outline() {
    const Outline& o = m_.outline;
    std::vector<int> order;
    outline_preorder(o, -1, 0, order);
    result_.stats.outline_items = static_cast<int32_t>(order.size());
    QPDFObjectHandle catalog = copy_.getRoot();
    QPDFObjectHandle root = catalog.getKey("/Outlines");
    if (!root.isDictionary() || !root.isIndirect()) root = copy_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    // All items exist before any is linked, because /Next, /First and /Last point at items handled
    // later. An id of 0 marks a new bookmark; others reuse their object and keep the keys not set
    // here.
    std::map<int, QPDFObjectHandle> items;
    for (int i : order) {
      const Bookmark& b = o.bookmarks.at(static_cast<size_t>(i));
      items[i] = b.id.getObj() == 0 ? copy_.makeIndirectObject(QPDFObjectHandle::newDictionary()) : copy_.getObject(b.id);
    }
    // A null `v` removes the key. A moved bookmark still carries its old links, and leaving one
    // would tie the list to the wrong neighbour.
    auto set_or_remove = [](QPDFObjectHandle d, const char* key, const QPDFObjectHandle* v) {
      if (v) {
        d.replaceKey(key, *v);
      } else if (d.hasKey(key)) {
        d.removeKey(key);
      }
    };
    for (int i : order) {
      const Bookmark& b = o.bookmarks.at(static_cast<size_t>(i));
      QPDFObjectHandle d = items[i];
      if (!d.isDictionary()) throw Refusal("tier 3: an outline item is not a dictionary");
      d.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(b.title));
      // A bookmark without a destination in the model keeps the /Dest and /A it has in the file.
      if (b.has_destination) {
        auto page = page_map_.find(b.page_record);
        if (page != page_map_.end()) {
          // The text is parsed with null in the page's slot, then slot 0 receives the handle,
          // which also works for a page created during this save.
          QPDFObjectHandle dest = QPDFObjectHandle::parse(&copy_, xyz_dest_text(b, "null"), "");
          dest.setArrayItem(0, page->second);
          d.replaceKey("/Dest", dest);
        } else if (d.hasKey("/Dest")) {
          d.removeKey("/Dest");
        }
        // An item may not have both a /Dest and an /A, so the old action gives way.
        if (d.hasKey("/A")) d.removeKey("/A");
      }
      d.replaceKey("/Parent", b.parent < 0 ? root : items.at(b.parent));
      const std::vector<int> siblings = outline_children(o, b.parent);
      // Finds the item among its siblings to link both sides. With siblings 4, 7, 9 and item 7, k
      // is 1, /Prev is 4 and /Next is 9; at either end the link is removed.
      size_t k = 0;
      while (k < siblings.size() && siblings[k] != i) ++k;
      const QPDFObjectHandle* prev = k > 0 ? &items.at(siblings[k - 1]) : nullptr;
      const QPDFObjectHandle* next = k + 1 < siblings.size() ? &items.at(siblings[k + 1]) : nullptr;
      set_or_remove(d, "/Prev", prev);
      set_or_remove(d, "/Next", next);
      const std::vector<int> kids = outline_children(o, i);
      if (kids.empty()) {
        for (const char* key : {"/First", "/Last", "/Count"})
          if (d.hasKey(key)) d.removeKey(key);
      } else {
        d.replaceKey("/First", items.at(kids.front()));
        d.replaceKey("/Last", items.at(kids.back()));
        const int count = outline_visible_count(o, i, 0);
        // The sign carries the state: three visible items below give 3 when open and -3 when
        // closed.
        d.replaceKey("/Count", QPDFObjectHandle::newInteger(b.open ? count : -count));
      }
      ++result_.stats.outline_written;
    }
    const std::vector<int> tops = outline_children(o, -1);
    const QPDFObjectHandle* first = tops.empty() ? nullptr : &items.at(tops.front());
    const QPDFObjectHandle* last = tops.empty() ? nullptr : &items.at(tops.back());
    set_or_remove(root, "/First", first);
    set_or_remove(root, "/Last", last);
    long long total = 0;
    // Each top item counts 1, plus what shows below it when open: an open one with 3 and a closed
    // one give 1 + 3 + 1 = 5.
    for (int t : tops) total += 1 + (o.bookmarks.at(static_cast<size_t>(t)).open ? outline_visible_count(o, t, 0) : 0);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    catalog.replaceKey("/Outlines", root);
  }

  // ---- Deleted pages: nothing may still point at them, or the writer would keep them

  bool names_deleted(QPDFObjectHandle dest) const {
    // A destination may be wrapped in a dictionary under /D. A name or string is not an array and
    // yields false; the entry it stands for is cut where it is defined.
    if (dest.isDictionary()) dest = dest.getKey("/D");
    if (!dest.isArray() || dest.getArrayNItems() < 1) return false;
    QPDFObjectHandle page = dest.getArrayItem(0);
    return page.isIndirect() && deleted_.count(page.getObjGen()) != 0;
  }

  bool goto_deleted(QPDFObjectHandle action) const {
    // Only /GoTo leads into this document, so other action types are left alone.
    return action.isDictionary() && is_name(action.getKey("/S"), "/GoTo") && names_deleted(action.getKey("/D"));
  }

  void cut_deleted_pages() {
    std::set<QPDFObjGen> kept;
    // Deleted means listed when the copy was opened and absent from the pages built. Copies have
    // ids of their own, so a duplicate does not keep its deleted source.
    for (QPDFObjectHandle h : new_pages_) kept.insert(h.getObjGen());
    std::set<QPDFObjGen> widgets;
    for (QPDFObjectHandle h : start_pages_) {
      if (kept.count(h.getObjGen())) continue;
      deleted_.insert(h.getObjGen());
      QPDFObjectHandle annots = h.getKey("/Annots");
      if (!annots.isArray()) continue;
      // The deleted pages' form widgets are gathered here because the field tree also points at
      // them, and a widget's /P could lead back to the page.
      for (QPDFObjectHandle a : annots.aitems())
        if (a.isIndirect() && a.isDictionary() && is_name(a.getKey("/Subtype"), "/Widget")) widgets.insert(a.getObjGen());
    }
    if (deleted_.empty()) return;
    QPDFObjectHandle catalog = copy_.getRoot();
    // One allowance for all the walks below together, not one for each.
    budget_ = kMaxTreeNodes;

    // Outline items: their destination becomes null.
    QPDFObjectHandle outlines = catalog.getKey("/Outlines");
    if (outlines.isDictionary()) cut_outline(outlines.getKey("/First"), 0);
    // Named destinations.
    QPDFObjectHandle dests = catalog.getKey("/Dests");
    if (dests.isDictionary()) {
      for (const std::string& key : dests.getKeys())
        if (names_deleted(dests.getKey(key))) dests.replaceKey(key, QPDFObjectHandle::newNull());
    }
    QPDFObjectHandle names = catalog.getKey("/Names");
    if (names.isDictionary()) cut_name_tree(names.getKey("/Dests"), 0);
    QPDFObjectHandle open = catalog.getKey("/OpenAction");
    // The open action may be a bare destination or an action dictionary, so both forms are tested.
    if (names_deleted(open) || goto_deleted(open)) catalog.removeKey("/OpenAction");
    // Links of the pages kept.
    for (QPDFObjectHandle h : new_pages_) {
      QPDFObjectHandle annots = h.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (QPDFObjectHandle a : annots.aitems()) {
        if (!a.isDictionary() || !is_name(a.getKey("/Subtype"), "/Link")) continue;
        // The link stays on its page and loses only its target.
        if (names_deleted(a.getKey("/Dest"))) a.removeKey("/Dest");
        if (goto_deleted(a.getKey("/A"))) a.removeKey("/A");
      }
    }
    // Structure elements.
    QPDFObjectHandle tree = catalog.getKey("/StructTreeRoot");
    if (tree.isDictionary()) cut_structure(tree.getKey("/K"), 0);
    // Form fields: the deleted pages' widgets leave the field tree.
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    if (!widgets.empty() && form.isDictionary() && form.getKey("/Fields").isArray())
      prune_fields(form.getKey("/Fields"), widgets, 0);
  }

  // Once the allowance is used up, every walk stops where it stands, which bounds the time spent
  // on very large or damaged trees.
  bool spend() { return budget_ > 0 && --budget_ > 0; }

  // Siblings are followed in the loop and children by recursion, so depth measures nesting and a
  // long flat list uses no stack. The visited set ends the walk on a /Next or /First that loops
  // back.
  void cut_outline(QPDFObjectHandle item, int depth) {
    if (depth > kMaxTreeDepth) return;
    while (item.isDictionary() && spend()) {
      if (item.isIndirect() && !visited_.insert(item.getObjGen()).second) return;
      if (names_deleted(item.getKey("/Dest"))) item.replaceKey("/Dest", QPDFObjectHandle::newNull());
      if (goto_deleted(item.getKey("/A"))) item.replaceKey("/A", QPDFObjectHandle::newNull());
      cut_outline(item.getKey("/First"), depth + 1);
      item = item.getKey("/Next");
    }
  }

  void cut_name_tree(QPDFObjectHandle node, int depth) {
    if (!node.isDictionary() || depth > kMaxTreeDepth || !spend()) return;
    if (node.isIndirect() && !visited_.insert(node.getObjGen()).second) return;
    QPDFObjectHandle pairs = node.getKey("/Names");
    if (pairs.isArray()) {
      const int n = pairs.getArrayNItems();
      // The array alternates name and value, so values sit at 1, 3, 5. Setting null keeps the
      // pairs aligned, where erasing one element would shift all that follow.
      for (int i = 1; i < n; i += 2)
        if (names_deleted(pairs.getArrayItem(i))) pairs.setArrayItem(i, QPDFObjectHandle::newNull());
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray())
      for (QPDFObjectHandle k : kids.aitems()) cut_name_tree(k, depth + 1);
  }

  void cut_structure(QPDFObjectHandle k, int depth) {
    if (depth > kMaxTreeDepth || !spend()) return;
    // /K may be one element, an array of them or a marked-content number. Numbers fall through to
    // the dictionary test below and end there.
    if (k.isArray()) {
      for (QPDFObjectHandle e : k.aitems()) cut_structure(e, depth + 1);
      return;
    }
    if (!k.isDictionary()) return;
    if (k.isIndirect() && !visited_.insert(k.getObjGen()).second) return;
    QPDFObjectHandle pg = k.getKey("/Pg");
    // Only the page link goes; the element and its children stay in the tree.
    if (pg.isIndirect() && deleted_.count(pg.getObjGen())) k.removeKey("/Pg");
    cut_structure(k.getKey("/K"), depth + 1);
  }

  // Removes the widgets from `list` and below; a field left without kids goes too. Returns
  // whether anything was removed.
  bool prune_fields(QPDFObjectHandle list, const std::set<QPDFObjGen>& widgets, int depth) {
    if (depth > kMaxTreeDepth) return false;
    bool changed = false;
    // Goes backwards because eraseItem shifts the items after it, and a forward loop would skip
    // one.
    for (int i = list.getArrayNItems() - 1; i >= 0; --i) {
      if (!spend()) return changed;
      QPDFObjectHandle f = list.getArrayItem(i);
      bool drop = f.isIndirect() && widgets.count(f.getObjGen()) != 0;
      if (!drop && f.isDictionary() && (!f.isIndirect() || fields_seen_.insert(f.getObjGen()).second)) {
        QPDFObjectHandle kids = f.getKey("/Kids");
        // The recursion edits the same array, so its length is read again afterwards. For /Kids
        // [w1 w2] with both deleted it reaches 0 and the field goes too; with one left the field
        // stays. A field whose /Kids was empty from the start is not dropped.
        if (kids.isArray() && kids.getArrayNItems() > 0 && prune_fields(kids, widgets, depth + 1))
          drop = kids.getArrayNItems() == 0;
      }
      if (drop) {
        list.eraseItem(i);
        changed = true;
      }
    }
    return changed;
  }

  // ---- 10-11: the writer

  void write() {
    // The writer gives /Size its value only where the trailer has the key.
    QPDFObjectHandle trailer = copy_.getTrailer();
    if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    QPDFWriter w(copy_);
    w.setOutputMemory();
    switch (options_.object_streams) {
      case ObjectStreamMode::preserve: w.setObjectStreamMode(qpdf_o_preserve); break;
      case ObjectStreamMode::disable: w.setObjectStreamMode(qpdf_o_disable); break;
      case ObjectStreamMode::generate: w.setObjectStreamMode(qpdf_o_generate); break;
    }
    // Preserve passes stream data through undecoded, while recompress decodes the general-purpose
    // filters such as Flate and LZW and packs again with Flate. Uncompress decodes the same
    // filters and leaves the data plain. Image codecs such as JPEG are outside this decode level.
    switch (options_.streams) {
      case StreamMode::preserve:
        w.setCompressStreams(false);
        w.setDecodeLevel(qpdf_dl_none);
        break;
      case StreamMode::recompress:
        w.setCompressStreams(true);
        w.setDecodeLevel(qpdf_dl_generalized);
        break;
      case StreamMode::uncompress:
        w.setCompressStreams(false);
        w.setDecodeLevel(qpdf_dl_generalized);
        break;
    }
    const SecuritySettings& s = m_.security;
    // Describes the output: changed settings decide, otherwise the source's state carries over.
    const bool encrypted = s.changed ? s.encrypt : m_.source_encrypted;
    // QPDF cannot derive the identifier from the output when encrypting, because the identifier is
    // needed before any encrypted data is written.
    w.setDeterministicID(!encrypted);
    w.setLinearization(false);
    // A lower bound: the version never falls below the source's, and the writer may raise it for
    // features it uses.
    w.setMinimumPDFVersion(copy_.getPDFVersion(), 0);
    std::vector<std::string>& notes = result_.stats.notes;
    if (s.changed && s.encrypt) {
      // Arguments are matched by position: the first literal true allows accessibility, the last
      // encrypts the metadata. allow_assemble fills two places, assembling and other modification,
      // and printing is either full or not allowed.
      w.setR6EncryptionParameters(s.user_password.c_str(), s.owner_password.c_str(), true, s.allow_copy,
                                  s.allow_assemble, s.allow_annotate, s.allow_forms, s.allow_assemble,
                                  s.allow_print ? qpdf_r3p_full : qpdf_r3p_none, true);
      notes.push_back(std::string("CO-763: AES-256 R6 encryption applied") +
                      (s.user_password.empty() ? " (no open password)" : " (open password set)"));
    } else if (s.changed) {
      // QPDFWriter keeps the source's encryption unless told otherwise, so removal has to be
      // explicit. The unchanged case below relies on that default.
      w.setPreserveEncryption(false);
      notes.push_back("CO-763: encryption removed");
    } else {
      const std::string weak = weak_encryption_note(doc_);
      if (!weak.empty()) notes.push_back(weak);
    }
    if (options_.streams != StreamMode::preserve || options_.object_streams != ObjectStreamMode::preserve ||
        options_.recompress_images) {
      std::string note = std::string("tier-3 options: streams=") + stream_mode_name(options_.streams) +
                         " objstm=" + object_stream_mode_name(options_.object_streams);
      if (options_.recompress_images) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " images(dpi=%g q=%g)", options_.image_target_dpi, options_.image_jpeg_quality);
        note += buf;
      }
      notes.push_back(std::move(note));
    }
    w.write();
    // The buffer exists only after write() has returned.
    std::shared_ptr<Buffer> out = w.getBufferSharedPointer();
    result_.bytes.assign(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
    result_.ok = true;
    result_.stats.tier = 3;
  }

  const Doc& doc_;
  const DocModel& m_;
  const SaveOptions& options_;
  QPDF copy_;
  SaveResult result_;
  // Every page of the opened file in its order, deleted ones included.
  std::vector<QPDFObjectHandle> start_pages_;
  std::map<QPDFObjGen, QPDFObjectHandle> start_by_id_;
  // Keyed by position in the model's minted list.
  std::map<int32_t, QPDFObjectHandle> minted_by_index_;
  // Keyed by the object number that the model's texts use, not the one in the copy.
  std::map<int32_t, QPDFObjectHandle> minted_by_number_;
  std::map<int32_t, QPDFObjectHandle> duplicates_;
  std::set<int32_t> used_imports_;
  std::vector<QPDFObjectHandle> new_pages_;
  std::map<int32_t, QPDFObjectHandle> page_map_;
  std::set<QPDFObjGen> deleted_;
  // Shared by the outline, name tree and structure walks, and holds ids only, so direct objects
  // are bounded by depth and budget alone.
  std::set<QPDFObjGen> visited_;
  std::set<QPDFObjGen> fields_seen_;
  size_t budget_ = 0;
};

}  // namespace

// Refusal is caught first because it is itself a std::exception; in the other order its message
// would gain the general prefix.
SaveResult assemble_full(const Doc& doc, const SaveOptions& options) {
  try {
    Rebuild rebuild(doc, options);
    return rebuild.run();
  } catch (const Refusal& r) {
    return save_failure(r.what());
  } catch (const std::exception& e) {
    return save_failure(std::string("tier 3 rebuild failed: ") + e.what());
  }
}

}  // namespace pdfm
