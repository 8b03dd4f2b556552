// The window layer's portable message record and its numbers.
//
// A main window is named by a `WindowId` (1, 2, ... in creation order, never reused; 0 is no
// window). What the shell's main window procedure receives is a `ShellMessage`: the message,
// wParam and lParam numbers of the Windows build are kept (WM_KEYDOWN 256, WM_CHAR 258,
// WM_TIMER 275, WM_DROPFILES 563 ...), and keys travel as Windows virtual-key codes, so the
// shell's key and command tables read the same on every platform. A dropped file list travels
// in `paths` with its point (canvas device-independent pixels) instead of a drop handle.
//
// Qt-free: nothing here names a toolkit type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velowinui {

using WindowId = std::int32_t;
inline constexpr WindowId kNoWindow = 0;

struct ShellMessage {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  WindowId window = kNoWindow;
  std::vector<std::string> paths;  // UTF-8; WM_DROPFILES only
  double x = 0, y = 0;             // the drop point, canvas DIPs; WM_DROPFILES only
};

// -- Message numbers (as in the Windows build)

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_MOVE = 0x0003;
inline constexpr std::uint32_t WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_ENDSESSION = 0x0016;
inline constexpr std::uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_INITMENUPOPUP = 0x0117;
inline constexpr std::uint32_t WM_MOUSEFIRST = 0x0200;
inline constexpr std::uint32_t WM_MOUSELAST = 0x020E;
inline constexpr std::uint32_t WM_EXITSIZEMOVE = 0x0232;
inline constexpr std::uint32_t WM_DROPFILES = 0x0233;
inline constexpr std::uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr std::uint32_t WM_THEMECHANGED = 0x031A;
inline constexpr std::uint32_t WM_APP = 0x8000;
// Registered messages take numbers from this range (register_window_message).
inline constexpr std::uint32_t kRegisteredMessageFirst = 0xC000;
inline constexpr std::uint32_t kRegisteredMessageLast = 0xFFFF;

// lParam bit 30 of WM_KEYDOWN: the key was already down (auto-repeat).
inline constexpr std::int64_t kKeyRepeatBit = std::int64_t{1} << 30;

// -- Virtual-key codes (as in the Windows build)

inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_CLEAR = 0x0C;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;  // Page Up
inline constexpr int VK_NEXT = 0x22;   // Page Down
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A.
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;  // .. VK_NUMPAD9 0x69
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SEPARATOR = 0x6C;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;  // .. VK_F24 0x87
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA;       // ";"
inline constexpr int VK_OEM_PLUS = 0xBB;    // "="
inline constexpr int VK_OEM_COMMA = 0xBC;   // ","
inline constexpr int VK_OEM_MINUS = 0xBD;   // "-"
inline constexpr int VK_OEM_PERIOD = 0xBE;  // "."
inline constexpr int VK_OEM_2 = 0xBF;       // "/"
inline constexpr int VK_OEM_3 = 0xC0;       // "`"
inline constexpr int VK_OEM_4 = 0xDB;       // "["
inline constexpr int VK_OEM_5 = 0xDC;       // "\"
inline constexpr int VK_OEM_6 = 0xDD;       // "]"
inline constexpr int VK_OEM_7 = 0xDE;       // "'"
inline constexpr int VK_OEM_102 = 0xE2;     // the extra key of 102-key keyboards

// Shift, Control or Alt in any form (16 to 18, 160 to 165).
bool is_modifier_key(int vk);
// Keys whose press may still produce a character when no Control or Alt is held: space,
// digits, letters, keypad digits and operators (not the separator 108) and the punctuation
// keys 186-192, 219-223 and 226.
bool is_character_key(int vk);

// Hands a message to the window's main procedure (shell hook forward_window_message) on the
// user-interface thread, with the window current. Safe from any thread; false when the window
// does not exist (now) or the window layer is not running. WM_CLOSE runs the window's close
// sequence (request_close, then destruction) instead of reaching the procedure.
bool post_message(WindowId window, ShellMessage message);

// Whether the key is held now, as the window layer last saw it (GetKeyState's high bit):
// VK_SHIFT, VK_CONTROL, VK_MENU and their left and right forms; VK_CAPITAL answers its
// toggled state. Other keys answer whether their last event was a press. User-interface thread.
bool key_down(int vk);

// A message number of the registered range for the name; the same name always gets the same
// number in one process. 0 for an empty name or when the range is used up.
std::uint32_t register_window_message(const std::string& name);

}  // namespace velowinui
