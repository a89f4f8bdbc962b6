// libFuzzer target: the `invites` command from the argument text as the web channel hands it
// to the host, through the host's dispatch with arbitrary JSON arguments, and invites() itself
// with arbitrary key and secret bytes. Any answer but a well-formed set of seat entries or one
// of the expected failure texts aborts, and so does an argument failure whose text changes with
// the secret's content.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/dispatch.h"
#include "invites/invites.h"
#include "platform/qt/bridge.h"

namespace {

class NoShortcuts : public talvane::platform::ShortcutService {
 public:
  std::optional<std::string> unregister_all() override { return std::nullopt; }
  talvane::Result<talvane::platform::Shortcut> parse(std::string_view) override {
    return talvane::Result<talvane::platform::Shortcut>::fail("unused");
  }
  std::optional<std::string> register_shortcut(const talvane::platform::Shortcut&,
                                               talvane::platform::ShortcutHandler) override {
    return std::nullopt;
  }
};

void require(bool ok) {
  if (!ok) std::abort();
}

bool is_signing_failure(const std::string& text) {
  return text == "Check the project API key and secret." ||
         text == "The API secret is too short: it must be at least 32 characters long." ||
         text == "Choose a session length of 1 to 24 hours." || text == "Check system clock" ||
         text == "Could not sign invitation";
}

// A value of the same JSON type (and, for a text, the same length) with nothing of the original.
nlohmann::json blank_like(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return std::string(value.get_ref<const std::string&>().size(), 'x');
    case nlohmann::json::value_t::boolean:
      return false;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return 0;
    case nlohmann::json::value_t::number_float:
      return 0.5;
    case nlohmann::json::value_t::array:
      return nlohmann::json::array();
    case nlohmann::json::value_t::object:
      return nlohmann::json::object();
    default:
      return nullptr;
  }
}

void check_entries(const std::vector<std::string>& entries) {
  require(entries.size() == 8);
  for (std::size_t seat = 0; seat < entries.size(); ++seat) {
    const auto& entry = entries[seat];
    const auto first = entry.find('~');
    const auto second = entry.find('~', first + 1);
    require(first != std::string::npos && second != std::string::npos &&
            entry.find('~', second + 1) == std::string::npos);
    require((second == first + 1) == (seat >= 2));
  }
}

void fuzz_direct(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t split = data[0] % size;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto key = rest.substr(0, split);
  const auto secret = rest.substr(split);
  const auto result = talvane::invites::invites(key, secret);
  if (result) {
    check_entries(result.value());
  } else {
    require(is_signing_failure(result.error()));
  }
}

void fuzz_command(const std::uint8_t* data, std::size_t size) {
  const auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return;
  NoShortcuts shortcuts;
  talvane::HostServices services{shortcuts, nullptr, nullptr};
  const auto answer = talvane::dispatch("invites", args, services);
  if (answer) {
    require(answer.value().is_array());
    check_entries(answer.value().get<std::vector<std::string>>());
  } else if (!is_signing_failure(answer.error())) {
    require(answer.error().starts_with("invalid args `"));
    // An argument failure may name the value it got, but never the secret's, of whatever type.
    // Parsed again rather than copied: a copy of deeply nested arguments would recurse.
    if (args.is_object() && args.contains("secret")) {
      auto other = nlohmann::json::parse(data, data + size);
      other["secret"] = blank_like(args["secret"]);
      require(talvane::dispatch("invites", other, services).error() == answer.error());
    }
  }
}

// The whole call as the bridge answers it: text in, one JSON answer out.
void fuzz_bridge(const std::uint8_t* data, std::size_t size) {
  NoShortcuts shortcuts;
  talvane::HostServices services{shortcuts, nullptr, nullptr};
  const talvane::platform::CommandHandler handler = [&](std::string_view name, const nlohmann::json& args) {
    return talvane::dispatch(name, args, services);
  };
  const auto args = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto answer = nlohmann::json::parse(
      talvane::platform::qt::answer_call(handler, QStringLiteral("invites"), args).toStdString(), nullptr, false);
  require(answer.is_object() && answer.contains("ok"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_direct(data, size);
  fuzz_command(data, size);
  fuzz_bridge(data, size);
  return 0;
}
