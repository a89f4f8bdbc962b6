/*
 * Decides which chords a key press means and keeps track of which are held. A chord's held flag
 * turns repeated presses into one report, and the key stored with it lets a key-up find the chords
 * to release.
 */
#include "common/chord_holds.h"

#include <bit>

namespace talvane {

std::vector<std::size_t> chords_meant(const std::vector<std::uint32_t>& chords, std::uint32_t held) {
  std::vector<std::size_t> meant;
  // Below any bit count, so a chord without modifiers can still be the best match.
  int most = -1;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    if ((held & chords[i]) != chords[i]) continue;
    const int named = std::popcount(chords[i]);
    // A larger set throws out the smaller ones found so far, while equal ones are kept together.
    if (named > most) {
      meant.clear();
      most = named;
    }
    if (named == most) meant.push_back(i);
  }
  return meant;
}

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
