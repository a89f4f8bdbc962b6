/*
 * Holds either a value or a failure text and tells them apart by position, not type, so T may
 * itself be std::string. Check before reading: value() on a failure, or error() on a success,
 * throws std::bad_variant_access.
 */
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace talvane {

// A value or a failure text, as every command answers.
template <class T>
class Result {
 public:
  static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result fail(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

  bool has_value() const { return held_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  const std::string& error() const { return std::get<1>(held_); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> index, V&& v) : held_(index, std::forward<V>(v)) {}
  std::variant<T, std::string> held_;
};

}  // namespace talvane
