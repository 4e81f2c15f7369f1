// The application's own origin, served by the local scheme.
#pragma once

namespace kestrune {

inline constexpr const char* local_scheme = "kestrune";
inline constexpr const char* local_origin = "kestrune://localhost";
// Path of bridge calls on the local origin; the command name travels
// percent-encoded in the header "Kestrune-Command".
inline constexpr const char* bridge_path = "/__kestrune_ipc__";

}  // namespace kestrune
