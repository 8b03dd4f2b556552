// The crash handler. Everything the crash path touches lives in static storage and is written
// with plain system calls: it runs after heap corruption, a failed allocation or a stack overflow.
#define UNW_LOCAL_ONLY
#include "services/feedback/crash_handler.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <typeinfo>

#include "foundation/settings.h"
#include "services/feedback/outbox.h"

namespace {

// When the process dies, this code writes a text report to two files in the crash folder, then
// ends the process by a signal. Ahead of a crash, the program feeds a ring of recent events and a
// small table of notes, while installation resolves whatever would need allocation or locks:
// folder, program name, time offset and unwinder. Fatal signals, std::terminate and explicit crash
// calls each fill a Fault, and all three go through the same writer and the same exit. A single
// crash flag admits the first of them, which lets the report code use static buffers without
// locking. That flag is never cleared, so a process writes at most one report.
constexpr int kRingSize = 128;
constexpr int kNoteCount = 8;
constexpr int kMaxFrames = 96;
// A longer folder is not stored, so g_folder stays empty and the reports are not opened.
constexpr std::size_t kFolderMax = 4000;  // leaves room for "/" and the longest file name
constexpr std::size_t kAltStackBytes = 64 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

constexpr std::uint32_t kFatalAppExit = 0x40000015;
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;

// One breadcrumb. Fields are atomics only so that a report read while another thread records is
// defined; every access is relaxed (plain moves on x86-64).
struct CrashEvent {
  // The value shares its range with the message numbers: a slot holding 0 is skipped by the
  // report, and -1 selects the name and value fields instead of wparam and lparam.
  std::atomic<std::int32_t> kind{0};  // -1 named event, else the message number; 0 empty
  std::atomic<std::uint64_t> wparam{0};
  std::atomic<std::uint64_t> lparam{0};
  std::atomic<std::uint32_t> tick{0};
  // Just the pointer is kept, and it is read when the crash is reported, so the text must live
  // until the process ends. String literals satisfy this.
  std::atomic<const char*> name{nullptr};
  std::atomic<std::int32_t> value{0};
};

struct CrashNote {
  char key[32];
  char value[192];
};

// Goes from 0 to 1 by compare-exchange at each crash entry point. Whoever finds it already set
// leaves through _exit, so a fault raised while the report is being written cannot start a second
// report.
std::atomic<int> g_crash_flag{0};
std::atomic<bool> g_installed{false};
std::atomic<long> g_main_tid{0};
std::atomic<std::int32_t> g_event_counter{0};
CrashEvent g_ring[kRingSize];
CrashNote g_notes[kNoteCount];
// An empty string means no usable folder: open_in_folder then returns -1 and CrashWriter skips
// that descriptor.
char g_folder[kFolderMax + 1];
bool g_folder_resolved = false;
char g_exe_name[256];
long g_utc_offset_seconds = 0;
alignas(16) char g_alt_stack[kAltStackBytes];

// libunwind, loaded privately at install: linked in, its _Unwind_* functions would stand in for
// the C++ runtime's own exception unwinding.
using InitLocal2Fn = int (*)(unw_cursor_t*, unw_context_t*, int);
using StepFn = int (*)(unw_cursor_t*);
using GetRegFn = int (*)(unw_cursor_t*, unw_regnum_t, unw_word_t*);
InitLocal2Fn g_unw_init = nullptr;
StepFn g_unw_step = nullptr;
GetRegFn g_unw_get_reg = nullptr;

// Milliseconds of the monotonic clock cut to 32 bits. The value wraps after about 49.7 days, which
// is harmless as long as ticks are only subtracted from each other as unsigned numbers.
std::uint32_t tick_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u);
}

long current_tid() { return long(syscall(SYS_gettid)); }

