#include "search/matcher.h"

#include <cstring>

namespace vorn {

namespace {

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

std::uint8_t Folded(std::uint8_t b) {
  return static_cast<std::uint8_t>(b - ((static_cast<std::uint8_t>(b - 'a') < 26) ? 32 : 0));
}

bool IsUpperLetter(std::uint8_t b) {
  return b >= 'A' && b <= 'Z';
}

// Commonness as the scan meets the byte: with folding, a letter is found in both its cases.
int Weight(const Matcher& m, std::uint8_t b) {
  return Commonness(b) + (m.fold && IsUpperLetter(b) ? Commonness(b + 32) : 0);
}

void Mark(MatchSet& hits, int offset) {
  hits.bits[offset >> 6] |= std::uint64_t{1} << (offset & 63);
}

bool Verify(const Matcher& m, const std::uint8_t* candidate) {
  if (m.second >= 0) {
    std::uint8_t b = candidate[m.second];
    if ((m.fold ? Folded(b) : b) != m.pattern[m.second]) return false;
  }
  if (!m.jolly && !m.fold) return std::memcmp(candidate, m.pattern.data(), m.len) == 0;
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    std::uint8_t b = candidate[at];
    if ((m.fold ? Folded(b) : b) != m.pattern[at]) return false;
  }
  return true;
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
    if (m.fold) a = Folded(a), b = Folded(b);
    return (a << 8) | b;
  };
  for (int i = 0; i + 1 < fill; ++i) ++m.pairCounts[key(i)];
  int best = -1;
  count = 0;
  for (int k = 0; k + 1 < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    if (m.fixedPos[k + 1] != at + 1) continue;
    int c = m.pairCounts[(m.pattern[at] << 8) | m.pattern[at + 1]];
    if (best < 0 || c < count) best = at, count = c;
  }
  for (int i = 0; i + 1 < fill; ++i) m.pairCounts[key(i)] = 0;
  return best;
}

// Looks for the pair sixteen candidates at a time and verifies where both bytes agree. Returns
// false, with from at the first candidate not yet tested, when the pair turns up too often.
bool PairScan(const Matcher& m, const std::uint8_t* window, int candidates, int& from,
              MatchSet& hits, int& marked, int budget) {
  typedef std::uint8_t Lanes __attribute__((vector_size(16)));
  const int k = m.pairAt;
  const std::uint8_t first = m.pattern[k], second = m.pattern[k + 1];
  int seen = 0;
  auto test = [&](int offset) {
    if (Verify(m, window + offset)) {
      Mark(hits, offset);
      ++marked;
    }
    return ++seen <= budget;
  };
  int o = from;
  // Every lane is a candidate, so every byte read lies in the window's filled part.
  for (; o + 16 <= candidates; o += 16) {
    Lanes a, b;
    std::memcpy(&a, window + o + k, 16);
    std::memcpy(&b, window + o + k + 1, 16);
    if (m.fold) {
      a -= ((a - 'a') < 26) & 32;
      b -= ((b - 'a') < 26) & 32;
    }
    Lanes both = (a == first) & (b == second);
    std::uint64_t low, high;
    std::memcpy(&low, &both, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&both) + 8, 8);
    if ((low | high) == 0) continue;
    bool within = true;
    for (int j = 0; j < 16; ++j) {
      if (both[j] != 0) within = test(o + j) && within;
    }
    if (!within) {
      from = o + 16;
      return false;
    }
  }
  for (; o < candidates; ++o) {
    std::uint8_t a = window[o + k], b = window[o + k + 1];
    if (m.fold) a = Folded(a), b = Folded(b);
    if (a == first && b == second && !test(o)) {
      from = o + 1;
      return false;
    }
  }
  from = candidates;
  return true;
}

// The scan of a window whose anchor byte is too common: the pair when there is one, the
// bit-parallel scan from wherever the pair proves common as well.
int FallbackScan(Matcher& m, const std::uint8_t* window, int candidates, int from, MatchSet& hits) {
  int marked = 0;
  if (m.pairAt >= 0) {
    if (PairScan(m, window, candidates, from, hits, marked, 32 + candidates / 16)) return marked;
    m.pairAt = -1;
  }
  return marked + LinearScan(m, window, candidates, from, hits);
}

// The fixed pattern offsets whose bytes are rarest in this window, as the scan counts them (the
// fixed ranking breaks ties): best is the new anchor, next the byte verified first.
void RarestInWindow(const Matcher& m, const std::uint8_t* window, int fill, int& best, int& next,
                    int& count) {
  std::array<int, 256> histogram{};
  for (int i = 0; i < fill; ++i) ++histogram[m.fold ? Folded(window[i]) : window[i]];
  auto rarer = [&](int a, int b) {
    int ca = histogram[m.pattern[a]], cb = histogram[m.pattern[b]];
    return ca < cb || (ca == cb && Weight(m, m.pattern[a]) < Weight(m, m.pattern[b]));
  };
  best = -1;
  next = -1;
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    if (best < 0 || rarer(at, best)) {
      next = best;
      best = at;
    } else if (next < 0 || rarer(at, next)) {
      next = at;
    }
  }
  count = histogram[m.pattern[best]];
}

