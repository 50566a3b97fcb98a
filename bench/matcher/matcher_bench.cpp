// Throughput of the window matcher on 256 MiB held in memory, walked in overlapping windows of
// 2048 bytes as the search walks a file. Build and run:
//   g++ -std=c++20 -O2 -I src bench/matcher/matcher_bench.cpp src/search/matcher.cpp -o mb
//   ./mb [a word of the case names, to run only those]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/matcher.h"

using namespace vorn;

namespace {

constexpr std::size_t kSize = std::size_t{256} << 20;

// The speed counts 10^9 bytes per second over the data's own length. The hits are summed over the
// windows, so a case's total can be compared between two builds of the matcher.
struct Result {
  double gbPerSecond;
  long hits;
};

Result Scan(const std::vector<std::uint8_t>& data, const std::string& pattern, bool jolly,
            bool fold) {
  Matcher matcher = PrepareMatcher(ShortText(pattern), jolly, fold);
  MatchSet hits;
  std::uint8_t window[kWindowSize];
  long found = 0;
  auto start = std::chrono::steady_clock::now();
  // A match starting in the last length - 1 bytes of a window does not fit in it, so the next
  // window begins there. A 16-byte pattern gives an overlap of 15: starts 0 to 2032 belong to the
  // first window and the next begins at 2033, so no start is counted twice. The pattern must not
  // be empty, or the step would skip a byte.
  const std::int64_t overlap = static_cast<std::int64_t>(pattern.size()) - 1;
  std::int64_t base = 0;
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  while (true) {
    // After a full window at least the overlap remains, so the count cannot go negative. With a
    // 1-byte pattern the overlap is 0 and the data ends on a window boundary, so the last call
    // gets a count of 0.
    std::int64_t count = size - base < kWindowSize ? size - base : kWindowSize;
    std::memcpy(window, data.data() + base, count);  // stands in for the file layer's buffer
    FindMatches(matcher, window, static_cast<int>(count), hits);
    // The same set serves every window, so the total relies on FindMatches replacing the bits of
    // the window before.
    for (auto word : hits.bits) found += __builtin_popcountll(word);
    if (count < kWindowSize) break;
    base += kWindowSize - overlap;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {static_cast<double>(data.size()) / seconds / 1e9, found};
}

const char* only = nullptr;  // a word of the case names to run just those

void Report(const char* name, const std::vector<std::uint8_t>& data, const std::string& pattern,
            bool jolly, bool fold) {
  if (only != nullptr && std::strstr(name, only) == nullptr) return;
  Result best{0, 0};
  // The fastest of three rounds is the one least disturbed by the rest of the machine.
  for (int round = 0; round < 3; ++round) {
    Result r = Scan(data, pattern, jolly, fold);
    if (r.gbPerSecond > best.gbPerSecond) best = r;
  }
  std::printf("%-44s %7.2f GB/s  hits %ld\n", name, best.gbPerSecond, best.hits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) only = argv[1];
  // The fixed seed makes data and hit counts repeatable; reordering the draws below changes them.
  std::mt19937_64 random(12345);
  std::vector<std::uint8_t> noise(kSize);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> letters(kSize, 'A');
  std::vector<std::uint8_t> zeros(kSize, 0);
  std::vector<std::uint8_t> periodic(kSize);
  for (std::size_t i = 0; i < kSize; ++i) periodic[i] = (i & 1) ? 'B' : 'A';

  Report("random, 16-byte string", noise, "q8#Zk!v0Lm2@xR7p", false, false);
  Report("random, 4-byte string", noise, "WXYZ", false, false);
  Report("random, 1-byte string (dense hits)", noise, "\xC3", false, false);
  Report("random, /I 10-byte string", noise, "HELLOWORLD", false, true);
  Report("random, /J 8-byte string", noise, "AB?D??GH", true, false);
  Report("random, /I /J 8-byte string", noise, "AB?D??GH", true, true);
  Report("all A, 254 A then B", letters, std::string(254, 'A') + "B", false, false);
  Report("all A, B then 254 A", letters, "B" + std::string(254, 'A'), false, false);
  Report("all A, /J 253 A ? B", letters, std::string(253, 'A') + "?B", true, false);
  Report("zeros, 15 zeros then 01", zeros, std::string(15, '\0') + "\x01", false, false);
  std::vector<std::uint8_t> coin(kSize);
  for (auto& b : coin) b = (random() & 1) ? 'B' : 'A';
  Report("random A/B, 20-byte A/B string", coin, "ABBABAAABBBABABBAABA", false, false);
  Report(
      "random A/B, 200-byte A/B string", coin,
      [&] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += (random() & 1) ? 'B' : 'A';
        return s;
      }(),
      false, false);
  // From an even offset the data agrees for 240 bytes and then has A where the pattern wants B. BB
  // never occurs, so the case measures long near misses.
  Report(
      "ABAB..., (AB)x120 BB", periodic,
      [] {
        std::string s;
        for (int i = 0; i < 120; ++i) s += "AB";
        return s + "BB";
      }(),
      false, false);
  Report(
      "ABAB..., /J (AB)x120 ?BB", periodic,
      [] {
        std::string s;
        for (int i = 0; i < 120; ++i) s += "AB";
        return s + "?BB";
      }(),
      true, false);
  return 0;
}
