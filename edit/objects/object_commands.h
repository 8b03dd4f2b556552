// The commands the editor runs on one picked content object of a page: the hit list and pick
// under a point, move, resize about an anchor, duplicate with an offset, delete and restack.
// Geometry is in page space (y down from the top-left of the shown page, /Rotate applied); each
// command commits one journal step under its own label and reports the object's refreshed hit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "edit/objects/wb_result.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "scene/model/geometry.h"

namespace pdfm {

// One selectable content object of a page as the editor sees it.
struct ObjectHit {
  int32_t page = -1;
  int32_t index = -1;    // segment index
  int32_t ordinal = -1;  // position in the page's hit list
  std::string oid;
  std::string kind;  // segment kind name
  double hit_x = 0, hit_y = 0, hit_w = 0, hit_h = 0;
  bool clipped = false;  // drawn under a clip earlier content installed
  double x = 0, y = 0, w = 0, h = 0;  // visual bounds; all 0 when unknown
  bool resizable = false;
  bool can_forward = false;
  bool can_backward = false;
};

struct ObjectCommandResult {
  bool ok = false;
  std::string label;    // success: the step's undo label
  std::string message;  // refusal text
  ObjectHit hit;        // the object after the command (a duplicate's copy)
  bool has_hit = false;
};

}  // namespace pdfm

namespace pdfw {

// Paths that fill or stroke, text, images, forms, inline images and shadings.
bool is_stackable_segment(const pdfc::Segment& seg);

// Bounds (left, top, right, bottom; page space) of the glyph outlines of each Text segment, by
// segment index; segments the probe cannot replay are left out.
std::map<int, std::array<double, 4>> text_bounds_by_segment(pdfm::Doc& doc, int page, const pdfc::Segmentation& segs);

// The page's objects in paint order, bottom first; clip-arming paths are left out. Empty for an
// invalid page.
std::vector<pdfm::ObjectHit> list_object_hits(pdfm::Doc& doc, int page);
// The topmost object whose hit rectangle holds the point (edges included).
bool pick_object_at(pdfm::Doc& doc, int page, double x, double y, pdfm::ObjectHit* out = nullptr);

// `ordinal` is the object's position in the hit list as the caller last saw it, or -1; it only
// serves to find the object's hit again after the edit.
pdfm::ObjectCommandResult move_object(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal, double dx,
                                      double dy);
pdfm::ObjectCommandResult resize_object(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal, double sx,
                                        double sy, double ax, double ay);
pdfm::ObjectCommandResult duplicate_object_command(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal,
                                                   double dx, double dy);
pdfm::ObjectCommandResult delete_object_command(pdfm::Doc& doc, int page, const std::string& oid);
// `placement`: 0 bring to front, 1 bring forward, 2 send backward, 3 send to back.
pdfm::ObjectCommandResult restack_object(pdfm::Doc& doc, int page, const std::string& oid, int32_t placement);
// The shared tail of move and resize: `m` in user space, the step relabelled `label`.
pdfm::ObjectCommandResult apply_object_matrix(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal,
                                              const svgscene::Mat3& m, const std::string& label);

// The text of a refused content edit: its message, prefixed with the refusal's name when the
// message does not already begin with it.
std::string refusal_text(const WbResult& result);

}  // namespace pdfw
