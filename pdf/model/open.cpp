// Opening a document: QPDF over the bytes, with repair of damaged encryption dictionaries and
// unusable page trees, and one page record per page.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "pdf/model/doc.h"
#include "pdf/model/limits.h"
#include "pdf/model/objstm_unpack.h"
#include "pdf/model/page_boxes.h"
#include "pdf/model/page_scan.h"
#include "foundation/perf_trace.h"
#include "foundation/threads.h"

namespace pdfm {
namespace {

// Warnings kept from one open; a hostile file can make QPDF warn about every object.
constexpr size_t kMaxStoredWarnings = 1000;
// Misplaced objects read on opening to see whether a reader has to rebuild the table.
constexpr size_t kMaxMisplacedProbes = 64;
// Tables from this many entries are checked on a thread of their own: a smaller one is checked
// in less time than a thread takes to start on a busy processor.
constexpr size_t kMisplacedThreadEntries = 4096;

const unsigned char kPasswordPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                        0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                        0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::unique_ptr<QPDF> new_qpdf(bool hex_key) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->setAttemptRecovery(true);
  if (hex_key) q->setPasswordIsHexKey(true);
  return q;
}

std::string to_hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string md5(const std::string& data) {
  auto impl = QPDFCryptoProvider::getImpl();
  impl->MD5_init();
  impl->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  impl->MD5_finalize();
  unsigned char digest[16];
  impl->MD5_digest(digest);
  return std::string(reinterpret_cast<char*>(digest), 16);
}

std::string rc4(const std::string& key, const std::string& data) {
  auto impl = QPDFCryptoProvider::getImpl();
  impl->RC4_init(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()));
  std::string out(data.size(), '\0');
  impl->RC4_process(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    reinterpret_cast<unsigned char*>(out.data()));
  impl->RC4_finalize();
  return out;
}

std::string padded(const std::string& password) {
  std::string p = password.substr(0, 32);
  p.append(reinterpret_cast<const char*>(kPasswordPad), 32 - p.size());
  return p;
}

// /U as the standard security handler computes it from a file key (revisions 2 to 4). Only
// the first 16 bytes are significant from revision 3 on.
std::string expected_u(const std::string& key, int R, const std::string& id1) {
  const std::string pad(reinterpret_cast<const char*>(kPasswordPad), 32);
  if (R == 2) return rc4(key, pad);
  std::string u = rc4(key, md5(pad + id1));
  for (int i = 1; i <= 19; ++i) {
    std::string k = key;
    for (char& c : k) c = static_cast<char>(c ^ i);
    u = rc4(k, u);
  }
  return u;
}

// The user password hidden in /O under an owner password (revisions 2 to 4).
std::string user_password_from_owner(const std::string& owner, int R, int key_len, const std::string& O) {
  std::string h = md5(padded(owner));
  if (R >= 3) {
    for (int i = 0; i < 50; ++i) h = md5(h.substr(0, key_len));
  }
  const std::string key = h.substr(0, R == 2 ? 5 : key_len);
  std::string u = O.substr(0, 32);
  if (R == 2) return rc4(key, u);
  for (int i = 19; i >= 0; --i) {
    std::string k = key;
    for (char& c : k) c = static_cast<char>(c ^ i);
    u = rc4(k, u);
  }
  return u;
}

// True when at least one encrypted Flate stream of the file inflates cleanly under the key
// the object was opened with, and no more of them fail than succeed.
struct StreamTrial {
  int good = 0;
  int bad = 0;
  bool verified() const { return good > 0 && good >= bad; }
  bool refuted() const { return good == 0 && bad > 0; }
};

