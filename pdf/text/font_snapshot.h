// The installed-font list kept between runs. Reading fontconfig's configuration (some fifty XML
// files) costs more than drawing many a page, while the list it yields changes only when a
// configuration file, a font folder or fontconfig's cache does. So the list is written to the
// user's cache folder together with the state (device, inode, size, times) of every file and
// folder it was read from, and a later process that finds all of them unchanged, the same
// configuration variables, and the user's configuration places in the same state, takes the
// list from there instead of from fontconfig.
//
// The file is untrusted input: bounded in size, any line it cannot read makes it unusable, and
// it is replaced atomically, so two processes writing at once leave one whole file.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/text/platform_font_mgr.h"

namespace pdft {

// One scalable face as fontconfig listed it: the face (its `family` unused) and the family
// names it carries, in fontconfig's order.
struct ListedFont {
  FaceInfo face;
  std::vector<std::string> families;
  bool operator==(const ListedFont&) const = default;
};

struct FontSnapshot {
  std::vector<ListedFont> fonts;            // in the order fontconfig lists them
  std::vector<std::string> other_families;  // families of the faces fontconfig knows but does not list as scalable
  std::vector<std::string> watched;         // files and folders the list depends on
};

// The state of a path as the snapshot records it: "-" when it does not exist.
std::string path_state(const std::string& path);

// The variables that name fontconfig's configuration itself, as "NAME=value" lines.
std::vector<std::string> fontconfig_environment();

// The places the home and XDG variables make fontconfig read (user configuration, font and
// cache folders), each as (label, path); the path is empty when no variable names it. The
// snapshot keeps their states, not the variables' values: runs that each get a fresh empty
// configuration folder read the same list.
std::vector<std::pair<std::string, std::string>> fontconfig_places();

// Removes the new files of interrupted replacements of the snapshot at `path` (a process killed
// between making and renaming one) that are older than `older_than`.
void remove_stale_snapshot_temps(const std::string& path, std::chrono::seconds older_than = std::chrono::seconds(60));

// The file's text for the snapshot, with the current state of every watched path.
std::string snapshot_text(const FontSnapshot& snapshot, int fontconfig_version);

// The snapshot the text holds when it was written for this fontconfig version and environment
// and every watched path and fontconfig place is as it was then; nullopt otherwise or when any line is malformed.
std::optional<FontSnapshot> parse_snapshot(const std::string& text, int fontconfig_version);

// Where the snapshot lives: $XDG_CACHE_HOME/velomark/installed-fonts (by default under
// ~/.cache); empty when neither is set to an absolute path.
std::string snapshot_path();

// Whether the snapshot's folder exists (made here when missing) and may be written: the list
// is gathered for it only then.
bool snapshot_writable(const std::string& path);

// Reads (at most a few megabytes) and writes the snapshot file; false on any failure.
std::optional<FontSnapshot> load_snapshot(const std::string& path, int fontconfig_version);
bool store_snapshot(const std::string& path, const FontSnapshot& snapshot, int fontconfig_version);
bool store_snapshot_text(const std::string& path, const std::string& text);

}  // namespace pdft
