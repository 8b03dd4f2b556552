// Helpers of the scene text tests: font managers over the system's fonts or over the resvg
// corpus's fonts, and a few font files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/text_layout.h"

namespace texttest {

inline std::string resvg_dir() { return std::string(VELO_CORPUS_DIR) + "/resvg"; }

inline bool have_resvg_fonts() { return std::filesystem::exists(resvg_dir() + "/fonts.conf"); }

// A font manager over the resvg corpus's fonts only (its fonts.conf); null without the corpus.
inline std::shared_ptr<pdft::PlatformFontMgr> resvg_font_mgr() {
  static std::once_flag once;
  static std::shared_ptr<pdft::PlatformFontMgr> mgr;
  std::call_once(once, [] {
    if (!have_resvg_fonts()) return;
    const char* old = std::getenv("FONTCONFIG_FILE");
    const std::string saved = old ? old : "";
    setenv("FONTCONFIG_FILE", (resvg_dir() + "/fonts.conf").c_str(), 1);
    mgr = pdft::PlatformFontMgr::create();
    if (old) setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else unsetenv("FONTCONFIG_FILE");
  });
  return mgr;
}

inline const char* dejavu_sans() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace texttest
