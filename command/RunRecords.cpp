#include "command/RunRecords.h"
