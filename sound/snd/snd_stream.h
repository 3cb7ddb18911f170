// What the output's render loop asks of the streams.
#pragma once

// Delivers the notifications the last mix queued (samples consumed, buffers done).
void SND_deliverStreamNotifications();
