// The ANSI writer: the plain-text writer's rows with SGR colour sequences, for
// terminals, `less -R` and chats that read them. Nothing in the file can act
// as a terminal control but the colour sequences the writer puts there.
#pragma once

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

StreamStatus WriteAnsi(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);
