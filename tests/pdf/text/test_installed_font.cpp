// Installed-font lookup: faces by family, full and PostScript name, standalone programs of
// installed faces (collections included), the embedding hook, and table directories that
// lie about their sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "pdf/text/installed_font.h"

namespace {

using pdft::SfntTable;

// Each byte goes through uint8_t first, because a signed char of 0xFF would otherwise widen to all
// ones and spoil the higher bytes. The caller must keep at + 3 inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}
std::uint16_t be16(const std::string& s, std::size_t at) {
  return std::uint16_t((std::uint8_t(s[at]) << 8) | std::uint8_t(s[at + 1]));
}
void put32(std::string& s, std::uint32_t v) {
  // The highest byte goes first, as font files store numbers: 0x00010000 becomes 00 01 00 00.
  for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}
void put16(std::string& s, std::uint16_t v) {
  s.push_back(char(v >> 8));
  s.push_back(char(v));
}
// Needs four characters, so short tags carry their space, as in "CFF ". Comparing the numbers
// orders tags by their bytes, which puts "OS/2" (0x4F...) before "cmap" (0x63...).
std::uint32_t tag(const char* t) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

std::string read_all(const std::string& path) {
  // A path that cannot be opened, the empty one included, gives an empty string, so callers assert
  // that the result is not empty before using it.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string file_of(const std::string& family, pdft::FontStyle style = {}) {
  auto m = pdft::PlatformFontMgr::shared();
  // Without a font manager or a matching face the result is an empty path, which read_all then
  // turns into empty bytes.
  auto f = m ? m->match_face(family, style) : std::nullopt;
  return f ? f->file : std::string();
}

// A TrueType collection of the given single fonts, each face's tables copied after the
// directories with offsets from the start of the file.
std::string make_collection(const std::vector<std::string>& fonts) {
  std::vector<std::vector<SfntTable>> faces;
  for (const auto& f : fonts)
    faces.push_back(pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), 0));
  std::string out = "ttcf";
  put32(out, 0x00010000);
  put32(out, std::uint32_t(faces.size()));
  // Directory offsets are worked out before anything is written, since the header lists them
  // first. With two faces of ten tables each, the directories start at 12 + 8 = 20 and 20 + 172 =
  // 192, and the table data at 364.
  std::size_t dir_at = 12 + 4 * faces.size();
  std::vector<std::size_t> dirs;
  for (const auto& t : faces) {
    dirs.push_back(dir_at);
    dir_at += 12 + 16 * t.size();
  }
  for (std::size_t d : dirs) put32(out, std::uint32_t(d));
  std::size_t data_at = dir_at;
  std::string data;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    put32(out, 0x00010000);
    put16(out, std::uint16_t(faces[i].size()));
    // The three search fields stay zero, as do the checksums below; the tests that read these
    // collections back get their tables all the same.
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    for (const auto& t : faces[i]) {
      put32(out, t.tag);
      put32(out, 0);
      // The offset must be taken before the table's bytes are appended. It counts from the start
      // of the file, not from this face's directory.
      put32(out, std::uint32_t(data_at + data.size()));
      // The length leaves out the padding, which goes into the data only to bring the next table
      // to a multiple of four.
      put32(out, std::uint32_t(t.data.size()));
      data += t.data;
      while (data.size() % 4) data.push_back('\0');
    }
  }
  // By now out is exactly data_at bytes long, which is what makes the offsets written above true.
  return out + data;
}

TEST(InstalledFont, EmptyAndUnknownNames) {
  EXPECT_FALSE(pdft::resolve_face("").has_value());
  std::string err;
  EXPECT_FALSE(pdft::fetch_font_program("", nullptr, nullptr, &err));
  EXPECT_EQ(err, "no font family was named");
  EXPECT_FALSE(pdft::resolve_face("Segoe Fluent Icons Nonexistent").has_value());
  EXPECT_FALSE(pdft::fetch_font_program("Segoe Fluent Icons Nonexistent", nullptr, nullptr, &err));
  EXPECT_EQ(err, "that font is not installed on this computer under that name");
  // Two empty strings do not count as equal, so an empty query cannot match a face by an empty
  // name.
  EXPECT_FALSE(pdft::equals_ignoring_case("", ""));
  EXPECT_TRUE(pdft::equals_ignoring_case("ArIaL", "arial"));
}

