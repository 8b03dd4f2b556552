// The object tool through the document: the content object under a canvas point, and delete,
// duplicate, move, restack and resize of one picked object, each one engine command and one
// undo step; then undo and redo, refreshing only what the step they cross touched.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>

#include "document/document.h"
#include "edit/objects/font_embed.h"
#include "edit/objects/object_commands.h"
#include "foundation/log.h"
#include "writeback/writeback.h"

namespace velo {

namespace {

// The engine command of one object operation, run with the placement's page record.
using ObjectCommand = std::function<pdfm::ObjectCommandResult(pdfm::Doc&, int page)>;

// Translates a position in the placement list into the engine's page record. `record` is written
// only on success.
bool page_of_placement(const std::vector<pdfp::PagePlacement>& placements, std::int64_t page, int* record) {
  if (page < 0 || std::uint64_t(page) >= placements.size()) return false;
  *record = placements[std::size_t(page)].page;
  return true;
}

// The eight accessibility and title edits whose undo touches only the tags views.
bool is_structure_label(const std::string& label) {
  // Matched by exact text, so these must equal the labels the steps are committed under. A step
  // whose label is not listed goes through undoRedo's wider refresh instead.
  static const std::array<const char*, 8> kLabels = {
      "Set Alternative Text",     "Remove Alternative Text", "Set Actual Text", "Remove Actual Text",
      "Set Document Language",    "Remove Document Language", "Show Document Title", "Show File Name"};
  return std::any_of(kLabels.begin(), kLabels.end(), [&](const char* l) { return label == l; });
}

// The emptiness test is needed because std::all_of is true for an empty range, which would make a
// step without entries look like one of every kind.
bool all_entries(const pdfm::JournalStep& step, std::int32_t kind) {
  return !step.entries.empty() &&
         std::all_of(step.entries.begin(), step.entries.end(), [kind](const pdfm::JournalEntry& e) { return e.kind == kind; });
}

}  // namespace

// Moves the engine's page-relative boxes onto the canvas by adding the placement's corner: with a
// placement at (40, 900), a hit at (10, 20) becomes (50, 920). It reads the placements without
// locking, so both callers here hold the mutex.
ObjectPick Document::objectPickFromHit(const pdfm::ObjectHit& hit, std::int64_t page) const {
  ObjectPick pick;
  pick.oid = hit.oid;
  pick.page = page;
  pick.index = hit.ordinal;
  pick.kind = hit.kind;
  pick.clipped = hit.clipped;
  double ox = 0, oy = 0;
  // For a page outside the list the offsets stay 0 and the boxes remain relative to the page.
  if (page >= 0 && std::uint64_t(page) < pagePlacements.size()) {
    ox = pagePlacements[std::size_t(page)].x;
    oy = pagePlacements[std::size_t(page)].y;
  }
  pick.bounds = Rect{hit.hit_x + ox, hit.hit_y + oy, hit.hit_w, hit.hit_h};
  pick.frame = Rect{hit.x + ox, hit.y + oy, hit.w, hit.h};
  pick.resizable = hit.resizable;
  pick.canMoveForward = hit.can_forward;
  pick.canMoveBackward = hit.can_backward;
  return pick;
}

std::optional<ObjectPick> Document::pickObjectAt(double x, double y) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  for (std::size_t i = 0; i < pagePlacements.size(); ++i) {
    const pdfp::PagePlacement& p = pagePlacements[i];
    // Edges count as inside, so a point on an edge shared by two placements belongs to the earlier
    // one.
    if (!(p.x <= x && x <= p.x + p.width && p.y <= y && y <= p.y + p.height)) continue;
    pdfm::ObjectHit hit;
    // The first placement containing the point decides. If nothing is picked there, the search
    // ends without trying later placements.
    if (!pdfw::pick_object_at(*pdfDoc, p.page, x - p.x, y - p.y, &hit)) return std::nullopt;
    return objectPickFromHit(hit, std::int64_t(i));
  }
  return std::nullopt;
}

