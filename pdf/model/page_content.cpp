// Loading a page's content on demand: joining its streams, decoding within a budget, salvaging
// damaged Flate data and marking what came out of it as suspect.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/Pipeline.hh>

#include "pdf/model/capped_sink.h"
#include "pdf/model/doc.h"
#include "pdf/model/limits.h"
#include "pdf/model/page_boxes.h"

namespace pdfm {
namespace {

bool is_flate(QPDFObjectHandle stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() > 0) filter = filter.getArrayItem(0);
  if (!filter.isName()) return false;
  const std::string name = filter.getName();
  return name == "/FlateDecode" || name == "/Fl";
}

bool has_filter(QPDFObjectHandle stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  return filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
}

// Inflates `raw`, handing each output window to `sink`; stops at stream end, a dictionary
// request, an error, when input runs out, or when `limit` output bytes were produced (or the
// sink says stop). Returns inflate's last status.
template <typename Sink>
int inflate_raw(const unsigned char* raw, size_t size, size_t limit, Sink&& sink) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Z_VERSION_ERROR;
  std::string window(kInflateWindow, '\0');
  size_t produced = 0;
  int ret = Z_OK;
  size_t offset = 0;
  for (;;) {
    if (zs.avail_in == 0 && offset < size) {
      const size_t chunk = std::min<size_t>(size - offset, 1u << 30);
      zs.next_in = const_cast<Bytef*>(raw + offset);
      zs.avail_in = static_cast<uInt>(chunk);
      offset += chunk;
    }
    zs.next_out = reinterpret_cast<Bytef*>(window.data());
    zs.avail_out = static_cast<uInt>(window.size());
    ret = inflate(&zs, Z_NO_FLUSH);
    const size_t got = window.size() - zs.avail_out;
    if (got) {
      produced += got;
      if (!sink(window.data(), got)) break;
    }
    if (ret == Z_STREAM_END || ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) break;
    if (ret == Z_BUF_ERROR && zs.avail_in == 0 && offset >= size) break;
    if (produced >= limit) break;
  }
  inflateEnd(&zs);
  return ret;
}

}  // namespace

bool flate_data_damaged(QPDFObjectHandle stream) {
  try {
    if (!stream.isStream() || !is_flate(stream)) return false;
    std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    if (!raw) return false;
    // A bomb is not "damaged"; stop looking once more than a page's budget came out.
    const int ret = inflate_raw(raw->getBuffer(), raw->getSize(), kPageContentBudget,
                                [](const char*, size_t) { return true; });
    return ret == Z_DATA_ERROR;
  } catch (const std::exception&) {
    return false;
  }
}

void salvage_flate(QPDFObjectHandle stream, std::string* out, size_t limit) {
  try {
    if (!stream.isStream() || !is_flate(stream)) return;
    std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    if (!raw) return;
    inflate_raw(raw->getBuffer(), raw->getSize(), limit, [&](const char* data, size_t n) {
      const size_t room = limit > out->size() ? limit - out->size() : 0;
      out->append(data, std::min(n, room));
      return n <= room;
    });
  } catch (const std::exception&) {
    // Whatever was appended stays.
  }
}

