#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace talvane {

// Takes one named argument of a command call from its JSON argument object.
// Members no argument names are ignored; null is the wrong type. A text far longer than any real
// one is refused, and a refusal quotes no more than the start of a value.
class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  // A text that must not show: a wrong value is described by its type alone.
  Result<std::string> secret_text(std::string_view key) const;
  // A text that may be left out (nullopt then).
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // A boolean that may be left out (nullopt then).
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  // A whole number that may be left out (nullopt then); one past the signed 64-bit range reads as
  // its largest value.
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // A list of booleans that may be left out: an empty list then.
  Result<std::vector<bool>> optional_booleans(std::string_view key) const;
  // A list whose entries are a text or null (nothing chosen there), that may be left out: an
  // empty list then.
  Result<std::vector<std::optional<std::string>>> optional_texts_or_null(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string wrong_type(std::string_view key, std::string_view found, std::string_view expected) const;
  // `shown` false for a secret: its length is told, nothing of it.
  std::string wrong_length(std::string_view key, const nlohmann::json& text, bool shown) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace talvane
