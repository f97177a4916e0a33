#pragma once
// The vertex layouts live beside the device's formats, so that geometry can build meshes without the
// renderer; render code may keep including them under this name.
#include "platform/device/vertex_formats.h"
