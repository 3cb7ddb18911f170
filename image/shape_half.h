// Half-size images: the top level dropped (shapes with mip levels) or a 2x2 filter.
#pragma once
#include "image/shape.h"

// A new shape of half the width and height in a block named "halfsized", with the attachment
// chain copied; null for null, for a type without a filter (and no levels), or no memory.
ShapeRecord* SHAPE_halfSize(const ShapeRecord* shape);
