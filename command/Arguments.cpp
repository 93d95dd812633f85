#include "command/Arguments.h"
