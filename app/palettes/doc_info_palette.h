// The document-info palette (the report of doc_info_report.h laid out as rows, with tooltips,
// copying and reloading in its menu and an Edit button that opens the passwords-and-permissions
// command) and the "Document Info" dialog built from the same report.
#pragma once

#include <functional>

#include "app/dialogs/dialog_model.h"
#include "app/palettes/doc_info_report.h"
#include "app/palettes/palette.h"

namespace veloui {

void draw_permission_mark(gfx::Canvas& canvas, double scale, double x, double y, bool granted, bool dark);
void draw_embedding_mark(gfx::Canvas& canvas, double scale, double x, double y, bool embedded);

class DocInfoPalette : public Palette {
 public:
  DocInfoPalette();
  ~DocInfoPalette() override;
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  void on_wheel(double x, double y, double delta) override;
  void on_show() override;
  void layout() override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;
  void fit_size();

  DocInfoModel model;
};

DocInfoPalette& doc_info_palette_instance();
void doc_info_palette_refresh();

velowin::DlgSpec document_info_spec(const DocInfoModel& model, bool edit_enabled);
void run_document_info_async(std::function<void()> edit, std::function<void()> done);

}  // namespace veloui
