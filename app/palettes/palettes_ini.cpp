// palettes.ini: where it lives, and the INI text read and replaced atomically.
#include "app/palettes/palettes_ini.h"


#include <algorithm>
#include <charconv>
#include <filesystem>

#include "foundation/atomic_file.h"
#include "foundation/file_read.h"
#include "foundation/settings.h"

namespace veloui {

namespace {

namespace fs = std::filesystem;

// Folds only A to Z, byte by byte, so the result does not depend on the locale. "ColorPicker"
// equals "colorpicker", while bytes outside ASCII, such as those of a UTF-8 accented letter, must
// match exactly.
bool ascii_equal_ci(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Carriage returns count as blanks here, and a string of nothing but blanks gives the empty
// string.
std::string trim_blanks(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// "[name]" (blanks around allowed, anything after "]" ignored): the name, else nullopt.
std::optional<std::string> header_name(const std::string& line) {
  const std::string t = trim_blanks(line);
  if (t.size() < 2 || t[0] != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  // The first "]" ends the name, so "[a]b]" gives "a". t[0] is "[", so close is at least 1 and
  // close - 1 cannot wrap. "[]" is still a header, with an empty name.
  return trim_blanks(t.substr(1, close - 1));
}

// "key=value": the trimmed key and value, else false (comments, blank lines, junk).
bool key_line(const std::string& line, std::string* key, std::string* value) {
  const std::string t = trim_blanks(line);
  // Only ";" starts a comment; a line such as "#a=1" is read as the key "#a".
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c".
  const std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = trim_blanks(t.substr(0, eq));
  std::string v = trim_blanks(t.substr(eq + 1));
  // Quotes come off after trimming, so blanks inside them stay. The size test keeps a lone quote
  // from being taken for both ends of a pair.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  *value = v;
  // "=5" fails here although both outputs were already written, so callers test the result before
  // they look at them.
  return !key->empty();
}

// A name must survive being written and read back. Outer blanks would be trimmed on reading and
// the name would no longer match; `forbidden` is the character that would end it early, "]" for a
// section and "=" for a key.
bool name_ok(const std::string& name, char forbidden) {
  return !name.empty() && trim_blanks(name) == name && name.find_first_of(std::string("\r\n") + forbidden) == std::string::npos;
}

// Readers treat missing and refused alike, but rewrite_ini must tell them apart: a missing file
// may be created, a refused one must not be replaced.
enum class ReadState { missing, ok, refused };

// The file's text: missing (no file: an empty text), ok, or refused (not a regular file, larger
// than the bound, unreadable: left alone).
ReadState read_ini_file(const std::string& path, std::string* text) {
  switch (velo::read_regular_file(path, {kMaxIniBytes}, text)) {
    case velo::ReadStatus::ok: return ReadState::ok;
    case velo::ReadStatus::missing: return ReadState::missing;
    // Whatever the failed read left in the text is dropped.
    default: text->clear(); return ReadState::refused;
  }
}

// Reads, lets `change` edit the text, and replaces the file when the text changed.
template <typename Change>
bool rewrite_ini(const std::string& path, Change change) {
  if (path.empty()) return false;
  std::string before;
  // Without this stop, a file that could not be read would be replaced by one holding just the new
  // key. A missing file goes on with an empty text, which is how the first write creates it.
  if (read_ini_file(path, &before) == ReadState::refused) return false;
  IniText ini(before);
  // `change` returns false when IniText::set refuses a name or value; the file is then left
  // untouched.
  if (!change(ini)) return false;
  const std::string after = ini.text();
  // Removing an absent key from a missing file ends here, with success and no file made. The
  // comparison is on bytes, so a file with CRLF line ends or no final newline differs from its
  // rebuilt text and is written again.
  if (after == before) return true;
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  // The error code is not looked at; the outcome is reported by the write that follows.
  if (!parent.empty()) fs::create_directories(parent, ec);
  return velo::write_file_atomically(path, after, nullptr);
}

// The folder of the running program; "." when it cannot be read.
std::string program_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return ".";
  return self.parent_path().string();
}

std::string compute_ini_path() {
  const std::string legacy = program_folder() + "/palettes.ini";
  const fs::path base = user_data_folder();
  if (base.empty()) return legacy;
  std::error_code ec;
  fs::create_directories(base, ec);
  const std::string path = (base / "palettes.ini").string();
  // Once, from an older version that kept the file beside the program; never over a file.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    // symlink_status looks at the link itself, so even a dangling symlink at the new path counts
    // as present and prevents the copy.
    std::string bytes;
    if (read_ini_file(legacy, &bytes) == ReadState::ok) velo::replace_file(path, bytes, 0644, true);
  }
  return path;
}

// An empty optional means "not computed yet". palettes_ini_path fills it and
// forget_palettes_ini_path empties it, with no lock around either.
std::optional<std::string>& cached_ini_path() {
  static std::optional<std::string> path;
  return path;
}

}  // namespace

// -- IniText

IniText::IniText(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // A last line without a newline runs to the end of the text. A final newline adds no empty
    // line, because the loop stops once start reaches the size: "a\n" is one line.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    // The line end style is not remembered: text() joins with "\n" alone, so a CRLF file becomes
    // an LF file when rewritten.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = nl + 1;
  }
}

// The first matching header wins, so get, set and remove_key do not look into a later section of
// the same name.
std::size_t IniText::header_of(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (auto name = header_name(lines_[i]); name && ascii_equal_ci(*name, section)) return i;
  return std::string::npos;
}

// A section runs to the next header of any name or to the end of the text. A line with "[" but no
// "]" is not a header and stays inside.
std::size_t IniText::section_end(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !header_name(lines_[i])) ++i;
  return i;
}

