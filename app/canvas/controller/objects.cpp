// The object tool's selection and its commands: Delete, Duplicate and the stacking order, from
// the menu bar, the keyboard and the object's context menu, with the sentences of refusals.
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "foundation/translations.h"

namespace {

// rfind with position 0 can match at the very start and nowhere else, so a long refusal isn't
// scanned. An empty prefix matches every string.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Shared by object_refusal_text and apply_object_command, so a vanished object reads the same from
// both. The dash is spelled as its UTF-8 bytes; a hex escape swallows any hex digits after it, so
// text starting with 0-9 or a-f right behind one needs a split literal.
const char kObjectGone[] = "That object is no longer there \xE2\x80\x94 the page changed underneath. Pick it again.";

}  // namespace

// Folds both spellings of a command into the obj_ form the rest of the code compares against:
// "x_send_to_back" and "obj_back" both give "obj_back". Translating an already translated id
// changes nothing.
std::string object_command_id(const std::string& id) {
  static const std::pair<const char*, const char*> ids[] = {
      {"x_bring_to_front", "obj_front"}, {"obj_front", "obj_front"},       {"x_bring_forward", "obj_forward"},
      {"obj_forward", "obj_forward"},    {"x_send_backward", "obj_backward"}, {"obj_backward", "obj_backward"},
      {"x_send_to_back", "obj_back"},    {"obj_back", "obj_back"},         {"x_duplicate", "obj_duplicate"},
      {"obj_duplicate", "obj_duplicate"}, {"x_delete", "obj_delete"},      {"obj_delete", "obj_delete"},
  };
  for (const auto& [from, to] : ids)
    if (id == from) return to;
  // Empty marks an id that is no object command; the callers test for it before doing anything
  // else.
  return {};
}

namespace {

// A refusal's sentences for one verb, each whole, so that every language words it as a whole.
struct VerbRefusals {
  // Compared with the verb that apply_object_command and delete_selected_object pass in, so the
  // spelling must match theirs.
  const char* verb;
  const char* clip;
  const char* tagged;
  const char* page;
  const char* shared;  // null: the verb has a sentence of its own for it
  // The last resort: used when the refusal is absent or starts with none of the known codes.
  const char* here;
};

// The first row doubles as the default for a verb without a row, so "moved" has to stay at the
// top. Only "reordered" leaves the shared sentence null, which object_refusal_text checks before
// translating it.
constexpr VerbRefusals kVerbRefusals[] = {
    {"moved", "This object can\xE2\x80\x99t be moved: it sets a clip the rest of the page paints through.",
     "This object can\xE2\x80\x99t be moved: it sits across a tagged-content span.",
     "This page can\xE2\x80\x99t be edited, so nothing was moved.",
     "This object shares its position, colour or clipping with other content on the page, so it can\xE2\x80\x99t be moved "
     "on its own without altering that content as well. Your document was left unchanged. Tip: select the "
     "neighbouring objects too and move them together.",
     "This object can\xE2\x80\x99t be moved here."},
    {"resized", "This object can\xE2\x80\x99t be resized: it sets a clip the rest of the page paints through.",
     "This object can\xE2\x80\x99t be resized: it sits across a tagged-content span.",
     "This page can\xE2\x80\x99t be edited, so nothing was resized.",
     "This object shares its position, colour or clipping with other content on the page, so it can\xE2\x80\x99t be "
     "resized on its own without altering that content as well. Your document was left unchanged. Tip: select the "
     "neighbouring objects too and resize them together.",
     "This object can\xE2\x80\x99t be resized here."},
    {"deleted", "This object can\xE2\x80\x99t be deleted: it sets a clip the rest of the page paints through.",
     "This object can\xE2\x80\x99t be deleted: it sits across a tagged-content span.",
     "This page can\xE2\x80\x99t be edited, so nothing was deleted.",
     "This object shares its position, colour or clipping with other content on the page, so it can\xE2\x80\x99t be "
     "deleted on its own without altering that content as well. Your document was left unchanged. Tip: select the "
     "neighbouring objects too and move them together.",
     "This object can\xE2\x80\x99t be deleted here."},
    {"duplicated", "This object can\xE2\x80\x99t be duplicated: it sets a clip the rest of the page paints through.",
     "This object can\xE2\x80\x99t be duplicated: it sits across a tagged-content span.",
     "This page can\xE2\x80\x99t be edited, so nothing was duplicated.",
     "This object shares its position, colour or clipping with other content on the page, so it can\xE2\x80\x99t be "
     "duplicated on its own without altering that content as well. Your document was left unchanged. Tip: select "
     "the neighbouring objects too and move them together.",
     "This object can\xE2\x80\x99t be duplicated here."},
    {"reordered", "This object can\xE2\x80\x99t be reordered: it sets a clip the rest of the page paints through.",
     "This object can\xE2\x80\x99t be reordered: it sits across a tagged-content span.",
     "This page can\xE2\x80\x99t be edited, so nothing was reordered.", nullptr,
     "This object can\xE2\x80\x99t be reordered here."},
};

}  // namespace

