/*
 * Finds an installed font by name and rebuilds its tables into a standalone font program. A name
 * is tried first as a family, then in an index of full and PostScript names built once per
 * process. The face found is keyed by file and face index in a bounded cache; on a miss its bytes
 * are split into tables and written out again as a single sfnt. The embedding side comes in
 * through a replaceable hook, which is copied out under its lock and run after the lock is
 * released. The cache and the hook are process-wide and each has its own lock.
 */
#include "pdf/text/installed_font.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "pdf/text/sysfont_limits.h"

namespace pdft {

namespace {

constexpr const char* kNoFamily = "no font family was named";
constexpr const char* kNotInstalled = "that font is not installed on this computer under that name";
constexpr const char* kNoTables = "the system would not hand over that font's program (the face has no readable tables)";
constexpr const char* kNoHook = "this build cannot read the font programs installed on the machine, so it cannot be embedded";
constexpr const char* kHookFailed = "the system did not hand over a font program for that family";

// The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its
// behaviour is undefined.
std::string lower_c(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

void put32(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = char(v >> 24);
  out[at + 1] = char(v >> 16);
  out[at + 2] = char(v >> 8);
  out[at + 3] = char(v);
}

// The array length of 5 admits only four characters plus the terminator, so a tag of the wrong
// length does not compile; "CFF " needs its trailing space. "OTTO" gives 0x4F54544F.
constexpr std::uint32_t tag_of(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// The first answer is kept for the process, a null one included, so callers test for null.
std::shared_ptr<PlatformFontMgr> font_mgr() {
  static const std::shared_ptr<PlatformFontMgr> mgr = PlatformFontMgr::shared();
  return mgr;
}

// Fills `out` from a style-set entry and its typeface.
void fill_face(InstalledFace& out, const FaceInfo& info, gfx::TypefacePtr tf) {
  out.face = std::move(tf);
  out.info = info;
  out.family = info.family;
  out.style = info.style_name;
  out.postscript_name = info.postscript_name.empty() ? typeface_postscript_name(*out.face) : info.postscript_name;
}

bool find_face(const std::string& name, InstalledFace& out) {
  return find_family_face(name, out) || find_named_face(name, out);
}

// -- Program cache: (file, face index) -> assembled program, most recently used first.
struct ProgramCache {
  struct Entry {
    std::string key;
    std::shared_ptr<const std::string> program;
  };
  std::mutex mutex;
  std::list<Entry> lru;
  // Holds one iterator per node of lru. List iterators stay valid while other nodes come and go,
  // so an entry here changes only when its own node is added or evicted.
  std::unordered_map<std::string, std::list<Entry>::iterator> index;
  std::size_t bytes = 0;

  std::shared_ptr<const std::string> find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(key);
    if (it == index.end()) return nullptr;
    lru.splice(lru.begin(), lru, it->second);
    return it->second->program;
  }
  // The program is built outside the lock, so two threads may both miss and build the same face.
  // The first to arrive is kept and the later one is handed that copy.
  std::shared_ptr<const std::string> store(const std::string& key, std::shared_ptr<const std::string> p) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(key);
    if (it != index.end()) return it->second->program;
    lru.push_front(Entry{key, p});
    index.emplace(key, lru.begin());
    bytes += p->size();
    // The newest entry is never evicted, so a program larger than the whole byte limit still stays
    // as the only one. Callers holding an evicted program keep it alive through their own pointer.
    while (lru.size() > 1 && (lru.size() > limits::kMaxCachedPrograms || bytes > limits::kMaxCachedProgramBytes)) {
      bytes -= lru.back().program->size();
      // The index entry goes first because its key is read from the node that pop_back destroys.
      index.erase(lru.back().key);
      lru.pop_back();
    }
    return p;
  }
};

// Allocated once and not deleted, so it can still be used by code running during static
// destruction.
ProgramCache& program_cache() {
  static ProgramCache* cache = new ProgramCache();
  return *cache;
}

struct HookSlot {
  std::shared_mutex mutex;
  FontProgramHook hook;
};
HookSlot& hook_slot() {
  static HookSlot* slot = new HookSlot();
  return *slot;
}

}  // namespace

bool equals_ignoring_case(const std::string& a, const std::string& b) {
  if (a.empty()) return false;
  return lower_c(a) == lower_c(b);
}

bool find_family_face(const std::string& name, InstalledFace& out) {
  auto mgr = font_mgr();
  if (!mgr || name.empty()) return false;
  StyleSetPtr set = mgr->match_family(name);
  if (!set || set->count() == 0) return false;
  int index = set->match_index(FontStyle::normal());
  gfx::TypefacePtr tf = set->create_typeface(index);
  bool from_match = true;
  if (!tf) {
    index = 0;
    tf = set->create_typeface(0);
    from_match = false;
  }
  if (!tf) return false;
  const FaceInfo* info = set->entry(index);
  // The manager's answer for a name it does not have (an alias or a fallback) is not the
  // font the caller asked for; a metric-compatible stand-in installed in its place is.
  if (!equals_ignoring_case(info->family, name) && !mgr->family_satisfies(name, info->family)) return false;
  FaceInfo described = *info;
  if (from_match) {
    // The style name of the first entry with this face's style.
    described.style_name.clear();
    // If entries 0 "Book" and 2 "Regular" have equal styles and entry 2 was opened, the face is
    // described as "Book" while its file and index stay those of entry 2.
    for (int i = 0; i < set->count(); ++i) {
      if (set->entry(i)->style == info->style) {
        described.style_name = set->entry(i)->style_name;
        break;
      }
    }
  }
  fill_face(out, described, std::move(tf));
  return true;
}

// The static initialiser runs once under the language's own guard and the result is not rebuilt,
// so a font installed later is not found through it. Without a font manager an empty index is
// kept.
const FaceNameIndex& build_face_name_index() {
  static const FaceNameIndex* index = [] {
    auto* idx = new FaceNameIndex();
    auto mgr = font_mgr();
    if (!mgr) return idx;
    for (int i = 0; i < mgr->count_families(); ++i) {
      const std::string family = mgr->family_name(i);
      StyleSetPtr set = mgr->create_style_set(i);
      if (!set) continue;
      for (int j = 0; j < set->count(); ++j) {
        // fontconfig has already read every face's names; the files are opened only when a
        // lookup lands on them.
        const FaceInfo* f = set->entry(j);
        // emplace leaves an existing key alone, so of two faces with the same name the one listed
        // first by the manager is found.
        if (!f->postscript_name.empty()) idx->emplace(lower_c(f->postscript_name), FaceNameEntry{family, j});
        std::string full = family;
        // "Regular" is left off, so family "Foo" gives "foo" for its regular face and "foo bold"
        // for its bold one.
        if (!f->style_name.empty() && !equals_ignoring_case(f->style_name, "Regular")) full += " " + f->style_name;
        idx->emplace(lower_c(full), FaceNameEntry{family, j});
      }
    }
    return idx;
  }();
  return *index;
}

bool find_named_face(const std::string& name, InstalledFace& out) {
  auto mgr = font_mgr();
  if (!mgr || name.empty()) return false;
  const FaceNameIndex& idx = build_face_name_index();
  auto it = idx.find(lower_c(name));
  if (it == idx.end()) return false;
  StyleSetPtr set = mgr->match_family(it->second.family);
  // The set is fetched anew by family name, so the stored index is checked against its size before
  // use.
  if (!set || it->second.index >= set->count()) return false;
  gfx::TypefacePtr tf = set->create_typeface(it->second.index);
  if (!tf) return false;
  fill_face(out, *set->entry(it->second.index), std::move(tf));
  return true;
}

std::optional<ResolvedFace> resolve_face(const std::string& name) {
  if (name.empty()) return std::nullopt;
  InstalledFace face;
  if (!find_face(name, face)) return std::nullopt;
  ResolvedFace r;
  r.family = face.family;
  r.style = face.style.empty() ? "Regular" : face.style;
  r.postscript_name = face.postscript_name.empty() ? name : face.postscript_name;
  const FontStyle s = typeface_style(*face.face);
  r.bold = s.weight >= 600;
  r.italic = s.slant != FontStyle::Slant::Upright;
  r.installed = true;
  return r;
}

// postscript_name is written only on success and error only on failure. Names that lead to the
// same file and face share one cache entry.
std::shared_ptr<const std::string> shared_font_program(const std::string& family, std::string* postscript_name,
                                                       std::string* error) {
  auto fail = [&](const char* why) -> std::shared_ptr<const std::string> {
    if (error) *error = why;
    return nullptr;
  };
  if (family.empty()) return fail(kNoFamily);
  InstalledFace face;
  if (!find_face(family, face)) return fail(kNotInstalled);
  std::string key = face.info.file;
  // The separator cannot occur in a path, so the file "a1" with face 2 and the file "a" with face
  // 12 get different keys.
  key.push_back('\0');
  key += std::to_string(face.info.index);
  ProgramCache& cache = program_cache();
  std::shared_ptr<const std::string> program = cache.find(key);
  if (!program) {
    std::string built = sfnt_from_tables(*face.face);
    if (built.empty()) return fail(kNoTables);
    program = cache.store(key, std::make_shared<const std::string>(std::move(built)));
  }
  if (postscript_name) *postscript_name = face.postscript_name;
  return program;
}

bool fetch_font_program(const std::string& family, std::string* program, std::string* postscript_name,
                        std::string* error) {
  auto shared = shared_font_program(family, postscript_name, error);
  if (!shared) return false;
  if (program) *program = *shared;
  return true;
}

void set_font_program_hook(FontProgramHook hook) {
  HookSlot& slot = hook_slot();
  std::unique_lock<std::shared_mutex> lock(slot.mutex);
  slot.hook = std::move(hook);
}

void install_installed_font_hook() {
  set_font_program_hook([](const std::string& family, std::string* program, std::string* ps, std::string* error) {
    return fetch_font_program(family, program, ps, error);
  });
}

bool fetch_program_through_hook(const std::string& family, std::string* program, std::string* postscript_name,
                                std::string* error) {
  // The copy keeps a running hook usable even when another thread replaces the slot in the
  // meantime.
  FontProgramHook hook;
  {
    HookSlot& slot = hook_slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    hook = slot.hook;  // called outside the lock: it reads files
  }
  if (!hook) {
    if (error) *error = kNoHook;
    return false;
  }
  // Locals stand in for the caller's pointers, so the hook gets non-null ones, and a failed hook
  // leaves the caller's program as it was.
  std::string got, ps, why;
  if (!hook(family, &got, &ps, &why)) {
    if (error) *error = why.empty() ? kHookFailed : why;
    return false;
  }
  if (program) *program = std::move(got);
  if (postscript_name && !ps.empty()) *postscript_name = ps;
  return true;
}

std::vector<SfntTable> read_sfnt_tables(const std::uint8_t* data, std::size_t size, int face_index,
                                        std::string* error) {
  std::vector<SfntTable> out;
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return std::vector<SfntTable>{};
  };
  if (!data || size < 12) return fail("too short for an sfnt header");
  if (face_index < 0) return fail("negative face index");
  const std::uint32_t sub = std::uint32_t(face_index) & 0xFFFF;
  std::size_t dir = 0;
  if (be32(data) == tag_of("ttcf")) {
    const std::uint32_t faces = be32(data + 8);
    if (faces == 0 || faces > limits::kMaxCollectionFaces) return fail("collection lists no usable face count");
    if (sub >= faces) return fail("face index beyond the collection");
    if (12 + std::size_t(faces) * 4 > size) return fail("collection offsets leave the file");
    dir = be32(data + 12 + std::size_t(sub) * 4);
  } else if (sub != 0) {
    return fail("face index beyond a single font");
  }
  // dir is compared first, since size - dir would wrap around for an offset beyond the end.
  if (dir > size || size - dir < 12) return fail("table directory leaves the file");
  const std::uint32_t version = be32(data + dir);
  if (version != 0x00010000 && version != tag_of("OTTO") && version != tag_of("true") && version != tag_of("typ1"))
    return fail("not an sfnt font");
  const std::uint32_t count = be16(data + dir + 4);
  if (count > limits::kMaxSfntTables) return fail("too many tables");
  // With 172 bytes from the directory on, 160 remain after the header, so at most 10 records are
  // accepted.
  if ((size - dir - 12) / 16 < count) return fail("table directory leaves the file");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* rec = data + dir + 12 + std::size_t(i) * 16;
    const std::uint32_t tag = be32(rec);
    const std::uint32_t offset = be32(rec + 8);
    const std::uint32_t length = be32(rec + 12);
    // Offsets count from the start of the file, not from the directory, which is what lets faces
    // of a collection share tables.
    if (length == 0 || offset > size || length > size - offset) continue;
    if (std::any_of(out.begin(), out.end(), [&](const SfntTable& t) { return t.tag == tag; })) continue;
    out.push_back(SfntTable{tag, std::string(reinterpret_cast<const char*>(data + offset), length)});
  }
  if (out.empty() && error) *error = "no readable table";
  return out;
}

