// The dialog framework's portable interface in one include.
#pragma once

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_host.h"
#include "app/dialogs/dialog_model.h"
#include "app/dialogs/error_log.h"
#include "app/dialogs/file_dialog.h"
#include "app/dialogs/info_hooks.h"
#include "app/dialogs/theming.h"
