#include "HostTestApi.h"
