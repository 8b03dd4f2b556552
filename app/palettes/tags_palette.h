// The tags palette: the document's structure tree as an indented, collapsible list, with the
// repairs that most often matter: a structure element's alternative text, the document's
// language and the viewer preference that shows the title instead of the file name. A click on
// a tag goes to its page. It reads the tree through the host's tags JSON (tags_tree.h), writes
// through the host's three structure edits and then reads again. User-interface thread only.
#pragma once

#include <memory>
#include <utility>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/palettes/aside_worker.h"
#include "app/palettes/fields.h"
#include "app/palettes/palette.h"
#include "app/palettes/tags_tree.h"

namespace veloui {

void draw_tag_icon(gfx::Canvas& canvas, double scale, double cx, double cy, double size, const TagRow& row,
                   std::uint32_t color);
void draw_tagged_badge(gfx::Canvas& canvas, double scale, double cx, double cy, double size, bool filled,
                       std::uint32_t color);
std::string alt_text_hint(const TagRow* row);
double tags_hint_height(double width, double scale);

class TagsView {
 public:
  enum Hit : int { kNothing = 0, kLanguage = 1, kSwitch = 2, kRow = 3, kChevron = 4, kApply = 5, kTextBox = 6 };

  TagsView();
  ~TagsView();
  TagsView(const TagsView&) = delete;
  TagsView& operator=(const TagsView&) = delete;

  // Reads the tree now (the palette's own edits, whose rows it then acts on).
  void refresh(bool force);
  // The same through the host's worker when it has one: the tree shown stays until the read
  // lands (opening the palette, an edit elsewhere).
  void request(bool force);
  void load(const std::string& json);
  std::vector<TagRow> visible() const;
  void rebuild_rows();
  void select(int index);
  void load_editor();
  bool alt_editable() const;
  bool alt_dirty() const;
  void apply_alt_text(const std::string& text);
  void apply_language(const std::string& text);
  void apply_display_title(bool value);
  void leave_alt_edit();
  double list_height(double h) const;
  void clamp_scroll(double h);
  int hit_test(double x, double y, int* row) const;
  void on_mouse_down(double x, double y);
  bool on_key_down(int key, bool shift);
  void on_menu_command(int id);
  std::string tooltip_at(double x, double y) const;
  std::vector<PaletteMenuItem> menu_items() const;
  std::string status_text() const;
  std::string tagged_line() const;

  void draw_header(gfx::Canvas& c, double s, bool dark, double w, double h);
  void draw_tree(gfx::Canvas& c, double s, bool dark, double w, double h);
  void draw_alt_panel(gfx::Canvas& c, double s, bool dark, double w, double h);
  void draw_hint(gfx::Canvas& c, double s, bool dark, double w, double h);
  void draw_status(gfx::Canvas& c, double s, bool dark, double w, double h);
  void draw_empty(gfx::Canvas& c, double s, bool dark, double w, double list_top, double list_h, const std::string& message);

  // Geometry shared by painting, hit testing and the dump (DIPs).
  double W() const { return width > 0 ? width : 250; }
  double H() const { return height > 0 ? height : 380; }
  double language_x() const;
  double switch_x() const;
  double apply_width() const;
  double panel_top() const;

  TagTree tree;
  std::vector<TagRow> rows;
  std::vector<double> row_tops;
  bool has_document = false;
  bool loaded = false;
  bool loading = false;
  bool expansion_seeded = false;
  std::int64_t model_generation = 0;
  std::int64_t tags_generation = -1;
  // The serial of the host the tree was read from: two documents can stand at equal generations.
  std::uint64_t host_serial = 0;
  std::set<int> expanded;
  int selected = -1;
  std::string selected_id;
  std::string error;
  PaletteTextField alt_field;
  int alt_max_bytes = 20000;
  std::string alt_baseline;
  PaletteTextField language_field;
  double scroll = 0;
  double width = 0, height = 0;
  double scale = 1.0;
  int hover_target = 0, hover_row = -1;
  std::function<void()> on_change;
  // A read asked of the host's worker is on its way.
  bool reading = false;

 private:
  void changed() {
    if (on_change) on_change();
  }
  void refused();
  void on_read(const std::string& json, std::uint64_t generation, std::uint64_t host);
  // Takes in a tree parsed (`ok` false: the text did not parse).
  void take(bool ok, TagTree next);
  // The JSON the tree shown was read from: an answer equal to it changes nothing.
  std::string read_json_;
  std::uint64_t requested_host_ = 0;
  // Parses a long answer off the window's thread.
  AsideWorker parser_;
  std::shared_ptr<TagsView*> self_;
};

class TagsPalette : public Palette {
 public:
  TagsPalette();
  ~TagsPalette() override;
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

  TagsView view;
};

TagsPalette& tags_palette_instance();
void reload_tags_palette();

}  // namespace veloui
