// FreeType, opened on first use (see port/os/shared_library.h): calls from namespace port go
// through these pointers.
#pragma once
#include "port/os/shared_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#define PORT_FREETYPE_FUNCTIONS(X)                                                                 \
    X(FT_Done_Face)                                                                                \
    X(FT_Done_FreeType) X(FT_Get_Char_Index) X(FT_Init_FreeType) X(FT_Load_Glyph)                  \
        X(FT_New_Memory_Face) X(FT_Render_Glyph) X(FT_Set_Pixel_Sizes)

namespace port {

PORT_FREETYPE_FUNCTIONS(PORT_SHARED_FUNCTION_DECLARE)

// Opens the library if it is not yet open; false, with the reason in *error, when it is missing.
bool freetypeLibraryLoad(const char** error = nullptr);

} // namespace port
