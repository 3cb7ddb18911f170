#include "anim/motion/motion_source.h"

#include "anim/bank/bank_stream.h"
#include "anim/pose/pose.h"
#include "platform/maths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace motion_source_detail {

const Animation::MotionLibrary* gLibrary = nullptr;

using Animation::BankStream::le32;

// A curve's numbers reach the facing's reduction to a turn and conversions to whole numbers: a
// NaN or an infinity among them, or a number so large that its products with a time overflow to
// one, is refused where the curve is read.
constexpr float kLargestCurveValue = 1e6f;
bool finiteCurve(const Animation::MotionCurve& c) {
    for (float v : {c.length, c.speed, c.turn, c.direction})
        if (!std::isfinite(v) || std::fabs(v) > kLargestCurveValue) return false;
    return true;
}

float readF32(const uint8_t* p) {
    return Animation::BankStream::bitsToFloat(le32(p));
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace motion_source_detail

namespace Animation {

class ProceduralMotionLibrary::Source final : public MotionSource {
  public:
    MotionCurve curve = {};

    float SampleFacing(float time, bool mirror) const override {
        const float f = curve.turn * time;
        return mirror ? -f : f;
    }

    void SampleTranslation(float time, bool mirror, Vector3* out) const override {
        const float w = curve.turn;
        const float d = curve.direction;
        const float v = curve.speed;
        float x, z;
        if (w > -1e-6f && w < 1e-6f) {
            float sine, cosine;
            MATH_sincos(&d, &sine, &cosine);
            x = v * time * sine;
            z = v * time * cosine;
        } else {
            // The path of a constant speed along a heading that turns at a constant rate.
            const float k = v / (6.28318531f * w);
            const float h = w * time + d;
            x = k * (MATH_cos(d) - MATH_cos(h));
            z = k * (MATH_sin(h) - MATH_sin(d));
        }
        out->x = mirror ? -x : x;
        out->y = 0.0f;
        out->z = z;
    }

    void SamplePose(float, bool, Pose* pose) const override {
        // As recorded: the root bone faces a quarter turn round from its root channel and keeps
        // its place over the character's position (the travel is the root channel's, which the
        // playback instances turn into the character's position).
        float* root = pose->entry[0];
        for (int i = 0; i < 4; ++i)
            root[Pose::SCALE + i] = 1.0f;
        RecordedRootRotation(root + Pose::ROTATION);
    }
};

void RecordedRootRotation(float q[4]) {
    q[0] = 0.0f;
    q[1] = MATH_sin(0.125f);
    q[2] = 0.0f;
    q[3] = MATH_cos(0.125f);
}

void SetMotionLibrary(const MotionLibrary* library) {
    motion_source_detail::gLibrary = library;
}

const MotionLibrary* GetMotionLibrary() {
    return motion_source_detail::gLibrary;
}

const MotionSource* GetMotionSource(uint32_t handle) {
    const MotionLibrary* library = motion_source_detail::gLibrary;
    return library && handle ? library->Get(handle) : nullptr;
}

void FindModel(const char* name, uint32_t* source, uint32_t* rootTrack) {
    using motion_source_detail::startsWith;
    const MotionLibrary* library = motion_source_detail::gLibrary;
    *source = 0;
    *rootTrack = 0;
    if (!library) return;
    *source = library->Find(name);
    if (!*source) *source = library->Find("AAAAAA");
    if (startsWith(name, "HAND") || startsWith(name, "FACE")) return;
    char root[64];
    const size_t n = std::strlen(name);
    if (n + 6 <= sizeof root) {
        std::memcpy(root, name, n);
        std::memcpy(root + n, ".root", 6);
        *rootTrack = library->Find(root);
    }
    if (!*rootTrack) *rootTrack = library->Find("AAAAAA.root");
}

ProceduralMotionLibrary::~ProceduralMotionLibrary() {
    Clear();
}

void ProceduralMotionLibrary::Clear() {
    delete[] sources_;
    delete[] byName_;
    sources_ = nullptr;
    byName_ = nullptr;
    count_ = 0;
}

bool ProceduralMotionLibrary::IndexNames() {
    // The bank's build looks up every clip's name and its root channel's: thousands of finds
    // over hundreds of sources, so they search a sorted index rather than every name.
    byName_ = new (std::nothrow) int[size_t(count_)];
    if (!byName_) {
        Clear();
        return false;
    }
    for (int i = 0; i < count_; ++i)
        byName_[i] = i;
    const Source* sources = sources_;
    std::sort(byName_, byName_ + count_, [sources](int a, int b) {
        const int order = std::strcmp(sources[a].curve.name, sources[b].curve.name);
        return order != 0 ? order < 0 : a < b;
    });
    return true;
}

bool ProceduralMotionLibrary::Set(const MotionCurve* curves, int count) {
    Clear();
    if (count <= 0) return count == 0;
    for (int i = 0; i < count; ++i)
        if (!motion_source_detail::finiteCurve(curves[i])) return false;
    sources_ = new (std::nothrow) Source[size_t(count)];
    if (!sources_) return false;
    for (int i = 0; i < count; ++i) {
        sources_[i].curve = curves[i];
        sources_[i].curve.name[sizeof curves[i].name - 1] = '\0';
    }
    count_ = count;
    return IndexNames();
}

bool ProceduralMotionLibrary::Load(const void* data, size_t size) {
    using namespace motion_source_detail;
    Clear();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < MotionStream::kHeaderBytes || le32(p) != MotionStream::kMagic) return false;
    const uint32_t count = le32(p + 4);
    if (count > (size - MotionStream::kHeaderBytes) / MotionStream::kRecordBytes) return false;
    if (count == 0) return true;
    Source* sources = new (std::nothrow) Source[count];
    if (!sources) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = p + MotionStream::kHeaderBytes + i * MotionStream::kRecordBytes;
        MotionCurve& c = sources[i].curve;
        if (!std::memchr(r, 0, sizeof c.name)) {
            delete[] sources;
            return false;
        }
        std::memcpy(c.name, r, sizeof c.name);
        c.length = readF32(r + 32);
        c.speed = readF32(r + 36);
        c.turn = readF32(r + 40);
        c.direction = readF32(r + 44);
        if (!finiteCurve(c)) {
            delete[] sources;
            return false;
        }
    }
    sources_ = sources;
    count_ = int(count);
    return IndexNames();
}

uint32_t ProceduralMotionLibrary::Find(const char* name) const {
    if (!name || count_ == 0) return 0;
    // The first of the lowest-numbered sources not sorted before the name: a name given twice
    // finds its first source, as a search in order would.
    const Source* sources = sources_;
    const int* found = std::lower_bound(byName_, byName_ + count_, name,
                                        [sources](int a, const char* wanted) {
                                            return std::strcmp(sources[a].curve.name, wanted) < 0;
                                        });
    if (found == byName_ + count_ || std::strcmp(sources_[*found].curve.name, name) != 0) return 0;
    return uint32_t(*found + 1);
}

const MotionSource* ProceduralMotionLibrary::Get(uint32_t handle) const {
    return handle >= 1 && handle <= uint32_t(count_) ? &sources_[handle - 1] : nullptr;
}

const char* ProceduralMotionLibrary::Name(uint32_t handle) const {
    return handle >= 1 && handle <= uint32_t(count_) ? sources_[handle - 1].curve.name : nullptr;
}

} // namespace Animation
