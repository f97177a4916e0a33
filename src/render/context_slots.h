#pragma once
// The three per-thread slots through which every subsystem reaches what is current on its thread:
// the render context, the time context and the document (its resource manager, through the
// QVK_DocResManager part). A null slot means there is none. The slots do not own what they hold: each
// object has one owner elsewhere (the program its main contexts, the player the document, a document its
// own render context), which clears the slot when the object goes.
class DS_RenderContext;
class DS_TimeContext;
class QVK_DocResManager;

DS_RenderContext* CurrentRenderContext();
void SetCurrentRenderContext(DS_RenderContext* context);

DS_TimeContext* CurrentTimeContext();
void SetCurrentTimeContext(DS_TimeContext* context);

QVK_DocResManager* CurrentDocumentSlot();
void SetCurrentDocumentSlot(QVK_DocResManager* document);
