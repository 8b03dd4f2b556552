/*
 * Inserts pages of another PDF into an open document as a single journal step. The bytes are
 * opened as qpdf sources, each chosen page is copied into the document's import QPDF, its boxes
 * are read into a page record, and it may be scaled to fit a neighbouring page. The copies are
 * then planned as new objects, minted into journal entries and committed along with one insert
 * entry per page. Page records join the model only after copying, planning and minting have
 * succeeded. The lists of roots, inserted pages and root slots in the plan share one index, so
 * they must be filled in the same order.
 */
#include "edit/structure/import.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "edit/structure/deep_copy.h"
#include "edit/structure/source_file.h"
#include "pdf/model/page_boxes.h"

namespace pdfm {
namespace {

// A refusal raised inside the page loop, carrying its full text.
struct Refusal {
  // Holds no "pdf: " prefix, since the refuse lambda in import adds it.
  std::string text;
};

// Fixed-point text without the locale: "%.<decimals>f".
std::string fixed(double v, int decimals) {
  // The longest finite double has 309 digits before the point, so a sign, the point and the few
  // decimals used here still fit.
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// Rounds to four decimals and trims trailing zeros, so 306.5 is not written as 306.5000.
QPDFObjectHandle real(double v) { return QPDFObjectHandle::newReal(v, 4, true); }

// Maps the even elements of a number array to s*v+tx and the odd ones to s*v+ty; arrays of odd
// length or with anything but numbers stay as they are.
void transform_points(QPDFObjectHandle annot, const char* key, double s, double tx, double ty) {
  QPDFObjectHandle a = annot.getKey(key);
  if (!a.isArray()) return;
  const int n = a.getArrayNItems();
  if (n % 2 != 0) return;
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = a.getArrayItem(i);
    // Values are gathered before anything is written, so a bad element halfway through leaves the
    // whole array untouched.
    if (!item.isNumber()) return;
    values.push_back(item.getNumericValue());
  }
  std::vector<QPDFObjectHandle> out;
  // With s 0.5, tx 10 and ty 20, [100 200 300 400] becomes [60 120 160 220].
  for (int i = 0; i < n; ++i) out.push_back(real(s * values[i] + (i % 2 == 0 ? tx : ty)));
  annot.replaceKey(key, QPDFObjectHandle::newArray(out));
}

// The copy of one source page in the document's import QPDF, completed with what it inherits.
QPDFObjectHandle copy_page(QPDF& target, QPDF& source, QPDFPageObjectHelper& page) {
  QPDFObjectHandle copy = target.copyForeignObject(page.getObjectHandle());
  if (!copy.isDictionary()) throw Refusal{"insert pages: a source page is not a dictionary"};
  for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
    if (copy.hasKey(key)) continue;
    // Looks up the source page's ancestors too, so a /MediaBox set only on a /Pages node ends up
    // on the copy itself.
    QPDFObjectHandle value = page.getAttribute(key, false);
    if (!value.isInitialized() || value.isNull()) continue;
    // copyForeignObject accepts only indirect objects, so a direct value is first given an object
    // number in the source.
    if (!value.isIndirect()) value = source.makeIndirectObject(value);
    copy.replaceKey(key, target.copyForeignObject(value));
  }
  // The copy now carries its inherited values, so the link to the source's page tree can go.
  copy.removeKey("/Parent");
  if (!copy.hasKey("/Type")) copy.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  return copy;
}

// The file's own images that a page of the document's own file reaches, by the object each one's
// copy is in `target`: written once, as the file's objects they are, when the page is inserted
// into its own document. Only images no edit has changed (none has an override), of generation 0
// (copies refer to generation 0); other pages' objects, reached through /Parent or a link, are
// not walked. An object that does not read ends the walk, not the insertion: what was noted
// holds, and the rest is copied as from any file.
void note_file_images(const Doc& doc, QPDF& target, QPDFPageObjectHelper& page,
                      std::map<QPDFObjGen, int32_t>& out) try {
  QPDFObjectHandle root = page.getObjectHandle();
  std::vector<QPDFObjectHandle> pending{root};
  // Inherited resources are reachable from the page only through /Parent, which the walk skips, so
  // they are queued separately.
  if (QPDFObjectHandle inherited = page.getAttribute("/Resources", false); inherited.isInitialized())
    pending.push_back(inherited);
  std::set<QPDFObjGen> seen;
  // The limit counts distinct indirect objects; direct values do not add to it.
  while (!pending.empty() && seen.size() < kMaxCopyObjects) {
    QPDFObjectHandle h = pending.back();
    pending.pop_back();
    // Visiting an indirect object once also ends reference cycles.
    if (h.isIndirect() && !seen.insert(h.getObjGen()).second) continue;
    QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
    if (h.isStream()) {
      QPDFObjectHandle subtype = dict.getKey("/Subtype");
      if (subtype.isName() && subtype.getName() == "/Image") {
        const QPDFObjGen og = h.getObjGen();
        // qpdf remembers what it has copied from a source, so copying the image again yields the
        // object the page copy already refers to. That object becomes the key, and the file's own
        // object number the value.
        if (og.getGen() == 0 && og.getObj() <= doc.base_object_count &&
            doc.model.overrides.find({og.getObj(), og.getGen()}) == doc.model.overrides.end())
          out[target.copyForeignObject(h).getObjGen()] = og.getObj();
        // An image is a leaf of the walk whether or not it was noted, so a soft mask it refers to
        // is not noted through it.
        continue;
      }
    }
    if (dict.isDictionary()) {
      QPDFObjectHandle type = dict.getKey("/Type");
      // The starting page has type /Page as well, and comparing object numbers lets it through
      // while other pages stop the walk.
      if (h.isIndirect() && h.getObjGen() != root.getObjGen() && type.isName() &&
          (type.getName() == "/Page" || type.getName() == "/Pages"))
        continue;
      for (const std::string& key : dict.getKeys())
        if (key != "/Parent") pending.push_back(dict.getKey(key));
    } else if (dict.isArray()) {
      for (int i = 0; i < dict.getArrayNItems(); ++i) pending.push_back(dict.getArrayItem(i));
    }
  }
} catch (const std::exception&) {
}

// A page between copying and commit: the object in the import QPDF and the record that will
// describe it in the model.
struct InsertedPage {
  QPDFObjectHandle copy;
  PageRec rec;
};

}  // namespace

