// What the built-in classes need of the display list: input processing (hit tests of the drawn
// buttons, clip events, button states and action records) and the colour transforms that Color
// reads and writes. The runtime installs both at start-up and removes them at shut-down.
#pragma once

void VexDisplayServices_install();
void VexDisplayServices_remove();

// The point (stage space) lies inside one of the triangles, each given by three (x, y) pairs;
// crossings are counted over half-open intervals on y, so a point on a shared edge counts once.
bool VexDisplayServices_pointInTriangle(const float triangle[6], float x, float y);
