#include "platform/Random.h"

#include <gtest/gtest.h>

#include <string>

namespace folio {
namespace {

TEST(Random, InjectableAndUniform) {
  SetRandomSourceForTesting([](void* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>(i);
  });
  EXPECT_EQ(SecureRandomString(4), std::string("\0\1\2\3", 4));
  SetRandomSourceForTesting(nullptr);
  // The kernel source: two draws of 32 bytes never agree in practice.
  EXPECT_NE(SecureRandomString(32), SecureRandomString(32));
  int seen[6] = {};
  for (int i = 0; i < 6000; ++i) ++seen[SecureRandomBelow(6)];
  for (int n : seen) EXPECT_GT(n, 800);
}

}  // namespace
}  // namespace folio
