#include "common/wipe.h"

#include <openssl/crypto.h>

#include <vector>

namespace talvane {

void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

void wipe_strings(nlohmann::json& value) {
  // A walk with a list of its own: the arguments may nest as deep as their text allows.
  std::vector<nlohmann::json*> pending = {&value};
  while (!pending.empty()) {
    nlohmann::json& item = *pending.back();
    pending.pop_back();
    if (item.is_string()) {
      wipe(item.get_ref<std::string&>());
    } else if (item.is_array() || item.is_object()) {
      for (auto& inner : item) pending.push_back(&inner);
    }
  }
}

}  // namespace talvane
