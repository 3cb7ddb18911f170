/*
 * Expands the shared-library macros over the FreeType function list, giving its pointers and
 * freetypeLibraryLoad their definitions.
 */
#include "port/font/freetype_api.h"

namespace port {

#define PORT_SHARED_LIBRARY_OBJECT freetype_api_detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_FREETYPE_FUNCTIONS, freetype_api_detail, "FreeType",
                           freetypeLibraryLoad, "libfreetype.so.6")
#undef PORT_SHARED_LIBRARY_OBJECT

} // namespace port