// The next place at or after from where the anchor byte stands, in one or (folding a letter)
// two memchr streams.
struct AnchorStreams {
  const std::uint8_t* end = nullptr;
  std::uint8_t keys[2] = {0, 0};
  int streams = 0;
  const std::uint8_t* next[2] = {nullptr, nullptr};

  void Start(const Matcher& m, const std::uint8_t* first, const std::uint8_t* past) {
    end = past;
    keys[0] = m.pattern[m.anchor];
    streams = 1;
    if (m.fold && IsUpperLetter(keys[0])) {
      keys[1] = static_cast<std::uint8_t>(keys[0] + 32);
      streams = 2;
    }
    for (int s = 0; s < streams; ++s) next[s] = Find(s, first);
  }
  const std::uint8_t* Find(int s, const std::uint8_t* from) const {
    if (from >= end) return nullptr;
    return static_cast<const std::uint8_t*>(
        std::memchr(from, keys[s], static_cast<std::size_t>(end - from)));
  }
  // The nearest occurrence, consumed.
  const std::uint8_t* Take() {
    int s = 0;
    if (streams == 2 && next[1] != nullptr && (next[0] == nullptr || next[1] < next[0])) s = 1;
    const std::uint8_t* found = next[s];
    if (found != nullptr) next[s] = Find(s, found + 1);
    return found;
  }
};

}  // namespace

Matcher PrepareMatcher(const ShortText& searchString, bool jolly, bool fold) {
  Matcher m;
  m.len = static_cast<int>(searchString.size());
  m.jolly = jolly;
  m.fold = fold;
  std::memcpy(m.pattern.data(), searchString.data(), m.len);
  m.words = (m.len + 63) / 64;
  for (int k = 0; k < m.len; ++k) {
    std::uint8_t p = m.pattern[k];
    bool wild = jolly && p == '?';
    if (!wild) m.fixedPos[m.fixedCount++] = static_cast<std::uint8_t>(k);
    if (fold && p >= 'a' && p <= 'z') m.impossible = true;
    for (int b = 0; b < 256; ++b) {
      std::uint8_t seen =
          fold ? Folded(static_cast<std::uint8_t>(b)) : static_cast<std::uint8_t>(b);
      if (wild || seen == p) m.masks[b][k >> 6] |= std::uint64_t{1} << (k & 63);
    }
  }
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    if (m.anchor < 0 || Weight(m, m.pattern[at]) <= Weight(m, m.pattern[m.anchor])) {
      m.second = m.anchor;
      m.anchor = at;
    } else if (m.second < 0 || Weight(m, m.pattern[at]) <= Weight(m, m.pattern[m.second])) {
      m.second = at;
    }
  }
  return m;
}

int FindMatches(Matcher& m, const std::uint8_t* window, int fill, MatchSet& hits) {
  int candidates = fill - m.len + 1;
  hits.bits.fill(0);
  if (candidates <= 0 || m.impossible) return 0;
  if (m.anchor < 0) {  // every byte is '?': every candidate matches
    for (int o = 0; o < candidates; ++o) Mark(hits, o);
    return candidates;
  }
  if (m.linearWindows > 0) {
    --m.linearWindows;
    return FallbackScan(m, window, candidates, 0, hits);
  }
  // Anchor scan: look for the rare byte with memchr and verify around it. When it turns up too
  // often, choose the rarest bytes of this window instead; when even the rarest is common,
  // finish the window (and some after it) with the linear scan.
  const int budget = 32 + candidates / 16;
  bool rechosen = false;
  int seen = 0;
  int marked = 0;
  AnchorStreams anchor;
  anchor.Start(m, window + m.anchor, window + m.anchor + candidates);
  while (const std::uint8_t* found = anchor.Take()) {
    int offset = static_cast<int>(found - window) - m.anchor;
    if (Verify(m, window + offset)) {
      Mark(hits, offset);
      ++marked;
    }
    if (++seen <= budget) continue;
    int from = offset + 1;
    int best, next, count;
    RarestInWindow(m, window, fill, best, next, count);
    if (!rechosen && count <= budget && best != m.anchor) {
      m.anchor = best;
      m.second = next;
      rechosen = true;
      seen = 0;
      anchor.Start(m, window + from + m.anchor, window + m.anchor + candidates);
      continue;
    }
    m.linearWindows = 16 << (m.fallbacks < 6 ? m.fallbacks : 6);
    ++m.fallbacks;
    int pairCount = 0;
    m.pairAt = RarestPair(m, window, fill, pairCount);
    if (pairCount > budget) m.pairAt = -1;
    // The linear scan starts its state afresh at the first byte of candidate from.
    return marked + FallbackScan(m, window, candidates, from, hits);
  }
  m.fallbacks = 0;
  return marked;
}

void FoldWindow(std::uint8_t* bytes, int count) {
  // Sixteen bytes at a time (the compiler's vector types; SSE2 on x86-64), the tail one by one.
  typedef std::uint8_t Lanes __attribute__((vector_size(16)));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    Lanes x;
    std::memcpy(&x, bytes + i, 16);
    Lanes lower = (x - 'a') < 26;  // all ones in the lanes that hold 'a'..'z'
    x -= lower & 32;
    std::memcpy(bytes + i, &x, 16);
  }
  for (; i < count; ++i) {
    std::uint8_t b = bytes[i];
    if (b >= 'a' && b <= 'z') bytes[i] = static_cast<std::uint8_t>(b - 32);
  }
}

}  // namespace vorn
