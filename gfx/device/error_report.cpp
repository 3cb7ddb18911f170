/*
 * Hands a printf-style message and its argument list, still unformatted, to one process-wide
 * handler.
 */
#include "gfx/device/error_report.h"

#include <cstdio>

namespace error_report_detail {
QVGL::ErrorHandler gHandler = nullptr;
QVGL::ErrorHandler gUnused = nullptr;
// With 2 here, messages of level 2 and below are reported and level 3 is dropped.
int gLevel = 2;
} // namespace error_report_detail

namespace QVGL {

using namespace error_report_detail;

void ReportError(int level, const char* format, ...) {
    if (gLevel < level || !format) return;
    va_list args;
    va_start(args, format);
    if (gHandler)
        gHandler(format, args);
    else
        std::vfprintf(stderr, format, args);
    // Ends the list, so a handler must not keep it after it returns.
    va_end(args);
}

void SetErrorHandler(ErrorHandler handler) {
    gHandler = handler;
}
void SetUnusedHandler(ErrorHandler handler) {
    gUnused = handler;
}
void SetReportingLevel(int level) {
    gLevel = level;
}

} // namespace QVGL
