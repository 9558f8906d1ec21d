#include "velquin/support/empreinte.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velquin::support {
namespace {

TEST(Empreinte, VecteursDeReference) {
  EXPECT_EQ(sha256_hexa(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hexa("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Bytes past a NUL count: the digest is of the whole view.
  EXPECT_NE(sha256_hexa(std::string("a\0b", 3)), sha256_hexa("a"));
}

}  // namespace
}  // namespace velquin::support