namespace {

// The frame the five object commands share: run, then reconcile, invalidate and notify.
bool run_object_command(Document& d, std::int64_t page, const char* refusalFormat, const ObjectCommand& command,
                        std::optional<ObjectPick>* pick, std::optional<std::string>* refusal) {
  // Both live outside the locked block, since the refusal, the refresh and the caller's pick are
  // handled after the mutex is released.
  pdfm::ObjectCommandResult result;
  std::optional<ObjectPick> fresh;
  {
    std::lock_guard lock(d.mutex());
    int record = -1;
    // The page is checked again here because object_arguments_ok looked at the placements without
    // the mutex, and they may have changed before it was taken.
    if (!page_of_placement(d.pagePlacements, page, &record)) return false;
    result = command(*d.pdfDoc, record);
    // Built while the mutex is still held, because objectPickFromHit reads the placements.
    if (result.ok && result.has_hit) fresh = d.objectPickFromHit(result.hit, page);
  }
  if (!result.ok) {
    if (refusal) *refusal = result.message;
    // The format is filled with the message alone, so it must hold exactly one %s.
    log_line(string_printf(refusalFormat, result.message.c_str()));
    return false;
  }
  // The last step is reconciled and the caches dropped before listeners are told, so what they ask
  // for in response is not served from caches older than the command.
  if (d.writeBack) d.reconcileLastStep();
  d.invalidateCaches();
  if (d.onModelChanged) d.notifyModelChanged(result.label, false);
  // A command that succeeds without reporting a hit leaves the caller's pick empty.
  if (pick) *pick = std::move(fresh);
  return true;
}

// A quick check before any lock is taken. It also guarantees the document that run_object_command
// dereferences without testing.
bool object_arguments_ok(const Document& d, const std::string& oid, std::int64_t page) {
  return d.pdfDoc && !oid.empty() && page >= 0 && std::uint64_t(page) < d.pagePlacements.size();
}

}  // namespace

bool Document::deleteObject(const std::string& oid, std::int64_t page, std::optional<std::string>* refusal) {
  // Cleared first so that text from an earlier call cannot survive an early return. False with an
  // empty refusal means the arguments were rejected or the page was gone; false with text means
  // the engine refused.
  if (refusal) refusal->reset();
  if (!object_arguments_ok(*this, oid, page)) return false;
  // The lambda captures by reference, which holds because run_object_command calls it before
  // returning. The null argument is the pick, as a deleted object leaves nothing to select.
  return run_object_command(
      *this, page, "PDF CO-1089: delete refused \xE2\x80\x94 %s",
      [&](pdfm::Doc& doc, int record) { return pdfw::delete_object_command(doc, record, oid); }, nullptr, refusal);
}

bool Document::duplicateObject(const std::string& oid, std::int32_t index, std::int64_t page, double dx, double dy,
                               std::optional<ObjectPick>* pick, std::optional<std::string>* refusal) {
  if (pick) pick->reset();
  if (refusal) refusal->reset();
  // Unlike moveObject, a zero offset is accepted here, since a copy placed exactly over its source
  // is still a change.
  if (!object_arguments_ok(*this, oid, page)) return false;
  return run_object_command(
      *this, page, "PDF CO-1089: duplicate refused \xE2\x80\x94 %s",
      [&](pdfm::Doc& doc, int record) { return pdfw::duplicate_object_command(doc, record, oid, index, dx, dy); },
      pick, refusal);
}

bool Document::moveObject(const std::string& oid, std::int32_t index, std::int64_t page, double dx, double dy,
                          std::optional<ObjectPick>* pick, std::optional<std::string>* refusal) {
  if (pick) pick->reset();
  if (refusal) refusal->reset();
  if (!object_arguments_ok(*this, oid, page)) return false;
  // Both offsets must be negligible for the move to be dropped, which avoids an undo step that
  // changes nothing. An offset of (0, 5) goes through.
  if (std::fabs(dx) < 1e-9 && std::fabs(dy) < 1e-9) return false;
  return run_object_command(
      *this, page, "PDF CO-1046: move refused \xE2\x80\x94 %s",
      [&](pdfm::Doc& doc, int record) { return pdfw::move_object(doc, record, oid, index, dx, dy); }, pick, refusal);
}

