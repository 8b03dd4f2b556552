// The classic ZIP layout without Zip64, data descriptors, extra fields or comments: every
// field little-endian, times 0 and dates 1 January 1980, so the same parts always give the same
// archive bytes.
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "convert/docx.h"
#include "foundation/atomic_file.h"

namespace velo {
namespace {

constexpr std::uint16_t kZipVersion = 20;
constexpr std::uint16_t kZipDate = 0x21;


void zip_put16(std::string& out, std::uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}

void zip_put32(std::string& out, std::uint32_t v) {
  zip_put16(out, v & 0xFFFF);
  zip_put16(out, v >> 16);
}

}  // namespace

bool write_all_to(int fd, const char* data, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, off_t(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= std::size_t(n);
    at += std::uint64_t(n);
  }
  return true;
}

bool raw_deflate(const std::string& in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  // One deflate call takes 32-bit counts.
  if (in.size() > 0xFFFFFFFFull - 64) return false;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const uLong bound = deflateBound(&zs, uLong(in.size())) + 64;
  if (bound > 0xFFFFFFFFull) {
    deflateEnd(&zs);
    return false;
  }
  out.assign(bound, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const uLong produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}

ZipEntry zip_make_entry(const std::string& name, const std::string& part) {
  ZipEntry e;
  e.name = name;
  // crc32_z takes a size_t length: a part of 4 GiB or more still gets its whole checksum (and
  // is then refused by zip_write for its size).
  e.crc = std::uint32_t(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(part.data()), part.size()));
  e.size = std::uint32_t(part.size());
  e.method = 8;
  if (part.size() > kZipLimit || !raw_deflate(part, e.data) || e.data.size() >= part.size()) {
    e.method = 0;
    e.data = part;
  }
  return e;
}

namespace {

// The fields that the local header and the directory record share, from "version needed" to
// the name's length.
void zip_put_entry_fields(std::string& out, const ZipEntry& e) {
  zip_put16(out, kZipVersion);
  zip_put16(out, 0);
  zip_put16(out, e.method);
  zip_put16(out, 0);
  zip_put16(out, kZipDate);
  zip_put32(out, e.crc);
  zip_put32(out, std::uint32_t(zip_data_size(e)));
  zip_put32(out, e.size);
  zip_put16(out, std::uint32_t(e.name.size()));
}

}  // namespace

std::uint64_t zip_data_size(const ZipEntry& e) {
  return e.written >= 0 ? std::uint64_t(e.written) : std::uint64_t(e.data.size());
}

std::string zip_local_header(const ZipEntry& e) {
  std::string out;
  zip_put32(out, 0x04034B50);
  zip_put_entry_fields(out, e);
  zip_put16(out, 0);
  out += e.name;
  return out;
}

std::string zip_write(std::vector<ZipEntry>& entries, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::string out;
  const auto too_large = [&] {
    if (tooLarge) *tooLarge = true;
    return std::string();
  };
  for (ZipEntry& e : entries) {
    if (e.size > kZipLimit || e.data.size() > kZipLimit || out.size() > kZipLimit) return too_large();
    e.offset = std::uint32_t(out.size());
    out += zip_local_header(e);
    out += e.data;
  }
  // The directory's offsets and the end record's sizes are 32-bit fields too.
  bool directory_too_large = false;
  const std::string directory = zip_directory(entries, out.size(), &directory_too_large);
  if (directory.empty()) return too_large();
  out += directory;
  return out;
}

std::string zip_directory(const std::vector<ZipEntry>& entries, std::uint64_t at, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::string out;
  const auto too_large = [&] {
    if (tooLarge) *tooLarge = true;
    return std::string();
  };
  if (at > kZipLimit) return too_large();
  const std::uint32_t directory = std::uint32_t(at);
  for (const ZipEntry& e : entries) {
    zip_put32(out, 0x02014B50);
    zip_put16(out, kZipVersion);
    zip_put_entry_fields(out, e);
    zip_put16(out, 0);
    zip_put16(out, 0);
    zip_put16(out, 0);
    zip_put16(out, 0);
    zip_put32(out, 0);
    zip_put32(out, e.offset);
    out += e.name;
  }
  if (at + out.size() > kZipLimit) return too_large();
  const std::uint32_t directory_size = std::uint32_t(out.size());
  zip_put32(out, 0x06054B50);
  zip_put16(out, 0);
  zip_put16(out, 0);
  zip_put16(out, std::uint32_t(entries.size()));
  zip_put16(out, std::uint32_t(entries.size()));
  zip_put32(out, directory_size);
  zip_put32(out, directory);
  zip_put16(out, 0);
  return out;
}

bool write_file(const std::string& bytes, const std::string& pathUtf8, DocxStats* stats) {
  return write_file_by([&bytes](int fd) { return write_all_to(fd, bytes.data(), bytes.size(), 0); }, pathUtf8, stats);
}

bool write_file_by(const std::function<bool(int fd)>& fill, const std::string& pathUtf8, DocxStats* stats) {
  std::string reason;
  WriteFailure failure = WriteFailure::create;
  // An error the filler names itself (a package too large) is the one the user reads.
  bool filler_said = false;
  const auto watched = [&](int fd) {
    const std::string before = stats ? stats->error : std::string();
    const bool ok = fill(fd);
    filler_said = !ok && stats && stats->error != before;
    return ok;
  };
  if (!pathUtf8.empty() && write_file_atomically_by(pathUtf8, watched, &reason, &failure)) return true;
  if (filler_said) return false;
  if (stats) {
    stats->error = failure == WriteFailure::refused ? reason
                   : failure == WriteFailure::write ? "the file could not be written completely"
                                                    : "cannot write " + pathUtf8;
  }
  return false;
}

}  // namespace velo
