#pragma once

#include "internal.h"
#include "lattice_geometry.h"

namespace ofCells {

// The lattice at one window pixel per texel over a target that holds under
// alone, which the copy of pixels into the target can draw: the grid at
// rest over the frame's clear, every frame of the installation.
// Cells narrower than a pass of the pixel loop are left to the shaders.
bool latticeFinishable(const Batch& b, AxisMaps& m);
// Its pixels worked out here, straight from the cells' frames, and copied
// into the window.
void drawLatticeFinished(GLObjects& g, const Batch& b, const AxisMaps& m, const ofColor& under);

}  // namespace ofCells
