#include "services/updater/manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/json.h"
#include "services/updater/limits.h"
#include "services/updater/package.h"
#include "services/updater/unpack.h"

namespace veloupdate {

namespace {

namespace fs = std::filesystem;

bool is_sha256_hex(const std::string& s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A path the manifest may name: relative, "/" separated, no empty, "." or ".." component.
bool is_plain_relative_path(const std::string& path) {
  if (!is_safe_entry_name(path) || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == ".") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

bool read_manifest(const std::string& staging, Manifest* manifest, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const fs::path path = fs::path(staging) / kManifestName;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::is_regular_file(st)) return fail("the package has no version manifest");
  if (fs::file_size(path, ec) > limits::kMaxManifestBytes || ec) return fail("the version manifest is too large");
  std::string text;
  if (!read_file_bytes(path.string(), text)) return fail("the version manifest could not be read");
  velowin::JsonValue root;
  if (!velowin::json_parse(text, &root, nullptr) || !root.is_object()) return fail("the version manifest is not JSON");
  const velowin::JsonValue* version = velowin::json_find_member(root, "version");
  const velowin::JsonValue* build = velowin::json_find_member(root, "build");
  const velowin::JsonValue* files = velowin::json_find_member(root, "files");
  if (!version || !version->is_string() || version->text.empty() || (build && !build->is_string()) || !files ||
      !files->is_object())
    return fail("the version manifest lacks its version or its files");
  Manifest m;
  m.version = version->text;
  if (build) m.build = build->text;
  for (const auto& [name, hash] : files->members) {
    if (!is_plain_relative_path(name) || name == kManifestName)
      return fail("the version manifest names a bad path: " + name);
    if (!hash.is_string() || !is_sha256_hex(hash.text)) return fail("the version manifest has a bad hash for " + name);
    if (!m.files.emplace(name, hash.text).second) return fail("the version manifest names a file twice: " + name);
  }
  if (!m.files.count(kProgramName)) return fail(std::string("the version manifest does not list ") + kProgramName);
  *manifest = std::move(m);
  if (error) error->clear();
  return true;
}

std::string sha256_file_hex(const std::string& path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!f) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<unsigned char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0)
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return {};
  if (std::ferror(f.get())) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::vector<std::string> list_staged_files(const std::string& staging, std::vector<std::string>* links) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(staging, ec))) return out;
  const fs::path root(staging);
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    if (fs::is_symlink(st)) {
      if (links) links->push_back(relative);
      continue;
    }
    if (fs::is_regular_file(st) && !relative.empty() && relative != ".") out.push_back(relative);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool staged_files_match(const std::string& staging, const Manifest& manifest, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::vector<std::string> links;
  std::vector<std::string> staged = list_staged_files(staging, &links);
  if (!links.empty()) return fail("the staging folder holds a link: " + links.front());
  staged.erase(std::remove(staged.begin(), staged.end(), kManifestName), staged.end());
  for (const std::string& name : staged) {
    const auto listed = manifest.files.find(name);
    if (listed == manifest.files.end()) return fail(name + " is not in the version manifest");
    if (sha256_file_hex((fs::path(staging) / name).string()) != listed->second)
      return fail(name + " does not match the version manifest");
  }
  for (const auto& [name, hash] : manifest.files)
    if (!std::binary_search(staged.begin(), staged.end(), name)) return fail(name + " is missing from the package");
  if (error) error->clear();
  return true;
}

}  // namespace veloupdate
