#include "core/undo.h"

namespace {
// Main thread only, like every parameter; the player never installs a journal.
UndoJournal* installedJournal = nullptr;
}  // namespace

UndoJournal* UndoJournal::Installed() {
  return installedJournal;
}

UndoJournal* UndoJournal::Install(UndoJournal* journal) {
  UndoJournal* previous = installedJournal;
  installedJournal = journal;
  return previous;
}

void UndoCtrl::HandOffToJournal(MediaControl* sender) {
  if (sender == nullptr || sender->SuppressesUndo()) return;
  if (UndoJournal* journal = installedJournal) journal->RecordChange(*this, sender);
}
