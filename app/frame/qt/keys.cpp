// Keys as Windows virtual-key codes: letters and digits keep their codes, the shifted
// punctuation of a US layout is taken back to its key, the keypad keeps its own codes.
#include <set>

#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

// Translates Qt keys into Windows virtual-key codes and keeps the set of keys that are held.
// vk_from_qt_key tries the keypad table, then the letter, digit and function-key ranges, then the
// general table, and answers 0 when nothing matches. note_key_event and key_state_down share one
// set of codes that belongs to no particular window. modifier_bits stands apart and reads just the
// flags it is given.
struct KeyRow {
  int qt;
  int vk;
};

// Keys whose code does not follow from letters and digits.
constexpr KeyRow kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},   {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},      {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},      {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_RMENU},      {Qt::Key_Pause, VK_PAUSE},     {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},        {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},        {Qt::Key_Print, VK_SNAPSHOT},  {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},    {Qt::Key_Help, VK_HELP},       {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Super_L, VK_LWIN},     {Qt::Key_Super_R, VK_RWIN},    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK},  {Qt::Key_ScrollLock, VK_SCROLL},
    // Punctuation and its shifted forms (US layout).
    {Qt::Key_Semicolon, VK_OEM_1},  {Qt::Key_Colon, VK_OEM_1},     {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS},    {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},  {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},   {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3},  {Qt::Key_AsciiTilde, VK_OEM_3}, {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},  {Qt::Key_Backslash, VK_OEM_5}, {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    // Shifted digits (US layout).
    {Qt::Key_Exclam, '1'},          {Qt::Key_At, '2'},             {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},          {Qt::Key_Percent, '5'},        {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},       {Qt::Key_Asterisk, '8'},       {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// Keys of the numeric keypad.
constexpr KeyRow kKeypad[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Comma, VK_SEPARATOR},
    {Qt::Key_Minus, VK_SUBTRACT},    {Qt::Key_Period, VK_DECIMAL}, {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Enter, VK_RETURN},
};

// Nothing locks this set, so its users have to stay on one thread.
std::set<int>& keys_down() {
  static std::set<int> keys;
  return keys;
}

}  // namespace

int vk_from_qt_key(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad comes first because the same Qt key has another code on the main block: Key_Plus
  // gives VK_ADD with the keypad flag and VK_OEM_PLUS without it. Keypad keys missing from
  // kKeypad, such as Home, go on to the general table.
  if (modifiers & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + (key - Qt::Key_0);
    for (const KeyRow& r : kKeypad)
      if (r.qt == key) return r.vk;
  }
  // Qt gives letters and digits their ASCII values, which are also their virtual-key codes: Key_A
  // is 0x41 in both.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  // Both ranges are contiguous, so the offset carries over: F5 is VK_F1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  for (const KeyRow& r : kKeys)
    if (r.qt == key) return r.vk;
  return 0;
}

// Shift with Control gives 1 + 8 = 9; Meta and the keypad flag are dropped.
unsigned modifier_bits(Qt::KeyboardModifiers m) {
  unsigned bits = 0;
  if (m & Qt::ShiftModifier) bits |= 1;
  if (m & Qt::AltModifier) bits |= 4;
  if (m & Qt::ControlModifier) bits |= 8;
  return bits;
}

void note_key_event(int vk, bool down) {
  // 0 stands for every key without a code, so storing it would make unrelated keys share one
  // entry.
  if (vk == 0) return;
  // Repeated presses leave one entry, which a single release removes; a release without a press
  // changes nothing.
  if (down)
    keys_down().insert(vk);
  else
    keys_down().erase(vk);
}

bool key_state_down(int vk) { return keys_down().count(vk) != 0; }

}  // namespace velowinui
