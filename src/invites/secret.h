#pragma once
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talvane::invites {

// The secret without Unicode White_Space at either end, when what remains is long enough
// (at least 32 bytes of UTF-8) to key the passes; nullopt otherwise.
std::optional<std::string_view> usable_secret(std::string_view secret);

// A copy of the HMAC key that is wiped when it goes out of scope.
class SigningKey {
 public:
  explicit SigningKey(std::string_view bytes);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::span<const unsigned char> bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace talvane::invites
