#include "command/Options.h"
