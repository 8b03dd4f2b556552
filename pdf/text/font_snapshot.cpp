/*
 * Writes the installed-font list as lines of text and accepts it again only while the recorded
 * conditions still hold. snapshot_text records the fontconfig version, the environment, and the
 * states of configuration places and watched paths, then the faces; parse_snapshot works out the
 * same values anew and refuses the text at a difference. Both call fontconfig_environment and
 * fontconfig_place_lines, so the order of what those return is part of the format. load_snapshot
 * checks the file's owner and mode before parsing, and store_snapshot_text clears old temporary
 * files before replacing it.
 */
#include "pdf/text/font_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "foundation/atomic_file.h"

namespace pdft {

namespace {

// The first line must equal this text exactly, so changing it makes files already written
// unusable. Change it whenever the line format changes.
constexpr std::string_view kSnapshotHeader = "velomark installed fonts 1";
// Far above a real list (a few thousand faces, some hundred folders): a larger file is not ours.
constexpr std::size_t kMaxSnapshotBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxFonts = 200000;
constexpr std::size_t kMaxWatched = 50000;
constexpr std::size_t kMaxFamiliesPerFont = 256;

// Tab separates fields and newline ends a line, so neither may appear raw; the backslash is
// doubled to keep the escape reversible. Spaces stay, because the parser splits only at a line's
// first one.
std::string escape_field(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Undoes escape_field. A lone backslash at the end or an unknown escape such as \x fails, leaving
// out partly filled.
bool unescape_field(std::string_view s, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out->push_back(s[i]);
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out->push_back('\\'); break;
      case 't': out->push_back('\t'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      default: return false;
    }
  }
  return true;
}

// An empty field keeps its place, so a face without a style name still has its later fields at the
// right index. The views point into the caller's text.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return out;
}

bool parse_field_int(std::string_view s, int lo, int hi, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field must be the number: 12x stops early and is refused, and an empty or
  // overflowing field sets ec. out changes only on success.
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string path_state(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link has the state of its target. Any failure gives "-", which
  // differs from the state of a path that appears later.
  if (::stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mode) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

std::vector<std::string> fontconfig_environment() {
  std::vector<std::string> out;
  // Set but empty is kept apart from unset: the first gives "FONTCONFIG_FILE=set:", the second
  // "FONTCONFIG_FILE=unset".
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
    out.push_back(std::string(name) + "=" + (std::getenv(name) ? "set:" + env_text(name) : std::string("unset")));
  return out;
}

std::vector<std::pair<std::string, std::string>> fontconfig_places() {
  // As fontconfig derives them: a variable that is set is taken as it is, else the default
  // under the home folder; without a home folder those places are not read at all.
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? std::string(home_env) : std::string();
  // XDG_CONFIG_HOME set to an empty text gives an empty base rather than ~/.config, and add then
  // records an empty path.
  auto xdg = [&](const char* name, const char* below_home) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return home.empty() ? std::string() : home + below_home;
  };
  const std::string config_home = xdg("XDG_CONFIG_HOME", "/.config");
  const std::string data_home = xdg("XDG_DATA_HOME", "/.local/share");
  const std::string cache_home = xdg("XDG_CACHE_HOME", "/.cache");
  std::vector<std::pair<std::string, std::string>> out;
  // The label is added even when there is no path, so a missing HOME does not shift the places
  // after it.
  auto add = [&](const std::string& label, const std::string& base, const char* tail) {
    out.emplace_back(label, base.empty() ? std::string() : base + tail);
  };
  add("config-home/fontconfig/conf.d", config_home, "/fontconfig/conf.d");
  add("config-home/fontconfig/fonts.conf", config_home, "/fontconfig/fonts.conf");
  add("home/.fonts.conf.d", home, "/.fonts.conf.d");
  add("home/.fonts.conf", home, "/.fonts.conf");
  add("data-home/fonts", data_home, "/fonts");
  std::string dirs = env_text("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  std::size_t n = 0;
  // Empty parts are skipped and not numbered: /a::/b gives data-dir-0 for /a/fonts and data-dir-1
  // for /b/fonts.
  for (std::string_view rest(dirs); n < 64;) {  // bounded: the variable is the user's to set
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty()) add("data-dir-" + std::to_string(n++) + "/fonts", dir, "/fonts");
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  add("home/.fonts", home, "/.fonts");
  add("cache-home/fontconfig", cache_home, "/fontconfig");
  add("home/.fontconfig", home, "/.fontconfig");
  return out;
}

// The path itself is left out, so a place may move as long as its state is the same, as with two
// missing folders.
std::vector<std::string> fontconfig_place_lines() {
  std::vector<std::string> out;
  for (const auto& [label, path] : fontconfig_places())
    out.push_back(label + "\t" + (path.empty() ? std::string("none") : path_state(path)));
  return out;
}

void remove_stale_snapshot_temps(const std::string& path, std::chrono::seconds older_than) {
  if (path.empty()) return;
  const std::filesystem::path target(path);
  // For a file named installed-fonts, a matching temporary name looks like
  // .installed-fonts.a1B2c3.
  const std::string prefix = "." + target.filename().string() + ".";
  std::error_code ec;
  std::filesystem::directory_iterator it(target.parent_path(), ec), end;
  const auto now = std::filesystem::file_time_type::clock::now();
  // A folder of the user's cache holds a handful of files; a bound keeps a planted one cheap.
  for (int seen = 0; !ec && it != end && seen < 4096; it.increment(ec), ++seen) {
    const std::string name = it->path().filename().string();
    // The names the atomic replacement gives its new files: the prefix and six random letters.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    // lstat does not follow a link, so a link with a matching name is left alone, as are folders
    // and other users' files.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code time_ec;
    const auto written = std::filesystem::last_write_time(it->path(), time_ec);
    // One being written now is another process's: it renames it within moments.
    if (time_ec || now - written < older_than) continue;
    std::error_code rm_ec;
    std::filesystem::remove(it->path(), rm_ec);
  }
}

std::string snapshot_text(const FontSnapshot& snapshot, int fontconfig_version) {
  std::string out(kSnapshotHeader);
  out += "\nfontconfig " + std::to_string(fontconfig_version) + "\n";
  for (const auto& e : fontconfig_environment()) out += "env " + escape_field(e) + "\n";
  // escape_field also turns the tab between label and state into \t, so the parser compares the
  // unescaped line whole instead of splitting it.
  for (const auto& p : fontconfig_place_lines()) out += "place " + escape_field(p) + "\n";
  for (const auto& w : snapshot.watched) out += "watch " + escape_field(w) + "\t" + path_state(w) + "\n";
  for (const auto& f : snapshot.fonts) {
    const FaceInfo& face = f.face;
    out += "font " + escape_field(face.file) + "\t" + std::to_string(face.index) + "\t" + std::to_string(face.style.weight) +
           "\t" + std::to_string(face.style.width) + "\t" + std::to_string(int(face.style.slant)) + "\t" +
           (face.sfnt ? "1" : "0") + "\t" + escape_field(face.style_name) + "\t" + escape_field(face.postscript_name);
    // Families are the open tail after eight fixed fields. A face without one gives a line of
    // eight, for which parse_snapshot refuses the whole text.
    for (const auto& fam : f.families) out += "\t" + escape_field(fam);
    out += "\n";
  }
  for (const auto& fam : snapshot.other_families) out += "other " + escape_field(fam) + "\n";
  // Marks the text as whole; a file cut off exactly between two lines would otherwise look
  // complete.
  out += "end\n";
  return out;
}

std::optional<FontSnapshot> parse_snapshot(const std::string& text, int fontconfig_version) {
  if (text.size() > kMaxSnapshotBytes) return std::nullopt;
  FontSnapshot snap;
  const std::vector<std::string> env = fontconfig_environment();
  const std::vector<std::string> places = fontconfig_place_lines();
  std::size_t env_seen = 0, places_seen = 0;
  std::string_view rest(text);
  bool header = false, version = false, ended = false;
  std::string a, b;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (ended) return std::nullopt;
    if (!header) {
      if (line != kSnapshotHeader) return std::nullopt;
      header = true;
      continue;
    }
    // Only the first space splits, so names with spaces stay in body. Without a space, as in end,
    // kind is the whole line.
    const std::size_t sp = line.find(' ');
    const std::string_view kind = line.substr(0, sp);
    const std::string_view body = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    if (kind == "fontconfig") {
      if (body != std::to_string(fontconfig_version)) return std::nullopt;
      version = true;
    } else if (kind == "env") {
      // Lines are matched by position, with the index checked before use. Missing ones show up in
      // the counts after the loop.
      if (!unescape_field(body, &a) || env_seen >= env.size() || a != env[env_seen]) return std::nullopt;
      ++env_seen;
    } else if (kind == "place") {
      // Where the environment points fontconfig is in the state it was in, whatever the
      // variables' values: a fresh configuration folder with no fontconfig files in it reads
      // the same configuration as another such folder.
      if (!unescape_field(body, &a) || places_seen >= places.size() || a != places[places_seen]) return std::nullopt;
      ++places_seen;
    } else if (kind == "watch") {
      const auto parts = split_fields(body);
      if (parts.size() != 2 || !unescape_field(parts[0], &a) || snap.watched.size() >= kMaxWatched) return std::nullopt;
      // The state is compared without unescaping, as path_state yields no tab, newline or
      // backslash.
      if (path_state(a) != parts[1]) return std::nullopt;  // changed since: fontconfig must read it again
      snap.watched.push_back(a);
    } else if (kind == "font") {
      const auto parts = split_fields(body);
      // Eight fixed fields and 1 to 256 families make 9 to 264 parts, so parts[0] to parts[7]
      // exist below.
      if (parts.size() < 9 || parts.size() > 8 + kMaxFamiliesPerFont || snap.fonts.size() >= kMaxFonts)
        return std::nullopt;
      ListedFont f;
      int slant = 0, sfnt = 0;
      if (!unescape_field(parts[0], &f.face.file) || f.face.file.empty() ||
          !parse_field_int(parts[1], 0, 1 << 30, &f.face.index) || !parse_field_int(parts[2], 1, 1000, &f.face.style.weight) ||
          !parse_field_int(parts[3], 1, 9, &f.face.style.width) || !parse_field_int(parts[4], 0, 2, &slant) ||
          !parse_field_int(parts[5], 0, 1, &sfnt) || !unescape_field(parts[6], &f.face.style_name) ||
          !unescape_field(parts[7], &f.face.postscript_name))
        return std::nullopt;
      // The cast relies on the parser having held slant to 0..2.
      f.face.style.slant = FontStyle::Slant(slant);
      f.face.sfnt = sfnt == 1;
      for (std::size_t i = 8; i < parts.size(); ++i) {
        if (!unescape_field(parts[i], &a) || a.empty()) return std::nullopt;
        f.families.push_back(a);
      }
      snap.fonts.push_back(std::move(f));
    } else if (kind == "other") {
      if (!unescape_field(body, &a) || a.empty() || snap.other_families.size() >= kMaxFonts * 4) return std::nullopt;
      snap.other_families.push_back(a);
    } else if (kind == "end" && sp == std::string_view::npos) {
      ended = true;
    } else {
      return std::nullopt;
    }
  }
  // An empty text ends here too, as ended is still false. A list without fonts counts as unusable.
  if (!ended || !version || env_seen != env.size() || places_seen != places.size() || snap.fonts.empty()) return std::nullopt;
  return snap;
}

std::string snapshot_path() {
  std::string base = env_text("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored: with the value cache and HOME=/home/u the base is
  // /home/u/.cache.
  if (base.empty() || base[0] != '/') {
    const std::string home = env_text("HOME");
    if (home.empty() || home[0] != '/') return {};
    base = home + "/.cache";
  }
  return base + "/velomark/installed-fonts";
}

std::optional<FontSnapshot> load_snapshot(const std::string& path, int fontconfig_version) {
  if (path.empty()) return std::nullopt;
  // O_NOFOLLOW refuses a link as the last part of the path, and the checks below use fstat on this
  // descriptor, so they concern the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // The list says which file serves a font name: one that someone else could have written is
  // not taken, as a shared or planted cache folder would otherwise redirect names.
  struct stat st {};
  // 022 are the write bits of group and others: mode 0644 passes, 0664 does not.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
      st.st_size < 0 || std::uint64_t(st.st_size) > kMaxSnapshotBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop like the end of the file; a text cut short by it then fails in
    // parse_snapshot for want of its end line.
    if (n <= 0) break;
    text.append(buf, std::size_t(n));
    // The file may have grown since fstat, so the limit is checked again.
    if (text.size() > kMaxSnapshotBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return parse_snapshot(text, fontconfig_version);
}

bool snapshot_writable(const std::string& path) {
  if (path.empty()) return false;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return !ec && ::access(folder.c_str(), W_OK) == 0;
}

bool store_snapshot(const std::string& path, const FontSnapshot& snapshot, int fontconfig_version) {
  return store_snapshot_text(path, snapshot_text(snapshot, fontconfig_version));
}

bool store_snapshot_text(const std::string& path, const std::string& text) {
  // The same limit as on reading, so no file is written that load_snapshot would refuse for its
  // size.
  if (path.empty() || text.size() > kMaxSnapshotBytes) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  remove_stale_snapshot_temps(path);
  // Mode 0644 leaves out the group and other write bits that load_snapshot rejects.
  return velo::replace_file(path, text, 0644);
}

}  // namespace pdft
