/*
 * Runs one animation controller that poses and turns the viewer's figure. Starting clears what ran
 * before, brings up the animation system if there is no main bank, then plays a move group for
 * kind 0 or a looping clip for other kinds. Each frame's step advances the controller, pins it to
 * the origin and turns its facing a limited amount toward the look target; the bone copy then
 * hands out the resulting pose. The functions share one global state, and a failed start leaves it
 * empty, so the step and the queries do nothing or answer with a neutral value.
 */
#include "scene/people/fe_viewer_anim.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "platform/error.h"
#include "platform/maths.h"

#include <memory>

namespace fe_viewer_anim_detail {

constexpr const char* kStructureList = "data\\cmn\\be\\motion.big|anmstruc.txt";
// Serves twice: as the controller's maximum speed and as the cap, in degrees a tick, on the turn
// made in the step.
constexpr float kTopSpeed = 4.0f;
constexpr float kPlayerBlend = 8.0f, kManagerBlend = 3.0f;
// The viewer's figure is no match character: a number of its own for the controller.
constexpr int32_t kViewerCharacter = 0;

// The controller is owned here, while the two clips are borrowed from the bank. startedSystem
// remembers whether the viewer brought the animation system up and so has to shut it down.
struct ViewerAnim {
    std::unique_ptr<Animation::PlayerController> controller;
    bool startedSystem = false;
    int kind = 0;
    const Animation::ClipSequence* managerLoop = nullptr;
    const Animation::ClipSequence* managerStand = nullptr;
    bool loopPlaying = false, standPlaying = false;
};
ViewerAnim gFeAnim;

// The type code is checked before the cast, because the bank finds sequences of other types by
// name too; a wrong type is reported like a missing name.
const Animation::ClipSequence* clipNamed(Animation::SequenceBank* bank, const char* name) {
    const Animation::Sequence* s = bank->FindByName(name);
    if (s && s->TypeCode() == Animation::BankStream::TYPE_CLIP)
        return static_cast<const Animation::ClipSequence*>(s);
    PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - the animation bank has no clip %s.\n", name);
    return nullptr;
}

// The manager's clips run on: each ends into itself.
Animation::SequenceInstanceRef replayClip(Animation::Controller*,
                                          const Animation::SequenceInstanceRef& current,
                                          Animation::ChooseArgs* args, int32_t) {
    // Naming itself as the next chooser is what keeps the loop going: when the new instance ends,
    // this function is asked again.
    args->next = &replayClip;
    const Animation::Sequence* s = current ? current->GetSequence() : nullptr;
    if (!s || s->TypeCode() != Animation::BankStream::TYPE_CLIP) return {};
    return Animation::MakeInstance<Animation::ClipInstance>(
        static_cast<const Animation::ClipSequence*>(s), 1.0f, 0.0f, false);
}

// Needs gFeAnim.controller in place. The current facing is passed on, so changing clips does not
// undo the turn made so far.
void playManagerClip(const Animation::ClipSequence* clip) {
    gFeAnim.controller->PlayClip(clip, gFeAnim.controller->GetFacing(), 1.0f, 0.0f, kManagerBlend,
                                 false, &replayClip);
}

} // namespace fe_viewer_anim_detail

using namespace fe_viewer_anim_detail;

