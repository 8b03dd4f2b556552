// velotool doc calls of the document's core: layout and spreads, pictures, resident pages, page
// images and thumbnails, fonts report, caches and undo. pageImage writes its raster to `png` as PNG.
#include <mutex>

#include "writeback/writeback.h"
#include "scene/model/scene.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

// -- Layout and spreads

void set_page_display(DocCall& c) {
  c.result(c.document().setPageDisplay(c.boolean("facing"), c.boolean("coverAlone")));
}
void set_grid_columns(DocCall& c) { c.result(c.document().setGridColumns(c.integer("columns"))); }
void grid_column_count(DocCall& c) { c.result(c.document().gridColumnCount()); }
void layout_mode(DocCall& c) { c.result(c.document().layoutMode()); }
void layout_columns(DocCall& c) { c.result(c.document().layoutColumns()); }
void page_count(DocCall& c) { c.result(c.document().pageCount()); }

// One object goes out per LayoutPage, in the order the document returns them. The id, extras and
// groupIndex values are written as held, with no shift to counting from 1, so they must not be
// mixed with the numbers pageRecordAt gives.
void page_layout(DocCall& c) {
  JsonValue list = JsonValue::array();
  for (const velo::LayoutPage& p : c.document().pageLayout()) {
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "x", p.x);
    velowin::json_set_member(o, "y", p.y);
    velowin::json_set_member(o, "width", p.width);
    velowin::json_set_member(o, "height", p.height);
    // An entry without extras still gets the key, holding an empty array, so a reader can loop
    // over it without testing whether it is there.
    JsonValue extras = JsonValue::array();
    for (std::int64_t e : p.extras) extras.items.emplace_back(e);
    velowin::json_set_member(o, "extras", std::move(extras));
    velowin::json_set_member(o, "id", p.id);
    velowin::json_set_member(o, "groupIndex", p.groupIndex);
    velowin::json_set_member(o, "groupRect", rect_json(p.groupRect));
    velowin::json_set_member(o, "label", p.label);
    list.items.push_back(std::move(o));
  }
  c.result(std::move(list));
}

// The document returns finished text, which goes out through resultText with no JsonValue built
// here. When currentPage is left out, 0 is the fallback.
void spreads_json(DocCall& c) { c.resultText(c.document().spreadsJSON(int(c.position("currentPage", 0)))); }

void grid_cell_size(DocCall& c) {
  const auto [w, h] = c.document().gridCellSize();
  c.result(size_json(w, h));
}

// This is called on the class and not on c.document(), so viewWidth is the only input handed over
// and the columns chosen with setGridColumns are not passed in.
void grid_columns_for_width(DocCall& c) { c.result(velo::Document::gridColumnsForWidth(c.number("viewWidth"))); }
// Callers count insertion slots from 1 and the document from 0, so slot 0 is reported as 1 and
// slot 3 as 4.
void insertion_index_at(DocCall& c) { c.result(c.document().insertionIndexAt(c.number("x"), c.number("y")) + 1); }

void page_record_at(DocCall& c) {
  const int record = c.document().pageRecordAt(c.position("position"));
  // A negative record means the position has none. The sign has to be tested before one is added,
  // or -1 would go out as 0 and look like a number. Record 0 becomes 1, record 4 becomes 5, and -1
  // becomes null.
  c.result(record < 0 ? JsonValue() : JsonValue(record + 1));
}

void rebuild_resident_pages(DocCall& c) {
  c.document().rebuildResidentPages(c.pages("pageRecords"), c.boolean("layoutOnly"));
}

// -- Pictures

void page_picture_callback(DocCall& c) {
  // Two calls are chained here: the first fetches the callback from the document, the second runs
  // it with the page and scale. This exercises the callable itself, as a holder of the callback
  // would use it.
  c.result(image_json(c.document().pagePictureCallback()(int(c.position("page")), c.number("scale"))));
}

void page_render_callback(DocCall& c) {
  // Works like the picture callback, but the target is named by an object id passed on as text, so
  // no page numbering is involved.
  c.result(image_json(c.document().pageRenderCallback()(c.text("objectId"), c.number("scale"))));
}

