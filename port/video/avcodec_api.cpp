#include "port/video/avcodec_api.h"

#if PITCHSIDE_HAVE_AVCODEC

namespace port {

// The file of the major version the headers describe: another one has another interface.
#define PORT_SHARED_LIBRARY_OBJECT avcodec_api_detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_AVCODEC_FUNCTIONS, avcodec_api_detail, "libavcodec",
                           avcodecLibraryLoad,
                           "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR))
#undef PORT_SHARED_LIBRARY_OBJECT

} // namespace port

#endif
