#include "objects/register_classes.h"

#include "core/class_registry.h"
#include "objects/text/flat_text.h"

void RegisterObjectsClasses() {
  RegisterReader<QVK_2DTex>(u"QVK_2DTex");
}
