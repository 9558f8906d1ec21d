/*
 * Checks which workspace detect() settles on: an empty argument or none falls back to
 * VELQUIN_WORKSPACE, a given path wins over it, and an empty variable leaves the current folder.
 * The results are gathered first and compared last, so the variable is restored before an
 * expectation can fail.
 */
#include "velquin/filesystem/espace.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/aides_tests.hpp"

namespace velquin::filesystem {
namespace {

namespace fs = std::filesystem;

// An empty -w must not pin the workspace to the current folder when VELQUIN_WORKSPACE names one.
TEST(Detect, CheminVideCommeAbsent) {
  tests::DossierTemporaire temp;
  const char* avant = std::getenv("VELQUIN_WORKSPACE");
  // Copied now: the setenv below may invalidate the pointer from getenv.
  const std::string ancien = avant ? avant : "";
  const fs::path attendu = fs::canonical(temp.chemin()) / "ws";
  ::setenv("VELQUIN_WORKSPACE", (temp.chemin() / "ws" / ".").c_str(), 1);
  const fs::path par_variable = detect(std::string());
  const fs::path sans_argument = detect();
  const fs::path explicite = detect(temp.chemin().string() + "/autre/../x");
  ::setenv("VELQUIN_WORKSPACE", "", 1);
  const fs::path variable_vide = detect(std::string());
  if (avant)
    ::setenv("VELQUIN_WORKSPACE", ancien.c_str(), 1);
  else
    ::unsetenv("VELQUIN_WORKSPACE");

  EXPECT_EQ(par_variable, attendu);
  EXPECT_EQ(sans_argument, attendu);
  EXPECT_EQ(explicite, fs::canonical(temp.chemin()) / "x");
  EXPECT_EQ(variable_vide, fs::canonical(fs::current_path()));
}

}  // namespace
}  // namespace velquin::filesystem
