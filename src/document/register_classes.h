#pragma once
// Registers every class of the document layer in its registry: time lines, texture sources, slide
// renderers and slides. Called once at start-up; calling it again changes nothing.
void RegisterDocumentClasses();
