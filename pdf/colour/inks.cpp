/*
 * Walks a document and lists its colorants in the order first met, each with a tint function of
 * its own and its colour at full tint. The file's objects and pages and the editor's minted spaces
 * all funnel into collect_from_array, which parses one Separation or DeviceN array and appends the
 * names not seen yet. The walk shares a set of collected names, a set of visited objects and a
 * budget across its passes, so the pass that meets a name first decides its record. Spot inks and
 * separations are then filtered and numbered from a fresh walk.
 */
#include "pdf/colour/inks.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "pdf/colour/colour_space.h"
#include "pdf/colour/function.h"
#include "pdf/colour/function_reader.h"
#include "pdf/colour/limits.h"
#include "pdf/model/walk_reader.h"
#include "pdf/model/pdf_chars.h"

namespace pdfm {
namespace {

// The family of an alternate space as a conversion family; false when not reducible.
bool reduce_family(CsFamily f, colr::SpecFamily* out) {
  switch (f) {
    case CsFamily::DeviceGray:
    case CsFamily::CalGray: *out = colr::SpecFamily::Gray; return true;
    case CsFamily::DeviceRGB:
    case CsFamily::CalRGB: *out = colr::SpecFamily::Rgb; return true;
    case CsFamily::DeviceCMYK: *out = colr::SpecFamily::Cmyk; return true;
    case CsFamily::ICCBased: *out = colr::SpecFamily::IccProfile; return true;
    case CsFamily::Lab: *out = colr::SpecFamily::Lab; return true;
    // The output is set even on failure, so a caller that carries on after false still holds a
    // defined family.
    default: *out = colr::SpecFamily::Gray; return false;
  }
}

// The match is exact and case-sensitive: "black" counts as a spot ink.
bool is_process(const std::string& n) { return n == "Cyan" || n == "Magenta" || n == "Yellow" || n == "Black"; }

void diag(std::vector<std::string>* d, std::string text) {
  if (d) d->push_back(std::move(text));
}

// One colorant of a (possibly multi-colorant) tint transform: its input at `position`, the
// others at 0.
colr::TintFn single_colorant(std::shared_ptr<const colr::PreparedFn> f, int position) {
  // The closure shares ownership of the prepared function, so the inks of one DeviceN array use a
  // single copy that outlives the parsing. For names Cyan and Orange, Orange has position 1, and a
  // tint of 0.5 evaluates the function at (0, 0.5).
  return [f = std::move(f), position](const double* in, int n_in, double* out, int n_out) {
    const int m = f->inputs(), n = f->outputs();
    std::vector<double> ins(static_cast<std::size_t>(std::max(m, 0)), 0.0);
    // A position past the function's inputs leaves every input at 0, and a missing tint counts as
    // 0.
    if (position < m) ins[static_cast<std::size_t>(position)] = (n_in >= 1 && in) ? in[0] : 0.0;
    std::vector<double> outs(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    f->eval(ins.data(), outs.data());
    // Sizes may differ: with 3 function outputs and 4 wanted, the fourth becomes 0; surplus
    // outputs are dropped.
    for (int j = 0; j < n_out; ++j) out[j] = j < n ? outs[static_cast<std::size_t>(j)] : 0.0;
  };
}

}  // namespace

std::string pdf_name_text(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name.substr(1);
  return name;
}

// The array's shape and names are checked before anything is appended, and the tint function is
// prepared once for all its names. An unreadable alternate or tint is reported, but the inks are
// still listed.
void collect_from_array(Doc& /*doc*/, QPDFObjectHandle cs, QPDFObjGen identity,
                        const std::set<std::string>& minted_names, std::vector<DocInk>* out,
                        std::set<std::string>* collected, std::vector<std::string>* diagnostics,
                        InkWalkBudget* budget) {
  std::string first;
  try {
    if (!cs.isArray() || cs.getArrayNItems() < 4) return;
    QPDFObjectHandle head = cs.getArrayItem(0);
    if (!head.isName()) return;
    const std::string kind = head.getName();
    const bool device_n = kind == "/DeviceN";
    if (!device_n && kind != "/Separation") return;

    std::vector<std::string> names;
    QPDFObjectHandle e1 = cs.getArrayItem(1);
    if (device_n) {
      if (!e1.isArray()) return;
      const int count = e1.getArrayNItems();
      for (int i = 0; i < count; ++i) {
        QPDFObjectHandle n = e1.getArrayItem(i);
        // One entry that is not a name rejects the whole array, because a name's place in the list
        // is also its input number in the tint transform.
        if (!n.isName()) return;
        names.push_back(pdf_name_text(n.getName()));
      }
    } else {
      if (!e1.isName()) return;
      names.push_back(pdf_name_text(e1.getName()));
    }
    first = names.empty() ? std::string() : names[0];

    const ColorSpaceRef alt = parse_color_space(nullptr, cs.getArrayItem(2), nullptr);
    colr::SpecFamily family;
    if (!reduce_family(alt.family, &family))
      diag(diagnostics, "ink(s) " + first +
                            "\xE2\x80\xA6: alternate space not reducible \xE2\x80\x94 alternate left DeviceGray-flagged, "
                            "tint kept");

    std::int32_t function_type = -1;
    std::shared_ptr<const colr::PreparedFn> fn;
    colr::FnDesc desc;
    std::string error;
    if (colr::read_function(nullptr, cs.getArrayItem(3), desc, &error)) {
      function_type = desc.type;
      // Caught here rather than by the outer handler, so that a function which reads but cannot be
      // prepared keeps its type and its inks, only without a tint.
      try {
        fn = std::make_shared<const colr::PreparedFn>(desc);
      } catch (const colr::FnParseError& e) {
        diag(diagnostics, "tint of " + first + "\xE2\x80\xA6 refused by the evaluator: " + e.what());
      }
    } else {
      diag(diagnostics, "tint of " + first + "\xE2\x80\xA6: " + error);
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      // These two reserved names are no inks of their own. Skipping them leaves `i` counting, so
      // in [None Orange] Orange still drives input 1.
      if (name == "All" || name == "None") continue;
      // The first definition of a name wins, even when it came without a tint; repeats within one
      // DeviceN array are dropped here too.
      if (!collected->insert(name).second) continue;
      DocInk ink;
      ink.name = name;
      ink.source = identity;
      ink.device_n = device_n;
      ink.minted = minted_names.count(name) != 0;
      ink.process = is_process(name);
      ink.function_type = function_type;
      ink.alternate.family = family;
      if (fn) {
        ink.tint = single_colorant(fn, static_cast<int>(i));
        // Once the budget is spent `comps` stays empty while the tint remains callable, and
        // `reported` limits the message to one per walk. Without a budget there is no limit.
        if (budget && budget->tint_evaluations_left == 0) {
          if (!budget->reported)
            diag(diagnostics, "ink scan: tint evaluation budget spent; later inks have no full-tint colour");
          budget->reported = true;
        } else {
          if (budget) --budget->tint_evaluations_left;
          // The alternate's own component count decides when known, otherwise the function's
          // output count; the tint pads or cuts its result to fit.
          const int k = alt.ncomps >= 1 ? alt.ncomps : fn->outputs();
          ink.alternate.comps.assign(static_cast<std::size_t>(std::max(k, 0)), 0.0);
          const double one = 1.0;
          ink.tint(&one, 1, ink.alternate.comps.data(), static_cast<int>(ink.alternate.comps.size()));
        }
      }
      out->push_back(std::move(ink));
    }
  } catch (const std::exception& e) {
    // Inks appended before the exception stay in the list, and the walk goes on with its next
    // array.
    diag(diagnostics, std::string("ink scan: ") + e.what());
  }
}

bool written_as_dictionary(const Doc& doc, QPDFObjGen id) {
  std::size_t at = 0;
  if (!doc.plain_object_offset(id, &at)) return false;
  const std::string_view bytes = doc.read_bytes();
  const auto skip_space = [&] {
    while (at < bytes.size() && is_pdf_space(bytes[at])) ++at;
  };
  // Accepts 1 to 10 digits followed by white space; a longer run fails because the next character
  // is still a digit.
  const auto number = [&] {
    const std::size_t from = at;
    while (at < bytes.size() && is_pdf_digit(bytes[at]) && at - from < 10) ++at;
    return at > from && at < bytes.size() && is_pdf_space(bytes[at]);
  };
  skip_space();
  if (!number()) return false;
  skip_space();
  if (!number()) return false;
  skip_space();
  // `at` cannot be past the end here, as both numbers needed a character after them, so substr
  // does not throw; a truncated tail merely compares unequal. "12 0 obj <<" gives true and "12 0
  // obj [" gives false, which costs no more than a parse by QPDF.
  if (bytes.substr(at, 3) != "obj") return false;
  at += 3;
  skip_space();
  return bytes.substr(at, 2) == "<<";
}

void minted_ink_spaces(Doc& doc, std::set<std::string>& minted_names, std::vector<QPDFObjectHandle>& minted_arrays,
                       std::vector<std::string>* diagnostics) {
  for (const MintedObject& m : doc.model.minted) {
    // Objects no longer alive are passed over, so undoing a minted space also removes its names
    // from the next walk.
    if (!m.alive || m.is_stream) continue;
    // Caught per object, so one unparsable text does not hide the minted spaces after it.
    try {
      QPDFObjectHandle o = QPDFObjectHandle::parse(doc.qpdf.get(), m.text, "");
      if (!o.isArray() || o.getArrayNItems() <= 1 || !o.getArrayItem(0).isName()) continue;
      const std::string kind = o.getArrayItem(0).getName();
      QPDFObjectHandle e1 = o.getArrayItem(1);
      if (kind == "/Separation" && e1.isName()) minted_names.insert(pdf_name_text(e1.getName()));
      if (kind == "/DeviceN" && e1.isArray()) {
        const int count = e1.getArrayNItems();
        for (int i = 0; i < count; ++i)
          if (e1.getArrayItem(i).isName()) minted_names.insert(pdf_name_text(e1.getArrayItem(i).getName()));
      }
      // Kept on its kind alone; collect_from_array later turns away arrays that are too short or
      // badly named.
      if (kind == "/Separation" || kind == "/DeviceN") minted_arrays.push_back(o);
    } catch (const std::exception& e) {
      diag(diagnostics, std::string("minted scan: ") + e.what());
    }
  }
}

bool of_the_file(const Doc& doc, const QPDFObjectHandle& object) {
  const QPDF* owner = object.getOwningQPDF();
  // The test for a null owner keeps an ownerless object from matching should walk_qpdf give null.
  return owner == doc.qpdf.get() || (owner && owner == walk_qpdf(doc));
}

void collect_document_inks(Doc& doc, std::vector<DocInk>& out, std::vector<std::string>* diagnostics) {
  // With an empty safe point the walk cannot be stopped early, so its result carries no news and
  // is dropped.
  collect_document_inks(doc, out, diagnostics, {});
}

std::vector<QPDFObjGen> file_object_ids(Doc& doc) {
  std::vector<QPDFObjGen> ids;
  if (!doc.qpdf) return ids;
  const std::map<QPDFObjGen, QPDFXRefEntry> table = doc.qpdf->getXRefTable();
  ids.reserve(table.size());
  for (const auto& entry : table) ids.push_back(entry.first);
  return ids;
}

// The order of the passes matters. Minted names come first because `minted` is set as an ink is
// appended, and minted arrays come last so that an ink also present in the file keeps the file's
// object as its source.
bool collect_document_inks(Doc& doc, std::vector<DocInk>& out, std::vector<std::string>* diagnostics,
                           const std::function<bool()>& safe_point, const std::vector<QPDFObjGen>* object_ids) {
  constexpr std::size_t kObjectsBetweenSafePoints = 32;
  std::set<std::string> collected;
  std::set<std::pair<bool, QPDFObjGen>> visited;  // by of_the_file, number and generation
  std::set<std::string> minted_names;
  std::vector<QPDFObjectHandle> minted_arrays;
  InkWalkBudget budget;
  budget.tint_evaluations_left = colr::limits::kInkMaxTintEvaluations;

  // 1. Colour spaces the editor created.
  minted_ink_spaces(doc, minted_names, minted_arrays, diagnostics);

  // 2. Page colour-space resources, in page order.
  for (std::int32_t index : doc.model.page_order) {
    if (safe_point && !safe_point()) return false;
    if (index < 0 || static_cast<std::size_t>(index) >= doc.model.pages.size()) continue;
    const PageRec& rec = doc.model.pages[static_cast<std::size_t>(index)];
    // Every page is read once: through the walk reader its maps are neither built nor left
    // resolved with the document.
    const WalkRead walking(doc);
    pdfi::ResScope scratch;
    const pdfi::ResScope& resources = walk_resources(doc, rec, scratch) ? scratch : rec.resources_unkept(scratch);
    for (const auto& [name, entry] : resources.colorspace) {
      // A direct space has no number to remember it by, so it is read again on each page and
      // `collected` drops its names. An indirect one shared by 500 pages is read once.
      if (!entry.direct) {
        if (!visited.insert({of_the_file(doc, entry.handle), entry.ref}).second) continue;
      }
      collect_from_array(doc, entry.handle, entry.direct ? QPDFObjGen() : entry.ref, minted_names, &out, &collected,
                         diagnostics, &budget);
    }
  }

  // 3. Every object of the file, read one at a time: asking QPDF for all of them at once resolves
  // the whole file in one piece (a second on a file of a hundred thousand objects) before the walk
  // could step aside, and counting them past the table once takes tens of milliseconds more. The
  // entries of the cross-reference table are those objects: the session's own objects live in
  // the import document, never in the file's.
  if (doc.qpdf) {
    try {
      std::vector<QPDFObjGen> own;
      if (!object_ids) own = file_object_ids(doc);
      const std::vector<QPDFObjGen>& ids = object_ids ? *object_ids : own;
      std::size_t examined = 0;
      const auto examine = [&](const QPDFObjGen& id) {
        // Counts ids already visited as well. Returning false ends this pass only: the minted
        // spaces are still read and the walk still reports true.
        if (++examined > colr::limits::kInkMaxObjects) return false;
        // Uses the same key as the page pass, so a space of the file already read through a page
        // is not parsed again.
        if (!visited.insert({true, id}).second) return true;
        if (written_as_dictionary(doc, id)) return true;
        QPDFObjectHandle o = doc.qpdf->getObject(id);
        if (o.isArray()) collect_from_array(doc, o, id, minted_names, &out, &collected, diagnostics, &budget);
        return true;
      };
      for (std::size_t i = 0; i < ids.size(); ++i) {
        // Asked at entries 0, 32, 64 and so on, so also before the first object.
        if (i % kObjectsBetweenSafePoints == 0 && safe_point && !safe_point()) return false;
        if (!examine(ids[i])) break;
      }
    } catch (const std::exception& e) {
      // An exception ends the object pass, but the inks found so far stay and the last pass still
      // runs.
      diag(diagnostics, std::string("object walk: ") + e.what());
    }
  }

  // 4. The minted colour spaces themselves.
  for (QPDFObjectHandle& a : minted_arrays)
    collect_from_array(doc, a, QPDFObjGen(), minted_names, &out, &collected, diagnostics, &budget);
  return true;
}

std::vector<DocInk> document_inks(Doc& doc, std::vector<std::string>* diagnostics) {
  std::vector<DocInk> out;
  collect_document_inks(doc, out, diagnostics);
  return out;
}

std::vector<SpotInk> spot_inks(Doc& doc) {
  std::vector<SpotInk> spots;
  // The list is a temporary of this call, so its fields can be moved out.
  for (DocInk& ink : document_inks(doc, nullptr)) {
    if (ink.process) continue;
    SpotInk s;
    s.name = std::move(ink.name);
    s.alternate = std::move(ink.alternate);
    s.tint = std::move(ink.tint);
    spots.push_back(std::move(s));
  }
  return spots;
}

std::vector<SeparationEntry> separations(Doc& doc) {
  std::vector<SeparationEntry> out;
  const char* process[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) out.push_back({i, process[i], false});
  const std::vector<SpotInk> spots = spot_inks(doc);
  // Numbers follow the walk's order: with Cyan, Orange and Gold in the document, Orange is 4 and
  // Gold 5. An edit that changes the order shifts them, so an index holds only for the document
  // state it was listed from.
  for (std::size_t i = 0; i < spots.size(); ++i) out.push_back({static_cast<std::int32_t>(4 + i), spots[i].name, true});
  return out;
}

}  // namespace pdfm
