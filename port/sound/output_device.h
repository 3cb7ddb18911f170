// The sound output: one looping ring of 16-bit interleaved frames that a consumer drains from
// its play cursor while the mixer writes ahead of the write cursor. Three forms stand behind
// the one interface: SDL2 audio (its callback drains the ring), a null device that drains on a
// virtual clock or by hand (and can keep what it drained in memory), and a WAV writer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace port::sound {

// Results of detection and opening, the sound library's codes for them.
enum : int {
    kOk = 0,
    kDeviceFailed = -1,
    kNoDriver = -10,
    kDeviceInUse = -18,
};

// Status bits of an open output.
enum : uint32_t {
    kStatusPlaying = 1,
    kStatusLost = 2,
};

struct Capabilities {
    // Highest output count the device accepted of 1, 2, 4 and 6.
    int maxOutputs = 0;
    // Hardware voices the device offers (none of ours has any).
    int hardwareVoices = 0;
    // Highest rate worth probing (0: the device does not say).
    int maxRate = 0;
};

class OutputDevice {
  public:
    virtual ~OutputDevice();
    // Probes the device (formats of 1, 2, 4 and 6 outputs at the rate) without keeping it open.
    virtual int detect(int probeRate, Capabilities* capabilities) = 0;
    // Opens the device with a zeroed ring of bufferFrames frames; stopped until play().
    virtual int open(int rate, int outputs, uint32_t bufferFrames) = 0;
    virtual void close() = 0;
    bool isOpen() const { return !ring_.empty(); }

    virtual uint32_t status();
    // Starts (or resumes) draining the ring, looping.
    virtual bool play();
    // Gives a lost ring back (its contents are kept); false when it cannot be had again.
    virtual bool restore();
    // Byte offsets in the ring: the frame the consumer takes next, and the first byte that is safe
    // to write (the consumer may already hold the bytes between them).
    virtual bool cursors(uint32_t* playByte, uint32_t* writeByte);
    // A byte range of the ring for writing, in one or two pieces (the second when it wraps).
    virtual bool lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                      void** second, uint32_t* secondBytes);
    virtual void unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    // Whether anything hears what is written: a device that drops every frame it drains is not,
    // and its writer need not mix them.
    virtual bool heard() const { return true; }

    uint32_t ringBytes() const { return uint32_t(ring_.size()); }
    uint32_t frameBytes() const { return uint32_t(outputs_) * 2u; }
    int rate() const { return rate_; }
    int outputs() const { return outputs_; }

  protected:
    // Copies bytes from the play cursor into out (or drops them when out is null) and moves the
    // cursor on. Called by the consumer only.
    void drain(uint8_t* out, uint32_t bytes);
    void makeRing(int rate, int outputs, uint32_t bufferFrames);
    void freeRing();
    uint32_t playByte() const;

    std::vector<uint8_t> ring_;
    int rate_ = 0;
    int outputs_ = 0;
    bool playing_ = false;
    bool lost_ = false;

  private:
    std::atomic<uint32_t> playByte_{0};
};

// Where the null device puts the frames it drains.
class FrameSink {
  public:
    virtual ~FrameSink();
    virtual bool begin(int rate, int outputs) = 0;
    virtual void frames(const int16_t* interleaved, size_t count) = 0;
    virtual void end() = 0;
};

// A device with no hardware: the ring drains by hand (advance) or on a virtual clock (the frames
// due since play() at the device's rate, read from the clock on each cursor query).
class NullOutput : public OutputDevice {
  public:
    using Clock = uint64_t (*)(); // nanoseconds
    explicit NullOutput(Clock clock = nullptr, std::unique_ptr<FrameSink> sink = nullptr);
    ~NullOutput() override;
    int detect(int probeRate, Capabilities* capabilities) override;
    int open(int rate, int outputs, uint32_t bufferFrames) override;
    void close() override;
    bool play() override;
    bool cursors(uint32_t* playByte, uint32_t* writeByte) override;

    // Drains frames as a playing device would; nothing moves while stopped or lost.
    void advance(uint32_t frames);
    // Keeps up to maxFrames drained frames in memory (0: keeps none).
    void keepFrames(size_t maxFrames);
    const std::vector<int16_t>& kept() const { return kept_; }
    uint64_t framesDrained() const { return drained_; }
    // Heard when it keeps frames or hands them to a sink.
    bool heard() const override { return sink_ != nullptr || keepLimit_ > 0; }
    // The ring is lost as a device loses it to another program; restore() gives it back.
    void loseRing() { lost_ = true; }
    void stopPlaying() { playing_ = false; }
    // The most outputs detection offers (1, 2, 4 or 6; 6 unless limited).
    void limitOutputs(int outputs) { maxOutputs_ = outputs; }

  private:
    void followClock();
    int maxOutputs_ = 6;
    Clock clock_;
    std::unique_ptr<FrameSink> sink_;
    std::vector<int16_t> kept_;
    size_t keepLimit_ = 0;
    uint64_t drained_ = 0;
    uint64_t clockStart_ = 0;
    uint64_t clockFrames_ = 0;
};

// SDL2 audio: the device's callback drains the ring; the play cursor counts the frames it took.
std::unique_ptr<OutputDevice> createSdlOutput();
// A null device whose drained frames go to a WAV file (written whole when it closes). It offers
// at most maxOutputs outputs, so that the sound is mixed for the channels the file is to have:
// two, what any player plays, unless more are asked for.
std::unique_ptr<NullOutput> createWavOutput(const std::string& path, NullOutput::Clock clock,
                                            int maxOutputs = 2);

} // namespace port::sound
