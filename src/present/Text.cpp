#include "present/Text.h"

// The message layer is not built yet: nothing to type, nothing to clear.
void TypeMessageText() {}
void ClearMessage() {}
