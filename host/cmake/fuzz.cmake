# libFuzzer targets over the JSON check, the argument reader and the asset
# path lookup, with AddressSanitizer and its leak checker. Built with clang in
# a folder of their own by scripts/fuzz.sh, which builds only these targets.
option(KESTRUNE_FUZZ "Build the libFuzzer targets (needs CMAKE_CXX_COMPILER=clang++)" OFF)
if(NOT KESTRUNE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KESTRUNE_FUZZ needs CMAKE_CXX_COMPILER=clang++ (found ${CMAKE_CXX_COMPILER_ID})")
endif()

set(KESTRUNE_SANITIZE -fsanitize=address -fno-omit-frame-pointer -fno-sanitize-recover=all)

# The code under test, instrumented for coverage; the fixture page's table
# stands in for the page of src/.
add_library(kestrune_fuzz_core STATIC
  src/arg_errors.cpp
  src/asset_table.cpp
  src/command_args.cpp
  src/json_check.cpp
  ${KESTRUNE_GEN_DIR}/fixture_assets.cpp)
target_include_directories(kestrune_fuzz_core PUBLIC src PRIVATE ${KESTRUNE_GEN_DIR})
target_compile_options(kestrune_fuzz_core PUBLIC ${KESTRUNE_SANITIZE} PRIVATE -fsanitize=fuzzer-no-link)
target_link_options(kestrune_fuzz_core PUBLIC -fsanitize=address)
target_link_libraries(kestrune_fuzz_core PUBLIC simdjson::simdjson PkgConfig::BROTLI PRIVATE kestrune_warnings)

set(KESTRUNE_FUZZ_TARGETS json_check_fuzz command_args_fuzz asset_table_fuzz)
foreach(target IN LISTS KESTRUNE_FUZZ_TARGETS)
  add_executable(${target} fuzz/${target}.cpp)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE kestrune_fuzz_core kestrune_warnings)
endforeach()
add_custom_target(fuzz_targets DEPENDS ${KESTRUNE_FUZZ_TARGETS})
