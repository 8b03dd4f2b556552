// The installation's identifier, sent with report posts and AI relay requests.
#pragma once

#include <string>

namespace veloai {

// A fresh identifier: 32 upper-case hexadecimal digits in groups 8-4-4-4-12 separated by "-",
// laid out as a version-4 UUID (third group starts with 4, fourth with 8, 9, A or B).
std::string new_uuid();

// The setting VELODeviceId, trimmed; when that is empty a new identifier is made, stored and
// returned. Reads the setting on every call and takes no lock (two first calls at once may each
// make one; the last written stays).
std::string device_id();

}  // namespace veloai
