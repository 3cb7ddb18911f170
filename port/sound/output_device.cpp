/*
 * Holds the sound ring and the devices that drain it without hardware. A writer asks cursors()
 * where the consumer stands and fills the ring through lock(); the consumer calls drain(), which
 * copies bytes out and moves the atomic play cursor. In NullOutput the cursor query itself runs
 * the clock: followClock() works out the frames due and advance() drains them into memory, a sink
 * or nowhere. A non-empty ring is what marks a device as open, so open() must come before play,
 * lock or cursors.
 */
#include "port/sound/output_device.h"

#include "port/sound/wav_file.h"

#include <algorithm>
#include <cstring>

namespace port::sound {

OutputDevice::~OutputDevice() = default;
FrameSink::~FrameSink() = default;

// Two bytes a sample: 4096 stereo frames make a ring of 16384 bytes. Each opening starts silent,
// stopped and at offset 0.
void OutputDevice::makeRing(int rate, int outputs, uint32_t bufferFrames) {
    rate_ = rate;
    outputs_ = outputs;
    ring_.assign(size_t(bufferFrames) * size_t(outputs) * 2u, 0);
    playByte_.store(0, std::memory_order_release);
    playing_ = false;
    lost_ = false;
}

void OutputDevice::freeRing() {
    ring_.clear();
    ring_.shrink_to_fit();
    playing_ = false;
    lost_ = false;
}

uint32_t OutputDevice::playByte() const {
    return playByte_.load(std::memory_order_acquire);
}

uint32_t OutputDevice::status() {
    if (!isOpen()) return 0;
    return (playing_ ? kStatusPlaying : 0u) | (lost_ ? kStatusLost : 0u);
}

bool OutputDevice::play() {
    if (!isOpen() || lost_) return false;
    playing_ = true;
    return true;
}

// Leaves playing_ alone, so a device that was playing when it lost its ring goes on without
// another play().
bool OutputDevice::restore() {
    if (!isOpen()) return false;
    lost_ = false;
    return true;
}

bool OutputDevice::cursors(uint32_t* play, uint32_t* write) {
    if (!isOpen() || lost_) return false;
    const uint32_t p = playByte();
    if (play) *play = p;
    // Both cursors are equal here because this consumer holds no bytes ahead of the play cursor.
    if (write) *write = p;
    return true;
}

// In a ring of 16384 bytes, 1000 bytes from offset 16000 come as 384 up to the end and 616 from
// the start. Nothing is held against the consumer: the pointers lead straight into the ring and
// last until it is freed or made anew.
bool OutputDevice::lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                        void** second, uint32_t* secondBytes) {
    const uint32_t size = ringBytes();
    if (!isOpen() || lost_ || offset >= size || bytes > size || !first || !firstBytes) return false;
    const uint32_t a = std::min(bytes, size - offset);
    *first = ring_.data() + offset;
    *firstBytes = a;
    const uint32_t b = bytes - a;
    if (b > 0 && (!second || !secondBytes)) return false;
    if (second) *second = b ? ring_.data() : nullptr;
    if (secondBytes) *secondBytes = b;
    return true;
}

void OutputDevice::unlock(void*, uint32_t, void*, uint32_t) {}

void OutputDevice::drain(uint8_t* out, uint32_t bytes) {
    const uint32_t size = ringBytes();
    if (size == 0) return;
    uint32_t p = playByte();
    while (bytes > 0) {
        // The modulo below keeps p under size, so take is never zero; a request longer than the
        // ring goes round it again.
        const uint32_t take = std::min(bytes, size - p);
        if (out) {
            std::memcpy(out, ring_.data() + p, take);
            out += take;
        }
        p = (p + take) % size;
        bytes -= take;
    }
    // Published only after the copying, so a writer that sees the new cursor may overwrite the
    // bytes behind it.
    playByte_.store(p, std::memory_order_release);
}

// ---- Null device -----------------------------------------------------------------------------

NullOutput::NullOutput(Clock clock, std::unique_ptr<FrameSink> sink)
    : clock_(clock), sink_(std::move(sink)) {}

NullOutput::~NullOutput() {
    close();
}

int NullOutput::detect(int probeRate, Capabilities* capabilities) {
    if (capabilities) *capabilities = Capabilities{maxOutputs_, 0, probeRate};
    return kOk;
}

