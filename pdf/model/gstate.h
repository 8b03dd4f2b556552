// The graphics state recorded for each segment of a content stream, and the context a
// segmentation starts from: object-id key, initial state and resource lookups.
//
// The state is partial: what the editor shows and edits (matrix, paints, alphas, blend mode,
// soft mask, line style, dash, font, clip), not a full PDF graphics state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/affine.h"
#include "pdf/model/content.h"

namespace pdfc {

// Colour-space family; 11 marks a named space not (yet) resolved, and every value above 10
// reads as Unknown.
enum class CsSpace : int32_t {
  DeviceGray = 0,
  DeviceRGB = 1,
  DeviceCMYK = 2,
  CalGray = 3,
  CalRGB = 4,
  Lab = 5,
  ICCBased = 6,
  Indexed = 7,
  Separation = 8,
  DeviceN = 9,
  Pattern = 10,
  Unknown = 11,
};

const char* cs_space_name(CsSpace space);

// The tree's affine matrix, in the order of cm's operands a b c d e f:
// (x, y) -> (a x + c y + e, b x + d y + f).
using Matrix = velo::Matrix;
using Box = std::array<double, 4>;  // x0 y0 x1 y1

inline constexpr Matrix kIdentityMatrix{};
void identity_matrix(double m[6]);

// `m` applied first, then `base`: the new CTM after "m cm".
constexpr Matrix concat(const Matrix& m, const Matrix& base) { return base * m; }

struct Paint {
  CsSpace kind = CsSpace::DeviceGray;
  std::string cs_name;  // resource name of a named colour space, with its slash
  std::vector<double> comps = {0.0};
  std::string pattern;  // pattern resource name given to SCN / scn

  bool operator==(const Paint&) const = default;
};

struct GStateSnapshot {
  Matrix ctm = kIdentityMatrix;
  Paint fill;
  Paint stroke;
  double fill_alpha = 1;
  double stroke_alpha = 1;
  std::string blend_mode = "/Normal";
  bool soft_mask = false;
  std::string gs_name;  // last ExtGState applied by gs
  int32_t clip_id = 0;  // innermost clip in force, 0 for none; set by the segmenter
  double line_width = 1;
  int32_t line_cap = 0;
  int32_t line_join = 0;
  double miter_limit = 10;
  std::vector<double> dash;
  double dash_phase = 0;
  std::string font_name;
  double font_size = 0;
  // Text state: like the rest it outlasts ET, so text relies on values earlier objects set.
  double char_spacing = 0;   // Tc (and the second operand of ")
  double word_spacing = 0;   // Tw (and the first operand of ")
  double horiz_scale = 100;  // Tz, in percent
  double leading = 0;        // TL (and TD, which sets it to minus its y offset)
  double text_rise = 0;      // Ts
  int32_t render_mode = 0;   // Tr

  bool operator==(const GStateSnapshot&) const = default;
};

// What the XObject lookup tells about a resource name.
struct XObjInfo {
  int32_t kind = 2;  // 0 image, 1 form, 2 anything else or not found
  bool has_bbox = false;
  Box bbox = {0, 0, 0, 0};  // the form's /BBox, normalised
  Matrix matrix = kIdentityMatrix;  // the form's /Matrix
};

struct SegmentContext {
  std::string key;  // prefix of object ids ("p0" for page 0)
  GStateSnapshot initial;
  // Each lookup may be empty; a lookup writes only the outputs it can determine.
  std::function<void(const std::string& name, CsSpace* kind, int32_t* components)> colour_space;
  std::function<void(const std::string& name, double* fill_alpha, double* stroke_alpha, std::string* blend_mode)>
      ext_gstate;
  std::function<void(const std::string& name, bool* soft_mask)> soft_mask;
  // Line width, cap, join, miter limit and dash a graphics-state dictionary sets.
  std::function<void(const std::string& name, GStateSnapshot* state)> line_style;
  std::function<XObjInfo(const std::string& name)> xobject;
  // Asked before each object when set (a long page is segmented with the document held, and a
  // waiting locker is let in there); false ends the segmentation, marked stopped.
  std::function<bool()> safe_point;
  // Runs work that reads nothing of the document (the list of segments growing: on a long page
  // one growth moves tens of megabytes) with the document let go, when set; false when the
  // document changed meanwhile, which ends the segmentation too.
  std::function<bool(const std::function<void()>& work)> let_go;
};

// Applies one operator's effect on the state: q/Q against `saved`, cm, line style, dash, gs,
// colour operators, Tf and the text state (Tc Tw Tz TL Ts Tr, TD's leading, "'s spacings). Operators outside that set leave the state unchanged. `saved` is
// bounded: saves beyond kMaxSavedStates are counted in `*overflow` and their Q only uncounts.
void apply_state_op(const Op& op, GStateSnapshot& state, std::vector<GStateSnapshot>& saved,
                    size_t* overflow, const SegmentContext& ctx);

}  // namespace pdfc
