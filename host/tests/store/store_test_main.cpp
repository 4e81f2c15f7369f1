// Points HOME and XDG_DATA_HOME away from the real home before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "store_test_support.h"

int main(int argc, char** argv) {
  auto fallback = kestrune::test::make_temp_dir();
  ::setenv("HOME", (fallback / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (fallback / "xdg").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(fallback, ec);
  return rc;
}
