// Carrying an edit plan out on the PDF: every planned edit commits one journal step of its own,
// and the steps of a gesture are merged into one under the gesture's label, or all undone.
// Objects are followed by ledger tokens, not by their ids, which shift as earlier edits of the
// gesture add or remove objects before them.
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "edit/objects/arrange.h"
#include "edit/objects/paint_edit.h"
#include "edit/objects/place_image.h"
#include "edit/objects/place_vector.h"
#include "edit/objects/prepare.h"
#include "edit/objects/transform.h"
#include "edit/objects/verify.h"
#include "writeback/writeback.h"

namespace pdfp {
namespace {

struct ResolvedEdit {
  const PlannedEdit* edit = nullptr;
  int32_t token = -1;
  int32_t anchor_token = -1;
};

int position_of(const std::vector<LedgerEntry>& entries, int32_t token) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].token == token) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool ProxyWriteBack::apply_plan(const EditPlan& plan, const std::string& label, std::string* error) {
  // The document mutex, held until the gesture is done.
  struct Held {
    ProxyWriteBack& wb;
    explicit Held(ProxyWriteBack& w) : wb(w) { wb.lock(); }
    ~Held() { wb.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  } held(*this);
  pdfm::Journal& journal = doc->journal();
  int32_t steps = 0;
  // A refused gesture leaves the journal as it found it, redo steps included: the first commit
  // of the gesture drops them, so they are kept aside and put back after the rollback (the
  // document is then in the state they were recorded against).
  const std::vector<pdfm::JournalStep> redo_tail(journal.steps.begin() + journal.cursor, journal.steps.end());
  const int32_t saved_before = journal.saved;
  const uint64_t generation_before = journal.generation;
  auto roll_back = [&](const std::string& message) {
    for (int32_t i = 0; i < steps; ++i) journal.undo(*doc, nullptr);
    if (steps > 0 || journal.generation != generation_before) {
      journal.drop_redo();
      journal.steps.insert(journal.steps.end(), redo_tail.begin(), redo_tail.end());
      journal.saved = saved_before;
      ++journal.generation;
    }
    *error = message;
    return false;
  };

  if (doc->edit_generation() != shadow_generation)
    return roll_back("the PDF changed after the scene was projected — the gesture was planned against objects that "
                     "may have moved");

  ledgers.clear();
  // The objects the plan names: the only ones it resolves, so the only ones whose bytes the
  // ledgers record.
  std::map<int32_t, std::set<int32_t>> named;
  for (const PlannedEdit& e : plan.edits)
    for (const std::string* oid : {&e.oid, &e.anchor_oid}) {
      int p = -1, s = -1;
      if (parse_object_id(*oid, &p, &s)) named[p].insert(s);
    }
  std::vector<ResolvedEdit> work;
  for (const PlannedEdit& e : plan.edits) {
    std::string message;
    if (!ensure_page_ledger(e.page, &message, &named[e.page])) return roll_back(message);
    if (e.kind == EditKind::PlaceImage || e.kind == EditKind::PlaceVector) {
      work.push_back(ResolvedEdit{&e, -1, -1});
      continue;
    }
    const PageLedger& ledger = ledgers[e.page];
    int p = -1, s = -1;
    if (!parse_object_id(e.oid, &p, &s)) p = s = -1;
    const auto t = ledger.tokens_by_segment.find(s);
    if (p != e.page || t == ledger.tokens_by_segment.end())
      return roll_back("object '" + e.oid + "' is not a selectable CObj");
    ResolvedEdit r{&e, t->second, -1};
    if (!e.anchor_oid.empty()) {
      int pa = -1, sa = -1;
      if (!parse_object_id(e.anchor_oid, &pa, &sa) || pa != p)
        return roll_back("z-order anchor '" + e.anchor_oid + "' is not on the same page");
      const auto a = ledger.tokens_by_segment.find(sa);
      if (a == ledger.tokens_by_segment.end())
        return roll_back("z-order anchor '" + e.anchor_oid + "' is not a selectable CObj");
      r.anchor_token = a->second;
    }
    work.push_back(r);
  }

  // The object layer may throw on hostile files; whatever was committed is taken back.
  try {
    size_t runs_tried_until = 0;
    for (size_t w = 0; w < work.size(); ++w) {
      const ResolvedEdit& r = work[w];
      const PlannedEdit& e = *r.edit;
      // Consecutive transforms of one page are first tried as one candidate.
      if (e.kind == EditKind::Transform && w >= runs_tried_until) {
        size_t end = w;
        std::vector<const PlannedEdit*> run;
        std::vector<int32_t> tokens;
        for (; end < work.size() && work[end].edit->kind == EditKind::Transform && work[end].edit->page == e.page; ++end) {
          run.push_back(work[end].edit);
          tokens.push_back(work[end].token);
        }
        runs_tried_until = end;
        if (run.size() >= 2 && transform_run(run, tokens)) {
          ++steps;
          w = end - 1;
          continue;
        }
      }
      PageLedger& ledger = ledgers[e.page];
      std::string oid;
      if (r.token >= 0) {
        std::string message;
        oid = resolve_token(e.page, r.token, &message);
        if (oid.empty()) return roll_back(message);
      }
      pdfw::WbResult result;
      switch (e.kind) {
        case EditKind::Transform:
          result = pdfw::transform_object(*doc, e.page, oid, e.matrix);
          if (!result.ok) return roll_back(result.message);
          ++steps;
          break;
        case EditKind::FillPaint:
        case EditKind::StrokePaint:
        case EditKind::StrokeWidth:
        case EditKind::FillAlpha:
        case EditKind::StrokeAlpha: {
          if (e.kind == EditKind::FillPaint) result = pdfw::set_fill_paint(*doc, e.page, oid, e.colour, std::string());
          else if (e.kind == EditKind::StrokePaint) result = pdfw::set_stroke_paint(*doc, e.page, oid, e.colour, std::string());
          else if (e.kind == EditKind::StrokeWidth) result = pdfw::set_stroke_width(*doc, e.page, oid, e.stroke_width);
          else if (e.kind == EditKind::FillAlpha) result = pdfw::set_fill_alpha(*doc, e.page, oid, e.alpha);
          else result = pdfw::set_stroke_alpha(*doc, e.page, oid, e.alpha);
          if (!result.ok) return roll_back(result.message);
          ++steps;
          break;
        }
        case EditKind::PathGeometry: {
          result = pdfw::set_path_geometry(*doc, e.page, oid, e.path);
          if (!result.ok) return roll_back(result.message);
          ++steps;
          const int at = position_of(ledger.entries, r.token);
          if (at < 0) return roll_back("internal: path target left the ledger");
          const pdfc::Segmentation segs = pdfw::segment_page(*doc, e.page);
          const std::vector<const pdfc::Segment*> objects = selectable_segments(segs);
          if (objects.size() != ledger.entries.size())
            return roll_back("internal: segmentation drifted after the path edit");
          ledger.entries[at].bytes = object_content_text(doc->page(e.page).content, *objects[at]);
          ledger.entries[at].recorded = true;
          break;
        }
        case EditKind::Delete: {
          result = pdfw::delete_object(*doc, e.page, oid);
          if (!result.ok) return roll_back(result.message);
          ++steps;
          const int at = position_of(ledger.entries, r.token);
          if (at >= 0) ledger.entries.erase(ledger.entries.begin() + at);
          break;
        }
        case EditKind::Duplicate: {
          result = pdfw::duplicate_object(*doc, e.page, oid);
          if (!result.ok) return roll_back(result.message);
          ++steps;
          const int d = position_of(ledger.entries, r.token);
          if (d < 0) return roll_back("internal: duplicate source left the ledger");
          const int32_t copy_token = next_token++;
          ledger.entries.insert(ledger.entries.begin() + d + 1,
                                LedgerEntry{copy_token, ledger.entries[d].bytes, ledger.entries[d].recorded});
          if (e.has_matrix) {
            std::string message;
            const std::string copy = resolve_token(e.page, copy_token, &message);
            if (copy.empty()) return roll_back(message);
            result = pdfw::transform_object(*doc, e.page, copy, e.matrix);
            if (!result.ok) return roll_back(result.message);
            ++steps;
          }
          break;
        }
        case EditKind::Reorder: {
          std::string message;
          const std::string anchor = resolve_token(e.page, r.anchor_token, &message);
          if (anchor.empty()) return roll_back(message);
          result = pdfw::reorder_object(*doc, e.page, oid, anchor, e.above ? pdfw::ZPlace::Above : pdfw::ZPlace::Below);
          if (!result.ok) return roll_back(result.message);
          ++steps;
          const int at = position_of(ledger.entries, r.token);
          if (at < 0) break;
          const LedgerEntry moved = ledger.entries[at];
          ledger.entries.erase(ledger.entries.begin() + at);
          const int a = position_of(ledger.entries, r.anchor_token);
          if (a < 0) return roll_back("internal: reorder anchor left the ledger");
          ledger.entries.insert(ledger.entries.begin() + (e.above ? a + 1 : a), moved);
          break;
        }
        case EditKind::PlaceImage:
        case EditKind::PlaceVector: {
          // Both specs: the file's bytes and the rectangle, drawn after everything else.
          auto fill = [&](auto& spec) {
            spec.bytes = e.payload;
            spec.x = e.rect[0], spec.y = e.rect[1], spec.w = e.rect[2], spec.h = e.rect[3];
          };
          if (e.kind == EditKind::PlaceImage) {
            pdfw::InsertImageSpec spec;
            fill(spec);
            result = pdfw::insert_image_object(*doc, e.page, spec);
          } else {
            pdfw::InsertVectorSpec spec;
            fill(spec);
            result = pdfw::insert_vector_object(*doc, e.page, spec);
          }
          if (!result.ok) return roll_back(result.message);
          ++steps;
          const pdfc::Segmentation segs = pdfw::segment_page(*doc, e.page);
          const std::vector<const pdfc::Segment*> objects = selectable_segments(segs);
          if (objects.empty() || objects.back()->oid != result.new_oid)
            return roll_back("internal: placed object is not the page's last selectable");
          ledger.entries.push_back(
              LedgerEntry{next_token++, object_content_text(doc->page(e.page).content, *objects.back()), true});
          break;
        }
        default:
          break;  // no page-object edit: a kind no planner makes
      }
    }
  } catch (const std::exception& ex) {
    return roll_back(std::string("internal: ") + ex.what());
  }

  if (steps == 0) {
    *error = "nothing to write";
    return false;
  }
  if (!journal.merge_last(static_cast<size_t>(steps), label))
    return roll_back("internal: could not merge the gesture's steps");
  return true;
}

bool ProxyWriteBack::transform_run(const std::vector<const PlannedEdit*>& edits, const std::vector<int32_t>& tokens) {
  std::vector<std::pair<std::string, svgscene::Mat3>> moves;
  for (size_t i = 0; i < edits.size(); ++i) {
    std::string message;
    std::string oid = resolve_token(edits[i]->page, tokens[i], &message);
    if (oid.empty()) return false;  // one by one, the edit that drifted says so
    moves.emplace_back(std::move(oid), edits[i]->matrix);
  }
  // The segmentation the tokens were resolved against is the page as it stands: handed over, it
  // spares a segmentation of the page (the cache is made again when next needed).
  const int32_t page = edits.front()->page;
  current_segmentation(page);
  pdfc::Segmentation segments = std::move(seg_cache_);
  seg_cache_page_ = -1;
  seg_cache_objects_.clear();
  seg_cache_ = pdfc::Segmentation();
  return transform_together(*doc, page, moves, &segments);
}

}  // namespace pdfp
