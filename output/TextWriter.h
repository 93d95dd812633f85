// The plain-text writer, and the title line all three writers use.
#pragma once

#include <windows.h>

#include "command/RunRecords.h"
#include "output/OutputStream.h"

// Console title, " — ", long date, " ", time (8,192 characters of output).
void FormatTitle(wchar_t* output, const SYSTEMTIME& localTime);

StreamStatus WriteText(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);
