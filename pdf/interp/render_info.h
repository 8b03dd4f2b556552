// Statistics of one render: signed 32-bit counters in a fixed order. Counters are only ever
// increased; they are how a caller learns what a page used and what failed.
#pragma once

#include <cstdint>
#include <string>

namespace pdfi {

// name, index. The order and numbers are stable (callers sum and report them).
#define PDFI_RENDER_COUNTERS(X)                                                                      \
  X(ops_executed, 0) X(unknown_ops, 1) X(errors, 2) X(raw_content_streams, 3) X(raw_content_bytes, 4) \
  X(ops_skipped, 5) X(fonts_embedded, 6) X(fonts_substituted, 7) X(fonts_program_unusable, 8)          \
  X(fonts_type1_converted, 9) X(fonts_type3, 10) X(type3_glyphs_drawn, 11) X(type3_glyphs_missing, 12) \
  X(glyphs_drawn, 13) X(glyphs_missing, 14) X(glyphs_fallback, 15) X(text_hook_taken, 16)              \
  X(text_hook_skip_stroke, 17) X(text_hook_skip_bold, 18) X(text_hook_skip_type3, 19)                  \
  X(text_hook_skip_pattern, 20) X(text_hook_skip_blend, 21) X(text_hook_skip_layer, 22)                \
  X(text_hook_skip_clip, 23) X(text_hook_declined, 24) X(glyphs_synthetic_bold, 25)                    \
  X(symbolic_glyph_mismatches, 26) X(glyphs_builtin_encoding, 27) X(reserved_28, 28)                   \
  X(glyphs_from_cmap, 29) X(reserved_30, 30) X(text_clip_shows, 31) X(cmyk_converted, 32)              \
  X(icc_cmyk_converted, 33) X(tint_type2, 34) X(tint_other, 35) X(tint_fallbacks, 36)                  \
  X(lab_converted, 37) X(unresolved_spaces, 38) X(shadings_drawn, 39) X(shadings_failed, 40)           \
  X(shadings_calculator_failed, 41) X(shadings_function_based, 42) X(shadings_triangle_mesh, 43)       \
  X(shadings_patch_mesh, 44) X(patterns_shading, 45) X(patterns_tiling, 46) X(patterns_fallback, 47)   \
  X(pattern_tiles_clamped, 48) X(patterns_uncoloured, 49) X(images_drawn, 50) X(smasks_applied, 51)    \
  X(smasks_decoded, 52) X(explicit_masks_applied, 53) X(color_key_masks_applied, 54)                   \
  X(masks_not_applied, 55) X(images_failed, 56) X(placeholders_suppressed, 57) X(ccitt_images, 58)     \
  X(jpx_images, 59) X(dct_fallback_images, 60) X(cmyk_dct_images, 61) X(jbig2_images, 62)              \
  X(jbig2_failures, 63) X(gray_dct_images, 64) X(dct_frame_mismatches, 65)                             \
  X(inline_images_drawn, 66) X(inline_images_failed, 67) X(softmask_failed, 68)                        \
  X(softmask_applied, 69) X(softmask_transfer_ignored, 70) X(group_layers, 71) X(blend_modes_set, 72)  \
  X(plate_suppressed, 73) X(plate_spec_failed, 74) X(annots_drawn, 75) X(annots_no_appearance, 76)     \
  X(annots_synthesized, 77) X(annots_hidden, 78) X(annots_popup_closed, 79)                            \
  X(annots_popup_no_appearance, 80) X(annots_nozoom_norotate, 81) X(annots_icon_scaled, 82)            \
  X(hidden_marked_content, 83) X(hidden_xobjects, 84) X(annots_oc_hidden, 85) X(strokes_widened, 86)   \
  X(budget_gstate_depth, 87) X(budget_operators, 88) X(budget_calculator, 89) X(operators_not_run, 90)  \
  X(budget_forms, 91) X(page_backdrops, 92)

struct RenderInfo {
#define PDFI_COUNTER_FIELD(name, idx) std::int32_t name = 0;
  PDFI_RENDER_COUNTERS(PDFI_COUNTER_FIELD)
#undef PDFI_COUNTER_FIELD

  static constexpr int kCount = 93;

  // Adds other's counters, except the text-hook counters (16 to 24) and uncoloured patterns
  // (49), which keep this record's values. Sums saturate at INT32_MAX.
  RenderInfo& operator+=(const RenderInfo& other);
  // Counter by index (0 .. kCount-1); 0 outside.
  std::int32_t at(int index) const;
  // Stable name of a counter ("ops_executed", ...); "" outside.
  static const char* name(int index);
  // {"ops_executed": 12, ...} in index order.
  std::string to_json() const;
  bool operator==(const RenderInfo&) const = default;
};

// What `after` counts beyond `before`, counter by counter: what a piece of work added to a
// render, to be added again to a render that takes the work's result from a cache.
RenderInfo counted_since(const RenderInfo& before, const RenderInfo& after);

// Increments saturating at INT32_MAX (a hostile page must not wrap a counter negative).
inline void bump(std::int32_t& counter, std::int64_t by = 1) {
  const std::int64_t v = static_cast<std::int64_t>(counter) + by;
  counter = v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

}  // namespace pdfi
