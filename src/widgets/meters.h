#pragma once
// The inspection readings: odometer and fuel gauge.
#include "widgets/fuel_gauge.h"
#include "widgets/meter_geometry.h"
#include "widgets/odometer.h"