// Turns the document's refusal code into a translated sentence. Codes are matched by prefix, so
// detail may follow the code without changing the result. An absent refusal becomes an empty
// string, matches no code and ends at the verb's general sentence.
std::string object_refusal_text(const std::optional<std::string>& refusal, const std::string& verb) {
  const std::string r = refusal.value_or(std::string());
  // These first three answers don't depend on the verb, so they are settled before a row is looked
  // up.
  if (starts_with(r, "oid-not-found") || starts_with(r, "not-selectable")) return veloui::tr(kObjectGone);
  if (starts_with(r, "already at the front")) return veloui::tr("This object is already in front of everything else on the page.");
  if (starts_with(r, "already at the back")) return veloui::tr("This object is already behind everything else on the page.");
  const VerbRefusals* v = &kVerbRefusals[0];
  for (const VerbRefusals& row : kVerbRefusals)
    if (verb == row.verb) v = &row;
  if (starts_with(r, "clip-installer")) return veloui::tr(v->clip);
  if (starts_with(r, "mc-crossing")) return veloui::tr(v->tagged);
  if (starts_with(r, "page-invalid")) return veloui::tr(v->page);
  // Four codes lead to one sentence: the object can't be separated from the state of its
  // surroundings. For "reordered" the null entry selects the stacking sentence instead, since
  // moving the neighbours along is no answer there.
  if (starts_with(r, "unbalanced-range") || starts_with(r, "gstate-mismatch") || starts_with(r, "verify-failed") ||
      starts_with(r, "target-invalid"))
    return v->shared ? veloui::tr(v->shared)
                     : veloui::tr("This object can\xE2\x80\x99t change its stacking order here: somewhere else on the page it "
                                  "would be drawn with a different transform, colour or clip, so nothing was written.");
  return veloui::tr(v->here);
}

// One hook for the whole process, returned by reference so that it can be assigned. It is built on
// the first call, which keeps it clear of static initialisation order, and stays empty until
// assigned; set_object_selection tests it before calling.
ObjectSelectionHook& object_selection_hook() {
  static ObjectSelectionHook hook;
  return hook;
}

