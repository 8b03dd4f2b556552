// Dump and output files: every one is replaced atomically, so a reader sees the previous text or
// the new one, never a file being written.
#include "app/frame/theme.h"
#include "app/shell/shell.h"
#include "app/shell/dump_writer.h"

bool write_output_file(const std::string& path, const std::string& text) { return write_dump_file(path, text); }

void dump_theme() {
  const std::string path = get_env("VELO_THEME_DUMP");
  if (path.empty() || !velowinui::shell_is_up()) return;
  write_output_file(path, velowinui::theme_snapshot_json(velowinui::theme_snapshot()));
}
