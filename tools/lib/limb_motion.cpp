#include "tools/lib/limb_motion.h"

#include "anim/bank/bank_stream.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace limb_motion_detail {

using Tools::BodyTurns;
using Tools::LimbAction;
using Tools::LimbCue;

constexpr float kPi = 3.14159265f;
constexpr float kTopSpeed = 9.0f;
// Bones of the body.
constexpr int kSpine = 2, kChest = 3, kNeck = 4;
constexpr int kLeftShoulder = 7, kLeftElbow = 9, kRightShoulder = 13, kRightElbow = 15;
constexpr int kLeftKnee = 18, kLeftAnkle = 19, kRightKnee = 22, kRightAnkle = 23;

// Frames of one stride cycle at a speed, from the default gait cycles (walk 32 frames at 2,
// jog 24 at 5, run 20 at 8, sprint 18 at 9).
float stridePeriod(float speed) {
    static const float kSpeeds[4] = {2.0f, 5.0f, 8.0f, 9.0f};
    static const float kFrames[4] = {32.0f, 24.0f, 20.0f, 18.0f};
    if (speed <= kSpeeds[0]) return kFrames[0];
    for (int i = 1; i < 4; ++i)
        if (speed <= kSpeeds[i]) {
            const float u = (speed - kSpeeds[i - 1]) / (kSpeeds[i] - kSpeeds[i - 1]);
            return kFrames[i - 1] + u * (kFrames[i] - kFrames[i - 1]);
        }
    return kFrames[3];
}

bool has(const std::string& name, const char* part) {
    return name.find(part) != std::string::npos;
}

float clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// A smooth rise and fall about `centre`, 1 there.
float bump(float t, float centre, float width) {
    const float u = (t - centre) / width;
    return std::exp(-u * u);
}

// 0 at the ends of the clip, 1 between ramps of `ramp` of its length.
float held(float t, float length, float ramp) {
    const float r = ramp * length;
    if (r <= 0.0f) return 1.0f;
    return clamp01(t / r) * clamp01((length - t) / r);
}

// The source frame of clip frame `frame` in the clip's segment that plays the source.
float sourceFrame(const Tools::BankSegment& s, float frame) {
    return float(s.firstSource) + (frame - float(s.start)) * s.rate;
}

uint16_t tagHeight(const Tools::BankTag& tag) {
    // Contact frame tag fields: f32 direction, u16 distance, u16 height.
    return tag.fields.size() >= 8 ? uint16_t(tag.fields[6] | tag.fields[7] << 8) : 0;
}

// What a clip that plays the source makes of it.
LimbCue cueFromClip(const Animation::MotionCurve& m, const Tools::BankSequence& clip,
                    const Tools::BankSegment& segment, bool gaitMember) {
    LimbCue cue;
    const float speed = std::fabs(m.speed);
    cue.strength = clamp01(speed / kTopSpeed);
    cue.moveDirection = m.direction;
    cue.period = gaitMember ? m.length : stridePeriod(speed);
    const std::string& name = clip.name;
    for (const Tools::BankTag& tag : clip.tags) {
        if (tag.code != Animation::BankStream::TAG_CONTACT_FRAME) continue;
        const uint16_t height = tagHeight(tag);
        // Feet below the knee; heads above the shoulders; the chest and thighs cushion.
        if (height < 30 || height >= 70) {
            cue.action = height < 30 ? LimbAction::Kick : LimbAction::Header;
            cue.contact = sourceFrame(segment, float(tag.value));
            // Dribbling touches and traps only nudge the ball along.
            if (has(name, "TOUCH") || has(name, "TRAP") || has(name, "DRIBBLE")) cue.swing = 0.35f;
            return cue;
        }
    }
    const bool keeper = name.rfind("KEEPER", 0) == 0 || name.rfind("GOALIE", 0) == 0;
    if (has(name, "THROW") && !keeper) {
        cue.action = LimbAction::Throw;
    } else if (has(name, "TACKLE") || has(name, "SLIDE")) {
        cue.action = LimbAction::Tackle;
    } else if (keeper && (has(name, "SAVE") || has(name, "DEFLECT") || has(name, "DIVE") ||
                          has(name, "NOCHANCE") || has(name, "PARRY"))) {
        cue.action = LimbAction::KeeperSave;
        // Saves are named for their side; a centre one goes with the travel.
        const size_t last = name.find_last_of("LRC");
        const char sideLetter = last == std::string::npos ? 'C' : name[last];
        cue.side = sideLetter == 'L'   ? 1.0f
                   : sideLetter == 'R' ? -1.0f
                                       : (m.direction < 0.0f ? 1.0f : -1.0f);
    } else if (keeper) {
        cue.action = LimbAction::KeeperReady;
    } else if (speed > 0.5f || std::fabs(m.turn) > 1e-4f) {
        cue.action = LimbAction::Stride;
        // Turning on the spot steps gently.
        if (speed <= 0.5f) cue.strength = 0.2f;
    }
    return cue;
}