// The first matching key wins. A key with nothing after "=" gives an empty string, which is not
// the same as nullopt.
std::optional<std::string> IniText::get(const std::string& section, const std::string& key) const {
  const std::size_t h = header_of(section);
  if (h == std::string::npos) return std::nullopt;
  const std::size_t end = section_end(h);
  std::string k, v;
  for (std::size_t i = h + 1; i < end; ++i)
    if (key_line(lines_[i], &k, &v) && ascii_equal_ci(k, key)) return v;
  return std::nullopt;
}

// Names keep their spelling in the file, and a section that occurs twice is listed twice.
std::vector<std::string> IniText::sections() const {
  std::vector<std::string> out;
  for (const std::string& line : lines_)
    if (auto name = header_name(line)) out.push_back(*name);
  return out;
}

bool IniText::set(const std::string& section, const std::string& key, const std::string& value) {
  if (!name_ok(section, ']') || !name_ok(key, '=') || value.find_first_of("\r\n") != std::string::npos) return false;
  // The value is written without added quotes, so a caller who needs its outer blanks kept must
  // put the quotes in the value.
  const std::string line = key + "=" + value;
  std::size_t h = header_of(section);
  if (h == std::string::npos) {
    // A blank line parts the new section from the text before it, unless the text is empty or
    // already ends in one.
    if (!lines_.empty() && !trim_blanks(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return true;
  }
  const std::size_t end = section_end(h);
  std::string k, v;
  for (std::size_t i = h + 1; i < end; ++i)
    if (key_line(lines_[i], &k, &v) && ascii_equal_ci(k, key)) {
      // The whole line is replaced, so the key takes the caller's spelling. This is the first
      // match, the same one get reads.
      lines_[i] = line;
      return true;
    }
  // After the section's last key, before the blank lines that part it from the next one.
  std::size_t at = end;
  while (at > h + 1 && trim_blanks(lines_[at - 1]).empty()) --at;
  // For the lines "[A]", "x=1", "", "[B]", end is 3 and `at` steps back to 2, so the new key lands
  // right after "x=1". In a section of blank lines alone it lands directly under the header.
  lines_.insert(lines_.begin() + std::ptrdiff_t(at), line);
  return true;
}

// Every match in the section goes, not just the first; otherwise a second copy of the key would
// become the one get finds.
void IniText::remove_key(const std::string& section, const std::string& key) {
  const std::size_t h = header_of(section);
  if (h == std::string::npos) return;
  std::size_t end = section_end(h);
  std::string k, v;
  for (std::size_t i = h + 1; i < end;) {
    if (key_line(lines_[i], &k, &v) && ascii_equal_ci(k, key)) {
      // The next line slides into index i, so i stays put and end shrinks by one instead.
      lines_.erase(lines_.begin() + std::ptrdiff_t(i));
      --end;
    } else {
      ++i;
    }
  }
}

// Comments and blank lines up to the next header go too. The header is searched for again after
// each erase, because the indexes have shifted.
void IniText::remove_section(const std::string& section) {
  // Every copy of the section, as the private-profile functions would leave none readable.
  for (std::size_t h = header_of(section); h != std::string::npos; h = header_of(section))
    lines_.erase(lines_.begin() + std::ptrdiff_t(h), lines_.begin() + std::ptrdiff_t(section_end(h)));
}

std::string IniText::text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}

// Reading stops at the first character that is not a digit: " -12px" gives -12 and "abc" gives 0.
int ini_parse_int(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping here keeps v * 10 from overflowing on long digit strings. "99999999999" stops after
    // ten digits at 9999999999 and is then clamped to 2147483647.
    if (v > 1LL << 33) break;  // far beyond the int range already
  }
  if (negative) v = -v;
  return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// -- The file

const std::string& palettes_ini_path() {
  std::optional<std::string>& path = cached_ini_path();
  if (!path) path = compute_ini_path();
  return *path;
}

// A reference returned earlier by palettes_ini_path must not be used after this call, as the
// string it refers to is destroyed.
void forget_palettes_ini_path() { cached_ini_path().reset(); }

std::optional<std::string> ini_read(const std::string& path, const std::string& section, const std::string& key) {
  std::string text;
  if (path.empty() || read_ini_file(path, &text) != ReadState::ok) return std::nullopt;
  return IniText(text).get(section, key);
}

int ini_read_int(const std::string& path, const std::string& section, const std::string& key, int fallback) {
  const std::optional<std::string> v = ini_read(path, section, key);
  // The fallback stands for an absent key or unreadable file only; a key that is present but holds
  // no number gives 0.
  return v ? ini_parse_int(*v) : fallback;
}

std::string ini_read_string(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& fallback) {
  std::optional<std::string> v = ini_read(path, section, key);
  return v ? *v : fallback;
}

bool ini_write_string(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value) {
  return rewrite_ini(path, [&](IniText& ini) { return ini.set(section, key, value); });
}

bool ini_write_int(const std::string& path, const std::string& section, const std::string& key, int value) {
  // The longest int, "-2147483648", takes 11 characters. to_chars writes no terminating zero, so
  // the string is built from the end pointer it returns.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return ini_write_string(path, section, key, std::string(buf, r.ptr));
}

bool ini_delete_key(const std::string& path, const std::string& section, const std::string& key) {
  return rewrite_ini(path, [&](IniText& ini) {
    ini.remove_key(section, key);
    // An absent key counts as success, so false can come only from the path, the read or the
    // replacement.
    return true;
  });
}

bool ini_delete_section(const std::string& path, const std::string& section) {
  return rewrite_ini(path, [&](IniText& ini) {
    ini.remove_section(section);
    return true;
  });
}

std::vector<std::string> ini_sections(const std::string& path) {
  std::string text;
  if (path.empty() || read_ini_file(path, &text) != ReadState::ok) return {};
  return IniText(text).sections();
}

}  // namespace veloui