StreamTrial try_streams(QPDF& q, bool encrypt_metadata) {
  int good = 0, bad = 0, looked = 0;
  for (const auto& [og, entry] : q.getXRefTable()) {
    if (++looked > kProbeVerifyObjects || good + bad >= kProbeVerifyStreams) break;
    if (entry.getType() != 1) continue;
    try {
      QPDFObjectHandle h = q.getObjectByObjGen(og);
      if (!h.isStream()) continue;
      QPDFObjectHandle dict = h.getDict();
      QPDFObjectHandle type = dict.getKey("/Type");
      if (type.isName() && (type.getName() == "/XRef" || (type.getName() == "/Metadata" && !encrypt_metadata))) {
        continue;
      }
      QPDFObjectHandle filter = dict.getKey("/Filter");
      if (filter.isArray()) {
        bool crypt = false;
        for (auto& f : filter.getArrayAsVector()) crypt = crypt || (f.isName() && f.getName() == "/Crypt");
        if (crypt) continue;
        filter = filter.getArrayNItems() > 0 ? filter.getArrayItem(0) : QPDFObjectHandle::newNull();
      }
      if (!filter.isName() || (filter.getName() != "/FlateDecode" && filter.getName() != "/Fl")) continue;
      std::shared_ptr<Buffer> raw = h.getRawStreamData();
      if (!raw || raw->getSize() == 0) continue;
      z_stream zs{};
      if (inflateInit(&zs) != Z_OK) continue;
      std::string out(kProbeVerifyBytes, '\0');
      zs.next_in = raw->getBuffer();
      zs.avail_in = static_cast<uInt>(std::min<size_t>(raw->getSize(), 1u << 30));
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      const int ret = inflate(&zs, Z_NO_FLUSH);
      const size_t got = out.size() - zs.avail_out;
      inflateEnd(&zs);
      if (ret == Z_STREAM_END || (ret == Z_OK && got == out.size())) {
        ++good;
      } else {
        ++bad;
      }
    } catch (const std::exception&) {
      ++bad;
    }
  }
  return StreamTrial{good, bad};
}