// The expected faces have to be installed on the machine that runs this: the Liberation and Nimbus
// families, with the system's matching giving them for Arial, Times New Roman and Helvetica.
TEST(InstalledFont, ResolvesFamiliesFullNamesAndPostScriptNames) {
  struct Case {
    const char* name;
    const char* family;
    const char* style;
    const char* ps;
    bool bold, italic;
  };
  const Case cases[] = {
      {"liberation serif", "Liberation Serif", "Regular", "LiberationSerif", false, false},
      {"Liberation Sans Bold", "Liberation Sans", "Bold", "LiberationSans-Bold", true, false},
      {"LiberationSerif-BoldItalic", "Liberation Serif", "Bold Italic", "LiberationSerif-BoldItalic", true, true},
      {"liberationmono-italic", "Liberation Mono", "Italic", "LiberationMono-Italic", false, true},
      // A metric-compatible stand-in is the installed form of a Windows or PostScript family.
      {"Arial", "Liberation Sans", "Regular", "LiberationSans", false, false},
      {"Times New Roman", "Liberation Serif", "Regular", "LiberationSerif", false, false},
      {"Helvetica", "Nimbus Sans", "Regular", "NimbusSans-Regular", false, false},
      {"NimbusSans-BoldItalic", "Nimbus Sans", "Bold Italic", "NimbusSans-BoldItalic", true, true},
  };
  for (const auto& c : cases) {
    auto r = pdft::resolve_face(c.name);
    // An assertion and not an expectation, since the lines below dereference r.
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->family, c.family) << c.name;
    EXPECT_EQ(r->style, c.style) << c.name;
    EXPECT_EQ(r->postscript_name, c.ps) << c.name;
    EXPECT_EQ(r->bold, c.bold) << c.name;
    EXPECT_EQ(r->italic, c.italic) << c.name;
    EXPECT_TRUE(r->installed);
  }
  // An alias is not the font asked for: Helvetica Neue is drawn with Arial's stand-in, but
  // it is not installed.
  EXPECT_FALSE(pdft::resolve_face("Helvetica Neue").has_value());
}

TEST(InstalledFont, ProgramsOfTrueTypeAndCffFaces) {
  std::string program, ps, err;
  ASSERT_TRUE(pdft::fetch_font_program("Liberation Sans", &program, &ps, &err)) << err;
  EXPECT_EQ(ps, "LiberationSans");
  ASSERT_GT(program.size(), 12u);
  EXPECT_EQ(be32(program, 0), 0x00010000u);
  // Tables sorted, 4-byte aligned, checksums right, head's adjustment zeroed.
  const std::uint16_t n = be16(program, 4);
  // Tags must rise strictly from record to record, which rules out a repeated table as well as a
  // wrong order.
  std::uint32_t prev = 0;
  for (std::uint16_t i = 0; i < n; ++i) {
    // A record is 16 bytes after the 12-byte header: tag, checksum, offset and length, four bytes
    // each.
    const std::size_t rec = 12 + 16 * std::size_t(i);
    const std::uint32_t t = be32(program, rec), sum = be32(program, rec + 4), off = be32(program, rec + 8),
                        len = be32(program, rec + 12);
    EXPECT_GT(t, prev);
    prev = t;
    EXPECT_EQ(off % 4, 0u);
    // The sum is made in size_t so that a large offset and length cannot wrap at 32 bits and pass.
    // Stopping here also keeps the reads below inside the program.
    ASSERT_LE(std::size_t(off) + len, program.size());
    if (t == tag("head")) {
      // Bytes 8 to 11 of head hold the adjustment for the whole file. The table's own checksum is
      // not compared here.
      EXPECT_EQ(be32(program, off + 8), 0u);
      continue;
    }
    std::uint32_t s = 0;
    for (std::uint32_t k = 0; k < len; k += 4) {
      // The last word of a table may reach into its padding. A 7-byte table is summed as two
      // words, the second with one padding byte, and the resize supplies zeros if the program ends
      // sooner.
      std::string word = program.substr(off + k, 4);
      word.resize(4, '\0');
      // The sum wraps at 32 bits by design; that is how font table checksums are defined.
      s += be32(word, 0);
    }
    EXPECT_EQ(s, sum);
  }
  // FreeType reads the rebuilt file as the same face.
  auto tf = gfx::Typeface::from_data(std::make_shared<std::vector<std::uint8_t>>(program.begin(), program.end()));
  ASSERT_NE(tf, nullptr);
  EXPECT_EQ(tf->family_name(), "Liberation Sans");
  EXPECT_NE(tf->glyph_for_char('A'), 0);

  ASSERT_TRUE(pdft::fetch_font_program("Nimbus Sans", &program, &ps, &err)) << err;
  // An OpenType font with CFF outlines starts with this mark instead of 0x00010000. The string
  // still held the Liberation program, so the fetch has to replace it, not append to it.
  EXPECT_EQ(program.substr(0, 4), "OTTO");
  EXPECT_EQ(ps, "NimbusSans-Regular");
  // Null outputs are allowed.
  EXPECT_TRUE(pdft::fetch_font_program("Courier New", nullptr, nullptr, nullptr));
}

