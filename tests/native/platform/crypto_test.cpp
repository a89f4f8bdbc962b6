#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane::platform {
namespace {

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// RFC 4231's HMAC-SHA-256 test cases 1, 2 and 6 (a key longer than the hash's block), and the
// empty key and message.
TEST(Crypto, HmacSha256GivesThePublishedValues) {
  struct Case {
    std::vector<unsigned char> key;
    std::string message;
    std::string mac;
  };
  const Case cases[] = {
      {std::vector<unsigned char>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {{'J', 'e', 'f', 'e'},
       "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<unsigned char>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {{}, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    const auto mac = hmac_sha256(c.key, c.message);
    ASSERT_TRUE(mac) << c.message;
    EXPECT_EQ(hex(*mac), c.mac) << c.message;
  }
}

// One signer per key, its messages one after the other: each gets the one-shot value, so no
// message's state carries into the next.
TEST(Crypto, HmacSignerGivesTheOneShotValuesForEveryMessageInTurn) {
  const std::vector<std::vector<unsigned char>> keys = {
      std::vector<unsigned char>(20, 0x0b),
      {'J', 'e', 'f', 'e'},
      std::vector<unsigned char>(131, 0xaa),
      {},
      // Either side of the hash's block size, where a key is used as it is or hashed first.
      std::vector<unsigned char>(64, 0x5a),
      std::vector<unsigned char>(65, 0x5a)};
  const std::vector<std::string> messages = {"Hi There", "", std::string(400, 'x'), "what do ya want for nothing?",
                                             "Hi There"};
  for (const auto& key : keys) {
    const auto signer = hmac_sha256_signer(key);
    ASSERT_TRUE(signer);
    for (const auto& message : messages) {
      const auto mac = signer->sign(message);
      ASSERT_TRUE(mac) << message;
      EXPECT_EQ(hex(*mac), hex(*hmac_sha256(key, message))) << message;
    }
  }
}

TEST(Crypto, SecureRandomFillsEveryByteAndNeverRepeats) {
  std::vector<unsigned char> first(64), second(64);
  ASSERT_TRUE(secure_random(first));
  ASSERT_TRUE(secure_random(second));
  EXPECT_NE(first, second);
  // 64 zero bytes from a working source are as good as impossible: the span was really filled.
  EXPECT_NE(first, std::vector<unsigned char>(64, 0));
}

TEST(Crypto, ClearSecretZeroesEveryByte) {
  std::vector<unsigned char> secret(40, 0x5a);
  clear_secret(secret);
  EXPECT_EQ(secret, std::vector<unsigned char>(40, 0));
}

}  // namespace
}  // namespace talvane::platform
