// The compiled-in context and the start-up thread.
#include <elf.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "app_context.h"
#include "startup.h"

using namespace kestrune;

namespace {

TEST(AppContext, ConfigurationAndWindow) {
  // Checks the configuration values compiled into the context.
  const AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.config.app_name, "kestrune-app");
  EXPECT_EQ(ctx.config.app_version, "0.1.0");
  EXPECT_EQ(ctx.config.app_identifier, "com.kestrune.app");
  EXPECT_EQ(ctx.config.frontend_folder, "../src");
  EXPECT_TRUE(ctx.config.global_script_api);
  EXPECT_FALSE(ctx.config.content_security_policy.has_value());
  EXPECT_EQ(ctx.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  ASSERT_EQ(ctx.config.window_list.size(), 1u);
  const WindowSettings& w = ctx.config.window_list[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "kestrune-app");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.resizable && w.visible && w.decorations && w.focus && w.create);
  EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.always_on_top || w.use_https_scheme || w.incognito ||
               w.javascript_disabled);
}

TEST(AppContext, PackageDetailsAndIdentity) {
  const AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.package.name, "kestrune-app");
  EXPECT_EQ(ctx.package.package_name, "kestrune-app");
  EXPECT_EQ(ctx.package.description, "Kestrune - Professional Reloading Data Management");
  EXPECT_EQ(ctx.package.description.size(), 49u);
  EXPECT_EQ(ctx.package.authors.size(), 27u);
  EXPECT_EQ(ctx.package.version.major, 0u);
  EXPECT_EQ(ctx.package.version.minor, 1u);
  EXPECT_EQ(ctx.package.version.patch, 0u);
  EXPECT_TRUE(ctx.package.version.pre.empty() && ctx.package.version.build.empty());
  EXPECT_EQ(ctx.permissions.manifests.size(), 13u);
  EXPECT_EQ(ctx.permissions.capability.allowed.size(), 105u);
}

TEST(AppContext, WindowIconAndBindings) {
  const AppContext ctx = build_app_context();
  // 1024 bytes make a 16 by 16 image of four bytes per pixel, the fourth byte being alpha.
  ASSERT_EQ(ctx.window_icon.size(), 1024u);
  EXPECT_EQ(ctx.window_icon[3], 0) << "the corner is transparent";
  // Pixel (8, 8) of the 16-wide image starts at (8 * 16 + 8) * 4 = 544, and + 3 reaches its alpha.
  const size_t centre = (8 * 16 + 8) * 4;
  EXPECT_EQ(ctx.window_icon[centre + 3], 255) << "the centre is opaque";
  EXPECT_NE(ctx.bindings.core.find("__KESTRUNE__"), std::string_view::npos);
  EXPECT_NE(ctx.bindings.core.find("invoke"), std::string_view::npos);
  EXPECT_NE(ctx.bindings.dialog.find("plugin:dialog|save"), std::string_view::npos);
  EXPECT_NE(ctx.bindings.fs.find("plugin:fs|write_text_file"), std::string_view::npos);
  EXPECT_NE(ctx.bindings.opener.find("plugin:opener|open_url"), std::string_view::npos);
  // Each service binding must contain the guard text that returns when host is not set.
  for (std::string_view service : {ctx.bindings.dialog, ctx.bindings.fs, ctx.bindings.opener})
    EXPECT_NE(service.find("if (!host) return;"), std::string_view::npos);
}

// Size of the named section of an ELF file, or nothing when it has none.
std::optional<uint64_t> elf_section_size(const std::string& file, std::string_view name) {
  // The whole file is read and treated as 64-bit ELF; a missing file reads as empty, and a file
  // shorter than the ELF header gives nothing.
  std::ifstream in(file, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < sizeof(Elf64_Ehdr)) return std::nullopt;
  Elf64_Ehdr eh;
  std::memcpy(&eh, s.data(), sizeof eh);
  // A section header that would lie past the file's end stays zeroed instead of being read.
  const auto header = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (at + sizeof sh <= s.size()) std::memcpy(&sh, s.data() + at, sizeof sh);
    return sh;
  };
  // Section names are offsets into the string table whose index e_shstrndx gives.
  const Elf64_Shdr names = header(eh.e_shstrndx);
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = header(i);
    // c_str guarantees a terminating NUL, so the name at that offset compares as a C string
    // against the wanted name.
    if (names.sh_offset + sh.sh_name < s.size() && s.c_str() + names.sh_offset + sh.sh_name == name) return sh.sh_size;
  }
  return std::nullopt;
}

