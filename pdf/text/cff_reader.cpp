/*
 * Works out which glyph of a bare Compact Font Format font a character code, a glyph name or a CID
 * selects, without interpreting outlines. The reading starts at read_cff_glyph_map: the Name, Top
 * DICT and String INDEXes are walked in file order, as the end of one is the start of the next,
 * and the Top DICT then gives the offsets of the CharStrings, charset and Encoding. A read outside
 * the data returns 0 and sets the view's error flag, which stays set, so a caller may test it
 * after several reads. The charset comes before the Encoding, whose lookups by name need the names
 * it gives.
 */
#include "pdf/text/cff_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <sstream>

#include "pdf/text/font_limits.h"

namespace pdft {

namespace {

// The standard strings of the Compact Font Format, SID 0 to 390.
const char* const kStandardStrings =
    ".notdef space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft "
    "parenright asterisk plus comma hyphen period slash zero one two three four five six seven "
    "eight nine colon semicolon less equal greater question at A B C D E F G H I J K L M N O P Q "
    "R S T U V W X Y Z bracketleft backslash bracketright asciicircum underscore quoteleft a b c "
    "d e f g h i j k l m n o p q r s t u v w x y z braceleft bar braceright asciitilde "
    "exclamdown cent sterling fraction yen florin section currency quotesingle quotedblleft "
    "guillemotleft guilsinglleft guilsinglright fi fl endash dagger daggerdbl periodcentered "
    "paragraph bullet quotesinglbase quotedblbase quotedblright guillemotright ellipsis "
    "perthousand questiondown grave acute circumflex tilde macron breve dotaccent dieresis ring "
    "cedilla hungarumlaut ogonek caron emdash AE ordfeminine Lslash Oslash OE ordmasculine ae "
    "dotlessi lslash oslash oe germandbls onesuperior logicalnot mu trademark Eth onehalf "
    "plusminus Thorn onequarter divide brokenbar degree thorn threequarters twosuperior "
    "registered minus eth multiply threesuperior copyright Aacute Acircumflex Adieresis Agrave "
    "Aring Atilde Ccedilla Eacute Ecircumflex Edieresis Egrave Iacute Icircumflex Idieresis "
    "Igrave Ntilde Oacute Ocircumflex Odieresis Ograve Otilde Scaron Uacute Ucircumflex "
    "Udieresis Ugrave Yacute Ydieresis Zcaron aacute acircumflex adieresis agrave aring atilde "
    "ccedilla eacute ecircumflex edieresis egrave iacute icircumflex idieresis igrave ntilde "
    "oacute ocircumflex odieresis ograve otilde scaron uacute ucircumflex udieresis ugrave "
    "yacute ydieresis zcaron exclamsmall Hungarumlautsmall dollaroldstyle dollarsuperior "
    "ampersandsmall Acutesmall parenleftsuperior parenrightsuperior twodotenleader "
    "onedotenleader zerooldstyle oneoldstyle twooldstyle threeoldstyle fouroldstyle "
    "fiveoldstyle sixoldstyle sevenoldstyle eightoldstyle nineoldstyle commasuperior "
    "threequartersemdash periodsuperior questionsmall asuperior bsuperior centsuperior "
    "dsuperior esuperior isuperior lsuperior msuperior nsuperior osuperior rsuperior ssuperior "
    "tsuperior ff ffi ffl parenleftinferior parenrightinferior Circumflexsmall hyphensuperior "
    "Gravesmall Asmall Bsmall Csmall Dsmall Esmall Fsmall Gsmall Hsmall Ismall Jsmall Ksmall "
    "Lsmall Msmall Nsmall Osmall Psmall Qsmall Rsmall Ssmall Tsmall Usmall Vsmall Wsmall Xsmall "
    "Ysmall Zsmall colonmonetary onefitted rupiah Tildesmall exclamdownsmall centoldstyle "
    "Lslashsmall Scaronsmall Zcaronsmall Dieresissmall Brevesmall Caronsmall Dotaccentsmall "
    "Macronsmall figuredash hypheninferior Ogoneksmall Ringsmall Cedillasmall questiondownsmall "
    "oneeighth threeeighths fiveeighths seveneighths onethird twothirds zerosuperior "
    "foursuperior fivesuperior sixsuperior sevensuperior eightsuperior ninesuperior "
    "zeroinferior oneinferior twoinferior threeinferior fourinferior fiveinferior sixinferior "
    "seveninferior eightinferior nineinferior centinferior dollarinferior periodinferior "
    "commainferior Agravesmall Aacutesmall Acircumflexsmall Atildesmall Adieresissmall "
    "Aringsmall AEsmall Ccedillasmall Egravesmall Eacutesmall Ecircumflexsmall Edieresissmall "
    "Igravesmall Iacutesmall Icircumflexsmall Idieresissmall Ethsmall Ntildesmall Ogravesmall "
    "Oacutesmall Ocircumflexsmall Otildesmall Odieresissmall OEsmall Oslashsmall Ugravesmall "
    "Uacutesmall Ucircumflexsmall Udieresissmall Yacutesmall Thornsmall Ydieresissmall 001.000 "
    "001.001 001.002 001.003 Black Bold Book Light Medium Regular Roman Semibold";

// The predefined Expert and Expert Subset charsets, glyph 1 onwards: the glyph names of
// small capitals, old-style figures and fractions that expert fonts hold without a charset
// of their own.
const char* const kExpertCharset =
    "space exclamsmall Hungarumlautsmall dollaroldstyle dollarsuperior ampersandsmall Acutesmall "
    "parenleftsuperior parenrightsuperior twodotenleader onedotenleader comma hyphen period fraction "
    "zerooldstyle oneoldstyle twooldstyle threeoldstyle fouroldstyle fiveoldstyle sixoldstyle "
    "sevenoldstyle eightoldstyle nineoldstyle colon semicolon commasuperior threequartersemdash "
    "periodsuperior questionsmall asuperior bsuperior centsuperior dsuperior esuperior isuperior "
    "lsuperior msuperior nsuperior osuperior rsuperior ssuperior tsuperior ff fi fl ffi ffl "
    "parenleftinferior parenrightinferior Circumflexsmall hyphensuperior Gravesmall Asmall Bsmall Csmall "
    "Dsmall Esmall Fsmall Gsmall Hsmall Ismall Jsmall Ksmall Lsmall Msmall Nsmall Osmall Psmall Qsmall "
    "Rsmall Ssmall Tsmall Usmall Vsmall Wsmall Xsmall Ysmall Zsmall colonmonetary onefitted rupiah "
    "Tildesmall exclamdownsmall centoldstyle Lslashsmall Scaronsmall Zcaronsmall Dieresissmall Brevesmall "
    "Caronsmall Dotaccentsmall Macronsmall figuredash hypheninferior Ogoneksmall Ringsmall Cedillasmall "
    "onequarter onehalf threequarters questiondownsmall oneeighth threeeighths fiveeighths seveneighths "
    "onethird twothirds zerosuperior onesuperior twosuperior threesuperior foursuperior fivesuperior "
    "sixsuperior sevensuperior eightsuperior ninesuperior zeroinferior oneinferior twoinferior "
    "threeinferior fourinferior fiveinferior sixinferior seveninferior eightinferior nineinferior "
    "centinferior dollarinferior periodinferior commainferior Agravesmall Aacutesmall Acircumflexsmall "
    "Atildesmall Adieresissmall Aringsmall AEsmall Ccedillasmall Egravesmall Eacutesmall Ecircumflexsmall "
    "Edieresissmall Igravesmall Iacutesmall Icircumflexsmall Idieresissmall Ethsmall Ntildesmall "
    "Ogravesmall Oacutesmall Ocircumflexsmall Otildesmall Odieresissmall OEsmall Oslashsmall Ugravesmall "
    "Uacutesmall Ucircumflexsmall Udieresissmall Yacutesmall Thornsmall Ydieresissmall";
// The order is the data: expert_charset_sids turns the list into SIDs by position, so "space" is
// glyph 1 and "dollaroldstyle" glyph 2. A name spelled otherwise than in kStandardStrings has no
// SID, and in a name-keyed font its glyph would get no name.
const char* const kExpertSubsetCharset =
    "space dollaroldstyle dollarsuperior parenleftsuperior parenrightsuperior twodotenleader "
    "onedotenleader comma hyphen period fraction zerooldstyle oneoldstyle twooldstyle threeoldstyle "
    "fouroldstyle fiveoldstyle sixoldstyle sevenoldstyle eightoldstyle nineoldstyle colon semicolon "
    "commasuperior threequartersemdash periodsuperior asuperior bsuperior centsuperior dsuperior "
    "esuperior isuperior lsuperior msuperior nsuperior osuperior rsuperior ssuperior tsuperior ff fi fl "
    "ffi ffl parenleftinferior parenrightinferior hyphensuperior colonmonetary onefitted rupiah "
    "centoldstyle figuredash hypheninferior onequarter onehalf threequarters oneeighth threeeighths "
    "fiveeighths seveneighths onethird twothirds zerosuperior onesuperior twosuperior threesuperior "
    "foursuperior fivesuperior sixsuperior sevensuperior eightsuperior ninesuperior zeroinferior "
    "oneinferior twoinferior threeinferior fourinferior fiveinferior sixinferior seveninferior "
    "eightinferior nineinferior centinferior dollarinferior periodinferior commainferior";


// The predefined Expert encoding, codes 32 to 255 ("-" where a code has no glyph).
const char* const kExpertEncoding =
    "space exclamsmall Hungarumlautsmall - dollaroldstyle dollarsuperior ampersandsmall Acutesmall "
    "parenleftsuperior parenrightsuperior twodotenleader onedotenleader comma hyphen period fraction "
    "zerooldstyle oneoldstyle twooldstyle threeoldstyle fouroldstyle fiveoldstyle sixoldstyle "
    "sevenoldstyle eightoldstyle nineoldstyle colon semicolon commasuperior threequartersemdash "
    "periodsuperior questionsmall - asuperior bsuperior centsuperior dsuperior esuperior - - - isuperior "
    "- - lsuperior msuperior nsuperior osuperior - - rsuperior ssuperior tsuperior - ff fi fl ffi ffl "
    "parenleftinferior - parenrightinferior Circumflexsmall hyphensuperior Gravesmall Asmall Bsmall "
    "Csmall Dsmall Esmall Fsmall Gsmall Hsmall Ismall Jsmall Ksmall Lsmall Msmall Nsmall Osmall Psmall "
    "Qsmall Rsmall Ssmall Tsmall Usmall Vsmall Wsmall Xsmall Ysmall Zsmall colonmonetary onefitted rupiah "
    "Tildesmall - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - exclamdownsmall "
    "centoldstyle Lslashsmall - - Scaronsmall Zcaronsmall Dieresissmall Brevesmall Caronsmall - "
    "Dotaccentsmall - - Macronsmall - - figuredash hypheninferior - - Ogoneksmall Ringsmall Cedillasmall "
    "- - - onequarter onehalf threequarters questiondownsmall oneeighth threeeighths fiveeighths "
    "seveneighths onethird twothirds - - zerosuperior onesuperior twosuperior threesuperior foursuperior "
    "fivesuperior sixsuperior sevensuperior eightsuperior ninesuperior zeroinferior oneinferior "
    "twoinferior threeinferior fourinferior fiveinferior sixinferior seveninferior eightinferior "
    "nineinferior centinferior dollarinferior periodinferior commainferior Agravesmall Aacutesmall "
    "Acircumflexsmall Atildesmall Adieresissmall Aringsmall AEsmall Ccedillasmall Egravesmall Eacutesmall "
    "Ecircumflexsmall Edieresissmall Igravesmall Iacutesmall Icircumflexsmall Idieresissmall Ethsmall "
    "Ntildesmall Ogravesmall Oacutesmall Ocircumflexsmall Otildesmall Odieresissmall OEsmall Oslashsmall "
    "Ugravesmall Uacutesmall Ucircumflexsmall Udieresissmall Yacutesmall Thornsmall Ydieresissmall";

// Truncation to an offset; anything outside the int range is no offset.
long long to_offset(double v) {
  // A NaN passes both range comparisons, hence the test for finite values first; converting such a
  // value to an integer is undefined. The 0 returned means the same as an operand that is not
  // there.
  if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return 0;
  return static_cast<long long>(v);
}

}  // namespace

// The list is split at its blanks on the first call and kept. The position of a string is its SID
// ("space" is 1, "A" is 34), and the size, 391, is where a font's own strings begin, so adding or
// dropping a word shifts every SID after it.
const std::vector<std::string>& cff_standard_strings() {
  static const std::vector<std::string> strings = [] {
    std::vector<std::string> v;
    std::istringstream in(kStandardStrings);
    std::string s;
    while (in >> s) v.push_back(s);
    return v;
  }();
  return strings;
}

// The inverse of cff_standard_strings, hashed on the first call. It gives -1 for a string that is
// not a standard one, so a caller that casts the result to unsigned gets a SID far past any table.
int cff_standard_sid(const std::string& s) {
  static const std::unordered_map<std::string, int> sids = [] {
    std::unordered_map<std::string, int> m;
    const auto& v = cff_standard_strings();
    for (std::size_t i = 0; i < v.size(); ++i) m.emplace(v[i], static_cast<int>(i));
    return m;
  }();
  auto it = sids.find(s);
  return it == sids.end() ? -1 : it->second;
}

// Past the end it gives 0 and sets the error flag instead of throwing; the 0 cannot be told from a
// real zero byte except by that flag.
std::uint32_t CffView::u8(std::size_t pos) {
  if (pos >= size) {
    error = true;
    return 0;
  }
  return data[pos];
}

std::uint32_t CffView::u16(std::size_t pos) {
  // Comparing what is left, rather than pos + 2, cannot overflow for a huge pos, and testing pos
  // first keeps the subtraction from wrapping. With 10 bytes, position 8 is the last one accepted.
  if (pos >= size || size - pos < 2) {
    error = true;
    return 0;
  }
  // High byte first: 01 2C reads as 300.
  return (static_cast<std::uint32_t>(data[pos]) << 8) | data[pos + 1];
}

// Reads a big-endian number of 1 to 4 bytes, the width an INDEX declares for its offsets: 01 00 02
// with n = 3 is 65538. Any other width is an error, as more bytes would not fit the 32-bit result.
std::uint32_t CffView::unsigned_n(std::size_t pos, int n) {
  if (n < 1 || n > 4 || pos >= size || size - pos < static_cast<std::size_t>(n)) {
    error = true;
    return 0;
  }
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | data[pos + static_cast<std::size_t>(i)];
  return v;
}

// Adds the start and length of each entry to `out`, or only steps over the INDEX when it is null,
// and returns the position just after it. On an error the position returned is the INDEX's own and
// `out` may hold the entries read before the failure, so the flag must be tested before either is
// used.
std::size_t read_cff_index(CffView& view, std::size_t pos, std::vector<std::pair<std::size_t, std::size_t>>* out) {
  const std::uint32_t count = view.u16(pos);
  if (view.error) return pos;
  // An empty INDEX is its two-byte count alone: no offset size and no offsets follow.
  if (count == 0) return pos + 2;
  const std::uint32_t off_size = view.u8(pos + 2);
  if (view.error || off_size < 1 || off_size > 4) {
    view.error = true;
    return pos;
  }
  const std::size_t offsets_at = pos + 3;
  // There is one offset more than there are entries, the last marking the end of the data. The
  // whole array is checked here, so the offset reads below stay inside the view.
  const std::uint64_t offsets_len = static_cast<std::uint64_t>(off_size) * (count + 1);
  if (offsets_at > view.size || view.size - offsets_at < offsets_len) {
    view.error = true;
    return pos;
  }
  // Offsets count from 1, so the base is the byte before the data. An INDEX at 4 with 2 entries
  // and one-byte offsets 1, 4, 6 has its base at 4 + 2 + 3 = 9: the entries are 3 bytes at 10 and
  // 2 bytes at 13, and the position returned is 15.
  const std::size_t base = pos + 2 + static_cast<std::size_t>(offsets_len);
  std::uint32_t prev = view.unsigned_n(offsets_at, static_cast<int>(off_size));
  for (std::uint32_t i = 1; i <= count; ++i) {
    const std::uint32_t next = view.unsigned_n(offsets_at + i * off_size, static_cast<int>(off_size));
    // Offsets may repeat (an empty entry) but not go back, which would make the unsigned length
    // wrap. With the end checked as well, an entry accepted here can later be read without another
    // check of its bounds.
    if (next < prev || base + next > view.size) {
      view.error = true;
      return pos;
    }
    if (out) out->emplace_back(base + prev, next - prev);
    prev = next;
  }
  return base + prev;
}

// SIDs below 391 are standard strings and the rest count on into the font's String INDEX, so SID
// 393 is its third string. A SID beyond both gives an empty string, which callers take as no name.
// view.strings must have been read before.
std::string cff_string(const CffView& view, std::uint32_t sid) {
  const auto& standard = cff_standard_strings();
  if (sid < standard.size()) return standard[sid];
  const std::size_t i = sid - standard.size();
  if (i >= view.strings.size()) return {};
  const auto [start, len] = view.strings[i];
  if (start > view.size || view.size - start < len) return {};
  return std::string(reinterpret_cast<const char*>(view.data + start), len);
}

// Only appends, noting whether the order still ascends. An equal CID counts as out of order too,
// so that finish() does not skip a table with duplicates.
void CidGlyphTable::emplace(std::uint32_t cid, std::uint16_t gid) {
  if (!entries_.empty() && cid <= entries_.back().first) sorted_ = false;
  entries_.emplace_back(cid, gid);
}

void CidGlyphTable::finish() {
  if (sorted_) return;
  // The sort has to be stable: equal CIDs stay in the order they were added, and unique then keeps
  // the first. Added as 7 to 3, 2 to 4, 7 to 5, the table ends as 2 to 4, 7 to 3.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const value_type& a, const value_type& b) { return a.first < b.first; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                 entries_.end());
  sorted_ = true;
}

// A binary search, right only on ascending entries: after entries were added out of order,
// finish() must run before any lookup.
CidGlyphTable::const_iterator CidGlyphTable::find(std::uint32_t cid) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), cid,
                             [](const value_type& e, std::uint32_t c) { return e.first < c; });
  return it != entries_.end() && it->first == cid ? it : entries_.end();
}

