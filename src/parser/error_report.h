// Error reporting (parser.cpp). Every function returns 0 so that a reader
// can `return report_error(...)`. The variadic arguments fill the message
// format of the code (NUL-terminated strings for %s, int for %d). A report
// while an error is already recorded changes nothing: the first one stays.
//
// The convention of the parser's files: functions return 1 (or a pointer /
// offset) on success and 0 (null / -1) after an error has been reported
// here. Stream functions return the negative STREAM_* codes and report
// nothing; report_stream_error turns them into errors.
#pragma once

#include "parser/parser.h"

int report_error(XmlParser *parser, int code, ...);
// The same at a position moved back by `back` bytes.
int report_error_back(XmlParser *parser, int back, int code, ...);
// %s taken from a string of known length (not NUL-terminated).
int report_error_name(XmlParser *parser, int code, const char *name, int length);
// A negative stream code: -40 -> 1, -37 -> 16, -36 -> 23, else 2 with the code.
int report_stream_error(XmlParser *parser, int streamCode);
// A handler result: HANDLER_STOP reports error 20 and gives 0; anything
// else gives 1.
[[nodiscard]] inline int handler_ok(XmlParser *parser, int result) {
    return result == HANDLER_STOP ? report_error(parser, XERR_ABORTED) : 1;
}