// Fits the page, centred and in proportion, into the neighbour's size by rewriting its media box,
// wrapping its content in a transform and moving its annotations. It expects rec to hold the
// page's current boxes and rotation, and returns with rec matching the new box.
void scale_to_neighbour(QPDF& target, QPDFObjectHandle page, PageRec& rec, const PageRec& neighbour,
                        std::vector<std::string>* notes, size_t source_page) {
  const Box& mb = rec.media_box;
  // Sizes that are not positive leave the page unscaled, which also keeps zero out of the
  // divisions below.
  if (!(neighbour.width > 0 && neighbour.height > 0) || !(mb[0] < mb[2] && mb[1] < mb[3])) return;
  double W = neighbour.width, H = neighbour.height;
  // The media box is stated before rotation, so a page turned by 90 or 270 needs the sides
  // swapped: a 612x792 neighbour gives it a 792x612 box.
  if (rec.rotation == 90 || rec.rotation == 270) std::swap(W, H);
  const double w = mb[2] - mb[0], h = mb[3] - mb[1];
  // A page within half a point in size and origin is left alone, and no note is added.
  if (std::fabs(W - w) < 0.5 && std::fabs(H - h) < 0.5 && std::fabs(mb[0]) < 0.5 && std::fabs(mb[1]) < 0.5) return;
  // The smaller ratio keeps the whole page inside. A 300x400 page going to 612x792 has ratios 2.04
  // and 1.98, so s is 1.98, tx is (612 - 594) / 2 = 9 and ty is 0. Had its box started at x 10, tx
  // would drop by a further 19.8.
  const double s = std::min(W / w, H / h);
  const double tx = (W - s * w) / 2 - s * mb[0];
  const double ty = (H - s * h) / 2 - s * mb[1];

  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                           QPDFObjectHandle::newInteger(0), real(W), real(H)}));
  // These boxes are in the old coordinates; once removed, they default to the new media box.
  for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) page.removeKey(key);
  const std::string sc = fixed(s, 6);
  std::vector<QPDFObjectHandle> contents;
  // The streams of a page run as one sequence, so this q and cm apply to all the old content until
  // the closing Q, and the old streams need no rewriting.
  contents.push_back(
      QPDFObjectHandle::newStream(&target, "q " + sc + " 0 0 " + sc + " " + fixed(tx, 4) + " " + fixed(ty, 4) + " cm\n"));
  QPDFObjectHandle old = page.getKey("/Contents");
  if (old.isArray()) {
    for (int i = 0; i < old.getArrayNItems(); ++i) contents.push_back(old.getArrayItem(i));
  } else if (old.isStream()) {
    contents.push_back(old);
  }
  contents.push_back(QPDFObjectHandle::newStream(&target, "\nQ\n"));
  page.replaceKey("/Contents", QPDFObjectHandle::newArray(contents));

  // Annotations are placed in page space, outside the content streams, so the cm does not move
  // them.
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (annots.isArray()) {
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle a = annots.getArrayItem(i);
      if (!a.isDictionary()) continue;
      transform_points(a, "/Rect", s, tx, ty);
      transform_points(a, "/QuadPoints", s, tx, ty);
    }
  }
  // Refreshes the record from the rewritten page; import later takes the width and height for the
  // journal entry from it. The crop box is passed as null because it was just removed.
  read_page_boxes(page.getKey("/Rotate"), page.getKey("/MediaBox"), QPDFObjectHandle::newNull(), rec, nullptr, 0);
  if (notes) {
    notes->push_back("page " + std::to_string(source_page + 1) + ": scaled by " + fixed(s, 3) + " to match the " +
                     fixed(neighbour.width, 0) + "x" + fixed(neighbour.height, 0) + " pt page it was inserted next to");
  }
}

