#pragma once
#include <cstdlib>
#include <memory>

namespace talvane::platform::x11 {

// Owns what xcb hands out with malloc (a reply, an error) and frees it with free().
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace talvane::platform::x11
