/*
 * Simulates particles joined by damped springs with an implicit time step, which stays stable at
 * steps as long as a second. Creation fixes the sparse layout of 3 x 3 blocks, one per particle
 * plus two per spring, and stores in each spring the indices of its four blocks. A step then fills
 * force and derivative blocks, solves a linear system for the velocity change by conjugate
 * gradients and moves the particles. The mesh part at the end generates the goal-shaped grid, its
 * springs and its textured triangles that feed the creation and the drawing.
 */
#include "scene/rm/net_spring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace net_spring {
namespace {

// A block keeps six numbers of a symmetric matrix in the order xx, yy, zz, yz, xz, xy; the spring
// code must fill N and K in that same order.
void blockAdd(SpringnetBlock& b, const float K[6], float s) {
    for (int k = 0; k < 6; ++k)
        b.m[k] += s * K[k];
}

// out += B x v for the symmetric block B.
void blockMulAdd(const SpringnetBlock& b, const float* v, float* out) {
    const float* m = b.m;
    out[0] += m[0] * v[0] + m[5] * v[1] + m[4] * v[2];
    out[1] += m[5] * v[0] + m[1] * v[1] + m[3] * v[2];
    out[2] += m[4] * v[0] + m[3] * v[1] + m[2] * v[2];
}

// Multiplies the whole sparse matrix by a vector. The output is cleared first and then
// accumulated, so it must not be the same array as the input.
void blockProduct(const Springnet& net, const SpringnetBlock* blocks, const float* v, float* out) {
    std::memset(out, 0, sizeof(float) * 3 * size_t(net.n));
    for (int k = 0; k < net.blockCount; ++k) {
        const int r = net.blockList[k].row, s = net.blockList[k].column;
        blockMulAdd(blocks[k], v + 3 * s, out + 3 * r);
    }
}

float dot(const float* a, const float* b, int count) {
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
        sum += a[k] * b[k];
    return sum;
}

// Has to agree with the sort order of the block list, as the search uses it to pick its direction.
bool pairLess(const SpringnetBlockKey& a, int row, int column) {
    return a.row < row || (a.row == row && a.column < column);
}

} // namespace
} // namespace net_spring

using net_spring::blockAdd;
using net_spring::blockProduct;
using net_spring::dot;
using net_spring::pairLess;

// Walks from the row's diagonal block towards the wanted column and gives up when the row ends. In
// a row with columns 1, 3 and 7 whose diagonal is 3, a search for 1 goes back one and a search for
// 7 forward one. It relies on a sorted list and a filled diagonal table; -1 means the pair has no
// block.
int SPRINGNET_findBlock(const Springnet* net, int row, int column) {
    if (!net || row < 0 || row >= net->n) return -1;
    int k = net->diagonal[row];
    const bool forward = pairLess(net->blockList[k], row, column);
    while (k >= 0 && k < net->blockCount && net->blockList[k].row == row) {
        if (net->blockList[k].column == column) return k;
        k += forward ? 1 : -1;
    }
    return -1;
}

