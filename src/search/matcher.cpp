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

void Mark(MatchSet& hits, int offset) {
  hits.bits[offset >> 6] |= std::uint64_t{1} << (offset & 63);
}

bool Verify(const Matcher& m, const std::uint8_t* candidate) {
  if (!m.jolly) return std::memcmp(candidate, m.pattern.data(), m.len) == 0;
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    if (candidate[at] != m.pattern[at]) return false;
  }
  return true;
}

// Scan without an anchor: the two-way search of the C library for the longest fixed stretch, then
// the rest verified. Used when every byte of the string is frequent in the data.
void LinearScan(const Matcher& m, const std::uint8_t* window, int candidates, int from,
                MatchSet& hits) {
  const std::uint8_t* segment = m.pattern.data() + m.segStart;
  while (from < candidates) {
    const std::uint8_t* start = window + from + m.segStart;
    std::size_t span = static_cast<std::size_t>(candidates - from - 1 + m.segLen);
    const void* found = memmem(start, span, segment, m.segLen);
    if (found == nullptr) return;
    int offset = static_cast<int>(static_cast<const std::uint8_t*>(found) - window) - m.segStart;
    if (m.segLen == m.len || Verify(m, window + offset)) Mark(hits, offset);
    from = offset + 1;
  }
}

// The pattern offset whose byte is rarest in this window (the fixed ranking breaks ties).
int RarestInWindow(const Matcher& m, const std::uint8_t* window, int fill, int& count) {
  std::array<int, 256> histogram{};
  for (int i = 0; i < fill; ++i) ++histogram[window[i]];
  int best = m.fixedPos[0];
  for (int k = 1; k < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    int a = histogram[m.pattern[at]], b = histogram[m.pattern[best]];
    if (a < b || (a == b && Commonness(m.pattern[at]) < Commonness(m.pattern[best]))) best = at;
  }
  count = histogram[m.pattern[best]];
  return best;
}

}  // namespace

Matcher PrepareMatcher(const ShortText& searchString, bool jolly) {
  Matcher m;
  m.len = static_cast<int>(searchString.size());
  m.jolly = jolly;
  std::memcpy(m.pattern.data(), searchString.data(), m.len);
  int runStart = 0;
  for (int k = 0; k <= m.len; ++k) {
    bool wild = k == m.len || (jolly && m.pattern[k] == '?');
    if (!wild) {
      m.fixedPos[m.fixedCount++] = static_cast<std::uint8_t>(k);
      continue;
    }
    if (k - runStart > m.segLen) {
      m.segStart = runStart;
      m.segLen = k - runStart;
    }
    runStart = k + 1;
  }
  for (int k = 0; k < m.fixedCount; ++k) {
    int at = m.fixedPos[k];
    if (m.anchor < 0 || Commonness(m.pattern[at]) <= Commonness(m.pattern[m.anchor])) m.anchor = at;
  }
  return m;
}

void FindMatches(Matcher& m, const std::uint8_t* window, int fill, MatchSet& hits) {
  hits.bits.fill(0);
  int candidates = fill - m.len + 1;
  if (candidates <= 0) return;
  if (m.anchor < 0) {  // every byte is '?': every candidate matches
    for (int o = 0; o < candidates; ++o) Mark(hits, o);
    return;
  }
  if (m.linearWindows > 0) {
    --m.linearWindows;
    LinearScan(m, window, candidates, 0, hits);
    return;
  }
  // Anchor scan: look for the rare byte with memchr and verify around it. When it turns up too
  // often, choose the rarest byte of this window instead; when even that is common, finish the
  // window (and some after it) with the linear scan, which stays fast on repetitive data.
  const int budget = 32 + candidates / 16;
  bool rechosen = false;
  int seen = 0;
  int from = 0;
  while (from < candidates) {
    std::uint8_t key = m.pattern[m.anchor];
    const std::uint8_t* start = window + from + m.anchor;
    const void* found = std::memchr(start, key, static_cast<std::size_t>(candidates - from));
    if (found == nullptr) return;
    int offset = static_cast<int>(static_cast<const std::uint8_t*>(found) - window) - m.anchor;
    if (Verify(m, window + offset)) Mark(hits, offset);
    from = offset + 1;
    if (++seen <= budget) continue;
    int count = 0;
    int rarest = RarestInWindow(m, window, fill, count);
    if (!rechosen && count <= budget && rarest != m.anchor) {
      m.anchor = rarest;
      rechosen = true;
      seen = 0;
      continue;
    }
    m.linearWindows = 16;
    LinearScan(m, window, candidates, from, hits);
    return;
  }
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