void side(BodyTurns& b, int left, int right, Tools::BoneTurn l, Tools::BoneTurn r) {
    b[size_t(left)].swing += l.swing;
    b[size_t(left)].spread += l.spread;
    // The right side spreads outward toward -x.
    b[size_t(right)].swing += r.swing;
    b[size_t(right)].spread -= r.spread;
}

// A stride at phase p (turns): each shin swings about its knee, the arms swing against the
// legs, the elbows bend and the trunk leans into the speed. A downward limb swings forward with
// a negative turn; the trunk leans forward with a positive one.
void addStride(BodyTurns& b, float p, float a, float direction, float weight) {
    const float s = std::sin(2.0f * kPi * p);
    // Travel sideways spreads the legs instead of swinging them; backwards leans back.
    const float along = std::cos(2.0f * kPi * direction);
    const float across = std::fabs(std::sin(2.0f * kPi * direction));
    const float w = weight;
    const float knee = (0.2f + 0.9f * a) * w;
    side(b, kLeftKnee, kRightKnee,
         {knee * (0.3f + s) * std::fabs(along), knee * across * (s > 0 ? s : 0)},
         {knee * (0.3f - s) * std::fabs(along), knee * across * (s < 0 ? -s : 0)});
    const float ankle = 0.3f * a * w * std::cos(2.0f * kPi * p);
    side(b, kLeftAnkle, kRightAnkle, {ankle, 0.0f}, {-ankle, 0.0f});
    const float arm = (0.15f + 0.75f * a) * w * along;
    side(b, kLeftShoulder, kRightShoulder, {-arm * s, 0.12f * w}, {arm * s, 0.12f * w});
    const float elbow = -(0.25f + 1.1f * a) * w;
    side(b, kLeftElbow, kRightElbow, {elbow, 0.0f}, {elbow, 0.0f});
    b[kSpine].swing += (along >= 0.0f ? 0.3f * a : -0.1f) * w;
    b[kNeck].swing -= 0.15f * a * w;
    b[kChest].spread += 0.06f * a * w * s;
}

void addStand(BodyTurns& b, float t, float length) {
    const float breath = 0.02f * std::sin(2.0f * kPi * t / (length > 1.0f ? length : 1.0f));
    side(b, kLeftShoulder, kRightShoulder, {0.0f, 0.08f}, {0.0f, 0.08f});
    side(b, kLeftElbow, kRightElbow, {-0.12f, 0.0f}, {-0.12f, 0.0f});
    b[kChest].swing += breath;
}

} // namespace limb_motion_detail