// Copies the positions and inverse masses, so the caller keeps its arrays. A spring that joins a
// particle to itself, names a missing particle or has an unknown type rejects the whole net with
// null.
Springnet* SPRINGNET_create(const float* positions, const float* inverseMasses, int n,
                            const SpringnetSpringDef* defs, int springCount, const float* stiffness,
                            const float* restScale, int typeCount, float kd, float c) {
    if (!positions || !inverseMasses || n <= 0 || n > 65535 || springCount < 0 ||
        (springCount > 0 && !defs) || typeCount <= 0 || typeCount > 4)
        return nullptr;
    for (int s = 0; s < springCount; ++s)
        if (defs[s].a >= n || defs[s].b >= n || defs[s].a == defs[s].b || defs[s].type < 0 ||
            defs[s].type >= typeCount)
            return nullptr;
    Springnet* net = new (std::nothrow) Springnet;
    if (!net) return nullptr;
    const int blocks = n + 2 * springCount;
    net->n = n;
    net->positions = new (std::nothrow) float[3 * size_t(n)];
    net->velocities = new (std::nothrow) float[3 * size_t(n)]();
    net->forces = new (std::nothrow) float[3 * size_t(n)]();
    net->inverseMass = new (std::nothrow) float[size_t(n)];
    net->springs = new (std::nothrow) SpringnetSpring[size_t(std::max(springCount, 1))];
    net->blockList = new (std::nothrow) SpringnetBlockKey[size_t(blocks)];
    net->diagonal = new (std::nothrow) uint16_t[size_t(n)];
    net->dfdx = new (std::nothrow) SpringnetBlock[size_t(blocks)];
    net->dfdv = new (std::nothrow) SpringnetBlock[size_t(blocks)];
    net->system = new (std::nothrow) SpringnetBlock[size_t(blocks)];
    net->scratch = new (std::nothrow) float[15 * size_t(n)];
    // The allocations are checked together once all pointers are assigned, so destroying a partly
    // built net only meets valid or null pointers.
    if (!net->positions || !net->velocities || !net->forces || !net->inverseMass || !net->springs ||
        !net->blockList || !net->diagonal || !net->dfdx || !net->dfdv || !net->system ||
        !net->scratch) {
        SPRINGNET_destroy(net);
        return nullptr;
    }
    std::memcpy(net->positions, positions, sizeof(float) * 3 * size_t(n));
    std::memcpy(net->inverseMass, inverseMasses, sizeof(float) * size_t(n));

    int b = 0;
    for (int i = 0; i < n; ++i) {
        net->blockList[b].row = net->blockList[b].column = uint16_t(i);
        ++b;
    }
    for (int s = 0; s < springCount; ++s) {
        SpringnetSpring& sp = net->springs[s];
        // The lower index comes first, so the sort below sees one form of each pair whatever way
        // round the definition gave it.
        sp.i = std::min(defs[s].a, defs[s].b);
        sp.j = std::max(defs[s].a, defs[s].b);
        // One grid spacing; the per-type rest scale is applied to it during the step.
        sp.restLength = 32.0f;
        sp.type = defs[s].type;
        net->blockList[b].row = sp.i;
        net->blockList[b].column = sp.j;
        ++b;
        net->blockList[b].row = sp.j;
        net->blockList[b].column = sp.i;
        ++b;
    }
    net->springCount = springCount;
    net->blockCount = blocks;
    // Spring indices therefore follow the sorted pairs and not the order of the definitions.
    std::sort(net->springs, net->springs + springCount,
              [](const SpringnetSpring& x, const SpringnetSpring& y) {
                  return x.i < y.i || (x.i == y.i && x.j < y.j);
              });
    std::sort(net->blockList, net->blockList + blocks,
              [](const SpringnetBlockKey& x, const SpringnetBlockKey& y) {
                  return x.row < y.row || (x.row == y.row && x.column < y.column);
              });
    // Has to follow the sort and precede the searches below, which start from these entries. If a
    // pair is defined twice, both springs find the same block and its twin stays zero, so the sums
    // still come out right.
    for (int k = 0; k < blocks; ++k)
        if (net->blockList[k].row == net->blockList[k].column)
            net->diagonal[net->blockList[k].row] = uint16_t(k);
    for (int s = 0; s < springCount; ++s) {
        SpringnetSpring& sp = net->springs[s];
        sp.ii = int16_t(SPRINGNET_findBlock(net, sp.i, sp.i));
        sp.ij = int16_t(SPRINGNET_findBlock(net, sp.i, sp.j));
        sp.ji = int16_t(SPRINGNET_findBlock(net, sp.j, sp.i));
        sp.jj = int16_t(SPRINGNET_findBlock(net, sp.j, sp.j));
    }
    net->gravity[0] = 0.0f;
    net->gravity[1] = -125.0f;
    net->gravity[2] = 0.0f;
    net->typeCount = typeCount;
    for (int t = 0; t < typeCount; ++t) {
        net->stiffness[t] = stiffness[t];
        net->restScale[t] = restScale[t];
    }
    net->damping = kd;
    net->drag = c;
    return net;
}