std::uint16_t CidGlyphTable::at(std::uint32_t cid) const {
  auto it = find(cid);
  // A missing CID throws, as at() of a standard map does; use find() where a CID may have no
  // glyph.
  if (it == entries_.end()) throw std::out_of_range("no glyph for the CID");
  return it->second;
}

// The charset's number means a CID in a CID-keyed font and a string id in any other, so cid_keyed
// must be settled before the first entry is added. A glyph whose SID leads to no string is left
// out of the names.
void CffGlyphMap::add_charset_entry(CffView& view, std::uint16_t gid, std::uint32_t sid) {
  if (cid_keyed) {
    cid_to_gid.emplace(sid, gid);
    return;
  }
  std::string name = cff_string(view, sid);
  if (!name.empty()) name_to_gid.emplace(std::move(name), gid);
}

namespace {

// The SIDs of a predefined Expert charset (the Expert Subset one with `subset`).
const std::vector<std::uint32_t>& expert_charset_sids(bool subset) {
  // Both lists are converted on the first call, whichever is asked for. Index i holds the SID of
  // glyph i + 1: sids[1], for glyph 2, is 229 (exclamsmall) in Expert and 231 (dollaroldstyle) in
  // Expert Subset.
  static const auto read = [](const char* names) {
    std::vector<std::uint32_t> v;
    std::istringstream in(names);
    std::string s;
    while (in >> s) v.push_back(static_cast<std::uint32_t>(cff_standard_sid(s)));
    return v;
  };
  static const std::vector<std::uint32_t> expert = read(kExpertCharset);
  static const std::vector<std::uint32_t> expert_subset = read(kExpertSubsetCharset);
  return subset ? expert_subset : expert;
}

// Any early return hands back what was gathered so far without setting `valid`, so a map may hold
// entries and still not be a complete reading. CIDs are left in charset order here; the caller
// sorts them.
CffGlyphMap read_glyph_map(const void* data, std::size_t size) {
  CffGlyphMap map;
  CffView view(data, size);
  // The size test covers the header bytes read here and just below; only major version 1 is read.
  if (view.size <= 3 || view.data[0] != 1) return map;

  // The third byte is the header's own length, so the Name INDEX is found even behind a longer
  // header.
  std::size_t pos = view.data[2];
  pos = read_cff_index(view, pos, nullptr);  // Name INDEX
  std::vector<std::pair<std::size_t, std::size_t>> top_dicts;
  // After an error `pos` is no longer the start of a table, so each step runs only if the one
  // before succeeded.
  if (!view.error) pos = read_cff_index(view, pos, &top_dicts);
  if (!view.error) pos = read_cff_index(view, pos, &view.strings);
  if (view.error || top_dicts.empty()) return map;

  // Top DICT: only the charset, Encoding and CharStrings offsets and ROS matter.
  long long charset_off = 0, encoding_off = 0, charstrings_off = 0;
  {
    // Only the first font of the set is read. read_cff_index has checked this range, so a byte
    // before `end` is inside the data.
    const std::size_t start = top_dicts[0].first;
    const std::size_t end = start + top_dicts[0].second;
    std::vector<double> stack;
    std::size_t p = start;
    // Operand bytes are bounded by the end of the DICT, not of the file: a number cut short is an
    // error instead of taking its rest from the table that follows.
    auto byte = [&](std::size_t at) -> std::uint32_t {
      if (at >= end) {
        view.error = true;
        return 0;
      }
      return view.data[at];
    };
    while (p < end) {
      // Dropping the oldest operand bounds the memory a DICT without operators can take, and loses
      // nothing needed, as only the last operand is used.
      if (stack.size() >= limits::kMaxDictOperands) stack.erase(stack.begin());
      const std::uint32_t b0 = view.data[p++];
      if (b0 == 28) {
        // The cast to 16 bits brings the sign: FF 38 is 65336 unsigned and -200 here.
        const auto v = static_cast<std::int16_t>((byte(p) << 8) | byte(p + 1));
        p += 2;
        stack.push_back(v);
      } else if (b0 == 29) {
        // Put together unsigned, so that a top byte of 80 or more does not shift into a sign bit;
        // the cast below gives the sign.
        const std::uint32_t u = (byte(p) << 24) | (byte(p + 1) << 16) | (byte(p + 2) << 8) | byte(p + 3);
        p += 4;
        stack.push_back(static_cast<std::int32_t>(u));
      } else if (b0 == 30) {
        // A real: its value is never needed here, only its extent.
        bool done = false;
        // Digits are packed two to a byte and a half byte of F ends the number, in either half. A
        // real with no end mark stops at the end of the DICT.
        while (!done && p < end) {
          const std::uint32_t b = view.data[p++];
          done = (b >> 4) == 0xF || (b & 0xF) == 0xF;
        }
        // The 0 holds the real's place as an operand.
        stack.push_back(0);
      } else if (b0 >= 32 && b0 <= 246) {
        // One byte covers -107 to 107: 32 is -107, 139 is 0, 246 is 107.
        stack.push_back(static_cast<double>(b0) - 139);
      } else if (b0 >= 247 && b0 <= 250) {
        // Two bytes go on from there, 108 to 1131: 247 0 is 108, and 250 255 is 3 * 256 + 255 +
        // 108 = 1131.
        stack.push_back((static_cast<double>(b0) - 247) * 256 + byte(p) + 108);
        ++p;
      } else if (b0 >= 251 && b0 <= 254) {
        // The mirror of the branch above: 251 0 is -108 and 254 255 is -1131.
        stack.push_back(-(static_cast<double>(b0) - 251) * 256 - byte(p) - 108);
        ++p;
      } else if (b0 <= 21) {
        int op = static_cast<int>(b0);
        // 12 is the escape to a second byte. Adding 1200 keeps these apart from the one-byte
        // operators, which end at 21: 12 30, the ROS operator that marks a CID-keyed font, becomes
        // 1230.
        if (b0 == 12) op = 1200 + static_cast<int>(byte(p++));
        // An operator follows its operands, so its offset is the last number pushed. With none it
        // counts as 0, the value the offsets start with.
        const long long top = stack.empty() ? 0 : to_offset(stack.back());
        if (op == 15) charset_off = top;
        if (op == 16) encoding_off = top;
        if (op == 17) charstrings_off = top;
        if (op == 1230) map.cid_keyed = true;
        stack.clear();
      }
      // 22-27, 31 and 255 are reserved and push nothing.
      if (view.error) break;
    }
  }

  // The CharStrings are required: their number is the glyph count that bounds every loop below.
  // Zero means the operator was absent, and refusing negative values makes the cast to an unsigned
  // position sound.
  if (charstrings_off <= 0) return map;
  std::vector<std::pair<std::size_t, std::size_t>> charstrings;
  read_cff_index(view, static_cast<std::size_t>(charstrings_off), &charstrings);
  // The flag also still carries an error met in the Top DICT, whose loop only breaks out.
  if (view.error || charstrings.empty()) return map;
  // The count comes from a two-byte field, so glyph numbers below it fit the 16 bits they are cast
  // to.
  const std::size_t count = charstrings.size();
  map.glyph_count = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);

