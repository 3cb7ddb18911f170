// Edit-text instances: their script members, the binding to a variable, the text format
// methods, and the layout request through which the host renders their text (host slots 18-20).
// A field keeps its state beside its instance, made on first need.
#pragma once
#include <cstdint>

class VexCIH;
class VexValue;
class QVStringC;

// The field's member, or null when the name is not a text-field member (the instance members
// follow).
VexValue* VexTextField_lookup(VexCIH* field, const QVStringC& name);
// True when the name is a text-field member (the write is handled).
bool VexTextField_set(VexCIH* field, const QVStringC& name, VexValue* value);
// The MovieClip method createTextField(name, depth, x, y, width, height): a field of its own
// definition (the clip's movie's first font, single line, empty text) at depth + 0x4000.
VexValue* VexTextField_create(VexCIH* clip, int count);
// Makes a newly placed field's state and binds it to its variable.
void VexTextField_bind(VexCIH* field);
// Lays the field out when due and hands its rendering to the host's draw slot.
void VexTextField_draw(VexCIH* field, int mode);
// Releases the field's rendering and state (the instance is going).
void VexTextField_destroy(VexCIH* field);
// Walks the display list of a sprite or movie depth first: every field's rendering is released
// and made again when next drawn (after a change of text language, and at shut-down).
void ReleaseAllTextRenderings(VexCIH* instance);

// Installs the members of TextFormat objects: "align", "color", "font" and "size" (the other
// names of the class are accepted and not kept).
void VexTextFormat_installMembers();

// For tests: the field's text, change flags, scroll and maximum scroll.
const char* VexTextField_text(VexCIH* field);
uint32_t VexTextField_flags(VexCIH* field);
