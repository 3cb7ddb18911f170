// The set pieces' answers to a person's buttons: the simple restart taker's kick or pass, the
// direct free-kick taker's and the thrower's buttons, the worked free kick's shot, pass and
// lofted ball, and the wall's jump.
#pragma once

namespace AI {

// Installs them as the match's set-piece requests.
void SETPIECE_installRequestHooks();

} // namespace AI