  // charset
  if (charset_off == 0) {  // ISOAdobe
    // In this charset the SID equals the glyph number, up to 228 (zcaron). As in the other
    // charsets, glyph 0 is .notdef and gets no entry.
    for (std::size_t gid = 1; gid <= 228 && gid < count; ++gid) {
      map.add_charset_entry(view, static_cast<std::uint16_t>(gid), static_cast<std::uint32_t>(gid));
    }
    map.valid = true;
    return map;
  }
  if (charset_off < 0) return map;
  if (charset_off == 1 || charset_off == 2) {
    // 1 and 2 are the numbers of predefined charsets, not offsets. Glyphs past the end of the list
    // stay without a name.
    const std::vector<std::uint32_t>& sids = expert_charset_sids(charset_off == 2);
    for (std::size_t gid = 1; gid < count && gid <= sids.size(); ++gid)
      map.add_charset_entry(view, static_cast<std::uint16_t>(gid), sids[gid - 1]);
  } else {
    std::size_t p = static_cast<std::size_t>(charset_off);
    const std::uint32_t format = view.u8(p++);
    if (view.error) return map;
    if (format == 0) {
      // Format 0 lists one SID for each glyph from 1 on. The error is tested before the entry is
      // added, so the 0 of a failed read is not stored as a SID.
      for (std::size_t gid = 1; gid < count; ++gid) {
        const std::uint32_t sid = view.u16(p);
        p += 2;
        if (view.error) return map;
        map.add_charset_entry(view, static_cast<std::uint16_t>(gid), sid);
      }
    } else if (format == 1 || format == 2) {
      // Formats 1 and 2 hold runs of consecutive SIDs and differ only in the width of the run
      // length. The length leaves out the first, hence i <= left: first 34 and left 2 at glyph 1
      // give glyphs 1, 2, 3 the SIDs 34, 35, 36. Each run takes at least one glyph, so the loop
      // ends, and a run longer than the font is cut at its last glyph.
      std::size_t gid = 1;
      while (gid < count) {
        const std::uint32_t first = view.u16(p);
        p += 2;
        const std::uint32_t left = format == 1 ? view.u8(p) : view.u16(p);
        p += format == 1 ? 1 : 2;
        if (view.error) return map;
        for (std::uint32_t i = 0; i <= left && gid < count; ++i, ++gid) {
          map.add_charset_entry(view, static_cast<std::uint16_t>(gid), first + i);
        }
      }
    } else {
      return map;
    }
  }