void SPRINGNET_destroy(Springnet* net) {
    if (!net) return;
    delete[] net->positions;
    delete[] net->velocities;
    delete[] net->forces;
    delete[] net->inverseMass;
    delete[] net->springs;
    delete[] net->blockList;
    delete[] net->diagonal;
    delete[] net->dfdx;
    delete[] net->dfdv;
    delete[] net->system;
    delete[] net->scratch;
    delete net;
}

// One backward Euler step: with W the inverse masses, it solves (I - W (h^2 dfdx + h dfdv)) dv = h
// W (f + h dfdx v) for the velocity change dv. The forces and blocks are rebuilt from zero, so
// nothing carries over between steps except positions and velocities.
void Springnet::Step(float h) {
    const int count = 3 * n;
    std::memset(dfdx, 0, sizeof(SpringnetBlock) * size_t(blockCount));
    std::memset(dfdv, 0, sizeof(SpringnetBlock) * size_t(blockCount));
    std::memset(system, 0, sizeof(SpringnetBlock) * size_t(blockCount));
    // Drag opposes velocity, so its derivative is -drag on the diagonal of the particle's own
    // block.
    for (int p = 0; p < n; ++p) {
        for (int a = 0; a < 3; ++a)
            forces[3 * p + a] = gravity[a] - drag * velocities[3 * p + a];
        SpringnetBlock& d = dfdv[diagonal[p]];
        d.m[0] -= drag;
        d.m[1] -= drag;
        d.m[2] -= drag;
    }
    for (int s = 0; s < springCount; ++s) {
        const SpringnetSpring& sp = springs[s];
        const float* xi = positions + 3 * sp.i;
        const float* xj = positions + 3 * sp.j;
        const float d[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(l > 0.0f)) continue; // coincident ends have no direction
        const float u[3] = {d[0] / l, d[1] / l, d[2] / l};
        const float* vi = velocities + 3 * sp.i;
        const float* vj = velocities + 3 * sp.j;
        const float lDot = u[0] * (vi[0] - vj[0]) + u[1] * (vi[1] - vj[1]) + u[2] * (vi[2] - vj[2]);
        const float k = stiffness[sp.type];
        const float rest = restScale[sp.type] * sp.restLength;
        // Positive pushes the ends apart, negative pulls them together. With a stiffness of 10,
        // rest length 32 and length 34 at zero relative speed, f = -20, which draws i towards j.
        const float f = k * (rest - l) - damping * lDot;
        for (int a = 0; a < 3; ++a) {
            forces[3 * sp.i + a] += f * u[a];
            forces[3 * sp.j + a] -= f * u[a];
        }
        // N = u u^T as a symmetric block; I - N likewise.
        const float N[6] = {u[0] * u[0], u[1] * u[1], u[2] * u[2],
                            u[1] * u[2], u[0] * u[2], u[0] * u[1]};
        const float IN[6] = {1 - N[0], 1 - N[1], 1 - N[2], -N[3], -N[4], -N[5]};
        // K is the stiffness k along the spring and k * (1 - rest / l) across it, plus the damping
        // share a2 across it. At l = 40 and rest = 32 the sideways part is 0.2 k. The term from
        // the changing relative speed is left out, which keeps the block symmetric.
        const float a1 = k * (rest / l), a2 = damping * (lDot / l);
        float K[6];
        for (int e = 0; e < 6; ++e)
            K[e] = (e < 3 ? k : 0.0f) - a1 * IN[e] + a2 * IN[e];
        // The force depends on the difference of the two ends and acts oppositely on them, hence
        // minus on the ends' own blocks and plus on the mixed ones.
        blockAdd(dfdx[sp.ii], K, -1.0f);
        blockAdd(dfdx[sp.jj], K, -1.0f);
        blockAdd(dfdx[sp.ij], K, 1.0f);
        blockAdd(dfdx[sp.ji], K, 1.0f);
        blockAdd(dfdv[sp.ii], N, -damping);
        blockAdd(dfdv[sp.jj], N, -damping);
        blockAdd(dfdv[sp.ij], N, damping);
        blockAdd(dfdv[sp.ji], N, damping);
    }
    for (int p = 0; p < n; ++p) {
        SpringnetBlock& d = system[diagonal[p]];
        d.m[0] = d.m[1] = d.m[2] = 1.0f;
    }
    // An inverse mass of 0 leaves an identity row, and the right side is 0 there too, so a pinned
    // particle gets no velocity change. Its entries stay 0 throughout the solve, and with equal
    // masses for the free particles, as in the goal mesh, the rest of the system is symmetric, as
    // conjugate gradients need.
    for (int k = 0; k < blockCount; ++k) {
        const float m = inverseMass[blockList[k].row];
        for (int e = 0; e < 6; ++e)
            system[k].m[e] -= m * (h * h * dfdx[k].m[e] + h * dfdv[k].m[e]);
    }
    // The scratch buffer of 15 n floats is split into five vectors of 3 n. q first holds dfdx
    // times velocity for the right side and is then reused by the solver.
    float* dv = scratch;
    float* r = scratch + count;
    float* p = scratch + 2 * count;
    float* q = scratch + 3 * count;
    float* rhs = scratch + 4 * count;
    blockProduct(*this, dfdx, velocities, q);
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            rhs[3 * i + a] = h * inverseMass[i] * (forces[3 * i + a] + h * q[3 * i + a]);

    // Starting from dv = 0 makes the first residual equal to the right side.
    std::memset(dv, 0, sizeof(float) * size_t(count));
    std::memcpy(r, rhs, sizeof(float) * size_t(count));
    std::memcpy(p, r, sizeof(float) * size_t(count));
    const float delta0 = dot(r, r, count);
    float delta = delta0;
    // Stops when the squared residual is down to 1 percent of its start, a tenth in length, or
    // after 100 rounds. A zero right side skips the loop, as 0 < 0 is false.
    for (int it = 0; it < 100 && 0.01f * delta0 < delta; ++it) {
        blockProduct(*this, system, p, q);
        const float pq = dot(p, q, count);
        if (!(pq != 0.0f)) break; // a zero direction: nothing more to gain
        const float alpha = delta / pq;
        for (int e = 0; e < count; ++e) {
            dv[e] += alpha * p[e];
            r[e] -= alpha * q[e];
        }
        const float next = dot(r, r, count);
        // Blends the old direction into the new one so that successive directions do not undo each
        // other's progress.
        const float beta = next / delta;
        for (int e = 0; e < count; ++e)
            p[e] = r[e] + beta * p[e];
        delta = next;
    }
    // Positions advance with the new velocity, which the implicit scheme assumes. Pinned particles
    // start at velocity 0 and stay put.
    for (int e = 0; e < count; ++e) {
        velocities[e] += dv[e];
        positions[e] += h * velocities[e];
    }
}

