// The small pieces the state dumps share: member appenders of a JSON object written by hand,
// the header dump's item arrays, number and hexadecimal texts (all over the shell's one
// escaper and formats), and two helpers of the scripted run and the menu state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/providers.h"

namespace veloui {

// Each appends `,"name":` (no comma right after the opening brace) and the value.
void json_string_member(std::string& object, const char* name, const std::string& value);
void json_number_member(std::string& object, const char* name, double value);  // "%.4f"
void json_bool_member(std::string& object, const char* name, bool value);
// [{"id":..,"kind":..,"label":..,"help":..,"tooltip":..,"enabled":..,"checked":..},...]
std::string json_header_items(const std::vector<HeaderToolItem>& items);
std::string format_fixed2(double value);
std::string format_fixed4(double value);
std::string format_hex8(std::uint32_t value);
// The page's left and top in canvas units; false without a document or for an empty page box.
bool page_layout_origin(int page, double* left, double* top);
// The arrange commands: true when the selected object can move that way, else the default.
bool arrange_command_enabled(const std::string& command, bool default_enabled);

}  // namespace veloui
