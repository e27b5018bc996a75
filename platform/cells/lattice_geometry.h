#pragma once
// Where the cells of a lattice land in the window and which texel each
// window pixel samples, as functions of the transform and the rasteriser's
// edge rule: no GL.

#include <vector>

namespace ofCells {

// Window position of frame point (x, y) under the current transform, when
// x maps to window x and y to window y each by a scale and an offset alone.
struct AxisMaps {
  double ax = 1, bx = 0, ay = 1, by = 0;
  double viewport[4] = {0, 0, 0, 0};
};

// The maps of a modelview and a projection matrix (column-major, as GL
// keeps them) and a viewport; false when x and y do not map each on its own.
bool separableTransform(const float modelview[16], const float projection[16], const int viewport[4], AxisMaps& m);
// Every pixel centre at a texel centre: one window pixel per frame pixel,
// whole offsets.
bool pixelExact(const AxisMaps& m);

// The table the shaders look up: exact tables hold the texel over the
// texture's size, the others the cell's first texel and the position in
// the cell.
void axisTable(std::vector<float>& out, int first, int count, double a, double b, int cell, int minSpot, int maxSpot,
               bool lowInclusive, bool exact, int texSize);

// The texel an exact table's entry names, counted from the box's first.
void texelTable(std::vector<int>& out, int first, int count, double a, double b, int cell, int minSpot, int maxSpot,
                bool lowInclusive);

}  // namespace ofCells
