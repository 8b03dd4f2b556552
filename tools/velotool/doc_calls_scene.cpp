// velotool doc calls of the scene-element commands, paint, inks and separations, placing, and
// the driver calls that stand in for the canvas (selection, picked object, selected
// annotation). Pages and placement indices count from 1; bytes come from `bytesFile` or
// `pdfBytesFile`; separationPreviewImage writes its image to `png` as PNG.
#include <algorithm>
#include <climits>
#include <optional>

#include "platform/gfx/surface.h"
#include "writeback/writeback.h"
#include "scene/model/scene.h"
#include "tools/velotool/command.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

using velowin::json_set_member;

void editable_selection_count(DocCall& c) { c.result(c.document().editableSelectionCount()); }
void copy_scene_elements(DocCall& c) { c.result(c.document().copySceneElements()); }
void has_pastable_nodes(DocCall& c) { c.result(c.document().hasPastableNodes()); }
void paste_scene_elements(DocCall& c) {
  // The pasted elements are offset by 20 in both directions unless the script says otherwise.
  c.result(c.document().pasteSceneElements(c.number("dx", 20), c.number("dy", 20)));
}
void delete_scene_elements(DocCall& c) { c.result(c.document().deleteSceneElements()); }
// The string is a temporary that lives until the end of this statement, so the pointer is good for
// the length of the call only.
void reorder_scene_layers(DocCall& c) { c.result(c.document().reorderSceneLayers(c.text("where").c_str())); }

void apply_paint(DocCall& c) {
  // Filled during the call below and read after it, so the two steps cannot be swapped. The
  // refusal member is written either way, as null when there was no reason.
  std::optional<std::string> refusal;
  c.result(c.document().applyPaintToSelectionJSON(c.text("json"), &refusal));
  c.set("refusal", refusal ? JsonValue(*refusal) : JsonValue());
}

void document_inks_json(DocCall& c) { c.resultText(c.document().documentInksJSON()); }
void separations_json(DocCall& c) { c.resultText(c.document().separationsJSON()); }

void selection_paint(DocCall& c) {
  const auto paint = c.document().selectionPaint();
  // No paint gives a null result, not a failure.
  if (!paint) return c.result(JsonValue());
  JsonValue o = JsonValue::object();
  // Each of the three is optional by itself, so a selection can have a fill and no stroke to
  // report.
  json_set_member(o, "fill", optional_json(paint->fill));
  json_set_member(o, "stroke", optional_json(paint->stroke));
  json_set_member(o, "opacity", optional_json(paint->opacity));
  c.result(std::move(o));
}

void set_separation_preview(DocCall& c) {
  std::optional<std::vector<std::int32_t>> inks;
  if (c.has("inks")) {
    // Sets the optional before the loop so that an empty list arrives as an empty set of inks.
    // Without this it would look the same as inks left out.
    inks.emplace();
    // The clamp keeps a number too big for 32 bits from wrapping onto another ink: 5000000000
    // becomes 2147483647 and not 705032704.
    for (std::int64_t ink : c.integers("inks"))
      inks->push_back(std::int32_t(std::clamp<std::int64_t>(ink, INT32_MIN, INT32_MAX)));
  }
  c.document().setSeparationPreview(inks, c.integer("single", -1));
  // Reads the setting back from the document, so the script sees what took effect and not what it
  // asked for.
  c.result(c.document().separationPreview);
}

void separation_preview_image(DocCall& c) {
  // The call itself is passed along because the path for the image is among its arguments.
  c.result(image_json(c, c.document().separationPreviewImage(c.position("page"), c.number("scale", 1))));
}

