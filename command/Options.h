// Turns the split command line into the run's settings.
#pragma once

#include "command/RunRecords.h"

// ParseOptions returns kContinueRun when the run goes on, otherwise the exit
// code to end it with (0 after help, 1 after an error message).
constexpr int kContinueRun = -1;

int ParseOptions(CommandSettings& settings, ScreenCapture& capture);
