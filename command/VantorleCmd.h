// The VANTORLE command's run (the export `vantorle`, declared in plugin/Plugin.h).
// Its capture step, which the benchmark times on its own, is CaptureConsole.
#pragma once

#include <windows.h>
#include <cstdint>

#include "command/ConsoleCapture.h"
#include "command/RunRecords.h"
