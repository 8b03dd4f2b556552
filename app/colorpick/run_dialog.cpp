// One run of the picker: its window (an owned tool window of the window layer, drawn with gfx),
// the window's events turned into the dialog's, the modal loop and the result.
#include <cmath>
#include <memory>

#include "app/colorpick/dialog.h"
#include "app/dialogs/theming.h"
#include "app/frame/frame.h"
#include "app/frame/placement.h"

namespace colorpick {

namespace {

// The picker's pixels per DIP: the owner's screen (96 DPI per unit of its device pixel ratio), or
// the one VELO_UI_DPI forces.
double picker_scale(velowinui::WindowId owner) {
  const double scale = velowin::window_dpi(owner).scale;
  return scale > 0 ? scale : 1.0;
}

struct RunContext {
  Host* host = nullptr;
  DialogCallbacks callbacks;
  std::unique_ptr<Dialog> dialog;
  velowinui::Surface window;
  double scale = 1;  // pixels per DIP
  bool done = false;
  bool accepted = false;
  bool captured = false;
  std::string tooltip;  // the one shown, to set it only when it changes
  // The run has returned: the window, which the toolkit deletes later, does nothing more.
  bool closed = false;
  std::string title;

  int client_w() const { return round_half_away(dialog->client_width() * scale); }
  int client_h() const { return round_half_away(dialog->client_height() * scale); }
  // A surface point (its own DIPs) in content DIPs.
  double content_x(double x) const { return x * window.scale() / scale - 12; }
  double content_y(double y) const { return y * window.scale() / scale - 12; }

