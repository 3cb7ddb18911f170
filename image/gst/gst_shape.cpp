#include "image/gst/gst_shape.h"

// Least bodies until the GST codec is built: no GST shape can be decoded or made.
ShapeRecord* GST_decodeShape(const ShapeRecord*) {
    return nullptr;
}

ShapeRecord* GST_encodeShape(const ShapeRecord*, int, int) {
    return nullptr;
}
