#include "command/Destinations.h"
