#include "search/matcher.h"

#include <bit>
#include <cstring>
#include <utility>

#include "util/text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vorn {

namespace {

// Offsets into the pattern and the window, counts and byte pairs are ints here that are never
// negative; they index arrays through this conversion.
constexpr std::size_t Index(int i) {
  return static_cast<std::size_t>(i);
}

// How common a byte is in typical binary and text data, higher is more common. Only decides
// where the scan starts looking; the window's own histogram overrides it when it proves wrong.
int Commonness(std::uint8_t b) {
  if (b == 0x00) return 250;
  if (b == 0xFF) return 200;
  if (b == ' ') return 190;
  if (std::strchr("etaoinsr", b) != nullptr && b != 0) return 160;
  if (b >= 'a' && b <= 'z') return 130;
  if (b >= '0' && b <= '9') return 110;
  if (std::strchr("ETAOINSR", b) != nullptr && b != 0) return 100;
  if (b >= 'A' && b <= 'Z') return 90;
  if (b == '\n' || b == '\r' || b == '\t') return 85;
  if (b < 0x20) return 70;
  if (b < 0x80) return 80;
  return 40;
}

bool IsUpperLetter(std::uint8_t b) {
  return b >= 'A' && b <= 'Z';
}

// Commonness as the scan meets the byte: with folding, a letter is found in both its cases.
int Weight(const Matcher& m, std::uint8_t b) {
  return Commonness(b) + (m.fold && IsUpperLetter(b) ? Commonness(b + 32) : 0);
}

void Mark(MatchSet& hits, int offset) {
  hits.bits[Index(offset) >> 6] |= std::uint64_t{1} << (offset & 63);
}

bool Verify(const Matcher& m, const std::uint8_t* candidate) {
  if (!m.jolly && !m.fold) return std::memcmp(candidate, m.pattern.data(), Index(m.len)) == 0;
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[Index(k)];
    std::uint8_t b = candidate[at];
    if ((m.fold ? UpperCaseByte(b) : b) != m.pattern[Index(at)]) return false;
  }
  return true;
}

// A pattern byte as the filter compares it: a window byte b agrees when (b | bits) == want. With
// folding, an upper-case letter agrees with both of its cases that way.
struct FilterKey {
  std::uint8_t bits = 0;
  std::uint8_t want = 0;
};

FilterKey KeyOf(const Matcher& m, int at) {
  std::uint8_t p = m.pattern[Index(at)];
  if (m.fold && IsUpperLetter(p)) return {0x20, static_cast<std::uint8_t>(p | 0x20)};
  return {0, p};
}

// Verifies the candidates the filter lets through and stops the scan once they grow too many.
struct FilterRun {
  const Matcher& m;
  const std::uint8_t* window;
  MatchSet& hits;
  int budget;
  int marked = 0;
  int seen = 0;

  // Tests candidates base + j for the bits j of mask; false once more than budget were tested.
  bool Block(int base, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      int offset = base + std::countr_zero(mask);
      if (Verify(m, window + offset)) {
        Mark(hits, offset);
        ++marked;
      }
      ++seen;
    }
    return seen <= budget;
  }
};

// The filter byte by byte over candidates [from, to); the same contract as FilterScan.
bool FilterBytes(FilterRun& run, const std::uint8_t* a, const std::uint8_t* b, FilterKey ka,
                 FilterKey kb, int& from, int to) {
  for (int o = from; o < to; ++o) {
    if ((a[o] | ka.bits) == ka.want && (b[o] | kb.bits) == kb.want && !run.Block(o, 1)) {
      from = o + 1;
      return false;
    }
  }
  from = to;
  return true;
}

#if defined(__x86_64__) || defined(__i386__)

// The vector scans look at several steps of candidates before one branch. Every byte loaded
// belongs to a candidate, so they never read past the window's filled part; the candidates left
// over are covered by one step that ends at the last candidate, with the ones already seen
// masked. Without folding the OR is left out, so that each load feeds its compare directly.

