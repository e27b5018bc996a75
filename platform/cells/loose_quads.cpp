/*
 * Draws images as quads of their own, with texels from one shared texture and vertices from client
 * arrays. gatherLoose unpacks the queued frames on the workers into looseTexels and has to run
 * before drawLoose, which copies them into shelves, then uploads and draws one textureful after
 * another. drawQuads issues the GL calls for these, and for a lattice whose transform
 * currentAxisMaps turns down. Loose images keep their queue order, so later ones land over earlier
 * ones.
 */
#include <algorithm>
#include <cstring>

#include "composite.h"
#include "internal.h"

namespace ofCells {

// Each cell's three layers in turn, multiplied into the target; cells that
// cannot overlap may go layer by layer, all cells at once.
void drawQuads(GLObjects& g, const std::vector<Quad>& quads, const Texture& atlas, const BatchKey& key,
               bool overlapFree, const ofColor* under) {
  if (quads.empty()) return;
  std::vector<float> pos, local, region;
  pos.reserve(quads.size() * 8);
  local.reserve(quads.size() * 8);
  region.reserve(quads.size() * 16);
  for (const Quad& q : quads) {
    float xs[4] = {q.x, q.x + q.drawW, q.x + q.drawW, q.x};
    float ys[4] = {q.y, q.y, q.y + q.drawH, q.y + q.drawH};
    float us[4] = {0, q.w, q.w, 0};
    float vs[4] = {0, 0, q.h, q.h};
    for (int k = 0; k < 4; ++k) {
      pos.push_back(xs[k]);
      pos.push_back(ys[k]);
      local.push_back(us[k]);
      local.push_back(vs[k]);
      // All four corners carry the same region, so a flat varying reads the same values whichever
      // corner supplies it.
      region.insert(region.end(), {q.atlasX, q.atlasY, q.w, q.h});
    }
  }
  const Program& program = key.still ? g.stillLoose : g.loose;
  glUseProgram(program.id);
  glUniform1i(program.atlas, 0);
  setKey(program, key);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlas.id);
  GLboolean vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, pos.data());
  glClientActiveTexture(GL_TEXTURE0);
  // This enable belongs to the client-active unit, so it is read after each switch of unit; only
  // arrays found disabled are disabled again at the end.
  GLboolean tex0 = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, local.data());
  glClientActiveTexture(GL_TEXTURE1);
  GLboolean tex1 = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(4, GL_FLOAT, 0, region.data());
  const GLsizei all = static_cast<GLsizei>(quads.size() * 4);
  if (key.still) {
    // Drawn in order by one call, each blended over what came before.
    stillBlending(key);
    glDrawArrays(GL_QUADS, 0, all);
  } else if (under) {
    glDisable(GL_BLEND);
    glUniform1i(g.loose.mode, 0);
    glUniform4f(g.loose.under, float(under->r), float(under->g), float(under->b), float(under->a));
    glDrawArrays(GL_QUADS, 0, all);
  } else {
    glEnable(GL_BLEND);
    // Source times target: a layer value of 128 over 200 leaves about 100.
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    if (overlapFree) {
      for (int layer = 1; layer <= 3; ++layer) {
        glUniform1i(g.loose.mode, layer);
        glDrawArrays(GL_QUADS, 0, all);
      }
    } else {
      // The 8-bit target rounds after each layer, so cells that may overlap take all three layers
      // before the next cell starts.
      for (GLsizei first = 0; first < all; first += 4)
        for (int layer = 1; layer <= 3; ++layer) {
          glUniform1i(g.loose.mode, layer);
          glDrawArrays(GL_QUADS, first, 4);
        }
    }
  }
  if (!tex1) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glClientActiveTexture(GL_TEXTURE0);
  if (!tex0) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (!vertexArray) glDisableClientState(GL_VERTEX_ARRAY);
}

void gatherLoose(Batch& b) {
  b.looseTexels.resize(b.looseSize);
  const LooseImage* images = b.loose.data();
  uint32_t* texels = b.looseTexels.data();
  workers().run(b.loose.size(), 16, [=](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const LooseImage& c = images[i];
      packImage(texels + c.offset, static_cast<size_t>(c.w), c.image, c.w, c.h);
    }
  });
}

void drawLoose(GLObjects& g, Batch& b, const ofColor* under) {
  // Shelves of cells in one texture, as many textures as it takes.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  int width = 1024;
  for (const LooseImage& c : b.loose) width = std::max(width, c.w);
  width = std::min(width, static_cast<int>(maxSize));
  std::vector<uint32_t> atlas;
  std::vector<Quad> quads;
  size_t next = 0;
  while (next < b.loose.size()) {
    atlas.clear();
    quads.clear();
    int x = 0, y = 0, shelf = 0;
    size_t i = next;
    for (; i < b.loose.size(); ++i) {
      const LooseImage& c = b.loose[i];
      if (c.w > width || c.h > maxSize) continue;  // larger than any texture: not drawable
      // At width 1024, three images of 400 by 300 go to x 0 and 400, then, as 800 + 400 passes
      // 1024, to x 0 on a shelf at y 300.
      if (x + c.w > width) {
        y += shelf;
        x = shelf = 0;
      }
      // The image that does not fit opens the next texture, where it fits at y 0, so each round
      // advances.
      if (y + c.h > maxSize) break;
      // The height never shrinks: a 200-row image beside a 300-row one keeps 300. The width is
      // fixed, so growing leaves placed rows where they are.
      atlas.resize(static_cast<size_t>(width) * std::max<size_t>(atlas.size() / width, size_t(y + c.h)));
      for (int v = 0; v < c.h; ++v)
        std::memcpy(&atlas[static_cast<size_t>(y + v) * width + x], &b.looseTexels[c.offset + size_t(v) * c.w],
                    size_t(c.w) * 4);
      quads.push_back({c.x, c.y, c.drawW, c.drawH, float(x), float(y), float(c.w), float(c.h)});
      x += c.w;
      shelf = std::max(shelf, c.h);
    }
    next = i;
    if (quads.empty()) continue;
    int height = static_cast<int>(atlas.size() / width);
    glActiveTexture(GL_TEXTURE0);
    reserve(g.looseTexture, width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    // Without under, overlapFree is false and each image finishes its layers in turn; with it, one
    // unblended pass draws them all.
    drawQuads(g, quads, g.looseTexture, b.key, under != nullptr, under);
  }
}

}  // namespace ofCells
