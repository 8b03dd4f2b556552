// Segmentation: the selectable objects of a content list (paths, clips, text objects, images,
// form references, inline images, shadings, marked-content operators and runs of state
// operators), each with its operator range, the graphics state in force, a device-space box
// where one can be computed, and an object id "key/index" that names it across the scene and
// the editing operations. A pure function of the list and the context: segmenting the same
// content twice gives the same ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/gstate.h"

namespace pdfc {

enum class SegmentKind : int32_t {
  Path = 0,
  Text = 1,
  ImageXObject = 2,
  FormRef = 3,
  InlineImage = 4,
  Shading = 5,
  ClipChange = 6,
  GStateRun = 7,
  MarkedContentBoundary = 8,
};

const char* segment_kind_name(SegmentKind kind);

struct Segment {
  SegmentKind kind = SegmentKind::GStateRun;
  int32_t first_op = 0;
  int32_t end_op = 0;  // one past the last operator
  GStateSnapshot state;
  std::string oid;  // key "/" index
  Box bbox = {0, 0, 0, 0};  // in the space the context's initial ctm maps into
  bool has_bbox = false;
  bool geometric = false;  // box from geometry; text boxes are estimates from glyph origins
  std::string name;  // XObject, shading or marked-content tag
  OpCode paint_op = OpCode::n;
  bool clips = false;
  bool even_odd_clip = false;
};

// One BMC/BDC span.
struct McSpan {
  int32_t begin_op = 0;
  int32_t end_op = -1;  // index of the matching EMC; -1 while none was found
  int32_t depth = 0;  // spans open when it began
};

struct ClipRec {
  int32_t id = 0;  // 1-based: position in the list plus one
  int32_t parent = 0;  // clip in force when installed, 0 for none
  int32_t segment = 0;  // segment that installed it
  bool even_odd = false;
};

struct Segmentation {
  std::vector<Segment> segments;
  std::vector<McSpan> mc_spans;
  std::vector<ClipRec> clip_recs;
  int64_t op_count = 0;
  bool mc_balanced = true;
  uint64_t unresolved_xobjects = 0;  // Do whose XObject is neither image nor form
  uint64_t unknown_ops = 0;  // Unknown operators outside text objects
  bool stopped = false;  // ended by the context's safe point: incomplete, not to be used
};

Segmentation segment(const ContentList& list, const SegmentContext& ctx);
// The same with a bound on the number of segments (kMaxSegments by default; tests lower it):
// once it is nearly reached, the remaining operators form one final GStateRun.
Segmentation segment(const ContentList& list, const SegmentContext& ctx, size_t max_segments);

unsigned count_kind(const std::vector<Segment>& segments, SegmentKind kind);

bool paint_op_fills(OpCode code);    // f F f* B B* b b*
bool paint_op_strokes(OpCode code);  // S s B B* b b*
bool paint_op_closes(OpCode code);   // s b b*
bool paint_op_even_odd(OpCode code); // f* B* b*

// Largest scale factor of the matrix's linear part.
inline double max_scale(const Matrix& m) { return m.max_scale(); }

}  // namespace pdfc
