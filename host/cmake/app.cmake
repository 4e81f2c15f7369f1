# Configuration, embedded page, capability, platform layer, executables and their tests.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
find_package(ZLIB REQUIRED)
find_package(simdjson REQUIRED)
find_program(GPERF gperf REQUIRED)

set(KESTRUNE_PAGE_DIR "${CMAKE_SOURCE_DIR}/../src")
set(KESTRUNE_GEN_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY ${KESTRUNE_GEN_DIR})

# --- build-time generators -------------------------------------------------
add_executable(asset_gen tools/asset_gen.cpp)
target_link_libraries(asset_gen PRIVATE kestrune_warnings PkgConfig::BROTLI)
add_executable(icon_gen tools/icon_gen.cpp)
target_link_libraries(icon_gen PRIVATE kestrune_warnings ZLIB::ZLIB)

# kestrune_asset_table(<name> <function> <root> <files...>): a generated
# source defining `kestrune::AssetTable <function>()` over the files.
function(kestrune_asset_table name function root)
  set(cpp ${KESTRUNE_GEN_DIR}/${name}.cpp)
  set(gperf ${KESTRUNE_GEN_DIR}/${name}.gperf)
  set(inc ${KESTRUNE_GEN_DIR}/${name}.inc)
  add_custom_command(
    OUTPUT ${cpp} ${gperf} ${inc}
    COMMAND asset_gen ${root} ${cpp} ${gperf} ${function} 9 ${ARGN}
    COMMAND ${GPERF} --output-file=${inc} ${gperf}
    DEPENDS asset_gen ${ARGN}
    COMMENT "Embedding ${name}"
    VERBATIM)
  # gperf's empty slots and unused hash argument.
  set_source_files_properties(${cpp} PROPERTIES
    COMPILE_OPTIONS "-Wno-missing-field-initializers;-Wno-unused-parameter"
    OBJECT_DEPENDS ${inc})
endfunction()

