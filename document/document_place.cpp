// Placing an image or a PDF graphic on a page through the scene: the bytes become an SVG image
// element with a data URI, added on top of the page group in one scene change; the write-back
// turns it into a page object, or restores the page when it cannot.
#include "document/document.h"
#include "foundation/json.h"
#include "pdf/model/format_number.h"
#include "writeback/writeback.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace velo {

// Walks the tree with its own stack, so deep nesting costs heap rather than call stack. The result
// points into the tree passed in and lasts only as long as that node does; null means no group
// carries the key.
const svgscene::Node* find_page_group(const svgscene::Node& node, const std::string& pageKey) {
  std::vector<const svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element() && svgscene::attr_value(*n, "class") == "lumo-pdf-page" &&
        svgscene::attr_value(*n, "data-pdf-page") == pageKey)
      return n;
    // Pushed last to first, so the first child is popped next and the earliest match in document
    // order wins.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

bool Document::lumo_placeNodeWithMime(const char* mime, const std::string& bytes, std::int64_t page, Rect rect,
                                      const char* label) {
  // Written as negated comparisons so that a NaN width or height is refused too.
  if (!pdfDoc || !mime || bytes.empty() || !(rect.width > 0) || !(rect.height > 0)) return false;
  if (!ensureScene() || !writeBack) return false;
  std::int32_t record = -1;
  {
    std::lock_guard lock(*documentMutex);
    const auto& order = pdfDoc->model.page_order;
    if (page < 0 || std::uint64_t(page) >= order.size()) return false;
    // The argument is a position counted from zero, while the group's key uses the record found
    // there: with an order of {7, 3}, page 1 looks for "p3".
    record = order[std::size_t(page)];
  }
  const svgscene::Node* group = find_page_group(scene->root, "p" + std::to_string(record));
  if (!group) return false;
  // Kept by value, because the group is looked up again by id once the change is open.
  const std::uint64_t groupId = group->id;
  const std::string text = "<image x=\"" + pdfc::format_number(rect.x) + "\" y=\"" + pdfc::format_number(rect.y) +
                           "\" width=\"" + pdfc::format_number(rect.width) + "\" height=\"" +
                           pdfc::format_number(rect.height) + "\" xlink:href=\"data:" + mime + ";base64," +
                           velowin::base64_encode(bytes) + "\"/>";
  svgscene::ParseResult parsed = svgscene::parse(text);
  const svgscene::Node* element = nullptr;
  for (const svgscene::Node& top : parsed.root.children)
    if (top.is_element()) {
      element = &top;
      break;
    }
  if (!element) return false;
  svgscene::Node node = *element;
  std::vector<svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    svgscene::Node* n = stack.back();
    stack.pop_back();
    // Ids from the parse belong to the temporary tree; the whole subtree is cleared so none enters
    // the scene.
    n->id = 0;
    for (svgscene::Node& child : n->children) stack.push_back(&child);
  }
  const std::int32_t before = writeBack->changes_applied;
  svgscene::SceneTransaction tx = scene->begin_change(label ? label : "");
  const svgscene::Node* live = scene->find(groupId);
  tx.insert_node(groupId, live ? live->children.size() : 0, std::move(node));
  scene->commit_change(tx);
  // Exactly one applied change counts as success: from 4, only 5 returns true, not 4 or 6.
  return writeBack && writeBack->changes_applied == before + 1;
}

bool Document::placeImage(const std::string& bytes, std::int64_t page, Rect rect) {
  // The casts matter where char is signed: 0xFF would read as -1 and never match. Anything without
  // these two bytes is labelled PNG.
  const bool jpeg = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8;
  return lumo_placeNodeWithMime(jpeg ? "image/jpeg" : "image/png", bytes, page, rect, "Place Image");
}

bool Document::placeGraphic(const std::string& pdfBytes, std::int64_t page, Rect rect) {
  return lumo_placeNodeWithMime("application/pdf", pdfBytes, page, rect, "Place Graphic");
}

}  // namespace velo
