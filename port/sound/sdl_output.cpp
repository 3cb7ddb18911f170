// SDL2 audio behind the output ring: SDL's callback drains the ring from the play cursor, so the
// play cursor counts the frames the device has taken.
#include "port/sound/output_device.h"

#include "port/window/sdl_api.h"

#include <cstring>

namespace port::sound {
namespace {

class SdlOutput : public OutputDevice {
  public:
    ~SdlOutput() override { close(); }

    int detect(int probeRate, Capabilities* capabilities) override {
        if (!startSubsystem()) return kNoDriver;
        // The device's own layout: SDL converts any other, so the native count is the most
        // outputs that reach separate speakers.
        SDL_AudioSpec want{}, have{};
        want.freq = probeRate > 0 ? probeRate : 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 6;
        want.samples = 512;
        want.callback = &silence;
        const SDL_AudioDeviceID dev =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (dev == 0) {
            stopSubsystem();
            return kDeviceFailed;
        }
        SDL_CloseAudioDevice(dev);
        stopSubsystem();
        if (capabilities) {
            const int n = have.channels;
            capabilities->maxOutputs = n >= 6 ? 6 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
            capabilities->hardwareVoices = 0;
            capabilities->maxRate = 48000;
        }
        return kOk;
    }

    int open(int rate, int outputs, uint32_t bufferFrames) override {
        close();
        if (rate <= 0 || outputs < 1 || outputs > 6 || bufferFrames == 0) return kDeviceFailed;
        if (!startSubsystem()) return kNoDriver;
        makeRing(rate, outputs, bufferFrames);
        if (!openDevice()) {
            freeRing();
            stopSubsystem();
            return kDeviceFailed;
        }
        return kOk;
    }

    void close() override {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (isOpen()) {
            freeRing();
            stopSubsystem();
        }
    }

    uint32_t status() override {
        if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) lost_ = true;
        return OutputDevice::status();
    }

    bool play() override {
        if (!OutputDevice::play() || device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool restore() override {
        if (!isOpen()) return false;
        // A device that went away is opened afresh on the same ring, stopped until play().
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        playing_ = false;
        if (!openDevice()) return false;
        lost_ = false;
        return true;
    }

    bool cursors(uint32_t* play, uint32_t* write) override {
        if (device_ == 0 || !OutputDevice::cursors(play, nullptr)) return false;
        // The callback takes whole chunks: the chunk after the play cursor may be in flight.
        if (write) *write = (playByte() + chunkBytes_) % ringBytes();
        return true;
    }

  private:
    static void silence(void*, Uint8* stream, int len) { std::memset(stream, 0, size_t(len)); }

    static void callback(void* self, Uint8* stream, int len) {
        static_cast<SdlOutput*>(self)->drain(stream, uint32_t(len));
    }

    bool openDevice() {
        SDL_AudioSpec want{}, have{};
        want.freq = rate_;
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(outputs_);
        want.samples = 512;
        want.callback = &callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        chunkBytes_ = uint32_t(have.samples) * frameBytes();
        if (chunkBytes_ >= ringBytes()) chunkBytes_ = ringBytes() / 2;
        return true;
    }

    // SDL counts its sub-system starts: every start here is matched by one stop.
    bool startSubsystem() {
        if (!sdlLibraryLoad() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        ++subsystemRefs_;
        return true;
    }

    void stopSubsystem() {
        if (subsystemRefs_ == 0) return;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        --subsystemRefs_;
    }

    SDL_AudioDeviceID device_ = 0;
    uint32_t chunkBytes_ = 0;
    int subsystemRefs_ = 0;
};

} // namespace

std::unique_ptr<OutputDevice> createSdlOutput() {
    return std::make_unique<SdlOutput>();
}

} // namespace port::sound
