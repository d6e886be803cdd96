#pragma once
// Control exports of the Kelvra module stand-in, for tests and the demo. Commands are lines of
// the scenario language (see the stand-in's README); the file named by KELVRA_STUB_SCENARIO is
// run line by line when the library loads.
#include <cstdint>

extern "C" {

// Runs one command line; 0 when understood, -1 otherwise.
typedef int32_t (*KelvStub_Command_t)(const char* line);
// Waits until every event thread the stand-in started has ended.
typedef void (*KelvStub_WaitIdle_t)();
// The call log: one entry per API call, "Name(arg, arg, ...) = result".
typedef int32_t (*KelvStub_LogCount_t)();
// Copies entry i (UTF-8, terminated) into buffer; returns its length, -1 for no such entry.
typedef int32_t (*KelvStub_LogLine_t)(int32_t index, char* buffer, int32_t capacity);
// Copies the payload the call of entry i received (output data); returns its size, -1 for none.
typedef int32_t (*KelvStub_LogPayload_t)(int32_t index, void* buffer, int32_t capacity);
// Texts handed out and not yet freed; frees of texts the module never handed out (or freed twice).
typedef int32_t (*KelvStub_OutstandingTexts_t)();
typedef int32_t (*KelvStub_BadFrees_t)();
// Callbacks that ran to their end since the library loaded.
typedef int32_t (*KelvStub_CallbacksRun_t)();
}
