#include "output/OutputStream.h"
