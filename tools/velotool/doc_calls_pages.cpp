// velotool doc calls of page editing: the seven page operations, rotation and range queries,
// the crop queries and the page move plan. Positions count from 1 in arguments and results;
// addPage's position is the page to insert after (0: before the first), movePages' target the
// page the pages go before (count + 1: the end).
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

using velowin::json_set_member;

// Widens the int pages of the call to the 64-bit list the document takes, keeping order and
// duplicates.
std::vector<std::int64_t> wide_pages(const DocCall& c, const char* key) {
  const std::vector<int> pages = c.pages(key);
  return {pages.begin(), pages.end()};
}

JsonValue positions_json(const std::vector<std::int64_t>& positions) {
  JsonValue list = JsonValue::array();
  // The document counts pages from 0 and scripts from 1, so 1 is added on the way out: the
  // positions 0 and 4 become 1 and 5.
  for (std::int64_t p : positions) list.items.emplace_back(double(p + 1));
  return list;
}

void add_page(DocCall& c) {
  // width and height are optional and get no fallback of their own here, so a left-out size
  // reaches addPage as whatever number() yields by default.
  c.result(c.document().addPage(c.position("position"), c.number("width"), c.number("height")));
}
void crop_pages(DocCall& c) {
  // The sides go top, left, bottom, right. All four are plain numbers, so a changed order would
  // compile and crop the wrong edges.
  c.result(c.document().cropPages(wide_pages(c, "pages"), c.number("top"), c.number("left"), c.number("bottom"),
                                  c.number("right")));
}
void delete_pages(DocCall& c) { c.result(c.document().deletePages(wide_pages(c, "pages"))); }
void duplicate_pages(DocCall& c) { c.result(c.document().duplicatePages(wide_pages(c, "pages"))); }
void move_pages(DocCall& c) {
  c.result(c.document().movePages(wide_pages(c, "pages"), int(c.position("target"))));
}
void move_page(DocCall& c) { c.result(c.document().movePage(int(c.position("from")), int(c.position("to")))); }
void rotate_pages(DocCall& c) {
  // degrees is passed on as given; no check for quarter turns is made here.
  c.result(c.document().rotatePages(wide_pages(c, "pages"), int(c.integer("degrees"))));
}
void page_rotation(DocCall& c) { c.result(c.document().pageRotation(c.position("position"))); }
void pages_in_range(DocCall& c) {
  // first and last are read with integer and not with position, so the document receives page
  // numbers counted from 1 just as the script wrote them. Only the answer counts from 0 and is
  // shifted by positions_json.
  c.result(positions_json(
      c.document().pagesInRange(int(c.integer("first")), int(c.integer("last")), int(c.integer("parity")))));
}
void page_range(DocCall& c) {
  // Takes the same arguments as pagesInRange and differs only in the document method it asks.
  c.result(positions_json(
      c.document().pageRange(int(c.integer("first")), int(c.integer("last")), int(c.integer("parity")))));
}

void crop_margins(DocCall& c) {
  const velo::PageCropInfo info = c.document().cropMargins(c.position("position"));
  JsonValue o = JsonValue::object();
  json_set_member(o, "top", info.top);
  json_set_member(o, "left", info.left);
  json_set_member(o, "bottom", info.bottom);
  json_set_member(o, "right", info.right);
  json_set_member(o, "width", info.width);
  json_set_member(o, "height", info.height);
  json_set_member(o, "innerWidth", info.innerWidth);
  json_set_member(o, "innerHeight", info.innerHeight);
  json_set_member(o, "hasCropBox", info.hasCropBox);
  json_set_member(o, "rotation", info.rotation);
  // A false valid is reported as a member like the others. The entry does not fail, so a script
  // should read it before using the margins.
  json_set_member(o, "valid", info.valid);
  c.result(std::move(o));
}

void cropped_size(DocCall& c) {
  // Only asks what size the given margins would leave; cropPages is the call that applies them.
  const auto [w, h] = c.document().croppedSize(c.position("position"), c.number("top"), c.number("left"),
                                                c.number("bottom"), c.number("right"));
  c.result(size_json(w, h));
}

void plan_moves(DocCall& c) {
  // Kept in a variable because begin and end below must come from the same vector; two calls of
  // pages would give iterators into two different ones.
  const std::vector<int> pages = c.pages("pages");
  JsonValue list = JsonValue::array();
  // The page count comes from the arguments, so a plan can be made for a document of any length
  // and the open one is not touched.
  for (const velo::PageMove& m : velo::plan_page_moves(std::int32_t(c.integer("page_count")),
                                                       {pages.begin(), pages.end()},
                                                       std::int32_t(c.position("target")))) {
    JsonValue o = JsonValue::object();
    // Both ends are shifted back to counting from 1: a move from 0 to 2 is listed as from 1 to 3.
    json_set_member(o, "from", m.from + 1);
    json_set_member(o, "to", m.to + 1);
    list.items.push_back(std::move(o));
  }
  c.result(std::move(list));
}

}  // namespace

VELOTOOL_DOC_CALL("addPage", "position:position width:number? height:number?", add_page);
VELOTOOL_DOC_CALL("cropPages", "pages:pages top:number left:number bottom:number right:number", crop_pages);
VELOTOOL_DOC_CALL("deletePages", "pages:pages", delete_pages);
VELOTOOL_DOC_CALL("duplicatePages", "pages:pages", duplicate_pages);
VELOTOOL_DOC_CALL("movePages", "pages:pages target:position", move_pages);
VELOTOOL_DOC_CALL("movePage", "from:position to:position", move_page);
VELOTOOL_DOC_CALL("rotatePages", "pages:pages degrees:int", rotate_pages);
VELOTOOL_DOC_CALL("pageRotation", "position:position", page_rotation);
// Here first and last are required and only parity may be left out, unlike the page ranges of the
// stamping calls.
VELOTOOL_DOC_CALL("pagesInRange", "first:int last:int parity:int?", pages_in_range);
VELOTOOL_DOC_CALL("pageRange", "first:int last:int parity:int?", page_range);
VELOTOOL_DOC_CALL("cropMargins", "position:position", crop_margins);
VELOTOOL_DOC_CALL("croppedSize", "position:position top:number left:number bottom:number right:number", cropped_size);
// Named like the free function it runs, in lower case with underscores, where the calls above
// carry the names of document methods.
VELOTOOL_DOC_CALL("plan_page_moves", "page_count:int pages:pages target:position", plan_moves);

}  // namespace velotool::doc
