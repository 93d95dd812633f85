#include "plugin/Plugin.h"
