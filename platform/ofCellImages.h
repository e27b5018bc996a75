#pragma once
// Many small images of the same kind drawn in one pass: the cells of the
// grid. The tinted time-lag composite: each of three grey frames
// becomes a tinted layer, tint + grey * (1 - tint) per channel, and the three
// layers are multiplied into the target: the picture that drawing each layer
// as an RGB image with glBlendFunc(GL_DST_COLOR, GL_ZERO) gives, without
// off-screen buffers or read-backs.

// Queues the composite of three w by h grey frames (row 0 at the top, rows
// stride[k] bytes apart in frame k), drawn at (x, y) with size drawW by drawH under the current
// transform into the current target, each layer sampled as a linearly
// filtered image clamped at its edges. tints are 0xRRGGBB. alpha (0 to 255)
// scales the target's alpha once per layer, as the colour's alpha would.
// The frames are read at the next ofFlushDeferredDrawing, which draws
// everything queued together; they must stay as they are until then. The
// drawing state is left as it was.
void ofDrawTintedComposite(const unsigned char* const grey[3], const int stride[3], const int tints[3], int w, int h,
                           float x, float y, float drawW, float drawH, int alpha);

// Queues a w by h grey image (row 0 at the top, rows stride bytes apart) drawn at (x, y)
// with size drawW by drawH, as an 8-bit grey texture, linearly filtered and
// clamped at its edges, drawn in the current colour under the current
// blending would be: grey times colour, blended with the target. Drawn with
// the other queued images at the next flush, in the order of the calls; the
// pixels are read then, and must stay as they are until it.
void ofDrawGreyImage(const unsigned char* grey, int stride, int w, int h, float x, float y, float drawW, float drawH);