  bool on_pointer(const velowinui::SurfacePointer& e) {
    const double x = content_x(e.x), y = content_y(e.y);
    switch (e.phase) {
      case 0:
        if (e.button != 1) return false;
        window.focus();
        if (dialog->on_pointer_down(x, y)) {
          window.capture(true);
          captured = true;
        }
        return true;
      case 1:
        if (captured) {
          dialog->on_pointer_move(x, y);
        } else if (std::string tip = dialog->tooltip_at(x, y); tip != tooltip) {
          // A swatch's name is shortened to its cell: the whole of it shows on hover.
          tooltip = std::move(tip);
          window.set_tooltip(tooltip);
        }
        return true;
      case 2: {
        if (e.button != 1) return false;
        const bool was = captured;
        captured = false;
        window.capture(false);
        if (was) dialog->on_pointer_up(x, y);
        return true;
      }
      case 5:
        lose_capture();
        return true;
      default:
        return false;
    }
  }
  // Another window took the pointer: a drag ends, a button press is abandoned.
  void lose_capture() {
    if (!captured) return;
    captured = false;
    window.capture(false);
    dialog->on_pointer_up(-10000, -10000);
  }
  bool on_key(const velowinui::ShellMessage& m) {
    if (m.message == velowinui::WM_KEYDOWN) {
      dialog->on_key_down(int(m.wparam), velowinui::key_down(velowinui::VK_SHIFT), velowinui::key_down(velowinui::VK_CONTROL));
      return true;
    }
    if (m.message == velowinui::WM_CHAR) {
      dialog->on_char(std::uint32_t(m.wparam));
      return true;
    }
    return m.message == velowinui::WM_KEYUP;
  }
  void on_scale(double device_ratio) {
    // A forced DPI stays; otherwise the picker follows its screen.
    if (velowin::ui_dpi_override() > 0) return;
    const double next = device_ratio > 0 ? device_ratio : 1.0;
    if (next == scale) return;
    scale = next;
    window.resize(client_w(), client_h());
    window.invalidate();
  }
};

}  // namespace

bool run_dialog(Host& host, const DialogRequest& request, DialogResult* result) {
  // The window's hooks share the context, so that an event the toolkit delivers between the end
  // of the run and the window's deletion finds it (closed) instead of freed memory.
  const std::shared_ptr<RunContext> run = std::make_shared<RunContext>();
  RunContext& r = *run;
  r.host = &host;
  r.callbacks.preview = [&request](std::uint32_t argb, Phase phase) {
    if (request.preview) request.preview(argb, phase);
  };
  r.callbacks.accept = [&r] { r.done = r.accepted = true; };
  r.callbacks.cancel = [&r] {
    r.done = true;
    r.accepted = false;
  };
  r.callbacks.close_with_model = [&r](int) {
    r.done = true;
    r.accepted = false;
  };
  r.callbacks.repaint = [&r] { r.window.invalidate(); };
  r.callbacks.release_capture = [&r] {
    r.captured = false;
    r.window.capture(false);
  };
  r.dialog = std::make_unique<Dialog>(host, request, &r.callbacks);
  r.title = request.title;

  // Without an owner the picker stands over the current window, which the window layer needs as
  // its parent; it takes that window's screen too.
  const velowinui::WindowId owner = request.owner != velowinui::kNoWindow ? request.owner : velowinui::current_window_id();
  r.scale = picker_scale(owner);
  const int w = r.client_w(), h = r.client_h();
  int x = 0, y = 0;
  velowinui::PixelRect owner_rect, work;
  if (velowinui::window_rect(owner, &owner_rect)) {
    x = (owner_rect.left + owner_rect.right) / 2 - w / 2;
    y = (owner_rect.top + owner_rect.bottom) / 2 - h / 2;
    if (velowinui::work_area_near((owner_rect.left + owner_rect.right) / 2, (owner_rect.top + owner_rect.bottom) / 2, &work)) {
      x = std::max(work.left, std::min(x, work.right - w));
      y = std::max(work.top, std::min(y, work.bottom - h));
    }
  }

  velowinui::SurfaceSpec spec;
  spec.kind = velowinui::SurfaceKind::tool_window;
  spec.owner = owner;
  spec.title = request.title;
  spec.name = "ColorPickTabsDialog";
  spec.x = x;
  spec.y = y;
  spec.width = w;
  spec.height = h;
  spec.visible = false;
  // Asked from a dialog's colour well too, while that dialog shows.
  spec.modal = true;
  velowinui::SurfaceHooks hooks;
  hooks.paint = [run](gfx::Canvas& canvas, double) {
    if (run->closed) return;
    paint_window(*run->dialog, canvas, run->scale);
    run->window.set_accessible_text(run->title, run->dialog->accessible_summary());
  };
  hooks.pointer = [run](const velowinui::SurfacePointer& e) { return !run->closed && run->on_pointer(e); };
  hooks.wheel = [run](double px, double py, double delta, bool horizontal, std::uint32_t) {
    if (run->closed || horizontal) return false;
    run->dialog->on_wheel(run->content_x(px), run->content_y(py), delta / 120);
    return true;
  };
  hooks.key = [run](const velowinui::ShellMessage& m) { return !run->closed && run->on_key(m); };
  hooks.focus = [run](bool focused) {
    if (!run->closed && !focused) run->lose_capture();
  };
  hooks.close = [run] {
    if (!run->closed) run->dialog->close();
    return false;  // the run takes the window down itself
  };
  hooks.message = [run](const velowinui::ShellMessage& m) {
    if (!run->closed && m.message == velowinui::WM_DPICHANGED) run->on_scale(run->window.scale());
  };
  r.window = velowinui::create_surface(spec, std::move(hooks));
  if (!r.window.valid()) return false;
  // The window layer sizes windows in its own pixels: the size asked for is made exact.
  r.window.resize(w, h);
  r.callbacks.window = &r.window;

  host.place_window(r.window);
  // The window layer gives a window its id once it is shown: the guard, which names the window
  // it spares by that id, comes after.
  r.window.show(true);
  host.begin_modal(r.window);
  // The guard disables the owner, and with it this window that the owner carries: it is the one
  // window that stays enabled.
  r.window.enable(true);
  r.window.activate();

  {
    // The document's inks may land while it shows.
    const ShownDialog shown(*r.dialog);
    velowinui::run_nested_for(owner, [&r] { return r.done || !r.window.valid(); });
  }

  host.end_modal(r.window);
  r.closed = true;
  r.callbacks = DialogCallbacks{};
  r.window.show(false);
  r.window.destroy();
  if (request.owner != velowinui::kNoWindow && velowinui::window_exists(request.owner)) {
    velowinui::activate_window(request.owner);
    velowinui::focus_window(request.owner);
  }
  if (result) {
    const Dialog& d = *r.dialog;
    result->color = d.current_argb();
    result->has_cmyk = d.has_cmyk;
    result->c = d.cmyk[0];
    result->m = d.cmyk[1];
    result->y = d.cmyk[2];
    result->k = d.cmyk[3];
    result->name = d.name;
    result->cmyk_check = d.cmyk_check;
    result->model = d.switch_model;
  }
  // Ended by a quit or by the owner's close: never accepted, whatever was pending.
  return r.done && r.accepted;
}

}  // namespace colorpick
