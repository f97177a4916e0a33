/*
 * Ties the class name that heads a stored record to the type that reads it, so that text, mesh and
 * single-object items can be created by name.
 */
#include "objects/register_classes.h"

#include "core/class_registry.h"
#include "objects/meshes/butterfly.h"
#include "objects/meshes/clock.h"
#include "objects/meshes/falling.h"
#include "objects/single/single_objects.h"
#include "objects/text/extruded_text.h"
#include "objects/text/flat_text.h"
#include "objects/text/static_text.h"
#include "objects/text/text_constructors.h"

void RegisterObjectsClasses() {
  // The names must match those in the stored records letter for letter, odd spellings such as
  // `Sigle` included; a corrected spelling would leave stored objects without a reader.
  RegisterReader<QVK_2DTex>(u"QVK_2DTex");
  RegisterReader<QVK_3DTex>(QVK_3DTex::kClassName);
  RegisterReader<DS_StaticTextConstructor>(u"DS_StaticTextConstructor");
  RegisterReader<DS_ScrollingTextConstructor>(u"DS_ScrollingTextConstructor");
  RegisterReader<DS_TextLinkConstructor>(u"DS_TextLinkConstructor");
  RegisterReader<QVK_StaticObject>(u"QVK_StaticObject");
  RegisterReader<QVK_SigleObjectPath>(u"QVK_SigleObjectPath");
  RegisterReader<DS_StaticText>(u"DS_StaticText");
  RegisterReader<DS_ScrollingTex>(u"DS_ScrollingTex");
  RegisterReader<DS_TextLink>(u"DS_TextLink");
  RegisterReader<DS_ClockConstructor>(DS_ClockConstructor::kClassName);
  RegisterReader<DS_ButterflyConstructor>(DS_ButterflyConstructor::kClassName);
  RegisterReader<DS_3D_in_2D_array_Constructor>(DS_3D_in_2D_array_Constructor::kClassName);
}
