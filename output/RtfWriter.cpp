#include "output/RtfWriter.h"
