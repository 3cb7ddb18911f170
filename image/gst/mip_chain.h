// Mip chains: a copy of a shape with halved levels back to back behind its own pixels.
#pragma once
#include "image/shape.h"

// The shape with n extra levels (n lowered to log2 of the smaller side), in a block named
// "mipped"; null for null, a type that cannot be halved, or no memory. A swizzled shape comes
// back swizzled. A shape that already has levels is treated as its level 0.
ShapeRecord* SHAPE_mipChain(const ShapeRecord* shape, int n);
ShapeRecord* SHAPE_fullMipChain(const ShapeRecord* shape);