// Takes the tables by value, so filtering and sorting leave the caller's list alone. The directory
// is laid out first and filled in as each table is appended.
std::string assemble_sfnt(std::vector<SfntTable> tables) {
  tables.erase(std::remove_if(tables.begin(), tables.end(), [](const SfntTable& t) { return t.data.empty(); }),
               tables.end());
  if (tables.empty() || tables.size() > 0xFFFF) return {};
  std::stable_sort(tables.begin(), tables.end(), [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
  bool has_cff = false, has_glyf = false;
  for (const auto& t : tables) {
    has_cff |= t.tag == tag_of("CFF ");
    has_glyf |= t.tag == tag_of("glyf");
  }
  const std::uint32_t n = std::uint32_t(tables.size());
  // Finds the largest power of two not above n. With 10 tables pow2 is 8 and log2 is 3, so
  // search_range is 128 and range_shift is 160 - 128 = 32.
  std::uint32_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 *= 2;
    ++log2;
  }
  const std::uint32_t search_range = 16 * pow2;
  std::string out(12 + 16 * std::size_t(n), '\0');
  put32(out, 0, has_cff && !has_glyf ? tag_of("OTTO") : 0x00010000u);
  out[4] = char(n >> 8);
  out[5] = char(n);
  out[6] = char(search_range >> 8);
  out[7] = char(search_range);
  out[8] = char(log2 >> 8);
  out[9] = char(log2);
  const std::uint32_t range_shift = 16 * n - search_range;
  out[10] = char(range_shift >> 8);
  out[11] = char(range_shift);
  std::size_t head_offset = 0;
  bool has_head = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const SfntTable& t = tables[i];
    std::uint32_t sum = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(t.data.data());
    std::size_t k = 0;
    // The sum wraps modulo 2^32. A tail of one to three bytes is read as a word padded with zeros
    // on the right, so 6 bytes add one full word and one whose last two bytes are zero.
    for (; k + 4 <= t.data.size(); k += 4) sum += be32(p + k);
    if (k < t.data.size()) {
      std::uint8_t last[4] = {0, 0, 0, 0};
      std::copy(p + k, p + t.data.size(), last);
      sum += be32(last);
    }
    const std::size_t rec = 12 + 16 * std::size_t(i);
    put32(out, rec, t.tag);
    put32(out, rec + 4, sum);
    // The table is appended below, so the present size is its offset. The length is recorded
    // without the padding.
    put32(out, rec + 8, std::uint32_t(out.size()));
    put32(out, rec + 12, std::uint32_t(t.data.size()));
    if (t.tag == tag_of("head")) {
      has_head = true;
      head_offset = out.size();
    }
    out += t.data;
    while (out.size() % 4) out.push_back('\0');
  }
  if (has_head && out.size() >= head_offset + 12) put32(out, head_offset + 8, 0);
  return out;
}

std::string sfnt_from_tables(const gfx::Typeface& face) {
  const auto& bytes = face.bytes();
  if (!bytes || bytes->empty()) return {};
  return assemble_sfnt(read_sfnt_tables(bytes->data(), bytes->size(), face.face_index()));
}

}  // namespace pdft