// Copies at most cap - 1 bytes of `src` and ends the text.
void copy_cut(char* dst, std::size_t cap, const char* src) {
  // The limit is tested before src[n] is read, so no byte past the cut is touched. cap must be at
  // least 1, since the terminator is written even when nothing fits.
  std::size_t n = 0;
  while (n + 1 < cap && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
}

int ring_slot(std::int32_t counter) {
  // The event counter is a signed atomic that wraps to negative values, and % keeps the sign.
  // Counter -1 gives r = -1 and therefore slot 127; counter 130 gives slot 2.
  const int r = counter % kRingSize;
  return r < 0 ? r + kRingSize : r;
}

// -- Output: text formatted by hand into a small buffer and written to both files.

// The decimal digits of v, least significant first; returns their count.
int decimal_digits(std::uint64_t v, char* digits) {
  int n = 0;
  // The body runs once even for 0, which therefore yields the single digit "0". The largest 64-bit
  // value needs 20 digits, so the callers' 24 bytes also leave room for a sign.
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  return n;
}

// Formats into a 1024-byte member buffer and sends the same bytes to both descriptors, either of
// which may be -1. Output reaches the files when the buffer fills, on flush() or in the
// destructor, so a writer must go out of scope before its descriptors are closed.
class CrashWriter {
 public:
  explicit CrashWriter(int a, int b) : fds_{a, b} {}
  ~CrashWriter() { flush(); }

  CrashWriter& str(const char* s) {
    if (!s) s = "(null)";
    while (*s) put(*s++);
    return *this;
  }
  CrashWriter& chars(char c, int count) {
    // A zero or negative count writes nothing. The padding code relies on this when a number is
    // already wider than its field.
    for (int i = 0; i < count; ++i) put(c);
    return *this;
  }
  // Unsigned decimal, right-aligned in `width` (with spaces) or left-aligned in -width.
  CrashWriter& dec(std::uint64_t v, int width = 0, bool negative = false) {
    char digits[24];
    int n = decimal_digits(v, digits);
    if (negative) digits[n++] = '-';
    // The sign counts towards the width. dec(7, 5) pads with 4 spaces in front, while dec(7, -2)
    // writes the 7 first and one space after it.
    const int pad = (width < 0 ? -width : width) - n;
    if (width > 0) chars(' ', pad);
    while (n) put(digits[--n]);
    if (width < 0) chars(' ', pad);
    return *this;
  }
  // Zero-padded to `width` digits.
  CrashWriter& zdec(std::uint64_t v, int width) {
    char digits[24];
    int n = decimal_digits(v, digits);
    chars('0', width - n);
    while (n) put(digits[--n]);
    return *this;
  }
  CrashWriter& sdec(std::int64_t v, int width = 0) {
    // Negating the smallest 64-bit value directly would overflow. Adding 1 first keeps the
    // negation in range, and the 1 is restored in unsigned arithmetic: -5 becomes -(-4) = 4, then
    // 5, printed with the sign.
    return v < 0 ? dec(std::uint64_t(-(v + 1)) + 1, width, true) : dec(std::uint64_t(v), width);
  }
  // Hexadecimal digits, zero-padded to `width`.
  CrashWriter& hex(std::uint64_t v, int width = 0, bool upper = true) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char out[17];
    int n = 0;
    do {
      out[n++] = digits[v & 15];
      v >>= 4;
    } while (v);
    chars('0', width - n);
    while (n) put(out[--n]);
    return *this;
  }
  void flush() {
    // Each descriptor gets the whole buffer on its own, resuming after short writes and
    // interruptions. An error on one ends the attempt for that file and leaves the other
    // unaffected; the buffer is emptied in either case, so a failing disk cannot stall the report.
    for (const int fd : fds_) {
      if (fd < 0) continue;
      std::size_t done = 0;
      while (done < n_) {
        const ssize_t w = ::write(fd, buf_ + done, n_ - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += std::size_t(w);
      }
    }
    n_ = 0;
  }

 private:
  void put(char c) {
    if (n_ == sizeof buf_) flush();
    buf_[n_++] = c;
  }
  int fds_[2];
  char buf_[1024];
  std::size_t n_ = 0;
};

// -- Local time without the C library's time-zone lock: the offset taken at install.

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

CivilTime civil_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::int64_t t = std::int64_t(ts.tv_sec) + g_utc_offset_seconds;
  std::int64_t days = t / 86400, rem = t % 86400;
  // Division truncates towards zero, so a moment before 1970 leaves a negative remainder. For t =
  // -1 the pair (0, -1) becomes (-1, 86399), which is 23:59:59 of the previous day.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  days += 719468;
  // After the shift, day 0 is 1 March of year 0, so a leap day falls at the end of its counting
  // year. For 1970-01-01 the count is 719468: era 4, doe 135080, yoe 369, doy 306, mp 10. That
  // gives day 1 and month 1, and the year is 369 + 1600 + 1 = 1970, the last 1 because January and
  // February belong to the counting year before.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime c{};
  c.day = int(doy - (153 * mp + 2) / 5 + 1);
  c.month = int(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = int(rem / 3600);
  c.minute = int(rem / 60 % 60);
  c.second = int(rem % 60);
  return c;
}

// -- Names of exception codes and window messages.

const char* exception_name(std::uint32_t code) {
  switch (code) {
    case 0x40000015: return "FATAL_APP_EXIT";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0x80000003: return "BREAKPOINT";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008E: return "FLT_DIVIDE_BY_ZERO";
    case 0xC0000090: return "FLT_INVALID_OPERATION";
    case 0xC0000094: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "INT_OVERFLOW";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000AA: return "STATUS_INSTRUCTION_MISALIGNMENT";
    case 0xC00000FD: return "STACK_OVERFLOW";
    case 0xC0000374: return "STATUS_HEAP_CORRUPTION";
    case 0xC0000409: return "STATUS_STACK_BUFFER_OVERRUN";
    case 0xE06D7363: return "C++ exception (throw)";
  }
  return "sconosciuta";
}

const char* message_name(std::uint32_t m) {
  switch (m) {
    case 0x0001: return "WM_CREATE";
    case 0x0005: return "WM_SIZE";
    case 0x000F: return "WM_PAINT";
    case 0x0010: return "WM_CLOSE";
    case 0x0020: return "WM_SETCURSOR";
    case 0x0100: return "WM_KEYDOWN";
    case 0x0101: return "WM_KEYUP";
    case 0x0102: return "WM_CHAR";
    case 0x0104: return "WM_SYSKEYDOWN";
    case 0x0105: return "WM_SYSKEYUP";
    case 0x0111: return "WM_COMMAND";
    case 0x0113: return "WM_TIMER";
    case 0x0200: return "WM_MOUSEMOVE";
    case 0x0201: return "WM_LBUTTONDOWN";
    case 0x0202: return "WM_LBUTTONUP";
    case 0x0203: return "WM_LBUTTONDBLCLK";
    case 0x0204: return "WM_RBUTTONDOWN";
    case 0x0205: return "WM_RBUTTONUP";
    case 0x0207: return "WM_MBUTTONDOWN";
    case 0x0208: return "WM_MBUTTONUP";
    case 0x020A: return "WM_MOUSEWHEEL";
    case 0x0215: return "WM_CAPTURECHANGED";
    case 0x0233: return "WM_DROPFILES";
  }
  // The bare prefix stands for an unlisted message; the report prints its number in hexadecimal
  // right after it.
  return "WM_";
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "?";
}

// -- Modules: which mapped file holds an address, and the address as that file's tools read it
// (the offset from the load base for shared objects and position-independent programs, the
// address itself for a program linked at a fixed address).

struct FrameModule {
  const char* name = nullptr;  // points into `names`
  std::uint64_t offset = 0;
};

struct ModuleNames {
  char text[kMaxFrames][128];
};

// Static because the crash path may be running on the 64 KiB alternate stack. The FrameModule
// names point into this table, one row per frame, so the names survive while the maps line buffer
// is being reused.
ModuleNames g_module_names;
char g_maps_chunk[16384];
char g_maps_line[4608];

// Advances the caller's pointer to the first character that is not a hexadecimal digit, which is
// how the maps line is walked. With no digit at all it returns 0 and leaves the pointer in place.
std::uint64_t parse_hex(const char*& p) {
  std::uint64_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + std::uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + std::uint64_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16 + std::uint64_t(c - 'A' + 10);
    else return v;
  }
}

