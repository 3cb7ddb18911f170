#include "anim/instances/clip_instance.h"

namespace Animation {

// Move groups are not played yet: a move-group request creates nothing.
SequenceInstanceRef CreateMoveGroupInstance(const FollowOnRecord*) {
    return SequenceInstanceRef();
}

} // namespace Animation
