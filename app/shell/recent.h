// The recent-files list (VELORecent0..9 in the settings file, most recent first, no copy in
// memory), its Open Recent submenu (30000 + i, Clear Menu 30010) and the Window menu's list of
// open windows (31000 + window id).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> load_recent_files();
void save_recent_files(const std::vector<std::string>& list);
// Moves the path to the front (the same file named otherwise counts as the same entry) and keeps
// at most ten.
void add_recent_file(const std::string& path);
// The file name of each entry; a name that two entries share gets " — " and its folder's name.
std::vector<std::string> recent_file_labels(const std::vector<std::string>& list);
void rebuild_recent_files_menu();
void rebuild_window_menu();
// Whether two paths name one file: the same device and inode, else the same absolute path.
bool same_file_path(const std::string& a, const std::string& b);
// The path made absolute against the working folder (nothing else is normalised).
std::string absolute_path(const std::string& path);
// The part after the last '/' (the whole text without one).
std::string file_name_part(const std::string& path);
