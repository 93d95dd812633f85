#include "output/HtmlWriter.h"
