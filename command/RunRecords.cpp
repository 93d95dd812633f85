/*
 * Zeroes every CommandSettings field, then sets text mode, UTF-8 and the dialog hook.
 */
#include "command/RunRecords.h"

#include <cstring>

void ResetCommandSettings(CommandSettings& settings)
{
    std::memset(&settings, 0, sizeof settings);
    settings.mode = TextMode;
    settings.encoding = Utf8;
    settings.dialogHook = true;
}