// The negated test turns away NaN as well as zero and negative steps, so a paused replay leaves
// the net as it is.
void SPRINGNET_step(Springnet* net, float h) {
    if (!net || !(h > 0.0f)) return;
    net->Step(h);
}

// Kicks the six nearest free particles, however far away they are, with weights 1, 5/6 down to
// 1/6. For vx = 30 the nearest moves by 30 and gains 300 in speed; the third, at weight 4/6, moves
// by 20 and gains 200. Fewer free particles simply means fewer kicks.
void SPRINGNET_applyImpulse(Springnet* net, float x, float y, float z, float vx, float vy,
                            float vz) {
    if (!net) return;
    int nearest[6];
    float distance[6];
    int kept = 0;
    for (int i = 0; i < net->n; ++i) {
        // Pinned particles are passed over, because the step would never bring a displaced one
        // back.
        if (net->inverseMass[i] == 0.0f) continue;
        const float* q = net->positions + 3 * i;
        const float dx = q[0] - x, dy = q[1] - y, dz = q[2] - z;
        const float d = dx * dx + dy * dy + dz * dz;
        int at = kept;
        // Insertion into a list sorted by squared distance. The strict comparison keeps the lower
        // index ahead on a tie.
        while (at > 0 && d < distance[at - 1])
            --at;
        if (at >= 6) continue;
        // While the list is short this opens a new slot at its end; once it holds six, the
        // farthest entry drops out.
        for (int k = std::min(kept, 5); k > at; --k) {
            nearest[k] = nearest[k - 1];
            distance[k] = distance[k - 1];
        }
        nearest[at] = i;
        distance[at] = d;
        kept = std::min(kept + 1, 6);
    }
    const float v[3] = {vx, vy, vz};
    for (int k = 0; k < kept; ++k) {
        const float w = float(6 - k) / 6.0f;
        for (int a = 0; a < 3; ++a) {
            net->positions[3 * nearest[k] + a] += 1.0f * w * v[a];
            net->velocities[3 * nearest[k] + a] += 10.0f * w * v[a];
        }
    }
}

