// The SVG writer: the console as a standalone SVG 1.1 picture. A rectangle in
// the default background, one per run of another background, and a text
// element per row with a tspan per run of one attribute, each placed at its
// own column so the grid holds whatever monospace font the viewer has.
#pragma once

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

StreamStatus WriteSvg(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);
