#include "common/wipe.h"

#include <openssl/crypto.h>

namespace talvane {

void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

void wipe_strings(nlohmann::json& value) {
  if (value.is_string()) {
    wipe(value.get_ref<std::string&>());
    return;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& item : value) wipe_strings(item);
  }
}

}  // namespace talvane
