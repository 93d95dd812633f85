/*
 * Sets a capture to fresh-run defaults: everything zeroed, then a newline line end, attribute 7,
 * the default page colour and the default palette.
 */
#include "output/ScreenCapture.h"

#include <cstring>

void ResetScreenCapture(ScreenCapture& capture)
{
    std::memset(&capture, 0, sizeof capture);
    // The earlier zeroing leaves lineEnd terminated after this one unit.
    capture.lineEnd[0] = L'\n';
    capture.defaultAttribute = 7;
    capture.pageColour = kDefaultPageColour;
    capture.palette = DefaultPalette;
}
