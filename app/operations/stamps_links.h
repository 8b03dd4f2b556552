// The stamp commands with the custom stamp dialog, the link dialog, and the colour picker hook
// their colour wells open.
//
// The colour picker is reached through one process-wide hook (the dialog framework's pick-colour
// hook, which the program fills with the colour picker) and the picker's veloui::pick_color;
// without the hook colour wells cannot be changed and a pick answers false at once.
//
// User-interface thread; each flow completes exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"

namespace veloui {

// -- The colour picker hook

void set_color_picker_hook(PickColorHook hook);
// Opens the picker on the colour well `id` (titled `title`, translated by the caller) and stores
// a chosen colour in it; nothing changes when the picker is cancelled or missing.
void pick_into_well(velowinui::WindowId owner, const char* title, std::vector<velowin::DlgField>& fields,
                    const char* id);

// -- Stamps

struct StampTableEntry {
  const char* command;
  const char* name;
  const char* text;
  double red, green, blue;
  bool custom;
};

struct StampCustom {
  std::string label;
  double red = 0.78, green = 0.09, blue = 0.09;
};

const std::vector<StampTableEntry>& stamp_table();
void run_stamp_verb_async(velowinui::WindowId owner, const std::string& command, int page,
                          std::function<void(bool, const std::string&)> done);
void stamp_custom_dialog_async(velowinui::WindowId owner, std::function<void(bool, StampCustom)> done);
velowin::DlgSpec stamp_custom_spec(const StampCustom& initial);
bool stamp_custom_from_values(const velowin::DlgValues& values, StampCustom* out);
int page_stamp_count(int page);
// 0xFF alpha with each component clamp(int(c x 255 + 0.5), 0, 255).
std::uint32_t argb_of_components(double red, double green, double blue);

// -- Links

struct LinkInfo {
  int page_count = 1;
  int page = 1;
  bool editing = false;
  std::string foreign_action;
};

struct LinkParams {
  bool visible = true;
  std::string highlight = "invert";
  std::string width = "thin";
  std::string style = "solid";
  std::uint32_t color = 0xff000000;
  std::string action = "goto";
  int page = 1;
  std::string magnification = "fitWidth";
  std::string uri;
  bool has_position = false;
  double left = 0, top = 0;
  bool has_zoom = false;
  double zoom = 0;
};

void link_create_on_page_async(velowinui::WindowId owner, int page, double x, double y, double w, double h,
                               std::function<void(bool)> done);
void link_edit_at_point_async(velowinui::WindowId owner, int page, double x, double y, std::function<void(bool)> done);
void link_dialog_async(velowinui::WindowId owner, const LinkInfo& info, const LinkParams& initial,
                       std::function<void(bool, LinkParams)> done);
velowin::DlgSpec link_dialog_spec(const LinkInfo& info, const LinkParams& params);
LinkParams link_params_from_values(const std::vector<velowin::DlgField>& fields, const LinkInfo& info,
                                   const LinkParams& base);
void link_params_from_entry(const DocumentHost::LinkRow& entry, int page, LinkParams* out, LinkInfo* info);
DocumentHost::LinkSpec link_spec_from_params(const LinkParams& params);
std::string link_explanation(const LinkParams& params, const LinkInfo& info);
int link_at_point(const std::vector<DocumentHost::LinkRow>& entries, double x, double y);
int clamp_link_page(int page, int page_count);

}  // namespace veloui
