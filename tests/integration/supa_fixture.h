#pragma once
#include "support/supa_world.h"
