#pragma once
// Filter and search controls and the brand marks.
#include "widgets/brand_lockup.h"
#include "widgets/kavlo_chip.h"
#include "widgets/logo_mark.h"
#include "widgets/search_field.h"
#include "widgets/segment_toggle.h"