bool FEVIEWERANIM_start(int kind) {
    // Clears an earlier run first, so the viewer can change kind without a separate stop.
    FEVIEWERANIM_stop();
    if (!Animation::MainBank()) {
        // The front end has no match characters loaded: the figures keep the skeleton's own
        // proportions from the bank's sources.
        Animation::Init(nullptr, nullptr, nullptr, kStructureList, nullptr, 0);
        // Set only when Init was called here; an animation system that was already up is left
        // running by the stop.
        gFeAnim.startedSystem = true;
    }
    Animation::SequenceBank* bank = Animation::MainBank();
    if (!bank) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "FEPLAYER - no animation bank: the viewer's person stands still.\n");
        // Init may have run without giving a bank, so the stop is needed here to shut the system
        // down again.
        FEVIEWERANIM_stop();
        return false;
    }
    gFeAnim.kind = kind;
    auto controller = std::make_unique<Animation::PlayerController>(kViewerCharacter, bank);
    controller->FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
    controller->TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
    controller->maxSpeed = kTopSpeed;
    // The viewer turns the figure itself; nothing of the match's steering or idle choice (which
    // draws on the match's generator) plays here.
    controller->idleVariation = false;
    controller->steeringEnabled = false;
    controller->snapDirections = false;
    controller->lookAtEnabled = false;
    // Stored before anything is played, because playManagerClip reaches the controller through the
    // global state.
    gFeAnim.controller = std::move(controller);
    Animation::PlayerController& c = *gFeAnim.controller;
    bool played = false;
    if (kind == 0) {
        if (const Animation::MoveGroupSequence* group = c.PhaseMoveGroup()) {
            c.Play(Animation::MakeInstance<Animation::MoveGroupInstance>(group, 0.0f, 0.0f, 0.0f),
                   0.0f, kPlayerBlend);
            played = true;
        } else {
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "FEPLAYER - the animation bank has no move group PHASE_MOVEGROUP.\n");
        }
    } else {
        gFeAnim.managerLoop = clipNamed(bank, "FRONTEND_MANAGER_LOOP");
        gFeAnim.managerStand = clipNamed(bank, "M_STAND");
        // Both clips are required up front, since the step later switches between them without a
        // null check.
        if (gFeAnim.managerLoop && gFeAnim.managerStand) {
            playManagerClip(gFeAnim.managerLoop);
            // Marking the loop as playing keeps the first step from starting it a second time.
            gFeAnim.loopPlaying = played = true;
        }
    }
    if (!played) {
        // This deletes the controller, so the reference c must not be used after it.
        FEVIEWERANIM_stop();
        return false;
    }
    c.SetPosition({0.0f, 0.0f, 0.0f});
    c.SetTargetPosition({0.0f, 0.0f, 0.0f}, 1);
    c.SetDesiredSpeed(0.0f);
    return true;
}

void FEVIEWERANIM_stop() {
    // The controller was built on the bank, so it goes before the system is shut down. The fresh
    // state assigned last also drops the clip pointers into that bank.
    gFeAnim.controller.reset();
    if (gFeAnim.startedSystem) Animation::Shutdown();
    gFeAnim = ViewerAnim{};
}

bool FEVIEWERANIM_running() {
    return gFeAnim.controller != nullptr;
}

void FEVIEWERANIM_step(float dt, float targetX, float targetZ, float degreesPerTick, bool closeUp) {
    Animation::PlayerController* c = gFeAnim.controller.get();
    if (!c) return;
    if (gFeAnim.kind != 0) {
        // The two flags make a clip start only when the view changes, not on each frame. The
        // change comes before the controller is advanced, so the new clip already moves in this
        // frame.
        if (closeUp && !gFeAnim.standPlaying) {
            playManagerClip(gFeAnim.managerStand);
            gFeAnim.standPlaying = true;
            gFeAnim.loopPlaying = false;
        } else if (!closeUp && !gFeAnim.loopPlaying) {
            playManagerClip(gFeAnim.managerLoop);
            gFeAnim.loopPlaying = true;
            gFeAnim.standPlaying = false;
        }
    }
    c->StepAndUpdate(dt);
    // Whatever the clip's root did, the figure stays where the viewer's camera looks.
    c->SetPosition({0.0f, 0.0f, 0.0f});
    const float facing = c->GetFacing();
    const float want = MATH_atan2(targetX, targetZ);
    // The limit is in turns, like the facing. A request of 6 degrees a tick is capped at 4, and
    // with dt = 2 that gives 8 / 360, about 0.022 turns.
    const float limit = (degreesPerTick < kTopSpeed ? degreesPerTick : kTopSpeed) * dt / 360.0f;
    // Wrapped so that a target just across the seam of the circle does not count as nearly a whole
    // turn away. The sign gives the direction, hence the clamp on both sides.
    float turn = GEOM_wrapTurns(want - facing);
    if (turn > limit) turn = limit;
    if (turn < -limit) turn = -limit;
    c->SetFacing(GEOM_wrapTurns(facing + turn));
}

float FEVIEWERANIM_facing() {
    return gFeAnim.controller ? gFeAnim.controller->GetFacing() : 0.0f;
}

const char* FEVIEWERANIM_playing() {
    const Animation::Sequence* s =
        gFeAnim.controller ? gFeAnim.controller->GetCurrentSequence() : nullptr;
    // A sequence without a name reads the same as no sequence at all: an empty string, never null.
    return s && s->Name() ? s->Name() : "";
}

float FEVIEWERANIM_topSpeed() {
    return kTopSpeed;
}

bool FEVIEWERANIM_copyBones(float* matrices, int bones) {
    // On either false return the caller's buffer is left untouched.
    if (!gFeAnim.controller || !matrices) return false;
    const Matrix44* m = gFeAnim.controller->GetShownBoneMatrices();
    if (!m) return false;
    Animation::WriteBoneRows(m, matrices, bones);
    return true;
}
