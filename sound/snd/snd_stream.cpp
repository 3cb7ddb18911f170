#include "sound/snd/snd_stream.h"

// No streams yet: the mix queues nothing.
void SND_deliverStreamNotifications() {}
