// Opening documents: every road (command line, hand-over, drops, Open Recent, Open, the welcome
// screen, samples, the scripted run) ends in do_open_path (declared in shell.h with the other
// document roads). Here are its helpers, several images as one document, the alerts' hold, the
// title and the window's refresh after a document or window change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange/engine/import.h"
#include "app/shell/window_state.h"

// Runs `work` in a new window (made current); false when no window could be made, the previous
// window then staying current.
bool open_in_new_window(const std::function<bool()>& work);
// The open window whose document is that file (the same file named otherwise included).
WindowState* find_window_showing(const std::string& path);
// At most `max` bytes (0: all) of the file; false when it cannot be read or is empty, with the
// reason in one sentence (the system's error, "The file is empty.", or what else the path is:
// only regular files are read, so a FIFO never blocks).
bool read_file_head(const std::string& path, std::size_t max, std::string* out, std::string* reason = nullptr);
bool adopt_imported_document(const std::string& path, const std::shared_ptr<veloui::ImportResult>& result);
// The message with every "pdf: " removed.
std::string strip_pdf_prefix(std::string message);
// Several dropped images as one untitled document; false when the drop holds fewer than two
// images (the caller then opens the files one by one).
bool do_open_paths_as_one(const std::vector<std::string>& paths);
void adopt_import_batch(const std::shared_ptr<veloui::ImportBatch>& batch, bool may_proceed);
// Dropped files: sorted by name in natural order, offered as one document, else opened in turn.
void open_dropped_files(std::vector<std::string> paths);
// Natural order of file names: runs of digits compare by their value ("2" before "10").
bool natural_less(const std::string& a, const std::string& b);

// The window that became current: palettes, bubbles, title, menus, chrome.
void on_window_activated();
// The title of the current window's document ("• Name — Velomark"; "Velomark" without one).
std::string window_title_text();
