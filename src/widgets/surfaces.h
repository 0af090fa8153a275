#pragma once
// The surfaces every page draws its cards and figures with.
#include "widgets/detail_kv.h"
#include "widgets/detail_section.h"
#include "widgets/icon_tile.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_tone.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/panel.h"
#include "widgets/state_tile.h"
#include "widgets/tone_pill.h"
