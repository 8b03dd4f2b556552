// The performance palette: how long the program's instrumented operations take. It reads the
// performance trace, aggregates every event per operation name (count, total, average, maximum,
// last), keeps the recent events above an adjustable floor, switches the recording on and off,
// and copies both as a plain-text report. Numbers are written in the C locale. The shell makes
// it when the render-compare tools are on. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "app/palettes/fields.h"
#include "app/palettes/palette.h"

namespace veloui {

class PerformancePalette : public Palette {
 public:
  struct OpStats {
    std::string name;
    int count = 0;
    double total_ms = 0, max_ms = 0, last_ms = 0;
  };
  struct RecentEvent {
    double time_s = 0;
    std::string name;
    double ms = 0;
    bool main_thread = false;
    std::string detail;
  };
  struct HitBox {
    int id = 0;
    double x = 0, y = 0, width = 0, height = 0;
  };

  PerformancePalette();
  ~PerformancePalette() override;
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_hide() override;
  void on_show() override;
  void layout() override;
  void on_timer(int id) override;
  std::string tooltip_at(double x, double y) override;
  std::string dump_content() override;

  void poll();
  void aggregate(const std::string& name, double ms, double time_s, int sequence, bool main_thread,
                 const std::string& detail);
  void start_floor_edit();
  void commit_floor();
  void click(int id);
  std::string report() const;
  int hit(double x, double y) const;
  // Table and recent-list heights for a body of B DIPs (T, R).
  static void body_split(double body, bool with_recent, double* table, double* recent);

  std::vector<OpStats> stats;
  std::vector<RecentEvent> recent;
  double floor_ms = 3;
  int last_seq = 0;
  bool paused = false;
  bool show_recent = true;
  PaletteTextField floor_field;
  PaletteScroll table_scroll, recent_scroll;
  std::vector<HitBox> hit_boxes;
  int hover = 0;
};

bool is_headline_operation(const std::string& name);
// "%.1f" below 100, "%.0f" from 100, in the C locale.
std::string format_duration(double ms);
// The floor as "%.3f" without trailing zeros or point ("0" when nothing is left).
std::string format_floor(double ms);
// printf formatting in the C locale whatever the process locale is.
std::string c_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The palette once the shell made it; null before.
PerformancePalette* performance_palette();
// Makes it (a second call does nothing).
PerformancePalette& create_performance_palette();

}  // namespace veloui
