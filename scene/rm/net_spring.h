// The spring net: a mass-spring cloth on the fixed box-shaped goal-net mesh, advanced with
// implicit (backward) Euler steps whose linear system is solved by conjugate gradients, so that
// steps of a second or two stay stable. The matrices are 3x3 symmetric blocks on a block list
// sorted by (row, column), found from each row's diagonal entry.
#pragma once
#include <cstdint>

struct SpringnetSpringDef { // the 8-byte entries of the creation table
    uint16_t a, b;
    int32_t type;
};

struct SpringnetSpring {
    uint16_t i, j; // i < j
    float restLength;
    int16_t ii, ij, ji, jj; // block-list indices, -1 when not found
    int32_t type;
};

// A 3x3 symmetric block: xx, yy, zz, yz, xz, xy.
struct SpringnetBlock {
    float m[6];
};

struct SpringnetBlockKey {
    uint16_t row, column;
};

struct Springnet {
    int n = 0;
    float* positions = nullptr;  // n x 3
    float* velocities = nullptr; // n x 3
    float* forces = nullptr;     // n x 3
    float* inverseMass = nullptr;
    SpringnetSpring* springs = nullptr;
    int springCount = 0;
    float stiffness[4] = {}, restScale[4] = {};
    int typeCount = 0;
    float drag = 0.0f, damping = 0.0f;
    float gravity[3] = {};
    SpringnetBlockKey* blockList = nullptr;
    uint16_t* diagonal = nullptr;
    SpringnetBlock *dfdx = nullptr, *dfdv = nullptr, *system = nullptr;
    int blockCount = 0;
    // Solver scratch (n x 3 each): dv, residual, direction, product, right-hand side.
    float* scratch = nullptr;

    const float* GetPositions() const { return positions; }
    int GetSpringCount() const { return springCount; }
    void Step(float h);
};

// Null when the record cannot be had, when n or a spring end is out of range, or when a type
// has no constants (typeCount above 4).
Springnet* SPRINGNET_create(const float* positions, const float* inverseMasses, int n,
                            const SpringnetSpringDef* springs, int springCount,
                            const float* stiffness, const float* restScale, int typeCount, float kd,
                            float c);
void SPRINGNET_destroy(Springnet* net);
void SPRINGNET_step(Springnet* net, float h);
void SPRINGNET_applyImpulse(Springnet* net, float x, float y, float z, float vx, float vy,
                            float vz);
void SPRINGNET_reset(Springnet* net, const float* restPositions);
// False for an index out of range.
bool SPRINGNET_getSpring(const Springnet* net, int index, int* i, int* j, int* type);
// Block-list index of (row, column), -1 when absent.
int SPRINGNET_findBlock(const Springnet* net, int row, int column);

// The goal-net mesh, built once from the grid rules.
namespace NetMesh {
constexpr int kParticles = 149;
constexpr int kSprings = 236;
constexpr int kTriangles = 256;
constexpr int kCorners = kTriangles * 3;
constexpr float kStiffness[2] = {200.0f, 100.0f};
constexpr float kRestScale[2] = {-2.0f, 0.8f};
constexpr float kDamping = 3.0f;
constexpr float kDrag = 1.0f;

struct Tables {
    float rest[kParticles * 3]; // the rest shape (scaled and settled by the manager)
    float grid[kParticles * 3]; // the unscaled grid position of every particle
    float inverseMass[kParticles];
    SpringnetSpringDef springs[kSprings];
    uint16_t corners[kCorners]; // particle of every triangle corner
    float uv[kCorners * 2];     // (u, v) per corner, before the 6x drawing scale
};
// The tables with the unscaled grid as rest shape.
const Tables& Build();
} // namespace NetMesh
