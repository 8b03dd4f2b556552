/*
 * Adapts the palettes' free text and drawing functions to the paint interface the AI views draw
 * through. It holds no state, so both palettes share one instance.
 */
#include "app/ai/palette_kit.h"

#include "app/palettes/kit.h"

namespace veloui {

namespace {

class PaletteKitForAi final : public AiPaintKit {
 public:
  // The scale parameter is left unnamed and 1 is passed on; forwarding it would scale the text
  // twice on the already scaled canvas.
  double measure_text(const std::string& text, double size, double, bool monospace, bool bold) override {
    // The qualification is needed: inside the class the plain name finds this method, not the free
    // function.
    return veloui::measure_text(text, size, 1, monospace, bold);
  }
  void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double baseline_y, double size, double,
                 std::uint32_t argb, int align, bool monospace, bool bold) override {
    veloui::draw_text(canvas, text, x, baseline_y, size, 1, argb, align, monospace, bold);
  }
  std::vector<std::string> wrap_text(const std::string& text, double width, double size, double) override {
    return veloui::wrap_text(text, width, size, 1);
  }
  double report_ai_link_width(double) override { return veloui::report_ai_link_width(1); }
  void draw_report_ai_link(gfx::Canvas& canvas, double, bool dark, double x, double y, bool hovered,
                           bool pressed) override {
    veloui::draw_report_ai_link(canvas, 1, dark, x, y, hovered, pressed);
  }
  std::uint32_t user_accent(bool dark) override { return palette_accent_color(dark); }
};

}  // namespace

AiPaintKit& ai_palette_kit() {
  static PaletteKitForAi kit;
  return kit;
}

}  // namespace veloui
