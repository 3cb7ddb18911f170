// The default animations as a match plays them, measured on the shown pose: a runner's hips,
// knees, shoulders and elbows swing through a run's ranges at the stride rate his speed gives,
// his planted feet hold their place on the grass and he faces his run; a kick brings the foot to
// the ball at the contact frame, mirrored too; a fall lays the body on the ground and a dive
// takes the keeper's hands to the ball while the body the match measures contacts on stays
// upright; and no clip of the bank shows the stiff bind pose.
#include "anim/bank/bank_stream.h"
#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/character_skeleton.h"
#include "anim/tests/default_anim_data.h"
#include "platform/maths.h"
#include "tools/lib/limb_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Animation;

namespace {

constexpr float kRadToDeg = 57.2957795f;
constexpr float kBallRadius = 6.75f;
constexpr float kUnitsPerCm = 1.0f / 1.905f; // pitch units are 1/48 yard

Vector3 at(const Matrix44* m, int bone) {
    return {m[bone].m[3][0], m[bone].m[3][1], m[bone].m[3][2]};
}
Vector3 sub(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot3(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float len3(Vector3 a) {
    return std::sqrt(dot3(a, a));
}
// The angle between two directions, degrees.
float between(Vector3 a, Vector3 b) {
    const float c = dot3(a, b) / (len3(a) * len3(b));
    return std::acos(c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c) * kRadToDeg;
}
// A limb's swing: its angle from the trunk's down direction, forward positive (degrees).
float swingOf(Vector3 limb, Vector3 down, Vector3 forward) {
    const float a = between(limb, down);
    return dot3(limb, forward) >= 0.0f ? a : -a;
}
float range(const std::vector<float>& v) {
    float lo = v[0], hi = v[0];
    for (float x : v)
        lo = std::fmin(lo, x), hi = std::fmax(hi, x);
    return hi - lo;
}
// The lag (steps) at which the signal best repeats itself, within [lo, hi].
int repeatLag(const std::vector<float>& v, int lo, int hi) {
    float mean = 0.0f;
    for (float x : v)
        mean += x;
    mean /= float(v.size());
    int best = lo;
    float bestScore = -1e30f;
    for (int lag = lo; lag <= hi; ++lag) {
        float s = 0.0f;
        for (size_t i = 0; i + size_t(lag) < v.size(); ++i)
            s += (v[i] - mean) * (v[i + size_t(lag)] - mean);
        s /= float(v.size() - size_t(lag));
        if (s > bestScore) bestScore = s, best = lag;
    }
    return best;
}

float correlation(const std::vector<float>& a, const std::vector<float>& b) {
    float ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ma += a[i] / float(a.size()), mb += b[i] / float(b.size());
    float ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0f;
}

class LimbMotion : public ::testing::Test {
  protected:
    // The data set's animations are made once for the suite.
    static void SetUpTestSuite() {
        data_ = new anim_data::DefaultAnimations;
        started_ = data_->Start();
    }
    static void TearDownTestSuite() {
        data_->Stop();
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started_) << "the default animations could not start"; }

    static void Step(PlayerController* p) {
        p->BeginStep(1.0f);
        p->Update(p->TimeLeft(), true);
        p->Update(p->Overshoot(), false);
    }

    static const ClipSequence* Clip(const char* name) {
        const Sequence* s = MainBank()->FindByName(name);
        return s && s->TypeCode() == BankStream::TYPE_CLIP ? static_cast<const ClipSequence*>(s)
                                                           : nullptr;
    }

    static anim_data::DefaultAnimations* data_;
    static bool started_;
};
anim_data::DefaultAnimations* LimbMotion::data_ = nullptr;
bool LimbMotion::started_ = false;

// A run at each gait's own speed: the joints' ranges over the stride and the stride's period.
TEST_F(LimbMotion, ARunnersJointsSwingThroughARunsRangesAtTheStrideRateOfHisSpeed) {
    struct Case {
        float speed;
        int period; // frames of one stride (two steps) of the gait cycle at that speed
        float hip, knee, shoulder, elbowMean;
    };
    // The least ranges (degrees) a run of that pace shows.
    const Case cases[] = {{5.0f, 24, 40.0f, 55.0f, 35.0f, 45.0f},
                          {8.0f, 20, 55.0f, 70.0f, 55.0f, 60.0f},
                          {9.0f, 18, 60.0f, 75.0f, 60.0f, 60.0f}};
    for (const Case& c : cases)
        for (const float heading : {0.0f, 0.3f}) {
            SCOPED_TRACE(testing::Message() << "speed " << c.speed << " heading " << heading);
            PlayerController p(0, MainBank());
            p.FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
            p.TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
            p.SetFacing(heading);
            p.SetTargetPosition({MATH_sin(heading) * 1e6f, 0.0f, MATH_cos(heading) * 1e6f}, 0);
            p.SetDesiredSpeed(c.speed);
            for (int i = 0; i < 80; ++i)
                Step(&p);
            std::vector<float> hip[2], knee[2], shoulder[2], elbow[2];
            for (int i = 0; i < 4 * c.period; ++i) {
                Step(&p);
                const Matrix44* m = p.GetShownBoneMatrices();
                // The trunk's own frame: down from the chest to the pelvis, forward across.
                const Vector3 down = sub(at(m, BONE_PELVIS), at(m, BONE_NECK));
                const Vector3 forward = {MATH_sin(heading), 0.0f, MATH_cos(heading)};
                for (int s = 0; s < 2; ++s) {
                    const int hipB = s ? BONE_R_HIP : BONE_L_HIP,
                              kneeB = s ? BONE_R_KNEE : BONE_L_KNEE;
                    const int ankle = s ? BONE_R_ANKLE : BONE_L_ANKLE;
                    const int sh = s ? BONE_R_SHOULDER : BONE_L_SHOULDER,
                              el = s ? BONE_R_ELBOW : BONE_L_ELBOW;
                    const int hand = s ? BONE_R_HAND : BONE_L_HAND;
                    const Vector3 thigh = sub(at(m, kneeB), at(m, hipB));
                    const Vector3 shin = sub(at(m, ankle), at(m, kneeB));
                    const Vector3 upper = sub(at(m, el), at(m, sh));
                    const Vector3 fore = sub(at(m, hand), at(m, el));
                    hip[s].push_back(swingOf(thigh, down, forward));
                    knee[s].push_back(between(thigh, shin));
                    shoulder[s].push_back(swingOf(upper, down, forward));
                    elbow[s].push_back(between(upper, fore));
                }
            }
            for (int s = 0; s < 2; ++s) {
                EXPECT_GE(range(hip[s]), c.hip) << "hip, side " << s;
                EXPECT_GE(range(knee[s]), c.knee) << "knee, side " << s;
                EXPECT_GE(range(shoulder[s]), c.shoulder) << "shoulder, side " << s;
                EXPECT_GE(range(elbow[s]), 10.0f) << "elbow, side " << s;
                float mean = 0.0f;
                for (float e : elbow[s])
                    mean += e / float(elbow[s].size());
                EXPECT_GE(mean, c.elbowMean) << "the runner's elbows are bent";
                // Each joint repeats once a stride: at the gait cycle's period, within a frame.
                for (const std::vector<float>* v : {&hip[s], &knee[s], &shoulder[s]})
                    EXPECT_NEAR(repeatLag(*v, c.period / 2 + 2, c.period * 3 / 2), c.period, 1);
            }
            // The legs go against each other and each arm against its own leg.
            EXPECT_LT(correlation(hip[0], hip[1]), -0.5f);
            EXPECT_LT(correlation(hip[0], shoulder[0]), -0.5f);
        }
}

// A planted foot stays where it was put while the body runs on over it: over runs at the gaits'
// speeds and between them (where the cycle blends two gaits), no more than a few (5)
// centimetres a step.
TEST_F(LimbMotion, APlantedFootHoldsItsPlaceWhileTheRunnerPassesOverIt) {
    for (const float speed : {2.0f, 3.5f, 5.0f, 6.5f, 8.0f, 9.0f}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        PlayerController p(0, MainBank());
        p.FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
        p.TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
        p.SetFacing(0.2f);
        p.SetTargetPosition({MATH_sin(0.2f) * 1e6f, 0.0f, MATH_cos(0.2f) * 1e6f}, 0);
        p.SetDesiredSpeed(speed);
        for (int i = 0; i < 90; ++i)
            Step(&p);
        float worst = 0.0f;
        int stances = 0;
        for (int s = 0; s < 2; ++s) {
            const int ball = s ? BONE_R_BALL : BONE_L_BALL;
            bool down = false;
            Vector3 first{};
            float slip = 0.0f;
            for (int i = 0; i < 120; ++i) {
                Step(&p);
                const Vector3 foot = at(p.GetShownBoneMatrices(), ball);
                // The ball of the foot on the grass (its bind height is 1).
                if (foot.y < 1.6f) {
                    if (!down) first = foot, slip = 0.0f, ++stances;
                    const Vector3 d = sub(foot, first);
                    slip = std::fmax(slip, std::sqrt(d.x * d.x + d.z * d.z));
                    down = true;
                } else {
                    if (down) worst = std::fmax(worst, slip);
                    down = false;
                }
            }
        }
        EXPECT_GE(stances, 4) << "the feet come down";
        EXPECT_LE(worst, 5.0f * kUnitsPerCm);
    }
}

// The figure faces the way his state says: running, where he runs; turned on the spot, where he
// was turned. The chest's forward and the feet point along the facing.
TEST_F(LimbMotion, AFigureFacesWhereHisStateSaysHeFaces) {
    for (const float heading : {0.0f, 0.25f, -0.4f}) {
        for (const float speed : {0.0f, 7.0f}) {
            SCOPED_TRACE(testing::Message() << "heading " << heading << " speed " << speed);
            PlayerController p(0, MainBank());
            p.SetFacing(heading);
            if (speed > 0.0f)
                p.SetTargetPosition({MATH_sin(heading) * 1e6f, 0.0f, MATH_cos(heading) * 1e6f}, 0);
            else
                p.SetTargetPosition(p.GetPosition(), 1);
            p.SetDesiredSpeed(speed);
            for (int i = 0; i < 60; ++i)
                Step(&p);
            const Matrix44* m = p.GetShownBoneMatrices();
            // Across the shoulders from the -x side to the +x side, turned a quarter forward.
            // The body's +x side lies a quarter turn round from its facing.
            const Vector3 across = sub(at(m, BONE_L_SHOULDER), at(m, BONE_R_SHOULDER));
            const float chest = MATH_atan2(-across.z, across.x);
            const float wanted = p.GetFacing();
            float off = chest - wanted;
            off -= std::floor(off + 0.5f);
            EXPECT_NEAR(off, 0.0f, 0.03f) << "the chest faces his facing";
            EXPECT_NEAR(std::remainder(wanted - heading, 1.0f), 0.0f, 0.02f);
            for (const int ankle : {BONE_L_ANKLE, BONE_R_ANKLE}) {
                const Vector3 foot = sub(at(m, ankle + 1), at(m, ankle));
                const float toe = MATH_atan2(foot.x, foot.z);
                float d = toe - wanted;
                d -= std::floor(d + 0.5f);
                EXPECT_NEAR(d, 0.0f, 0.08f) << "the foot points his way";
            }
        }
    }
}

// Every kick, pass, shot, volley and touch of the bank that plays a ball off the foot brings the
// foot to the ball at its contact frame, played plain and mirrored.
TEST_F(LimbMotion, AKickMeetsTheBallWithTheFootAtTheContactFrame) {
    std::vector<Tools::ActionRule> rules;
    std::string error;
    ASSERT_TRUE(
        Tools::loadActionRules(PITCHSIDE_SOURCE_DIR "/data/anim/actions.txt", &rules, &error))
        << error;
    int kicks = 0;
    const SequenceBank* bank = MainBank();
    for (int32_t i = 0; i < bank->Count(); ++i) {
        const Sequence* s = bank->Get(uint32_t(i));
        if (s->TypeCode() != BankStream::TYPE_CLIP || !s->Name()) continue;
        const auto* clip = static_cast<const ClipSequence*>(s);
        const SequenceTag* tag = nullptr;
        if (!clip->GetContactFrameTag(&tag)) continue;
        const Tools::ActionRule* rule = Tools::findActionRule(rules, s->Name());
        const bool kick =
            rule && rule->action == "kick" &&
            std::find(rule->options.begin(), rule->options.end(), "start") == rule->options.end();
        if (!kick || ContactTagHeight(tag) > 12.0f) continue;
        ++kicks;
        for (const bool mirror : {false, true}) {
            SCOPED_TRACE(testing::Message() << s->Name() << (mirror ? " mirrored" : ""));
            Controller c(3);
            c.SetFacing(0.1f);
            c.Play(MakeInstance<ClipInstance>(clip, 1.0f, 0.0f, mirror), 0.1f, 0.0f);
            for (int f = 0; f < tag->Frame(); ++f)
                c.StepAndUpdate(1.0f);
            const float heading =
                c.GetFacing() + (mirror ? -1.0f : 1.0f) * ContactTagDirection(tag);
            const float d = ContactTagDistance(tag);
            const Vector3 root = c.GetPosition();
            const Vector3 ball = {root.x + d * MATH_sin(heading),
                                  ContactTagHeight(tag) + kBallRadius,
                                  root.z + d * MATH_cos(heading)};
            const Matrix44* m = c.GetShownBoneMatrices();
            const float foot =
                std::fmin(len3(sub(at(m, BONE_L_BALL), ball)), len3(sub(at(m, BONE_R_BALL), ball)));
            EXPECT_LE(foot, 15.0f * kUnitsPerCm) << "at frame " << tag->Frame();
        }
    }
    EXPECT_GE(kicks, 20) << "the bank's kicks are found";
}

// A fall lays the shown body on the grass and a dive takes the keeper's hands to the ball at his
// save's contact, while the body the match measures contacts on stays upright over the root.
TEST_F(LimbMotion, TheWholeBodyGoesDownToTheGroundWhileTheMatchBodyStaysUpright) {
    {
        const ClipSequence* fall = Clip("TACKLED_FALL_FWD");
        ASSERT_NE(fall, nullptr);
        Controller c(3);
        c.Play(MakeInstance<ClipInstance>(fall, 1.0f, 0.0f, false), 0.0f, 0.0f);
        for (int f = 0; f < 22; ++f)
            c.StepAndUpdate(1.0f);
        EXPECT_LT(at(c.GetShownBoneMatrices(), BONE_PELVIS).y, 16.0f) << "lying on the ground";
        EXPECT_LT(at(c.GetShownBoneMatrices(), BONE_HEAD).y, 20.0f);
        EXPECT_NEAR(at(c.GetBoneMatrices(), BONE_HEAD).y, kEyeHeight, 1e-3f)
            << "the match's body keeps its place";
    }
    // Saves to either side, low and high, diving and standing: the hands at the ball at the
    // contact frame; a dive ends on its side on the ground, a standing save on his feet.
    const struct {
        const char* name;
        bool lies;
    } saves[] = {{"KEEPER_SAVE_10L_1", true},
                 {"KEEPER_SAVE_12R_1", true},
                 {"KEEPER_DEFLECT_9L_1", true},
                 {"KEEPER_SAVE_50L_1", false},
                 {"KEEPER_SAVE_3R_1", false}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.name);
        const ClipSequence* save = Clip(s.name);
        ASSERT_NE(save, nullptr);
        const SequenceTag* tag = save->FindTag(25);
        ASSERT_NE(tag, nullptr);
        Controller c(3);
        c.Play(MakeInstance<ClipInstance>(save, 1.0f, 0.0f, false), 0.0f, 0.0f);
        // The ball where the save's contact puts it, from where he stood as it began.
        const float heading = tag->F32(4), d = float(tag->U16(8)), h = float(tag->U16(10));
        const Vector3 ball = {d * MATH_sin(heading), h + kBallRadius, d * MATH_cos(heading)};
        for (int f = 0; f < tag->Frame(); ++f)
            c.StepAndUpdate(1.0f);
        const Matrix44* m = c.GetShownBoneMatrices();
        const float hands =
            std::fmin(len3(sub(at(m, BONE_L_HAND), ball)), len3(sub(at(m, BONE_R_HAND), ball)));
        EXPECT_LE(hands, 12.0f) << "the hands at the ball";
        for (float f = float(tag->Frame()); f < save->Duration() - 1.0f; f += 1.0f)
            c.StepAndUpdate(1.0f);
        m = c.GetShownBoneMatrices();
        if (s.lies)
            EXPECT_LT(at(m, BONE_PELVIS).y, 16.0f) << "lying at the end";
        else
            EXPECT_GT(at(m, BONE_HEAD).y, 70.0f) << "on his feet at the end";
        EXPECT_NEAR(at(c.GetBoneMatrices(), BONE_HEAD).y, kEyeHeight, 1e-3f);
    }
}

// No clip of the bank shows the stiff bind pose (straight arms and legs, hanging plumb): every
// one of them bends the body somewhere at its start, middle and end.
TEST_F(LimbMotion, NoClipShowsTheBindPose) {
    const SequenceBank* bank = MainBank();
    int clips = 0;
    for (int32_t i = 0; i < bank->Count(); ++i) {
        const Sequence* s = bank->Get(uint32_t(i));
        if (s->TypeCode() != BankStream::TYPE_CLIP) continue;
        const auto* clip = static_cast<const ClipSequence*>(s);
        ++clips;
        for (const float f :
             {0.0f, 0.5f * clip->Duration(), std::fmax(0.0f, clip->Duration() - 1.0f)}) {
            Controller c(3);
            c.Play(MakeInstance<ClipInstance>(clip, 1.0f, f, false), 0.0f, 0.0f);
            const Matrix44* m = c.GetShownBoneMatrices();
            const float elbow = between(sub(at(m, BONE_L_ELBOW), at(m, BONE_L_SHOULDER)),
                                        sub(at(m, BONE_L_HAND), at(m, BONE_L_ELBOW)));
            const float knee = between(sub(at(m, BONE_R_KNEE), at(m, BONE_R_HIP)),
                                       sub(at(m, BONE_R_ANKLE), at(m, BONE_R_KNEE)));
            const float arm = between(sub(at(m, BONE_R_ELBOW), at(m, BONE_R_SHOULDER)),
                                      sub(at(m, BONE_PELVIS), at(m, BONE_NECK)));
            EXPECT_GT(elbow + knee + arm, 6.0f) << s->Name() << " at frame " << f;
        }
    }
    EXPECT_GT(clips, 1000);
}

} // namespace
