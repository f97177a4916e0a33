/*
 * Registers the document layer's classes by calling each group's own registration function in
 * turn.
 */
#include "document/register_classes.h"

#include "document/slide_container.h"
#include "document/slide_renderer.h"
#include "document/texture_source.h"
#include "document/timing.h"

void RegisterDocumentClasses() {
  RegisterTimingClasses();
  RegisterTextureSourceClasses();
  RegisterSlideRendererClasses();
  RegisterSlideClasses();
}
