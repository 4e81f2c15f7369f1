// Text files compiled into the program (configuration and script bindings).
#pragma once

#include <string_view>

namespace kestrune {

std::string_view embedded_permissions_json();
std::string_view embedded_capability_json();
std::string_view embedded_binding_core();
std::string_view embedded_binding_dialog();
std::string_view embedded_binding_fs();
std::string_view embedded_binding_opener();

}  // namespace kestrune
