/*
 * Builds the context menu for a point of the view and runs the entry chosen from it. The items
 * come from one of three sources: the organize grid while its session is open, else the object at
 * the point, else the annotation menu. The page or menu they were built from is kept in one memory
 * shared by the process, which the choice reads back, so a choice must follow the build that made
 * its item.
 */
#include "app/shell/context_menu.h"

#include "app/shell/dispatch.h"
#include "app/shell/organize.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"

namespace {

struct ContextMemory {
  // -1 when the last menu was not built over a page of the grid.
  int organize_page = -1;
  AnnotationMenu annotation_menu;
  bool has_annotation_menu = false;
};

ContextMemory& context_memory() {
  static ContextMemory m;
  return m;
}

bool organize_is_open() { return organize_session() != nullptr; }

}  // namespace

std::vector<velowinui::ContextItem> context_menu_items_at(double x, double y) {
  std::vector<velowinui::ContextItem> out;
  ContextMemory& memory = context_memory();
  WindowState* s = current_window_state();
  const ShellProviders& p = shell_providers();
  if (organize_is_open()) {
    memory.organize_page = s->page_canvas.grid_page_at(x, y);
    if (memory.organize_page < 0 || !p.organize_context_items) return out;
    for (const OrganizeMenuItem& item : p.organize_context_items(memory.organize_page)) {
      velowinui::ContextItem c;
      c.label = item.label;
      c.separator = item.separator;
      // The offset marks organize commands: command 3 travels as 1003 and context_menu_chosen
      // takes the 1000 off again. A separator's 0 matches no branch there.
      c.id = item.separator ? 0 : 1000 + item.command;
      c.enabled = true;
      out.push_back(std::move(c));
    }
    return out;
  }
  // Forgets the grid page, so an organize id that comes after this menu runs nothing.
  memory.organize_page = -1;
  PdfCanvasController* controller = s->controller.get();
  if (!controller) return out;
  const veloui::ViewPoint doc = s->page_canvas.view_to_doc(x, y);
  const velo::Point point{doc.x, doc.y};
  const std::vector<CanvasMenuItem> objects = object_context_menu(*controller, point);
  if (!objects.empty()) {
    // Drops the annotation menu of an earlier build, so that its ids cannot run from an object's
    // menu.
    memory.has_annotation_menu = false;
    memory.annotation_menu = AnnotationMenu();
    for (const CanvasMenuItem& item : objects) {
      velowinui::ContextItem c;
      c.label = item.label;
      c.command = item.id;
      c.separator = item.separator;
      c.enabled = item.enabled;
      out.push_back(std::move(c));
    }
    return out;
  }
  // Kept whole, because running an entry needs the menu as well as the id.
  memory.annotation_menu = controller->annotation_menu_at(point);
  memory.has_annotation_menu = true;
  int colours = 0;
  const NoteColor* table = PdfCanvasController::note_color_table(&colours);
  for (const AnnotationMenuItem& item : memory.annotation_menu.items) {
    velowinui::ContextItem c;
    c.label = item.label;
    c.id = item.id;
    c.separator = item.separator;
    c.enabled = item.enabled;
    c.color_entry = item.swatch;
    // Swatch ids count from 100, so 102 takes table[2]; the test against colours keeps a shorter
    // table from being read past its end.
    if (item.swatch && item.id >= 100 && item.id <= 107 && item.id - 100 < colours) {
      const NoteColor& colour = table[item.id - 100];
      c.red = colour.red;
      c.green = colour.green;
      c.blue = colour.blue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

void context_menu_chosen(const velowinui::ContextItem& item) {
  ContextMemory& memory = context_memory();
  WindowState* s = current_window_state();
  bool reached = false;
  if (item.id >= 1000) {
    const auto& run = shell_providers().organize_run_context_item;
    // The session can have ended since the menu was built, so it is tested again.
    if (memory.organize_page >= 0 && organize_is_open() && run) {
      run(memory.organize_page, item.id - 1000);
      reached = true;
    }
  } else if (PdfCanvasController* controller = s->controller.get()) {
    if (!item.command.empty()) {
      reached = true;
      // The document sync depends on the command's result; the redraw below follows either way.
      if (controller->run_object_command(item.command)) sync_ui_with_document(true);
    } else if (item.id > 0 && !item.separator && memory.has_annotation_menu) {
      reached = true;
      controller->run_annotation_menu_command(memory.annotation_menu, item.id);
    }
  }
  // A choice that no branch took leaves the view and the menus untouched.
  if (!reached) return;
  redraw();
  refresh_menu_state(false);
}
