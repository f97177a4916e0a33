#pragma once
// What every light kind shares: the base record that ends each record, and small helpers.
//
// Every record has the same layout: class name, u32 version, the kind's own fields for that version,
// then the "DS_2D_Light" record (its class name read and not compared, its version, its fields). Readers
// accept any version; fields a version lacks keep their defaults.
//
// The slide drives its light in this order: Prepare and UpdateView when the slide is built;
// ApplyCamera with the play mode; UpdateView, EnableCamera and OnResetDevice when the slide starts;
// every frame Advance with the slide clock, then (BeginRender when the light or an object needs the scene
// off screen) Render, Composite and DrawBorders, the last pass of the frame; OnLostDevice on loss.
#include <cstdint>

#include "document/scene_item.h"
#include "document/slide_renderer.h"
#include "platform/device/d3d9_types.h"

// The record of the plain renderer that ends every light's record.
void ReadLightBaseRecord(DS_IOF_Archive& archive, DS_2D_Light& light);

// The bits of a float, as render states and texture stage states take them.
DWORD FloatBits(float f);

// Every light appends the whole viewport, as scene items do.
bool AppendViewportRect(ScreenRectList& list);