// The announcing way to change the selection. The pick, the document's id and the generation are
// stored first and the listeners run last, so they see the finished state. A pick of the same
// object is still stored, because its bounds may differ, but is not announced. Repainting through
// notify_changed is left to the caller.
void PdfCanvasController::set_object_selection(const std::optional<velo::ObjectPick>& pick) {
  const std::string old_id = selected_object ? selected_object->oid : std::string();
  const std::string new_id = pick ? pick->oid : std::string();
  // Ids alone can't tell a pick with an empty oid from no pick, as both compare as an empty
  // string; has_value separates the two.
  const bool changed = !(old_id == new_id && selected_object.has_value() == pick.has_value());
  selected_object = pick;
  nudge_refusal_shown = false;
  if (velo::Document* d = document()) {
    // Mirrors the selection into the document; clearing it writes an empty id.
    d->selectedElementId = new_id;
    // Recorded before anyone hears of the selection: a listener that asks whether it is still
    // valid must not find it stale and drop it.
    if (pick) selection_generation = d->structureGeneration();
  }
  if (!changed) return;
  if (hooks.object_selection_changed) hooks.object_selection_changed();
  if (ObjectSelectionHook& hook = object_selection_hook()) {
    // Stays default-constructed when the selection is cleared, so the hook must look at the pick
    // before it uses the rectangle.
    CanvasRect view;
    if (pick) view = rect_to_view(CanvasRect{pick->bounds.x, pick->bounds.y, pick->bounds.width, pick->bounds.height});
    hook(pick, view);
  }
}

// More than a query: a selection made under another structure generation is dropped here and its
// loss announced. A null document counts as stale too. Use object_command_enabled's plain
// comparison where the selection must not change.
bool PdfCanvasController::object_selection_valid(velo::Document* d) {
  if (!selected_object) return false;
  if (d && selection_generation == d->structureGeneration()) return true;
  set_object_selection(std::nullopt);
  // A move or resize can't go on without the object it was started on.
  moving = resizing = false;
  return false;
}

void PdfCanvasController::clear_object_selection() {
  // With nothing selected and no gesture running, return early so that no needless change
  // notification goes out.
  if (!selected_object && !moving && !resizing) return;
  set_object_selection(std::nullopt);
  moving = resizing = false;
  notify_changed();
}

// Makes the object tool current if need be, then picks. A miss returns false and keeps the earlier
// selection, unlike object_context_menu, where a miss clears it.
bool PdfCanvasController::select_object_at(double x, double y) {
  velo::Document* d = document();
  if (!d) return false;
  if (current_tool() != "pdfobject" && hooks.set_tool) hooks.set_tool("pdfobject");
  // Asked again because the hook may be unset or may not have switched the tool.
  if (current_tool() != "pdfobject") return false;
  const std::optional<velo::ObjectPick> pick = d->pickObjectAt(x, y);
  if (!pick) return false;
  set_object_selection(pick);
  selection_generation = d->structureGeneration();
  moving = resizing = false;
  resize_handle.clear();
  notify_changed();
  return true;
}

// Answers for menus without side effects: a stale selection merely disables the commands and is
// not dropped. Delete and Duplicate need no more than a current selection; the stacking commands
// also need room in their direction.
bool PdfCanvasController::object_command_enabled(const std::string& id) {
  const std::string command = object_command_id(id);
  if (command.empty()) return false;
  velo::Document* d = object_document();
  if (!d || !selected_object || selection_generation != d->structureGeneration()) return false;
  // One flag serves both the single step and the jump: an object that can't go forward is in front
  // already.
  if (command == "obj_front" || command == "obj_forward") return selected_object->canMoveForward;
  if (command == "obj_backward" || command == "obj_back") return selected_object->canMoveBackward;
  return true;
}

// False means the id is no object command or there is no document for it. Enablement isn't checked
// here, so a command that can't be carried out ends in the alert from apply_object_command.
bool PdfCanvasController::run_object_command(const std::string& id) {
  const std::string command = object_command_id(id);
  if (command.empty() || !object_document()) return false;
  return apply_object_command(*this, command);
}

