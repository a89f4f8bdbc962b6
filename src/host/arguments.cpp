/*
 * Reads a command's JSON arguments by key into typed results. The readers share one path: find the
 * key, settle what its absence means, check the type, check the length of texts, then copy the
 * value out. A failed check returns a text that names the key and the command. The optional
 * readers accept only an absent key; a key that is there with null is a wrong type.
 */
#include "host/arguments.h"

#include <algorithm>

#include "common/call_limits.h"

namespace talvane {

namespace {

std::string in_backticks(std::string_view text) { return "`" + std::string(text) + "`"; }

// How the JSON reader names the type of a value it did not expect, e.g. "integer".
std::string describe_json_type(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    // The JSON library stores signed and unsigned integers as separate types; a message makes no
    // difference between them.
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "floating point";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // Reached by the library's binary and discarded values.
    default:
      return "value";
  }
}

// How the JSON reader names a value it did not expect, e.g. "integer `5`": its type, with the
// value itself for scalars.
std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return describe_json_type(value) + " " + in_backticks(value.dump());
    case nlohmann::json::value_t::string:
      // Cut first, then dumped, which adds the quotes and escapes. The cut falls between UTF-8
      // sequences, and that matters because dump() throws on a broken one.
      return describe_json_type(value) + " " + nlohmann::json(shown_prefix(value.get_ref<const std::string&>())).dump();
    default:
      return describe_json_type(value);
  }
}

// A text longer than this many bytes is no key name, API key, secret or report any caller sends.
constexpr std::size_t kLongestText = std::size_t{1} << 16;

// The value must be a string already, or get_ref throws; callers check the type first. The limit
// is itself allowed: 65536 bytes pass, 65537 do not.
bool too_long(const nlohmann::json& text) { return text.get_ref<const std::string&>().size() > kLongestText; }

std::string length_expected() { return "a string of at most " + std::to_string(kLongestText) + " bytes"; }

// For 70000 bytes the answer is "string of 70000 bytes", with the quoted start of the text before
// "of" when `shown` is set.
std::string length_found(const nlohmann::json& text, bool shown) {
  const auto& value = text.get_ref<const std::string&>();
  const std::string quoted = shown ? nlohmann::json(shown_prefix(value)).dump() + " " : "";
  return "string " + quoted + "of " + std::to_string(value.size()) + " bytes";
}

}  // namespace

// The pointer leads into args_, so nothing is copied. Arguments that are not an object at all
// count as having no keys, and a key holding null is still found.
const nlohmann::json* Arguments::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// For the key "room" of the command "join": "invalid args `room` for command `join`: command join
// missing required key room".
std::string Arguments::missing(std::string_view key) const {
  return "invalid args " + in_backticks(key) + " for command " + in_backticks(command_) + ": command " +
         std::string(command_) + " missing required key " + std::string(key);
}

std::string Arguments::wrong_type(std::string_view key, std::string_view found, std::string_view expected) const {
  return "invalid args " + in_backticks(key) + " for command " + in_backticks(command_) +
         ": invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string Arguments::wrong_length(std::string_view key, const nlohmann::json& text, bool shown) const {
  return "invalid args " + in_backticks(key) + " for command " + in_backticks(command_) +
         ": invalid length: " + length_found(text, shown) + ", expected " + length_expected();
}

Result<std::string> Arguments::text(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return Result<std::string>::fail(missing(key));
  if (!value->is_string()) return Result<std::string>::fail(wrong_type(key, describe_json_value(*value), "a string"));
  if (too_long(*value)) return Result<std::string>::fail(wrong_length(key, *value, true));
  return Result<std::string>::ok(value->get<std::string>());
}

// Differs from text() only in its failures: they name the type and length but repeat no part of
// the value. The number 5 is reported as "integer", where text() would say "integer `5`".
Result<std::string> Arguments::secret_text(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return Result<std::string>::fail(missing(key));
  if (!value->is_string()) return Result<std::string>::fail(wrong_type(key, describe_json_type(*value), "a string"));
  if (too_long(*value)) return Result<std::string>::fail(wrong_length(key, *value, false));
  return Result<std::string>::ok(value->get<std::string>());
}

