// GST compressed shapes (kinds 8-15) as the conversions reach them.
#pragma once
#include "image/shape.h"

// The 8888 form of a GST shape; null for null (and, in this build, for every shape: the GST
// codec is not part of it yet).
ShapeRecord* GST_decodeShape(const ShapeRecord* shape);
// A GST shape of the kind made from the source; null while the codec is not part of the build.
ShapeRecord* GST_encodeShape(const ShapeRecord* source, int kind, int memtype);
