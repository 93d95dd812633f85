#include "output/Colour.h"