template <bool kFold>
bool FilterSse2(FilterRun& run, const std::uint8_t* a, const std::uint8_t* b, FilterKey ka,
                FilterKey kb, int& from, int candidates) {
  const __m128i bitsA = _mm_set1_epi8(static_cast<char>(ka.bits));
  const __m128i wantA = _mm_set1_epi8(static_cast<char>(ka.want));
  const __m128i bitsB = _mm_set1_epi8(static_cast<char>(kb.bits));
  const __m128i wantB = _mm_set1_epi8(static_cast<char>(kb.want));
  auto both = [&](int o) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + o));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + o));
    if constexpr (kFold) x = _mm_or_si128(x, bitsA), y = _mm_or_si128(y, bitsB);
    return _mm_and_si128(_mm_cmpeq_epi8(x, wantA), _mm_cmpeq_epi8(y, wantB));
  };
  auto bits = [](__m128i v) -> std::uint64_t {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
  };
  int o = from;
  for (; o + 64 <= candidates; o += 64) {
    __m128i v0 = both(o), v1 = both(o + 16), v2 = both(o + 32), v3 = both(o + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) {
      continue;
    }
    std::uint64_t found = bits(v0) | bits(v1) << 16 | bits(v2) << 32 | bits(v3) << 48;
    if (!run.Block(o, found)) {
      from = o + 64;
      return false;
    }
  }
  for (; o + 16 <= candidates; o += 16) {
    std::uint64_t found = bits(both(o));
    if (found != 0 && !run.Block(o, found)) {
      from = o + 16;
      return false;
    }
  }
  if (o < candidates && candidates >= 16) {
    const int last = candidates - 16;
    std::uint64_t found = bits(both(last)) & (~std::uint64_t{0} << (o - last));
    from = candidates;
    return found == 0 || run.Block(last, found);
  }
  from = o;
  return FilterBytes(run, a, b, ka, kb, from, candidates);
}

template <bool kFold>
__attribute__((target("avx2"))) bool FilterAvx2(FilterRun& run, const std::uint8_t* a,
                                                const std::uint8_t* b, FilterKey ka, FilterKey kb,
                                                int& from, int candidates) {
  const __m256i bitsA = _mm256_set1_epi8(static_cast<char>(ka.bits));
  const __m256i wantA = _mm256_set1_epi8(static_cast<char>(ka.want));
  const __m256i bitsB = _mm256_set1_epi8(static_cast<char>(kb.bits));
  const __m256i wantB = _mm256_set1_epi8(static_cast<char>(kb.want));
  auto both = [&](int o) __attribute__((target("avx2"))) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + o));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + o));
    if constexpr (kFold) x = _mm256_or_si256(x, bitsA), y = _mm256_or_si256(y, bitsB);
    return _mm256_and_si256(_mm256_cmpeq_epi8(x, wantA), _mm256_cmpeq_epi8(y, wantB));
  };
  auto bits = [](__m256i v) __attribute__((target("avx2")))->std::uint64_t {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  };
  int o = from;
  for (; o + 128 <= candidates; o += 128) {
    __m256i v0 = both(o), v1 = both(o + 32), v2 = both(o + 64), v3 = both(o + 96);
    __m256i any = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
    if (_mm256_testz_si256(any, any)) continue;
    if (!run.Block(o, bits(v0) | bits(v1) << 32)) {
      from = o + 64;
      return false;
    }
    if (!run.Block(o + 64, bits(v2) | bits(v3) << 32)) {
      from = o + 128;
      return false;
    }
  }
  for (; o + 32 <= candidates; o += 32) {
    std::uint64_t found = bits(both(o));
    if (found != 0 && !run.Block(o, found)) {
      from = o + 32;
      return false;
    }
  }
  if (o < candidates && candidates >= 32) {
    const int last = candidates - 32;
    std::uint64_t found = bits(both(last)) & (~std::uint64_t{0} << (o - last));
    from = candidates;
    return found == 0 || run.Block(last, found);
  }
  from = o;
  return FilterSse2<kFold>(run, a, b, ka, kb, from, candidates);
}

int BestLanes() {
  return __builtin_cpu_supports("avx2") ? 32 : 16;
}

// With vector stores: a string instruction's start-up alone costs about half a filter pass over a
// window without candidates.
// Written out store by store: a loop of them is turned back into the string instruction.
void ClearMarks(MatchSet& hits) {
  constexpr std::size_t kStores = sizeof hits.bits / sizeof(__m128i);
  static_assert(kStores * sizeof(__m128i) == sizeof hits.bits);
  auto* at = reinterpret_cast<__m128i*>(hits.bits.data());
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (_mm_storeu_si128(at + i, _mm_setzero_si128()), ...);
  }
  (std::make_index_sequence<kStores>());
}

#else

int BestLanes() {
  return 1;
}

void ClearMarks(MatchSet& hits) {
  hits.bits.fill(0);
}

#endif

