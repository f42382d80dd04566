// The run's settings, writable: for the command layer's start-up, which
// fills them in before any search starts (src/settings/settings.h). Every
// other layer reads them through the read-only names settings.h declares.
#pragma once

#include "src/settings/settings.h"

using settings_storage::run_settings;
