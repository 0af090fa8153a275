#pragma once
// The shared dialogs and the small widgets forms and lists are built with.
#include "widgets/availability_pill.h"
#include "widgets/dialogs.h"
#include "widgets/doc_tile.h"
#include "widgets/empty_state.h"
#include "widgets/f_field.h"
#include "widgets/form_grid.h"
#include "widgets/full_width.h"
#include "widgets/info_box.h"
#include "widgets/plate_chip.h"
#include "widgets/section_title.h"
#include "widgets/status_pill.h"
#include "widgets/warn_box.h"
