#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace talvane::platform::x11 {

// The keyboard as the X server maps it at one moment: which keycode carries a keysym, and
// which modifier bits the lock keys set.
class KeyboardMap {
 public:
  // Asks the server (two requests, one round trip); an empty map when it does not answer.
  static KeyboardMap read(xcb_connection_t* connection);

  // The first keycode that carries the keysym, searched level by level as Xlib does; 0 when
  // no key carries it.
  std::uint8_t keycode(std::uint32_t keysym) const;
  // The bits of Caps Lock, Num Lock, Scroll Lock and Mod5 (where the AltGr lock sits) that a
  // chord must work with, whatever else it names: none of `chord_modifiers`.
  std::uint16_t lock_modifiers(std::uint16_t chord_modifiers) const;

 private:
  bool carries(std::uint8_t keycode, std::uint32_t keysym) const;
  std::uint16_t modifier_of(std::uint32_t keysym) const;

  std::uint8_t min_keycode_ = 0;
  int per_keycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
  int per_modifier_ = 0;
  std::vector<std::uint8_t> modifier_keycodes_;
};

}  // namespace talvane::platform::x11
