// What the insert edits (placed images and graphics, page marks) share: where new content goes
// and the space and state in force there, the operators that draw an XObject, the matrix that
// shows a picture upright in a rectangle of the page as the page is shown, and what the
// ambient graphics state would do to the new object. A clip that would cut it is refused;
// alpha, blend and soft mask (and, for placed pages, colours, line style and text state) are
// reset inside the object's own q ... Q.
//
// Calling order: prepare_page, resolve_insertion_anchor, clip_allows, upright_placement with the
// point's inverse in front, then commit_placement (which resets the ambient state, authors the
// operators and verifies and commits them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "edit/objects/wb_result.h"
#include "pdf/model/content.h"
#include "pdf/model/gstate.h"
#include "pdf/model/journal.h"
#include "scene/model/geometry.h"

namespace pdfw {

// Where inserted operators go.
struct InsertionPoint {
  int32_t index = 0;        // operator index of the page's content
  svgscene::Mat3 inverse;   // inverse of the CTM in force there
  pdfc::GStateSnapshot ambient;  // the state in force there, its clip included
};

// Resolves the insertion point of prepared content: after the last operator, after the content
// object `after_oid` names, or (`at_start`) before everything under the default state. False
// with the refusal in `refusal` (bad-geometry, oid-not-found, not-selectable, singular-matrix).
bool resolve_insertion_anchor(const Prepared& prep, const std::string& after_oid, bool at_start, InsertionPoint* point,
                              WbResult* refusal);

// "a b c d e f cm\n".
std::string cm_operator_text(const svgscene::Mat3& m);

// Parses "q\n", `state_text`, the cm of `m`, "<name> Do\nQ\n" into `out`, separated from
// operator `at` - 1 of `list` when the two would run together. False when it does not parse.
bool author_place_ops(const pdfc::ContentList& list, int32_t at, const svgscene::Mat3& m, const std::string& name,
                      std::vector<pdfc::Op>* out, std::string_view state_text = {});

// How a picture is turned for display: the linear part (x' = a u + c v, y' = b u + d v) of a
// map in y-up coordinates.
struct Turn {
  double a = 1, b = 0, c = 0, d = 1;
};
// A page's /Rotate: clockwise by 0, 90, 180 or 270 degrees.
Turn page_turn(int rotation);
// An EXIF orientation 1 to 8 (mirrors included); the identity for any other value.
Turn exif_turn(int orientation);

// The matrix, in default user space, that shows `box` (a picture's own rectangle, shown turned by
// `shown`) upright and filling the rectangle x y w h of a page shown turned by `page_rotation`.
// Width and height scale independently. On an unturned page with an unturned picture it is
// [w/bw 0 0 h/bh x-x0·w/bw y-y0·h/bh].
svgscene::Mat3 upright_placement(const pdfc::Box& box, const Turn& shown, double x, double y, double w, double h,
                                 int page_rotation);

// Whether every clip in force at the point contains `rect` (x0 y0 x1 y1, within 0.01); false
// with a bad-geometry refusal otherwise.
bool clip_allows(const Prepared& prep, const InsertionPoint& point, const pdfc::Box& rect, WbResult* refusal);

// Operators that bring the ambient state back to what a new object expects, for inside its
// q ... Q, and the journal entries of the ExtGState they use.
struct StateReset {
  std::string text;
  std::vector<pdfm::JournalEntry> entries;
};
// Alpha, blend mode and soft mask through a new /LM_GS when any differs from the default; with
// `device_state` also fill and stroke colour, line style and text state. False with a
// verify-failed refusal when the graphics state object cannot be made.
bool reset_ambient_state(pdfm::Doc& doc, const Prepared& prep, const InsertionPoint& point, bool device_state,
                         StateReset* out, WbResult* refusal);

// Makes a placement's family verifier from where its operators go, how many there are, the
// selectable objects before it and where the new object's id goes.
using PlacementVerifier =
    std::function<FamilyVerifier(int32_t at, int32_t count, int32_t census, std::string* new_oid)>;

// The end every placement shares: resets the ambient state at the point (the device state too
// with `device_state`), authors the operators that draw XObject `name` under `m`, and verifies and
// commits them with `entries` and the reset's as one step `label`. On success new_oid names the
// new object.
WbResult commit_placement(pdfm::Doc& doc, const Prepared& prep, const InsertionPoint& point, const svgscene::Mat3& m,
                          const std::string& name, bool device_state, std::vector<pdfm::JournalEntry> entries,
                          const std::string& label, const PlacementVerifier& verifier);

// Segments of kinds 0 to 5.
int32_t selectable_count(const pdfc::Segmentation& segs);

// Every number finite, w and h above 0; else false with the bad-geometry refusal.
bool destination_ok(double x, double y, double w, double h, WbResult* refusal);

}  // namespace pdfw
