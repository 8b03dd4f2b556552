/*
 * Keeps the user's settings as named values in one JSON file and seals the AI keys in it with
 * AES-256-GCM under a per-user key file. A read takes the cached parse of the file, lays any held
 * changes on top and converts the value it finds. A write becomes a list of changes, which is
 * either held during the start or applied in a locked read-modify-write that ends by replacing the
 * file. Because reads merge the held changes, a value written while writes are held is seen at
 * once. Without a configuration folder nothing can be stored on disk.
 */
#include "foundation/settings.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "foundation/atomic_file.h"
#include "foundation/file_read.h"
#include "foundation/json.h"
#include "foundation/limits.h"
#include "foundation/utf.h"

namespace fs = std::filesystem;
using velo::replace_file;
using velowin::JsonValue;

namespace {

constexpr const char* kFileName = "settings.json";
constexpr const char* kLockName = "settings.lock";
constexpr const char* kSealKeyName = "seal.key";
constexpr const char* kFolderName = "velomark";
// Bound into every sealed value, so bytes sealed for another purpose do not open as a key.
constexpr const char* kSealDescription = "Velomark AI key";
// First byte of a sealed value; unseal_with refuses any other, so a change of layout needs a new
// number here.
constexpr unsigned char kSealVersion = 1;
// The sizes AES-256-GCM works with here: a 256-bit key, a 96-bit nonce and a 128-bit tag. They fix
// the layout of stored values and the length of the key file, so changing one makes existing
// sealed values unreadable.
constexpr std::size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;
constexpr int kFormatVersion = 1;

// ------------------------------------------------------------------ where the file lives

std::mutex g_home_mutex;
// Guarded by g_home_mutex. While it is not empty it takes precedence over the environment.
fs::path g_test_config_home;

// Takes HOME when it is an absolute path, else the password entry of the effective user. Returns
// an empty path when neither gives an absolute folder; callers must test for that.
fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buffer(16384);
  while (buffer.size() <= velo::limits::kPasswdBufferMax) {
    passwd pw{};
    passwd* result = nullptr;
    const int rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result);
    // ERANGE means the entry did not fit: the buffer doubles, 16384 to 32768 and so on, until it
    // would pass the limit.
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && result && result->pw_dir && *result->pw_dir == '/') return result->pw_dir;
    break;
  }
  return {};
}

// Looks in three places in order: the folder set for testing, XDG_CONFIG_HOME, then .config in the
// home folder. An empty result means there is no place for settings.
fs::path config_home() {
  {
    std::lock_guard<std::mutex> lock(g_home_mutex);
    if (!g_test_config_home.empty()) return g_test_config_home;
  }
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  const fs::path home = home_folder();
  return home.empty() ? fs::path() : home / ".config";
}

// ------------------------------------------------------------------ small helpers

struct SettingsFd {
  // Owned by this object; a negative value means nothing is open and nothing is closed.
  int fd = -1;
  SettingsFd() = default;
  explicit SettingsFd(int f) : fd(f) {}
  // A copy would close the same descriptor twice, and the second close could hit a file opened in
  // between.
  SettingsFd(const SettingsFd&) = delete;
  SettingsFd& operator=(const SettingsFd&) = delete;
  ~SettingsFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The writer treats each outcome differently: Missing starts a new file, Damaged moves the old one
// aside first, and Failed stops the write because the content may still be good.
enum class ReadResult { Ok, Missing, Damaged, Failed };

// Reads a whole regular file of at most `limit` bytes. `out` may hold part of the content when the
// result is not Ok, so callers use it only after Ok.
ReadResult read_file(const fs::path& path, std::size_t limit, std::string& out) {
  SettingsFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
  if (f.fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return ReadResult::Failed;
  if (!S_ISREG(st.st_mode)) return ReadResult::Damaged;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return ReadResult::Damaged;
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Failed;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Tested again while reading, since the file can grow after fstat reported its size.
    if (out.size() > limit) return ReadResult::Damaged;
  }
  return ReadResult::Ok;
}

// Creates the missing parents with default permissions, but the last folder with access for its
// owner only. Errors from the parents are not examined, because mkdir then fails as well.
bool ensure_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
  // EEXIST is accepted because another process may have made the folder just now. The last test
  // still refuses a plain file of that name.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(folder, ec);
}

