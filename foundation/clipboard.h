// The system clipboard as the program reaches it: entries by format name ("text/plain;
// charset=utf-8" and private formats such as "com.velomark.pdf-objects"), opened for a moment
// and closed again, answering busy while another program holds it. An in-memory clipboard
// serves until the window layer installs the toolkit's. Used on the user-interface thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velo {

inline constexpr const char* kClipboardPlainText = "text/plain;charset=utf-8";

// A block of bytes handed to the clipboard; the clipboard owns it once set.
using ClipboardBlock = std::unique_ptr<std::string>;

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // False while the clipboard is busy (held by another program).
  virtual bool open() = 0;
  virtual void close() = 0;
  // Drops every entry; the clipboard must be open.
  virtual bool empty() = 0;
  virtual bool available(const std::string& format) = 0;
  // Takes the block on success; on failure the caller keeps it.
  virtual bool set(const std::string& format, ClipboardBlock& block) = 0;
  // The entry's bytes, or null; valid until the clipboard is closed.
  virtual const std::string* get(const std::string& format) = 0;
};

// The clipboard of one process, with a busy count for tests and the time before a toolkit.
class MemoryClipboard : public Clipboard {
 public:
  bool open() override;
  void close() override { opened_ = false; }
  bool empty() override;
  bool available(const std::string& format) override { return entries_.count(format) != 0; }
  bool set(const std::string& format, ClipboardBlock& block) override;
  const std::string* get(const std::string& format) override;

  // The next `count` opens answer busy.
  void setBusy(int count) { busy_ = count; }
  int openAttempts() const { return attempts_; }
  // Stands for another program replacing the content.
  void replaceWithText(const std::string& text);

 private:
  std::map<std::string, std::string> entries_;
  bool opened_ = false;
  int busy_ = 0;
  int attempts_ = 0;
};

// The clipboard in use; the in-memory one until set_clipboard installs another.
Clipboard& clipboard();
// Installs a clipboard (null: back to the in-memory one); returns the one it replaces.
std::unique_ptr<Clipboard> set_clipboard(std::unique_ptr<Clipboard> replacement);

// Plain UTF-8 text in and out of the clipboard in use, one attempt each: false or nothing while
// it is busy. Writing replaces every entry.
bool clipboard_write_text(const std::string& text);
std::optional<std::string> clipboard_read_text();

}  // namespace velo
