// What this build is, as reports and the usage ping name it.
#pragma once

namespace velofeedback {

inline constexpr const char* kProductName = "Velomark";
inline constexpr const char* kVersion = "26.14";
inline constexpr const char* kBuildNumber = "17";
// The distribution kind and the drawing engine.
inline constexpr const char* kBuildType = "direct";
inline constexpr const char* kEngineName = "cairo";

// The reverse-DNS application identifier (sent as X-Bundle and "bundle").
const char* app_identifier();
// The source repository's address; empty when the build names none.
const char* repository_address();
// The feedback service's base address the build was configured with; empty when none.
const char* built_in_endpoint();

}  // namespace velofeedback
