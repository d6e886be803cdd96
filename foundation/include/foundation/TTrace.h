#pragma once
// Free trace functions for code that owns no channel: records on a channel "TTrace" (mask 255),
// falling back to the standard output when no viewer takes them.

// Formats into at most 1024 characters and calls TTracePuts; returns the characters formatted.
int TTracePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 0 when the text went to the trace or to the standard output, -1 when neither took it.
int TTracePuts(const char* text);