bool Document::reorderObject(const std::string& oid, std::int64_t page, const std::string& where,
                             std::optional<ObjectPick>* pick, std::optional<std::string>* refusal) {
  if (pick) pick->reset();
  if (refusal) refusal->reset();
  if (!object_arguments_ok(*this, oid, page)) return false;
  // Stays -1 for a word that is none of the four below, and the call then returns false with no
  // refusal text and no log line.
  std::int32_t placement = -1;
  if (where == "front") placement = 0;
  if (where == "forward") placement = 1;
  if (where == "backward") placement = 2;
  if (where == "back") placement = 3;
  if (placement < 0) return false;
  return run_object_command(
      *this, page, "PDF CO-1089: reorder refused \xE2\x80\x94 %s",
      [&](pdfm::Doc& doc, int record) { return pdfw::restack_object(doc, record, oid, placement); }, pick, refusal);
}

bool Document::resizeObject(const std::string& oid, std::int32_t index, std::int64_t page, double sx, double sy,
                            double ax, double ay, std::optional<ObjectPick>* pick,
                            std::optional<std::string>* refusal) {
  if (pick) pick->reset();
  if (refusal) refusal->reset();
  if (!object_arguments_ok(*this, oid, page)) return false;
  // A factor of 1 means no change. The call is dropped only when both factors are 1 within the
  // tolerance, so (1, 1.5) still resizes.
  if (std::fabs(sx - 1) <= 1e-9 && std::fabs(sy - 1) <= 1e-9) return false;
  // The anchor in the page's view: the placement's corner read under the command's lock.
  return run_object_command(
      *this, page, "PDF CO-1088: resize refused \xE2\x80\x94 %s",
      [&](pdfm::Doc& doc, int record) {
        // The index is valid because run_object_command has just checked it under the same lock. A
        // canvas anchor of x 140 on a placement at x 40 reaches the engine as 100.
        const pdfp::PagePlacement& p = pagePlacements[std::size_t(page)];
        return pdfw::resize_object(doc, record, oid, index, sx, sy, ax - p.x, ay - p.y);
      },
      pick, refusal);
}

namespace {

// A step of page edits alone (order, insertion, removal, duplication, turn, crop): the pages
// whose own look it changes; every other page only moves.
bool page_edit_pages(const pdfm::JournalStep& step, std::set<std::int32_t>* pages) {
  using Kind = pdfm::JournalEntry::Kind;
  for (const pdfm::JournalEntry& e : step.entries) {
    switch (e.kind) {
      // These kinds add no page to the set, yet they do not disqualify the step either, because
      // they can stand beside the kinds below in one page edit.
      case Kind::PageOrder:
      case Kind::PageRemove:
      case Kind::MintedLive:
      case Kind::MintedDead:
      case Kind::MintedDict:
      case Kind::MintedDictStream:
        break;
      case Kind::PageInsert:
        pages->insert(e.add_page);
        break;
      case Kind::PageDuplicate:
        pages->insert(e.dup_page);
        break;
      case Kind::PageRotate:
        pages->insert(e.rot_page);
        break;
      case Kind::PageCrop:
        pages->insert(e.crop_page);
        break;
      default:
        // One entry of any other kind makes the page list incomplete, so the whole step is turned
        // down. Pages gathered before it may remain in the set, which undoRedo ignores on false.
        return false;
    }
  }
  // A step without entries is reported as unknown, not as one that changes no pages.
  return !step.entries.empty();
}

}  // namespace

