#pragma once
// The light kinds: slide renderers that add passes of their own to the plain one (DS_2D_Light), one to a
// file; what they share is in light_common.h.
#include "lights/flame_light.h"
#include "lights/glass_ball_light.h"
#include "lights/lake_light.h"
#include "lights/light_common.h"
#include "lights/matrix_code_light.h"
#include "lights/underwater_light.h"
#include "lights/water_ring_light.h"
