#include "lattice_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ofCells {

bool separableTransform(const float mv[16], const float pr[16], const int vp[4], AxisMaps& m) {
  double a[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(pr[k * 4 + r]) * double(mv[c * 4 + k]);
      a[c * 4 + r] = s;
    }
  // clip = a * (x, y, 0, 1)
  if (a[4] != 0 || a[1] != 0 || a[3] != 0 || a[7] != 0 || a[15] == 0) return false;
  double hw = vp[2] / 2.0, hh = vp[3] / 2.0;
  m.ax = hw * a[0] / a[15];
  m.bx = vp[0] + hw * (a[12] / a[15] + 1);
  m.ay = hh * a[5] / a[15];
  m.by = vp[1] + hh * (a[13] / a[15] + 1);
  for (int i = 0; i < 4; ++i) m.viewport[i] = vp[i];
  return m.ax != 0 && m.ay != 0;
}

bool pixelExact(const AxisMaps& m) {
  auto whole = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; };
  return std::fabs(std::fabs(m.ax) - 1) < 1e-6 && std::fabs(std::fabs(m.ay) - 1) < 1e-6 && whole(m.bx) && whole(m.by);
}

namespace {

// For each window pixel column (or row) from first, where the cell that
// covers it samples: the cell is the one whose edges, snapped as the
// rasteriser snaps vertices, hold the pixel centre under its edge rule; the
// position is that cell's own interpolated texel coordinate. visit(i, spot,
// t) gets the spot counted from minSpot and the position in the cell.
template <class Visit>
void axisCells(int first, int count, double a, double b, int cell, int minSpot, int maxSpot, bool lowInclusive,
               Visit visit) {
  auto edge = [&](int k) { return a * (double(k) * cell) + b; };
  auto snapped = [&](int k) { return std::nearbyint(edge(k) * 256.0) / 256.0; };
  auto holds = [&](int k, double p) {
    double e0 = snapped(k), e1 = snapped(k + 1);
    double lo = std::min(e0, e1), hi = std::max(e0, e1);
    return lowInclusive ? (p >= lo && p < hi) : (p > lo && p <= hi);
  };
  for (int i = 0; i < count; ++i) {
    double p = first + i + 0.5;
    int k = static_cast<int>(std::floor((p - b) / (a * cell)));
    k = std::clamp(k, minSpot, maxSpot);
    if (!holds(k, p)) {
      if (k > minSpot && holds(k - 1, p)) {
        --k;
      } else if (k < maxSpot && holds(k + 1, p)) {
        ++k;
      }
    }
    visit(i, k - minSpot, (p - edge(k)) / (edge(k + 1) - edge(k)) * cell);
  }
}

}  // namespace

void axisTable(std::vector<float>& out, int first, int count, double a, double b, int cell, int minSpot, int maxSpot,
               bool lowInclusive, bool exact, int texSize) {
  out.resize(static_cast<size_t>(count) * 2);
  axisCells(first, count, a, b, cell, minSpot, maxSpot, lowInclusive, [&](int i, int spot, double t) {
    double origin = double(spot) * cell;
    size_t at = static_cast<size_t>(i) * 2;
    if (exact) {
      out[at] = static_cast<float>((origin + std::clamp(t, 0.5, cell - 0.5)) / texSize);
      out[at + 1] = 0;
    } else {
      out[at] = static_cast<float>(origin);
      out[at + 1] = static_cast<float>(t);
    }
  });
}

void texelTable(std::vector<int>& out, int first, int count, double a, double b, int cell, int minSpot, int maxSpot,
                bool lowInclusive) {
  out.resize(static_cast<size_t>(count));
  axisCells(first, count, a, b, cell, minSpot, maxSpot, lowInclusive, [&](int i, int spot, double t) {
    out[static_cast<size_t>(i)] = spot * cell + static_cast<int>(std::floor(std::clamp(t, 0.5, cell - 0.5)));
  });
}

}  // namespace ofCells