// Page numbers in pages count from 1, and an empty list takes the whole source file. The first
// page lands at position at, counted from 0, so at equal to the page count appends.
ImportResult import(Doc& doc, const std::string& bytes, const std::string& password, const std::vector<int32_t>& pages,
                    int32_t at, bool scale) {
  ImportResult r;
  // Starts from a blank result so that notes and counts gathered before a failure do not leak out;
  // only needs_password survives.
  auto refuse = [&](std::string text) {
    const bool needs_password = r.needs_password;
    r = ImportResult();
    r.needs_password = needs_password;
    r.message = "pdf: " + std::move(text);
    return r;
  };
  const int64_t n = static_cast<int64_t>(doc.model.page_order.size());
  if (n == 0) return refuse("insert pages: the document is not open");
  if (at < 0 || at > n) return refuse("insert pages: the insertion point is out of range");
  if (bytes.empty()) return refuse("insert pages: the file is empty");

  // One source per occurrence of a page: QPDF copies an object of one source once, and each
  // occurrence needs a page object (and annotations) of its own.
  std::vector<SourceFile> sources(1);
  {
    SourceOpen o = open_source(sources[0], bytes, password, "pdfm::import");
    if (o != SourceOpen::ok) {
      // Must be set before refuse runs, since refuse carries the flag over.
      r.needs_password = o == SourceOpen::needs_password;
      const std::string& why = sources[0].error;
      switch (o) {
        case SourceOpen::needs_password: return refuse("insert pages: the file is encrypted and needs a password to open");
        case SourceOpen::no_pages: return refuse("insert pages: the file has no pages");
        case SourceOpen::bad_tree: return refuse("insert pages: the page tree cannot be read: " + why);
        default: return refuse("insert pages: the file does not open: " + why);
      }
    }
  }
  const int32_t source_pages = static_cast<int32_t>(sources[0].pages.size());
  std::vector<int32_t> chosen = pages;
  if (chosen.empty()) {
    for (int32_t i = 1; i <= source_pages; ++i) chosen.push_back(i);
  }
  for (int32_t p : chosen) {
    if (p < 1 || p > source_pages) {
      return refuse("insert pages: page " + std::to_string(p) + " does not exist in that file (it has " +
                    std::to_string(source_pages) + ")");
    }
  }
  if (sources[0].encrypted) r.notes.push_back("the source file was encrypted; its pages arrive decrypted, as the password allowed");
  if (sources[0].warnings > 0) {
    r.notes.push_back("the source file was damaged and qpdf repaired it to read it (" +
                      std::to_string(sources[0].warnings) + " warning(s))");
  }

  // The page before the insertion point sets the size: at 3 uses position 2, while at 0 uses the
  // first page.
  const PageRec& neighbour = doc.page(doc.model.page_order[at > 0 ? at - 1 : 0]);
  QPDF& target = doc.import_target();
  // The document's own file inserted into it: its images stay the file's objects, as a file
  // merged with itself keeps them once.
  const bool own_file = doc.bytes == std::string_view(bytes);
  std::map<QPDFObjGen, int32_t> file_images;
  std::vector<InsertedPage> inserted;
  std::vector<QPDFObjectHandle> roots, annotations;
  try {
    std::map<int32_t, size_t> seen;  // page number -> occurrences so far
    for (int32_t number : chosen) {
      // Choosing {2, 2} gives occurrences 0 and 1, and the second opens another source.
      const size_t occurrence = seen[number]++;
      while (sources.size() <= occurrence) {
        sources.emplace_back();
        if (open_source(sources.back(), bytes, password, "pdfm::import") != SourceOpen::ok) {
          return refuse("insert pages: the file does not open: " + sources.back().error);
        }
      }
      SourceFile& src = sources[occurrence];
      QPDFPageObjectHelper& page = src.pages[static_cast<size_t>(number - 1)];
      InsertedPage ip;
      ip.copy = copy_page(target, *src.qpdf, page);
      if (own_file) note_file_images(doc, target, page, file_images);
      // Marks where this page's notes begin, so that a defaulted box noted for an earlier page is
      // not taken for this one. The test below relies on the wording of the note and on it being
      // the last one added.
      const size_t notes_before = r.notes.size();
      read_page_boxes(page.getAttribute("/Rotate", false), page.getAttribute("/MediaBox", false),
                      page.getAttribute("/CropBox", false), ip.rec, &r.notes, static_cast<size_t>(number - 1));
      // The page shows on the box the record defaulted to; the saved page must say so too.
      if (r.notes.size() > notes_before && r.notes.back().find("/MediaBox, defaulted") != std::string::npos) {
        const Box& m = ip.rec.media_box;
        ip.copy.replaceKey("/MediaBox", QPDFObjectHandle::newArray({real(m[0]), real(m[1]), real(m[2]), real(m[3])}));
      }
      if (scale) scale_to_neighbour(target, ip.copy, ip.rec, neighbour, &r.notes, static_cast<size_t>(number - 1));
      QPDFObjectHandle annots = ip.copy.getKey("/Annots");
      if (annots.isArray()) {
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
          QPDFObjectHandle a = annots.getArrayItem(i);
          // Only indirect annotations are listed for the plan; direct ones travel inside the
          // page's own array.
          if (a.isIndirect()) annotations.push_back(a);
          if (!a.isDictionary()) continue;
          QPDFObjectHandle subtype = a.getKey("/Subtype");
          if (subtype.isName() && subtype.getName() == "/Widget") ++r.widgets;
        }
      }
      roots.push_back(ip.copy);
      inserted.push_back(std::move(ip));
    }
  } catch (const Refusal& e) {
    return refuse(e.text);
  } catch (const std::exception& e) {
    return refuse(std::string("insert pages: copying a page failed: ") + e.what());
  }
  if (r.widgets > 0) {
    r.notes.push_back(std::to_string(r.widgets) +
                      " form field widget(s) came with the imported pages: they draw from their own appearance "
                      "streams but are NOT registered in this document's /AcroForm (field names collide across "
                      "documents)");
  }

  CopyPlan plan = plan_deep_copy(doc, roots, annotations, kMaxCopyObjects, file_images);
  if (!plan.ok) return refuse(plan.error);
  try {
    // Loaded before minting, so resources that fail to read refuse the import while the model has
    // no new page records.
    for (InsertedPage& ip : inserted) load_page_resources(ip.copy, ip.rec.resources());
  } catch (const std::exception& e) {
    return refuse(std::string("insert pages: copying a page failed: ") + e.what());
  }

  std::vector<JournalEntry> entries;
  const int32_t first = mint_plan(doc, plan, entries);
  if (first < 0) return refuse("insert pages: the object numbering moved under the import — nothing was changed");
  // Page entries follow the object entries that mint_plan has already put in the list.
  for (size_t i = 0; i < inserted.size(); ++i) {
    PageRec& rec = inserted[i].rec;
    rec.handle = inserted[i].copy;
    rec.object = QPDFObjGen();  // not an object of the opened file
    // The record joins the model marked as deleted, and page_order is not touched here; placing
    // the page is left to the PageInsert entry.
    rec.tombstone = true;
    rec.added_since_open = true;
    rec.duplicate_of = -1;
    // Slots are relative to the first minted index: with first 40 and slot 7 the page is import
    // 47.
    rec.import_index = first + plan.root_slots[i];
    rec.parsed = false;
    JournalEntry e;
    e.kind = JournalEntry::PageInsert;
    // Read before the push_back below, so it is the index the record is about to take.
    e.add_page = static_cast<int32_t>(doc.model.pages.size());
    // Three pages inserted at 2 get positions 2, 3 and 4, which holds when the entries are applied
    // in order.
    e.add_position = at + static_cast<int32_t>(i);
    e.add_width = rec.width;
    e.add_height = rec.height;
    doc.model.pages.push_back(std::move(rec));
    entries.push_back(std::move(e));
  }
  JournalStep step;
  step.label = inserted.size() == 1 ? "Insert Page" : "Insert Pages";
  step.entries = std::move(entries);
  r.label = step.label;
  // Objects and pages go in as one step, so the journal treats the whole import as a unit.
  doc.journal().commit(doc, std::move(step));
  r.ok = true;
  r.pages_inserted = static_cast<int32_t>(inserted.size());
  // Read after the commit, so it reflects the page order as the step left it.
  r.page_count = static_cast<int32_t>(doc.model.page_order.size());
  r.objects_minted = static_cast<int32_t>(plan.planned.size());
  r.objects_shared = plan.shared;
  r.cycle_objects = plan.cycle_objects;
  return r;
}

}  // namespace pdfm
