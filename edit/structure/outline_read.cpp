/*
 * Reads the outline in two stages. load_outline follows the /First and /Next links of the file
 * into a flat vector of bookmarks, in which parents, kids and roots are indices into that same
 * vector. ensure_outline keeps the result in the model, so the file is walked once; read_outline
 * then lets a DestContext build a tree of Nodes from the model, afresh at each call. A Node's id
 * is its index in the vector.
 */
#include "edit/structure/outline_read.h"

#include <qpdf/QPDF.hh>

#include <set>
#include <string>
#include <utility>

#include "foundation/utf.h"
#include "pdf/model/doc.h"

namespace pdfo {
namespace {

// Shared by all levels of one walk, so `seen` and `read` cover the whole tree and not one branch.
// Truncating keeps the bookmarks read so far.
struct LoadState {
  pdfm::Outline& outline;
  std::set<QPDFObjGen> seen;
  int32_t read = 0;

  void truncate(std::string note) {
    outline.truncated = true;
    outline.add_note(std::move(note));
  }
};

// Siblings are taken in a loop and only kids recurse, so the stack grows with the nesting, which
// is bounded, and not with the length of a level. The indices of this level go to `receiver` in
// file order.
void walk_outline_level(LoadState& state, QPDFObjectHandle first, int32_t parent, std::vector<int32_t>& receiver,
                        int depth) {
  pdfm::Outline& outline = state.outline;
  if (depth >= kMaxOutlineDepth) {
    state.truncate("outline nesting deeper than " + std::to_string(kMaxOutlineDepth) +
                   " levels — the rest of that branch was not read");
    return;
  }
  QPDFObjectHandle item = first;
  int32_t level_count = 0;
  for (;;) {
    if (!item.isDictionary()) return;
    // A failed insert means the object was met before anywhere in the tree, which catches a /Next
    // loop as well as a kid that leads back to an ancestor. A direct dictionary has no id to
    // remember; the depth and item limits bound those.
    if (item.isIndirect() && !state.seen.insert(item.getObjGen()).second) {
      state.truncate("the outline tree links back on itself — the walk stopped there");
      return;
    }
    if (state.read >= kMaxOutlineItems) {
      state.truncate("more than " + std::to_string(kMaxOutlineItems) + " bookmarks — the rest was not read");
      return;
    }
    pdfm::Bookmark b;
    if (item.isIndirect()) b.id = item.getObjGen();
    b.object = item;
    QPDFObjectHandle title = item.getKey("/Title");
    if (title.isString()) b.title = velo::pdf_text_string_to_utf8(title.getStringValue());
    QPDFObjectHandle count = item.getKey("/Count");
    // Only a negative integer means closed; a missing, zero or malformed /Count reads as open.
    b.open = !(count.isInteger() && count.getIntValue() < 0);
    b.parent = parent;
    const int32_t index = static_cast<int32_t>(outline.bookmarks.size());
    outline.bookmarks.push_back(std::move(b));
    receiver.push_back(index);
    ++state.read;

    QPDFObjectHandle kids = item.getKey("/First");
    if (!kids.isNull()) {
      // The kids are gathered in a local list because the recursion appends to outline.bookmarks
      // and may move its storage. A reference to this bookmark's own kids would dangle, so the
      // bookmark is looked up again by index afterwards.
      std::vector<int32_t> list;
      walk_outline_level(state, kids, index, list, depth + 1);
      outline.bookmarks[static_cast<size_t>(index)].kids = std::move(list);
    }
    item = item.getKey("/Next");
    if (item.isNull()) return;
    if (++level_count >= kMaxOutlineItems) {
      state.truncate("a single outline level ran past " + std::to_string(kMaxOutlineItems) +
                     " items — the walk stopped there");
      return;
    }
  }
}

}  // namespace

void load_outline(pdfm::Doc& doc, pdfm::Outline& outline) {
  QPDFObjectHandle outlines = dict_get(doc.qpdf->getRoot(), "/Outlines");
  QPDFObjectHandle first = dict_get(outlines, "/First");
  if (first.isDictionary()) {
    LoadState state{outline, {}, 0};
    walk_outline_level(state, first, -1, outline.roots, 0);
  }
  // Set even when the file has no outline, so that ensure_outline does not look for one again.
  outline.loaded = true;
}

void ensure_outline(pdfm::Doc& doc) {
  if (doc.model.outline.loaded) return;
  // Read aside, so that an exception of the object layer leaves the model as it was.
  pdfm::Outline fresh;
  load_outline(doc, fresh);
  doc.model.outline = std::move(fresh);
}

Outline read_outline(pdfm::Doc& doc) {
  ensure_outline(doc);
  DestContext context(doc);
  context.build_outline();
  return std::move(context.outline);
}

void DestContext::build_outline() {
  const pdfm::Outline& model = doc.model.outline;
  outline = Outline();
  outline.truncated = model.truncated;
  outline.notes = model.notes;
  for (int32_t index : model.roots) build_node(index, outline.roots, 0);
  // Judged by the roots that were built: when all root bookmarks are deleted, the outline counts
  // as absent.
  outline.present = !outline.roots.empty();
}

void DestContext::build_node(int32_t index, std::vector<Node>& out, int depth) {
  const pdfm::Outline& model = doc.model.outline;
  if (depth >= kMaxOutlineDepth || index < 0 || static_cast<size_t>(index) >= model.bookmarks.size()) return;
  const pdfm::Bookmark& b = model.bookmarks[static_cast<size_t>(index)];
  // Returning before the kids are visited leaves out the whole branch, and none of it is counted.
  if (b.deleted) return;
  Node node;
  node.id = index;
  node.title = b.title;
  node.open = b.open;
  QPDFObjectHandle object = b.object;
  // A destination held in the model wins over the file's entries, and among those /Dest wins over
  // /A.
  if (b.has_destination) {
    node.destination = resolve_bookmark_destination(index);
  } else if (!object.isInitialized() || !object.isDictionary()) {
    node.destination.refusal = "this bookmark has no destination";
  } else {
    QPDFObjectHandle dest = dict_get(object, "/Dest");
    QPDFObjectHandle action = dict_get(object, "/A");
    if (!dest.isNull()) {
      node.destination = resolve_destination(dest);
    } else if (!action.isNull()) {
      node.destination = resolve_action(action, &node.action);
    } else {
      node.destination.refusal = "this bookmark has no destination";
    }
  }
  ++outline.count;
  for (int32_t kid : b.kids) build_node(kid, node.kids, depth + 1);
  // The rows below this bookmark when it is open: each kid, plus the rows of an open kid. An open
  // kid with 3 rows and a closed one with 5 give (1 + 3) + 1 = 5. The kids must be complete before
  // this runs.
  for (const Node& kid : node.kids) node.visible += 1 + (kid.open ? kid.visible : 0);
  out.push_back(std::move(node));
}

Destination DestContext::resolve_bookmark_destination(int32_t index) {
  const pdfm::Bookmark& b = doc.model.outline.bookmarks[static_cast<size_t>(index)];
  Destination d;
  auto it = page_by_record.find(b.page_record);
  if (it == page_by_record.end()) {
    d.refusal = "this bookmark's page is no longer in the document";
    return d;
  }
  d.ok = true;
  d.page = it->second;
  d.mode = kModeXYZ;
  const PageView v = page_view(doc, b.page_record);
  // A missing coordinate is filled from the page's x0 or y1, since the conversion needs a full
  // point. The has_ flags below still tell which one was really given.
  const double left = b.has_left ? b.left : v.x0;
  const double top = b.has_top ? b.top : v.y1;
  to_view(v, left, top, &d.x, &d.y);
  // When the view is not upright, the flags change places: a bookmark with only a top then has a
  // known x and no known y.
  d.has_x = upright(v) ? b.has_left : b.has_top;
  d.has_y = upright(v) ? b.has_top : b.has_left;
  if (b.has_zoom && b.zoom > 0) {
    d.has_zoom = true;
    d.zoom = b.zoom;
  }
  return d;
}

}  // namespace pdfo
