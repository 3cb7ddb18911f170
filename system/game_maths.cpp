/*
 * Solves minimum-cost assignments and supplies the geometry, matrix, quaternion and heading
 * helpers around them. The solver runs three phases in a fixed order over one Lap object, each
 * leaving assignments, column prices and a list of free rows for the next. The geometry helpers
 * are plain functions that write through their out pointers, several of them using only x and z.
 * Angles are in turns, except for Matrix44::Rotate, which takes degrees. Matrices keep their
 * translation in row 3, and the matrix builders apply their result to the object through
 * PreMultiply.
 */
#include "system/game_maths.h"

#include "platform/maths.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// ==== Assignment (Jonker-Volgenant shortest augmenting paths) ====

namespace game_maths_detail {

// Prices and reduced costs are 64-bit so that no cost range can overflow them.
constexpr int64_t kBig = 0x7FFFFFFF;

// Working state of one solve; the cost matrix is borrowed, and c and n must be set before the
// first phase. Once a phase has ended, rowsol and colsol mirror each other, with -1 for a row or
// column that has no partner.
struct Lap {
    const int32_t* c;
    int32_t n;
    int32_t rowsol[ASSIGN_MAX];
    int32_t colsol[ASSIGN_MAX];
    // Column prices. The reduced cost of a cell is cost(i, j) - v[j], and each phase leaves every
    // assigned row on a column where its reduced cost is least. That rule is what makes the
    // finished assignment optimal, so a change to a price must keep it.
    int64_t v[ASSIGN_MAX];
    int32_t freeRows[ASSIGN_MAX];
    int32_t numFree = 0;

    int64_t cost(int32_t i, int32_t j) const { return c[i * n + j]; }

    // Gives each column its cheapest row as a first guess, then lists the rows no column chose.
    // Columns run from last to first, and a row wanted by several keeps the first one that claimed
    // it. With rows {1, 2} and {3, 7}, column 1 takes row 0 at price 2, column 0 also wants row 0
    // at price 1 and stays unassigned, and row 1 becomes free.
    void columnReduction() {
        int32_t matches[ASSIGN_MAX] = {};
        for (int32_t j = n - 1; j >= 0; --j) {
            int64_t min = cost(0, j);
            int32_t imin = 0;
            for (int32_t i = 1; i < n; ++i)
                if (cost(i, j) < min) {
                    min = cost(i, j);
                    imin = i;
                }
            v[j] = min;
            if (++matches[imin] == 1) {
                rowsol[imin] = j;
                colsol[j] = imin;
            } else {
                colsol[j] = -1;
            }
        }
        // Reduction transfer.
        numFree = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (matches[i] == 0) {
                freeRows[numFree++] = i;
                rowsol[i] = -1;
            } else if (matches[i] == 1) {
                int32_t j1 = rowsol[i];
                // For a row chosen by one column only, the price of that column drops by the gap
                // to the row's next best column. Starting from kBig merely caps the drop, which is
                // still valid because a smaller drop also leaves the row at its least reduced
                // cost. With n = 1 there is no other column and the cap itself is used.
                int64_t min = kBig;
                for (int32_t j = 0; j < n; ++j)
                    if (j != j1 && cost(i, j) - v[j] < min) min = cost(i, j) - v[j];
                v[j1] -= min;
            }
        }
    }

