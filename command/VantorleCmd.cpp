#include "plugin/Plugin.h"

// Placeholder until the command's run is written.
extern "C" int WINAPI vantorle(wchar_t* arguments)
{
    return arguments == nullptr ? 1 : 2;
}
