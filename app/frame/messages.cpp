/*
 * Sorts key codes into modifier and character keys, and hands out process-wide message numbers by
 * name from a fixed range.
 */
#include <map>
#include <mutex>

#include "app/frame/shell_message.h"

namespace velowinui {

bool is_modifier_key(int vk) { return (vk >= VK_SHIFT && vk <= VK_MENU) || (vk >= VK_LSHIFT && vk <= VK_RMENU); }

bool is_character_key(int vk) {
  return vk == VK_SPACE || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
         (vk >= VK_NUMPAD0 && vk <= VK_ADD) || (vk >= VK_SUBTRACT && vk <= VK_DIVIDE) ||
         (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= 0xDF) || vk == VK_OEM_102;
}

std::uint32_t register_window_message(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::uint32_t> names;
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> guard(lock);
  const auto it = names.find(name);
  if (it != names.end()) return it->second;
  // Names are never removed, so their count is the next free offset; a known name keeps its
  // number, and 0 means an empty name or a used-up range.
  const std::uint32_t next = kRegisteredMessageFirst + std::uint32_t(names.size());
  if (next > kRegisteredMessageLast) return 0;
  names.emplace(name, next);
  return next;
}

}  // namespace velowinui
