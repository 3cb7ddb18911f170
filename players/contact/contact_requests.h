// The table of contacts a kick request can ask for by flags. It is built at load from the bank's
// foot and head contact clips, so that it always agrees with them: each clip answers the flags
// that follow from its lookup flags (the request kinds it serves) and from its own contact
// (height, reach and timing):
//   0x2 pass, 0x4 aimed kick, 0x8 power-bar kick      the clip's lookup flags
//   0x10   the ball met in front (within 1/16 turn of straight ahead)
//   0x20   a ground contact (height 8 or less)
//   0x80   a low contact (height 16 or less)
//   0x100  a close contact (reach 24 or less)
//   0x200  a full swing (contact frame 10 or later)
//   0x400  a soft ground touch (ground contact by frame 6)
//   0x1000 a quick contact (contact frame 6 or earlier)
// Dribble touches (lookup column 14) answer as ground passes.
#pragma once
#include <cstdint>

namespace Animation {
class Sequence;
class SequenceBank;
} // namespace Animation

namespace AI {

enum ContactRequestFlag : uint32_t {
    CRF_PASS = 0x2,
    CRF_AIMED = 0x4,
    CRF_POWER = 0x8,
    CRF_FRONT = 0x10,
    CRF_GROUND = 0x20,
    CRF_LOW = 0x80,
    CRF_CLOSE = 0x100,
    CRF_FULL_SWING = 0x200,
    CRF_SOFT = 0x400,
    CRF_QUICK = 0x1000,
};

// The flags a contact clip answers (0 for a sequence that is no contact clip).
uint32_t CONTACT_requestFlagsOf(const Animation::Sequence* clip);
// Builds the table from the bank (null empties it); how many contacts it holds.
int CONTACT_loadRequestTable(Animation::SequenceBank* bank);
int CONTACT_requestTableCount();
// The contact that answers every requested flag, is played with that foot (0 right, 1 left; a
// contact straight ahead suits both) and whose own speed is nearest the player's, within 3.1;
// among equals the one whose contact direction is nearest the relative direction. Null for none.
const Animation::Sequence* CONTACT_lookupRequest(uint32_t flags, float speed,
                                                 float relativeDirection, int foot);

} // namespace AI
