// Running with the ball at the feet: the playback instance a player's controller runs while he
// dribbles. On its own transition node it alternates between a driven move group, steered behind
// the ball's line and sped toward the wanted speed, and a touch clip timed so that the foot meets
// the ball at the clip's contact frame; at the contact it plays the ball to a planned point ahead.
// The touch clips are found in tables built once from the bank.
#pragma once
#include "anim/bank/contact_record.h"
#include "anim/instances/sequence_instance.h"

namespace AI {
struct MatchPlayer;
}

namespace Animation {

class MoveGroupSequence;
class PlayerController;

// A touch the dribbler can play: its contact summary, the direction of the touch relative to the
// facing, the clip's speed and the speed he runs on at after it, and the clip to play.
struct DribbleTouchRecord {
    ContactRecord contact;
    float direction;
    float speed;
    float followOnSpeed;
    const Sequence* chosen;
};

// The plain touches of the bank (lookup row 1, column 14, flag bit 0x1).
class DribbleTouchCatalogue {
  public:
    static constexpr int kCapacity = 64;
    // False, and nothing added, when the catalogue is full.
    bool Add(const DribbleTouchRecord& record);
    void Clear() { count_ = 0; }
    int Count() const { return count_; }
    const DribbleTouchRecord& Entry(int i) const { return entries_[i]; }

  private:
    DribbleTouchRecord entries_[kCapacity] = {};
    int count_ = 0;
};

// The named touches: jog-to-sprint transitions, turns, take-downs of a high ball.
struct DribbleTurnRecords {
    DribbleTouchRecord transitionStar, transitionGood, transitionBad;
    DribbleTouchRecord turn45L, turn45R, turn45LFar, turn45RFar, turn45LStretch, turn45RStretch;
    DribbleTouchRecord turn180Good, turn180Bad;
    DribbleTouchRecord footTrap7, closeTrap7, footTrap3, closeTrap3;
};

// Results of building the tables.
enum DribbleTablesResult : int {
    DRIBBLE_TABLES_OK = 0,
    DRIBBLE_TABLES_NO_BANK = 1,
    // The bank has more touches than a table holds: the first ones were kept, the rest refused.
    DRIBBLE_TABLES_FULL = 2,
};

// Builds every table from the bank; how many touches were refused for want of room.
int LoadDribbleTables(SequenceBank* bank);
int DribbleTablesRefused();
const DribbleTouchCatalogue& DribbleCatalogue();
const DribbleTurnRecords& DribbleTurns();
// A touch of the catalogue from a clip: false (nothing made) for a clip without a contact
// direction or faster than 8.
bool BuildDribbleTouchRecord(const Sequence* clip, DribbleTouchRecord* out);
// A named touch from one name, or a right-leg and a left-leg name.
void InitDribbleTurnRecord(SequenceBank* bank, const char* name, const char* leftName,
                           DribbleTouchRecord* out);
uint32_t DribbleVariantKey(uint32_t flags, float speed, float direction);
// The touch of the variant index for the key, its variant best fitting the phase; null when the
// key is absent.
const Sequence* FindDribbleVariant(uint32_t flags, float speed, float direction, float phase);
// Whether a touch with these sequence flags suits a ball on that side (positive: one side,
// negative: the other, 0: a touch that favours neither).
bool SequenceFitsSide(uint32_t flags, float side);
// Among the touches of the key: the first, replaced by one played with the leg asked for or, while
// the kept one's leg differs, by one that suits the side; its variant for phase 0.
const Sequence* FindDribbleVariantBySide(uint32_t flags, float speed, float direction, int leg,
                                         float side);

// What the dribble asks of the player states above it; until they install theirs, the dribbler
// controls every touch, no pre-kick events are posted, no controller is known and no kick is
// requested.
struct DribbleHooks {
    bool (*controlsTouch)(const AI::MatchPlayer* player);
    void (*postPreKickEvents)(AI::MatchPlayer* player);
    PlayerController* (*controllerOf)(const AI::MatchPlayer* player);
    bool (*hasKickRequest)(const AI::MatchPlayer* player);
};
void ANIM_setDribbleHooks(const DribbleHooks* hooks);

class DribbleInstance final : public SequenceInstance {
  public:
    using BallPlayed = void (*)(DribbleInstance* dribble, AI::MatchPlayer* player,
                                const Vector3& target, float direction, int ticks,
                                const SequenceInstanceRef& touch);
    using TouchChosen = void (*)(DribbleInstance* dribble, AI::MatchPlayer* player,
                                 int ticksToContact, const SequenceInstanceRef& touch);

    DribbleInstance(float desiredSpeed, float speed, float phase, BallPlayed ballPlayed,
                    TouchChosen touchChosen, AI::MatchPlayer* player, SequenceBank* bank,
                    int32_t character);
    ~DribbleInstance() override;

