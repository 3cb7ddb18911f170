#include "anim/figures/official_bodies.h"

#include <new>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/officials/official_body.h"
#include "platform/maths.h"

namespace official_bodies_detail {

constexpr int kFigures = AI::FIGURE_COUNT;
// The players are characters 0-21; the officials follow them.
constexpr int kFirstCharacter = 22;
constexpr float kGain0 = 0.1f, kGain1 = 0.05f, kGain2 = -0.05f;

struct Body {
    Animation::PlayerController* controller;
    Vector3 target;
};
Body g_bodies[kFigures];

Animation::PlayerController* at(int figure) {
    return figure >= 0 && figure < kFigures ? g_bodies[figure].controller : nullptr;
}

void destroy(int figure) {
    if (figure < 0 || figure >= kFigures) return;
    delete g_bodies[figure].controller;
    g_bodies[figure] = {nullptr, {0.0f, 0.0f, 0.0f}};
}

bool create(int figure) {
    destroy(figure);
    Animation::SequenceBank* bank = Animation::MainBank();
    if (figure < 0 || figure >= kFigures || !bank) return false;
    auto* c = new (std::nothrow) Animation::PlayerController(kFirstCharacter + figure, bank);
    if (!c) return false;
    c->FacingFilter().SetGains(kGain0, kGain1, kGain2);
    c->TravelFilter().SetGains(kGain0, kGain1, kGain2);
    g_bodies[figure].controller = c;
    return true;
}

void resetLocomotion(int figure) {
    Animation::PlayerController* c = at(figure);
    if (!c) return;
    c->FacingFilter().SetGains(kGain0, kGain1, kGain2);
    c->TravelFilter().SetGains(kGain0, kGain1, kGain2);
    c->StartWalkMoveGroup(true);
}

void playPhaseMoveGroup(int figure) {
    Animation::PlayerController* c = at(figure);
    if (!c || !c->PhaseMoveGroup()) return;
    Animation::SequenceInstanceRef h = Animation::MakeInstance<Animation::MoveGroupInstance>(
        c->PhaseMoveGroup(), c->GetTravelRelativeToFacing(), c->GetSpeed(), c->GetPhase());
    if (h) c->Play(h, c->GetFacing(), 0.0f);
}

bool playClip(int figure, const char* name, float facing, float rate, float blend) {
    Animation::PlayerController* c = at(figure);
    Animation::SequenceBank* bank = Animation::MainBank();
    if (!c || !bank || !name) return false;
    const Animation::Sequence* s = bank->FindByName(name);
    if (!s || s->TypeCode() != 1) return false;
    c->PlayClip(static_cast<const Animation::ClipSequence*>(s), facing, rate, 0.0f, blend, false);
    return true;
}

void place(int figure, const Vector3& p) {
    if (Animation::PlayerController* c = at(figure)) c->SetPosition(p);
}

void setTarget(int figure, const Vector3& p) {
    Animation::PlayerController* c = at(figure);
    if (!c) return;
    g_bodies[figure].target = {p.x, 0.0f, p.z};
    // Officials slow down to stop at their places.
    c->SetTargetPosition(p, 1);
}

void setFacingTarget(int figure, float turns) {
    Animation::PlayerController* c = at(figure);
    if (!c) return;
    const Vector3 p = c->GetPosition();
    c->FacePoint(Vector3{p.x + 100.0f * MATH_sin(turns), p.y, p.z + 100.0f * MATH_cos(turns)});
}

constexpr AI::OfficialBodyHooks kHooks = {
    .create = &create,
    .destroy = &destroy,
    .exists = [](int f) { return at(f) != nullptr; },
    .resetLocomotion = &resetLocomotion,
    .playPhaseMoveGroup = &playPhaseMoveGroup,
    .playClip = &playClip,
    .place = &place,
    .position =
        [](int f) {
            Animation::PlayerController* c = at(f);
            return c ? c->GetPosition() : Vector3{0.0f, 0.0f, 0.0f};
        },
    .facing =
        [](int f) {
            Animation::PlayerController* c = at(f);
            return c ? c->GetFacing() : 0.0f;
        },
    .maxSpeed =
        [](int f) {
            Animation::PlayerController* c = at(f);
            return c ? c->maxSpeed : 0.0f;
        },
    .speed =
        [](int f) {
            Animation::PlayerController* c = at(f);
            return c ? c->GetSpeed() : 0.0f;
        },
    .travel =
        [](int f) {
            Animation::PlayerController* c = at(f);
            return c ? c->GetTravelDirection() : 0.0f;
        },
    .setSpeed =
        [](int f, float v) {
            if (Animation::PlayerController* c = at(f)) c->SetDesiredSpeed(v);
        },
    .setTarget = &setTarget,
    .setFacingTarget = &setFacingTarget,
    .target =
        [](int f) {
            return at(f) ? g_bodies[f].target : Vector3{0.0f, 0.0f, 0.0f};
        },
    .updateLocomotion =
        [](int f) {
            if (Animation::PlayerController* c = at(f)) c->Update(c->Overshoot(), false);
        },
};

void begin(int figure, float dt) {
    Animation::PlayerController* c = at(figure);
    if (!c) return;
    c->BeginStep(dt);
    c->Update(c->TimeLeft(), true);
}

} // namespace official_bodies_detail

namespace AI {

namespace obd = official_bodies_detail;

void FIGURES_installHooks() {
    OFFICIALS_setBodyHooks(&obd::kHooks);
}

void FIGURES_beginStep(float stepTicks, bool referee, bool linesmen) {
    if (referee) obd::begin(FIGURE_REFEREE, stepTicks);
    if (linesmen) {
        obd::begin(FIGURE_LINESMAN_0, stepTicks);
        obd::begin(FIGURE_LINESMAN_1, stepTicks);
    }
}

Animation::PlayerController* FIGURES_controller(int figure) {
    return obd::at(figure);
}

void FIGURES_releaseAll() {
    for (int f = 0; f < FIGURE_COUNT; ++f)
        obd::destroy(f);
}

} // namespace AI
