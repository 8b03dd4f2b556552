// The page-thumbnail strip and the Pages palette.
//
// PageThumbnailStrip is a vertical list of page thumbnails with page numbers, a multiple
// selection, drag reordering, a context menu, a reveal of the current page and a footer with the
// page count. Two strips exist: the Pages palette's and the pages sidebar's (pages_sidebar.h),
// which the pages pane draws and feeds with pointer events. A strip reads the document through
// the current document host, takes thumbnails from the thumbnail worker and reaches the shell's
// commands through the palette-to-shell seams (ui_state()).
//
// Geometry is in DIPs relative to the strip's top-left corner; the operations add `scroll`
// where they need content coordinates. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/palettes/pages_selection.h"
#include "app/palettes/palette.h"
#include "platform/gfx/image.h"

namespace veloui {

class DocumentHost;

// 0 small, 1 medium, 2 large, 3 extra large; other values behave as medium.
enum ThumbSize : int { kThumbSmall = 0, kThumbMedium = 1, kThumbLarge = 2, kThumbXLarge = 3 };

double page_row_height(int size);
double page_thumbnail_height(int size);
int page_thumbnail_pixel_size(int size);
const char* thumb_size_setting_value(int size);
const char* thumb_size_label(int size);  // translated
double page_strip_side_inset();
// "small" 0, "large" 2, "xlarge" 3, any other text 1.
int thumb_size_from_setting(const std::string& value);

// One menu entry (id 0 with an empty label is a separator).
PaletteMenuItem palette_item(int id, const char* label, bool checked = false, bool enabled = true);

// The UI seams' command hooks; false when the hook is not set.
bool ui_command_enabled(const std::string& name);
bool ui_command_checked(const std::string& name);
bool ui_run_command(const std::string& name);
// The seams' current page, 0 without the hook.
int ui_current_page();

// Timer of the Pages palette's reveal.
inline constexpr int kPagesRevealTimer = 3101;

class PageThumbnailStrip {
 public:
  // What the strip says when it has no rows to show; empty while it has some, or while a named
  // file is still being read.
  std::string empty_text() const;
  // The count under the rows; empty while a named file is still being read.
  std::string footer_text() const;
  struct Item {
    std::int32_t page = 0;
    double width = 0, height = 0;  // as displayed (swapped for 90 and 270 degrees)
    // The strip's size epoch the sizes were read at; 0 never. Sizes are read for the rows that
    // are drawn or hit, when they are first asked for after a change of the document.
    std::uint64_t sized = 0;
  };
  // The rows, row i showing page i. Sizes are kept only for the rows lately drawn or hit: a long
  // document's strip holds nothing for every page.
  class Rows {
   public:
    static constexpr std::size_t kSizedKept = 1024;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { resize(0); }
    void resize(std::size_t n) {
      count_ = n;
      sized_.clear();
    }
    void push_back(const Item& item) { keep(count_++, item); }
    Item operator[](std::size_t row) const {
      const auto at = sized_.find(row);
      return at != sized_.end() ? at->second : Item{std::int32_t(row), 0, 0, 0};
    }
    std::size_t sized_kept() const { return sized_.size(); }
    void keep(std::size_t row, const Item& item) const {
      if (sized_.size() >= kSizedKept && !sized_.count(row)) sized_.clear();
      sized_[row] = item;
    }

   private:
    std::size_t count_ = 0;
    mutable std::unordered_map<std::size_t, Item> sized_;
  };

  explicit PageThumbnailStrip(bool in_sidebar);
  // Its rows' share of the thumbnail cache goes with it.
  ~PageThumbnailStrip();
  PageThumbnailStrip(const PageThumbnailStrip&) = default;
  PageThumbnailStrip& operator=(const PageThumbnailStrip&) = default;

  void draw(gfx::Canvas& canvas, double scale, bool dark, double width, double height);
  // Asks the thumbnail worker for what a draw at this size and scale would ask for (the rows in
  // view, then the drawn ones just beyond it), in the same order, without drawing.
  void request_visible_thumbnails(double width, double height, double scale);
  void refresh();
  void rebuild();
  void clamp_scroll(double height);
  void select(int page, bool shift, bool ctrl);
  void mouse_down(double x, double y, int clicks, bool shift, bool ctrl);
  void mouse_drag(double x, double y);
  void mouse_up(double x, double y);
  void mouse_leave();
  void scroll_by(double delta);
  int row_at(double content_y) const;
  bool row_geometry(int row, double* top, double* height) const;
  bool thumbnail_rect(int row, double strip_width, double* left, double* top, double* width, double* height) const;
  std::vector<PaletteMenuItem> menu_items() const;
  void menu_command(int id);
  // Moves the pages to the insertion index; false when nothing moved (an empty plan or a refusal).
  bool move_pages_to(std::vector<int> pages, int target);
  void duplicate_current_page();
  void begin_reveal();
  void on_timer(std::uint64_t now_ms);
  void set_on_change(std::function<void()> callback) { on_change = std::move(callback); }

  double footer_height() const { return in_sidebar ? 22 : 21; }
  double list_height(double h) const;
  double content_height() const;
  // The longer side, in device pixels at the scale of the last draw, of the row's thumbnail at
  // its natural size: what the worker is asked for, so that an image is kept no larger than
  // shown. Between 16 and 512, the host's bounds.
  int thumbnail_pixel_size(int row) const;
  // Thumbnails ready at the current size for the given rows.
  bool thumbnail_ready(int row) const;
  // How many rows have theirs ready: counted over the worker's cache, whose size is bounded, so
  // a long document's count asks about a few rows, not every page.
  int thumbnails_ready() const;
  // Whether a draw now would show other rows than the last one, or a thumbnail where it showed a
  // placeholder (or the other way round); true before the first draw.
  bool shown_thumbnails_changed() const;
  // Whether the worker is still making (or has queued) the thumbnail of a row in the strip's view
  // (not of one drawn beyond its edges, which nobody sees arrive).
  bool shown_thumbnails_pending() const;
  // Whether a draw now would give what the last one drew: the same model, size, scroll,
  // selection, drop bar, badge and thumbnails in the rows drawn. A repaint asked for then is
  // skipped by the pane.
  bool draws_as_last(double scale, bool dark, double width, double height) const;