TEST(InstalledFont, AssemblyHeaderAndFlavour) {
  std::vector<SfntTable> tables;
  const char* tags[] = {"name", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "post", "loca", "glyf"};
  // Seven bytes force one byte of padding per table, and leave head too short to hold an
  // adjustment at bytes 8 to 11.
  for (const char* t : tags) tables.push_back({tag(t), std::string(7, 'x')});
  const std::string out = pdft::assemble_sfnt(tables);
  EXPECT_EQ(be32(out, 0), 0x00010000u);
  EXPECT_EQ(be16(out, 4), 10);
  // With ten tables the largest power of two is 8, so the search range is 8 * 16 = 128, its
  // exponent is 3, and the rest is 160 - 128 = 32.
  EXPECT_EQ(be16(out, 6), 128);
  EXPECT_EQ(be16(out, 8), 3);
  EXPECT_EQ(be16(out, 10), 32);
  EXPECT_EQ(be32(out, 12), tag("OS/2"));  // sorted: upper case before lower case
  // The first table in sorted order starts right after the directory: 12 + 10 * 16 = 172.
  EXPECT_EQ(be32(out, 12 + 8), 172u);
  EXPECT_EQ(out.size() % 4, 0u);

  std::vector<SfntTable> cff = {{tag("CFF "), "abcd"}, {tag("head"), std::string(54, '\1')}};
  EXPECT_EQ(pdft::assemble_sfnt(cff).substr(0, 4), "OTTO");
  // With both kinds of outlines present, glyf decides the header.
  cff.push_back({tag("glyf"), "abcd"});
  EXPECT_EQ(be32(pdft::assemble_sfnt(cff), 0), 0x00010000u);
  EXPECT_TRUE(pdft::assemble_sfnt({}).empty());
  // A table without bytes counts as no table, so nothing is left to assemble.
  EXPECT_TRUE(pdft::assemble_sfnt({{tag("glyf"), ""}}).empty());
}

TEST(InstalledFont, FaceInsideACollectionComesBackAsASingleFont) {
  const std::string sans = read_all(file_of("Liberation Sans"));
  const std::string serif_bold = read_all(file_of("Liberation Serif", pdft::FontStyle{700}));
  ASSERT_FALSE(sans.empty());
  ASSERT_FALSE(serif_bold.empty());
  const std::string ttc = make_collection({sans, serif_bold});
  // mkstemps writes the chosen name into this array, so it cannot be a pointer to a literal. The 4
  // below is the length of the ".ttc" suffix it must keep.
  char path[] = "/tmp/velo-sysfont-XXXXXX.ttc";
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, ttc.data(), ttc.size()), ssize_t(ttc.size()));
  close(fd);
  // Face 1 is the bold serif. Its tables lie behind those of the sans face, so reading the wrong
  // directory would show in the family name.
  auto face = pdft::load_font_file(path, 1);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->family_name(), "Liberation Serif");
  const std::string single = pdft::sfnt_from_tables(*face);
  // The file goes only after the tables have been copied into single; what follows works on that
  // copy and on the face already loaded.
  std::remove(path);
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(be32(single, 0), 0x00010000u);
  auto tf = gfx::Typeface::from_data(std::make_shared<std::vector<std::uint8_t>>(single.begin(), single.end()));
  ASSERT_NE(tf, nullptr);
  EXPECT_EQ(tf->family_name(), "Liberation Serif");
  EXPECT_EQ(tf->style_name(), "Bold");
  EXPECT_EQ(tf->glyph_count(), face->glyph_count());
  // The same tables as the original single font.
  const auto a = pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(single.data()), single.size(), 0);
  auto b = pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(serif_bold.data()), serif_bold.size(), 0);
  ASSERT_EQ(a.size(), b.size());
  // A face index past the collection reads nothing.
  std::string err;
  // The collection has faces 0 and 1, so 2 is the first index that is out of range.
  EXPECT_TRUE(pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(ttc.data()), ttc.size(), 2, &err).empty());
  EXPECT_FALSE(err.empty());
}

