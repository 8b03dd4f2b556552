// The bookmarks palette: the open document's outline as a tree. A click selects a bookmark and
// brings its destination into view; a toolbar, a row menu and the title-bar menu create, rename,
// delete, move, indent and outdent bookmarks, expand or collapse the tree and reload it. The
// palette keeps a copy of the outline it last read (bookmarks_outline.h); every edit is one call
// of the document host, after which it reads again. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/palettes/aside_worker.h"
#include "app/palettes/bookmarks_outline.h"
#include "app/palettes/fields.h"
#include "app/palettes/palette.h"

namespace veloui {

// Glyphs shared with the tags palette.
void draw_bookmark_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double size, bool filled,
                         std::uint32_t color);
void draw_disclosure_chevron(gfx::Canvas& canvas, double scale, double cx, double cy, double size, bool down,
                             std::uint32_t color);
void draw_trash_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double size, std::uint32_t color);
// A separator line: 1 DIP high, at least one pixel, across the width.
void draw_palette_rule(gfx::Canvas& canvas, double scale, double y, double width, std::uint32_t color);

class BookmarksView {
 public:
  BookmarksView();
  ~BookmarksView();
  BookmarksView(const BookmarksView&) = delete;
  BookmarksView& operator=(const BookmarksView&) = delete;

  enum Zone : int { kZoneNone = 0, kZoneNew = 1, kZoneDelete = 2, kZoneMenu = 3, kZoneRow = 4, kZoneDisclosure = 5 };

  // Reads the outline now (the palette's own edits, whose rows it then acts on).
  void reload(bool force);
  // The same through the host's worker when it has one: the outline shown stays until the read
  // lands (opening the palette, an edit elsewhere).
  void request(bool force);
  void load(const std::string& json);
  void refresh_rows();
  std::vector<BookmarkRow> visible() const;
  void clamp_scroll(double h);
  double list_height(double h) const;
  double help_height() const;
  // The outline's summary as the footer shows it: whole, wrapped onto two lines where one is too
  // narrow, and the footer's height for them.
  std::vector<std::string> footer_lines() const;
  double footer_height() const;
  double content_height() const;
  void activate(const BookmarkRow& row);
  int hit_test(double x, double y, int* row) const;
  void mouse_down(double x, double y);
  std::string tooltip(double x, double y) const;
  void run_command(int id);
  void add_bookmark();
  void delete_selected();
  void start_rename();
  void commit_rename();
  void cancel_rename();
  void move_selected(int op);
  bool move_target(int op, std::int64_t* id, std::int64_t* parent, std::int64_t* after) const;
  std::vector<PaletteMenuItem> menu_items() const;
  std::vector<PaletteMenuItem> row_menu_items() const;
  // The current-page bookmark's id, -1 for none.
  std::int64_t current_page_bookmark() const;
  void draw(gfx::Canvas& canvas, double scale, bool dark);
  const BookmarkRow* row_of(std::int64_t id) const;

  BookmarkOutline outline;
  std::vector<BookmarkRow> visible_rows;
  std::vector<double> row_tops;
  std::vector<std::pair<std::int32_t, std::int64_t>> page_index;
  bool has_document = false;
  bool loaded = false;
  std::int64_t model_generation = 0;
  std::int64_t bookmarks_generation = -1;
  // The serial of the host the outline was read from: two documents can stand at equal generations.
  std::uint64_t host_serial = 0;
  std::set<std::int64_t> expanded;
  std::set<std::int64_t> known;
  std::int64_t selected = -1;
  std::int64_t editing = -1;
  std::int64_t pending_rename = -1;
  PaletteTextField name_field;
  double scroll = 0;
  double width = 0, height = 0;
  double scale = 1.0;
  int hover_row = -1;
  int hover_zone = 0;
  std::function<void()> on_change;
  std::function<void(double x, double y)> on_menu;
  // A read asked of the host's worker is on its way.
  bool reading = false;
  // Refreshes the rows only when the outline, the opened rows or the rename changed since.
  void refresh_rows_if_changed();

  // An outline parsed, and what its taking in needs, made off the window's thread.
  struct Parsed {
    bool ok = false;
    BookmarkOutline outline;
    std::unordered_map<std::int64_t, std::size_t> index;  // id -> first row with it
    std::set<std::int64_t> all, opened;
    std::vector<std::pair<std::int32_t, std::int64_t>> page_index;
  };
  static Parsed parse(const std::string& json);

 private:
  double w() const { return width > 0 ? width : 250; }
  void on_read(const std::string& json, std::uint64_t generation, std::uint64_t host);
  void take(Parsed parsed);
  // The JSON the outline shown was read from: an answer equal to it changes nothing.
  std::string read_json_;
  std::unordered_map<std::int64_t, std::size_t> index_;
  std::uint64_t outline_version_ = 0;
  struct RowsMade {
    std::uint64_t outline = 0;
    std::int64_t editing = -1;
    std::set<std::int64_t> expanded;
  };
  std::optional<RowsMade> rows_made_;
  std::uint64_t requested_host_ = 0;
  // Parses a long answer off the window's thread.
  AsideWorker parser_;
  std::shared_ptr<BookmarksView*> self_;
  void changed() {
    if (on_change) on_change();
  }
};

class BookmarksPalette : public Palette {
 public:
  BookmarksPalette();
  ~BookmarksPalette() override;
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_show() override;
  void layout() override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;
  // The row menu at a content point (DIPs) through the desktop's pop-up menu.
  void show_row_menu(double x, double y);

  BookmarksView view;
};

BookmarksPalette& bookmarks_palette_instance();
void reload_bookmarks_palette();

// Command ids of the row menu in the desktop's pop-up.
inline constexpr int kBookmarkRowMenuBase = 43200;

}  // namespace veloui