  bool in_sidebar = false;
  // While set, nothing asks for thumbnails (a draw only looks its rows' up): the start holds them
  // until its first frame is on screen.
  bool requests_held = false;
  Rows items;
  bool has_document = false;
  std::int64_t generation = 0;
  bool generation_valid = false;
  std::uint64_t generation_host = 0;  // the serial of the host `generation` is of
  // Whether the rows were made from `host` at its present generation.
  bool read_from(DocumentHost* host) const;
  // The row's item with its page size as the host gives it now.
  Item sized_item(int row) const;
  PageSelection selection;
  std::int32_t anchor = -1;
  std::int32_t drop_index = -1;
  int thumb_size = kThumbMedium;
  bool pressed = false, dragging = false, deferred_select = false;
  std::int32_t pressed_index = -1;
  double press_x = 0, press_y = 0;
  double scroll = 0;
  double width = 0, height = 0;
  double pixel_scale = 1;  // device pixels per DIP of the last draw
  bool reveal_active = false;
  std::uint64_t reveal_started_ms = 0, last_scroll_ms = 0;
  std::function<void()> on_change;
  std::function<void(int ms)> set_timer;
  // Steady-clock milliseconds (a test may put its own clock here).
  std::function<std::uint64_t()> clock;

 private:
  void changed() {
    if (on_change) on_change();
  }
  std::uint64_t now() const;
  // What the last draw showed, as draws_as_last compares it.
  struct Drawn {
    bool valid = false;
    std::int64_t generation = 0;
    bool has_document = false;
    int thumb_size = 0, first = -1, current = -1;
    std::int32_t drop_index = -1;
    double scroll = 0, scale = 0, width = 0, height = 0;
    bool dark = false;
    std::uint32_t accent = 0;
    PageSelection selection;  // shared with the strip's while unchanged
    std::vector<bool> images;  // rows from `first`: drawn with their thumbnail
    std::string footer;
  };
  Drawn drawn_;
  // Moves with every rebuild: the items' sizes of an earlier one are read again when asked for.
  std::uint64_t size_epoch_ = 1;
  // The host the items were last built from.
  const DocumentHost* built_host_ = nullptr;
  std::uint64_t built_serial_ = 0;
  // The thumbnails the last draw showed (with their turns), by worker key, with the host and
  // model generation they were drawn from: a draw while the worker's cache holds another window's
  // document shows them.
  struct Kept {
    gfx::ImagePtr image;
    int turn = 0;
  };
  std::map<std::string, Kept> kept_;
  const DocumentHost* kept_host_ = nullptr;
  std::uint64_t kept_generation_ = 0;
  // The current page when its row is among those drawn (its badge shows), else -1.
  int badge_page(int first, int count) const;
  // Whether a row is drawn with the list scrolled to `offset` (one row beyond the view each way).
  bool row_near_view(int row, double offset, double list) const;
  // The rows a strip of this height shows at the current scroll (those near the view); false
  // when it shows none.
  bool shown_rows(double height, int* first, int* last) const;
  // Whether a row's cell shows in a list of this height at the current scroll.
  bool row_in_view(int row, double list) const;
  // Whether every row in view has its render over, whatever it gave.
  bool rows_in_view_made(int first, int last, double list) const;
  // Asks the worker for the shown rows (first to last): those in view, then, once all of them
  // are made, the drawn ones just beyond the view.
  void request_shown(int first, int last, double list, std::uint64_t generation) const;
  // Asks the worker for the rows the reveal's centring will bring into view.
  void request_reveal_rows();
};

// The floating Pages palette around its strip.
class PagesPalette : public Palette {
 public:
  PagesPalette();
  ~PagesPalette() override;

  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_drag(double x, double y) override;
  void on_mouse_up(double x, double y) override;
  void on_mouse_leave() override;
  void on_wheel(double x, double y, double delta) override;
  void on_hide() override;
  void on_show() override;
  void layout() override;
  void on_timer(int id) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;

  PageThumbnailStrip strip{false};
};

PagesPalette& pages_palette_instance();
// Begins the reveal on the sidebar's strip when it is shown, and on the palette's when shown.
void pages_reveal_current_page();
// The strip's dump: {"pages","current","selection","thumb_size","rows_from","rows":[...]}, the rows
// those in view, the first of them row `rows_from` (from 1); rect_json turns a strip rectangle
// (DIPs) into its JSON text.
std::string pages_strip_dump_json(const PageThumbnailStrip& strip,
                                  const std::function<std::string(double x, double y, double w, double h)>& rect_json);

}  // namespace veloui

namespace veloui {

// The single-page moves (remove at `from`, insert at `to`, applied in order to 0 .. count - 1)
// that bring the valid given pages, in the given order, together in front of the first page
// outside the set at or after `target` (or to the end); moves that leave a page in place are
// left out, so an empty plan means nothing would move.
std::vector<std::pair<int, int>> page_move_plan(int count, const std::vector<int>& pages, int target);
// The order 0 .. count - 1 after the plan.
std::vector<int> apply_page_move_plan(int count, const std::vector<std::pair<int, int>>& plan);

}  // namespace veloui