bool is_shared_object_at(std::uint64_t base) {
  const auto* h = reinterpret_cast<const Elf64_Ehdr*>(base);
  // Without an ELF header at the base, the answer is true, which makes the caller report an offset
  // from the base rather than a raw address.
  if (std::memcmp(h->e_ident, ELFMAG, SELFMAG) != 0) return true;
  return h->e_type == ET_DYN;
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Fills `modules[i]` for each pc by one pass over /proc/self/maps.
void resolve_modules(const std::uint64_t* pcs, int count, FrameModule* modules) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::size_t line_len = 0;
  bool line_overflow = false;
  std::uint64_t file_base = 0;  // start of the current file's mapping at offset 0
  char current_path[sizeof g_maps_line] = {};
  auto handle_line = [&](const char* line) {
    const char* p = line;
    const std::uint64_t start = parse_hex(p);
    if (*p++ != '-') return;
    const std::uint64_t end = parse_hex(p);
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;  // permissions
    while (*p == ' ') ++p;
    const std::uint64_t offset = parse_hex(p);
    for (int field = 0; field < 2; ++field) {  // device and inode
      while (*p == ' ') ++p;
      while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    // Anonymous memory and bracketed entries such as [stack] have no file path and name no module.
    // Addresses inside them stay unresolved and are printed with their raw pc.
    if (*p != '/') return;
    // One file usually occupies several consecutive mappings. The base found at its offset-0
    // mapping is kept for the later ones and dropped when the path changes, so it is not applied
    // to another file.
    if (std::strcmp(p, current_path) != 0) {
      copy_cut(current_path, sizeof current_path, p);
      file_base = 0;
    }
    if (offset == 0) file_base = start;
    for (int i = 0; i < count; ++i) {
      if (modules[i].name || pcs[i] < start || pcs[i] >= end) continue;
      copy_cut(g_module_names.text[i], sizeof g_module_names.text[i], base_name(p));
      modules[i].name = g_module_names.text[i];
      // With a base of 0x7f0000000000, a pc of 0x7f0000012345 becomes 0x12345 for a shared object,
      // while a fixed-address program keeps the pc itself. If no offset-0 mapping was seen, the
      // position within the file is used: distance from the mapping's start plus the mapping's
      // file offset.
      if (file_base != 0)
        modules[i].offset = is_shared_object_at(file_base) ? pcs[i] - file_base : pcs[i];
      else
        modules[i].offset = pcs[i] - start + offset;
    }
  };
  for (;;) {
    const ssize_t n = ::read(fd, g_maps_chunk, sizeof g_maps_chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = g_maps_chunk[i];
      // Lines are assembled one character at a time because a read can end in the middle of one. A
      // line too long for the buffer is dropped whole, so a cut path is not taken for a module
      // name.
      if (c == '\n') {
        g_maps_line[line_len] = '\0';
        if (!line_overflow) handle_line(g_maps_line);
        line_len = 0;
        line_overflow = false;
      } else if (line_len + 1 < sizeof g_maps_line) {
        g_maps_line[line_len++] = c;
      } else {
        line_overflow = true;
      }
    }
  }
  ::close(fd);
}

// -- The report.

struct Fault {
  const char* cause = nullptr;
  std::uint32_t code = kFatalAppExit;
  std::uint64_t address = 0;      // of the faulting instruction (0 for a synthesized crash)
  bool has_access = false;        // an access violation: what and where
  const char* access_kind = "";
  std::uint64_t data_address = 0;
  const char* exception_type = nullptr;  // of an uncaught C++ exception
  ucontext_t* context = nullptr;
  bool signal_frame = false;
};

std::uint64_t greg(const ucontext_t* uc, int reg) { return std::uint64_t(uc->uc_mcontext.gregs[reg]); }

void write_registers_and_stack(CrashWriter& w, const Fault& f) {
  if (!f.context) {
    w.str("stack: (nessun contesto)\n");
    return;
  }
  const ucontext_t* uc = f.context;
  w.str("registri:\n");
  w.str("  Rip=0x").hex(greg(uc, REG_RIP), 16).str("  Rsp=0x").hex(greg(uc, REG_RSP), 16).str("  Rbp=0x");
  w.hex(greg(uc, REG_RBP), 16).str("\n");
  w.str("  Rax=0x").hex(greg(uc, REG_RAX), 16).str("  Rcx=0x").hex(greg(uc, REG_RCX), 16).str("  Rdx=0x");
  w.hex(greg(uc, REG_RDX), 16).str("\n");
  w.str("  R8 =0x").hex(greg(uc, REG_R8), 16).str("  R9 =0x").hex(greg(uc, REG_R9), 16).str("\n");

  // These arrays are static to spare the alternate stack. Sharing them is sound because the crash
  // flag lets one thread reach this point.
  static std::uint64_t pcs[kMaxFrames];
  int count = 0;
  if (g_unw_init && g_unw_step && g_unw_get_reg) {
    static unw_cursor_t cursor;
    // A context delivered by a signal holds the faulting instruction itself, whereas one from
    // getcontext holds a return address. The flag tells libunwind which of the two it starts from.
    if (g_unw_init(&cursor, reinterpret_cast<unw_context_t*>(f.context), f.signal_frame ? UNW_INIT_SIGNAL_FRAME : 0) ==
        0) {
      while (count < kMaxFrames) {
        unw_word_t ip = 0;
        if (g_unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
        // Above the first frame the address is where a call returns to; one byte back lies in
        // the call itself, which a call ending its function needs to be named for its caller.
        pcs[count] = count == 0 ? ip : ip - 1;
        ++count;
        // Zero means the outermost frame was reached and a negative result means unwinding failed;
        // the frames gathered so far are kept in both cases.
        if (g_unw_step(&cursor) <= 0) break;
      }
    }
  }
  // Without libunwind, or when it yields no frame, the list still has the instruction pointer from
  // the context, so modules[0] below is meaningful.
  if (count == 0) pcs[count++] = greg(uc, REG_RIP);
  static FrameModule modules[kMaxFrames];
  for (int i = 0; i < count; ++i) modules[i] = FrameModule{};
  resolve_modules(pcs, count, modules);
  w.str(modules[0].name ? "stack:\n" : "stack (pila dal PC):\n");
  for (int i = 0; i < count; ++i) {
    w.str("  #").dec(std::uint64_t(i), -2).str(" ");
    if (modules[i].name) {
      w.str(modules[i].name).str("+0x").hex(modules[i].offset, 0, false).str("\n");
    } else {
      w.str("?+0x0  (pc=0x").hex(pcs[i]).str(", nessun modulo)\n");
    }
  }
  w.str("  (nessun simbolo: modulo+offset, da leggere con addr2line -f -e MODULO OFFSET)\n");
}

void write_report_body(CrashWriter& w, const Fault& f) {
  const CivilTime now = civil_now();
  w.str("Velomark - CRASH  ").zdec(std::uint64_t(now.year < 0 ? 0 : now.year), 4).str("-");
  w.zdec(std::uint64_t(now.month), 2).str("-").zdec(std::uint64_t(now.day), 2).str(" ");
  w.zdec(std::uint64_t(now.hour), 2).str(":").zdec(std::uint64_t(now.minute), 2).str(":");
  w.zdec(std::uint64_t(now.second), 2);
  const long tid = current_tid();
  w.str("  pid=").dec(std::uint64_t(getpid())).str(" tid=").dec(std::uint64_t(tid)).str("\n");

  w.str("causa: ").str(f.cause && *f.cause ? f.cause : "?");
  if (f.exception_type) w.str(": ").str(f.exception_type);
  w.str("\n");
  w.str("exe: ").str(g_exe_name[0] ? g_exe_name : "?").str("\n");
  const long main_tid = g_main_tid.load(std::memory_order_relaxed);
  w.str("thread del crash: ").dec(std::uint64_t(tid)).str(" (principale: ");
  w.str(main_tid == 0 ? "non so" : main_tid == tid ? "si'" : "no").str(")\n");

  w.str("eccezione: 0x").hex(f.code, 8).str(" (").str(exception_name(f.code)).str(")  a 0x").hex(f.address).str("\n");
  if (f.has_access) w.str("  ").str(f.access_kind).str(" all'indirizzo 0x").hex(f.data_address).str("\n");

  for (const CrashNote& note : g_notes)
    if (note.key[0]) w.str(note.key).str(": ").str(note.value).str("\n");

  w.str("ultimi messaggi (dal piu' vecchio):\n");
  const std::uint32_t now_tick = tick_ms();
  // The counter gives the slot the next event would take, which in a full ring holds the oldest
  // one. With a counter of 130 the walk starts at slot 2 and ends at slot 1. Before the ring has
  // filled, the unused slots have kind 0 and are passed over.
  const int first = ring_slot(g_event_counter.load(std::memory_order_relaxed));
  for (int i = 0; i < kRingSize; ++i) {
    const CrashEvent& e = g_ring[(first + i) % kRingSize];
    const std::int32_t kind = e.kind.load(std::memory_order_relaxed);
    if (kind == 0) continue;
    // Unsigned subtraction stays right across the wrap of the tick: an event at 0xFFFFFFF0 seen at
    // 0x10 is 32 ms old.
    const std::uint32_t age = now_tick - e.tick.load(std::memory_order_relaxed);
    w.str("  -").dec(age, 5).str("ms  ");
    if (kind == -1) {
      const char* name = e.name.load(std::memory_order_relaxed);
      w.str("UI ").str(name ? name : "(?)").str("  finestra=").sdec(e.value.load(std::memory_order_relaxed)).str("\n");
      continue;
    }
    const std::uint32_t number = std::uint32_t(kind);
    const std::uint64_t wp = e.wparam.load(std::memory_order_relaxed), lp = e.lparam.load(std::memory_order_relaxed);
    w.str(message_name(number)).str(" (0x").hex(number, 4).str(")");
    if (number >= 0x0200 && number <= 0x020E) {
      // Mouse messages pack two signed 16-bit coordinates into lparam. The casts bring the sign
      // back, so a low word of 0xFFFF prints as x=-1 instead of 65535.
      w.str("  x=").sdec(std::int16_t(lp & 0xFFFF)).str(" y=").sdec(std::int16_t((lp >> 16) & 0xFFFF));
      w.str("  wp=0x").hex(wp).str("\n");
    } else {
      w.str("  wp=0x").hex(wp).str(" lp=0x").hex(lp).str("\n");
    }
  }
  write_registers_and_stack(w, f);
}

int open_in_folder(const char* name, int flags) {
  if (!g_folder[0]) return -1;
  // Sized for the longest accepted folder, the slash and a short file name. The copies below are
  // unchecked, so a longer name needs a larger margin than these 64 bytes.
  static char path[kFolderMax + 64];
  const std::size_t n = std::strlen(g_folder);
  std::memcpy(path, g_folder, n);
  path[n] = '/';
  std::strcpy(path + n + 1, name);
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and a newly
  // created file is readable and writable by its owner alone.
  return ::open(path, flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void write_crash_report(const Fault& f) {
  // The first file accumulates one report after another; the second is truncated and so holds just
  // the latest. The opening rule goes to the first alone, and its writer's scope ends before the
  // body starts so that the bytes land in order.
  const int report = open_in_folder("velomark-crash.txt", O_APPEND);
  const int pending = open_in_folder("velomark-pending-crash.txt", O_TRUNC);
  {
    CrashWriter rule(report, -1);
    rule.str("\n").chars('=', 64).str("\n");
  }
  {
    CrashWriter w(report, pending);
    write_report_body(w, f);
    w.chars('=', 64).str("\n");
  }
  if (report >= 0) ::close(report);
  if (pending >= 0) ::close(pending);
}

// Ends the process by `sig` at its default action.
[[noreturn]] void die_by(int sig) {
  // The default action is restored first, otherwise raise would enter on_fatal_signal again. The
  // signal is blocked while its own handler runs, so it must also be unblocked or raise would
  // leave it pending. Dying by the real signal lets the parent process see the true cause; _exit
  // is the fallback if raise returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  int expected = 0;
  if (!g_crash_flag.compare_exchange_strong(expected, 1)) _exit(128 + sig);
  Fault f;
  f.context = static_cast<ucontext_t*>(context);
  f.signal_frame = true;
  f.address = f.context ? greg(f.context, REG_RIP) : 0;
  static char cause[64];
  std::strcpy(cause, "eccezione non gestita (");
  std::strcat(cause, signal_name(sig));
  std::strcat(cause, ")");
  f.cause = cause;
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: {
      const std::uint64_t data = std::uint64_t(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr));
      // The test accepts 64 KiB on either side of the stack pointer. With rsp = 0x7ffc1000, a
      // fault at 0x7ffc0ff8 counts as an overflow, while a null pointer access at 0 is far below
      // and is reported as an access violation.
      const std::uint64_t rsp = f.context ? greg(f.context, REG_RSP) : 0;
      // A fault just below or inside the current frame is the stack's guard being hit.
      const bool overflow = sig == SIGSEGV && rsp != 0 && data + 65536 >= rsp && data <= rsp + 65536;
      f.code = overflow ? kStackOverflow : kAccessViolation;
      if (!overflow) {
        const std::uint64_t err = f.context ? greg(f.context, REG_ERR) : 0;
        f.has_access = true;
        // These are bits of the x86 page-fault error code: 0x10 marks an instruction fetch and 0x2
        // a write. With neither set, the access is reported as a read.
        f.access_kind = (err & 0x10) ? "ESECUZIONE (DEP)" : (err & 0x2) ? "SCRITTURA" : "LETTURA";
        f.data_address = data;
      }
      break;
    }
    case SIGILL: f.code = 0xC000001D; break;
    case SIGFPE:
      switch (info ? info->si_code : 0) {
        case FPE_INTOVF: f.code = 0xC0000095; break;
        case FPE_FLTDIV: f.code = 0xC000008E; break;
        case FPE_FLTINV: f.code = 0xC0000090; break;
        default: f.code = 0xC0000094; break;
      }
      break;
    default:  // SIGABRT: abort() and the runtime's fatal checks
      f.cause = "SIGABRT";
      f.code = kFatalAppExit;
      f.address = 0;
      break;
  }
  write_crash_report(f);
  die_by(sig);
}

[[noreturn]] void crash_on_terminate() {
  static char type[160];
  type[0] = '\0';
  // The type is null when std::terminate was called with no exception in flight, and the report
  // then omits it. The name is written as the runtime stores it, in mangled form, because
  // demangling would allocate memory.
  if (const std::type_info* t = abi::__cxa_current_exception_type()) {
    copy_cut(type, sizeof type, t->name());
  }
  int expected = 0;
  if (!g_crash_flag.compare_exchange_strong(expected, 1)) _exit(128 + SIGABRT);
  static ucontext_t uc;
  getcontext(&uc);
  Fault f;
  f.cause = "std::terminate (eccezione C++ non catturata)";
  f.exception_type = type[0] ? type : nullptr;
  f.context = &uc;
  write_crash_report(f);
  die_by(SIGABRT);
}

// A failed allocation is reported to its caller as std::bad_alloc, as without a handler: code
// that refuses oversized input by catching it keeps working. One that nobody catches reaches
// the terminate hook, and this breadcrumb says what happened first.
void crash_on_new_failure() {
  velowin::crash_breadcrumb("operator new: memoria esaurita", 0);
  throw std::bad_alloc();
}

void load_unwinder() {
  void* lib = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
  // Returning here leaves the three pointers null, and the report then lists a single frame.
  // Loading happens at install because dlopen takes locks and allocates, which a crashed process
  // may no longer manage.
  if (!lib) return;
  g_unw_init = reinterpret_cast<InitLocal2Fn>(::dlsym(lib, "_ULx86_64_init_local2"));
  g_unw_step = reinterpret_cast<StepFn>(::dlsym(lib, "_ULx86_64_step"));
  g_unw_get_reg = reinterpret_cast<GetRegFn>(::dlsym(lib, "_ULx86_64_get_reg"));
}

void resolve_folder() {
  if (g_folder_resolved) return;
  // Set before the work, so a failed attempt is remembered too and later calls do not try again.
  g_folder_resolved = true;
  std::string folder;
  struct stat st {};
  // The environment variable wins only if it names an existing directory of acceptable length.
  // Otherwise a "crashes" folder under the user's data is created, and if that fails too the
  // result stays empty.
  if (const char* env = std::getenv("VELO_CRASH_DIR"); env && *env && std::strlen(env) <= kFolderMax &&
                                                           ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
    folder = env;
  } else {
    const std::filesystem::path base = user_data_folder();
    if (!base.empty() && velofeedback::make_private_directories(base / "crashes")) folder = (base / "crashes").string();
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.size() <= kFolderMax) std::strcpy(g_folder, folder.c_str());
}

}  // namespace

void install_crash_handler() {
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) return;
  resolve_folder();
  // The calling thread is recorded as the main one, so installation belongs on the main thread;
  // the report compares the crashing thread with it.
  g_main_tid = current_tid();
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    copy_cut(g_exe_name, sizeof g_exe_name, base_name(exe));
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) g_utc_offset_seconds = local.tm_gmtoff;
  load_unwinder();

  // After a stack overflow there is no room left for a handler's frame, so SA_ONSTACK moves it to
  // this buffer. sigaltstack applies to the calling thread; a thread without an alternate stack
  // runs the handler on its own.
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  sigaltstack(&alt, nullptr);
  for (const int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  std::set_terminate(crash_on_terminate);
  std::set_new_handler(crash_on_new_failure);
}

