#include "output/TextWriter.h"