    // Returns false when the step budget ran out.
    bool augmentingRowReduction(int32_t budget) {
        // Counts rows handled over both passes together, so the budget bounds the whole phase and
        // not each pass.
        int32_t steps = 0;
        for (int pass = 0; pass < 2; ++pass) {
            int32_t k = 0;
            int32_t previousFree = numFree;
            // The new list is written into the array still being read. This works because each row
            // read adds back at most one entry, so numFree cannot pass k.
            numFree = 0;
            while (k < previousFree) {
                if (steps >= budget) {
                    // Rows not yet processed stay free for the augmentation.
                    while (k < previousFree)
                        freeRows[numFree++] = freeRows[k++];
                    return false;
                }
                ++steps;
                int32_t i = freeRows[k++];
                // One sweep finds the least reduced cost umin at j1 and the second least usubmin
                // at j2. On a tie the earlier column stays as j1.
                int64_t umin = cost(i, 0) - v[0];
                int32_t j1 = 0, j2 = 0;
                int64_t usubmin = INT64_MAX;
                for (int32_t j = 1; j < n; ++j) {
                    int64_t h = cost(i, j) - v[j];
                    if (h < usubmin) {
                        if (h >= umin) {
                            usubmin = h;
                            j2 = j;
                        } else {
                            usubmin = umin;
                            umin = h;
                            j2 = j1;
                            j1 = j;
                        }
                    }
                }
                int32_t i0 = colsol[j1];
                if (umin < usubmin) {
                    // Lowers the price until j1 only ties with j2, the most it can fall while row
                    // i still prefers j1. In the 2 x 2 example row 1 sees 3 - 1 = 2 and 7 - 2 = 5,
                    // so the price of column 0 goes from 1 to -2 and both columns then cost it 5.
                    v[j1] -= usubmin - umin;
                } else if (i0 >= 0) {
                    // On a tie with j1 occupied, j2 is just as good and may be unassigned, which
                    // would avoid displacing a row.
                    j1 = j2;
                    i0 = colsol[j2];
                }
                rowsol[i] = j1;
                colsol[j1] = i;
                if (i0 >= 0) {
                    rowsol[i0] = -1;
                    // After a price drop the displaced row goes back into the slot just read and
                    // is handled next. After a tie no price has moved, so retrying at once could
                    // make two rows displace each other endlessly; the row waits for the next pass
                    // instead.
                    if (umin < usubmin)
                        freeRows[--k] = i0;
                    else
                        freeRows[numFree++] = i0;
                }
            }
        }
        return true;
    }

    // Places each remaining free row by a shortest-path search over reduced costs, in the manner
    // of Dijkstra, ending at an unassigned column. The assignments along that path are then
    // shifted by one. Rows already assigned may change column but do not lose their place.
    void augment() {
        int64_t d[ASSIGN_MAX];
        int32_t pred[ASSIGN_MAX];
        // Holds the columns in three runs: before low they are scanned, from low to up they lie at
        // the current minimum and wait for scanning, and from up on they are farther away. Swaps
        // keep it a permutation.
        int32_t collist[ASSIGN_MAX];
        for (int32_t f = 0; f < numFree; ++f) {
            int32_t freeRow = freeRows[f];
            for (int32_t j = 0; j < n; ++j) {
                d[j] = cost(freeRow, j) - v[j];
                pred[j] = freeRow;
                collist[j] = j;
            }
            int32_t low = 0, up = 0, last = 0, endOfPath = -1;
            int64_t min = 0;
            bool found = false;
            // A free row implies an unassigned column, so the search ends before the columns run
            // out.
            do {
                if (up == low) {
                    // Columns up to here were finished at an earlier, smaller minimum; only these
                    // need a new price later.
                    last = low - 1;
                    min = d[collist[up++]];
                    for (int32_t k = up; k < n; ++k) {
                        int32_t j = collist[k];
                        int64_t h = d[j];
                        if (h <= min) {
                            if (h < min) {
                                // A smaller distance makes the group collected so far too far
                                // away, so the group starts again at low.
                                up = low;
                                min = h;
                            }
                            collist[k] = collist[up];
                            collist[up++] = j;
                        }
                    }
                    for (int32_t k = low; k < up; ++k)
                        if (colsol[collist[k]] < 0) {
                            endOfPath = collist[k];
                            found = true;
                            break;
                        }
                }
                if (!found) {
                    int32_t j1 = collist[low++];
                    int32_t i = colsol[j1];
                    // Subtracting h makes v2 the path length through j1: the current minimum plus
                    // the extra reduced cost row i pays for leaving j1 for j.
                    int64_t h = cost(i, j1) - v[j1] - min;
                    for (int32_t k = up; k < n; ++k) {
                        int32_t j = collist[k];
                        int64_t v2 = cost(i, j) - v[j] - h;
                        if (v2 < d[j]) {
                            pred[j] = i;
                            // A column that drops to the minimum joins the current group, or ends
                            // the search if it is unassigned. The break may skip storing d[j],
                            // since the price update reads only columns up to last.
                            if (v2 == min) {
                                if (colsol[j] < 0) {
                                    endOfPath = j;
                                    found = true;
                                    break;
                                }
                                collist[k] = collist[up];
                                collist[up++] = j;
                            }
                            d[j] = v2;
                        }
                    }
                }
            } while (!found);
            // These distances are no greater than min, so prices only fall. That keeps the
            // assigned rows at their least reduced cost once the path is shifted.
            for (int32_t k = 0; k <= last; ++k) {
                int32_t j1 = collist[k];
                v[j1] += d[j1] - min;
            }
            // Walks back from the end column: each row on the path takes the column after it and
            // hands its old one to the row before. The old column must be read from rowsol before
            // it is overwritten.
            int32_t i;
            do {
                i = pred[endOfPath];
                colsol[endOfPath] = i;
                int32_t j1 = endOfPath;
                endOfPath = rowsol[i];
                rowsol[i] = j1;
            } while (i != freeRow);
        }
    }
};

} // namespace game_maths_detail

