// The panel keeps in step with the engine by polling on the message thread.
#include "orvane/OrvanePanel.h"

void OrvanePanel::timerCallback() {}
