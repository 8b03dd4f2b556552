// The private clipboard of page objects: a copy puts a short payload under the program's own
// format (with the objects' text as plain text beside it) and remembers the copied object ids
// process-wide; a paste finds its own copy only while the clipboard still holds that payload and
// the copy came from the same document. Used on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/clipboard.h"

namespace velo {

// The last copy of this process.
struct CopiedObjects {
  std::uint64_t source = 0;  // serial of the document copied from; 0 before the first copy
  std::vector<std::string> objectIds;
  std::string payload;
};

// "com.velomark.pdf-objects".
const std::string& clipboard_format();
// Replaces the clipboard content with the payload (and a zero byte) under the private format
// and, when not empty, the plain text. False for an empty payload or a clipboard still busy
// after five tries 10 ms apart.
bool clipboard_write_objects(const std::string& payload, const std::string& plainText);
// The text under the private format, up to its first zero byte.
std::optional<std::string> clipboard_read_objects();
// A block holding a copy of the bytes; null when it cannot be allocated.
ClipboardBlock clipboard_global_copy(const void* bytes, std::size_t size);
CopiedObjects& copied_objects();

// "pdfobjs:" + the serial as 16 upper-case hexadecimal digits + ":" + milliseconds + ":" + count.
std::string clipboard_payload(std::uint64_t serial, std::uint64_t millis, std::size_t count);
// Writes a copy of the object ids (in order, repeats kept) made in document `serial`; the record
// is set only when the clipboard took it. False for an empty list.
bool clipboard_copy_objects(std::uint64_t serial, const std::vector<std::string>& objectIds,
                            const std::string& plainText);
// The ids of the last copy when document `serial` made it and the clipboard still holds its
// payload; empty otherwise.
std::vector<std::string> clipboard_objects_for(std::uint64_t serial);
// Clears the record when it names this document (called as the document goes).
void forget_copied_objects(std::uint64_t serial);

}  // namespace velo