int32_t ASSIGN_solveMinCost(const int32_t* costs, int32_t n, int32_t* column, int32_t budget) {
    if (!costs || !column || n < 1 || n > ASSIGN_MAX) return 0;
    game_maths_detail::Lap lap;
    lap.c = costs;
    lap.n = n;
    lap.columnReduction();
    bool finished = lap.augmentingRowReduction(budget);
    // Runs whether or not the budget was spent, since it places the rows left free. With a budget
    // of 0 and one free row the result is 0, yet column is still filled completely.
    lap.augment();
    for (int32_t i = 0; i < n; ++i)
        column[i] = lap.rowsol[i];
    return finished ? 1 : 0;
}

// ==== Geometry ====

namespace game_maths_detail {
inline Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector3 scale(const Vector3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
// A zero vector comes back unchanged, which avoids a division by zero.
inline Vector3 normalise(const Vector3& a) {
    float length = std::sqrt(dot(a, a));
    return length > 0.0f ? scale(a, 1.0f / length) : a;
}
} // namespace game_maths_detail

int32_t GEOM_rayCylinder(const Vector3* origin, const Vector3* direction, const Vector3* base,
                         const Vector3* axis, float radius, float* tIn, float* tOut,
                         float* tClosest, Vector3* normalIn, Vector3* normalOut) {
    namespace g = game_maths_detail;
    // Works from the common perpendicular n of ray and axis, along which the two lines are d
    // apart. The axis must have unit length; direction need not, as the t values count in lengths
    // of it. From (-10, 0, 3) along +x against a y axis at the origin with radius 5: d = 3, t =
    // 10, s = 4, so the ray enters at 6 and leaves at 14.
    Vector3 rc = g::sub(*origin, *base);
    Vector3 n = g::cross(*direction, *axis);
    float ln = std::sqrt(g::dot(n, n));
    if (ln == 0.0f) {
        // Parallel to the axis: inside or outside for its whole length.
        Vector3 minusDir = g::scale(*direction, -1.0f);
        *normalIn = minusDir;
        *normalOut = minusDir;
        *tIn = FLT_MIN;
        *tOut = FLT_MAX;
        *tClosest = 0.0f;
        // What is left of rc after removing its part along the axis; its length is the ray's
        // constant distance from the axis. The outs above are filled in even when the result is 0.
        Vector3 radial = g::sub(rc, g::scale(*axis, g::dot(rc, *axis)));
        return std::sqrt(g::dot(radial, radial)) <= radius ? 1 : 0;
    }
    n = g::scale(n, 1.0f / ln);
    float d = std::fabs(g::dot(rc, n));
    // A miss here leaves all the outs unwritten.
    if (d > radius) return 0;
    float t = -g::dot(g::cross(rc, *axis), n) / ln;
    Vector3 o = g::normalise(g::cross(n, *axis));
    // o may point against the ray, so the absolute value keeps tIn at or below tOut. Neither is
    // clamped: tIn is negative when the origin lies inside the cylinder or beyond the entry point.
    float s = std::fabs(std::sqrt(radius * radius - d * d) / g::dot(*direction, o));
    *tIn = t - s;
    *tOut = t + s;
    *tClosest = t;
    Vector3 pIn = {origin->x + *tIn * direction->x, origin->y + *tIn * direction->y,
                   origin->z + *tIn * direction->z};
    Vector3 pOut = {origin->x + *tOut * direction->x, origin->y + *tOut * direction->y,
                    origin->z + *tOut * direction->z};
    GEOM_cylinderNormal(base, axis, radius, &pIn, normalIn);
    GEOM_cylinderNormal(base, axis, radius, &pOut, normalOut);
    return 1;
}

void GEOM_cylinderNormal(const Vector3* base, const Vector3* axis, float radius,
                         const Vector3* point, Vector3* normal) {
    namespace g = game_maths_detail;
    (void)radius;
    // The foot of the point on the axis, by its signed axial distance: a distance taken from
    // |v|^2 - radius^2 alone is always positive and tilts the normal of points below the base.
    Vector3 v = g::sub(*point, *base);
    // A true distance only when axis has unit length. A point exactly on the axis gives a zero
    // normal.
    float h = g::dot(v, *axis);
    Vector3 foot = {base->x + h * axis->x, base->y + h * axis->y, base->z + h * axis->z};
    *normal = g::normalise(g::sub(*point, foot));
}

int32_t GEOM_circleTangentPoints(const Vector3* p, const Vector3* centre, float radius, Vector3* t1,
                                 Vector3* t2) {
    float dx = p->x - centre->x;
    float dz = p->z - centre->z;
    float d2 = dx * dx + dz * dz;
    float r2 = radius * radius;
    // The second test also covers a zero radius with P at the centre, where the division below
    // would fail. A point on the circle passes and yields itself twice.
    if (r2 > d2 || d2 == 0.0f) return 0;
    // a places the middle of the chord between the tangent points on the line from centre to P,
    // and e is half the chord as a fraction of that distance. For P at (5, 0) and radius 3 around
    // the origin, a = 0.36 and e = 0.48, giving (1.8, -2.4) and (1.8, 2.4).
    float a = r2 / d2;
    float e = std::sqrt(a * (1.0f - a));
    float fx = centre->x + a * dx;
    float fz = centre->z + a * dz;
    *t1 = Vector3{fx + dz * e, 0.0f, fz - dx * e};
    *t2 = Vector3{fx - dz * e, 0.0f, fz + dx * e};
    return 1;
}

int32_t GEOM_lineCircleParams(const Vector3* a, const Vector3* b, const Vector3* centre,
                              float radius, float* t1, float* t2) {
    float ux = b->x - a->x, uz = b->z - a->z;
    float cx = centre->x - a->x, cz = centre->z - a->z;
    float lengthSq = ux * ux + uz * uz;
    if (lengthSq < 0.001f) {
        *t1 = 0.0f;
        *t2 = 0.0f;
        return 0;
    }
    float f = ux * cx + uz * cz;
    float disc = f * f - (cx * cx + cz * cz - radius * radius) * lengthSq;
    // On a miss the outs keep their old values, unlike in the short-line case above.
    if (disc < 0.0f) return 0;
    // The root is not negative, so t1 is at most t2. From (0, 0) to (10, 0) with radius 3 around
    // (5, 0): f = 50, disc = 900, root = 30, so t1 = 0.2 and t2 = 0.8. Values outside 0 to 1 lie
    // beyond the ends of the segment.
    float root = std::sqrt(disc);
    *t1 = (f - root) / lengthSq;
    *t2 = (f + root) / lengthSq;
    return 1;
}

void GEOM_groundDelta(const Vector3* a, const Vector3* b, float* out) {
    float dx = b->x - a->x, dz = b->z - a->z;
    out[0] = std::sqrt(dx * dx + dz * dz);
    out[1] = dx;
    out[2] = dz;
}

void GEOM_groundDeltaApprox(const Vector3* a, const Vector3* b, float* out) {
    float dx = b->x - a->x, dz = b->z - a->z;
    float ax = std::fabs(dx), az = std::fabs(dz);
    // Avoids the square root and is never below the true length: 3 and 4 give 5.5 where the exact
    // value is 5.
    out[0] = ax > az ? ax + az * 0.5f : az + ax * 0.5f;
    out[1] = dx;
    out[2] = dz;
}

void GEOM_groundDeltaHeading(const Vector3* a, const Vector3* b, float* out) {
    GEOM_groundDeltaApprox(a, b, out);
    out[3] = MATH_atan2(out[1], out[2]);
}

void GEOM_pointAtHeading(const Vector3* origin, float distance, float heading, Vector3* out) {
    float s, c;
    // Sine goes to x and cosine to z because heading 0 points along +z: distance 10 at heading
    // 0.25 adds 10 to x.
    MATH_sincos(&heading, &s, &c);
    *out = Vector3{origin->x + distance * s, origin->y, origin->z + distance * c};
}

void GEOM_distanceAndHeading(const Vector3* from, const Vector3* to, float* distance,
                             float* heading) {
    float dx = to->x - from->x, dz = to->z - from->z;
    *distance = std::sqrt(dx * dx + dz * dz);
    *heading = MATH_atan2(dx, dz);
}

void GEOM_footOnLine(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p) {
    // Guards the heading and the division by length against a line with almost no ground extent.
    if (std::fabs(b.x - a.x) < 0.2f && std::fabs(b.z - a.z) < 0.2f) {
        *out = {a.x, 0.0f, a.z};
        return;
    }
    float planar = 0.0f, heading = 0.0f;
    GEOM_distanceAndHeading(&a, &b, &planar, &heading);
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The signed sideways offset of p from the line; stepping that far at a quarter turn less than
    // the line's heading lands on the line. For a line from (0, 0) to (0, 10) in x and z and p at
    // (3, 4), s = 3 and the step toward -x ends at (0, 4).
    const float s = ((b.z - a.z) * (p.x - b.x) - (p.z - b.z) * (b.x - a.x)) / length;
    GEOM_pointAtHeading(&p, s, heading - 0.25f, out);
}

void GEOM_polarVector(float length, float heading, float* out) {
    float s, c;
    MATH_sincos(&heading, &s, &c);
    out[0] = length;
    out[1] = length * s;
    out[2] = length * c;
    out[3] = 1024.0f;
}

// ==== Matrix44 ====

void Matrix44::PreMultiply(const Matrix44& M) {
    // The object is both input and output, so this depends on MATRIX_multiplyfast allowing that.
    MATRIX_multiplyfast(this, &M, this);
}

// Inverts in place without touching column 3, so the matrix must be affine with 0, 0, 0, 1 there.
// The upper 3 x 3 must have a nonzero determinant.
void Matrix44::InvertAffine() {
    float(*r)[4] = m;
    // Cofactors of the upper 3 x 3, transposed into the inverse.
    float c00 = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    float c01 = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    float c02 = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    float det = r[0][0] * c00 + r[0][1] * c01 + r[0][2] * c02;
    float inv = 1.0f / det;
    // Kept apart because the entries below still read the original r.
    float i[3][3];
    i[0][0] = c00 * inv;
    i[1][0] = c01 * inv;
    i[2][0] = c02 * inv;
    i[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) * inv;
    i[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) * inv;
    i[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) * inv;
    i[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) * inv;
    i[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) * inv;
    i[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) * inv;
    // Saved because row 3 is overwritten one column at a time while all three values are still
    // needed. The new translation is the old one negated and sent through the inverse: with no
    // rotation, (1, 2, 3) becomes (-1, -2, -3).
    float t[3] = {r[3][0], r[3][1], r[3][2]};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r[row][col] = i[row][col];
    for (int col = 0; col < 3; ++col)
        r[3][col] = -(t[0] * i[0][col] + t[1] * i[1][col] + t[2] * i[2][col]);
}

void Matrix44::Transpose() {
    MATRIX_transpose(this, this);
}

void Matrix44::Rotate(float degrees, float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    // Without an axis there is no rotation.
    if (!(length > 0.0f)) return;
    x /= length;
    y /= length;
    z /= length;
    // MATH_sincos takes turns, so 90 degrees becomes 0.25.
    float turns = degrees / 360.0f;
    float s, c;
    MATH_sincos(&turns, &s, &c);
    float k = 1.0f - c;
    Matrix44 r = {{{c + x * x * k, x * y * k + z * s, x * z * k - y * s, 0},
                   {x * y * k - z * s, c + y * y * k, y * z * k + x * s, 0},
                   {x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0},
                   {0, 0, 0, 1}}};
    PreMultiply(r);
}

void Matrix44::Translate(float x, float y, float z) {
    Matrix44 t = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
    PreMultiply(t);
}

void Matrix44::TranslateVec(const Vector3& v) {
    Translate(v.x, v.y, v.z);
}

void Matrix44::Scale(float x, float y, float z) {
    Matrix44 s = {{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}}};
    PreMultiply(s);
}

