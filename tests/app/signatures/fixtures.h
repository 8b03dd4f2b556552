// The photos and pictures tools/gen/make_signature_photos.py makes, made once per test program
// into a temporary folder, and small pictures built in memory.
#pragma once

#include <string>

#include <zlib.h>

#include "common/shell.h"
#include "foundation/json.h"
#include "foundation/settings.h"

namespace sigfixtures {

// The folder of the script's fixtures; empty (and the reason in *why) when the script failed.
// The folder removes itself when the program ends.
struct FixtureFolder {
  std::string path;
  ~FixtureFolder() { testshell::remove_dir(path); }
};

inline const std::string& dir(std::string* why = nullptr) {
  static std::string reason;
  static const FixtureFolder folder = [] {
    const std::string d = testshell::temp_dir("velo-sigfixtures");
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tools/gen/make_signature_photos.py";
    const std::string cmd = "/usr/bin/python3 " + testshell::q(script) + " fixtures " + testshell::q(d) + " 2>&1";
    int status = 0;
    const std::string out = testshell::capture(cmd, &status);
    if (d.empty() || status != 0) {
      reason = "make_signature_photos.py failed (needs python3-pil and python3-numpy): " + out;
      testshell::remove_dir(d);
      return FixtureFolder{};
    }
    return FixtureFolder{d};
  }();
  if (why) *why = reason;
  return folder.path;
}

inline std::string file(const std::string& name) { return dir() + "/" + name; }

// A fresh temporary folder holding the settings (config home) and an empty library of its own
// in Signatures/; the folder is returned. Templated so that suites without the library compile.
template <class Library>
std::string fresh_library_home(const char* stem, Library& library) {
  const std::string root = testshell::temp_dir(stem);
  settings_set_config_home_for_testing(root + "/config");
  library.folder = root + "/Signatures";
  library.reload();
  return root;
}

// A member of a printed result: its text ("" when not a string) or number (-1 when not one).
inline std::string text(const velowin::JsonValue& v, const char* key) {
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m && m->is_string() ? m->text : "";
}
inline double number(const velowin::JsonValue& v, const char* key) {
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m && m->is_number() ? m->number : -1;
}

// A PNG made of a header claiming width x height and one tiny compressed row: enough for a
// decoder to read the size, nothing more.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return be32(std::uint32_t(data.size())) + body + be32(crc);
  };
  const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
  std::string raw(64, '\0'), packed(128, '\0');
  uLongf n = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(n);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

}  // namespace sigfixtures

// scripts/setup.sh installs what the script needs, so a failure to make them fails the test.
#define SIG_NEED_FIXTURES()                                   \
  do {                                                        \
    std::string why_;                                         \
    ASSERT_FALSE(sigfixtures::dir(&why_).empty()) << why_;    \
  } while (0)
