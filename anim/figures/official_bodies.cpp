/*
 * Keeps a table with one animation controller slot per official figure and hands the match engine
 * a table of plain functions that work on it. The hooks look a figure up through one
 * bounds-checked accessor, so an unknown or uncreated figure gets a neutral answer. A step starts
 * with a closing update over the time left, and the updateLocomotion hook then runs the update
 * over the overshoot. The manager figure also has a bank and model of his own, loaded from files,
 * and his controller has to leave that bank's sequences before it is deleted.
 */
#include "anim/figures/official_bodies.h"

#include <new>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "gfx/core/ebo.h"
#include "platform/error.h"
#include "match/officials/official_body.h"
#include "platform/maths.h"
#include "system/data_paths.h"

#include <string>

namespace official_bodies_detail {

constexpr int kFigures = AI::FIGURE_COUNT;
// The players are characters 0-21; the officials follow them.
constexpr int kFirstCharacter = 22;
// Shared by the facing and the travel filter, set at creation and again by resetLocomotion, which
// undoes gains changed in between.
constexpr float kGain0 = 0.1f, kGain1 = 0.05f, kGain2 = -0.05f;

struct Body {
    Animation::PlayerController* controller;
    // The last place asked for, with its height set to 0, kept for the target hook to read back.
    Vector3 target;
};
Body g_bodies[kFigures];

// The touchline manager's own bank and model, while loaded.
struct ManagerBank {
    // Owned here and freed by unloadManagerBank. Non-null only once the bank has loaded
    // completely.
    Animation::SequenceBank* bank;
    // Also registered with the animation manager, so it has to be taken out there before it is
    // freed.
    void* model;
    // The single callback waiting for the end of a reaction. It fires once at most, and unloading
    // drops it unfired.
    void (*onEnd)();
};
ManagerBank g_manager;
constexpr const char* kManagerTag = "Animation::managerSequenceBank";
constexpr int kHighMemory = 0x100;
// Where a reaction's tag keeps its lead and camera word.
constexpr uint16_t kReactionTag = 37;
constexpr int kLeadOffset = 4;
constexpr int kCameraOffset = 8;

// Null means either an index outside the table or a figure without a body. Callers that get a
// controller back may therefore index g_bodies with the same figure.
Animation::PlayerController* at(int figure) {
    return figure >= 0 && figure < kFigures ? g_bodies[figure].controller : nullptr;
}

void destroy(int figure) {
    if (figure < 0 || figure >= kFigures) return;
    delete g_bodies[figure].controller;
    // Clears the target too, so a body created later in this slot starts from the origin. Deleting
    // a null controller does nothing, so destroying twice is harmless.
    g_bodies[figure] = {nullptr, {0.0f, 0.0f, 0.0f}};
}

bool create(int figure) {
    // Comes before the checks: a repeated create replaces the body, and one that fails for want of
    // a main bank still leaves the old body gone.
    destroy(figure);
    Animation::SequenceBank* bank = Animation::MainBank();
    if (figure < 0 || figure >= kFigures || !bank) return false;
    // Figure 0 becomes character 22, figure 2 character 24.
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

// Starts a fresh instance of the phase move group, seeded with the present relative travel, speed
// and phase and played with blend time 0, so the movement carries on from the same point. Does
// nothing while the controller has no phase group.
void playPhaseMoveGroup(int figure) {
    Animation::PlayerController* c = at(figure);
    if (!c || !c->PhaseMoveGroup()) return;
    Animation::SequenceInstanceRef h = Animation::MakeInstance<Animation::MoveGroupInstance>(
        c->PhaseMoveGroup(), c->GetTravelRelativeToFacing(), c->GetSpeed(), c->GetPhase());
    if (h) c->Play(h, c->GetFacing(), 0.0f);
}

bool playClip(int figure, const char* name, float facing, float rate, float blend) {
    Animation::PlayerController* c = at(figure);
    if (!c || !name) return false;
    // The manager's own bank answers first for him.
    const Animation::Sequence* s = nullptr;
    if (figure == AI::FIGURE_MANAGER && g_manager.bank) s = g_manager.bank->FindByName(name);
    if (!s && Animation::MainBank()) s = Animation::MainBank()->FindByName(name);
    // Only type code 1 may be cast to a clip. A name found in the manager's bank with another type
    // fails here, without a second search in the main bank.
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
    // The controller faces points, not angles, so the angle becomes a point 100 units away. Sine
    // goes to x and cosine to z, matching headings taken as atan2(dx, dz): 0 gives an offset of
    // (0, 100) and a quarter turn (100, 0).
    c->FacePoint(Vector3{p.x + 100.0f * MATH_sin(turns), p.y, p.z + 100.0f * MATH_cos(turns)});
}

// A member of the motion archive, else the file of that name (free with DATAFILE_free).
void* loadFile(const char* name, size_t* size, bool unpack) {
    const std::string member = std::string("data\\cmn\\be\\motion.big|") + name;
    if (void* data = DATAFILE_loadWithSize(kManagerTag, member.c_str(), kHighMemory, size, unpack))
        return data;
    return DATAFILE_loadWithSize(kManagerTag, name, kHighMemory, size, unpack);
}

void unloadManagerBank() {
    // Off the bank's sequences before they go.
    if (Animation::PlayerController* c = at(AI::FIGURE_MANAGER)) c->StartWalkMoveGroup(true);
    // A reaction cut short by the unload must not report its end later.
    g_manager.onEnd = nullptr;
    // Bank and model are checked separately because a failed load arrives here with the model
    // alone.
    if (g_manager.bank) {
        g_manager.bank->Destroy();
        delete g_manager.bank;
        g_manager.bank = nullptr;
    }
    if (g_manager.model) {
        if (Animation::AnimationManager* m = Animation::AnimationManager::Instance())
            m->RemoveEboObject(g_manager.model);
        QvglEbo::FreeObject(g_manager.model);
        g_manager.model = nullptr;
    }
}

bool loadManagerBank(const char* bankFile, const char* modelFile) {
    // Whatever was loaded before goes first, even if the new load then fails.
    unloadManagerBank();
    Animation::AnimationManager* manager = Animation::AnimationManager::Instance();
    if (!manager || !bankFile || !modelFile) return false;
    size_t size = 0;
    void* bytes = loadFile(modelFile, &size, false);
    void* model = bytes ? QvglEbo::LoadObject(bytes, size) : nullptr;
    DATAFILE_free(bytes);
    if (!model || !manager->AddEboObject(model)) {
        PRINT_printf("Animation - manager model \"%s\" missing or refused\n", modelFile);
        QvglEbo::FreeObject(model);
        return false;
    }
    // Recorded before the bank is tried, so that the unloadManagerBank call below can withdraw the
    // model if the bank fails.
    g_manager.model = model;
    bytes = loadFile(bankFile, &size, true);
    auto* bank = bytes ? new (std::nothrow) Animation::SequenceBank() : nullptr;
    if (bank) bank->Load(bytes, size, Animation::ContextBlock(), false);
    DATAFILE_free(bytes);
    if (!bank || !bank->IsLoaded()) {
        PRINT_printf("Animation - manager bank \"%s\" missing or refused\n", bankFile);
        // This bank is not in g_manager yet, so unloadManagerBank would not reach it.
        delete bank;
        unloadManagerBank();
        return false;
    }
    g_manager.bank = bank;
    return true;
}

// Searches in bank order, and the first sequence whose tag value equals the reaction wins. The tag
// pointer is written only on a match.
const Animation::Sequence* findReactionSequence(int reaction, const Animation::SequenceTag** tag) {
    Animation::SequenceBank* bank = g_manager.bank;
    if (!bank) return nullptr;
    for (int32_t i = 0; i < bank->Count(); ++i) {
        const Animation::Sequence* s = bank->Get(uint32_t(i));
        const Animation::SequenceTag* t = s ? s->FindTag(kReactionTag) : nullptr;
        if (t && t->value == reaction) {
            *tag = t;
            return s;
        }
    }
    return nullptr;
}

// Either output may be null, and both are left untouched when the reaction is not found.
bool findReaction(int reaction, float* lead, int32_t* cameraWord) {
    const Animation::SequenceTag* tag = nullptr;
    if (!findReactionSequence(reaction, &tag)) return false;
    if (lead) *lead = tag->F32(kLeadOffset);
    if (cameraWord) *cameraWord = tag->I32(kCameraOffset);
    return true;
}

Animation::SequenceInstanceRef reactionEnded(Animation::Controller*,
                                             const Animation::SequenceInstanceRef&,
                                             Animation::ChooseArgs*, int32_t) {
    if (void (*onEnd)() = g_manager.onEnd) {
        // Cleared before the call, so that a callback that starts another reaction keeps the one
        // it registers.
        g_manager.onEnd = nullptr;
        onEnd();
    }
    // An empty reference: no following sequence is chosen here.
    return Animation::SequenceInstanceRef();
}

bool playReaction(int reaction, float rate, float blend, void (*onEnd)()) {
    Animation::PlayerController* c = at(AI::FIGURE_MANAGER);
    const Animation::SequenceTag* tag = nullptr;
    const Animation::Sequence* s = c ? findReactionSequence(reaction, &tag) : nullptr;
    if (!s || s->TypeCode() != 1) return false;
    // Set only once a playable clip is found, so a failed call leaves an earlier callback waiting.
    // A successful one replaces it.
    g_manager.onEnd = onEnd;
    // The clip plays at the facing stored in its own summary, not at the body's present one.
    c->PlayClip(static_cast<const Animation::ClipSequence*>(s), s->GetSummaryFacing(), rate, 0.0f,
                blend, false, &reactionEnded);
    return true;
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
            // The at check comes first because it also proves the index valid for g_bodies.
            return at(f) ? g_bodies[f].target : Vector3{0.0f, 0.0f, 0.0f};
        },
    .updateLocomotion =
        [](int f) {
            if (Animation::PlayerController* c = at(f)) c->Update(c->Overshoot(), false);
        },
    .animate =
        [](int f, float dt) {
            if (Animation::PlayerController* c = at(f)) c->StepAndUpdate(dt);
        },
    .boneMatrix =
        [](int f, int bone, Matrix44* out) {
            Animation::PlayerController* c = at(f);
            // On failure the output matrix is left as it was.
            if (!c || bone < 0 || bone >= Animation::Controller::kBones) return false;
            *out = c->GetBoneMatrices()[bone];
            return true;
        },
    .loadManagerBank = &loadManagerBank,
    .unloadManagerBank = &unloadManagerBank,
    .findReaction = &findReaction,
    .playReaction = &playReaction,
};

void begin(int figure, float dt) {
    Animation::PlayerController* c = at(figure);
    if (!c) return;
    // BeginStep has to come first, since TimeLeft is read for the step it starts.
    c->BeginStep(dt);
    c->Update(c->TimeLeft(), true);
}

} // namespace official_bodies_detail

namespace AI {

namespace obd = official_bodies_detail;

void FIGURES_installHooks() {
    OFFICIALS_setBodyHooks(&obd::kHooks);
}

// The manager is not started here; his body advances through the hooks, such as animate.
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
    // Has to run while the manager's controller still exists, so that it can be moved to the walk
    // group before his bank is deleted.
    obd::unloadManagerBank();
    for (int f = 0; f < FIGURE_COUNT; ++f)
        obd::destroy(f);
}

} // namespace AI
