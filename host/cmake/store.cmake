# Data store, command router and the file-access scope (no GUI dependency):
# library, tests, benchmark.
find_package(simdjson REQUIRED)

add_library(kestrune_store STATIC
  src/arg_errors.cpp
  src/bridge_text.cpp
  src/command_args.cpp
  src/command_router.cpp
  src/data_location.cpp
  src/data_store.cpp
  src/file_io.cpp
  src/file_scope.cpp
  src/json_check.cpp)
target_include_directories(kestrune_store PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(kestrune_store PRIVATE kestrune_warnings simdjson::simdjson)

# JSON conformance cases live beside the repository, never inside it.
set(KESTRUNE_JSON_SUITE_DIR "${CMAKE_SOURCE_DIR}/../../shared/data/json-parsing"
    CACHE PATH "Folder of the JSON conformance cases")

add_executable(store_tests
  tests/store/store_test_main.cpp
  tests/store/store_router_test.cpp
  tests/store/store_commands_test.cpp
  tests/store/store_prune_test.cpp
  tests/store/store_json_check_test.cpp
  tests/store/store_crash_test.cpp
  tests/store/store_long_names_test.cpp
  tests/store/store_bridge_text_test.cpp)
target_compile_definitions(store_tests PRIVATE
  KESTRUNE_JSON_SUITE_DIR="${KESTRUNE_JSON_SUITE_DIR}")
target_link_libraries(store_tests PRIVATE kestrune_store kestrune_warnings simdjson::simdjson GTest::gtest GTest::gmock)
gtest_discover_tests(store_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS store)

# A long run of the crash-safety test; not part of the default build or ctest.
add_custom_target(store_crash_soak
  COMMAND ${CMAKE_COMMAND} -E env KESTRUNE_CRASH_ROUNDS=1000
          $<TARGET_FILE:store_tests> --gtest_filter=CrashSafety.*
  DEPENDS store_tests
  USES_TERMINAL)

add_executable(host_store_bench ${CMAKE_SOURCE_DIR}/../bench/host_store_bench.cpp)
target_link_libraries(host_store_bench PRIVATE kestrune_store kestrune_warnings simdjson::simdjson)