// A QPDF object opened with the file key of a damaged encryption dictionary, or nothing. The
// key is derived from each candidate password (the one given, as user and as owner password,
// then the empty one) and used only when it is shown to be right: /U agrees with it as far as
// /U goes, or the file's encrypted streams decrypt under it.
std::unique_ptr<QPDF> probe_damaged_encryption(Doc& doc, const std::string& given, std::string* note,
                                               std::string* hex_key_out) {
  try {
    auto probe = new_qpdf(true);
    const std::string zeros(64, '0');
    probe->processMemoryFile("pdfm::Doc/probe", doc.bytes.data(), doc.bytes.size(), zeros.c_str());
    QPDFObjectHandle trailer = probe->getTrailer();
    if (!trailer.isDictionary()) return nullptr;
    QPDFObjectHandle enc = trailer.getKey("/Encrypt");
    if (!enc.isDictionary()) return nullptr;
    QPDFObjectHandle filter = enc.getKey("/Filter");
    if (!filter.isName() || filter.getName() != "/Standard") return nullptr;
    QPDFObjectHandle r_h = enc.getKey("/R"), v_h = enc.getKey("/V");
    if (!r_h.isInteger() || !v_h.isInteger()) return nullptr;
    const long long R = r_h.getIntValue(), V = v_h.getIntValue();
    if (R < 2 || R > 6) return nullptr;
    bool stm_identity = false, identity = false;
    if (V >= 4) {
      auto name_or_identity = [&](const char* key) {
        QPDFObjectHandle h = enc.getKey(key);
        return h.isName() ? h.getName() : std::string("/Identity");
      };
      stm_identity = name_or_identity("/StmF") == "/Identity";
      identity = stm_identity && name_or_identity("/StrF") == "/Identity";
    }
    QPDFObjectHandle h;
    h = enc.getKey("/P");
    const long long P = h.isInteger() ? h.getIntValue() : 0;
    h = enc.getKey("/Length");
    const long long length = h.isInteger() ? h.getIntValue() : 40;
    h = enc.getKey("/O");
    const std::string O = h.isString() ? h.getStringValue() : "";
    h = enc.getKey("/U");
    const std::string U = h.isString() ? h.getStringValue() : "";
    h = enc.getKey("/EncryptMetadata");
    const bool encrypt_metadata = h.isBool() ? h.getBoolValue() : true;
    std::string id1;
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (id.isArray() && id.getArrayNItems() > 0 && id.getArrayItem(0).isString()) {
      id1 = id.getArrayItem(0).getStringValue();
    }
    const size_t expected = R < 5 ? 32 : 48;
    if (O.size() == expected && U.size() == expected) return nullptr;
    if (R >= 5 && !identity) return nullptr;
    probe.reset();

    int key_len = 5;
    if (V != 1) {
      key_len = static_cast<int>(length / 8);
      if (key_len <= 4) key_len = 5;
      if (key_len > 16) key_len = 16;
    }

    std::vector<std::string> keys;
    if (R >= 5) {
      keys.push_back(std::string(32, '\0'));
    } else {
      std::vector<std::string> candidates;
      if (!given.empty()) {
        candidates.push_back(given);
        if (O.size() >= 32) candidates.push_back(user_password_from_owner(given, static_cast<int>(R), key_len, O));
      }
      candidates.push_back("");
      for (const std::string& pw : candidates) {
        QPDF::EncryptionData data(static_cast<int>(V), static_cast<int>(R), key_len, static_cast<int>(P), O, U, "", "",
                                  "", id1, encrypt_metadata);
        std::string key = QPDF::compute_encryption_key(pw, data);
        if (key.empty()) continue;
        keys.push_back(key);
      }
    }

    for (const std::string& key : keys) {
      // Identity crypt filters leave strings and streams in the clear: any key reads them.
      bool verified = identity;
      if (!verified && R < 5) {
        const std::string u = expected_u(key, static_cast<int>(R), id1);
        const size_t significant = R == 2 ? 32 : 16;
        const size_t n = std::min(significant, U.size());
        verified = n >= 16 && U.compare(0, n, u, 0, n) == 0;
      }
      const std::string hex = to_hex(key);
      auto q = new_qpdf(true);
      q->processMemoryFile("pdfm::Doc", doc.bytes.data(), doc.bytes.size(), hex.c_str());
      if (!verified && !stm_identity) verified = try_streams(*q, encrypt_metadata).verified();
      if (!verified) continue;
      char buf[kEncryptionNoteMax + 1];
      std::snprintf(buf, sizeof buf,
                    "damaged encryption dictionary (R%d: /O is %zu bytes, /U is %zu bytes, both must be %zu) — "
                    "opened read-only with the key derived from the file; content that does not decrypt is left blank",
                    static_cast<int>(R), O.size(), U.size(), expected);
      *note = buf;
      *hex_key_out = hex;
      return q;
    }
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// What QPDF's warnings on opening say it repaired. Readings that keep an object as it is
// written (a repeated key, a missing "endobj", a wrong /Size) repair nothing: every reader
// reads them so again, an incremental update no worse than the file.
struct Repairs {
  bool xref = false;
  bool page_tree = false;
  bool objects = false;

  void note(const std::string& text) {
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    if (is_xref_warning(text)) {
      xref = true;
    } else if (has("pages tree") || has("page tree") || has("/Type key should be") || has("converting to indirect")) {
      page_tree = true;
    } else {
      for (const char* word : {"treating", "treated as", "using null", "inserting key", "unexpected", "invalid",
                               "not allowed", "stray #", "recover", "lacks /Length"}) {
        objects = objects || has(word);
      }
    }
  }
};

void fail(Doc& doc, OpenResult* out, std::string message) {
  doc.qpdf.reset();
  doc.bytes.clear();
  doc.unpacked_bytes.clear();
  out->ok = false;
  out->message = std::move(message);
}

}  // namespace

std::unique_ptr<QPDF> new_reader_qpdf() { return new_qpdf(false); }

namespace {

// The bytes with every /Encrypt key renamed, at the same length so that every offset holds:
// for a trailer whose /Encrypt is no dictionary, a damaged trailer rather than a secret, which
// the other readers open as a file that is not encrypted.
std::string without_encrypt_key(std::string_view b) {
  std::string out(b);
  static constexpr std::string_view kKey = "/Encrypt";
  for (std::size_t p = out.find(kKey); p != std::string::npos; p = out.find(kKey, p + kKey.size())) {
    const std::size_t after = p + kKey.size();
    const unsigned char c = after < out.size() ? static_cast<unsigned char>(out[after]) : ' ';
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') continue;  // /EncryptMetadata and the like
    out[after - 1] = 'x';  // "/Encrypx"
  }
  return out;
}

}  // namespace

OpenResult* Doc::open(OpenResult* out, velo::FileBytes new_bytes, const std::string& given_password) {
  OpenResult ignored;
  OpenResult* const caller_out = out;
  if (!out) out = &ignored;
  *out = OpenResult();
  journal_.reset();
  serial = next_document_serial();
  model = DocModel();
  walk_reader.reset();
  import_qpdf.reset();
  qpdf.reset();
  plain_offsets.clear();
  base_object_count = 0;
  unpacked_bytes.clear();
  bytes = std::move(new_bytes);
  password.clear();

  std::unique_ptr<QPDF> working;
  bool hex_key = false;
  bool encrypt_ignored = false;
  std::string key_password = given_password;  // what QPDF is opened with
  // Each step timed: the page tree dominates on files whose pages carry huge dictionaries.
  std::int64_t step = velo::perf_begin();
  try {
    working = new_qpdf(false);
    working->processMemoryFile("pdfm::Doc", bytes.data(), bytes.size(),
                               given_password.empty() ? nullptr : given_password.c_str());
  } catch (const QPDFExc& e) {
    working.reset();
    if (e.getErrorCode() == qpdf_e_password) {
      std::string note, hex;
      working = probe_damaged_encryption(*this, given_password, &note, &hex);
      if (!working) {
        fail(*this, out, "encrypted-needs-password");
        model.source_encrypted = true;
        model.needs_password = true;
        return caller_out;
      }
      model.encryption_damaged = true;
      if (!note.empty()) model.notes.push_back(note);
      hex_key = true;
      key_password = hex;
    } else if (std::string_view(e.what()).find("/Encrypt in trailer dictionary is not a dictionary") !=
               std::string_view::npos) {
      std::string plain = without_encrypt_key(bytes.view());
      try {
        working = new_qpdf(false);
        working->processMemoryFile("pdfm::Doc", plain.data(), plain.size(), nullptr);
        // QPDF reads lazily from the bytes it was given: the document keeps them.
        working.reset();
        bytes = std::move(plain);
        model.bytes_rewritten = true;
        working = new_qpdf(false);
        working->processMemoryFile("pdfm::Doc", bytes.data(), bytes.size(), nullptr);
        encrypt_ignored = true;
        model.notes.push_back("the trailer's /Encrypt is not a dictionary: the file was read as not encrypted");
      } catch (const std::exception&) {
        working.reset();
      }
      if (!working && !recover_page_tree(*this, working, given_password)) {
        fail(*this, out, std::string("open failed: ") + e.what());
        return caller_out;
      }
    } else if (!recover_page_tree(*this, working, given_password)) {
      fail(*this, out, std::string("open failed: ") + e.what());
      return caller_out;
    }
  } catch (const std::exception& e) {
    working.reset();
    if (!recover_page_tree(*this, working, given_password)) {
      fail(*this, out, std::string("open failed: ") + e.what());
      return caller_out;
    }
  }

  // QPDF accepts an AES-256 file whose /U or /UE is damaged when the password itself checks
  // out, then decrypts with a wrong key and only warns that /Perms does not match: every page
  // would come out blank. When none of the encrypted streams decrypts, the key is wrong.
  // getWarnings hands the list over and clears it: read it once.
  std::vector<QPDFExc> open_warnings = working->getWarnings();
  if (!hex_key && working->isEncrypted()) {
    bool perms_mismatch = false;
    for (const QPDFExc& w : open_warnings) {
      perms_mismatch = perms_mismatch || std::strstr(w.what(), "/Perms") != nullptr;
    }
    if (perms_mismatch) {
      QPDFObjectHandle em = working->getTrailer().getKey("/Encrypt").getKey("/EncryptMetadata");
      if (try_streams(*working, em.isBool() ? em.getBoolValue() : true).refuted()) {
        working.reset();
        fail(*this, out, "encrypted-needs-password");
        model.source_encrypted = true;
        model.needs_password = true;
        return caller_out;
      }
    }
  }

  password = given_password;
  Repairs repairs;
  auto collect = [&](QPDF& q) {
    model.source_encrypted = q.isEncrypted();
    model.qpdf_warnings.clear();
    std::vector<QPDFExc> warnings = std::move(open_warnings);
    for (QPDFExc& w : q.getWarnings()) warnings.push_back(std::move(w));
    size_t dropped = 0;
    for (const QPDFExc& w : warnings) {
      if (model.qpdf_warnings.size() < kMaxStoredWarnings) {
        model.qpdf_warnings.push_back(w.what());
      } else {
        ++dropped;
      }
    }
    if (dropped) model.qpdf_warnings.push_back("... and " + std::to_string(dropped) + " more warnings");
    for (const QPDFExc& w : warnings) repairs.note(w.what());
  };
  collect(*working);
  model.damaged = !model.qpdf_warnings.empty() || model.tree_recovered || encrypt_ignored;
  // A page tree that needs repairs is repaired from the file as it is, opened again without
  // unpacking.
  auto reopen_packed = [&]() {
    working.reset();
    unpacked_bytes.clear();
    const size_t unpack = unpack_stream_objects;
    unpack_stream_objects = SIZE_MAX;
    open(caller_out, std::move(bytes), given_password);
    unpack_stream_objects = unpack;
    return caller_out;
  };
  // The cross-reference table serves the unpacking, the page listing and, below, the object
  // numbers.
  XrefTable table;
  try {
    // A sound file's single section is read again from the bytes, for less than QPDF's copy.
    const bool sound = !model.damaged && model.qpdf_warnings.empty() && !hex_key;
    if (!sound || !read_single_xref_section(read_bytes(), &table)) table = XrefTable(working->getXRefTable());
  } catch (const std::exception&) {
    table.clear();
  }
  if (unpack_stream_objects != SIZE_MAX && !model.damaged && !hex_key && !table.empty() &&
      worth_unpacking(table, bytes.size(), unpack_stream_objects)) {
    // QPDF reads the unpacked file over the string, which moves into `unpacked_bytes` with its
    // buffer. A file whose table misplaces an object is rebuilt on reading it: left as it is.
    std::string unpacked;
    try {
      if (misplaced_objects(table, bytes, 1).empty())
        unpacked = unpack_object_streams(*working, bytes, table, unpack_stream_objects);
    } catch (const std::exception&) {
      unpacked.clear();
    }
    if (!unpacked.empty()) {
      auto q = new_qpdf(false);
      bool read = false;
      try {
        q->processMemoryFile("pdfm::Doc", unpacked.data(), unpacked.size(), nullptr);
        read = !q->anyWarnings();
      } catch (const std::exception&) {
        read = false;
      }
      if (read) {
        working = std::move(q);
        unpacked_bytes = std::move(unpacked);
        model.streams_unpacked = true;
        try {
          table = XrefTable(working->getXRefTable());
        } catch (const std::exception&) {
          table.clear();
        }
      }
    }
  }

  velo::perf_end(step, "open: read the file", nullptr);
  step = velo::perf_begin();
  // Large page dictionaries are read from the bytes when the tree is sound; anything else
  // takes QPDF's listing, which repairs what it meets.
  std::vector<ListedPage> listed;
  RecordReading shared;
  bool scanned_tree = false;
  if (!model.tree_recovered && !table.empty() && scanned_page_bytes != SIZE_MAX) {
    try {
      scanned_tree = list_pages_scanning_large(*working, read_bytes(), table, scanned_page_bytes, &listed, &shared,
                                               &model.opened_root);
    } catch (const std::exception&) {
      scanned_tree = false;
    }
    if (!scanned_tree) {
      listed.clear();
      model.opened_root = DocModel::OpenedRoot();
    }
  }
  std::vector<QPDFPageObjectHelper> pages;
  try {
    if (!scanned_tree) pages = QPDFPageDocumentHelper(*working).getAllPages();
    // A tree that lists nothing while the file holds page objects is as unusable as one that
    // cannot be read.
    if (!scanned_tree && pages.empty()) {
      if (model.streams_unpacked) return reopen_packed();
      if (recover_page_tree(*this, working, key_password, hex_key)) {
        pages = QPDFPageDocumentHelper(*working).getAllPages();
        model.source_encrypted = working->isEncrypted();
        model.damaged = true;
        table.clear();
      }
    }
  } catch (const std::exception& e) {
    if (model.streams_unpacked) {
      pages.clear();
      return reopen_packed();
    }
    bool recovered = false;
    try {
      if (recover_page_tree(*this, working, key_password, hex_key)) {
        pages = QPDFPageDocumentHelper(*working).getAllPages();
        model.source_encrypted = working->isEncrypted();
        model.damaged = true;
        recovered = true;
        table.clear();
      }
    } catch (const std::exception& e2) {
      working.reset();
      fail(*this, out, std::string("open failed reading page tree: ") + e2.what());
      return caller_out;
    }
    if (!recovered) {
      working.reset();
      fail(*this, out, std::string("open failed reading page tree: ") + e.what());
      return caller_out;
    }
  }

  // Listing the pages warned: QPDF repaired the tree as it read it, which it may have done
  // otherwise over the file's own bytes.
  if (model.streams_unpacked && working->anyWarnings()) {
    pages.clear();
    listed.clear();
    return reopen_packed();
  }
  velo::perf_end(step, "open: page tree", nullptr);
  step = velo::perf_begin();
  // The check of every object's header below reads only the bytes and the table, which nothing
  // changes while the page records are made through QPDF: it runs beside them. Records that make
  // QPDF warn may have rebuilt the table, and the check is then made again over the new one.
  const bool probe_misplaced = !model.bytes_rewritten && !model.streams_unpacked;
  std::vector<QPDFObjGen> misplaced;
  bool misplaced_checked = false;
  std::thread checker;
  if (probe_misplaced && table.size() >= kMisplacedThreadEntries && !working->anyWarnings()) {
    try {
      checker = std::thread([&misplaced, &misplaced_checked, &table, view = bytes.view()] {
        velo::name_this_thread("velo-hdrcheck");
        try {
          misplaced = misplaced_objects(table, view, kMaxMisplacedProbes);
          misplaced_checked = true;
        } catch (const std::exception&) {
          misplaced.clear();
        }
      });
    } catch (const std::system_error&) {
      // Checked below on this thread.
    }
  }
  const auto join_checker = [&checker] {
    if (checker.joinable()) checker.join();
  };
  try {
    const size_t count = scanned_tree ? listed.size() : pages.size();
    model.pages.reserve(count);
    model.page_order.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      // Made in place: a record is large, and a long document's would be moved one by one.
      PageRec& rec = model.pages.emplace_back();
      if (scanned_tree && listed[i].scanned) {
        scanned_page_record(*working, std::move(listed[i]), rec, &model.notes, i, &shared, aside_dictionary_bytes);
      } else {
        QPDFPageObjectHelper ph = scanned_tree ? QPDFPageObjectHelper(listed[i].handle) : pages[i];
        rec.handle = ph.getObjectHandle();
        rec.object = rec.handle.getObjGen();
        rec.parent = rec.handle.getKey("/Parent");
        apply_page_boxes(ph.getAttribute("/Rotate", false), ph.getAttribute("/MediaBox", false),
                         ph.getAttribute("/CropBox", false), rec, &model.notes, i);
        rec.resource_scope.defer(rec.handle.getKey("/Resources"), rec.parent);
      }
      model.page_order.push_back(static_cast<int32_t>(i));
    }
  } catch (const std::exception& e) {
    join_checker();
    model.pages.clear();
    model.page_order.clear();
    pages.clear();
    listed.clear();
    working.reset();
    fail(*this, out, std::string("open failed reading page tree: ") + e.what());
    return caller_out;
  }
  join_checker();

  // Minted objects are numbered above every object of the file. /Size can only raise that
  // number while it stays within PDF limits: a hostile /Size would push minted numbers out
  // of range.
  velo::perf_end(step, "open: page records", nullptr);
  step = velo::perf_begin();
  int64_t highest = 0;
  try {
    // Reading the page tree may have rebuilt the table (that warns), or a recovery replaced
    // the QPDF object: then the table read before is another.
    if (table.empty() || working->anyWarnings()) {
      table = XrefTable(working->getXRefTable());
      misplaced_checked = false;
    }
    for (const auto& [og, entry] : table) highest = std::max<int64_t>(highest, og.getObj());
    // A reader meets a misplaced object only when it reads it, then rebuilds the table: read
    // them now, so that the file counts as repaired as much as one rebuilt on opening. Unpacked
    // streams were only written out for a file that misplaces nothing.
    if (probe_misplaced) {
      if (!misplaced_checked) misplaced = misplaced_objects(table, bytes, kMaxMisplacedProbes);
      for (QPDFObjGen og : misplaced) {
        try {
          working->getObject(og).getTypeCode();
        } catch (const std::exception&) {
          repairs.xref = true;
        }
      }
      for (const QPDFExc& w : working->getWarnings()) {
        if (model.qpdf_warnings.size() < kMaxStoredWarnings) model.qpdf_warnings.push_back(w.what());
        repairs.note(w.what());
      }
    }
    QPDFObjectHandle size = working->getTrailer().getKey("/Size");
    if (size.isInteger()) {
      const long long s = size.getIntValue();
      if (s > 0 && s - 1 > highest && s - 1 <= kMaxPdfObjectNumber) {
        highest = s - 1;
      } else if (s > 0 && s - 1 > kMaxPdfObjectNumber) {
        model.notes.push_back("trailer /Size " + std::to_string(s) + " is beyond PDF limits and was ignored");
      }
    }
  } catch (const std::exception&) {
  }
  if (highest > kMaxPdfObjectNumber) {
    model.notes.push_back("object numbers of this file reach " + std::to_string(highest) +
                          ", beyond PDF limits; objects added to it are numbered higher still");
  }
  // Leave room for minted numbers in 32 bits even when the file's own numbers are absurd.
  constexpr int64_t kMintHeadroom = int64_t{1} << 24;
  base_object_count = static_cast<int32_t>(std::min<int64_t>(highest, INT32_MAX - kMintHeadroom));

  model.repair_kinds = {repairs.xref, model.tree_recovered || repairs.page_tree, repairs.objects, encrypt_ignored};
  if (model.repair_kinds.xref) model.repairs.push_back("the cross-reference table was reconstructed");
  if (model.repair_kinds.page_tree) model.repairs.push_back("the page tree was rebuilt");
  if (model.repair_kinds.objects) model.repairs.push_back("damaged objects were replaced");
  if (model.repair_kinds.encrypt_entry) model.repairs.push_back("the trailer's /Encrypt, not a dictionary, was left out");

  velo::perf_end(step, "open: object numbers", nullptr);
  plain_offsets.clear();
  if (!model.damaged && !model.repaired() && !hex_key) {
    try {
      if (working->anyWarnings()) table.clear();
      // Table offsets count from the header, which may follow other bytes.
      const std::string_view read = read_bytes();
      const size_t base = offset_base(read);
      plain_offsets.reserve(table.size());
      for (const auto& [og, entry] : table) {
        if (entry.getType() != 1) continue;  // the offset of any other entry throws
        const qpdf_offset_t at = entry.getOffset();
        if (at > 0 && static_cast<uint64_t>(at) < read.size() - base)
          plain_offsets.emplace_back(og, base + static_cast<size_t>(at));
      }
    } catch (const std::exception&) {
      plain_offsets.clear();
    }
  }
  // The probes above read the head of every object once: a mapped file lets those pages go,
  // and only what is read again comes back.
  bytes.let_pages_go();
  qpdf = std::move(working);
  out->ok = true;
  out->message.clear();
  return caller_out;
}

}  // namespace pdfm
