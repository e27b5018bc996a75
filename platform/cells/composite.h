#pragma once

#include <algorithm>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "internal.h"

namespace ofCells {

// Three grey rows and the alpha into RGBA texels.
inline void interleave(uint32_t* out, const unsigned char* g0, const unsigned char* g1, const unsigned char* g2, int n,
                uint32_t alpha) {
  int u = 0;
#ifdef __SSE2__
  const __m128i a = _mm_set1_epi8(static_cast<char>(alpha >> 24));
  for (; u + 16 <= n; u += 16) {
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g0 + u));
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g1 + u));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g2 + u));
    __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
    __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
    __m128i* o = reinterpret_cast<__m128i*>(out + u);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
  }
#endif
  for (; u < n; ++u) out[u] = uint32_t(g0[u]) | (uint32_t(g1[u]) << 8) | (uint32_t(g2[u]) << 16) | alpha;
}

#ifdef __SSE2__
// mul255 in each 16-bit lane.
inline __m128i mul255x8(__m128i a, __m128i b) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i lanesOf(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
#endif

inline uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// What the exact lattice shaders write over a target that holds the colour
// under alone, pixel by pixel from the three grey values and the alpha of
// the texel there, in the same 8-bit steps: a composite's three layers
// multiplied into under; a still's grey times its colour, under where no
// cell is.
class FinalPixels {
 public:
  FinalPixels(const BatchKey& key, const ofColor& u) : still_(key.still) {
    white_ = u.r == 255 && u.g == 255 && u.b == 255 && u.a == 255;
    underPixel_ = rgba(u.r, u.g, u.b, u.a);
    const int underRGBA[4] = {u.r, u.g, u.b, u.a};
    std::copy(underRGBA, underRGBA + 4, under_);
    for (int k = 0; k < 3; ++k) {
      tint_[k][0] = (key.tints[k] >> 16) & 0xff;
      tint_[k][1] = (key.tints[k] >> 8) & 0xff;
      tint_[k][2] = key.tints[k] & 0xff;
    }
    const int toneRGBA[4] = {key.tone.r, key.tone.g, key.tone.b, key.tone.a};
    std::copy(toneRGBA, toneRGBA + 4, tone_);
#ifdef __SSE2__
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < 3; ++k) {
        tintLanes_[k][ch] = lanesOf(tint_[k][ch]);
        restLanes_[k][ch] = lanesOf(255 - tint_[k][ch]);
      }
      underLanes_[ch] = lanesOf(under_[ch]);
      toneLanes_[ch] = lanesOf(tone_[ch]);
    }
#endif
  }

  // n pixels of row v of a cell, from its column u.
  void run(const Cell& c, int v, int u, uint32_t* out, int n) const {
    const unsigned char* g[3];
    for (int k = 0; k < 3; ++k) g[k] = c.grey[k] + static_cast<size_t>(v) * c.stride[k] + u;
    run(g, static_cast<int>(c.alpha >> 24), out, n);
  }

  // n pixels from grey values g[k][0 .. n) under the alpha of one cell.
  void run(const unsigned char* const g[3], int alpha, uint32_t* out, int n) const {
    int i = 0;
#ifdef __SSE2__
    if (still_) {
      const __m128i tr = toneLanes_[0], tg = toneLanes_[1], tb = toneLanes_[2], zero = _mm_setzero_si128();
      const __m128i a = _mm_set1_epi8(static_cast<char>(tone_[3]));
      for (; i + 16 <= n; i += 16) {
        __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0] + i));
        __m128i lo = _mm_unpacklo_epi8(grey, zero), hi = _mm_unpackhi_epi8(grey, zero);
        store(out + i, _mm_packus_epi16(mul255x8(lo, tr), mul255x8(hi, tr)),
              _mm_packus_epi16(mul255x8(lo, tg), mul255x8(hi, tg)), _mm_packus_epi16(mul255x8(lo, tb), mul255x8(hi, tb)),
              a);
      }
    } else {
      const __m128i a = _mm_set1_epi8(static_cast<char>(compositeAlpha(alpha)));
      const __m128i zero = _mm_setzero_si128();
      for (; i + 16 <= n; i += 16) {
        __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0] + i));
        __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[1] + i));
        __m128i g2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[2] + i));
        __m128i lo0 = _mm_unpacklo_epi8(g0, zero), lo1 = _mm_unpacklo_epi8(g1, zero), lo2 = _mm_unpacklo_epi8(g2, zero);
        __m128i hi0 = _mm_unpackhi_epi8(g0, zero), hi1 = _mm_unpackhi_epi8(g1, zero), hi2 = _mm_unpackhi_epi8(g2, zero);
        store(out + i, _mm_packus_epi16(product(lo0, lo1, lo2, 0), product(hi0, hi1, hi2, 0)),
              _mm_packus_epi16(product(lo0, lo1, lo2, 1), product(hi0, hi1, hi2, 1)),
              _mm_packus_epi16(product(lo0, lo1, lo2, 2), product(hi0, hi1, hi2, 2)), a);
      }
    }
#endif
    for (; i < n; ++i) out[i] = one(g[0][i], g[1][i], g[2][i], alpha);
  }

  // n pixels where no cell is.
  void fill(uint32_t* out, int n) const { std::fill(out, out + n, underPixel_); }

 private:
  int compositeAlpha(int a) const { return mul255(mul255(mul255(under_[3], a), a), a); }

  uint32_t one(int g0, int g1, int g2, int alpha) const {
    if (still_) return rgba(mul255(g0, tone_[0]), mul255(g0, tone_[1]), mul255(g0, tone_[2]), tone_[3]);
    const int g[3] = {g0, g1, g2};
    int p[3] = {under_[0], under_[1], under_[2]};
    for (int k = 0; k < 3; ++k)
      for (int ch = 0; ch < 3; ++ch) p[ch] = mul255(p[ch], tint_[k][ch] + mul255(g[k], 255 - tint_[k][ch]));
    return rgba(p[0], p[1], p[2], compositeAlpha(alpha));
  }

#ifdef __SSE2__
  // Eight pixels' product in channel ch, from their grey values in 16-bit
  // lanes.
  __m128i product(__m128i g0, __m128i g1, __m128i g2, int ch) const {
    __m128i l0 = _mm_add_epi16(tintLanes_[0][ch], mul255x8(g0, restLanes_[0][ch]));
    __m128i l1 = _mm_add_epi16(tintLanes_[1][ch], mul255x8(g1, restLanes_[1][ch]));
    __m128i l2 = _mm_add_epi16(tintLanes_[2][ch], mul255x8(g2, restLanes_[2][ch]));
    // Under white the first product is the layer itself.
    __m128i p = white_ ? l0 : mul255x8(underLanes_[ch], l0);
    return mul255x8(mul255x8(p, l1), l2);
  }

  // Sixteen pixels from their channels.
  static void store(uint32_t* out, __m128i r, __m128i g, __m128i b, __m128i a) {
    __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
    __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
  }

  __m128i tintLanes_[3][3], restLanes_[3][3], underLanes_[3], toneLanes_[3];
#endif
  bool still_, white_ = false;
  uint32_t underPixel_ = 0;
  int tint_[3][3], tone_[4], under_[4];
};

}  // namespace ofCells