file(GLOB_RECURSE KESTRUNE_PAGE_FILES CONFIGURE_DEPENDS ${KESTRUNE_PAGE_DIR}/*)
kestrune_asset_table(page_assets embedded_asset_table ${KESTRUNE_PAGE_DIR} ${KESTRUNE_PAGE_FILES})

set(KESTRUNE_ICON_DIR ${KESTRUNE_GEN_DIR}/icons)
add_custom_command(
  OUTPUT ${KESTRUNE_GEN_DIR}/icon_pixels.cpp ${KESTRUNE_ICON_DIR}/icon.ico ${KESTRUNE_ICON_DIR}/32x32.png
         ${KESTRUNE_ICON_DIR}/128x128.png ${KESTRUNE_ICON_DIR}/128x128@2x.png ${KESTRUNE_ICON_DIR}/icon.icns
  COMMAND icon_gen ${KESTRUNE_ICON_DIR} ${KESTRUNE_GEN_DIR}/icon_pixels.cpp
  DEPENDS icon_gen
  COMMENT "Drawing the icons"
  VERBATIM)

set(KESTRUNE_TEXT_FILES
  embedded_permissions_json=${CMAKE_SOURCE_DIR}/config/permissions.json
  embedded_capability_json=${CMAKE_SOURCE_DIR}/config/capabilities/default.json
  embedded_binding_core=${CMAKE_SOURCE_DIR}/platform/bindings/core.js
  embedded_binding_dialog=${CMAKE_SOURCE_DIR}/platform/bindings/dialog.js
  embedded_binding_fs=${CMAKE_SOURCE_DIR}/platform/bindings/fs.js
  embedded_binding_opener=${CMAKE_SOURCE_DIR}/platform/bindings/opener.js)
set(text_deps)
foreach(entry IN LISTS KESTRUNE_TEXT_FILES)
  string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
  list(APPEND text_deps ${path})
endforeach()
add_custom_command(
  OUTPUT ${KESTRUNE_GEN_DIR}/embedded_text.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${KESTRUNE_GEN_DIR}/embedded_text.cpp "-DENTRIES=${KESTRUNE_TEXT_FILES}"
          -P ${CMAKE_SOURCE_DIR}/tools/embed_text.cmake
  DEPENDS ${text_deps} ${CMAKE_SOURCE_DIR}/tools/embed_text.cmake
  COMMENT "Embedding configuration and bindings"
  VERBATIM)

# --- host core: context, assets, capability (no GUI dependency) -----------
add_library(kestrune_core STATIC
  src/app_context.cpp
  src/asset_table.cpp
  src/capability.cpp
  src/download_path.cpp
  src/service_args.cpp
  ${KESTRUNE_GEN_DIR}/embedded_text.cpp
  ${KESTRUNE_GEN_DIR}/icon_pixels.cpp)
target_include_directories(kestrune_core PUBLIC src)
target_link_libraries(kestrune_core PUBLIC kestrune_store PkgConfig::BROTLI PRIVATE kestrune_warnings simdjson::simdjson)

# The page of src/.
add_library(kestrune_page_assets STATIC ${KESTRUNE_GEN_DIR}/page_assets.cpp)
target_include_directories(kestrune_page_assets PRIVATE src ${KESTRUNE_GEN_DIR})
target_link_libraries(kestrune_page_assets PRIVATE kestrune_warnings)
target_link_libraries(kestrune_core PUBLIC kestrune_page_assets)

# --- platform layer ------------------------------------------------------
# Its test seams come from the executable: released_seams.cpp (they do
# nothing) or test_seams.cpp.
add_library(kestrune_platform STATIC platform/app.cpp platform/bridge.cpp platform/choosers.cpp platform/closing.cpp
  platform/downloads.cpp platform/printing.cpp platform/scheme.cpp platform/script_dialogs.cpp platform/services.cpp)
target_include_directories(kestrune_platform PUBLIC platform)
target_link_libraries(kestrune_platform PUBLIC kestrune_core kestrune_store PkgConfig::WEBKIT PRIVATE kestrune_warnings)

# --- executables -------------------------------------------------------------
# kestrune-app is the released program; kestrune-app-test is built from the
# same sources with automation allowed and the test seams.
add_executable(kestrune-app src/main.cpp src/startup.cpp platform/released_seams.cpp)
add_executable(kestrune-app-test src/main.cpp src/startup.cpp platform/test_seams.cpp)
foreach(exe kestrune-app kestrune-app-test)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${exe} PRIVATE kestrune_platform kestrune_store kestrune_warnings)
endforeach()

# --- Windows identity: the resource script compiled by the mingw resource
# compiler, to show that it builds and carries its strings (the Windows web
# engine itself cannot be built here).
find_program(WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(KESTRUNE_CPP cpp REQUIRED)
set(KESTRUNE_WINDOWS_RES ${CMAKE_BINARY_DIR}/kestrune-app.res)
add_custom_command(
  OUTPUT ${KESTRUNE_WINDOWS_RES}
  COMMAND ${WINDRES} --preprocessor=${KESTRUNE_CPP} --preprocessor-arg=-P
          -I ${KESTRUNE_ICON_DIR} -I ${CMAKE_SOURCE_DIR}/config/windows
          -O res -i ${CMAKE_SOURCE_DIR}/config/windows/kestrune.rc -o ${KESTRUNE_WINDOWS_RES}
  DEPENDS ${CMAKE_SOURCE_DIR}/config/windows/kestrune.rc ${CMAKE_SOURCE_DIR}/config/windows/kestrune.manifest
          ${KESTRUNE_ICON_DIR}/icon.ico
  COMMENT "Compiling the Windows resource script"
  VERBATIM)
add_custom_target(windows_resource ALL DEPENDS ${KESTRUNE_WINDOWS_RES})

# --- tests -----------------------------------------------------------------
kestrune_asset_table(fixture_assets fixture_asset_table ${CMAKE_SOURCE_DIR}/tests/fixtures/page
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/index.html"
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/indexPicNoGrp.html"
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/Previous html/index.html"
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/styles/main.css"
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/scripts/app.js"
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/data.json"
  "${CMAKE_SOURCE_DIR}/tests/fixtures/page/notes.TXT")
add_executable(host_core_tests
  tests/asset_table_test.cpp
  tests/capability_test.cpp
  tests/service_args_test.cpp
  tests/app_context_test.cpp
  tests/windows_resource_test.cpp
  tests/download_path_test.cpp
  tests/file_scope_test.cpp
  src/startup.cpp
  platform/released_seams.cpp
  ${KESTRUNE_GEN_DIR}/fixture_assets.cpp)
target_include_directories(host_core_tests PRIVATE src ${KESTRUNE_GEN_DIR})
target_compile_definitions(host_core_tests PRIVATE
  KESTRUNE_FIXTURE_PAGE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/page"
  KESTRUNE_PAGE_DIR="${KESTRUNE_PAGE_DIR}"
  KESTRUNE_WINDOWS_RES="${KESTRUNE_WINDOWS_RES}"
  KESTRUNE_ICON_DIR="${KESTRUNE_ICON_DIR}"
  KESTRUNE_APP_BINARY="$<TARGET_FILE:kestrune-app>")
add_dependencies(host_core_tests windows_resource kestrune-app)
# startup.cpp's run() needs the platform; the core tests use its thread and fatal path only.
target_link_libraries(host_core_tests PRIVATE kestrune_platform kestrune_store kestrune_warnings GTest::gtest_main)
gtest_discover_tests(host_core_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS host)

# The released program without a display: the fatal path with exit code 101.
add_test(NAME host_app_fails_without_display
  COMMAND ${CMAKE_SOURCE_DIR}/tests/no_display_test.sh $<TARGET_FILE:kestrune-app>)
set_tests_properties(host_app_fails_without_display PROPERTIES LABELS host)