namespace Tools {

using namespace limb_motion_detail;

std::vector<LimbCue> limbCues(const std::vector<Animation::MotionCurve>& motions,
                              const BankDesc& bank) {
    // Sources of the clips that gait cycles loop.
    std::set<std::string> gaitSources;
    for (const BankSequence& s : bank.sequences)
        if (s.type == Animation::BankStream::TYPE_GAIT_CYCLE)
            for (const BankGaitEntry& e : s.gaitEntries)
                if (e.clip < bank.sequences.size())
                    for (const BankSegment& g : bank.sequences[e.clip].segments)
                        gaitSources.insert(g.source);
    // The first clip that plays each source.
    std::map<std::string, std::pair<const BankSequence*, const BankSegment*>> players;
    for (const BankSequence& s : bank.sequences)
        if (s.type == Animation::BankStream::TYPE_CLIP)
            for (const BankSegment& g : s.segments)
                players.emplace(g.source, std::make_pair(&s, &g));
    std::vector<LimbCue> cues;
    cues.reserve(motions.size());
    for (const Animation::MotionCurve& m : motions) {
        const std::string name(m.name, strnlen(m.name, sizeof m.name));
        const auto found = players.find(name);
        if (found == players.end()) {
            // A source no clip plays (stand-ins, root channels): moving, it strides.
            BankSequence none;
            none.name = name;
            BankSegment own;
            cues.push_back(cueFromClip(m, none, own, gaitSources.count(name) != 0));
            continue;
        }
        cues.push_back(cueFromClip(m, *found->second.first, *found->second.second,
                                   gaitSources.count(name) != 0));
    }
    return cues;
}

BodyTurns limbTurns(const LimbCue& cue, float length, float t) {
    BodyTurns b{};
    const float p = cue.period > 0.0f ? t / cue.period : 0.0f;
    switch (cue.action) {
    case LimbAction::Stand:
        addStand(b, t, length);
        break;
    case LimbAction::Stride:
        addStride(b, p, cue.strength, cue.moveDirection, 1.0f);
        break;
    case LimbAction::Kick:
    case LimbAction::Header: {
        const float c = cue.contact;
        // The run-up strides until the last steps before the ball, and again after it.
        const float act =
            cue.action == LimbAction::Kick ? bump(t, c - 2.0f, 7.0f) : bump(t, c - 2.0f, 6.0f);
        if (cue.strength > 0.05f)
            addStride(b, p, cue.strength, cue.moveDirection, 1.0f - act);
        else
            addStand(b, t, length);
        if (cue.action == LimbAction::Kick) {
            // The kicking leg (the right; mirrored clips kick with the left) draws back and
            // whips through the ball; the other arm goes across for balance.
            const float back = cue.swing * bump(t, c - 5.0f, 3.5f);
            const float through = cue.swing * bump(t, c + 1.0f, 2.5f);
            side(b, kLeftKnee, kRightKnee, {0.3f * (back + through), 0.0f},
                 {1.4f * back - 0.5f * through, 0.0f});
            side(b, kLeftAnkle, kRightAnkle, {0.0f, 0.0f}, {0.4f * through, 0.0f});
            side(b, kLeftShoulder, kRightShoulder, {-0.7f * (back + through), 0.5f * act},
                 {0.4f * back, 0.6f * act});
            b[kSpine].swing += 0.2f * back - 0.25f * through;
        } else {
            // The header: knees gather for the jump, the trunk arches back and snaps forward.
            const float gather = bump(t, c - 5.0f, 3.0f), strike = bump(t, c, 2.0f);
            side(b, kLeftKnee, kRightKnee, {0.6f * gather, 0.0f}, {0.6f * gather, 0.0f});
            side(b, kLeftShoulder, kRightShoulder, {-0.3f * act, 0.7f * act},
                 {-0.3f * act, 0.7f * act});
            b[kSpine].swing += -0.35f * gather + 0.45f * strike;
            b[kNeck].swing += 0.35f * strike;
        }
        break;
    }
    case LimbAction::Throw: {
        // Both hands hold the ball above the head, the trunk arched back a little.
        const float w = held(t, length, 0.15f);
        side(b, kLeftShoulder, kRightShoulder, {-2.7f * w, 0.1f * w}, {-2.7f * w, 0.1f * w});
        side(b, kLeftElbow, kRightElbow, {-1.1f * w, 0.0f}, {-1.1f * w, 0.0f});
        b[kSpine].swing -= 0.15f * w;
        break;
    }
    case LimbAction::Tackle: {
        // Legs reach out in front, the trunk leans back, the arms go back and out.
        const float w = held(t, length, 0.25f);
        side(b, kLeftKnee, kRightKnee, {-0.5f * w, 0.0f}, {-0.9f * w, 0.0f});
        side(b, kLeftShoulder, kRightShoulder, {0.5f * w, 0.6f * w}, {0.5f * w, 0.6f * w});
        b[kSpine].swing -= 0.35f * w;
        break;
    }
    case LimbAction::KeeperReady: {
        // Crouched on bent knees, leaning in, hands forward and apart.
        side(b, kLeftKnee, kRightKnee, {0.55f, 0.0f}, {0.55f, 0.0f});
        side(b, kLeftShoulder, kRightShoulder, {-0.45f, 0.55f}, {-0.45f, 0.55f});
        side(b, kLeftElbow, kRightElbow, {-0.7f, 0.0f}, {-0.7f, 0.0f});
        b[kSpine].swing += 0.35f;
        b[kNeck].swing -= 0.25f;
        if (cue.strength > 0.05f) addStride(b, p, cue.strength, cue.moveDirection, 0.5f);
        break;
    }
    case LimbAction::KeeperSave: {
        // Arms stretch up and out toward the ball's side; the body leans that way.
        const float w = held(t, length, 0.3f);
        const float toward = cue.side;
        side(b, kLeftShoulder, kRightShoulder,
             {-0.6f * w, (1.4f + 0.9f * (toward > 0 ? 1.0f : 0.0f)) * w},
             {-0.6f * w, (1.4f + 0.9f * (toward < 0 ? 1.0f : 0.0f)) * w});
        side(b, kLeftKnee, kRightKnee, {0.15f * w, 0.0f}, {0.15f * w, 0.0f});
        b[kSpine].spread += 0.35f * toward * w;
        break;
    }
    }
    return b;
}

std::array<float, 4> boneQuaternion(const BoneTurn& turn) {
    // One turn about the horizontal axis (swing, 0, spread): no part about the vertical.
    const float angle = std::sqrt(turn.swing * turn.swing + turn.spread * turn.spread);
    if (angle < 1e-7f) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float s = std::sin(0.5f * angle) / angle;
    return {turn.swing * s, 0.0f, turn.spread * s, std::cos(0.5f * angle)};
}

RawAnimDesc limbAnimation(const LimbCue& cue, float length) {
    RawAnimDesc anim;
    const bool stride = cue.action == LimbAction::Stride || cue.action == LimbAction::KeeperReady;
    const int step = stride ? 1 : 2;
    const float span = length > 0.0f ? 0.5f * length : 0.0f;
    int keys = int(std::ceil(span / float(step))) + 1;
    if (keys > 1000) keys = 1000;
    std::vector<BodyTurns> turns;
    for (int k = 0; k < keys; ++k)
        turns.push_back(limbTurns(cue, length, 2.0f * float(k * step)));
    // Bones in pairs (left, right) and the trunk's own.
    static const int kPairs[][2] = {{kLeftShoulder, kRightShoulder},
                                    {kLeftElbow, kRightElbow},
                                    {kLeftKnee, kRightKnee},
                                    {kLeftAnkle, kRightAnkle},
                                    {kSpine, kSpine},
                                    {kChest, kChest},
                                    {kNeck, kNeck}};
    std::vector<std::vector<float>> columns;
    for (const auto& pair : kPairs) {
        bool swing = false, spread = false;
        for (const BodyTurns& b : turns)
            for (int bone : pair) {
                swing = swing || std::fabs(b[size_t(bone)].swing) > 1e-6f;
                spread = spread || std::fabs(b[size_t(bone)].spread) > 1e-6f;
            }
        if (!swing && !spread) continue;
        for (int n = 0; n < (pair[0] == pair[1] ? 1 : 2); ++n) {
            const int bone = pair[n];
            for (int c : {0, 2, 3}) {
                if ((c == 0 && !swing) || (c == 2 && !spread)) continue;
                anim.mirroredFloats.destinations.push_back(uint16_t(4 * bone + c));
                std::vector<float> column;
                for (const BodyTurns& b : turns)
                    column.push_back(boneQuaternion(b[size_t(bone)])[size_t(c)]);
                columns.push_back(std::move(column));
            }
        }
    }
    anim.frames = uint16_t(keys);
    if (step > 1)
        for (int k = 1; k < keys; ++k)
            anim.keyTimes.push_back(uint16_t(k * step));
    if (!columns.empty())
        for (int k = 0; k < keys; ++k) {
            std::vector<Quat> frame;
            for (const std::vector<float>& column : columns)
                frame.push_back({column[size_t(k)], 0.0f, 0.0f, 0.0f});
            anim.mirroredFloats.frames.push_back(std::move(frame));
        }
    return anim;
}

} // namespace Tools