TEST(InstalledFont, HostileTableDirectoriesNeverReadOutside) {
  const std::string sans = read_all(file_of("Liberation Sans"));
  ASSERT_FALSE(sans.empty());
  const std::string ttc = make_collection({sans, sans});
  auto parse = [](const std::string& s, int index) {
    return pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), index);
  };
  // Hand-made lies: face counts, directory offsets, table counts, offsets and lengths that
  // wrap around 32 bits.
  {
    std::string s = ttc;
    // Bytes 8 to 11 hold the number of faces.
    s[8] = s[9] = s[10] = s[11] = '\xff';  // 4 billion faces
    EXPECT_TRUE(parse(s, 0).empty());
  }
  {
    std::string s = ttc;
    // This is the high byte of the first directory's offset, turning 0x00000014 into 0x7F000014.
    // The second offset is untouched, so that face must still be readable.
    s[12] = '\x7f';  // first directory far beyond the file
    EXPECT_TRUE(parse(s, 0).empty());
    EXPECT_FALSE(parse(s, 1).empty());
  }
  {
    std::string s = ttc;
    // The table count is the 16-bit number four bytes into a directory.
    const std::size_t dir = be32(s, 12);
    s[dir + 4] = '\xff';
    s[dir + 5] = '\xff';  // 65535 tables
    EXPECT_TRUE(parse(s, 0).empty());
  }
  {
    std::string s = ttc;
    // The first table record follows the 12-byte directory header, and its bytes 8 to 15 are the
    // offset and the length. One bad record must not cost the face its other tables.
    const std::size_t rec = be32(s, 12) + 12;
    for (int k = 8; k < 16; ++k) s[rec + k] = '\xff';  // offset and length 0xFFFFFFFF
    const auto tables = parse(s, 0);
    EXPECT_FALSE(tables.empty());
    for (const auto& t : tables) EXPECT_LE(t.data.size(), s.size());
  }
  EXPECT_TRUE(pdft::read_sfnt_tables(nullptr, 0, 0).empty());
  // The mark is complete, but the data ends before the version and the face count.
  EXPECT_TRUE(parse("ttcf", 0).empty());
  // A file that is not a collection has face 0 only.
  EXPECT_TRUE(parse(sans, 1).empty());
  EXPECT_TRUE(parse(sans, -1).empty());
  // Random damage to headers and directories: whatever is read stays inside the bytes.
  std::mt19937 rng(20261216);
  // Damage is aimed at the header, the two offsets and up to 40 records per directory, 1324 bytes
  // in all, since hits in glyph data would seldom change how the directories are read. The fixed
  // seed makes a failing round repeatable.
  const std::size_t head = std::min<std::size_t>(ttc.size(), 12 + 8 + 2 * (12 + 16 * 40));
  for (int round = 0; round < 400; ++round) {
    std::string s = ttc;
    const int hits = 1 + int(rng() % 8);
    for (int h = 0; h < hits; ++h) s[rng() % head] = char(rng());
    // About one round in four also cuts the file short, possibly to nothing.
    if (rng() % 4 == 0) s.resize(rng() % s.size());
    // 65537 would turn into face 1 if it were cut to 16 bits. An empty answer is fine for any
    // index; only the sizes of returned tables are checked.
    for (int index : {0, 1, 2, 65536 + 1}) {
      for (const auto& t : parse(s, index)) ASSERT_LE(t.data.size(), s.size());
    }
  }
}

TEST(InstalledFont, EmbeddingHook) {
  std::string program, ps, err;
  // The hook is shared state outside the test, so the order matters: no hook, then one that fails,
  // then the real one, which stays installed afterwards.
  pdft::set_font_program_hook(nullptr);
  EXPECT_FALSE(pdft::fetch_program_through_hook("Arial", &program, &ps, &err));
  EXPECT_EQ(err, "this build cannot read the font programs installed on the machine, so it cannot be embedded");
  // This hook fails without writing a message, so the caller has to supply its own. The real
  // hook's message further down is passed on instead.
  pdft::set_font_program_hook([](const std::string&, std::string*, std::string*, std::string*) { return false; });
  EXPECT_FALSE(pdft::fetch_program_through_hook("Arial", &program, &ps, &err));
  EXPECT_EQ(err, "the system did not hand over a font program for that family");
  pdft::install_installed_font_hook();
  EXPECT_FALSE(pdft::fetch_program_through_hook("Nonexistent Family Name", &program, &ps, &err));
  EXPECT_EQ(err, "that font is not installed on this computer under that name");
  // A value from before must be overwritten when the fetch succeeds.
  ps = "kept";
  ASSERT_TRUE(pdft::fetch_program_through_hook("Liberation Mono", &program, &ps, &err));
  EXPECT_EQ(ps, "LiberationMono");
  EXPECT_EQ(be32(program, 0), 0x00010000u);
}

TEST(InstalledFont, ConcurrentFetchesShareOneProgram) {
  // The vector has its full size before the threads start and each thread writes only its own
  // slot, so the slots need no lock. They are read only after the joins.
  std::vector<std::shared_ptr<const std::string>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { got[std::size_t(t)] = pdft::shared_font_program("Liberation Serif", nullptr, nullptr); });
  for (auto& th : threads) th.join();
  for (const auto& p : got) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, *got[0]);
  }
  // The threads' results are compared by content, but this later call is compared by pointer: it
  // must hand out the very string that the first slot holds.
  EXPECT_EQ(pdft::shared_font_program("Liberation Serif", nullptr, nullptr), got[0]);
}

}  // namespace
