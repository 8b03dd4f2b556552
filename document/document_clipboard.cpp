// The private clipboard of page objects over the clipboard seam, and the document serials.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "document/clipboard.h"
#include "document/document.h"

namespace velo {

namespace {

// Five busy answers block the calling thread for about 50 ms in all, since the wait also follows
// the last failed try.
constexpr int kClipboardTries = 5;

// Opens the clipboard, waiting 10 ms after each busy answer.
bool open_clipboard_retrying(Clipboard& board) {
  for (int attempt = 0; attempt < kClipboardTries; ++attempt) {
    if (board.open()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// The first serial is 1, which leaves 0 free to mean no document: the copy, lookup and forget
// functions below all turn 0 away. Relaxed order is enough, because only the uniqueness of the
// number matters.
std::uint64_t next_document_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

const std::string& clipboard_format() {
  static const std::string* const name = new std::string("com.velomark.pdf-objects");
  return *name;
}

// Null means the memory could not be had, so callers test the block before using it. With size 0
// the bytes are not touched and the block is empty.
ClipboardBlock clipboard_global_copy(const void* bytes, std::size_t size) {
  try {
    auto block = std::make_unique<std::string>(size, '\0');
    if (size) std::memcpy(block->data(), bytes, size);
    return block;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

bool clipboard_write_objects(const std::string& payload, const std::string& plainText) {
  if (payload.empty()) return false;
  Clipboard& board = clipboard();
  if (!open_clipboard_retrying(board)) return false;
  // From here on the board is open, so every way out has to close it first.
  if (!board.empty()) {
    board.close();
    return false;
  }
  // The extra byte is the string's closing zero, at which clipboard_read_objects cuts the text.
  ClipboardBlock block = clipboard_global_copy(payload.c_str(), payload.size() + 1);
  if (!block || !board.set(clipboard_format(), block)) {
    board.close();
    return false;
  }
  if (!plainText.empty()) {
    // The plain text is only offered to other programs: failing to add it keeps the copy.
    ClipboardBlock text = clipboard_global_copy(plainText.data(), plainText.size());
    if (text) board.set(kClipboardPlainText, text);
  }
  board.close();
  return true;
}

std::optional<std::string> clipboard_read_objects() {
  Clipboard& board = clipboard();
  if (!board.available(clipboard_format())) return std::nullopt;
  if (!open_clipboard_retrying(board)) return std::nullopt;
  std::optional<std::string> text;
  if (const std::string* bytes = board.get(clipboard_format())) {
    // A block may run past its text: "abc", a zero and two more bytes read as "abc". With no zero,
    // the whole block is the text.
    const std::size_t zero = bytes->find('\0');
    text = bytes->substr(0, zero == std::string::npos ? bytes->size() : zero);
  }
  board.close();
  return text;
}

CopiedObjects& copied_objects() {
  // Never destroyed: documents that outlive static destruction still clear it.
  static CopiedObjects* const record = new CopiedObjects;
  return *record;
}

// Serial 1, time 1700000000000 and 3 objects give "pdfobjs:0000000000000001:1700000000000:3". The
// longest result is 67 characters, within the buffer.
std::string clipboard_payload(std::uint64_t serial, std::uint64_t millis, std::size_t count) {
  char text[96];
  std::snprintf(text, sizeof text, "pdfobjs:%016llX:%llu:%zu", static_cast<unsigned long long>(serial),
                static_cast<unsigned long long>(millis), count);
  return text;
}

bool clipboard_copy_objects(std::uint64_t serial, const std::vector<std::string>& objectIds,
                            const std::string& plainText) {
  if (objectIds.empty() || serial == 0) return false;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::string payload = clipboard_payload(serial, static_cast<std::uint64_t>(millis), objectIds.size());
  if (!clipboard_write_objects(payload, plainText)) return false;
  // The record changes only once the write has succeeded, so it never names a payload that was not
  // placed.
  CopiedObjects& record = copied_objects();
  record.source = serial;
  record.objectIds = objectIds;
  record.payload = std::move(payload);
  return true;
}

std::vector<std::string> clipboard_objects_for(std::uint64_t serial) {
  const CopiedObjects& record = copied_objects();
  if (serial == 0 || record.source != serial || record.objectIds.empty() || record.payload.empty()) return {};
  // The record alone is not enough: another copy may have replaced the clipboard since. Only an
  // exact match of the payload, time included, gives the ids back.
  const std::optional<std::string> held = clipboard_read_objects();
  if (!held || *held != record.payload) return {};
  return record.objectIds;
}

void forget_copied_objects(std::uint64_t serial) {
  CopiedObjects& record = copied_objects();
  // A record that another document has made since is kept.
  if (serial != 0 && record.source == serial) record = CopiedObjects{};
}

}  // namespace velo
