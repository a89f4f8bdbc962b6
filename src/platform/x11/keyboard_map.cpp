/*
 * Takes a snapshot of the server's keyboard and modifier tables, then answers lookups from it
 * without further requests. Later layout changes do not reach an existing map; it has to be read
 * again.
 */
#include "platform/x11/keyboard_map.h"

#include <X11/keysym.h>

#include "platform/x11/reply.h"

namespace talvane::platform::x11 {

KeyboardMap KeyboardMap::read(xcb_connection_t* connection) {
  KeyboardMap map;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  // Both requests go out before either reply is awaited, which saves a round trip.
  auto keys_cookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
  auto modifiers_cookie = xcb_get_modifier_mapping(connection);
  Reply<xcb_get_keyboard_mapping_reply_t> keys(xcb_get_keyboard_mapping_reply(connection, keys_cookie, nullptr));
  Reply<xcb_get_modifier_mapping_reply_t> modifiers(
      xcb_get_modifier_mapping_reply(connection, modifiers_cookie, nullptr));
  // With either reply missing the tables stay empty, and the lookups find nothing.
  if (!keys || !modifiers) return map;

  map.min_keycode_ = setup->min_keycode;
  map.per_keycode_ = keys->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keys.get());
  map.keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keys.get()));
  map.per_modifier_ = modifiers->keycodes_per_modifier;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  map.modifier_keycodes_.assign(keycodes, keycodes + xcb_get_modifier_mapping_keycodes_length(modifiers.get()));
  return map;
}

bool KeyboardMap::carries(std::uint8_t keycode, std::uint32_t keysym) const {
  if (keycode < min_keycode_ || per_keycode_ == 0) return false;
  // Each keycode owns a row of per_keycode_ keysyms: with a minimum of 8 and 7 per key, keycode 38
  // starts at 210.
  const std::size_t row = static_cast<std::size_t>(keycode - min_keycode_) * per_keycode_;
  for (int level = 0; level < per_keycode_ && row + level < keysyms_.size(); ++level)
    if (keysyms_[row + level] == keysym) return true;
  return false;
}

std::uint8_t KeyboardMap::keycode(std::uint32_t keysym) const {
  if (per_keycode_ == 0) return 0;
  const std::size_t keys = keysyms_.size() / per_keycode_;
  // Levels are the outer loop, so a key that gives the keysym unshifted wins over one that needs a
  // modifier. 0 means no key has it.
  for (int level = 0; level < per_keycode_; ++level)
    for (std::size_t key = 0; key < keys; ++key)
      if (keysyms_[key * per_keycode_ + level] == keysym) return static_cast<std::uint8_t>(min_keycode_ + key);
  return 0;
}

std::uint16_t KeyboardMap::modifier_of(std::uint32_t keysym) const {
  // The table is eight groups of per_modifier_ keycodes, one group per modifier bit, with 0 for an
  // unused slot. With 4 per group, index 9 falls in group 2, giving 1 << 2, the Control bit.
  for (std::size_t i = 0; i < modifier_keycodes_.size(); ++i)
    if (modifier_keycodes_[i] && carries(modifier_keycodes_[i], keysym))
      return static_cast<std::uint16_t>(1u << (i / per_modifier_));
  return 0;
}

// Gives the lock bits that may be set without being part of the chord. With Num Lock on Mod2 and
// no Scroll Lock the locks are 0x92; a chord that itself uses Mod2 (0x10) leaves 0x82.
std::uint16_t KeyboardMap::lock_modifiers(std::uint16_t chord_modifiers) const {
  const std::uint16_t locks =
      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_5 | modifier_of(XK_Num_Lock) | modifier_of(XK_Scroll_Lock);
  return locks & ~chord_modifiers;
}

}  // namespace talvane::platform::x11