// Forces need no reset, since every step computes them anew. The rest array must hold three floats
// for each particle.
void SPRINGNET_reset(Springnet* net, const float* restPositions) {
    if (!net || !restPositions) return;
    std::memcpy(net->positions, restPositions, sizeof(float) * 3 * size_t(net->n));
    std::memset(net->velocities, 0, sizeof(float) * 3 * size_t(net->n));
}

// Each output may be null when the caller does not want it. i is always the smaller index.
bool SPRINGNET_getSpring(const Springnet* net, int index, int* i, int* j, int* type) {
    if (!net || index < 0 || index >= net->springCount) return false;
    if (i) *i = net->springs[index].i;
    if (j) *j = net->springs[index].j;
    if (type) *type = net->springs[index].type;
    return true;
}

namespace NetMesh {
namespace {

// Whole-number coordinates let neighbours be found by exact comparison.
struct GridPoint {
    int x, y, z;
};

// Faces a grid point lies on: bit 0 roof, 1 back, 2 left, 3 right.
int faceBits(const GridPoint& g) {
    return (g.y == 128 ? 1 : 0) | (g.z == -128 ? 2 : 0) | (g.x == -192 ? 4 : 0) |
           (g.x == 192 ? 8 : 0);
}

// Lays out the 149 points: 21 on the ground, 65 on the roof and 21 on each of three levels
// between. Their order fixes the particle indices, which springs, corners and inverse masses all
// refer to.
void buildTables(Tables& t) {
    GridPoint pts[kParticles];
    int n = 0;
    auto add = [&](int x, int y, int z) { pts[n++] = {x, y, z}; };
    for (int z = -128; z <= 0; z += 32)
        add(-192, 0, z);
    // The runs skip points already added, here the corner at x = -192 and below the one at z =
    // -128, so each point exists once.
    for (int x = -160; x <= 192; x += 32)
        add(x, 0, -128);
    for (int z = -96; z <= 0; z += 32)
        add(192, 0, z);
    for (int x = -192; x <= 192; x += 32)
        for (int z = -128; z <= 0; z += 32)
            add(x, 128, z);
    for (int y = 32; y <= 96; y += 32) {
        for (int z = -128; z <= 0; z += 32)
            add(-192, y, z);
        for (int z = 0; z >= -128; z -= 32)
            add(192, y, z);
        for (int x = 160; x >= -160; x -= 32)
            add(x, y, -128);
    }
    auto indexOf = [&](int x, int y, int z) {
        for (int i = 0; i < n; ++i)
            if (pts[i].x == x && pts[i].y == y && pts[i].z == z) return i;
        return -1;
    };
    for (int i = 0; i < n; ++i) {
        const GridPoint& g = pts[i];
        t.grid[3 * i] = t.rest[3 * i] = float(g.x);
        t.grid[3 * i + 1] = t.rest[3 * i + 1] = float(g.y);
        t.grid[3 * i + 2] = t.rest[3 * i + 2] = float(g.z);
        // Pinned are the ground line, the whole front frame and the two upper back corners;
        // everything else hangs free.
        const bool corner = (g.x == -192 || g.x == 192) && g.y == 128 && g.z == -128;
        t.inverseMass[i] = (g.y == 0 || g.z == 0 || corner) ? 0.0f : 1.0f;
    }
    int s = 0;
    for (int i = 0; i < n; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            // Looking only towards larger coordinates finds each edge once. A neighbour off the
            // surface gives -1.
            const int j = indexOf(pts[i].x + (axis == 0 ? 32 : 0), pts[i].y + (axis == 1 ? 32 : 0),
                                  pts[i].z + (axis == 2 ? 32 : 0));
            if (j < 0 || (t.inverseMass[i] == 0.0f && t.inverseMass[j] == 0.0f)) continue;
            const int shared = faceBits(pts[i]) & faceBits(pts[j]);
            // Clearing the lowest set bit leaves something only if two bits were set. An edge
            // along roof and back shares 1 | 2 = 3, and 3 & 2 is not 0, so it is a seam of type 0;
            // an edge inside the roof shares 1, and 1 & 0 is 0, giving type 1.
            const bool seam = (shared & (shared - 1)) != 0; // two faces in common
            t.springs[s++] = {uint16_t(std::min(i, j)), uint16_t(std::max(i, j)), seam ? 0 : 1};
        }
    int c = 0;
    // Splits a quad into triangles a, b, c and c, d, a. Coordinates are stored per corner and not
    // per particle because a particle on an edge needs different ones for each face it belongs to.
    auto cell = [&](int a, int b, int cc, int d, auto uvOf) {
        const int quad[6] = {a, b, cc, cc, d, a};
        for (int k = 0; k < 6; ++k) {
            t.corners[c] = uint16_t(quad[k]);
            uvOf(pts[quad[k]], &t.uv[2 * c]);
            ++c;
        }
    };
    // 64 grid units make one texture unit, so the roof's u runs from -0.5 at the back to 1.5 at
    // the front and v from -2.5 to 3.5 across the width.
    auto roofUv = [](const GridPoint& g, float* uv) {
        uv[0] = -0.5f + float(g.z + 128) / 64.0f;
        uv[1] = -2.5f + float(g.x + 192) / 64.0f;
    };
    auto leftUv = [](const GridPoint& g, float* uv) {
        uv[0] = -0.5f + float(g.z + 128) / 64.0f;
        uv[1] = -0.5f + float(g.y) / 64.0f;
    };
    // u runs the other way from the left side, starting at the front, to follow the order in which
    // this face is walked.
    auto rightUv = [](const GridPoint& g, float* uv) {
        uv[0] = -0.5f - float(g.z) / 64.0f;
        uv[1] = -0.5f + float(g.y) / 64.0f;
    };
    auto backUv = [](const GridPoint& g, float* uv) {
        uv[0] = -2.5f + float(192 - g.x) / 64.0f;
        uv[1] = -0.5f + float(g.y) / 64.0f;
    };
    // The four faces give 48 + 16 + 16 + 48 = 128 cells, or 768 corners. In net space each cell is
    // listed counter-clockwise as seen from outside the goal, so a changed corner order would turn
    // that face around.
    for (int x = -192; x <= 160; x += 32)
        for (int z = -128; z <= -32; z += 32)
            cell(indexOf(x, 128, z), indexOf(x, 128, z + 32), indexOf(x + 32, 128, z + 32),
                 indexOf(x + 32, 128, z), roofUv);
    for (int y = 0; y <= 96; y += 32)
        for (int z = -128; z <= -32; z += 32)
            cell(indexOf(-192, y, z), indexOf(-192, y, z + 32), indexOf(-192, y + 32, z + 32),
                 indexOf(-192, y + 32, z), leftUv);
    for (int y = 0; y <= 96; y += 32)
        for (int z = 0; z >= -96; z -= 32)
            cell(indexOf(192, y, z), indexOf(192, y, z - 32), indexOf(192, y + 32, z - 32),
                 indexOf(192, y + 32, z), rightUv);
    for (int y = 0; y <= 96; y += 32)
        for (int x = 192; x >= -160; x -= 32)
            cell(indexOf(x, y, -128), indexOf(x - 32, y, -128), indexOf(x - 32, y + 32, -128),
                 indexOf(x, y + 32, -128), backUv);
}

} // namespace

// The first call builds the tables and later calls return the same ones, so pointers into them
// stay valid while the program runs. Initialisation of a local static runs once even if threads
// race for it.
const Tables& Build() {
    static const Tables* tables = [] {
        static Tables t;
        buildTables(t);
        return &t;
    }();
    return *tables;
}

} // namespace NetMesh
