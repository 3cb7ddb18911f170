/*
 * Shows decoded YUV frames through one managed texture. Create picks the pixel format with its
 * matching converter type and sizes the texture from the first frame. Update converts a frame into
 * it, hands the frame back and calls Draw, which can also be called alone to show the last picture
 * again. Draw takes its quad and texture coordinates from the first frame's size, whatever comes
 * later.
 */
#include "sound/movie/frame_texture.h"

#include "port/gpu/gpu_device.h"
#include "sound/movie/frame_convert.h"
#include "sound/movie/vp6_codec.h"

namespace AV {

namespace {

using namespace port::gpu;

// Field order and size must match kFrameTextureFvf: four position floats, one colour, one
// coordinate pair, 28 bytes in all.
struct FrameTextureVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
constexpr uint32_t kFrameTextureFvf = FVF_XYZRHW | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT);

// Doubles from 1 until it reaches n: 640 gives 1024, 512 stays 512, and zero or less gives 1.
int frameTexturePow2(int n) {
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

FrameTexture* FrameTexture::Create(FrameSource* source, const Frame* first, Device* device,
                                   int viewWidth, int viewHeight, int requestedFormat,
                                   const char** error) {
    *error = "";
    if (!first || !device) {
        *error = "movie: no first frame or no device to show it on";
        return nullptr;
    }
    Format format;
    int type;
    switch (requestedFormat) {
    case 1:
        format = FMT_A8R8G8B8, type = 1;
        break;
    case 2:
        format = FMT_A1R5G5B5, type = 2;
        break;
    case 3:
        format = FMT_R5G6B5, type = 3;
        break;
    default:
        *error = "movie: packed YUV frame textures are not supported by the graphics device";
        return nullptr;
    }
    FrameTexture* t = AV_new<FrameTexture>();
    if (!t) {
        *error = "movie: out of memory";
        return nullptr;
    }
    t->source_ = source;
    t->device_ = device;
    t->vp6_ = first->kind == kFrameVp6;
    t->converterType_ = type;
    t->frameWidth_ = float(first->shape.width);
    t->frameHeight_ = float(first->shape.height);
    t->textureWidth_ = frameTexturePow2(first->shape.width);
    t->textureHeight_ = frameTexturePow2(first->shape.height);
    // The integer division keeps the quad on whole pixels: a 320-wide picture in a 640-wide view
    // starts at 160, and one wider than the view starts at a negative position.
    t->x_ = float((viewWidth - first->shape.width) / 2);
    t->y_ = float((viewHeight - first->shape.height) / 2);
    if (device->CreateTexture(uint32_t(t->textureWidth_), uint32_t(t->textureHeight_), 1, 0, format,
                              POOL_MANAGED, &t->texture_) != D3D_OK) {
        *error = "movie: the frame texture could not be made";
        AV_delete(t);
        return nullptr;
    }
    return t;
}

FrameTexture::~FrameTexture() {
    if (texture_) texture_->Release();
}

void FrameTexture::SetPosition(float x, float y, float z) {
    x_ = x;
    y_ = y;
    z_ = z;
}

void FrameTexture::SetScale(float x, float y) {
    scaleX_ = x;
    scaleY_ = y;
}

bool FrameTexture::Update(Frame* frame) {
    if (!frame) return false;
    const FrameShape& s = frame->shape;
    const uint8_t* y = s.y;
    const uint8_t* u = s.u;
    const uint8_t* v = s.v;
    if (frame->kind == kFrameVp6) {
        const int b = kVp6Border;
        // VP6 planes begin with a border, so step down b rows and in b columns to the first
        // visible pixel; the chroma border and stride are half as large.
        y += b * s.stride + b;
        u += (b / 2) * (s.stride / 2) + b / 2;
        v += (b / 2) * (s.stride / 2) + b / 2;
    }
    LockedRect locked{};
    bool ok = false;
    if (texture_->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
        // A later frame larger than the texture is cropped; without the limit the converter would
        // write past the locked pixels.
        const int width = s.width < textureWidth_ ? s.width : textureWidth_;
        const int height = s.height < textureHeight_ ? s.height : textureHeight_;
        ok =
            YUV_convert(y, u, v, s.stride, width, height, static_cast<uint8_t*>(locked.pBits),
                        locked.Pitch, converterType_, YUV_tablesForKind(frame->kind)) == kConvertOk;
        texture_->UnlockRect(0);
    }
    // Done only after the conversion, since the codec may decode into these planes again once it
    // has them back. It also runs when the lock failed, or the codec's pool would run short of
    // frames.
    if (source_) source_->ReleaseFrame(frame);
    Draw();
    return ok;
}

void FrameTexture::Draw() {
    // Direct3D before version 10 puts pixel centres at whole coordinates for pre-transformed
    // vertices, so the half-pixel shift lines texels up with pixels at scale 1.
    const float left = x_ - 0.5f;
    const float top = y_ - 0.5f;
    const float right = left + scaleX_ * frameWidth_;
    const float bottom = top + scaleY_ * frameHeight_;
    // The picture may fill only part of the power-of-two texture: 640 in 1024 gives 0.625. Going
    // up to 1 would show unused texels.
    const float maxU = frameWidth_ / float(textureWidth_);
    const float maxV = frameHeight_ / float(textureHeight_);
    // VP6 pictures are stored bottom-up: their top edge samples the last texture row.
    const float vTop = vp6_ ? maxV : 0.0f;
    const float vBottom = vp6_ ? 0.0f : maxV;
    const FrameTextureVertex quad[4] = {{left, top, z_, 1.0f, 0xFFFFFFFFu, 0.0f, vTop},
                                        {right, top, z_, 1.0f, 0xFFFFFFFFu, maxU, vTop},
                                        {left, bottom, z_, 1.0f, 0xFFFFFFFFu, 0.0f, vBottom},
                                        {right, bottom, z_, 1.0f, 0xFFFFFFFFu, maxU, vBottom}};
    device_->SetTexture(0, texture_);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device_->SetTextureStageState(0, TSS_ADDRESSU, TADDRESS_CLAMP);
    device_->SetTextureStageState(0, TSS_ADDRESSV, TADDRESS_CLAMP);
    device_->SetTextureStageState(0, TSS_MAGFILTER, TEXF_LINEAR);
    device_->SetTextureStageState(0, TSS_MINFILTER, TEXF_LINEAR);
    device_->SetRenderState(RS_ZENABLE, 0);
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device_->SetVertexShader(kFrameTextureFvf);
    device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(FrameTextureVertex));
    device_->SetTexture(0, nullptr);
}

} // namespace AV
