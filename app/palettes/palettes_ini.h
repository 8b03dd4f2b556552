// palettes.ini: the palettes' per-user INI file (one section per palette with its place, size
// and visibility, and sections of other parts such as the colour picker's "colorpicker").
//
// The file is read and written by the small INI code below, with the private-profile rules the
// palettes were written against: section and key names compare without regard to ASCII case,
// values are trimmed of blanks (and of one pair of enclosing quotes), "name=value" lines and
// "[section]" headers are recognised and every other line (comments, blank lines, junk) is
// kept as it is when the file is written again. Every write reads the file afresh, changes one
// thing and replaces the file atomically; nothing is cached between calls.
//
// Untrusted input: a file larger than kMaxIniBytes, or one that is not a regular file, reads as
// empty and is never written over (the user's file is left as it was); names holding a line
// break, "]" (sections) or "=" (keys), and values holding a line break, are refused.
//
// Numbers are read and written without the locale. User-interface thread only.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veloui {

// Largest palettes.ini read or rewritten.
inline constexpr std::size_t kMaxIniBytes = std::size_t{1} << 20;

// The sentinel a missing integer reads as.
inline constexpr int kIniNoValue = INT_MIN;

// The file's path (UTF-8), computed once per process: $XDG_DATA_HOME/velomark/palettes.ini
// (default ~/.local/share/velomark/palettes.ini; the folder is made when missing). When that
// file does not exist but the program's folder holds a palettes.ini, that one is copied there
// once (never over an existing file). Without a per-user data folder: palettes.ini in the
// program's folder.
const std::string& palettes_ini_path();
// Tests: the next palettes_ini_path() computes the path again from the environment.
void forget_palettes_ini_path();

// The text of a value; nullopt when the section or key is absent or the file cannot be read.
std::optional<std::string> ini_read(const std::string& path, const std::string& section, const std::string& key);
// A value read as an integer: blanks, an optional sign and decimal digits (nothing else read;
// no digits read as 0; beyond the int range clamped to it); `fallback` when absent.
int ini_read_int(const std::string& path, const std::string& section, const std::string& key, int fallback);
std::string ini_read_string(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& fallback);
// Sets the value (adding the section and the key when missing); false when the name or value is
// refused or the file cannot be read or replaced.
bool ini_write_string(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value);
bool ini_write_int(const std::string& path, const std::string& section, const std::string& key, int value);
// Removes the key, or the whole section with every key in it; true also when there was nothing
// to remove.
bool ini_delete_key(const std::string& path, const std::string& section, const std::string& key);
bool ini_delete_section(const std::string& path, const std::string& section);
// The section names in file order.
std::vector<std::string> ini_sections(const std::string& path);

// The rules above on a text in memory (what the file functions use).
class IniText {
 public:
  explicit IniText(const std::string& text = std::string());
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  std::vector<std::string> sections() const;
  bool set(const std::string& section, const std::string& key, const std::string& value);
  void remove_key(const std::string& section, const std::string& key);
  void remove_section(const std::string& section);
  std::string text() const;

 private:
  // The header line of a section, or npos.
  std::size_t header_of(const std::string& section) const;
  // One past the section's last line.
  std::size_t section_end(std::size_t header) const;
  std::vector<std::string> lines_;
};

// The integer rule of ini_read_int on a value's text.
int ini_parse_int(const std::string& text);

}  // namespace veloui