// Expects an id already translated by object_command_id. True means the command was dealt with,
// not that it succeeded: a lost selection and a refused edit both show an alert and return true.
bool apply_object_command(PdfCanvasController& c, const std::string& command) {
  if (command.empty()) return false;
  velo::Document* d = c.object_document();
  if (!d || !c.object_selection_valid(d)) {
    c.pdf_alert(veloui::tr("Object not found"), veloui::tr(kObjectGone));
    c.notify_changed();
    return true;
  }
  // A copy, because clearing or replacing the selection below would otherwise pull the object out
  // from under this code.
  const velo::ObjectPick pick = *c.selected_object;
  std::optional<velo::ObjectPick> fresh;
  std::optional<std::string> refusal;
  std::string verb;
  bool ok = false;
  if (command == "obj_delete") {
    verb = "deleted";
    ok = d->deleteObject(pick.oid, pick.page, &refusal);
    // Deletion goes through set_object_selection so that listeners learn the object is gone.
    if (ok) c.set_object_selection(std::nullopt);
  } else if (command == "obj_duplicate") {
    verb = "duplicated";
    ok = d->duplicateObject(pick.oid, pick.index, pick.page, 20.0, 20.0, &fresh, &refusal);
  } else if (command == "obj_front" || command == "obj_forward" || command == "obj_backward" || command == "obj_back") {
    verb = "reordered";
    // Dropping the four characters of "obj_" leaves the direction the document expects:
    // "obj_front" becomes "front", "obj_backward" becomes "backward".
    ok = d->reorderObject(pick.oid, pick.page, command.substr(4), &fresh, &refusal);
  } else {
    return false;
  }
  if (!ok) {
    c.pdf_alert(veloui::tr("Object cannot be changed"), object_refusal_text(refusal, verb));
  } else if (fresh) {
    // The successor is written straight into the fields, so the selection listeners are not
    // called. The generation has to be taken after the edit; with the old one the next validity
    // check would drop the new selection as soon as the edit had advanced it.
    c.selected_object = fresh;
    c.selection_generation = d->structureGeneration();
  } else if (command != "obj_delete") {
    c.selected_object.reset();  // the document named no successor: dropped without announcement
  }
  c.notify_changed();
  return true;
}

// The quiet counterpart of the obj_delete command: without a current selection it returns false
// and shows nothing. A refused deletion still alerts and returns true.
bool PdfCanvasController::delete_selected_object() {
  velo::Document* d = object_document();
  if (!d || !object_selection_valid(d)) return false;
  std::optional<std::string> refusal;
  if (d->deleteObject(selected_object->oid, selected_object->page, &refusal))
    set_object_selection(std::nullopt);
  else
    pdf_alert(veloui::tr("Object cannot be changed"), object_refusal_text(refusal, "deleted"));
  notify_changed();
  return true;
}

// Selects what lies under the point before building the menu, since the commands later act on
// selected_object and not on the point. An empty result means there is no menu to show.
std::vector<CanvasMenuItem> object_context_menu(PdfCanvasController& c, velo::Point p) {
  velo::Document* d = c.object_document();
  if (!d) return {};
  const std::optional<velo::ObjectPick> pick = d->pickObjectAt(p.x, p.y);
  // Passed on even when nothing was hit, which clears the old selection.
  c.set_object_selection(pick);
  c.selection_generation = d->structureGeneration();
  c.moving = c.resizing = false;
  c.resize_handle.clear();
  c.notify_changed();
  if (!pick) return {};
  // The ids are already in the obj_ form. The row without label or id separates Delete and
  // Duplicate from the stacking commands, whose enabled flags come from the fresh pick.
  return {
      {veloui::tr("Delete"), "obj_delete", true, false},
      {veloui::tr("Duplicate"), "obj_duplicate", true, false},
      {"", "", false, true},
      {veloui::tr("Bring to Front"), "obj_front", pick->canMoveForward, false},
      {veloui::tr("Bring Forward"), "obj_forward", pick->canMoveForward, false},
      {veloui::tr("Send Backward"), "obj_backward", pick->canMoveBackward, false},
      {veloui::tr("Send to Back"), "obj_back", pick->canMoveBackward, false},
  };
}
