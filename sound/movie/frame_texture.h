// Shows a movie: each new frame from the player is converted into a texture, handed back to its
// codec, and drawn as a textured quad at a position and scale the caller sets.
#pragma once
#include "sound/movie/movie_types.h"

namespace port::gpu {
class Device;
class Texture;
} // namespace port::gpu

namespace AV {

class FrameTexture {
  public:
    // requestedFormat: 1 32-bit colour, 2 16-bit 1-5-5-5 (the game's), 3 16-bit 5-6-5. Null with
    // a message for another format (packed YUV textures are not drawn by our device) or when the
    // texture cannot be made. The picture starts centred in a view of the given size.
    static FrameTexture* Create(FrameSource* source, const Frame* first, port::gpu::Device* device,
                                int viewWidth, int viewHeight, int requestedFormat,
                                const char** error);
    FrameTexture() = default; // through Create
    ~FrameTexture();
    FrameTexture(const FrameTexture&) = delete;
    FrameTexture& operator=(const FrameTexture&) = delete;

    void SetPosition(float x, float y, float z);
    void SetScale(float x, float y);
    // Converts the frame into the texture, gives it back to its codec, then draws.
    bool Update(Frame* frame);
    void Draw();

    int textureWidth() const { return textureWidth_; }
    int textureHeight() const { return textureHeight_; }
    float x() const { return x_; }
    float y() const { return y_; }

  private:
    FrameSource* source_ = nullptr;
    port::gpu::Device* device_ = nullptr;
    port::gpu::Texture* texture_ = nullptr;
    bool vp6_ = false;
    int converterType_ = 2;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    float frameWidth_ = 0;
    float frameHeight_ = 0;
    float x_ = 0, y_ = 0, z_ = 0;
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
};

} // namespace AV
