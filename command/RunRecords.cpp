#include "command/RunRecords.h"

#include <cstring>

void ResetCommandSettings(CommandSettings& settings)
{
    std::memset(&settings, 0, sizeof settings);
    settings.mode = TextMode;
    settings.encoding = Utf8;
    settings.dialogHook = true;
}

void ResetScreenCapture(ScreenCapture& capture)
{
    std::memset(&capture, 0, sizeof capture);
    capture.lineEnd[0] = L'\n';
    capture.defaultAttribute = 7;
    capture.pageColour = kDefaultPageColour;
    capture.palette = DefaultPalette;
}
