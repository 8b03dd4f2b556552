/*
 * Implements the in-process clipboard and the slot holding whichever clipboard is in use. The text
 * helpers go through that slot, so they reach a replacement as soon as it is installed. A session
 * runs open, then empty, set or get, then close; outside it those three refuse.
 */
#include "foundation/clipboard.h"

namespace velo {

bool MemoryClipboard::open() {
  ++attempts_;
  // After setBusy(2) two opens fail and the third can succeed; refused opens still count as
  // attempts.
  if (busy_ > 0) {
    --busy_;
    return false;
  }
  if (opened_) return false;
  opened_ = true;
  return true;
}

bool MemoryClipboard::empty() {
  if (!opened_) return false;
  entries_.clear();
  return true;
}

bool MemoryClipboard::set(const std::string& format, ClipboardBlock& block) {
  if (!opened_ || !block || format.empty()) return false;
  entries_[format] = std::move(*block);
  // The null block tells the caller that ownership passed; the early return above leaves it
  // untouched.
  block.reset();
  return true;
}

const std::string* MemoryClipboard::get(const std::string& format) {
  if (!opened_) return nullptr;
  const auto it = entries_.find(format);
  return it == entries_.end() ? nullptr : &it->second;
}

void MemoryClipboard::replaceWithText(const std::string& text) {
  entries_.clear();
  entries_[kClipboardPlainText] = text;
}

namespace {
std::unique_ptr<Clipboard>& installed_clipboard() {
  // The slot is never deleted, so it stays usable during static destruction.
  static auto* const slot = new std::unique_ptr<Clipboard>(std::make_unique<MemoryClipboard>());
  return *slot;
}
}  // namespace

Clipboard& clipboard() { return *installed_clipboard(); }

std::unique_ptr<Clipboard> set_clipboard(std::unique_ptr<Clipboard> replacement) {
  if (!replacement) replacement = std::make_unique<MemoryClipboard>();
  std::unique_ptr<Clipboard> old = std::move(installed_clipboard());
  installed_clipboard() = std::move(replacement);
  return old;
}

bool clipboard_write_text(const std::string& text) {
  Clipboard& board = clipboard();
  if (!board.open()) return false;
  ClipboardBlock block = std::make_unique<std::string>(text);
  // If set fails after empty succeeded, the previous entries are already gone.
  const bool ok = board.empty() && board.set(kClipboardPlainText, block);
  board.close();
  return ok;
}

std::optional<std::string> clipboard_read_text() {
  Clipboard& board = clipboard();
  if (!board.open()) return std::nullopt;
  std::optional<std::string> text;
  if (const std::string* bytes = board.get(kClipboardPlainText)) text = *bytes;
  board.close();
  return text;
}

}  // namespace velo
