// The package written into its file while the pages come. The archive's order puts the body
// last but the statistics (docProps/app.xml) before it, and they are known only at the end: the
// deflated body goes into the file at a fixed distance from the start, and once the six other
// parts are made it is moved to where they end, so the bytes are those of the package built
// whole.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "convert/docx.h"

namespace velo {
namespace {

// Where the body's local header goes while the other parts are not yet made; they take about
// 2 KB, and the body is moved by the difference at the end.
constexpr std::uint64_t kBodyReserve = 4096;
// Deflated bytes gathered before a write, and the pieces the body is moved by.
constexpr std::size_t kOutPiece = std::size_t(64) << 10;
constexpr std::size_t kMovePiece = std::size_t(256) << 10;
// What one deflate call takes (its counts are 32-bit).
constexpr std::size_t kFeedPiece = std::size_t(1) << 30;

}  // namespace

struct DocxPackageStream::Deflater {
  z_stream zs{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&zs);
  }
};

DocxPackageStream::DocxPackageStream(int fd, std::size_t holdLimit) : fd_(fd), holdLimit_(holdLimit) {
  pending_ = docx_main_document_head();
  note(0);
}

DocxPackageStream::~DocxPackageStream() = default;

void DocxPackageStream::note(std::size_t extra) {
  heldPeak_ = std::max(heldPeak_, pending_.capacity() + out_.capacity() + extra);
}

bool DocxPackageStream::put(const char* data, std::size_t size, std::uint64_t at) {
  return fd_ < 0 || write_all_to(fd_, data, size, at);
}

// Deflates `size` bytes into the file after the body's reserved header; `last` ends the stream.
bool DocxPackageStream::feed(const char* data, std::size_t size, bool last) {
  const std::uint64_t start = kBodyReserve + 30 + std::char_traits<char>::length(kDocxBodyPart);
  z_stream& zs = deflater_->zs;
  do {
    const std::size_t piece = std::min(size, kFeedPiece);
    crc_ = std::uint32_t(crc32_z(crc_, reinterpret_cast<const Bytef*>(data), piece));
    rawSize_ += piece;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = uInt(piece);
    data += piece;
    size -= piece;
    const int flush = last && size == 0 ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      out_.resize(kOutPiece);
      zs.next_out = reinterpret_cast<Bytef*>(out_.data());
      zs.avail_out = uInt(out_.size());
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        errno = EIO;
        return false;
      }
      const std::size_t made = out_.size() - zs.avail_out;
      if (!put(out_.data(), made, start + written_)) return false;
      written_ += made;
      if (rawSize_ > kZipLimit || written_ > kZipLimit) {
        tooLarge_ = true;
        return false;
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : zs.avail_out != 0) break;
    }
  } while (size > 0);
  return true;
}

bool DocxPackageStream::append(const std::string& xml) {
  if (failed_) return false;
  if (!xml.empty()) bodySeen_ = true;
  if (!deflater_) {
    pending_ += xml;
    note(xml.capacity());
    if (pending_.size() <= holdLimit_) return true;
    deflater_ = std::make_unique<Deflater>();
    // The same parameters as raw_deflate, so that the body's bytes are the same.
    if (deflateInit2(&deflater_->zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      errno = ENOMEM;
      failed_ = true;
      return false;
    }
    deflater_->open = true;
    crc_ = std::uint32_t(crc32(0, nullptr, 0));
    std::string held;
    held.swap(pending_);
    if (!feed(held.data(), held.size(), false)) failed_ = true;
    return !failed_;
  }
  note(xml.capacity());
  if (!feed(xml.data(), xml.size(), false)) failed_ = true;
  return !failed_;
}

// Moves `size` bytes of the file from `from` to `to`, in pieces, in the order that never
// overwrites what is still to be moved.
bool DocxPackageStream::move(std::uint64_t from, std::uint64_t to, std::uint64_t size) {
  if (fd_ < 0 || from == to || size == 0) return true;
  std::vector<char> piece(std::size_t(std::min<std::uint64_t>(size, kMovePiece)));
  note(piece.size());
  const bool forward = to < from;
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, piece.size()));
    const std::uint64_t offset = forward ? done : size - done - n;
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, piece.data() + got, n - got, off_t(from + offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r == 0) errno = EIO;
        return false;
      }
      got += std::size_t(r);
    }
    if (!put(piece.data(), n, to + offset)) return false;
    done += n;
  }
  return true;
}

bool DocxPackageStream::finish(DocxWriter& writer) {
  const auto too_large = [&] {
    writer.stats.error = kDocxTooLarge;
    return false;
  };
  if (tooLarge_) return too_large();
  if (failed_) return false;
  const std::string tail = docx_main_document_tail(writer, !bodySeen_);
  std::vector<ZipEntry> entries = docx_parts_before_body(writer);

  if (!deflater_) {
    // Short enough to have been held whole: the package as docx_build_package makes it.
    pending_ += tail;
    entries.push_back(zip_make_entry(kDocxBodyPart, pending_));
    bool large = false;
    const std::string archive = zip_write(entries, &large);
    note(archive.capacity() + entries.back().data.capacity());
    if (archive.empty()) {
      writer.stats.error = large ? kDocxTooLarge : "the .docx package could not be assembled";
      return false;
    }
    pending_ = std::string();
    if (!put(archive.data(), archive.size(), 0)) return false;
    writer.stats.bytes = std::int64_t(archive.size());
    return true;
  }

  if (!feed(tail.data(), tail.size(), true)) {
    failed_ = true;
    return tooLarge_ ? too_large() : false;
  }
  std::string front;
  for (ZipEntry& e : entries) {
    e.offset = std::uint32_t(front.size());
    front += zip_local_header(e);
    front += e.data;
  }
  ZipEntry body;
  body.name = kDocxBodyPart;
  body.crc = crc_;
  body.size = std::uint32_t(rawSize_);
  body.method = 8;
  body.written = std::int64_t(written_);
  body.offset = std::uint32_t(front.size());
  const std::string header = zip_local_header(body);
  if (front.size() + header.size() + written_ > kZipLimit) return too_large();
  entries.push_back(body);
  const std::uint64_t data_at = front.size() + header.size();
  bool large = false;
  const std::string directory = zip_directory(entries, data_at + written_, &large);
  if (directory.empty()) return too_large();
  note(front.capacity() + directory.capacity());
  if (!move(kBodyReserve + header.size(), data_at, written_)) return false;
  if (!put(front.data(), front.size(), 0) || !put(header.data(), header.size(), front.size()) ||
      !put(directory.data(), directory.size(), data_at + written_)) {
    return false;
  }
  const std::uint64_t total = data_at + written_ + directory.size();
  // The body moved towards the start leaves its old end behind.
  if (fd_ >= 0 && ::ftruncate(fd_, off_t(total)) != 0) return false;
  writer.stats.bytes = std::int64_t(total);
  return true;
}

}  // namespace velo