// Tests the candidates [from, candidates) whose bytes at pattern offsets first and second both
// agree, verifying each. Returns false, with from at the first candidate not yet tested, once
// more than budget were tested.
bool FilterScan(const Matcher& m, const std::uint8_t* window, int candidates, int first, int second,
                int& from, MatchSet& hits, int& marked, int budget) {
  if (second < 0) second = first;
  FilterRun run{m, window, hits, budget};
  const FilterKey ka = KeyOf(m, first), kb = KeyOf(m, second);
  const std::uint8_t* a = window + first;
  const std::uint8_t* b = window + second;
  bool done;
#if defined(__x86_64__) || defined(__i386__)
  if (m.lanes >= 32) {
    done = m.fold ? FilterAvx2<true>(run, a, b, ka, kb, from, candidates)
                  : FilterAvx2<false>(run, a, b, ka, kb, from, candidates);
  } else if (m.lanes >= 16) {
    done = m.fold ? FilterSse2<true>(run, a, b, ka, kb, from, candidates)
                  : FilterSse2<false>(run, a, b, ka, kb, from, candidates);
  } else {
    done = FilterBytes(run, a, b, ka, kb, from, candidates);
  }
#else
  done = FilterBytes(run, a, b, ka, kb, from, candidates);
#endif
  marked += run.marked;
  return done;
}

// Shift-and over the window: linear in the window whatever the data, for strings whose every
// byte is frequent. Bit k of the state is set when the last k + 1 bytes match the first k + 1
// bytes of the pattern.
template <int kWords>
int ShiftAndScan(const Matcher& m, const std::uint8_t* window, int candidates, int from,
                 MatchSet& hits) {
  // The state words live in registers: one shift, or and and per word and byte.
  std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  const int top = m.len - 1;
  const std::uint64_t topBit = std::uint64_t{1} << (top & 63);
  const int end = candidates - 1 + m.len;  // one past the last byte a candidate reaches
  int marked = 0;
  for (int i = from; i < end; ++i) {
    const std::uint64_t* mask = m.masks[window[i]].data();
    const std::uint64_t c0 = s0 >> 63, c1 = s1 >> 63, c2 = s2 >> 63;
    s0 = ((s0 << 1) | 1) & mask[0];
    if constexpr (kWords > 1) s1 = ((s1 << 1) | c0) & mask[1];
    if constexpr (kWords > 2) s2 = ((s2 << 1) | c1) & mask[2];
    if constexpr (kWords > 3) s3 = ((s3 << 1) | c2) & mask[3];
    const std::uint64_t last = kWords == 1 ? s0 : kWords == 2 ? s1 : kWords == 3 ? s2 : s3;
    if (last & topBit) {
      Mark(hits, i - top);
      ++marked;
    }
  }
  return marked;
}

int LinearScan(const Matcher& m, const std::uint8_t* window, int candidates, int from,
               MatchSet& hits) {
  switch (m.words) {
    case 1:
      return ShiftAndScan<1>(m, window, candidates, from, hits);
    case 2:
      return ShiftAndScan<2>(m, window, candidates, from, hits);
    case 3:
      return ShiftAndScan<3>(m, window, candidates, from, hits);
    default:
      return ShiftAndScan<4>(m, window, candidates, from, hits);
  }
}

// Pattern offset k of the adjacent fixed pair (k, k + 1) that is rarest in this window, or -1
// when the pattern has none; count is how often it stands there.
int RarestPair(Matcher& m, const std::uint8_t* window, int fill, int& count) {
  if (m.pairCounts.empty()) m.pairCounts.assign(65536, 0);
  auto key = [&](int i) {
    std::uint8_t a = window[i], b = window[i + 1];
    if (m.fold) a = UpperCaseByte(a), b = UpperCaseByte(b);
    return (a << 8) | b;
  };
  for (int i = 0; i + 1 < fill; ++i) ++m.pairCounts[Index(key(i))];
  int best = -1;
  count = 0;
  for (int k = 0; k + 1 < m.fixedCount; ++k) {
    int at = m.fixedPos[Index(k)];
    if (m.fixedPos[Index(k + 1)] != at + 1) continue;
    int c = m.pairCounts[Index((m.pattern[Index(at)] << 8) | m.pattern[Index(at + 1)])];
    if (best < 0 || c < count) best = at, count = c;
  }
  for (int i = 0; i + 1 < fill; ++i) m.pairCounts[Index(key(i))] = 0;
  return best;
}

// The scan of a window whose filter bytes are too common: the rarest adjacent pair when there is
// one, the bit-parallel scan from wherever the pair proves common as well.
int FallbackScan(Matcher& m, const std::uint8_t* window, int candidates, int from, MatchSet& hits) {
  int marked = 0;
  if (m.pairAt >= 0) {
    if (FilterScan(m, window, candidates, m.pairAt, m.pairAt + 1, from, hits, marked,
                   32 + candidates / 16)) {
      return marked;
    }
    m.pairAt = -1;
  }
  return marked + LinearScan(m, window, candidates, from, hits);
}

