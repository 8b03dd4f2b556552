// The annotations palette: every annotation of the open document under page headers, read from
// the document host as JSON (on the host's worker, taken only when it is the read still awaited),
// with a toolbar (add, edit a note's text, note colours, delete), in-row note editing, the note
// colours of its menus (the one for new notes kept in palettes.ini, "annotations"/"notecolor")
// and the add-annotation commands and tools, which it hands to the shell through the
// palette-shell seams. It never touches the document but through the host.
//
// User-interface thread only; the host's asynchronous read posts its answer to that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/palettes/aside_worker.h"
#include "app/palettes/fields.h"
#include "app/palettes/palette.h"
#include "foundation/json.h"

namespace veloui {

// The member of an object, or null (no object, or no such member).
const velowin::JsonValue* json_get(const velowin::JsonValue& value, const std::string& key);
// The member's string, or the empty string when it is absent or no string.
std::string json_get_string(const velowin::JsonValue& value, const std::string& key);

struct NoteColor {
  const char* name;  // shown untranslated
  double r, g, b;
};
// The eight note colours, Yellow to Gray.
const NoteColor* note_color_table();
inline constexpr int kNoteColorCount = 8;
// "#RRGGBB" of the components, each clamped, x 255, rounded half away from zero.
std::string color_hex(double r, double g, double b);
// The colour chosen for new notes ("" for Classic Yellow, the default).
std::string read_new_note_color();
void write_new_note_color(const std::string& hex);

class AnnotationsPalette : public Palette {
 public:
  struct Item {
    std::int64_t object = 0;
    std::int32_t page = 0;
    std::string cls;
    std::string subtype;
    std::string author;
    std::string contents;
    bool minted = false;   // added in this session
    bool unsaved = false;  // and not yet in the file a save wrote
    double x = 0, y = 0, w = 0, h = 0;
    // The lines of the preview its row shows (0 to 2) at the palette's measured width and scale;
    // -1 not measured yet.
    std::int32_t lines = -1;

    std::string kind_label() const;
    std::string preview_text() const;
  };
  struct PageGroup {
    std::int32_t page = 0;
    std::vector<Item> items;
  };
  struct Row {
    bool header = false;
    std::int32_t page = 0;   // headers
    std::int32_t count = 0;  // headers
    std::size_t group = 0;
    std::size_t item = 0;  // items
    double y = 0;
    double height = 0;
  };

  AnnotationsPalette();
  ~AnnotationsPalette() override;

  // -- Model and reload
  void reload(bool force);
  // Runs for the host's asynchronous read; `host` is the serial of the host that was asked.
  void on_read(const std::string& json, std::uint64_t generation, std::uint64_t host);
  static bool parse_annotations(const std::string& json, std::vector<PageGroup>& groups);
  const Item* find_item(std::int64_t object) const;
  const Item* selected_note() const;
  bool selected_is_session_note() const;
  bool can_delete_selected() const;
  std::string count_line() const;
  std::size_t item_count() const;

  // -- Layout and drawing
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void layout() override;
  // Lays the rows out anew (the preview lines measured once per item, width and scale).
  void layout_rows();
  // The same when the list, the note being edited, the width or the scale changed since the
  // last layout; a paint of an unchanged list of thousands measures nothing.
  void ensure_layout();
  // The preview lines an item's row shows at this width and scale.
  static std::int32_t preview_lines(const Item& item, double width, double scale);
  // F, the help band's height, and V, the list viewport's.
  double help_band_height() const;
  double list_view_height() const;
  double content_height() const;

  // -- Input
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_show() override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;

  // Zone 0 nothing, 1 to 4 the toolbar buttons, 5 an item row (row index through `row`).
  int zone_at(double x, double y, int* row) const;
  void select_and_reveal(const Item& item);
  void begin_note_edit();
  void commit_note_edit();
  bool delete_selected();
  // The annotation selected on the canvas becomes the list's selection, when the list shows it.
  void follow_canvas_selection();
  // Whether the list is the front window's document's (or nothing read yet).
  bool shows_front_document() const;
  void run_palette_command(int id);
  void show_add_menu(double x, double y);
  void show_note_color_menu(double x, double y);
  bool command_enabled(const char* command) const;
  bool tool_enabled(const char* tool) const;

  // -- State
  std::vector<PageGroup> groups;
  std::vector<Row> rows;
  bool document_open = false;
  bool loaded_once = false;
  std::uint64_t loaded_generation = 0;
  bool reading = false;
  std::uint64_t requested_generation = 0;
  // The host (its serial) each generation above belongs to: two windows' documents can stand at
  // the same generation.
  std::uint64_t loaded_host = 0;
  std::uint64_t requested_host = 0;
  std::int64_t selected_object = 0;
  std::int64_t editing_object = 0;
  PaletteTextField note_field;
  double scroll = 0;
  std::int32_t hover_zone = 0;
  std::int32_t hover_row = -1;

 private:
  void apply_json(const std::string& json);
  // The groups read and measured (or not) become the list.
  void apply_groups(std::vector<PageGroup> read);
  // Parses and measures a long list on a worker, which hands it back through the main-thread
  // queue; a later read, or the palette's end, stops it.
  void prepare_off_thread(const std::string& json);
  void end_note_edit();
  const Item* row_item(int row) const;
  std::vector<PaletteMenuItem> add_menu_items() const;
  std::uint32_t popup_at(const velowinui::MenuModel& menu, double x, double y);
  void draw_toolbar(gfx::Canvas& canvas, double scale, bool dark);
  void draw_list(gfx::Canvas& canvas, double scale, bool dark);
  void draw_empty_message(gfx::Canvas& canvas, double scale, bool dark, const std::string& text);
  void draw_help_band(gfx::Canvas& canvas, double scale, bool dark);
  void draw_status_line(gfx::Canvas& canvas, double scale, bool dark);
  std::vector<std::string> help_lines() const;
  // Alive while the palette lives: a read answered after it went is dropped.
  std::shared_ptr<AnnotationsPalette*> self_;
  // Moves whenever `groups` is replaced or cleared.
  std::uint64_t list_version_ = 0;
  struct LaidOut {
    std::uint64_t version = 0;
    std::int64_t editing = 0;
    double width = 0, scale = 0;
    bool operator==(const LaidOut&) const = default;
  };
  std::optional<LaidOut> laid_out_;
  // The width and scale the items' `lines` were measured at.
  double measured_width_ = -1, measured_scale_ = -1;
  // Parses and measures a long list off the window's thread.
  AsideWorker preparer_;
  // Previews measured on the window's thread since the list shown was taken in (the dump tells).
  std::size_t measured_here_ = 0;
};

AnnotationsPalette& annotations_palette();

// The kind icon of an annotation, centred at (cx, cy), `size` DIPs.
void draw_annotation_kind_icon(gfx::Canvas& canvas, double scale, double cx, double cy, double size,
                               const std::string& cls, const std::string& subtype, std::uint32_t color);

}  // namespace veloui
