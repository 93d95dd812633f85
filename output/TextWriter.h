// The plain-text writer: one line per captured row.
#pragma once

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

StreamStatus WriteText(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);
