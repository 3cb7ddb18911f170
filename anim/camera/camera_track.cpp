/*
 * Key pointers are sorted by frame into one list per channel, and a channel is read by finding the
 * two keys around a time and blending between them. Evaluate does this for all eight channels at
 * once, places the result in the scene and caches it. Init must come before playback, and the
 * track must outlive its use here, since the lists point at its keys. Advance moves only the
 * player's own clock; Evaluate and GetChannel use the time passed to them.
 */
#include "anim/camera/camera_track.h"

#include "anim/bank/sequence.h"
#include "system/game_maths.h"

namespace camera_track_detail {

// Span of the pair, its leaving and arriving values and their tangents (per frame).
float hermite(const Animation::CameraKey* a, const Animation::CameraKey* b, float t) {
    const float d = float(b->frame) - float(a->frame);
    // Two keys on one frame have no span, so the division below must not be reached.
    if (d <= 0.0f) return b->arriving;
    const float e = (t - float(a->frame)) / d;
    const float p0 = a->leaving;
    const float delta = b->arriving - p0;
    // Tangents are per frame while e runs from 0 to 1, hence the scaling by the span. With flat
    // tangents, frames 10 to 30 and values 0 to 10, t = 20 gives e = 0.5 and 7.5 - 2.5 = 5.
    const float m0 = d * a->tangentLeaving;
    const float m1 = d * b->tangentArriving;
    return p0 + m0 * e + (3.0f * delta - 2.0f * m0 - m1) * e * e +
           (m0 + m1 - 2.0f * delta) * e * e * e;
}

// Turns the ground point (x, z) about the origin by the turns.
void turnPoint(float* x, float* z, float turns) {
    const Vector3 origin = {0.0f, 0.0f, 0.0f};
    const Vector3 point = {*x, 0.0f, *z};
    float distance = 0.0f;
    float heading = 0.0f;
    GEOM_distanceAndHeading(&origin, &point, &distance, &heading);
    Vector3 out;
    GEOM_pointAtHeading(&origin, distance, heading + turns, &out);
    *x = out.x;
    *z = out.z;
}

} // namespace camera_track_detail

namespace Animation {

namespace ctd = camera_track_detail;

float CameraTrackPlayer::DefaultValue(int channel) {
    switch (channel) {
    case EYE_Y:
        return 500.0f;
    case EYE_Z:
        return 1000.0f;
    case LENS:
        return 0.7853982f;
    default:
        return 0.0f;
    }
}

void CameraTrackPlayer::Init(const CameraTrackSequence* track, float rotation,
                             const Vector3& offset, bool mirror) {
    time_ = 0.0f;
    track_ = track;
    offset_ = offset;
    rotation_ = rotation;
    mirror_ = mirror;
    cacheValid_ = false;
    for (int c = 0; c < kChannels; ++c) {
        count_[c] = 0;
        // Remembered pairs would otherwise still point at the previous track's keys.
        pairs_[c] = {nullptr, nullptr};
    }
    valueA_ = track ? track->ValueA() : 0;
    valueB_ = track ? track->ValueB() : 0;
    if (!track) return;
    for (uint32_t i = 0; i < track->KeyCount(); ++i) {
        const CameraKey* key = &track->Key(i);
        // A key of an unknown channel, or past a channel's room, plays no part.
        if (key->channel >= kChannels) continue;
        const int c = key->channel;
        if (count_[c] >= kKeysPerChannel) continue;
        int at = count_[c];
        // The strict comparison places a key behind earlier ones of its frame: 10, 30, then
        // another 10 moves only the 30.
        while (at > 0 && keys_[c][at - 1]->frame > key->frame) {
            keys_[c][at] = keys_[c][at - 1];
            --at;
        }
        keys_[c][at] = key;
        ++count_[c];
    }
}

bool CameraTrackPlayer::Advance(float dt) {
    const float before = time_;
    time_ += dt;
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < count_[c]; ++i) {
            const CameraKey* key = keys_[c][i];
            const float f = float(key->frame);
            // The half-open range reports a key once: a step from 9 to 10 reports frame 10, the
            // next step from 10 does not. An event at frame 0 is not reported when starting from
            // time 0.
            if (key->eventFlag != 0 && before < f && f <= time_) return true;
        }
    }
    return false;
}

float CameraTrackPlayer::GetChannel(int c, float t) {
    if (c < 0 || c >= kChannels) return 0.0f;
    if (!track_ || count_[c] == 0) return DefaultValue(c);
    // The last pair is tried first, so successive times within one segment need no search.
    KeyPair& pair = pairs_[c];
    if (pair.previous && pair.next && float(pair.previous->frame) <= t &&
        t <= float(pair.next->frame))
        return ctd::hermite(pair.previous, pair.next, t);
    if (pair.previous && !pair.next && float(pair.previous->frame) <= t)
        return pair.previous->leaving;
    if (!pair.previous && pair.next && t <= float(pair.next->frame)) return pair.next->arriving;

    const CameraKey* const* keys = keys_[c];
    const int n = count_[c];
    if (t <= float(keys[0]->frame)) {
        pair = {nullptr, keys[0]};
        return keys[0]->arriving;
    }
    // Among keys of one frame the last becomes previous. Past the final key, next is null and its
    // leaving value holds.
    for (int i = 0; i < n && t >= float(keys[i]->frame); ++i)
        pair = {keys[i], i + 1 < n ? keys[i + 1] : nullptr};
    return pair.next ? ctd::hermite(pair.previous, pair.next, t) : pair.previous->leaving;
}

float CameraTrackPlayer::Evaluate(int index, float t) {
    if (index < 0 || index >= kChannels) return 0.0f;
    const float gap = t - cachedTime_;
    if (cacheValid_ && gap < 0.0001f && gap > -0.0001f) return values_[index];
    for (int c = 0; c < kChannels; ++c)
        values_[c] = GetChannel(c, t);
    // Mirroring precedes the turn and offset, so it acts about the track's own origin: x = 3 with
    // offset 10 and no turn gives 7. Channel defaults are placed the same way.
    if (mirror_) {
        values_[EYE_X] = -values_[EYE_X];
        values_[TARGET_X] = -values_[TARGET_X];
    }
    if (rotation_ != 0.0f) {
        ctd::turnPoint(&values_[EYE_X], &values_[EYE_Z], rotation_);
        ctd::turnPoint(&values_[TARGET_X], &values_[TARGET_Z], rotation_);
    }
    values_[EYE_X] += offset_.x;
    values_[TARGET_X] += offset_.x;
    values_[EYE_Y] += offset_.y;
    values_[TARGET_Y] += offset_.y;
    values_[EYE_Z] += offset_.z;
    values_[TARGET_Z] += offset_.z;
    cacheValid_ = true;
    cachedTime_ = t;
    return values_[index];
}

} // namespace Animation
