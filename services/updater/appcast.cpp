/*
 * Reads the text of an update feed into items and chooses the one to offer. parse_appcast cuts the
 * text into items by plain string searches, without building an XML tree, and each item is filled
 * through xml_element_text and xml_attribute. select_item then filters by system, architecture,
 * package kind and newness, and keeps the highest by compare_versions. Later,
 * package_version_matches holds a package's own versions against the item, and release_notes_text
 * makes its description plain text. Missing values are empty strings throughout, and no state is
 * kept between calls.
 */
#include "services/updater/appcast.h"

#include <cstring>
#include <limits>

#include "foundation/small_text.h"
#include "services/updater/build_info.h"

namespace veloupdate {

namespace {

// These tests cover ASCII only and do not depend on the locale. They also accept bytes above 127,
// which the standard character functions must not be given as a negative char.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Comments hide whatever they hold: every byte of one is overwritten with a space, and a comment
// that never ends hides the rest of the text.
void blank_comments(std::string& w) {
  size_t from = 0;
  while (true) {
    const size_t open = w.find("<!--", from);
    if (open == std::string::npos) return;
    // The search starts after the four opening bytes, so the dashes of "<!-->" cannot serve as the
    // end of the same comment.
    const size_t close = w.find("-->", open + 4);
    const size_t end = close == std::string::npos ? w.size() : close + 3;
    for (size_t i = open; i < end; ++i) w[i] = ' ';
    from = end;
  }
}

// Reads the digits after any leading white space and stops at the first other byte: "12 MB" gives
// 12, while empty text and "-5" give 0.
std::uint64_t leading_decimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && is_digit(text[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, since the product itself could wrap. With 1844674407370955161 read
    // so far, a further 5 is exactly the maximum and is accepted, while a 6 returns the maximum
    // early.
    if (value > (kMax - digit) / 10) return kMax;  // saturates rather than wraps
    value = value * 10 + digit;
  }
  return value;
}

// For the version, short version, system and architecture, an element of the item wins and the
// enclosure's attribute only fills a gap. The signature works the other way round: the attribute
// comes first and the element is the fallback. URL, length and type are read from the first
// enclosure alone and stay as they were without one.
void fill_item(const std::string& t, AppcastItem& item) {
  item.title = xml_element_text(t, "title");
  item.version = xml_element_text(t, "sparkle:version");
  item.short_version = xml_element_text(t, "sparkle:shortVersionString");
  item.minimum_system_version = xml_element_text(t, "sparkle:minimumSystemVersion");
  item.pub_date = xml_element_text(t, "pubDate");
  item.os = xml_element_text(t, "sparkle:os");
  item.arch = xml_element_text(t, "sparkle:arch");
  const size_t enc = t.find("<enclosure");
  if (enc != std::string::npos) {
    const size_t gt = t.find('>', enc);
    // If the tag never closes, the rest of the item is taken as the tag.
    const std::string tag = t.substr(enc, gt == std::string::npos ? std::string::npos : gt + 1 - enc);
    item.url = xml_attribute(tag, "url");
    item.length = leading_decimal(xml_attribute(tag, "length"));
    if (item.version.empty()) item.version = xml_attribute(tag, "sparkle:version");
    if (item.short_version.empty()) item.short_version = xml_attribute(tag, "sparkle:shortVersionString");
    if (item.os.empty()) item.os = xml_attribute(tag, "sparkle:os");
    if (item.arch.empty()) item.arch = xml_attribute(tag, "sparkle:arch");
    item.type = xml_attribute(tag, "type");
    item.ed_signature = xml_attribute(tag, "sparkle:edSignature");
  }
  if (item.ed_signature.empty()) item.ed_signature = xml_element_text(t, "sparkle:edSignature");
  item.description = xml_element_text(t, "description");
  item.release_notes_link = xml_element_text(t, "sparkle:releaseNotesLink");
}

// The dot is what tells a display version such as "1.2" from a plain build number such as "120";
// is_newer, select_item and package_version_matches all rely on it.
bool has_dot(const std::string& s) { return s.find('.') != std::string::npos; }

// A reference's number in base 10 or 16, read the way strtol would: leading white space and a
// sign accepted, stopping at the first other byte. Out of range reads as 0 (never decoded).
long reference_value(const std::string& digits, int base) {
  size_t i = 0;
  while (i < digits.size() && is_white(digits[i])) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  long value = 0;
  for (; i < digits.size(); ++i) {
    const char c = digits[i];
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    if (d >= base) break;
    value = value * base + d;
    // Checked after each digit, so the value stays small enough that the next multiplication
    // cannot overflow, however many digits follow.
    if (value > 0x10FFFF) return 0;
  }
  return negative ? -value : value;
}

// Lines trimmed, runs of empty lines made one, the whole trimmed.
std::string tidy_lines(const std::string& t) {
  std::string out;
  bool previous_empty = false;
  bool first = true;
  size_t start = 0;
  while (true) {
    const size_t nl = t.find('\n', start);
    const std::string line = velo::trim_white_space(
        std::string_view(t).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    const bool empty = line.empty();
    // Skips an empty line only when the one before it was empty too, so "a", three line breaks and
    // "b" keep a single empty line between them.
    if (!(empty && previous_empty)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    previous_empty = empty;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The loop can leave one empty line at either end; this trim removes it.
  return velo::trim_white_space(out);
}

}  // namespace

// Returns true for a feed without items as long as it has both an rss and a channel tag, so
// "nothing published" differs from "not a feed". An item that is cut off ends the loop, but the
// items read before it are kept.
bool parse_appcast(const std::string& text, std::vector<AppcastItem>& items) {
  items.clear();
  std::string w = text;
  // Must come before the search, or an item that was commented out would be read like the others.
  // Blanking is done on a copy because the input is const.
  blank_comments(w);
  size_t p = 0;
  while (true) {
    const size_t start = w.find("<item", p);
    if (start == std::string::npos) break;
    const size_t gt = w.find('>', start);
    if (gt == std::string::npos) break;
    const size_t after = start + 5;
    if (after < w.size() && w[after] != '>' && !is_white(w[after])) {
      p = after;  // <items> and the like
      continue;
    }
    const size_t close = w.find("</item>", gt);
    if (close == std::string::npos) break;
    AppcastItem item;
    // Only the text between the item's own tags is passed on, so a value missing here cannot be
    // picked up from the next item.
    fill_item(w.substr(gt + 1, close - gt - 1), item);
    items.push_back(std::move(item));
    p = close + 7;
  }
  return !items.empty() || (w.find("<rss") != std::string::npos && w.find("<channel") != std::string::npos);
}

// Returns the content of the first element with this name, or an empty string if it is missing,
// self-closing or never closed. Nested elements of the same name are not balanced: the first
// closing tag ends the content.
std::string xml_element_text(const std::string& text, const std::string& name) {
  const std::string open = "<" + name;
  size_t at = 0;
  while (true) {
    at = text.find(open, at);
    if (at == std::string::npos) return {};
    const size_t after = at + open.size();
    // The name must end here, so a search for "title" passes over "<titles>" and goes on.
    if (after < text.size() && (text[after] == '>' || is_white(text[after]))) break;
    at = after;
  }
  const size_t gt = text.find('>', at);
  if (gt == std::string::npos) return {};
  // An element such as "<title />" has no content. Without this test the search below would run on
  // to the closing tag of a later element.
  if (text[gt - 1] == '/') return {};
  const size_t close = text.find("</" + name + ">", gt);
  if (close == std::string::npos) return {};
  const std::string content = text.substr(gt + 1, close - gt - 1);
  const size_t cdata = content.find("<![CDATA[");
  // A CDATA section is returned as written, without decoding entities, and text around it in the
  // element is dropped. If its end mark is missing, the rest of the content is taken.
  if (cdata != std::string::npos) {
    const size_t from = cdata + 9;
    const size_t end = content.find("]]>", from);
    return velo::trim_white_space(
        std::string_view(content).substr(from, end == std::string::npos ? std::string::npos : end - from));
  }
  // Trimmed before decoding, so white space written as a reference, such as "&#32;", survives at
  // the ends.
  return decode_entities(velo::trim_white_space(content));
}

std::string xml_attribute(const std::string& tag, const std::string& name) {
  // An empty name would be found at every position and the search below would never move forward.
  if (name.empty()) return {};
  size_t at = 0;
  size_t eq = std::string::npos;
  while (true) {
    at = tag.find(name, at);
    if (at == std::string::npos) return {};
    // The name must start the text or follow white space, so "version" is not found inside
    // "sparkle:version". It must also be followed by an equals sign, with white space allowed
    // between; otherwise the search moves on.
    if (at == 0 || is_white(tag[at - 1])) {
      size_t i = at + name.size();
      while (i < tag.size() && is_white(tag[i])) ++i;
      if (i < tag.size() && tag[i] == '=') {
        eq = i;
        break;
      }
    }
    at += name.size();
  }
  size_t i = eq + 1;
  while (i < tag.size() && is_white(tag[i])) ++i;
  if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return {};
  // The value ends at the same kind of quote that opened it, so the other kind may appear inside.
  const size_t end = tag.find(tag[i], i + 1);
  if (end == std::string::npos) return {};
  return decode_entities(tag.substr(i + 1, end - i - 1));
}

// Works in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string decode_entities(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    // The name between '&' and a ';' at most eight bytes on.
    const size_t semi = text.find(';', i + 1);
    if (semi == std::string::npos || semi - i > 8) {
      out += text[i++];
      continue;
    }
    const std::string name = text.substr(i + 1, semi - i - 1);
    int decoded = -1;
    if (name == "amp")
      decoded = '&';
    else if (name == "lt")
      decoded = '<';
    else if (name == "gt")
      decoded = '>';
    else if (name == "quot")
      decoded = '"';
    else if (name == "apos")
      decoded = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const long v = reference_value(name.substr(hex ? 2 : 1), hex ? 16 : 10);
      // Only ASCII is decoded, as one output byte could not hold a higher character in UTF-8.
      // "&#65;" becomes "A", while "&#233;" is copied as it stands. A malformed or negative number
      // falls outside the range too.
      if (v >= 1 && v <= 127) decoded = static_cast<int>(v);
    }
    if (decoded < 0) {
      out.append(text, i, semi - i + 1);
    } else {
      out += static_cast<char>(decoded);
    }
    i = semi + 1;
  }
  return out;
}

// Splits a version into runs of digits and runs of letters: "1.2beta3" gives 1, 2, "beta", 3. All
// other bytes only separate, so "1-2" and "1.2" give the same tokens, and leading zeros vanish, so
// "1.02" equals "1.2".
std::vector<VersionToken> version_tokens(const std::string& version) {
  std::vector<VersionToken> tokens;
  size_t i = 0;
  while (i < version.size()) {
    if (is_digit(version[i])) {
      VersionToken t;
      t.numeric = true;
      for (; i < version.size() && is_digit(version[i]); ++i)
        t.number = t.number * 10 + static_cast<std::uint64_t>(version[i] - '0');  // wraps, as documented
      tokens.push_back(std::move(t));
    } else if (is_letter(version[i])) {
      VersionToken t;
      for (; i < version.size() && is_letter(version[i]); ++i) t.text += version[i];
      tokens.push_back(std::move(t));
    } else {
      ++i;
    }
  }
  return tokens;
}

int compare_versions(const std::string& a, const std::string& b) {
  const std::vector<VersionToken> ta = version_tokens(a), tb = version_tokens(b);
  const size_t common = std::min(ta.size(), tb.size());
  for (size_t i = 0; i < common; ++i) {
    const VersionToken &x = ta[i], &y = tb[i];
    if (x.numeric && y.numeric) {
      if (x.number != y.number) return x.number < y.number ? -1 : 1;
    } else if (x.numeric != y.numeric) {
      // At the same position a number beats letters, so 1.2.1 is newer than 1.2beta.
      return x.numeric ? 1 : -1;
    } else {
      // Letters compare by byte value, which makes capitals sort before small letters. If one run
      // is the start of the other, the shorter is the older.
      const size_t n = std::min(x.text.size(), y.text.size());
      const int c = std::memcmp(x.text.data(), y.text.data(), n);
      if (c != 0) return c < 0 ? -1 : 1;
      if (x.text.size() != y.text.size()) return x.text.size() < y.text.size() ? -1 : 1;
    }
  }
  const bool a_longer = ta.size() > tb.size();
  const std::vector<VersionToken>& rest = a_longer ? ta : tb;
  // The first leftover token that is not a zero decides. Zeros are passed over, so 1.2 equals
  // 1.2.0, while 1.2.1 is newer than 1.2 and 1.2.0beta is older.
  for (size_t i = common; i < rest.size(); ++i) {
    if (!rest[i].numeric) return a_longer ? -1 : 1;  // 1.2beta is older than 1.2
    if (rest[i].number != 0) return a_longer ? 1 : -1;
  }
  return 0;
}

std::string display_version(const AppcastItem& item) {
  std::string s = velo::trim_white_space(item.short_version);
  return s.empty() ? velo::trim_white_space(item.version) : s;
}

// Compares build numbers when the item's version has no dot and the running build number is known:
// "120" against "118" is newer. Otherwise the item's short version, or failing that its version,
// is compared with the display version. Equal versions are not newer.
bool is_newer(const AppcastItem& item, const char* build_number, const char* display) {
  const std::string v = velo::trim_white_space(item.version);
  const std::string s = velo::trim_white_space(item.short_version);
  if (!v.empty() && !has_dot(v) && build_number && *build_number) return compare_versions(v, build_number) == 1;
  const std::string& t = s.empty() ? v : s;
  // With nothing to compare on one side the answer is no, so such an item is never offered.
  if (t.empty() || !display) return false;
  return compare_versions(t, display) == 1;
}

bool arch_matches(const AppcastItem& item, const char* arch) {
  const std::string a = velo::to_lower(velo::trim_white_space(item.arch));
  // An item that names no architecture fits all of them, even when `arch` is null.
  if (a.empty() || a == "any") return true;
  return arch && a == velo::to_lower(arch);
}

bool is_msix_bundle(const AppcastItem& item) {
  if (velo::to_lower(velo::trim_white_space(item.type)) == "application/vnd.ms-appx.bundle") return true;
  std::string url = velo::to_lower(item.url);
  // Query and fragment are cut off first, so that a name ending in ".msixbundle?x=1" is still
  // recognised by its suffix.
  url = url.substr(0, url.find_first_of("?#"));
  constexpr std::string_view kSuffix = ".msixbundle";
  return url.size() >= kSuffix.size() && url.compare(url.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Returns a pointer into `items`, or null if nothing fits, so the vector must outlive the result
// and must not be changed while it is in use.
const AppcastItem* select_item(const std::vector<AppcastItem>& items, const char* build_number, const char* display,
                               bool want_bundle, const char* os) {
  bool any_os = false;
  // The system filter applies only if at least one item names a system. Once it does, an item
  // without one is skipped as well, unless the wanted system is itself empty.
  for (const AppcastItem& item : items) any_os = any_os || !item.os.empty();
  const std::string wanted_os = velo::to_lower(os ? os : "");
  const AppcastItem* best = nullptr;
  for (const AppcastItem& item : items) {
    if (any_os && velo::to_lower(item.os) != wanted_os) continue;
    if (item.url.empty() || is_msix_bundle(item) != want_bundle || !arch_matches(item, kArchitecture) ||
        !is_newer(item, build_number, display))
      continue;
    if (!best) {
      best = &item;
      continue;
    }
    // Build numbers are compared only when both items have one. If either lacks it, both are
    // judged by display version, so that a build number is not set against a dotted version.
    const bool builds =
        !item.version.empty() && !has_dot(item.version) && !best->version.empty() && !has_dot(best->version);
    const int c = builds ? compare_versions(item.version, best->version)
                         : compare_versions(display_version(item), display_version(*best));
    // Only a strictly newer item replaces the best, so of equal versions the first in the feed
    // wins.
    if (c == 1) best = &item;
  }
  return best;
}

bool package_version_matches(const std::string& found_version, const std::string& found_build, const AppcastItem& item,
                             std::string* text) {
  // Set before any test, so the caller has a version to show even when the answer is false.
  if (text) *text = found_version.empty() ? "0.0.0" : found_version;
  if (found_version.empty()) return false;
  std::string wanted = item.short_version;
  if (wanted.empty() && has_dot(item.version)) wanted = item.version;
  // Uses compare_versions and not string equality, so a package marked 1.2.0 satisfies an item
  // that says 1.2.
  if (!wanted.empty() && compare_versions(found_version, wanted) != 0) return false;
  // A build number promised by the item binds the package too: without it an older signed
  // package could be offered again under a newer build number.
  const std::string build = velo::trim_white_space(item.version);
  if (!build.empty() && !has_dot(build) && compare_versions(found_build, build) != 0) return false;
  return true;
}

// Drops the tags and turns block tags into line breaks, so two list items become two lines, each
// opened by a bullet. Content of other tags stays in the running text.
std::string release_notes_text(const AppcastItem& item) {
  const std::string& d = item.description;
  if (d.empty()) return {};
  std::string t;
  size_t i = 0;
  while (i < d.size()) {
    if (d[i] != '<') {
      t += d[i++];
      continue;
    }
    const size_t gt = d.find('>', i);
    // A "<" without a closing ">" ends the text there, and what follows it is dropped.
    if (gt == std::string::npos) break;
    const std::string tag = d.substr(i + 1, gt - i - 1);
    const bool closing = !tag.empty() && tag[0] == '/';
    size_t k = 0;
    while (k < tag.size() && (is_white(tag[k]) || tag[k] == '/')) ++k;
    // The slash is skipped in front and ends the name behind, so "/p" gives "p" and "br/" gives
    // "br".
    std::string name;
    for (; k < tag.size() && !is_white(tag[k]) && tag[k] != '/'; ++k) name += tag[k];
    name = velo::to_lower(name);
    static const char* const kBlocks[] = {"br", "p", "li", "tr", "div", "h1", "h2", "h3", "ul", "ol"};
    bool block = false;
    for (const char* b : kBlocks) block = block || name == b;
    if (block) {
      // A break is added only if the text does not already end in one, so "</p><p>" gives one line
      // break and not two.
      if (!t.empty() && t.back() != '\n') t += '\n';
      if (name == "li" && !closing) t += "\xE2\x80\xA2 ";
    }
    i = gt + 1;
  }
  // Entities are decoded only after the tags are gone, so an escaped "&lt;b&gt;" appears as text
  // and is not removed as a tag.
  return tidy_lines(decode_entities(t));
}

}  // namespace veloupdate
