// Mesh shadings (free-form and lattice triangle meshes, Coons and tensor-product patch meshes):
// the packed vertex data read into one flat list of coloured triangles. Patches are
// tessellated on a fixed 16 x 16 grid; colours are computed per vertex by the caller's
// callback, never per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "platform/gfx/geometry.h"
#include "platform/gfx/paint.h"

namespace pdfi {

// Bits most significant first; reading past the end sets the overrun flag.
class MeshBitReader {
 public:
  MeshBitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // n bits (n <= 32); the bits gathered so far when the data ends.
  std::uint32_t read(int n);
  bool overrun() const { return overrun_; }
  bool at_end() const { return overrun_ || pos_ / 8 >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t pos_ = 0;
  bool overrun_ = false;
};

struct MeshParams {
  int type = 0;      // 4, 5, 6 or 7
  int bits_coord = 0;
  int bits_comp = 0;
  int bits_flag = 0;
  int per_row = 0;   // lattice only
  int n = 0;         // values per vertex: 1 with a function, else the colour components
  // With a function the vertices carry a parameter t: a triangle whose t spans more than
  // `t_step` is cut (at most four times) so the function's colours are not skipped over.
  bool parametric = false;
  double t_step = 0;
  std::vector<double> decode;
  // With a device transform, a patch is cut into as few cells as keep each within about four
  // device pixels (up to the full division); without one, always the full division.
  const gfx::Matrix* to_device = nullptr;
};

// Reads and checks the mesh entries of the shading dictionary; false when they are unusable.
bool read_mesh_params(QPDFObjectHandle dict, int type, int n, MeshParams* out);

// The colour of a vertex from its `n` decoded values.
using MeshColourFn = std::function<gfx::Color4f(const double* values, int n)>;

struct MeshTriangles {
  std::vector<gfx::Point> positions;  // three per triangle
  std::vector<gfx::Color4f> colors;   // parallel to positions
  std::size_t patches = 0;            // patches tessellated
  bool colour_budget_hit = false;
};

// Decodes the mesh data into triangles. Truncated data keeps what was complete before it.
void build_mesh(const MeshParams& params, const std::uint8_t* data, std::size_t size, const MeshColourFn& colour,
                MeshTriangles* out);

}  // namespace pdfi
