// The graphics library's error reporter: every "INTERNAL ERROR" and loader message goes here.
#pragma once
#include <cstdarg>

namespace QVGL {

using ErrorHandler = void (*)(const char* format, va_list args);
// Ignored when the reporting level is below the level; else the handler, or standard error.
void ReportError(int level, const char* format, ...);
void SetErrorHandler(ErrorHandler handler);
void SetUnusedHandler(ErrorHandler handler);
void SetReportingLevel(int level);

} // namespace QVGL