namespace {

// Content of fewer raw bytes decodes in well under a millisecond: decoded held.
constexpr std::size_t kLetGoContentBytes = 16 << 10;

// A copy of `v` owned by no file: names, numbers, booleans, strings and nulls, in arrays and
// dictionaries to a small depth. False for anything else (a stream, a deep nest).
bool detached_copy(QPDFObjectHandle v, QPDFObjectHandle* out, int depth = 0) {
  if (depth > 4) return false;
  if (v.isNull() || !v.isInitialized()) *out = QPDFObjectHandle::newNull();
  else if (v.isName()) *out = QPDFObjectHandle::newName(v.getName());
  else if (v.isInteger()) *out = QPDFObjectHandle::newInteger(v.getIntValue());
  else if (v.isReal()) *out = QPDFObjectHandle::newReal(v.getRealValue());
  else if (v.isBool()) *out = QPDFObjectHandle::newBool(v.getBoolValue());
  else if (v.isString()) *out = QPDFObjectHandle::newString(v.getStringValue());
  else if (v.isArray()) {
    if (v.getArrayNItems() > 64) return false;
    *out = QPDFObjectHandle::newArray();
    for (int i = 0; i < v.getArrayNItems(); ++i) {
      QPDFObjectHandle item;
      if (!detached_copy(v.getArrayItem(i), &item, depth + 1)) return false;
      out->appendItem(item);
    }
  } else if (v.isDictionary() && !v.isStream()) {
    if (v.getKeys().size() > 64) return false;
    *out = QPDFObjectHandle::newDictionary();
    for (const std::string& key : v.getKeys()) {
      QPDFObjectHandle item;
      if (!detached_copy(v.getKey(key), &item, depth + 1)) return false;
      out->replaceKey(key, item);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool Doc::page_text(int page_index, PageText* out, std::string* error) {
  return page_text(page_index, out, error, nullptr);
}

bool Doc::page_text(int page_index, PageText* out, std::string* error,
                    const std::function<bool(const std::function<void()>&)>& let_go) {
  auto fail = [&](std::string message) {
    model.notes.push_back(message);
    if (error) *error = std::move(message);
    return false;
  };
  if (!qpdf) return fail("parse_page: document is not open");
  if (page_index < 0 || static_cast<size_t>(page_index) >= model.pages.size()) {
    return fail("parse_page: no such page");
  }
  PageRec& rec = model.pages[page_index];
  *out = PageText();

  std::vector<QPDFObjectHandle> streams;
  try {
    QPDFObjectHandle dict = walk_page_dictionary(rec);
    QPDFObjectHandle contents = dict.isDictionary() ? dict.getKey("/Contents") : QPDFObjectHandle::newNull();
    if (contents.isStream()) {
      streams.push_back(contents);
    } else if (contents.isArray()) {
      const int n = contents.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = contents.getArrayItem(i);
        if (item.isNull()) continue;
        if (!item.isStream()) return fail(page_note(page_index, "non-stream entry in /Contents array"));
        streams.push_back(item);
      }
    } else if (!contents.isNull()) {
      return fail(page_note(page_index, "/Contents is neither stream nor array"));
    }
  } catch (const std::exception& e) {
    return fail(page_note(page_index, std::string("cannot read /Contents: ") + e.what()));
  }

  std::vector<QPDFObjGen> ids;
  ids.reserve(streams.size());
  for (QPDFObjectHandle& s : streams) ids.push_back(s.getObjGen());
  // Decoding (tens of milliseconds for megabytes of paths) reads only a stream's bytes and its
  // filters: let go, each stream is a copy in a file of its own, made with the document held.
  std::optional<QPDF> scratch;           // made only for a decode let go
  std::vector<QPDFObjectHandle> copies;  // in `scratch`, and gone before it
  std::size_t raw_bytes = 0;
  bool aside = static_cast<bool>(let_go);
  if (aside) {
    try {
      scratch.emplace();
      scratch->emptyPDF();
      copies.reserve(streams.size());
      for (QPDFObjectHandle& s : streams) {
        QPDFObjectHandle dict = s.getDict(), filter, parms, parms_short;
        if (!detached_copy(dict.getKey("/Filter"), &filter) || !detached_copy(dict.getKey("/DecodeParms"), &parms) ||
            !detached_copy(dict.getKey("/DP"), &parms_short)) {
          aside = false;
          break;
        }
        std::shared_ptr<Buffer> raw = s.getRawStreamData();
        raw_bytes += raw->getSize();
        // The copy takes the bytes as read: copied again, a scan's worth held the document 4 ms more.
        QPDFObjectHandle copy = QPDFObjectHandle::newStream(&*scratch, raw);
        QPDFObjectHandle copy_dict = copy.getDict();
        if (!filter.isNull()) copy_dict.replaceKey("/Filter", filter);
        if (!parms.isNull()) copy_dict.replaceKey("/DecodeParms", parms);
        if (!parms_short.isNull()) copy_dict.replaceKey("/DP", parms_short);
        copies.push_back(copy);
      }
    } catch (const std::exception&) {
      aside = false;  // decoded held, where QPDF meets the fault as ever
    }
  }

  const size_t budget = content_budget;
  std::string joined;
  std::vector<pdfc::StreamPart> parts;
  uint64_t fallback_parts = 0, fallback_bytes = 0;
  bool budget_hit = false;
  const std::vector<QPDFObjectHandle>& sources = aside ? copies : streams;
  const auto decode = [&] {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      QPDFObjectHandle s = sources[i];
      if (budget_hit) break;
      if (!joined.empty()) {
        if (joined.size() >= budget) {
          budget_hit = true;
          break;
        }
        joined.push_back('\n');
      }
      const size_t cap = budget - joined.size();
      std::string data;
      bool fallback = false;
      bool decoded = false;
      CappedSink sink(&data, cap);
      try {
        bool filtered = false;
        const bool ok = s.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        decoded = ok && (filtered || !has_filter(s));
      } catch (const std::exception&) {
        decoded = false;
      }
      if (sink.overflow()) {
        budget_hit = true;
        fallback = true;
      } else if (!decoded) {
        data.clear();
        salvage_flate(s, &data, cap);
        if (data.size() >= cap) budget_hit = true;
        fallback = true;
      } else {
        fallback = flate_data_damaged(s);
      }
      pdfc::StreamPart part;
      part.offset = joined.size();
      part.length = data.size();
      part.objnum = ids[i].getObj();
      part.gen = ids[i].getGen();
      part.fallback = fallback;
      if (fallback) {
        ++fallback_parts;
        fallback_bytes += data.size();
      }
      parts.push_back(part);
      // A page of one stream (the most common) takes the decoded bytes as they are: a copy
      // doubled the content's size while the page was read.
      if (joined.empty()) {
        joined = std::move(data);
      } else {
        joined += data;
      }
    }
  };
  if (!aside || raw_bytes < kLetGoContentBytes) decode();
  else if (!let_go(decode)) return false;
  if (budget_hit) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "content is larger than the %zu-byte decoding budget; the rest is ignored", budget);
    model.notes.push_back(page_note(page_index, buf));
  }

