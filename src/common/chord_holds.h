#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace talvane {

// Which of the chords on one main key a press means, given their modifier sets and the modifiers
// held at the press: a chord fires while at least its own modifiers are held, and of those that
// do, only the ones naming the most modifiers (with F6 and Shift+F6 both registered, Shift+F6
// pressed is Shift+F6 alone). The answer holds positions in `chords`.
std::vector<std::size_t> chords_meant(const std::vector<std::uint32_t>& chords, std::uint32_t held);

// The press and release bookkeeping of a global shortcut service that sees keys go down and up,
// kept apart from any platform. The service feeds it what it sees (a chord went down, possibly
// again through auto-repeat; a key went up) and it reports one press per hold and then one
// release, in the order they happened, for any interleaving of chords. Reports run on the
// feeding thread, under the holds' lock, so once clear() returns no report of the chords it
// dropped is running or still to come. A report must not call back into the holds.
class ChordHolds {
 public:
  using Report = std::function<void(bool pressed)>;

  // A new chord, not held; the answer is its number for press().
  std::size_t add(Report report);
  // Drops every chord, held or not, without reporting anything.
  void clear();
  // The chord went down on `key` (the platform's code for its main key): a press report,
  // unless the chord is held already.
  void press(std::size_t chord, std::uint32_t key);
  // `key` went up: a release report for every chord held on it.
  void release(std::uint32_t key);

 private:
  struct Chord {
    Report report;
    bool held = false;
    std::uint32_t key = 0;
  };
  std::mutex mutex_;
  std::vector<Chord> chords_;
};

}  // namespace talvane