void place(DocCall& c, const char* fileKey, bool graphic) {
  std::string bytes;
  const std::string file = c.path(fileKey);
  // The file is read before the document is touched, so a bad path changes nothing. An empty path
  // gets no exception here.
  if (!read_file(file, &bytes)) {
    c.fail(velo::Error(1, "The file could not be read.", file, "velotool doc: read failed"));
    return;
  }
  const velo::Rect rect = c.rect("rect");
  const std::int64_t page = c.position("page");
  // The write-back's reason when it cannot place the bytes, for the developer.
  std::string reason;
  // Comes before writeBack is read, so the callback is put on the object in place once the scene
  // is there.
  c.document().ensureScene();
  pdfp::ProxyWriteBack* wb = c.document().writeBack.get();
  decltype(wb->on_changed) previous;
  if (wb) {
    previous = wb->on_changed;
    // Listens in for the reason of a refusal and then passes the report on, so whoever was
    // registered before still hears it. previous is held by copy but reason by reference to a
    // local, so this callback must be gone before the function returns. With several refusals the
    // last one is kept.
    wb->on_changed = [previous, &reason](const std::string& label, bool refused, const std::string& message) {
      if (refused) reason = message;
      if (previous) previous(label, refused, message);
    };
  }
  c.result(graphic ? c.document().placeGraphic(bytes, page, rect) : c.document().placeImage(bytes, page, rect));
  // Placing may replace the write-back. wb would then point to an object that is gone, so it is
  // used only if the document still holds the same one.
  if (wb && c.document().writeBack.get() == wb) wb->on_changed = previous;
  // Written beside the result either way, with null when no reason was reported.
  c.set("refusal", reason.empty() ? JsonValue() : JsonValue(reason));
}
void place_image(DocCall& c) { place(c, "bytesFile", false); }
void place_graphic(DocCall& c) { place(c, "pdfBytesFile", true); }

// The canvas's selection: the unlocked elements standing for the objects named.
void set_scene_selection(DocCall& c) {
  svgscene::Scene* scene = c.document().currentScene();
  // Without a scene nothing can be selected, and the answer is 0 and not an error.
  if (!scene) return c.result(0);
  std::vector<std::uint64_t> ids;
  // A name that matches no element is passed over, so of three names with one unknown the result
  // is 2. A script can compare the count with what it sent.
  for (const std::string& oid : c.strings("oids"))
    if (const svgscene::Node* n = velo::find_node_by_oid(scene->root, oid)) ids.push_back(n->id);
  // Replaces the earlier selection and does not add to it; an empty list clears it.
  scene->selection = ids;
  c.result(ids.size());
}

// Only stores the id: whether such an object exists is not checked, and no result is set.
void set_picked_object(DocCall& c) { c.document().selectedElementId = c.text("oid"); }

void set_selected_annotation(DocCall& c) {
  // Both fields together name the annotation, so they are set as a pair. The page is stored
  // counting from 0, the object number as given.
  c.document().selectedAnnotPage = c.position("page", 0);
  c.document().selectedAnnotObject = c.integer("objNum");
}

}  // namespace

VELOTOOL_DOC_CALL("editableSelectionCount", "", editable_selection_count);
VELOTOOL_DOC_CALL("copySceneElements", "", copy_scene_elements);
VELOTOOL_DOC_CALL("hasPastableNodes", "", has_pastable_nodes);
VELOTOOL_DOC_CALL("pasteSceneElements", "dx:number? dy:number?", paste_scene_elements);
VELOTOOL_DOC_CALL("deleteSceneElements", "", delete_scene_elements);
VELOTOOL_DOC_CALL("reorderSceneLayers", "where:string", reorder_scene_layers);
VELOTOOL_DOC_CALL("applyPaintToSelectionJSON", "json:string", apply_paint);
VELOTOOL_DOC_CALL("documentInksJSON", "", document_inks_json);
VELOTOOL_DOC_CALL("separationsJSON", "", separations_json);
VELOTOOL_DOC_CALL("selectionPaint", "", selection_paint);
// With neither argument given, the preview is set with no ink list and with single at -1.
VELOTOOL_DOC_CALL("setSeparationPreview", "inks:ints? single:int?", set_separation_preview);
VELOTOOL_DOC_CALL("separationPreviewImage", "page:position scale:number? png:path?", separation_preview_image);
VELOTOOL_DOC_CALL("placeImage", "bytesFile:path page:position rect:rect", place_image);
// Differs from placeImage in the key of its file; the same place function serves both and reads
// the page and the rectangle alike.
VELOTOOL_DOC_CALL("placeGraphic", "pdfBytesFile:path page:position rect:rect", place_graphic);
VELOTOOL_DOC_CALL("setSceneSelection", "oids:strings", set_scene_selection);
VELOTOOL_DOC_CALL("setPickedObject", "oid:string", set_picked_object);
VELOTOOL_DOC_CALL("setSelectedAnnotation", "page:position objNum:int", set_selected_annotation);

}  // namespace velotool::doc