  out->joined = std::move(joined);
  out->parts = std::move(parts);
  out->fallback_parts = fallback_parts;
  out->fallback_bytes = fallback_bytes;
  return true;
}

pdfc::ContentList parse_page_text(PageText text) {
  pdfc::ContentList content = pdfc::parse_content(text.joined.data(), text.joined.size());
  content.parts = std::move(text.parts);
  content.fallback_parts = text.fallback_parts;
  content.fallback_bytes = text.fallback_bytes;
  content.first_opaque_op = -1;
  content.opaque_ranges.clear();
  if (text.fallback_parts != 0) {
    std::vector<uint64_t> starts;
    starts.reserve(content.ops.size());
    uint64_t pos = 0;
    for (const pdfc::Op& op : content.ops) {
      starts.push_back(pos);
      pos += op.text.size();
    }
    for (const pdfc::StreamPart& part : content.parts) {
      if (!part.fallback) continue;
      // Operator starts are ascending: the part's operators are one contiguous run.
      const size_t lo = std::lower_bound(starts.begin(), starts.end(), part.offset) - starts.begin();
      const size_t hi = std::lower_bound(starts.begin(), starts.end(), part.offset + part.length) - starts.begin();
      int64_t first = -1, last = -1;
      for (size_t i = lo; i < hi; ++i) {
        if (content.ops[i].code == pdfc::OpCode::Unknown) {
          first = static_cast<int64_t>(i);
          break;
        }
      }
      if (hi > lo) last = static_cast<int64_t>(hi - 1);
      if (first >= 0 && last >= first) {
        content.opaque_ranges.emplace_back(static_cast<int32_t>(first), static_cast<int32_t>(last + 1));
      }
    }
    std::sort(content.opaque_ranges.begin(), content.opaque_ranges.end());
    if (!content.opaque_ranges.empty()) content.first_opaque_op = content.opaque_ranges.front().first;
  }
  return content;
}

void Doc::install_parsed_page(int page_index, pdfc::ContentList content) {
  PageRec& rec = model.pages[page_index];
  rec.content = std::move(content);
  if (!rec.parsed) model.parsed_records.push_back(static_cast<int32_t>(page_index));
  rec.parsed = true;
}

bool Doc::parse_page(int page_index, std::string* error) {
  if (qpdf && page_index >= 0 && static_cast<size_t>(page_index) < model.pages.size()) {
    PageRec& rec = model.pages[page_index];
    rec.last_used = ++parse_clock;
    if (rec.parsed) return true;
  }
  PageText text;
  if (!page_text(page_index, &text, error)) return false;
  install_parsed_page(page_index, parse_page_text(std::move(text)));
  return true;
}

}  // namespace pdfm