  // Encoding: only name-keyed fonts with a custom one or the Expert one (the Standard one
  // is what the glyph names already give).
  if (!map.cid_keyed && encoding_off == 1) {
    // Code and name advance together, which is why the list needs its "-" places:
    // Hungarumlautsmall is code 34, "-" uses up 35 and dollaroldstyle is 36. Names the font lacks
    // leave their code unmapped.
    std::istringstream in(kExpertEncoding);
    std::string name;
    for (std::uint16_t code = 32; code < 256 && in >> name; ++code) {
      auto it = map.name_to_gid.find(name);
      if (it != map.name_to_gid.end()) map.code_to_gid.emplace(code, it->second);
    }
  }
  if (!map.cid_keyed && encoding_off > 1) {
    std::size_t p = static_cast<std::size_t>(encoding_off);
    const std::uint32_t format_byte = view.u8(p++);
    // The high bit only says that a supplement follows: 0x81 is format 1 with a supplement.
    const std::uint32_t format = format_byte & 0x7F;
    if (!view.error) {
      if (format == 0) {
        const std::uint32_t ncodes = view.u8(p++);
        // Code i belongs to glyph i + 1, as .notdef has no code. Codes beyond the last glyph are
        // still read, though not stored, so that `p` ends where the supplement starts.
        for (std::uint32_t i = 0; i < ncodes && !view.error; ++i) {
          const std::uint32_t code = view.u8(p++);
          if (!view.error && i + 1 < count) {
            map.code_to_gid.emplace(static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(i + 1));
          }
        }
      } else if (format == 1) {
        const std::uint32_t nranges = view.u8(p++);
        // Glyphs are numbered straight through all ranges: first 65 and left 25 at glyph 1 give
        // codes 65 to 90 to glyphs 1 to 26.
        std::size_t gid = 1;
        for (std::uint32_t r = 0; r < nranges && !view.error; ++r) {
          const std::uint32_t first = view.u8(p++);
          const std::uint32_t left = view.u8(p++);
          if (view.error) break;
          for (std::uint32_t i = 0; i <= left && gid < count; ++i, ++gid) {
            map.code_to_gid.emplace(static_cast<std::uint16_t>(first + i), static_cast<std::uint16_t>(gid));
          }
        }
      }
      // The supplement gives further codes to glyphs already encoded. Each three-byte record names
      // its glyph by SID, so the glyph is found through the charset's names, and the assignment
      // replaces what the code had before.
      if ((format_byte & 0x80) && !view.error) {
        const std::uint32_t nsups = view.u8(p++);
        for (std::uint32_t i = 0; i < nsups && !view.error; ++i) {
          const std::uint32_t code = view.u8(p);
          const std::uint32_t sid = view.u16(p + 1);
          p += 3;
          if (view.error) break;
          const std::string name = cff_string(view, sid);
          if (name.empty()) continue;
          auto it = map.name_to_gid.find(name);
          if (it != map.name_to_gid.end()) map.code_to_gid[static_cast<std::uint16_t>(code)] = it->second;
        }
      }
    }
  }
  // An Encoding cut short makes the map invalid even though the charset was read whole.
  map.valid = !view.error;
  return map;
}
}  // namespace

// Sorting here rather than in read_glyph_map covers all of its returns, the early ones included,
// so the CID table can be searched whatever the order of the charset.
CffGlyphMap read_cff_glyph_map(const void* data, std::size_t size) {
  CffGlyphMap map = read_glyph_map(data, size);
  map.cid_to_gid.finish();
  return map;
}

}  // namespace pdft