// Works in three stages: the step is classified before it is crossed, crossed under the mutex, and
// then only the views it affects are refreshed with that hold released. Returns false, with
// nothing refreshed, when there is no document or the journal does not cross a step.
bool Document::undoRedo(bool undo) {
  if (!pdfDoc || !documentMutex) return false;
  bool contentOnly = false, outlineOnly = false, structureOnly = false;
  std::vector<int> touched;
  // The pages the step changes, when it names them all: only those are shown again.
  std::vector<int> shown;
  bool pagesKnown = false;
  // A step that changed nothing but the annotations of the pages it was made on.
  bool annotationsOnly = false;
  std::string label;
  const pdfm::JournalStep* crossed = nullptr;
  {
    std::lock_guard lock(*documentMutex);
    pdfm::Journal& journal = pdfDoc->journal();
    // The cursor counts the steps now applied. With a cursor of 3, undo looks at index 2 and redo
    // at index 3; with a cursor of 0, undo gives -1 and the range check below skips the
    // classification.
    const std::int64_t at = undo ? std::int64_t(journal.cursor) - 1 : std::int64_t(journal.cursor);
    if (at >= 0 && std::uint64_t(at) < journal.steps.size()) {
      const pdfm::JournalStep& step = journal.steps[std::size_t(at)];
      // Each flag needs every entry to be of its one kind, so no two can be true together, and a
      // mixed step goes to the general refresh.
      contentOnly = all_entries(step, pdfm::JournalEntry::ContentSplice);
      outlineOnly = all_entries(step, pdfm::JournalEntry::OutlineReplace);
      structureOnly = all_entries(step, pdfm::JournalEntry::OverrideSet) && is_structure_label(step.label);
      // Collects each page that gained an annotation list entry once, in the order first met.
      for (const pdfm::JournalEntry& e : step.entries)
        if (e.kind == pdfm::JournalEntry::AnnotListAdd &&
            std::find(touched.begin(), touched.end(), e.annot_page) == touched.end())
          touched.push_back(e.annot_page);
      std::set<std::int32_t> pages;
      pagesKnown = pdfp::pages_of_step(step, &pages);
      if (!pagesKnown) {
        // The failed first attempt may have left some pages in the set, so it is emptied before
        // the second attempt fills it.
        pages.clear();
        pagesKnown = page_edit_pages(step, &pages);
      }
      std::set<std::int32_t> listed;
      // Two things must agree: the step was recorded as an annotation step, and its entries bear
      // that out. The pages recorded for it are then merged with those the entries name.
      const auto made = annotationSteps.find(step.serial);
      if (made != annotationSteps.end() && pdfp::annotations_only(step, &listed)) {
        annotationsOnly = true;
        for (int page : made->second) listed.insert(page);
        // Replaces the list gathered above with the merged one, which the set keeps sorted and
        // free of duplicates.
        touched.assign(listed.begin(), listed.end());
      }
      shown = touched;
      // For an annotation step the list is already complete, so `shown` stays equal to `touched`,
      // and the rebuild below gets the same pages whichever of the two it is passed.
      if (pagesKnown && !annotationsOnly)
        for (std::int32_t page : pages)
          if (std::find(shown.begin(), shown.end(), page) == shown.end()) shown.push_back(page);
    }
    if (!(undo ? journal.undo(*pdfDoc, &label) : journal.redo(*pdfDoc, &label))) return false;
    // Only this thread changes the journal, so the step stays put while the write-back reads it.
    crossed = &journal.steps[std::size_t(undo ? journal.cursor : journal.cursor - 1)];
    // Fonts a redone step mints are registered again, as when it was first committed.
    if (!undo) pdfw::announce_minted_fonts(*pdfDoc, *crossed);
    // Called after the cursor has moved and while the mutex is still held, so the published state
    // belongs to the step just crossed.
    publishJournalState();
  }
  if (outlineOnly) {
    // Advancing the counter is the whole refresh for an outline step; page images and text tables
    // are left alone.
    ++outlineGeneration;
  } else if (structureOnly) {
    ++tagsGeneration;
  } else if (contentOnly && writeBack) {
    // Needs a write-back to reconcile with. Without one, a content step falls to the general
    // branch, where the caches are cleared by hand.
    writeBack->reconcile_step(*crossed);
    invalidateCaches();
  } else {
    // With no annotated pages to go by, images and glyph tables are dropped for the whole
    // document. The mutex is taken again because the earlier hold has ended, and it is released
    // before the pages are rebuilt.
    if (touched.empty()) {
      std::lock_guard lock(*documentMutex);
      if (objectImages) objectImages->clear();
      if (pageImages) pageImages->clear();
      separationImages.clear();
      separationImageOrder.clear();
      // A content step undone without a write-back changed the text the tables were read from.
      glyphTables.clear();
      // Emptied together with the table it orders, so that it does not name entries that are gone;
      // the separation images above are treated alike.
      glyphTableOrder.clear();
      glyphTablesFailed.clear();
    }
    // The last argument tells how far to rely on the list: annotations alone, all changed pages
    // named, or unknown, in which case the list holds just the annotated pages.
    rebuildResidentPages(pagesKnown ? shown : touched, false,
                         annotationsOnly ? PagesNamed::annotations
                                         : (pagesKnown ? PagesNamed::all : PagesNamed::unknown));
  }
  // Listeners are told last, with the mutex free and the refresh done, under the label the journal
  // filled in.
  if (onModelChanged) notifyModelChanged(label, false);
  return true;
}

}  // namespace velo
