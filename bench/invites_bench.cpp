// Times one invites() call (18 passes); credentials as JSON on stdin, the median in
// microseconds on stdout.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "invites/invites.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const auto args = nlohmann::json::parse(input);
  const std::string key = args["key"], secret = args["secret"];

  std::vector<double> micros;
  std::size_t bytes = 0;
  // The first tenth of the calls only warms up and is not recorded: with 2000 rounds the loop runs
  // 2200 times and keeps the last 2000 timings.
  for (int i = 0; i < rounds + rounds / 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = talvane::invites::invites(key, secret);
    const auto end = std::chrono::steady_clock::now();
    if (!result) {
      std::cerr << result.error() << '\n';
      return 1;
    }
    // Adding up the sizes, warm-up included, and printing the sum makes every result used, so the
    // timed call cannot be dropped as dead code.
    bytes += result.value()[0].size();
    if (i >= rounds / 10) micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  // A median needs only the middle element in place, not a full sort; for an even count this is
  // the upper of the two middle values.
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  std::cout << nlohmann::json{{"median_us", micros[micros.size() / 2]}, {"rounds", rounds}, {"checksum", bytes}}.dump()
            << '\n';
}
