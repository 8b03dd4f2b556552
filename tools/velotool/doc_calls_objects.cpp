// velotool doc calls of the object tool: the pick under a canvas point, the five object
// commands, undo and redo. `page` is a placement index from 1 in arguments and in the pick;
// the pick's object index keeps the facade's numbering (from 0). Out-parameters `pick` and
// `refusal` join the entry.
#include <mutex>
#include <optional>

#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

using velowin::json_set_member;

// An empty pick becomes null, so pickObjectAt answers null where nothing was hit. Only the page is
// shifted: a pick with page 0 and index 0 goes out as page 1, index 0. The index can therefore be
// passed back to moveObject as it stands.
JsonValue pick_json(const std::optional<velo::ObjectPick>& pick) {
  if (!pick) return JsonValue();
  JsonValue o = JsonValue::object();
  json_set_member(o, "oid", pick->oid);
  json_set_member(o, "page", pick->page + 1);
  json_set_member(o, "index", pick->index);
  json_set_member(o, "kind", pick->kind);
  json_set_member(o, "clipped", pick->clipped);
  json_set_member(o, "bounds", rect_json(pick->bounds));
  json_set_member(o, "frame", rect_json(pick->frame));
  json_set_member(o, "resizable", pick->resizable);
  json_set_member(o, "canMoveForward", pick->canMoveForward);
  json_set_member(o, "canMoveBackward", pick->canMoveBackward);
  return o;
}

// Reports a command's out-parameters beside its result.
void report(DocCall& c, bool ok, const std::optional<velo::ObjectPick>* pick,
            const std::optional<std::string>& refusal) {
  c.result(ok);
  // A null pointer means the command has no pick to offer, and the key is left out. A pointer to
  // an empty optional writes the key with null. The refusal key is written in both cases.
  if (pick) c.set("pick", pick_json(*pick));
  c.set("refusal", refusal ? JsonValue(*refusal) : JsonValue());
}

void pick_object_at(DocCall& c) { c.result(pick_json(c.document().pickObjectAt(c.number("x"), c.number("y")))); }

void delete_object(DocCall& c) {
  std::optional<std::string> refusal;
  // The command runs in its own statement before report, so `refusal` is already filled when it is
  // read. Deleting leaves no object to pick, hence the nullptr below.
  const bool ok = c.document().deleteObject(c.text("oid"), c.position("page"), &refusal);
  report(c, ok, nullptr, refusal);
}

void duplicate_object(DocCall& c) {
  std::optional<velo::ObjectPick> pick;
  std::optional<std::string> refusal;
  // Object indices count from 0, so -1 can stand for an index the caller left out without clashing
  // with a real one. moveObject and resizeObject use the same convention.
  const bool ok = c.document().duplicateObject(c.text("oid"), std::int32_t(c.integer("index", -1)), c.position("page"),
                                               c.number("dx"), c.number("dy"), &pick, &refusal);
  report(c, ok, &pick, refusal);
}

void move_object(DocCall& c) {
  std::optional<velo::ObjectPick> pick;
  std::optional<std::string> refusal;
  const bool ok = c.document().moveObject(c.text("oid"), std::int32_t(c.integer("index", -1)), c.position("page"),
                                          c.number("dx"), c.number("dy"), &pick, &refusal);
  report(c, ok, &pick, refusal);
}

void reorder_object(DocCall& c) {
  std::optional<velo::ObjectPick> pick;
  std::optional<std::string> refusal;
  // No index is passed here: the object is named by its oid and page alone, and `where` goes to
  // the document as plain text without being checked first.
  const bool ok = c.document().reorderObject(c.text("oid"), c.position("page"), c.text("where"), &pick, &refusal);
  report(c, ok, &pick, refusal);
}

void resize_object(DocCall& c) {
  std::optional<velo::ObjectPick> pick;
  std::optional<std::string> refusal;
  const bool ok =
      c.document().resizeObject(c.text("oid"), std::int32_t(c.integer("index", -1)), c.position("page"),
                                c.number("sx", 1), c.number("sy", 1), c.number("ax"), c.number("ay"), &pick, &refusal);
  report(c, ok, &pick, refusal);
}

// The label of the step taken back or forth joins the result, as the shell's Undo menu names it.
void undo_redo(DocCall& c) {
  velo::Document& d = c.document();
  const bool undo = c.boolean("undo", true);
  std::string label;
  {
    std::lock_guard<std::mutex> lock(d.mutex());
    const pdfm::Journal& journal = d.pdfDoc->journal();
    // The cursor counts the steps already applied, so undo looks one below it and redo right at
    // it. With three steps and the cursor at 1, undo names step 0 and redo names step 1.
    const long at = undo ? long(journal.cursor) - 1 : long(journal.cursor);
    // Both ends are checked before indexing. Cursor 0 gives -1 for undo, and a cursor at the end
    // gives an index past the last step for redo; the label then stays empty. The sign test must
    // come before the cast to an unsigned type.
    if (at >= 0 && std::size_t(at) < journal.steps.size()) label = journal.steps[std::size_t(at)].label;
  }
  // The label was copied beforehand, while the cursor still pointed at the step in question. The
  // lock is released by now; std::mutex is not recursive, so holding it across a call that locks
  // it again would deadlock.
  const bool done = d.undoRedo(undo);
  c.result(done);
  // The label is attached only when the step was really taken, so a failed call names no step.
  if (done) c.set("label", label);
}
// Answers with the bare result and reports no label; undoRedo is the call to use when the step's
// name is wanted.
void undo(DocCall& c) { c.result(c.document().undo()); }

}  // namespace

VELOTOOL_DOC_CALL("pickObjectAt", "x:number y:number", pick_object_at);
VELOTOOL_DOC_CALL("deleteObject", "oid:string page:position", delete_object);
VELOTOOL_DOC_CALL("duplicateObject", "oid:string index:int? page:position dx:number dy:number", duplicate_object);
VELOTOOL_DOC_CALL("moveObject", "oid:string index:int? page:position dx:number dy:number", move_object);
VELOTOOL_DOC_CALL("reorderObject", "oid:string page:position where:string", reorder_object);
VELOTOOL_DOC_CALL("resizeObject", "oid:string index:int? page:position sx:number sy:number ax:number ay:number",
                  resize_object);
// The flag may be left out and then means undo, so a redo has to pass false explicitly.
VELOTOOL_DOC_CALL("undoRedo", "undo:bool?", undo_redo);
VELOTOOL_DOC_CALL("undo", "", undo);
VELOTOOL_DOC_MEMBER(tagsGeneration);

}  // namespace velotool::doc
