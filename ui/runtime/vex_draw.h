// Drawing the display lists: the traversal walks every level's instances in depth order with a
// matrix and colour-transform stack and the masks of clip depths, and hands what is to be drawn
// to the host through these calls.
#pragma once

class VexDrawHost {
  public:
    virtual ~VexDrawHost() = default;
    // The current matrix (a, b, c, d, tx, ty) and colour transform (multipliers alpha, red,
    // green, blue, then the offsets in the same order), handed over whenever they change.
    virtual void SetMatrix(const float matrix[6]) = 0;
    virtual void SetColourTransform(const float colour[8]) = 0;
    // A shape's geometry (the host's object). Mode 0 draws it, 1 adds it to the mask, -1 takes
    // it out of the mask again.
    virtual void DrawShape(void* geometry, int mode) = 0;
    // A clip that draws itself: its "_type", its target path, the geometry of its first child
    // and its other "_" members as "name=value" pairs joined by "&".
    virtual void RenderCustomControl(const char* type, const char* target, void* geometry,
                                     const char* properties) = 0;
    // Handed just before RenderCustomControl: the bounds (left, top, right, bottom) of that
    // first child's shape in the control's own coordinates, or null when it has no shape.
    virtual void SetCustomControlBounds(const float* bounds) { (void)bounds; }
};