// ==== Quaternions ====

void QUAT_fromAxisAngle(const Vector3* axis, float angle, Quaternion* out) {
    // A quaternion holds half the rotation angle: a quarter turn gives 0.125 turns, so s and c are
    // both about 0.707. The axis must have unit length for the result to be a unit quaternion.
    float half = angle * 0.5f;
    float s, c;
    MATH_sincos(&half, &s, &c);
    *out = Quaternion{axis->x * s, axis->y * s, axis->z * s, c};
}

void QUAT_multiply(const Quaternion* a, const Quaternion* b, Quaternion* out) {
    // Built in a local so that out may be the same object as a or b.
    Quaternion r;
    r.w = a->w * b->w - (a->x * b->x + a->y * b->y + a->z * b->z);
    r.x = a->y * b->z - a->z * b->y + a->x * b->w + b->x * a->w;
    r.y = a->y * b->w + a->w * b->y - (a->x * b->z - b->x * a->z);
    r.z = a->x * b->y - a->y * b->x + b->w * a->z + b->z * a->w;
    *out = r;
}

void QUAT_normalize(const Quaternion* q, Quaternion* out) {
    float length = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    if (length == 0.0f) {
        *out = *q;
        return;
    }
    float inv = 1.0f / length;
    *out = Quaternion{q->x * inv, q->y * inv, q->z * inv, q->w * inv};
}

