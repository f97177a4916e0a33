/*
 * Turns list commands into calls on the virtual item operations and keeps the current index in
 * step.
 */
#include "core/list_param.h"

void AListMediaParam::PerformAction(int action, MediaControl* sender) {
  BeforeAction(action);
  if (action >= 0) {
    current = action;
  } else {
    switch (action) {
      case -1: AddItem(); break;
      case -2:
        RemoveItem(current);
        // With current 2 and two items left it becomes 1; an emptied list gives −1.
        if (current >= ItemCount()) current = ItemCount() - 1;
        break;
      case -3: current -= MoveItemBack(current); break;
      case -4: current += MoveItemForward(current); break;
      case -5: ExtraCommand(current); break;
      default: break;
    }
  }
  NotifyListeners(sender);
}