TEST(AppContext, InstallerMarkerLeadsToMsiInASectionOfItsOwn) {
  EXPECT_EQ(std::string_view(installer_marker.text, installer_marker.length), "MSI");
  EXPECT_EQ(installer_marker.length, 3u);
  // Both the built program and the running test binary must hold the marker's section, sized 16
  // bytes.
  for (const char* file : {KESTRUNE_APP_BINARY, "/proc/self/exe"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(elf_section_size(file, installer_marker_section), std::optional<uint64_t>(16));
  }
}

// The released program links the seams that do nothing: none of the test
// host's variables is even named in it.
TEST(ReleasedProgram, CarriesNoTestSeam) {
  std::ifstream in(KESTRUNE_APP_BINARY, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A missing or unread binary would give an empty string in which every search fails, so a
  // minimum size is required first.
  ASSERT_GT(bytes.size(), 100000u);
  for (const char* name : {"KESTRUNE_TEST_SAVE_ANSWER", "KESTRUNE_TEST_PRINT_DIR", "kestrune_test_print",
                           "KESTRUNE_TEST_SAVE_DELAY", "KESTRUNE_TEST_CLOSE_WAIT_MS"})
    EXPECT_EQ(bytes.find(name), std::string::npos) << name;
}

TEST(SemanticVersion, Parses) {
  // A full version with a pre-release part after - and a build part after +.
  const SemanticVersion v = parse_semantic_version("1.22.333-rc.1+build.5");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.pre, "rc.1");
  EXPECT_EQ(v.build, "build.5");
  // Each rejected form throws invalid_argument: empty text, too few or too many parts, a leading
  // zero, a non-digit part, an empty pre-release or build, a prefix and an empty part.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0+", "v1.0.0", "1..0"})
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
}

// Written by measure_stack on the start-up thread and read after the join.
size_t startup_stack = 0;

AppContext measure_stack() {
  pthread_attr_t attr;
  // Asks the running thread for its attributes, which include the stack size it actually got.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &startup_stack);
  pthread_attr_destroy(&attr);
  return build_app_context();
}

AppContext failing_build() { throw std::runtime_error("broken"); }

TEST(StartupThread, RunsTheBuildOnAnEightMebibyteStack) {
  const AppContext ctx = build_context_on_startup_thread(&measure_stack);
  EXPECT_GE(startup_stack, 8u * 1024 * 1024);
  EXPECT_EQ(ctx.config.app_name, "kestrune-app");
}

TEST(StartupThreadDeathTest, AFailedBuildEndsWithCode101AndOneLine) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary, which
  // suits code that creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_context_on_startup_thread(&failing_build), ::testing::ExitedWithCode(101),
              "^kestrune: the generated context failed during creation\n$");
}

// Leaves 2 MiB of address space: too little for the start-up thread's stack.
void limit_address_space() {
  // The first field of /proc/self/statm is the total program size in pages; multiplying by the
  // page size turns it into bytes.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  // Only the soft limit changes, to current use plus 2 MiB. That is less than the 8 MiB stack the
  // start-up thread asks for, so pthread_create fails. Example: 50 MiB in use gives a limit of 52
  // MiB.
  limit.rlim_cur = used + 2 * 1024 * 1024;
  setrlimit(RLIMIT_AS, &limit);
}

TEST(StartupThreadDeathTest, NoThreadMeansTheFatalErrorWithThePlatformsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in the death test's child process, so the limit never reaches the other tests;
  // the reason after the colon comes from strerror, so only its presence is matched.
  EXPECT_EXIT(
      {
        limit_address_space();
        build_context_on_startup_thread(&measure_stack);
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
}

TEST(StartupDeathTest, FatalErrorsEndWithCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatal("error while running kestrune application: no display"), ::testing::ExitedWithCode(101),
              "^error while running kestrune application: no display\n$");
}

}  // namespace