void QUAT_identity(Quaternion* out) {
    *out = Quaternion{0, 0, 0, 1};
}

void QUAT_nlerp(float t, const Quaternion* a, const Quaternion* b, Quaternion* out) {
    // The squared lengths of a + b and a - b differ by four times the dot product, so comparing
    // them tells whether a and b lie in the same half. For a = (0, 0, 0, 1) and b = (0, 0, 0, -1),
    // the same rotation, sum2 = 0 and diff2 = 4, so the blend heads for -b and stays at a.
    float sx = a->x + b->x, sy = a->y + b->y, sz = a->z + b->z, sw = a->w + b->w;
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z, dw = a->w - b->w;
    float sum2 = sx * sx + sy * sy + sz * sz + sw * sw;
    float diff2 = dx * dx + dy * dy + dz * dz + dw * dw;
    Quaternion r;
    // Interpolate along the shorter arc: toward b, or toward -b.
    if (sum2 >= diff2)
        r = Quaternion{a->x - t * dx, a->y - t * dy, a->z - t * dz, a->w - t * dw};
    else
        r = Quaternion{a->x - t * sx, a->y - t * sy, a->z - t * sz, a->w - t * sw};
    QUAT_normalize(&r, out);
}

void QUAT_toMatrix(const Quaternion* q, Matrix44* out) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    // Clears the translation row and column 3, leaving only the corner to be set. The formulas
    // hold for a unit quaternion; another length would distort the result.
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = 1 - 2 * y * y - 2 * z * z;
    out->m[0][1] = 2 * x * y + 2 * w * z;
    out->m[0][2] = 2 * x * z - 2 * w * y;
    out->m[1][0] = 2 * x * y - 2 * w * z;
    out->m[1][1] = 1 - 2 * x * x - 2 * z * z;
    out->m[1][2] = 2 * y * z + 2 * w * x;
    out->m[2][0] = 2 * x * z + 2 * w * y;
    out->m[2][1] = 2 * y * z - 2 * w * x;
    out->m[2][2] = 1 - 2 * x * x - 2 * y * y;
    out->m[3][3] = 1;
}

