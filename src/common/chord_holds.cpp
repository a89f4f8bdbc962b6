#include "common/chord_holds.h"

namespace talvane {

std::size_t ChordHolds::add(Report report) {
  std::lock_guard lock(mutex_);
  chords_.push_back({std::move(report)});
  return chords_.size() - 1;
}

void ChordHolds::clear() {
  std::lock_guard lock(mutex_);
  chords_.clear();
}

void ChordHolds::press(std::size_t chord, std::uint32_t key) {
  std::lock_guard lock(mutex_);
  if (chord >= chords_.size() || chords_[chord].held) return;
  chords_[chord].held = true;
  chords_[chord].key = key;
  chords_[chord].report(true);
}

void ChordHolds::release(std::uint32_t key) {
  std::lock_guard lock(mutex_);
  for (Chord& chord : chords_) {
    if (!chord.held || chord.key != key) continue;
    chord.held = false;
    chord.report(false);
  }
}

}  // namespace talvane
