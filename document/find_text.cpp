#include "document/find_text.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

#include "document/document.h"
#include "foundation/allocator.h"
#include "foundation/threads.h"
#include "pdf/text/page_text.h"
#include "pdf/text/text_font.h"

namespace velo {

std::uint32_t find_fold(std::uint32_t c) {
  if (c >= 0x41 && c <= 0x5A) return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

std::vector<std::uint32_t> find_decode_utf8(const std::string& text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    std::uint32_t c = b;
    if (b < 0x80) {
      more = 0;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3;
      c = b & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (b >= 0x80 && i + more >= n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    for (std::size_t k = 1; k <= more; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += more + 1;
  }
  return out;
}

namespace {

constexpr int kSteppingAsideBuilds = 3;

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | ((c >> 18) & 0x07));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Appends `c`, or the letters of a Latin ligature U+FB00-U+FB06 as compatibility decomposition
// (NFKC) spells them: a font without /ToUnicode reads its ffi glyph as U+FB03, and the word
// typed with letters must find it.
void append_searchable(std::vector<std::uint32_t>& out, std::uint32_t c) {
  static const char* const kLetters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (c < 0xFB00 || c > 0xFB06) {
    out.push_back(c);
    return;
  }
  for (const char* l = kLetters[c - 0xFB00]; *l; ++l) out.push_back(std::uint32_t(*l));
}

bool is_white(std::uint32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_hyphen(std::uint32_t c) { return c == '-' || c == 0x2010 || c == 0xAD; }

// Letters of the scripts written without spaces between words (CJK ideographs, kana, their
// punctuation and full-width forms): a line may break between any two of them, and the break
// is no space.
bool unspaced(std::uint32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// The text a find compares: ligatures spelt out, and every run of white space one space, so that
// a phrase typed with single spaces finds it however the page spaced or broke its words.
struct SearchText {
  std::vector<std::uint32_t> text;
  std::vector<std::int64_t> owner;  // per code point: its glyph, or -1 for a break between glyphs

  void push(std::uint32_t c, std::int64_t glyph) {
    if (is_white(c)) {
      if (!text.empty() && text.back() == ' ') return;
      c = ' ';
    }
    append_searchable(text, c);
    owner.resize(text.size(), glyph);
  }
};

std::vector<std::uint32_t> searchable(const std::vector<std::uint32_t>& cps) {
  SearchText s;
  for (std::uint32_t c : cps) s.push(c, 0);
  return std::move(s.text);
}

// The page's text as its page text reads it (the same word breaks and line feeds), with a line
// feed read as a space (none beside Japanese or Chinese) and a word hyphenated at a line's end
// joined, as pdftotext reads it;
// `starts` gets each glyph's first position and the total length last.
SearchText page_search_text(const PageTextModel& model, std::vector<std::size_t>& starts) {
  SearchText s;
  starts.reserve(model.glyphs.size() + 1);
  for (std::size_t g = 0; g < model.glyphs.size(); ++g) {
    const std::vector<std::uint32_t> letters = find_decode_utf8(model.glyphs[g].text);
    const char brk = text_break_before(model, g);
    const std::size_t n = s.text.size();
    if (brk == '\n' && n >= 2 && is_hyphen(s.text[n - 1]) && s.owner[n - 1] == std::int64_t(g) - 1 &&
        s.text[n - 2] != ' ' && text_break_before(model, g - 1) == 0) {
      // A hyphen that ends a line right after a letter goes with the line feed: "com-" and
      // "piler" read "compiler".
      s.text.pop_back();
      s.owner.pop_back();
    } else if (brk == '\n' && n > 0 && !letters.empty() && (unspaced(s.text[n - 1]) || unspaced(letters.front()))) {
      // Japanese or Chinese runs on over the line's end.
    } else if (brk) {
      s.push(' ', -1);
    }
    starts.push_back(s.text.size());
    for (std::uint32_t c : letters) s.push(c, std::int64_t(g));
  }
  starts.push_back(s.text.size());
  return s;
}

// The letter pairs: hashed into 2,048 bits, so that a page of a few thousand letters (some five
// hundred distinct pairs) sets about a quarter of them, and a pair the page lacks is told missing
// three times in four; a letter alone stands for a one-letter query.
constexpr std::uint32_t kAlone = 0xFFFFFFFFu;
constexpr std::size_t kPairWords = Document::kFindPairWords;
using PairBits = std::array<std::uint64_t, kPairWords>;

std::size_t pair_bit(std::uint32_t a, std::uint32_t b) {
  std::uint64_t h = std::uint64_t(a) * 0x9E3779B97F4A7C15ull;
  h ^= (std::uint64_t(b) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return std::size_t(h % (64 * kPairWords));
}

void set_pair(PairBits& bits, std::uint32_t a, std::uint32_t b) {
  const std::size_t n = pair_bit(a, b);
  bits[n / 64] |= std::uint64_t(1) << (n % 64);
}

bool has_pair(const PairBits& bits, std::uint32_t a, std::uint32_t b) {
  const std::size_t n = pair_bit(a, b);
  return (bits[n / 64] >> (n % 64)) & 1;
}

// Both sides folded: a match compares equal code points or equal folds, and equal code points
// have equal folds.
PairBits pairs_of(const std::vector<std::uint32_t>& text) {
  PairBits bits{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t a = find_fold(text[i]);
    set_pair(bits, a, kAlone);
    if (i + 1 < text.size()) set_pair(bits, a, find_fold(text[i + 1]));
  }
  return bits;
}

bool may_hold(const PairBits& bits, const std::vector<std::uint32_t>& folded) {
  if (folded.size() == 1) return has_pair(bits, folded[0], kAlone);
  for (std::size_t k = 0; k + 1 < folded.size(); ++k)
    if (!has_pair(bits, folded[k], folded[k + 1])) return false;
  return true;
}

void keep_pair_bits(Document& document, int record, const PairBits& bits) {
  const pdfm::Doc* engine = document.engineDocument();
  Document::PageFacts* facts = document.pageFactsOf(record);
  if (!engine || !facts) return;
  facts->pairs = bits;
  facts->pairsStamp = engine->model.pages[std::size_t(record)].change_stamp;
}

void keep_pairs(Document& document, int record, const SearchText& read) {
  keep_pair_bits(document, record, pairs_of(read.text));
}

}  // namespace

// The fonts and forms a walk over every page has read so far: the pages of a book mostly share
// them, and a font's decoding (its program, widths and maps) costs more than many pages' text.
// They stand for the document as it was when read: an edit or another document drops them.
// Past kFontBytes they go, and are read again as the pages ask for them.
struct FindReads::Held {
  static constexpr std::size_t kFontBytes = std::size_t(16) << 20;
  pdft::SharedTextReads reads;
  std::uint64_t serial = 0;  // of the document read, as any document opened has its own
  std::uint64_t generation = 0;
  std::size_t fontsCounted = 0;  // the fonts held when their bytes were last counted

  pdft::SharedTextReads* current(const pdfm::Doc* now) {
    if (!now) return nullptr;
    if (now->serial != serial || now->edit_generation() != generation) {
      reads = pdft::SharedTextReads();
      serial = now->serial;
      generation = now->edit_generation();
      fontsCounted = 0;
    }
    if (reads.fonts.size() != fontsCounted) {
      std::size_t bytes = 0;
      for (const auto& [id, font] : reads.fonts)
        if (font) bytes += pdft::text_font_bytes(*font);
      if (bytes > kFontBytes) reads.fonts.clear();
      fontsCounted = reads.fonts.size();
    }
    return &reads;
  }
};

FindReads::FindReads() : held_(std::make_unique<Held>()) {}
FindReads::~FindReads() = default;

namespace {

// The hits of the query on a page's search text, appended in the order of the text.
void match_page(const SearchText& read, const std::vector<std::size_t>& starts, const std::vector<std::uint32_t>& query,
                const std::vector<std::uint32_t>& folded, std::int64_t page, std::vector<TextHit>& hits) {
  const std::vector<std::uint32_t>& text = read.text;
  const std::size_t length = query.size();
  for (std::size_t pos = 0; pos + length <= text.size();) {
    std::size_t k = 0;
    while (k < length && (text[pos + k] == query[k] || find_fold(text[pos + k]) == folded[k])) ++k;
    if (k < length) {
      ++pos;
      continue;
    }
    // The hit's glyphs run from the first to the last glyph it reads; a break it begins or ends
    // with is no glyph of its own.
    std::size_t first = pos, last = pos + length - 1;
    while (first < last && read.owner[first] < 0) ++first;
    while (last > first && read.owner[last] < 0) --last;
    const std::int64_t g1 = read.owner[first], g2 = read.owner[last];
    if (g1 >= 0 && g2 >= g1) {
      TextHit hit;
      hit.page = page;
      hit.first_glyph = g1;
      hit.glyph_count = g2 - g1 + 1;
      for (std::size_t i = pos; i < pos + length; ++i) append_utf8(hit.text, text[i]);
      hits.push_back(std::move(hit));
      // A hit holds its glyphs whole: the next is sought behind the last one (at or past
      // pos + length), so that a query ending inside a ligature does not find the same glyph
      // again (a markup toggled twice over it would take itself away).
      pos = std::max(pos + length, starts[std::size_t(g2) + 1]);
      continue;
    }
    pos += length;
  }
}

void find_on_page(Document& document, std::int64_t page, const std::vector<std::uint32_t>& query,
                  std::vector<TextHit>& hits, bool letLockersIn, bool keepTables, FindReads::Held* shared) {
  SearchText read;
  std::vector<std::size_t> starts;
  bool tableBefore = false;
  int tableOf = -1;  // the record whose table was read
  std::vector<std::uint32_t> folded(query.size());
  std::transform(query.begin(), query.end(), folded.begin(), find_fold);
  {
    document.mutex().lock();
    std::unique_lock<std::mutex> lock(document.mutex(), std::adopt_lock);
    // A find reads every page in turn: what a page's reading resolves is not kept with the document.
    std::optional<pdfm::WalkRead> walking;
    if (const pdfm::Doc* engine = document.engineDocument()) walking.emplace(*engine);
    // On a worker a page's table is built letting a waiting locker in; an edit meanwhile makes it
    // again over the new state, and after a few such the build holds the document throughout.
    const pdfm::Doc* engine = document.engineDocument();
    const int record = engine && page >= 0 && std::uint64_t(page) < document.pagePlacements.size()
                           ? document.pagePlacements[std::size_t(page)].page
                           : -1;
    if (record >= 0 && std::size_t(record) >= engine->model.pages.size()) return;
    // A page read before, unchanged since, that lacks a pair of the query's letters is passed.
    if (const Document::PageFacts* facts = record >= 0 ? document.pageFactsOf(record) : nullptr;
        facts && facts->pairsStamp == engine->model.pages[std::size_t(record)].change_stamp &&
        !may_hold(facts->pairs, folded))
      return;
    const bool parsed = record >= 0 && engine->model.pages[std::size_t(record)].parsed;
    tableBefore = record >= 0 && document.hasGlyphTable(record);
    const PageTextModel* model = nullptr;
    for (int attempt = 0; letLockersIn && attempt < kSteppingAsideBuilds && !model; ++attempt)
      model = document.glyphTableSteppingAside(int(page), lock,
                                               shared ? shared->current(document.engineDocument()) : nullptr);
    if (!model) model = document.glyphTable(int(page));
    // The page's text is kept as a table; its parse, many times larger, not past a few pages.
    engine = document.engineDocument();
    if (!parsed && engine && record >= 0 && std::size_t(record) < engine->model.pages.size() &&
        engine->model.pages[std::size_t(record)].parsed)
      document.releaseParsedLater(record);
    if (!model) return;
    read = page_search_text(*model, starts);
    // The table stands for the record as it is now (a build overtaken by an edit made it again).
    if (const int now = page < std::int64_t(document.pagePlacements.size())
                            ? document.pagePlacements[std::size_t(page)].page
                            : -1;
        now >= 0) {
      keep_pairs(document, now, read);
      tableOf = now;
    }
    if (model->glyphs.empty()) {
      if (!tableBefore && tableOf >= 0) document.forgetGlyphTable(tableOf);
      return;
    }
  }
  const std::size_t hitsBefore = hits.size();
  match_page(read, starts, query, folded, page, hits);
  // A page the read built a table for only to find nothing keeps none: the tables kept are
  // those of pages the window will show the hits of.
  if ((hits.size() == hitsBefore || !keepTables) && !tableBefore && tableOf >= 0) {
    std::lock_guard<std::mutex> lock(document.mutex());
    if (document.engineDocument()) document.forgetGlyphTable(tableOf);
  }
}

}  // namespace

void note_find_pairs(Document& document, int record, const PageTextModel& model) {
  std::vector<std::size_t> starts;
  keep_pairs(document, record, page_search_text(model, starts));
}

FindPairs find_pairs_of(const PageTextModel& model) {
  std::vector<std::size_t> starts;
  return pairs_of(page_search_text(model, starts).text);
}

void note_find_pairs(Document& document, int record, const FindPairs& pairs) { keep_pair_bits(document, record, pairs); }

std::vector<TextHit> find_text(Document& document, const std::string& query, std::optional<std::int64_t> page,
                               bool letLockersIn, bool keepTables, FindReads* reads) {
  std::vector<TextHit> hits;
  const std::vector<std::uint32_t> q = searchable(find_decode_utf8(query));
  if (q.empty() || !document.engineDocument()) return hits;
  const std::int64_t count = std::int64_t(document.pageCount());
  FindReads::Held* shared = reads ? reads->held_.get() : nullptr;
  if (page) {
    if (*page >= 0 && *page < count) find_on_page(document, *page, q, hits, letLockersIn, keepTables, shared);
    return hits;
  }
  std::optional<FindReads> own;
  if (!shared) shared = own.emplace().held_.get();
  for (std::int64_t p = 0; p < count; ++p) find_on_page(document, p, q, hits, letLockersIn, keepTables, shared);
  own.reset();
  // The pages' text read, the walk reader and the pages parsed only to be read go with it.
  document.finishPagesRead();
  return hits;
}

// A page read and what its layout found. Made and taken on the reading thread; between, only
// the pipeline's thread touches it, and `done` (under the pipeline's mutex) hands it back.
struct FindPage {
  std::int64_t page = 0;
  bool done = false;  // its hits found (at once on the reading thread, or laid out)
  bool failed = false;  // its layout threw on the pipeline's thread: read again on the reading thread
  std::vector<TextHit> hits;
  // A page read for the pipeline's thread to lay out, and what it stood for.
  std::optional<PageTextRead> read;
  int record = -1;
  std::uint64_t serial = 0, generation = 0;
  PageTextModel model;  // laid out, kept only when it has hits
  PairBits pairs{};
};

struct FindPipeline::Impl {
  Document& document;
  std::vector<std::uint32_t> query, folded;
  FindReads::Held* shared = nullptr;
  std::deque<std::shared_ptr<FindPage>> pages;  // read, not taken; the reading thread's own

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<FindPage>> toLay;  // under mutex
  bool ending = false;                          // under mutex
  std::vector<std::thread> layers;
  std::size_t lanes = 1;  // layout threads, one fewer than the cores the process may use, two at most
  unsigned arena = 0;     // the reading thread's

  Impl(Document& d) : document(d) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    lanes = std::size_t(std::clamp(cores - 1, 1, 2));
    arena = this_threads_arena();
  }

  void lay(FindPage& p) {
    p.model = page_text_model_of(*p.read);
    p.read.reset();
    std::vector<std::size_t> starts;
    const SearchText text = page_search_text(p.model, starts);
    p.pairs = pairs_of(text.text);
    if (!p.model.glyphs.empty()) match_page(text, starts, query, folded, p.page, p.hits);
    if (p.hits.empty()) p.model = PageTextModel();
  }

  void run() {
    name_this_thread("velo-findtext");
    use_c_numbers_on_this_thread();
    // It holds no lock the window takes: it leaves the processor to the window's thread.
    yield_processor_on_this_thread();
    // A page's text is made on the reading thread and freed here, and a page's layout made and
    // freed here: one arena for both keeps one set of free pages, reused page after page.
    use_arena_on_this_thread(arena);
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      changed.wait(hold, [&] { return ending || !toLay.empty(); });
      if (ending) return;
      const std::shared_ptr<FindPage> p = toLay.front();
      toLay.pop_front();
      hold.unlock();
      try {
        lay(*p);
      } catch (const std::exception&) {
        // Out of memory, say: the reading thread finds the page's hits as find_text does, where a
        // failure reaches the search's caller instead of ending the process.
        p->hits.clear();
        p->model = PageTextModel();
        p->failed = true;
      }
      // What the page's text and layout took goes back for the reading thread's next page.
      flush_this_threads_cache();
      hold.lock();
      p->done = true;
      changed.notify_all();
    }
  }
};

FindPipeline::FindPipeline(Document& document, const std::string& query, FindReads* reads)
    : impl_(std::make_unique<Impl>(document)) {
  impl_->query = searchable(find_decode_utf8(query));
  impl_->folded.resize(impl_->query.size());
  std::transform(impl_->query.begin(), impl_->query.end(), impl_->folded.begin(), find_fold);
  impl_->shared = reads ? reads->held_.get() : nullptr;
}

FindPipeline::~FindPipeline() {
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    impl_->ending = true;
  }
  impl_->changed.notify_all();
  for (std::thread& t : impl_->layers) t.join();
}

std::size_t FindPipeline::pending() const { return impl_->pages.size(); }

std::size_t FindPipeline::lanes() const { return impl_->lanes; }

void FindPipeline::read(std::int64_t page) {
  Impl& in = *impl_;
  auto p = std::make_shared<FindPage>();
  p->page = page;
  in.pages.push_back(p);
  if (in.query.empty()) {
    p->done = true;
    return;
  }
  bool atOnce = false;  // found as find_text finds it, on this thread
  {
    Document& document = in.document;
    document.mutex().lock();
    std::unique_lock<std::mutex> lock(document.mutex(), std::adopt_lock);
    std::optional<pdfm::WalkRead> walking;
    const pdfm::Doc* engine = document.engineDocument();
    if (engine) walking.emplace(*engine);
    const int record = engine && page >= 0 && std::uint64_t(page) < document.pagePlacements.size()
                           ? document.pagePlacements[std::size_t(page)].page
                           : -1;
    if (record < 0 || std::size_t(record) >= engine->model.pages.size() || document.hasGlyphTable(record)) {
      atOnce = true;
    } else if (const Document::PageFacts* facts = document.pageFactsOf(record);
               facts && facts->pairsStamp == engine->model.pages[std::size_t(record)].change_stamp &&
               !may_hold(facts->pairs, in.folded)) {
      p->done = true;
      return;
    } else {
      const bool parsed = engine->model.pages[std::size_t(record)].parsed;
      for (int attempt = 0; attempt < kSteppingAsideBuilds && !p->read; ++attempt) {
        pdft::SharedTextReads* shared = in.shared ? in.shared->current(document.engineDocument()) : nullptr;
        p->read = document.readPageTextSteppingAside(int(page), lock, shared);
      }
      engine = document.engineDocument();
      // The page's text is what this read keeps; its parse, many times larger, not past a few pages.
      if (engine && !parsed && std::size_t(record) < engine->model.pages.size() &&
          engine->model.pages[std::size_t(record)].parsed)
        document.releaseParsedLater(record);
      if (!p->read || p->read->unparsed || !engine) {
        // Overtaken by edits every time, or unreadable: as find_text reads it, the document held.
        p->read.reset();
        atOnce = true;
      } else {
        p->record = page < std::int64_t(document.pagePlacements.size())
                        ? document.pagePlacements[std::size_t(page)].page
                        : -1;
        p->serial = engine->serial;
        p->generation = engine->edit_generation();
      }
    }
  }
  if (atOnce) {
    find_on_page(in.document, page, in.query, p->hits, true, true, in.shared);
    p->done = true;
    return;
  }
  // The layout reads only the text: the page's segments go here, the document let go, where
  // the next page's reading takes their memory again.
  p->read->segmentation.reset();
  if (in.layers.size() < in.lanes) {
    try {
      in.layers.emplace_back([&in] { in.run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the pages are laid out here, as they were read.
    }
  }
  if (in.layers.empty()) {
    in.lay(*p);
    p->done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(in.mutex);
    in.toLay.push_back(p);
  }
  in.changed.notify_all();
}

std::vector<TextHit> FindPipeline::take(bool keepTable) {
  Impl& in = *impl_;
  if (in.pages.empty()) return {};
  const std::shared_ptr<FindPage> p = in.pages.front();
  in.pages.pop_front();
  {
    std::unique_lock<std::mutex> hold(in.mutex);
    in.changed.wait(hold, [&] { return p->done; });
  }
  if (p->record < 0) return std::move(p->hits);
  Document& document = in.document;
  if (!p->failed) {
    std::lock_guard<std::mutex> lock(document.mutex());
    const pdfm::Doc* engine = document.engineDocument();
    const bool same = engine && engine->serial == p->serial && engine->edit_generation() == p->generation &&
                      p->page < std::int64_t(document.pagePlacements.size()) &&
                      document.pagePlacements[std::size_t(p->page)].page == p->record &&
                      std::size_t(p->record) < engine->model.pages.size();
    if (same) {
      keep_pair_bits(document, p->record, p->pairs);
      if (!p->hits.empty() && keepTable && !document.hasGlyphTable(p->record))
        document.keepReadGlyphTable(p->record, std::move(p->model));
      return std::move(p->hits);
    }
  }
  // The document changed since the page was read, or its layout failed: read again as it stands.
  std::vector<TextHit> hits;
  find_on_page(document, p->page, in.query, hits, true, keepTable, in.shared);
  return hits;
}

}  // namespace velo