// ==== Heading tracker ====

void HeadingTracker::Init(int32_t currentTick) {
    lastHeading = 0.0f;
    // One steady update is enough to settle, and Update returns to this same count after a large
    // turn.
    steadyCount = 1;
    budget = 5;
    settled = 1;
    tick = currentTick;
}

void HeadingTracker::Update(float heading, int32_t currentTick) {
    settled = 0;
    // Wrapped before the test because headings just under one turn and just over zero lie side by
    // side.
    float change = GEOM_wrapTurns(heading - lastHeading);
    // A change under 10 degrees counts as steady. The budget limits how long constant turning can
    // hold the tracker unsettled: five large turns in a row use it up, and the sixth update
    // settles whatever the change, refilling it to 5.
    if (std::fabs(change) < 1.0f / 36.0f || budget < 1) {
        if (steadyCount-- <= 1) {
            settled = 1;
            budget = 5;
        }
    } else {
        steadyCount = 1;
        --budget;
    }
    tick = currentTick;
    lastHeading = heading;
}

int32_t HeadingTracker::IsSettled(int32_t currentTick) const {
    // Widened to 64 bits so that the difference cannot overflow. After an update at tick 100, tick
    // 101 still uses the stored flag, while tick 102 reports settled because the data is stale.
    int64_t away = int64_t(currentTick) - tick;
    return (settled || away > 1 || away < -1) ? 1 : 0;
}