// The advisory lock every writer of the settings file holds for its read-modify-write. flock
// locks belong to the open file description, so threads of one process exclude each other too.
class SettingsLock {
 public:
  // Tries without blocking and sleeps 2 ms between tries until the deadline, so a stuck holder
  // delays the program for a limited time only. The constructor reports nothing itself: callers
  // must ask held() before touching the file.
  explicit SettingsLock(const fs::path& folder) {
    // A file of its own carries the lock. The settings file is replaced on each write, so a lock
    // on it would stay with the old file and not exclude the next writer.
    fd_.fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_.fd < 0) return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(velo::limits::kSettingsLockWaitMs);
    for (;;) {
      if (::flock(fd_.fd, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~SettingsLock() {
    // Runs before the member fd_ is destroyed, so the descriptor is still open here.
    if (held_) ::flock(fd_.fd, LOCK_UN);
  }
  bool held() const { return held_; }

 private:
  SettingsFd fd_;
  bool held_ = false;
};

// ------------------------------------------------------------------ the values

std::string to_utf8(std::u16string_view name) { return velo::utf16_to_utf8(std::u16string(name)); }

// The stored values of the file: an object of name -> typed value.
//   text:   "..."               number: 123               bytes: {"base64": "..."}
struct Loaded {
  // The other members carry stored content only when this is Ok. A default Loaded therefore reads
  // as a file that does not exist.
  ReadResult result = ReadResult::Missing;
  JsonValue root = JsonValue::object();  // other top-level members are kept on rewrite
  JsonValue values = JsonValue::object();
  // Permissions to give the rewritten file; 0600 for a new one.
  mode_t mode = 0600;
};

// Reads and parses the file without using the cache. Text that is not a JSON object, or has no
// "values" object, counts as Damaged, so the writer sets it aside rather than adding to it.
Loaded load_values(const fs::path& file) {
  Loaded l;
  std::string text;
  l.result = read_file(file, velo::limits::kSettingsMaxFileBytes, text);
  if (l.result != ReadResult::Ok) return l;
  struct stat st{};
  // stat follows a symbolic link, so this is the mode of the file the link points at. The mask
  // keeps the permission bits and drops the file type.
  if (::stat(file.c_str(), &st) == 0) l.mode = st.st_mode & 07777;
  JsonValue root;
  std::string error;
  if (!velowin::json_parse(text, &root, &error) || !root.is_object()) {
    l.result = ReadResult::Damaged;
    return l;
  }
  JsonValue* values = velowin::json_find_member(root, "values");
  if (!values || !values->is_object()) {
    l.result = ReadResult::Damaged;
    return l;
  }
  // Moved out, so the content is not held twice; `root` keeps the remaining members for the
  // rewrite.
  l.values = std::move(*values);
  *values = JsonValue();  // put back on rewrite
  l.root = std::move(root);
  return l;
}

// The last parse of the file, reused while the file is unchanged (same inode, size and change
// times): settings are read far more often than they are written.
struct ParseCache {
  // Guards the three fields below, which belong together: `loaded` is the parse of `path` as it
  // was when its status was `key`.
  std::mutex mutex;
  std::string path;
  struct stat key{};
  std::shared_ptr<const Loaded> loaded;
};

std::shared_ptr<const Loaded> with_held_changes(std::shared_ptr<const Loaded> stored);

// Returns the parsed file, from the cache when its path and status are unchanged. The result is
// shared and const, so a reader can go on using it while another thread stores a newer parse.
std::shared_ptr<const Loaded> load_stored() {
  static ParseCache* cache = new ParseCache;  // never destroyed: readers may run at exit
  const fs::path home = config_home();
  if (home.empty()) return std::make_shared<const Loaded>();
  const fs::path file = home / kFolderName / kFileName;
  struct stat st{};
  // Taken before reading: a replacement racing the read changes the key, so the next read
  // parses again and nothing stale is served.
  if (::stat(file.c_str(), &st) != 0) return std::make_shared<const Loaded>(load_values(file));
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    if (cache->loaded && cache->path == file.native() && velo::same_file_status(cache->key, st))
      return cache->loaded;
  }
  // Parsed outside the mutex, so a slow read does not block readers. Two threads may both parse
  // after a change; the later one to finish fills the cache.
  auto loaded = std::make_shared<const Loaded>(load_values(file));
  std::lock_guard<std::mutex> lock(cache->mutex);
  cache->path = file.native();
  cache->key = st;
  cache->loaded = loaded;
  return loaded;
}

// What the file holds, with the changes held back during the start on top.
std::shared_ptr<const Loaded> load_current() { return with_held_changes(load_stored()); }

// The pointer leads into `l` and is valid only as long as `l` lives. Null when the file could not
// be used or has no such name.
const JsonValue* find_value(const Loaded& l, std::string_view name) {
  if (l.result != ReadResult::Ok) return nullptr;
  return velowin::json_find_member(l.values, std::string(name));
}

std::optional<std::string> text_of(const Loaded& l, std::string_view name) {
  const JsonValue* v = find_value(l, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->text;
}

// Accepts whole numbers in the 32-bit range: 3 is returned, while 3.5 and 3000000000 give no
// value. A number stored as text is not converted.
std::optional<std::int32_t> number_of(const Loaded& l, std::string_view name) {
  const JsonValue* v = find_value(l, name);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->number;
  // The range must be tested before the cast, because converting a double outside the range of
  // int32 is undefined.
  if (!std::isfinite(d) || d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(d);
}

// Gives no value for a wrong type as well as for text that base64_decode refuses, so callers never
// see half-decoded bytes.
std::optional<std::string> bytes_of(const Loaded& l, std::string_view name) {
  const JsonValue* v = find_value(l, name);
  if (!v || !v->is_object()) return std::nullopt;
  const JsonValue* b64 = velowin::json_find_member(*v, "base64");
  std::string bytes;
  if (!b64 || !b64->is_string() || !velowin::base64_decode(b64->text, bytes)) return std::nullopt;
  return bytes;
}

JsonValue bytes_value(const std::string& bytes) {
  JsonValue v = JsonValue::object();
  velowin::json_set_member(v, "base64", JsonValue(velowin::base64_encode(bytes)));
  return v;
}

// Stored bools are text. Absent, empty or non-text values give the default, "0" gives false and
// any other text gives true.
bool bool_of(const Loaded& l, std::string_view name, bool default_value) {
  const auto text = text_of(l, name);
  if (!text || text->empty()) return default_value;
  return *text != "0";
}

// ------------------------------------------------------------------ writing

struct Change {
  // For Remove the value is not used.
  enum Kind { Set, Remove } kind = Set;
  std::string name;
  JsonValue value;
};

// Walks the whole list instead of stopping at the first match, so a name that occurs twice in the
// file is removed completely.
bool remove_member(JsonValue& object, const std::string& name) {
  bool removed = false;
  auto& m = object.members;
  for (auto it = m.begin(); it != m.end();) {
    if (it->first == name) {
      it = m.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

// Writes held back while the program starts: each write of the start replaced, locked, flushed
// and renamed the whole file, and the values the start writes (the tool its tab restores, the
// document it opened among the recent files) come back the same or matter little if lost.
struct HeldWrites {
  // Guards all fields below. It is not held during file access: release takes the changes out
  // under it and writes them afterwards.
  std::mutex mutex;
  bool holding = false;
  // In the order they were made; a later change to the same name wins when they are applied.
  std::vector<Change> changes;
  std::uint64_t generation = 0;  // counts the held changes' edits
  // The last merge of the file's values with the held changes, and what it was made from.
  std::shared_ptr<const Loaded> merged_from;
  // The generation that `merged` was built from; a different current generation means the merge is
  // out of date.
  std::uint64_t merged_generation = 0;
  std::shared_ptr<const Loaded> merged;
};

HeldWrites& held_writes() {
  static HeldWrites* h = new HeldWrites;  // never destroyed: writers may run at exit
  return *h;
}

// Copies the value rather than moving it, because a held change is applied at each new merge and
// once more when it is written.
void apply_to(JsonValue& values, const Change& c) {
  if (c.kind == Change::Remove) {
    remove_member(values, c.name);
  } else {
    JsonValue v = c.value;
    velowin::json_set_member(values, c.name, std::move(v));
  }
}

std::shared_ptr<const Loaded> with_held_changes(std::shared_ptr<const Loaded> stored) {
  HeldWrites& h = held_writes();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (!h.holding || h.changes.empty()) return stored;
  // Comparing pointers is enough here: load_stored hands out the same object while the file is
  // unchanged, and merged_from keeps that object alive, so its address cannot be reused by a newer
  // parse.
  if (h.merged && h.merged_from == stored && h.merged_generation == h.generation) return h.merged;
  // Works on a copy, since `stored` may be the cached parse that other readers share.
  auto merged = std::make_shared<Loaded>(*stored);
  // When the file is missing or unusable the held changes are laid on an empty set. The result is
  // marked Ok, because find_value would otherwise ignore them.
  if (merged->result != ReadResult::Ok) {
    merged->result = ReadResult::Ok;
    merged->values = JsonValue::object();
  }
  for (const Change& c : h.changes) apply_to(merged->values, c);
  h.merged_from = std::move(stored);
  h.merged_generation = h.generation;
  h.merged = merged;
  return merged;
}

// True when the changes were taken to be written later.
bool hold_changes(const std::vector<Change>& changes) {
  // The test and the append share one lock, so a change cannot be added to the list after
  // settings_release_writes has emptied it.
  HeldWrites& h = held_writes();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (!h.holding) return false;
  h.changes.insert(h.changes.end(), changes.begin(), changes.end());
  // Makes the next read build a new merge that includes these changes.
  ++h.generation;
  return true;
}

bool write_changes(const std::vector<Change>& changes);

// Applies the changes in one locked read-modify-write, or holds them during the start. True
// when every change is in the file afterwards (a removal of a value that is not stored needs no
// write at all), or held to be written.
bool apply_changes(const std::vector<Change>& changes) {
  if (changes.empty()) return true;
  if (hold_changes(changes)) return true;
  return write_changes(changes);
}

// Applies the changes to a fresh read of the file and replaces it when something differs. Returns
// true also when no write was needed; false when there is no folder, the lock was not obtained,
// the file could not be read or the replacement failed.
bool write_changes(const std::vector<Change>& changes) {
  const fs::path home = config_home();
  bool only_removals = true;
  for (const Change& c : changes) only_removals = only_removals && c.kind == Change::Remove;
  if (home.empty()) return false;
  const fs::path folder = home / kFolderName;
  const fs::path file = folder / kFileName;
  if (only_removals) {
    // Nothing to remove when nothing is stored: no folder, no lock, no write.
    const Loaded l = load_values(file);
    if (l.result == ReadResult::Missing) return true;
  }
  if (!ensure_folder(folder)) return false;
  SettingsLock lock(folder);
  if (!lock.held()) return false;
  // Read again under the lock and without the cache. Starting from an earlier copy would undo what
  // another process wrote in the meantime.
  Loaded current = load_values(file);
  if (current.result == ReadResult::Failed) return false;  // unreadable now: do not overwrite it
  if (current.result == ReadResult::Damaged) {
    // Keep the damaged file for the user instead of silently dropping what it held.
    const fs::path aside = folder / "settings.json.damaged";
    ::rename(file.c_str(), aside.c_str());
    current.values = JsonValue::object();
    current.root = JsonValue::object();
  }
  // A damaged file was set aside above, so a new one is written even if the changes leave the
  // values empty. current.result stays Damaged, which the lines below rely on.
  bool changed = current.result == ReadResult::Damaged;
  // A value stored again as it is needs no write (the start stores what it restored).
  const std::string before = velowin::json_dump(current.values);
  for (const Change& c : changes) apply_to(current.values, c);
  // Sealed values differ here even for an unchanged text, because each sealing uses a new nonce.
  changed = changed || velowin::json_dump(current.values) != before;
  if (!changed) return true;
  // The root of a readable file is reused so that its unknown members survive; otherwise the file
  // starts from an empty object.
  JsonValue root = current.result == ReadResult::Ok ? std::move(current.root) : JsonValue::object();
  // A version already in the file is kept as it stands, not raised to the current one.
  if (!velowin::json_find_member(root, "version"))
    velowin::json_set_member(root, "version", JsonValue(kFormatVersion));
  velowin::json_set_member(root, "values", std::move(current.values));
  const mode_t mode = current.result == ReadResult::Ok ? current.mode : 0600;
  // Keep a symbolic link (a managed dotfile) and replace the file it points at.
  fs::path target = file;
  std::error_code ec;
  if (fs::is_symlink(file, ec)) {
    // When the link cannot be resolved, for example because its target is gone, the path of the
    // link itself stays the target.
    const fs::path real = fs::canonical(file, ec);
    if (!ec) target = real;
  }
  return replace_file(target, velowin::json_dump(root) + "\n", mode);
}

bool apply_one(Change c) {
  std::vector<Change> v;
  v.push_back(std::move(c));
  return apply_changes(v);
}

Change set_change(std::string name, JsonValue value) {
  Change c;
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

Change remove_change(std::string name) {
  Change c;
  c.kind = Change::Remove;
  c.name = std::move(name);
  return c;
}

// ------------------------------------------------------------------ sealing

struct SealKey {
  // Filled by load_seal_key; the bytes mean nothing until `valid` is true.
  unsigned char bytes[kKeyBytes];
  bool valid = false;
  SealKey() = default;
  // Not copyable, so there is a single copy to wipe.
  SealKey(const SealKey&) = delete;
  SealKey& operator=(const SealKey&) = delete;
  // OPENSSL_cleanse is used because a plain memset just before the object dies may be optimised
  // away.
  ~SealKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Reads the per-user key; with `create`, makes one when there is none (or it is damaged).
void load_seal_key(bool create, SealKey& key) {
  const fs::path home = config_home();
  if (home.empty()) return;
  const fs::path folder = home / kFolderName;
  const fs::path path = folder / kSealKeyName;
  // Creating a key does not fill `key`: the loop goes round and reads the file back. With no file,
  // the first pass creates it and the second reads it. If all three passes end without a usable
  // file, the key stays invalid.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // O_NOFOLLOW makes a symbolic link fail to open. That error is not ENOENT, so the function
    // returns below without a key and without replacing the link.
    SettingsFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (f.fd >= 0) {
      struct stat st{};
      // Checked on the open descriptor, so the tests and the read concern the same file even if
      // the path is replaced meanwhile. The file must be regular, owned by the effective user and
      // exactly 32 bytes long.
      if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
          st.st_size == static_cast<off_t>(kKeyBytes)) {
        if (st.st_mode & 077) ::fchmod(f.fd, 0600);  // never readable by others
        std::size_t got = 0;
        // read may return fewer bytes than asked; a key cut short leaves `valid` false.
        while (got < kKeyBytes) {
          const ssize_t n = ::read(f.fd, key.bytes + got, kKeyBytes - got);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
        key.valid = got == kKeyBytes;
        return;
      }
      // A key file of the wrong shape cannot have sealed anything we can open: replace it.
      if (!create) return;
      unsigned char fresh[kKeyBytes];
      if (RAND_bytes(fresh, sizeof fresh) != 1) return;
      const bool ok = replace_file(path, std::string(reinterpret_cast<char*>(fresh), sizeof fresh), 0600);
      OPENSSL_cleanse(fresh, sizeof fresh);
      if (!ok) return;
      continue;
    }
    // Only a missing file leads to creation. After any other error, such as a lack of permission,
    // a key may exist, and a new one would make the sealed values unreadable.
    if (errno != ENOENT || !create) return;
    if (!ensure_folder(folder)) return;
    unsigned char fresh[kKeyBytes];
    if (RAND_bytes(fresh, sizeof fresh) != 1) return;
    bool exists = false;
    // With no_replace set, a key that another process made first stays in place. Overwriting it
    // would lose whatever was already sealed with it.
    const bool made = replace_file(path, std::string(reinterpret_cast<char*>(fresh), sizeof fresh),
                                   0600, /*no_replace=*/true, &exists);
    OPENSSL_cleanse(fresh, sizeof fresh);
    if (!made && !exists) return;
    // Made it, or another process made one first: read whichever is there.
  }
}

struct CipherCtx {
  // Null when the allocation fails; both users test it before the first call. Freeing null does
  // nothing.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Writes version byte, nonce, ciphertext and tag in that order. GCM ciphertext is as long as the
// text, so 5 bytes of text become 1 + 12 + 5 + 16 = 34 bytes. `out` is changed only on success.
bool seal_with(const SealKey& key, const std::string& text, std::string& out) {
  unsigned char nonce[kNonceBytes];
  // A new random nonce for each sealing: GCM loses its protection when a nonce is used twice with
  // one key. Sealing the same text twice therefore gives different bytes.
  if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
  CipherCtx c;
  if (!c.ctx) return false;
  std::string cipher(text.size() + 16, '\0');
  int len = 0, fin = 0;
  unsigned char tag[kTagBytes];
  const auto* aad = reinterpret_cast<const unsigned char*>(kSealDescription);
  // The order of calls matters: cipher, nonce length, then key and nonce. The update with a null
  // output passes the description as associated data, which the tag covers but the output does not
  // contain. Its `len` is overwritten by the next update, so len + fin counts ciphertext only. The
  // tag exists only after the final call.
  if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, aad, static_cast<int>(std::strlen(kSealDescription))) != 1 ||
      EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(cipher.data()) + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1)
    return false;
  cipher.resize(static_cast<std::size_t>(len + fin));
  out.clear();
  out.push_back(static_cast<char>(kSealVersion));
  out.append(reinterpret_cast<const char*>(nonce), kNonceBytes);
  out += cipher;
  out.append(reinterpret_cast<const char*>(tag), kTagBytes);
  return true;
}

// Takes apart what seal_with built. Fewer than 1 + 12 + 16 = 29 bytes cannot hold the fixed parts,
// and the size test also keeps the subtraction below from wrapping; 34 bytes leave 34 - 29 = 5 of
// ciphertext.
bool unseal_with(const SealKey& key, const std::string& sealed, std::string& out) {
  if (sealed.size() < 1 + kNonceBytes + kTagBytes || static_cast<unsigned char>(sealed[0]) != kSealVersion)
    return false;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + 1);
  const std::size_t cipher_size = sealed.size() - 1 - kNonceBytes - kTagBytes;
  const auto* cipher = nonce + kNonceBytes;
  unsigned char tag[kTagBytes];
  std::memcpy(tag, cipher + cipher_size, kTagBytes);
  CipherCtx c;
  if (!c.ctx) return false;
  std::string plain(cipher_size + 16, '\0');
  int len = 0, fin = 0;
  const auto* aad = reinterpret_cast<const unsigned char*>(kSealDescription);
  // The description must be the same as when sealing. The final call compares the tag and fails if
  // key, nonce, description, ciphertext or tag differ.
  const bool ok =
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, aad, static_cast<int>(std::strlen(kSealDescription))) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                        static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
  if (!ok) {
    // Decryption writes its output before the tag is checked, so after a failure the buffer may
    // hold unverified text; it is wiped and `out` stays untouched.
    OPENSSL_cleanse(plain.data(), plain.size());
    return false;
  }
  plain.resize(static_cast<std::size_t>(len + fin));
  out = std::move(plain);
  return true;
}

// Absent, empty and unopenable values all give an empty text, so callers cannot tell a missing key
// from one that failed to open.
std::string unseal_value(const Loaded& l, std::string_view name) {
  const auto bytes = bytes_of(l, name);
  if (!bytes || bytes->empty()) return {};
  std::string text;
  if (!unseal_text(*bytes, &text)) return {};
  return text;
}

// The change that stores a sealed text (or removes the value for a blank text); false when
// the text could not be sealed.
bool sealed_change(const std::string& name, const std::string& text, Change& change) {
  // Only the blank test uses the trimmed text; what is sealed keeps its outer spaces.
  if (trim_ascii_space(text).empty()) {
    change = remove_change(name);
    return true;
  }
  std::string sealed;
  if (!seal_text(text, &sealed)) return false;
  change = set_change(name, bytes_value(sealed));
  return true;
}

}  // namespace

// ------------------------------------------------------------------ public interface

fs::path settings_folder() {
  // Only builds the path; the folder may not exist until the first write makes it.
  const fs::path home = config_home();
  return home.empty() ? fs::path() : home / kFolderName;
}

fs::path user_data_folder() {
  // A relative XDG_DATA_HOME is invalid and ignored, as with the configuration folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / kFolderName;
  const fs::path home = home_folder();
  return home.empty() ? fs::path() : home / ".local" / "share" / kFolderName;
}

fs::path settings_file_path() {
  const fs::path folder = settings_folder();
  return folder.empty() ? fs::path() : folder / kFileName;
}

std::u16string settings_key_path() { return velo::utf8_decode_to_utf16(settings_file_path().string()); }

void settings_hold_writes() {
  HeldWrites& h = held_writes();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    // Repeated calls change nothing, and one release ends the holding however often it was asked
    // for.
    if (h.holding) return;
    h.holding = true;
  }
  // A program that ends before it releases them still writes them.
  static const bool registered = std::atexit([] { settings_release_writes(); }) == 0;
  (void)registered;
}

// Stops holding, then writes the collected changes in one go. Returns true when nothing was being
// held, so the exit handler can call it after a normal release; otherwise it returns whether the
// write succeeded, and the changes are not kept for another try.
bool settings_release_writes() {
  HeldWrites& h = held_writes();
  std::vector<Change> changes;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.holding) return true;
    // Cleared before writing, so changes made from now on go straight to the file instead of into
    // the emptied list.
    h.holding = false;
    changes.swap(h.changes);
    ++h.generation;
    // Drops the merged copy and the parse it came from, which would otherwise stay in memory
    // without use.
    h.merged.reset();
    h.merged_from.reset();
  }
  return write_changes(changes);
}

bool settings_writes_held() {
  HeldWrites& h = held_writes();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.holding;
}

void settings_set_config_home_for_testing(const fs::path& config_home_path) {
  std::lock_guard<std::mutex> lock(g_home_mutex);
  // An empty path returns to the environment. The parse cache needs no reset, since it compares
  // the path of the file.
  g_test_config_home = config_home_path;
}

std::string settings_read_string(std::string_view name, const std::string& default_value) {
  // The shared pointer from load_current lives to the end of this statement and the text is copied
  // out of it, so nothing refers to the parse afterwards.
  return text_of(*load_current(), name).value_or(default_value);
}
std::string settings_read_string(std::u16string_view name, const std::string& default_value) {
  // The UTF-16 overloads convert the name and call the UTF-8 ones. The converted string lasts
  // until the call returns, so the view stays valid.
  return settings_read_string(std::string_view(to_utf8(name)), default_value);
}

bool settings_read_bool(std::string_view name, bool default_value) {
  return bool_of(*load_current(), name, default_value);
}
bool settings_read_bool(std::u16string_view name, bool default_value) {
  return settings_read_bool(std::string_view(to_utf8(name)), default_value);
}

bool settings_write_string(std::string_view name, const std::string& value) {
  return apply_one(set_change(std::string(name), JsonValue(value)));
}
bool settings_write_string(std::u16string_view name, const std::string& value) {
  return settings_write_string(std::string_view(to_utf8(name)), value);
}

// All values go into one change list, so they are stored by a single replacement of the file. A
// name given twice keeps its last value.
bool settings_write_strings(const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<Change> changes;
  for (const auto& [name, value] : values) changes.push_back(set_change(name, JsonValue(value)));
  return apply_changes(changes);
}

bool settings_write_bool(std::string_view name, bool value) {
  // Stored as the text that bool_of reads, not as a JSON bool.
  return settings_write_string(name, value ? "1" : "0");
}
bool settings_write_bool(std::u16string_view name, bool value) {
  return settings_write_bool(std::string_view(to_utf8(name)), value);
}

std::optional<std::int32_t> settings_read_number(std::string_view name) {
  return number_of(*load_current(), name);
}
bool settings_write_number(std::string_view name, std::int32_t value) {
  return apply_one(set_change(std::string(name), JsonValue(value)));
}

std::optional<std::string> settings_read_bytes(std::string_view name) {
  return bytes_of(*load_current(), name);
}
bool settings_write_bytes(std::string_view name, const std::string& bytes) {
  return apply_one(set_change(std::string(name), bytes_value(bytes)));
}

bool settings_delete_value(std::string_view name) { return apply_one(remove_change(std::string(name))); }
bool settings_delete_value(std::u16string_view name) {
  return settings_delete_value(std::string_view(to_utf8(name)));
}

std::string settings_read_sealed(std::string_view name) { return unseal_value(*load_current(), name); }
std::string settings_read_sealed(std::u16string_view name) {
  return settings_read_sealed(std::string_view(to_utf8(name)));
}

bool settings_write_sealed(std::string_view name, const std::string& text) {
  Change change;
  // When sealing fails nothing is written and the stored value stays as it was.
  if (!sealed_change(std::string(name), text, change)) return false;
  return apply_one(std::move(change));
}
bool settings_write_sealed(std::u16string_view name, const std::string& text) {
  return settings_write_sealed(std::string_view(to_utf8(name)), text);
}

// Empty text seals to empty bytes without touching the key file; the first other text creates the
// key if there is none.
bool seal_text(const std::string& text, std::string* sealed) {
  if (!sealed) return false;
  if (text.empty()) {
    sealed->clear();
    return true;
  }
  SealKey key;
  load_seal_key(/*create=*/true, key);
  if (!key.valid) return false;
  return seal_with(key, text, *sealed);
}

bool unseal_text(const std::string& sealed, std::string* text) {
  if (!text) return false;
  if (sealed.empty()) {
    text->clear();
    return true;
  }
  SealKey key;
  // Never creates a key: a new one could not open a value that was sealed before it existed.
  load_seal_key(/*create=*/false, key);
  if (!key.valid) return false;
  return unseal_with(key, sealed, *text);
}

std::string trim_ascii_space(const std::string& text) {
  const char* space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(space);
  // `last` is the index of the last character kept, hence the + 1: for " ab " first is 1 and last
  // is 2, so two characters are taken.
  return text.substr(first, last - first + 1);
}

// Matches the trimmed text exactly against the known ids, case included; empty or unknown text
// becomes "native".
std::string normalize_ai_provider(const std::string& text) {
  const std::string t = trim_ascii_space(text);
  for (const AiProviderInfo& p : kAiProviders)
    if (t == p.id) return t;
  return "native";
}

// All fields come from one snapshot, so a write by another thread or process cannot mix old and
// new values in the result. A missing or damaged file gives the defaults.
AppSettings AppSettings::load() {
  const auto current = load_current();
  const Loaded& l = *current;
  AppSettings s;
  s.ui_language = text_of(l, "velo_ui_language").value_or("");
  s.realtime_zoom = bool_of(l, "velo_realtime_zoom", true);
  // The second name is consulted only when the first is absent or empty.
  s.feedback_intro_hidden =
      bool_of(l, "velo_feedback_intro_hidden", bool_of(l, "feedback_intro_hidden", false));
  const std::string updates = text_of(l, "velo_auto_check_updates").value_or("");
  // Three states: -1 when nothing is stored, 0 for "0" and 1 for any other text. save removes the
  // value for -1, so the undecided state survives a round trip.
  s.auto_check_updates = updates.empty() ? -1 : (updates == "0" ? 0 : 1);
  s.ai_provider = normalize_ai_provider(text_of(l, "VELOAIProvider").value_or(""));
  s.ai_key_anthropic = unseal_value(l, "VELOAIKeyAnthropic");
  s.ai_key_openai = unseal_value(l, "VELOAIKeyOpenAI");
  s.ai_key_gemini = unseal_value(l, "VELOAIKeyGemini");
  s.ai_use_system_prompt = bool_of(l, "VELOAIUseSystemPrompt", true);
  s.ai_base_prompt = text_of(l, "VELOAIBasePrompt").value_or("");
  s.ai_prompt_presets = text_of(l, "VELOAIPromptPresets").value_or("");
  const auto diagnostics = number_of(l, "velo_send_diagnostic_logs");
  // Crash texts leave the machine only on the user's word: an absent value is off.
  s.send_diagnostic_logs = diagnostics && *diagnostics != 0;
  s.mcp_external_control = bool_of(l, "VELOMCPExternalControl", true);
  const std::string kind = text_of(l, "VELOMCPClientKind").value_or("claude");
  // An unknown stored kind falls back to this one.
  s.mcp_client_kind = "claude";
  for (const char* k : kMcpClientKinds)
    if (kind == k) s.mcp_client_kind = kind;
  return s;
}

// Collects all fields into one list and applies it at once, so the file does not pass through a
// half-saved state. Fields whose empty or -1 state means "not set" are removed rather than stored.
bool AppSettings::save() const {
  bool ok = true;
  std::vector<Change> changes;
  auto set_text = [&](const char* name, const std::string& v) { changes.push_back(set_change(name, JsonValue(v))); };
  auto set_bool = [&](const char* name, bool v) { set_text(name, v ? "1" : "0"); };
  if (!ui_language.empty()) set_text("velo_ui_language", ui_language);
  else changes.push_back(remove_change("velo_ui_language"));
  set_bool("velo_realtime_zoom", realtime_zoom);
  set_bool("velo_feedback_intro_hidden", feedback_intro_hidden);
  if (auto_check_updates == -1) changes.push_back(remove_change("velo_auto_check_updates"));
  else set_bool("velo_auto_check_updates", auto_check_updates != 0);
  set_text("VELOAIProvider", normalize_ai_provider(ai_provider));
  for (const auto& [name, key] : {std::pair<const char*, const std::string*>{"VELOAIKeyAnthropic", &ai_key_anthropic},
                                  {"VELOAIKeyOpenAI", &ai_key_openai},
                                  {"VELOAIKeyGemini", &ai_key_gemini}}) {
    Change c;
    if (sealed_change(name, *key, c)) changes.push_back(std::move(c));
    else ok = false;  // the stored value stays as it was; the save reports the failure
  }
  set_bool("VELOAIUseSystemPrompt", ai_use_system_prompt);
  set_text("VELOAIBasePrompt", ai_base_prompt);
  if (!ai_prompt_presets.empty()) set_text("VELOAIPromptPresets", ai_prompt_presets);
  else changes.push_back(remove_change("VELOAIPromptPresets"));
  // Stored as a number, unlike the other switches, because load reads it with number_of.
  changes.push_back(set_change("velo_send_diagnostic_logs", JsonValue(send_diagnostic_logs ? 1 : 0)));
  set_bool("VELOMCPExternalControl", mcp_external_control);
  set_text("VELOMCPClientKind", mcp_client_kind);
  // The changes are applied first and `ok` is tested second: if a key could not be sealed, the
  // other settings are still stored before false is returned.
  return apply_changes(changes) && ok;
}