int NullOutput::open(int rate, int outputs, uint32_t bufferFrames) {
    if (rate <= 0 || outputs < 1 || outputs > 6 || bufferFrames == 0) return kDeviceFailed;
    // The sink goes first: if it cannot begin, no ring is made.
    if (sink_ && !sink_->begin(rate, outputs)) return kDeviceFailed;
    makeRing(rate, outputs, bufferFrames);
    drained_ = 0;
    kept_.clear();
    return kOk;
}

void NullOutput::close() {
    // An open ring is the sign that the sink has begun, so end() runs once per opening even when
    // the destructor closes again.
    if (!isOpen()) return;
    if (sink_) sink_->end();
    freeRing();
}

bool NullOutput::play() {
    const bool wasPlaying = playing_;
    if (!OutputDevice::play()) return false;
    // Only a start from stopped resets the clock; a repeated play() must not discard frames
    // already due.
    if (!wasPlaying && clock_) {
        clockStart_ = clock_();
        clockFrames_ = 0;
    }
    return true;
}

void NullOutput::followClock() {
    if (!clock_ || !playing_ || lost_) return;
    // Counted from the start, not from the last query, so rounding does not add up. At 44100 Hz,
    // ten queries 1 ms apart reach 441 frames; adding 44 each time would give 440.
    const uint64_t due = (clock_() - clockStart_) * uint64_t(rate_) / 1000000000ull;
    if (due <= clockFrames_) return;
    const uint64_t frames = due - clockFrames_;
    clockFrames_ = due;
    // A long stall drains the ring round and round, as a real device plays what it holds.
    for (uint64_t left = frames; left > 0;) {
        // Bounded so that frames times frame size fits 32 bits in advance(): 1048576 frames of six
        // outputs are 12,582,912 bytes.
        const uint32_t take = uint32_t(std::min<uint64_t>(left, 1u << 20));
        advance(take);
        left -= take;
    }
}

bool NullOutput::cursors(uint32_t* play, uint32_t* write) {
    followClock();
    return OutputDevice::cursors(play, write);
}

void NullOutput::keepFrames(size_t maxFrames) {
    keepLimit_ = maxFrames;
    kept_.clear();
}

void NullOutput::advance(uint32_t frames) {
    if (!isOpen() || !playing_ || lost_) return;
    const uint32_t fb = frameBytes();
    if (!sink_ && kept_.size() / size_t(outputs_) >= keepLimit_) {
        // Nothing reads the frames (a plain headless run): only the play cursor moves.
        drain(nullptr, frames * fb);
        drained_ += frames;
        return;
    }
    int16_t chunk[2048];
    // Rounds down to whole frames: 1024 for stereo, 341 for six outputs.
    const uint32_t chunkFrames = uint32_t(sizeof chunk) / fb;
    while (frames > 0) {
        const uint32_t take = std::min(frames, chunkFrames);
        drain(reinterpret_cast<uint8_t*>(chunk), take * fb);
        const size_t keptFrames = kept_.size() / size_t(outputs_);
        if (keptFrames < keepLimit_) {
            const size_t keep = std::min<size_t>(take, keepLimit_ - keptFrames);
            kept_.insert(kept_.end(), chunk, chunk + keep * size_t(outputs_));
        }
        if (sink_) sink_->frames(chunk, take);
        drained_ += take;
        frames -= take;
    }
}

// ---- WAV writer ------------------------------------------------------------------------------

namespace {

// Keeps the path until begin(), so the file is opened when the device is, not when it is created.
class WavSink : public FrameSink {
  public:
    explicit WavSink(std::string path) : path_(std::move(path)) {}
    bool begin(int rate, int outputs) override { return writer_.open(path_, rate, outputs); }
    void frames(const int16_t* interleaved, size_t count) override {
        writer_.write(interleaved, count);
    }
    void end() override { writer_.close(); }

  private:
    std::string path_;
    WavWriter writer_;
};

} // namespace

std::unique_ptr<NullOutput> createWavOutput(const std::string& path, NullOutput::Clock clock,
                                            int maxOutputs) {
    auto device = std::make_unique<NullOutput>(clock, std::make_unique<WavSink>(path));
    // Limits only what detect() reports; open() does not check it.
    device->limitOutputs(maxOutputs);
    return device;
}

} // namespace port::sound
