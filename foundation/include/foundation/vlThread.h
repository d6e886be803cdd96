#pragma once
// All thread primitives of vlThread.
#include "foundation/DeviceLock.h"
#include "foundation/SyncSignal2.h"
#include "foundation/vlThreadMutex.h"
#include "foundation/vlThreadSleep.h"