    void Reset(float desiredSpeed, float speed, float phase);
    bool ChooseMoveGroup();
    void RestartMoveGroup();
    void SetDesiredSpeed(float speed, bool sprint);
    void SetDesiredDirection(float turns);
    void SetTurnStyle(int style) { turnStyle_ = style; }
    void SetTrapStyle(int style) { trapStyle_ = style; }
    void SetShielding(bool on, AI::MatchPlayer* opponent);
    bool GetReachPrediction(int* ticks, Vector3* point, int* ticks2, Vector3* point2) const;
    SequenceInstanceRef GetCurrent() const;
    void LoadNextContact(const Sequence* sequence);
    bool CanStartAction() const;
    const DribbleTouchRecord* FindTouch(float speed, float direction, uint32_t flags) const;
    // A take-down of a high ball at that speed toward that direction; null when none fits.
    const DribbleTouchRecord* ChooseTrapTouch(float speed, float direction);
    bool TouchFits(const DribbleTouchRecord& record, float* ballHeight) const;
    // Distance covered in t ticks while the speed moves toward v; true while it still changes.
    bool DistanceAfter(float t, float v, float* distance, float* endSpeed) const;
    void ScanReach();

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override;
    float TravelDirection() const override;
    float Phase() const override;
    float Time() const override;
    bool SequenceId(uint32_t* out) const override;
    int32_t PlayClass() const override { return 6; }
    int32_t Kind() const override { return KIND_DRIBBLE; }
    void SetPosition(const Vector3& v) override;
    void SetFacing(float f) override { facing_ = f; }
    bool UsesBank(const SequenceBank* bank) const override;

    float DesiredDirection() const { return desiredDirection_; }
    float DesiredSpeed() const { return desiredSpeed_; }
    float CurrentSpeed() const { return speed_; }
    int Touches() const { return touches_; }
    // Advances since the last touch began (since the dribble began before its first touch).
    int TicksSinceTouchStarted() const { return tickCount_ - touchStartTick_; }
    bool Replanning() const { return replan_; }
    bool Shielding() const { return shielding_; }
    const MoveGroupSequence* MoveGroup() const { return group_; }
    const Vector3& BallTarget() const { return ballTarget_; }

  private:
    void StepLocomotion();
    bool ChooseTouch(float relative, int octant, int desiredClass);
    void StartTouch();
    void EndTouch();
    void PlayBall();
    void PlayOnGround(const Vector3& ball);
    void PlanTouch(const Vector3& ball);
    void HoldBehindBall(float facingTarget);
    SequenceInstanceRef MakeLocomotion(float offset);
    float FacingTarget() const;

    SequenceInstanceRef node_;
    const MoveGroupSequence* group_ = nullptr;
    SequenceInstanceRef touch_;
    SequenceInstanceRef locomotion_;
    BallPlayed ballPlayed_;
    TouchChosen touchChosen_;
    DribbleTouchRecord nextContact_ = {};
    DribbleTouchRecord trap_ = {}; // the take-down chosen, with its variant for the direction
    AI::MatchPlayer* player_;
    AI::MatchPlayer* opponent_ = nullptr;
    float wantedSpeed_ = 0.0f;
    int32_t speedClass_ = 0;
    float acceleration_ = 0.4f;
    float speed_ = 0.0f;
    int32_t tickCount_ = 0;
    int32_t touchStartTick_ = 0;
    float phase_ = 0.0f;
    Vector3 ballTarget_ = {0.0f, 0.0f, 0.0f};
    int32_t ballTicks_ = 0;
    int32_t ticksToReach_ = -1;
    int32_t touchReachTicks_ = -1;
    Vector3 reachPoint_ = {0.0f, 0.0f, 0.0f};
    Vector3 touchReachPoint_ = {0.0f, 0.0f, 0.0f};
    int32_t touches_ = 0;
    int32_t coolDown_ = 0;
    int32_t steerCount_ = 0;
    int32_t noActionUntil_ = 0;
    float contactCountdown_ = 0.0f;
    float smoothedSpeed_ = 0.0f;
    float headingOffset_ = 0.0f;
    float desiredDirection_ = 0.5f;
    float desiredSpeed_ = 0.0f;
    bool sprint_ = false;
    bool shielding_ = false;
    int32_t shieldingTicks_ = 0;
    int32_t turnStyle_ = 2;
    int32_t trapStyle_ = 2;
    int32_t accelerationClass_ = 0;
    float touchDirection_ = 0.0f;
    int32_t touchOctant_ = 0;
    bool playInPlace_ = false;
    const DribbleTouchRecord* chosen_ = nullptr;
    const DribbleTouchRecord* previous_ = nullptr;
    bool replan_ = true;
    SequenceBank* bank_;
    int32_t character_;
    bool nextContactLoaded_ = false;
};

} // namespace Animation
