// The status bar's refresh on every frame, its zoom text and its snapshot.
#include <algorithm>
#include <cmath>

#include "app/commands/actionbar.h"
#include "app/frame/shell_hooks.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/shell/dumps.h"
#include "app/shell/window_state.h"
#include "foundation/translations.h"

namespace velowinui {

// Halves round away from zero, so 66.5 reads "67%". NaN, an infinity and a rounded value outside
// the 32-bit int range all read "0%", which also keeps the cast to long long defined.
std::string zoom_text(double percent) {
  double r = std::isfinite(percent) ? std::round(percent) : 0;
  if (r > 2147483647.0 || r < -2147483648.0) r = 0;
  return std::to_string(static_cast<long long>(r)) + "%";
}

// Pulls each value from the host's callbacks and writes it into the elements that exist, then lays
// the row out and writes the dumps. A callback that is not set falls back to a plain value: zoom
// 100, counts 0, texts empty.
void refresh_status_bar() {
  PanelWindow* w = active_panels();
  const veloui::StatusBarHost* host = status_host();
  // A call that arrives while the block below is still writing properties ends here, with no
  // second layout or dump.
  if (!w || !window_part("StatusRow") || !host || w->refreshing_status_bar) return;
  {
    // The braces end the guard's scope before layout_status_bar and the dumps, so these run
    // outside it.
    FlagScope guard(w->refreshing_status_bar);
    const double zoom = host->zoom_percent ? host->zoom_percent() : 100;
    const int count = host->page_count ? host->page_count() : 0;
    const int current = host->current_page ? host->current_page() : 0;

    // A focused field keeps what the user is typing; without the test the next frame would
    // overwrite it. The first refresh after the focus leaves writes the real zoom again.
    if (w->zoom_field && !elements().has_focus(w->zoom_field)) update_prop(w->zoom_field, Prop::text, zoom_text(zoom));

    if (w->readout_text) {
      const int k = w->readout_kind;
      // Only the callback of the kind on show is called: 0 the tool, 1 the canvas size, 2 the undo
      // depth. The values of the other kinds go to readout_text empty or 0, while the zoom is
      // passed for every kind.
      const std::string tool = k == 0 && host->tool_label ? host->tool_label() : std::string();
      const std::string canvas = k == 1 && host->canvas_size_text ? host->canvas_size_text() : std::string();
      const int undo = k == 2 && host->undo_depth ? host->undo_depth() : 0;
      const std::string text = veloui::readout_text(k, tool, canvas, undo, zoom);
      update_prop(w->readout_text, Prop::text, text);
      if (w->readout_button) set_tooltip(w->readout_button, veloui::tr_string(veloui::readout_title(k)) + ": " + text);
    }

    // With no pages the group is hidden and the block below is skipped, so the page fields keep
    // their old text.
    if (w->page_nav_group) update_prop(w->page_nav_group, Prop::visible, count >= 1);
    if (count >= 1) {
      if (w->page_field) {
        // Its usual width holds four digits; a longer document's numbers widen it, not cut it.
        const int digits = int(std::to_string(count).size());
        // Up to 9999 pages the width stays 40; 12345 pages have five digits and give 48. The width
        // is set even while the field has the focus, the text is not.
        update_prop(w->page_field, Prop::width, 40.0 + 8.0 * std::max(0, digits - 4));
      }
      // The host counts pages from 0 and the field from 1, so current 0 shows "1".
      if (w->page_field && !elements().has_focus(w->page_field))
        update_prop(w->page_field, Prop::text, std::to_string(current + 1));
      if (w->page_of_text) update_prop(w->page_of_text, Prop::text, veloui::fill_format(veloui::tr("of %d"), {std::to_string(count)}));
      // The index i tells page_nav_enabled which button is meant; it gets the page still counted
      // from 0.
      for (int i = 0; i < 4; ++i)
        if (const Element b = w->nav_buttons[std::size_t(i)]) update_prop(b, Prop::enabled, veloui::page_nav_enabled(i, current, count));
      const std::string size = host->current_page_size ? host->current_page_size() : std::string();
      if (w->page_size_text) {
        update_prop(w->page_size_text, Prop::text, size);
        // For an empty size the old tooltip stays, as the group is hidden just below.
        if (!size.empty()) set_tooltip(w->page_size_text, veloui::tr("Page Size: ") + size);
      }
      // At a status_fold of 2 or more the size stays hidden even when there is one; without that
      // test each refresh would show it again.
      if (w->page_size_group) update_prop(w->page_size_group, Prop::visible, !size.empty() && w->status_fold < 2);
    }

    const int fonts = host->substituted_font_count ? host->substituted_font_count() : 0;
    if (w->font_badge_group) update_prop(w->font_badge_group, Prop::visible, fonts >= 1);
    // At zero the badge keeps its last label inside the hidden group, so a reader has to check the
    // group's visibility first, as status_bar_snapshot does.
    if (fonts > 0 && w->font_badge) {
      const std::string text = veloui::substituted_fonts_label(fonts);
      update_prop(w->font_badge, Prop::label, text);
      set_tooltip(w->font_badge, text);
    }

    const int signatures = host->signature_count ? host->signature_count() : 0;
    if (w->signature_badge_group) update_prop(w->signature_badge_group, Prop::visible, signatures >= 1);
    if (signatures > 0 && w->signature_badge) {
      std::string state = host->signature_state ? host->signature_state() : std::string();
      // The count of a state an edit left behind, while the present one's is read.
      if (host->signatures_pending && host->signatures_pending()) state = "checking";
      // The state is settled before this call, so the badge and the message below speak of the
      // same one, "checking" included.
      const veloui::SignatureBadge badge = veloui::signature_badge(state, signatures);
      // A colour of 0 means the badge brings none of its own and takes the theme's secondary text
      // colour.
      const std::uint32_t colour = badge.colour ? badge.colour : brush_argb("TextFillColorSecondaryBrush");
      // A double holds every 32-bit value exactly, so the colour loses nothing in the cast.
      update_prop(w->signature_badge, Prop::icon_foreground, double(colour));
      update_prop(w->signature_badge, Prop::icon_glyph, std::string(veloui::symbol_glyph(badge.symbol)));
      update_prop(w->signature_badge, Prop::foreground, double(colour));
      update_prop(w->signature_badge, Prop::label, badge.text);
      std::string message = host->signature_message ? host->signature_message() : std::string();
      // While checking, this text replaces whatever the host said; the general sentence below
      // serves only when the message is still empty.
      if (state == "checking") message = veloui::tr("Checking this document\xE2\x80\x99s digital signature\xE2\x80\xA6");
      if (message.empty()) message = veloui::tr("This document carries a digital signature.");
      // The badge announces its short text and shows the message on hover.
      if (!badge.text.empty()) {
        update_prop(w->signature_badge, Prop::name, badge.text);
        update_prop(w->signature_badge, Prop::help, badge.text);
      }
      update_prop(w->signature_badge, Prop::tooltip, message);
    }
  }
  // New texts (a longer page count, another page size) can make the row too wide, or fit again.
  layout_status_bar();
  const ShellHooks& h = shell_hooks();
  if (h.write_status_dump) h.write_status_dump();
  // The header dump follows the status refreshes too (a resize, a page turn).
  write_header_dump();
}

// Reads texts and visibility back from the elements, so it tells what the bar shows, not what the
// host would say now; the page count is the exception and comes from the host. Without a bar or a
// host the default snapshot is returned.
StatusSnapshot status_bar_snapshot() {
  StatusSnapshot s;
  PanelWindow* w = active_panels();
  const veloui::StatusBarHost* host = status_host();
  if (!w || !window_part("StatusRow") || !host) return s;
  if (w->zoom_field) {
    s.zoom_text = string_prop(w->zoom_field, Prop::text);
    // Tells a field with empty text from a field that does not exist.
    s.has_zoom_field = true;
  }
  if (w->page_field) {
    s.page_text = string_prop(w->page_field, Prop::text);
    s.has_page_field = true;
  }
  s.pages = host->page_count ? host->page_count() : 0;
  s.mode = w->readout_kind;
  s.mode_label = veloui::readout_title(w->readout_kind);
  if (w->readout_text) s.readout = string_prop(w->readout_text, Prop::text);
  for (int i = 0; i < 4; ++i) {
    const Element b = w->nav_buttons[std::size_t(i)];
    // A button that is missing or hidden counts as not enabled; the visibility of the group around
    // it is not looked at here.
    s.enabled[i] = b && flag_prop(b, Prop::enabled) && flag_prop(b, Prop::visible);
  }
  // Hidden badges are left out and the font badge goes first, so a signature badge alone stands at
  // index 0.
  if (w->font_badge_group && flag_prop(w->font_badge_group, Prop::visible) && w->font_badge)
    s.badges.push_back(string_prop(w->font_badge, Prop::label));
  if (w->signature_badge_group && flag_prop(w->signature_badge_group, Prop::visible) && w->signature_badge)
    s.badges.push_back(string_prop(w->signature_badge, Prop::label));
  if (w->readout_button) s.readout_width = elements().actual_width(w->readout_button);
  s.pages_visible = w->page_nav_group && flag_prop(w->page_nav_group, Prop::visible);
  // The size text can be left from an earlier page or document, so it counts only while its group
  // is visible.
  if (w->page_size_text && w->page_size_group && flag_prop(w->page_size_group, Prop::visible))
    s.page_size = string_prop(w->page_size_text, Prop::text);
  s.zoom_focused = w->zoom_field && elements().has_focus(w->zoom_field);
  s.page_focused = w->page_field && elements().has_focus(w->page_field);
  s.signature_popover_open = w->signature_popover_open;
  // The rows are asked for whether or not the popover is open; the flag above tells which.
  s.signature_rows = signature_popover_lines();
  s.font_popover_open = w->font_popover_open;
  s.font_rows = font_popover_lines();
  return s;
}

}  // namespace velowinui
