// The update feed: its items, version arithmetic, the choice of the item offered and the release
// notes shown with it. Plain functions without state; all text is UTF-8.
//
// The parser looks for markers in the text instead of building a document tree, so a feed is
// never refused for being malformed XML: what cannot be found reads as empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veloupdate {

// One release of the feed.
struct AppcastItem {
  std::string title;
  std::string version;        // a build number when it has no '.', else a display version
  std::string short_version;  // the display version users see
  std::string os;
  std::string arch;
  std::string type;  // the enclosure's MIME type
  std::string url;   // the package
  std::string ed_signature;
  std::string minimum_system_version;
  std::string pub_date;
  std::uint64_t length = 0;  // the package's size in bytes; 0 when unknown
  std::string description;
  std::string release_notes_link;
};

struct VersionToken {
  bool numeric = false;
  std::uint64_t number = 0;
  std::string text;
};

// Clears `items` and fills it with the feed's items in feed order. True when the text is an
// appcast: it has an item, or "<rss" and "<channel" outside comments.
bool parse_appcast(const std::string& text, std::vector<AppcastItem>& items);

// The content of the first element of that name (CDATA taken as it stands, else trimmed and
// entity-decoded); empty when there is none.
std::string xml_element_text(const std::string& text, const std::string& name);
// The value of the attribute in one start tag (entity-decoded, not trimmed); empty when absent
// or unquoted.
std::string xml_attribute(const std::string& tag, const std::string& name);
// The five XML entities and ASCII character references replaced; anything else kept as written.
std::string decode_entities(const std::string& text);

std::vector<VersionToken> version_tokens(const std::string& version);
// -1, 0 or 1 as `a` is older than, equal to or newer than `b`.
int compare_versions(const std::string& a, const std::string& b);

// The trimmed short version, else the trimmed version.
std::string display_version(const AppcastItem& item);
// Whether the item is newer than the running program (null texts count as absent).
bool is_newer(const AppcastItem& item, const char* build_number, const char* display);
bool arch_matches(const AppcastItem& item, const char* arch);
// Whether the item's package is an app bundle rather than a zip archive.
bool is_msix_bundle(const AppcastItem& item);
// The newest eligible item for `os`, or null. Items of another os, of the other package kind,
// of another architecture or not newer than the running program never take part.
const AppcastItem* select_item(const std::vector<AppcastItem>& items, const char* build_number, const char* display,
                               bool want_bundle, const char* os = "linux");

// Whether a package that declares `found_version` (display version) and `found_build` is the
// one the item promised. `text` receives the found version ("0.0.0" when none was found).
bool package_version_matches(const std::string& found_version, const std::string& found_build, const AppcastItem& item,
                             std::string* text);

// Plain text made from the item's HTML description: block tags become line breaks, list items
// bullets, other tags vanish, runs of empty lines become one.
std::string release_notes_text(const AppcastItem& item);

}  // namespace veloupdate