// -- Resident pages

void project_pages(DocCall& c) { c.result(c.document().projectPages(c.pages("pageRecords"))); }

void materialize_pages_in_view(DocCall& c) {
  // The view is given as an origin and a size, not as two corners. The neighbours flag is optional
  // in the registered argument list, while materializeViewWithNeighbours takes no such flag.
  c.result(c.document().materializePagesInView(c.number("x"), c.number("y"), c.number("width"), c.number("height"),
                                               c.boolean("withNeighbours")));
}

void materialize_view_with_neighbours(DocCall& c) {
  c.result(c.document().materializeViewWithNeighbours(c.number("x"), c.number("y"), c.number("width"),
                                                      c.number("height")));
}

void bring_pages_into_view(DocCall& c) {
  c.result(c.document().bringPagesIntoView(c.number("x"), c.number("y"), c.number("width"), c.number("height")));
}

void land_coming_pages(DocCall& c) { c.result(c.document().landComingPages()); }

void resident_page_budget(DocCall& c) { c.result(c.document().residentPageBudget()); }

// The scene's element count, and the pages (from 1) whose group holds projected content.
void current_scene(DocCall& c) {
  const svgscene::Scene* scene = c.document().currentScene();
  // With no current scene the handler returns without setting a result, which differs from a scene
  // that is there but empty: that one reports a count and an empty page list.
  if (!scene) return;
  std::size_t elements = 0;
  // The tree is walked with an explicit stack, so deep nesting uses heap memory and not the call
  // stack. The pointers lead straight into the scene, which must not change until the walk and the
  // group pass below are done.
  std::vector<const svgscene::Node*> work{&scene->root};
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    // Children are pushed whether or not their parent is an element, so elements beneath other
    // kinds of node are still counted. The root counts too if it is an element. Visiting order has
    // no effect on the total.
    if (n->is_element()) ++elements;
    for (const svgscene::Node& child : n->children) work.push_back(&child);
  }
  std::vector<const svgscene::Node*> groups;
  pdfp::collect_page_groups(scene->root, groups);
  JsonValue pages = JsonValue::array();
  for (const svgscene::Node* g : groups) {
    std::vector<const svgscene::Node*> objects;
    pdfp::collect_object_nodes(*g, objects);
    std::int32_t page = 0;
    // An empty group is dropped before its key is parsed. A key that fails to parse drops the
    // group as well; without that test the starting value 0 would be reported as page 1. A key
    // parsed as 2 goes out as 3.
    if (!objects.empty() && pdfp::parse_page_key(svgscene::attr_value(*g, "data-pdf-page"), &page))
      pages.items.emplace_back(page + 1);
  }
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "elements", elements);
  velowin::json_set_member(o, "pages", std::move(pages));
  c.result(std::move(o));
}

// Only the size of the index is reported. Null means there is no index at the moment, while 0
// means there is one with no entries, so callers should keep the two apart.
void node_id_index_if_any(DocCall& c) {
  const auto* index = c.document().nodeIdIndexIfAny();
  c.result(index ? JsonValue(index->size()) : JsonValue());
}

// -- Page images and thumbnails

void render_page_png(DocCall& c) {
  // The optional `out` argument is not read in this handler. The call object is handed to png_json
  // together with the image, which lets that helper reach the argument.
  c.result(png_json(c, c.document().renderPagePNG(c.position("position"), c.number("dpi"))));
}

// This form of image_json takes the call object too, unlike the one the callbacks use, whose
// registrations declare no path argument.
void page_image(DocCall& c) { c.result(image_json(c, c.document().pageImage(c.position("position"), c.number("scale")))); }

void page_thumbnail(DocCall& c) {
  c.result(png_json(c, c.document().pageThumbnail(c.position("position"), c.integer("size"))));
}

void is_recording_thumbnail(DocCall& c) { c.result(c.document().isRecordingThumbnail()); }

// -- Reports and caches

void fonts_json(DocCall& c) { c.resultText(c.document().fontsJSON()); }
void document_color_model(DocCall& c) { c.result(optional_json(c.document().documentColorModel())); }
// No result is set, just as in rebuildResidentPages, so a caller has no value to inspect
// afterwards.
void invalidate_caches(DocCall& c) { c.document().invalidateCaches(); }

