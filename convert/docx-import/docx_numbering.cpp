/*
 * Loads list definitions into tables and produces the label text of list paragraphs from them. A
 * lookup goes from instance id to abstract id to level, and a miss at any step falls back to a
 * plain bullet level when a label is made. Parsing only fills the definitions; making a label also
 * moves the counters, so it must happen once per list paragraph and in document order.
 */
#include "convert/docx-import/docx_numbering.h"

#include <charconv>
#include <limits>

#include "convert/docx-import/docx_styles.h"
#include "convert/docx-import/docx_xml.h"

namespace velo::docx {

namespace {

// Recursive walk that keeps the enclosing ids and level as context. They are set before the
// children are visited and cleared afterwards, so a level property found outside an open abstract
// definition and level is ignored.
struct NumberingWalk {
  const XmlTree& tree;
  DocxNumbering& out;
  std::string abstract_id{}, instance_id{};
  std::int32_t level = 0;
  bool in_level = false;

  DocxLevel* current_level() {
    if (abstract_id.empty() || !in_level) return nullptr;
    auto a = out.abstract.find(abstract_id);
    if (a == out.abstract.end()) return nullptr;
    auto l = a->second.find(level);
    return l == a->second.end() ? nullptr : &l->second;
  }

  void walk(std::uint32_t n) {
    for (; n != XmlTree::kNone; n = tree.next_sibling(n)) {
      if (!tree.is_element(n)) continue;
      const std::string_view name = tree.name(n);
      if (name == "abstractNum") {
        abstract_id = std::string(xml_attr(tree, n, "abstractNumId").value_or(""));
        if (!abstract_id.empty()) out.abstract[abstract_id];
        walk(tree.first_child(n));
        abstract_id.clear();
      } else if (name == "num") {
        instance_id = std::string(xml_attr(tree, n, "numId").value_or(""));
        walk(tree.first_child(n));
        instance_id.clear();
      } else if (name == "abstractNumId") {
        const auto v = xml_attr(tree, n, "val");
        if (!instance_id.empty() && v) out.instances[instance_id] = std::string(*v);
        walk(tree.first_child(n));
      } else if (name == "lvl") {
        const auto ilvl = xml_attr(tree, n, "ilvl");
        in_level = ilvl.has_value();
        level = ilvl ? clamp_to_int32(read_integer(*ilvl)) : 0;
        // Starts from the defaults, so a level without a format stays a bullet, and a repeated
        // definition replaces the earlier one instead of merging with it.
        if (!abstract_id.empty() && in_level) out.abstract[abstract_id][level] = DocxLevel{};
        walk(tree.first_child(n));
        in_level = false;
      } else {
        if (DocxLevel* d = current_level()) {
          const auto val = xml_attr(tree, n, "val");
          if (name == "numFmt") {
            // An element without a value means decimal, unlike a missing element, which leaves the
            // bullet default.
            d->num_format = val ? std::string(*val) : "decimal";
          } else if (name == "lvlText") {
            d->level_text = val ? std::string(*val) : std::string();
          } else if (name == "start") {
            d->start = val ? read_integer(*val) : 1;
          } else if (name == "ind") {
            // Values are twentieths of a point: 720 becomes 36. The has_ flags tell an indent of
            // zero from one that was not given.
            const auto left = xml_attr(tree, n, "left") ? attr_number(tree, n, "left") : attr_number(tree, n, "start");
            if (left) d->has_left = true, d->left = *left / 20;
            if (const auto h = attr_number(tree, n, "hanging")) d->has_hanging = true, d->hanging = *h / 20;
          }
        }
        walk(tree.first_child(n));
      }
    }
  }
};

// The longest 64-bit value takes 20 characters with its sign, so the buffer always suffices.
std::string decimal(std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

void parse_numbering(const std::string& part, DocxNumbering& numbering) {
  if (part.empty()) return;
  XmlTree tree;
  if (tree.parse(part) != XmlStatus::ok) return;
  NumberingWalk walk{tree, numbering};
  walk.walk(tree.first_child(tree.root()));
}

// Answers null when the instance, its abstract definition or the level is unknown. The pointer
// leads into the table and stays valid until that entry is removed.
const DocxLevel* DocxNumbering::level(const std::string& instance, std::int32_t lvl) const {
  auto i = instances.find(instance);
  if (i == instances.end()) return nullptr;
  auto a = abstract.find(i->second);
  if (a == abstract.end()) return nullptr;
  auto l = a->second.find(lvl);
  return l == a->second.end() ? nullptr : &l->second;
}

// Takes the largest symbol that still fits, with the subtractive pairs listed as symbols of their
// own: 1994 gives M, CM, XC, IV. Zero and negative values give "I".
std::string roman_numeral(std::int64_t value) {
  static constexpr std::pair<int, const char*> kPairs[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                           {100, "C"},  {90, "XC"},  {50, "L"},  {40, "XL"},
                                                           {10, "X"},   {9, "IX"},   {5, "V"},   {4, "IV"},
                                                           {1, "I"}};
  std::int64_t rest = value < 2 ? 1 : value;
  std::string out;
  for (const auto& [v, symbol] : kPairs)
    while (rest >= v) {
      out += symbol;
      rest -= v;
    }
  return out;
}

// Letters repeat after the alphabet instead of combining: 26 is "z", 27 is "aa", 28 is "bb".
// Values below 2 give the first letter, and formats without a case here come out in decimal.
std::string format_list_value(std::int64_t n, const std::string& format) {
  const bool letter = format == "lowerLetter" || format == "upperLetter";
  const bool roman = format == "lowerRoman" || format == "upperRoman";
  // Letters and numerals grow with the value: large values are written in decimal.
  if ((letter || roman) && n > kMaxRepeatedLabelValue) return decimal(n);
  if (letter) {
    const std::int64_t m = n >= 2 ? n - 1 : 0;
    const char base = format == "lowerLetter" ? 'a' : 'A';
    return std::string(static_cast<std::size_t>(m / 26 + 1), static_cast<char>(base + m % 26));
  }
  if (roman) {
    std::string r = roman_numeral(n);
    if (format == "lowerRoman")
      for (char& c : r) c = static_cast<char>(c - 'A' + 'a');
    return r;
  }
  return decimal(n);
}

// Decodes the first code point only. Below U+F000 the whole text is kept; above, where symbol
// fonts place private characters that other fonts lack, two are mapped to ordinary shapes and the
// rest become the standard bullet. For example, the bytes EF 82 A7 decode to U+F0A7.
std::string bullet_glyph(const std::string& text) {
  if (text.empty()) return kBullet;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t len = 1;
  std::uint32_t cp = lead;
  if ((lead & 0xE0) == 0xC0) len = 2, cp = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) len = 3, cp = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) len = 4, cp = lead & 0x07;
  // A lead byte may promise more bytes than the text has; the loop below would then read past the
  // end.
  if (text.size() < len) return kBullet;
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  if (cp < 0xF000) return text;
  if (cp == 0xF0A7) return "\xE2\x96\xAA";  // U+25AA
  if (cp == 0xF06F) return "\xE2\x97\xA6";  // U+25E6
  return kBullet;
}

// The first label at a level issues its start value and later ones add 1, stopping at the 64-bit
// maximum because signed overflow is undefined. With decimal levels starting at 1, paragraphs at
// levels 0, 1, 1, 0, 1 count 1, 1.1, 1.2, 2, 2.1.
std::string DocxNumbering::label(const std::string& instance, std::int32_t k) {
  const DocxLevel fallback;
  const DocxLevel* found = level(instance, k);
  const DocxLevel& d = found ? *found : fallback;
  std::map<std::int32_t, std::int64_t>& mine = counters[instance];
  auto c = mine.find(k);
  if (c == mine.end())
    mine[k] = d.start;
  else if (c->second < std::numeric_limits<std::int64_t>::max())
    ++c->second;
  // Forgetting the deeper levels makes them start over under the new item.
  mine.erase(mine.upper_bound(k), mine.end());

  if (d.num_format == "bullet") {
    std::string bullet = d.level_text.empty() ? kBullet : bullet_glyph(d.level_text);
    if (bullet.size() > kMaxLabelBytes) bullet.resize(kMaxLabelBytes);
    return bullet;
  }
  if (d.num_format == "none") return {};
  std::string label = d.level_text.substr(0, kMaxLabelBytes);
  // Placeholders count from 1 and levels from 0, so %1 stands for level 0. With decimal counters
  // at 2 and 3, "%1.%2" becomes "2.3".
  for (std::int32_t j = 0; j < 9; ++j) {
    const std::string placeholder = "%" + decimal(j + 1);
    if (label.find(placeholder) == std::string::npos) continue;
    const DocxLevel* dj = level(instance, j);
    const auto cj = mine.find(j);
    // A level that has issued nothing yet shows its start value, without a counter being created
    // for it.
    const std::int64_t value = cj != mine.end() ? cj->second : dj ? dj->start : 1;
    const std::string text = format_list_value(value, dj ? dj->num_format : "decimal");
    std::string out;
    std::size_t at = 0;
    bool full = false;
    for (std::size_t hit; !full && (hit = label.find(placeholder, at)) != std::string::npos;) {
      out.append(label, at, hit - at);
      out += text;
      at = hit + placeholder.size();
      // Checked after each replacement, so the text overshoots the limit by a bounded amount
      // before it is cut below.
      full = out.size() >= kMaxLabelBytes;
    }
    if (!full) out.append(label, at, std::string::npos);
    if (out.size() > kMaxLabelBytes) out.resize(kMaxLabelBytes);
    label = std::move(out);
  }
  return label;
}

}  // namespace velo::docx