// text() does the checking once the key is known to be there, so its missing-key failure cannot
// arise here.
Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  if (!find(key)) return Result<std::optional<std::string>>::ok(std::nullopt);
  auto taken = text(key);
  if (!taken) return Result<std::optional<std::string>>::fail(taken.error());
  return Result<std::optional<std::string>>::ok(std::move(taken).value());
}

Result<bool> Arguments::boolean(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return Result<bool>::fail(missing(key));
  if (!value->is_boolean()) return Result<bool>::fail(wrong_type(key, describe_json_value(*value), "a boolean"));
  return Result<bool>::ok(value->get<bool>());
}

// Keeps an absent key apart from a given false, which a plain bool could not.
Result<std::optional<bool>> Arguments::optional_boolean(std::string_view key) const {
  if (!find(key)) return Result<std::optional<bool>>::ok(std::nullopt);
  auto taken = boolean(key);
  if (!taken) return Result<std::optional<bool>>::fail(taken.error());
  return Result<std::optional<bool>>::ok(taken.value());
}

Result<std::optional<std::int64_t>> Arguments::optional_integer(std::string_view key) const {
  using Integer = Result<std::optional<std::int64_t>>;
  const auto* value = find(key);
  if (!value) return Integer::ok(std::nullopt);
  // True for signed and unsigned integers alike but not for floating point, so 5.0 is refused
  // although it is whole.
  if (!value->is_number_integer()) return Integer::fail(wrong_type(key, describe_json_value(*value), "an integer"));
  // Past the largest signed value it stays the largest: out of any range a caller allows.
  if (value->is_number_unsigned()) {
    // Without the clamp the cast would turn 9223372036854775808 into a negative number; with it
    // the answer is 9223372036854775807.
    return Integer::ok(static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX)));
  }
  return Integer::ok(value->get<std::int64_t>());
}

// One bad item fails the whole list. Order and duplicates are kept, and an empty array is a valid
// empty answer.
Result<std::vector<std::string>> Arguments::texts(std::string_view key) const {
  using Texts = Result<std::vector<std::string>>;
  const auto* value = find(key);
  if (!value) return Texts::fail(missing(key));
  if (!value->is_array()) return Texts::fail(wrong_type(key, describe_json_value(*value), "a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // The failure names the list's key and describes the item, but does not give its position.
    if (!item.is_string()) return Texts::fail(wrong_type(key, describe_json_value(item), "a string"));
    if (too_long(item)) return Texts::fail(wrong_length(key, item, true));
    out.push_back(item.get<std::string>());
  }
  return Texts::ok(std::move(out));
}

// An absent key and an empty array both give an empty list, so a caller cannot tell them apart.
Result<std::vector<bool>> Arguments::optional_booleans(std::string_view key) const {
  using Booleans = Result<std::vector<bool>>;
  const auto* value = find(key);
  if (!value) return Booleans::ok({});
  if (!value->is_array()) return Booleans::fail(wrong_type(key, describe_json_value(*value), "a sequence of booleans"));
  std::vector<bool> out;
  for (const auto& item : *value) {
    if (!item.is_boolean()) return Booleans::fail(wrong_type(key, describe_json_value(item), "a boolean"));
    out.push_back(item.get<bool>());
  }
  return Booleans::ok(std::move(out));
}

// An absent key gives an empty list. Null is accepted for an item but not in place of the list
// itself.
Result<std::vector<std::optional<std::string>>> Arguments::optional_texts_or_null(std::string_view key) const {
  using Texts = Result<std::vector<std::optional<std::string>>>;
  const auto* value = find(key);
  if (!value) return Texts::ok({});
  if (!value->is_array())
    return Texts::fail(wrong_type(key, describe_json_value(*value), "a sequence of strings or nulls"));
  std::vector<std::optional<std::string>> out;
  for (const auto& item : *value) {
    if (item.is_null()) {
      // A null takes up its place, so item i of the answer is still item i of the array: ["a",
      // null, "b"] gives three entries with the middle one unset.
      out.emplace_back(std::nullopt);
      continue;
    }
    if (!item.is_string()) return Texts::fail(wrong_type(key, describe_json_value(item), "a string or null"));
    if (too_long(item)) return Texts::fail(wrong_length(key, item, true));
    out.emplace_back(item.get<std::string>());
  }
  return Texts::ok(std::move(out));
}

}  // namespace talvane
