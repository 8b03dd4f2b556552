// The surfaces join the program: the information windows' and the welcome overlay's hooks, the
// settings sheet's commands and the AI console's way to it, the shut-down of their workers. The
// program entry calls install_surfaces once, before the window and before the commands layer
// (whose stand-ins for these commands then leave them bound).
#pragma once

namespace veloui {

// Once; later calls do nothing. Binds "showAppSettings:" (General), "x_open_mcp_settings" (MCP
// Server), "x_show_help", "x_keyboard_shortcuts" and "x_about".
void install_surfaces();

}  // namespace veloui