void set_crash_context(const char* key, const char* value) {
  if (!key) return;
  if (!value) value = "";
  char kept[sizeof(CrashNote::key)] = {};
  // The key is cut before the search so that a long key finds its slot again. Comparison ignores
  // case, and a repeated key replaces the earlier value. Once all 8 slots hold other keys, a new
  // one is ignored.
  copy_cut(kept, sizeof kept, key);
  for (CrashNote& note : g_notes) {
    // The first free slot, or the one of the same key (as stored: cut to 31 bytes).
    if (note.key[0] && strcasecmp(note.key, kept) != 0) continue;
    std::memcpy(note.key, kept, sizeof kept);
    copy_cut(note.value, sizeof note.value, value);
    return;
  }
}

namespace velowin {

void crash_now(const char* message) {
  int expected = 0;
  if (!g_crash_flag.compare_exchange_strong(expected, 1)) _exit(128 + SIGABRT);
  static ucontext_t uc;
  getcontext(&uc);
  Fault f;
  f.cause = message;
  f.context = &uc;
  write_crash_report(f);
  die_by(SIGABRT);
}

void crash_uncaught_in_window_proc(const char* what) {
  crash_now(what && *what ? what : "eccezione C++ non catturata in una window procedure");
}

void crash_breadcrumb(const char* name, int value) {
  if (!name || !*name) return;
  // fetch_add hands each caller its own counter value, so threads recording together get different
  // slots without a lock. Recording also works before installation, since the ring is static and
  // starts out empty.
  CrashEvent& e = g_ring[ring_slot(g_event_counter.fetch_add(1, std::memory_order_relaxed))];
  e.kind.store(-1, std::memory_order_relaxed);
  e.wparam.store(0, std::memory_order_relaxed);
  e.lparam.store(0, std::memory_order_relaxed);
  e.tick.store(tick_ms(), std::memory_order_relaxed);
  e.name.store(name, std::memory_order_relaxed);
  e.value.store(value, std::memory_order_relaxed);
}

void crash_breadcrumb_message(std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam) {
  CrashEvent& e = g_ring[ring_slot(g_event_counter.fetch_add(1, std::memory_order_relaxed))];
  // The number is stored as a signed value, so messages must stay clear of 0 and 0xFFFFFFFF, which
  // the report reads as an empty slot and a named event.
  e.kind.store(std::int32_t(message), std::memory_order_relaxed);
  e.wparam.store(wparam, std::memory_order_relaxed);
  e.lparam.store(lparam, std::memory_order_relaxed);
  e.tick.store(tick_ms(), std::memory_order_relaxed);
  e.name.store(nullptr, std::memory_order_relaxed);
  e.value.store(0, std::memory_order_relaxed);
}

const char* crash_folder() {
  // Resolves on first use, so it can be called before installation. The result is an empty string,
  // not null, when there is no folder, and it points to static storage that the caller must not
  // free.
  resolve_folder();
  return g_folder;
}

}  // namespace velowin
