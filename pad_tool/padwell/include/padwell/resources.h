#pragma once
// Padwell's dialogs, menu, strings and pictures.
#include "mfc/resources.h"

const ResourceTable& PadwellResources();
