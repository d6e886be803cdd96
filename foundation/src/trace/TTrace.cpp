/*
 * Formats text into a fixed buffer and sends it to one shared channel, falling back to stdout when
 * the channel cannot deliver it.
 */
#include "foundation/TTrace.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/TraceChannel.h"

int TTracePrintf(const char* format, ...) {
  char buffer[1025];
  va_list args;
  va_start(args, format);
  int n = format ? std::vsnprintf(buffer, sizeof buffer, format, args) : 0;
  va_end(args);
  if (n < 0) {
    n = 0;
    buffer[0] = '\0';
  }
  // For 1500 characters vsnprintf returns 1500, but the buffer holds 1024.
  if (n > 1024) n = 1024;  // longer output is cut
  TTracePuts(buffer);
  return n;
}

int TTracePuts(const char* text) {
  static TraceChannel channel("TTrace", 255);
  if (!text) return -1;
  if (channel.PrintAlways("%s", text)) return 0;
  return std::fputs(text, stdout) < 0 ? -1 : 0;
}