// The fixed pattern offsets whose bytes are rarest in this window, as the scan counts them (the
// fixed ranking breaks ties): the filter's new pair of bytes, best the rarer.
void RarestInWindow(const Matcher& m, const std::uint8_t* window, int fill, int& best, int& next) {
  std::array<int, 256> histogram{};
  for (int i = 0; i < fill; ++i) ++histogram[m.fold ? UpperCaseByte(window[i]) : window[i]];
  auto rarer = [&](int a, int b) {
    int ca = histogram[m.pattern[Index(a)]], cb = histogram[m.pattern[Index(b)]];
    return ca < cb || (ca == cb && Weight(m, m.pattern[Index(a)]) < Weight(m, m.pattern[Index(b)]));
  };
  best = -1;
  next = -1;
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[Index(k)];
    if (best < 0 || rarer(at, best)) {
      next = best;
      best = at;
    } else if (next < 0 || rarer(at, next)) {
      next = at;
    }
  }
}

}  // namespace

Matcher PrepareMatcher(const ShortText& searchString, bool jolly, bool fold) {
  Matcher m;
  m.len = static_cast<int>(searchString.size());
  m.jolly = jolly;
  m.fold = fold;
  std::memcpy(m.pattern.data(), searchString.data(), Index(m.len));
  m.words = (m.len + 63) / 64;
  for (int k = 0; k < m.len; ++k) {
    std::uint8_t& p = m.pattern[Index(k)];
    if (fold) p = UpperCaseByte(p);
    bool wild = jolly && p == '?';
    if (!wild) m.fixedPos[Index(m.fixedCount++)] = static_cast<std::uint8_t>(k);
    for (int b = 0; b < 256; ++b) {
      std::uint8_t seen =
          fold ? UpperCaseByte(static_cast<std::uint8_t>(b)) : static_cast<std::uint8_t>(b);
      if (wild || seen == p) m.masks[Index(b)][Index(k) >> 6] |= std::uint64_t{1} << (k & 63);
    }
  }
  m.lanes = BestLanes();
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[Index(k)];
    if (m.anchor < 0 || Weight(m, m.pattern[Index(at)]) <= Weight(m, m.pattern[Index(m.anchor)])) {
      m.second = m.anchor;
      m.anchor = at;
    } else if (m.second < 0 ||
               Weight(m, m.pattern[Index(at)]) <= Weight(m, m.pattern[Index(m.second)])) {
      m.second = at;
    }
  }
  return m;
}

bool CanMatchZeros(const Matcher& m) {
  for (int k = 0; k < m.fixedCount; ++k) {
    if (m.pattern[m.fixedPos[Index(k)]] != 0) return false;
  }
  return true;
}

int FindMatches(Matcher& m, const std::uint8_t* window, int fill, MatchSet& hits) {
  int candidates = fill - m.len + 1;
  ClearMarks(hits);
  if (candidates <= 0) return 0;
  if (m.anchor < 0) {  // every byte is '?': every candidate matches
    for (int o = 0; o < candidates; ++o) Mark(hits, o);
    return candidates;
  }
  if (m.linearWindows > 0) {
    --m.linearWindows;
    return FallbackScan(m, window, candidates, 0, hits);
  }
  // Filter scan: candidates whose two rarest bytes agree are verified. When they turn up too
  // often, choose the rarest bytes of this window instead; when those are common too, finish
  // the window (and some after it) without them.
  const int budget = 32 + candidates / 16;
  int from = 0;
  int marked = 0;
  if (FilterScan(m, window, candidates, m.anchor, m.second, from, hits, marked, budget)) {
    m.fallbacks = 0;
    return marked;
  }
  int best, next;
  RarestInWindow(m, window, fill, best, next);
  const bool samePair =
      (best == m.anchor && next == m.second) || (best == m.second && next == m.anchor);
  if (!samePair) {
    m.anchor = best;
    m.second = next;
    if (FilterScan(m, window, candidates, m.anchor, m.second, from, hits, marked, budget)) {
      m.fallbacks = 0;
      return marked;
    }
  }
  m.linearWindows = 16 << (m.fallbacks < 6 ? m.fallbacks : 6);
  ++m.fallbacks;
  int pairCount = 0;
  m.pairAt = RarestPair(m, window, fill, pairCount);
  if (pairCount > budget) m.pairAt = -1;
  // The linear scan starts its state afresh at the first byte of candidate from.
  return marked + FallbackScan(m, window, candidates, from, hits);
}

}  // namespace vorn
