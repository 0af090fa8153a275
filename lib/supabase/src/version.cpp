#include "supa/version.h"