// Each entry ties a call name and its argument list to a handler above. The argument names are
// plain strings repeated inside the handler, so renaming one means changing both places; the
// compiler cannot notice a mismatch.
VELOTOOL_DOC_CALL("setPageDisplay", "facing:bool coverAlone:bool", set_page_display);
VELOTOOL_DOC_CALL("setGridColumns", "columns:int", set_grid_columns);
VELOTOOL_DOC_CALL("gridColumnCount", "", grid_column_count);
VELOTOOL_DOC_CALL("layoutMode", "", layout_mode);
VELOTOOL_DOC_CALL("layoutColumns", "", layout_columns);
VELOTOOL_DOC_CALL("pageCount", "", page_count);
VELOTOOL_DOC_CALL("pageLayout", "", page_layout);
VELOTOOL_DOC_CALL("spreadsJSON", "currentPage:position?", spreads_json);
VELOTOOL_DOC_CALL("gridCellSize", "", grid_cell_size);
VELOTOOL_DOC_CALL("gridColumnsForWidth", "viewWidth:number", grid_columns_for_width);
VELOTOOL_DOC_CALL("insertionIndexAt", "x:number y:number", insertion_index_at);
VELOTOOL_DOC_CALL("pageRecordAt", "position:position", page_record_at);
VELOTOOL_DOC_CALL("rebuildResidentPages", "pageRecords:pages? layoutOnly:bool?", rebuild_resident_pages);
VELOTOOL_DOC_CALL("pagePictureCallback", "page:position scale:number", page_picture_callback);
VELOTOOL_DOC_CALL("pageRenderCallback", "objectId:string scale:number", page_render_callback);
VELOTOOL_DOC_CALL("projectPages", "pageRecords:pages", project_pages);
VELOTOOL_DOC_CALL("materializePagesInView", "x:number y:number width:number height:number withNeighbours:bool?",
                  materialize_pages_in_view);
VELOTOOL_DOC_CALL("materializeViewWithNeighbours", "x:number y:number width:number height:number",
                  materialize_view_with_neighbours);
VELOTOOL_DOC_CALL("bringPagesIntoView", "x:number y:number width:number height:number", bring_pages_into_view);
VELOTOOL_DOC_CALL("landComingPages", "", land_coming_pages);
VELOTOOL_DOC_CALL("residentPageBudget", "", resident_page_budget);
VELOTOOL_DOC_CALL("currentScene", "", current_scene);
VELOTOOL_DOC_CALL("nodeIdIndexIfAny", "", node_id_index_if_any);
VELOTOOL_DOC_CALL("renderPagePNG", "position:position dpi:number out:path?", render_page_png);
VELOTOOL_DOC_CALL("pageImage", "position:position scale:number png:path?", page_image);
VELOTOOL_DOC_CALL("pageThumbnail", "position:position size:int out:path?", page_thumbnail);
VELOTOOL_DOC_CALL("isRecordingThumbnail", "", is_recording_thumbnail);
VELOTOOL_DOC_CALL("fontsJSON", "", fonts_json);
VELOTOOL_DOC_CALL("documentColorModel", "", document_color_model);
VELOTOOL_DOC_CALL("invalidateCaches", "", invalidate_caches);

// These entries give a bare member name, with no argument list and no handler in this block.
VELOTOOL_DOC_MEMBER(changeGeneration);
VELOTOOL_DOC_MEMBER(caretAfterPrevious);
VELOTOOL_DOC_MEMBER(mergeTyping);
VELOTOOL_DOC_MEMBER(mergeLabel);
VELOTOOL_DOC_MEMBER(selectedElementId);
VELOTOOL_DOC_MEMBER(selectedAnnotPage);
VELOTOOL_DOC_MEMBER(selectedAnnotObject);
VELOTOOL_DOC_MEMBER(separationPreview);
VELOTOOL_DOC_MEMBER(outlineGeneration);
VELOTOOL_DOC_MEMBER(infoGeneration);

}  // namespace
}  // namespace velotool::doc
