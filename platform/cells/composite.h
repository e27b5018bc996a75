#pragma once
// The 8-bit arithmetic of the cells' drawing, as functions of their
// arguments: no GL. Values round where the three-pass drawing's 8-bit
// buffers and blending round them. Texels and pixels are RGBA bytes in a
// uint32_t, red in the lowest byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ofCells {

// a * b / 255, rounded to the nearest, for a and b in 0 .. 255.
inline int mul255(int a, int b) {
  int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// One channel of a tinted layer: the tint where the grey is black, white
// where it is white.
inline int tintedLayer(int tint, int grey) { return tint + mul255(grey, 255 - tint); }

#ifdef __SSE2__
// mul255 in each 16-bit lane.
inline __m128i mul255x8(__m128i a, __m128i b) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i lanesOf(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// Sixteen RGBA pixels from sixteen bytes of each channel.
inline void storeRGBA16(uint32_t* out, __m128i r, __m128i g, __m128i b, __m128i a) {
  __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
  __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
}
#endif

// n texels from three grey rows (red, green, blue) and an alpha already in
// the alpha byte.
inline void packTexels(uint32_t* out, const unsigned char* g0, const unsigned char* g1, const unsigned char* g2, int n,
                       uint32_t alpha) {
  int u = 0;
#ifdef __SSE2__
  const __m128i a = _mm_set1_epi8(static_cast<char>(alpha >> 24));
  for (; u + 16 <= n; u += 16)
    storeRGBA16(out + u, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g0 + u)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(g1 + u)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(g2 + u)), a);
#endif
  for (; u < n; ++u) out[u] = uint32_t(g0[u]) | (uint32_t(g1[u]) << 8) | (uint32_t(g2[u]) << 16) | alpha;
}

// What the exact lattice shaders write over a target that holds the colour
// under alone, pixel by pixel from the three grey values and the alpha of
// the texel there, in the same 8-bit steps: a composite's three layers
// multiplied into under; a still's grey times its colour, under where no
// cell is.
class CpuComposite {
 public:
  // tints 0xRRGGBB, one a layer; tone the still's colour and under the
  // target's, RGBA.
  CpuComposite(bool still, const int tints[3], const int tone[4], const int under[4]) : still_(still) {
    white_ = under[0] == 255 && under[1] == 255 && under[2] == 255 && under[3] == 255;
    underPixel_ = rgba(under[0], under[1], under[2], under[3]);
    std::copy(under, under + 4, under_);
    for (int k = 0; k < 3; ++k) {
      tint_[k][0] = (tints[k] >> 16) & 0xff;
      tint_[k][1] = (tints[k] >> 8) & 0xff;
      tint_[k][2] = tints[k] & 0xff;
    }
    std::copy(tone, tone + 4, tone_);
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
        storeRGBA16(out + i, _mm_packus_epi16(mul255x8(lo, tr), mul255x8(hi, tr)),
                    _mm_packus_epi16(mul255x8(lo, tg), mul255x8(hi, tg)),
                    _mm_packus_epi16(mul255x8(lo, tb), mul255x8(hi, tb)), a);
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
        storeRGBA16(out + i, _mm_packus_epi16(product(lo0, lo1, lo2, 0), product(hi0, hi1, hi2, 0)),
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
      for (int ch = 0; ch < 3; ++ch) p[ch] = mul255(p[ch], tintedLayer(tint_[k][ch], g[k]));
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

  __m128i tintLanes_[3][3], restLanes_[3][3], underLanes_[3], toneLanes_[3];
#endif
  bool still_, white_ = false;
  uint32_t underPixel_ = 0;
  int tint_[3][3], tone_[4], under_[4];
};

}  // namespace ofCells
