#include "ui/host/vex_host_draw.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/viewport.h"
#include "gfx/model/model.h"
#include "platform/math_types.h"
#include "port/font/font.h"
#include "port/gpu/gpu_device.h"
#include "ui/host/vex_host_layer.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/values/vex_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

namespace gpu = port::gpu;

constexpr int kMargin = 2;
constexpr int kDeferredLists = 3;
constexpr int kDeferredPerList = 512;
constexpr int kMaxMasks = 64;
// Content is drawn at this depth, passing where the depth buffer holds at least as much: a
// cleared buffer (1) lets it through everywhere; the mask reset writes 0 over the viewport and
// each mask writes 1 inside itself.
constexpr float kContentZ = 0.5f;
constexpr float kMaskResetZ = 0.0f;
constexpr float kMaskZ = 1.0f;
constexpr uint32_t kFvfColour = gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE;
constexpr uint32_t kFvfTextured =
    gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE | (1u << gpu::FVF_TEXCOUNT_SHIFT);

struct ColourVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

struct TextSlot {
    bool inUse = false;
    gpu::Texture* texture = nullptr;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int contentWidth = 0, contentHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    int alignment = 0, autosize = 3;
    bool backgroundOn = false, borderOn = false;
    uint32_t backgroundColour = 0, borderColour = 0, textColour = 0;
    float fontHeight = 0;
    int maxScroll = 1;
};

struct Mask {
    bool isText;
    void* object;
    float matrix[6];
};

struct Font {
    port::font::Face* face = nullptr;
    std::string english, japanese; // family names, UTF-8
    std::string alias;             // the name the host gave the slot
};

class HostDraw final : public VexDrawHost {
  public:
    // The display list's matrix, then the stage's place on the screen.
    void SetMatrix(const float m[6]) override {
        matrix[0] = stage[0] * m[0];
        matrix[2] = stage[0] * m[2];
        matrix[4] = stage[0] * (m[4] + stage[2]);
        matrix[1] = stage[1] * m[1];
        matrix[3] = stage[1] * m[3];
        matrix[5] = stage[1] * (m[5] + stage[3]);
    }
    void SetColourTransform(const float c[8]) override { std::memcpy(colour, c, sizeof colour); }
    void DrawShape(void* geometry, int mode) override;
    void RenderCustomControl(const char* type, const char* target, void*,
                             const char* properties) override {
        if (lastProperties != (properties ? properties : "")) {
            lastProperties = properties ? properties : "";
            VexHost_trace("custom control render: '%s' at target '%s' with properties as %s\n",
                          type ? type : "", target ? target : "", lastProperties.c_str());
        }
    }
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    float stage[4] = {1, 1, 0, 0}; // scale x, scale y, offset x, offset y
    std::string lastProperties;
};

struct DrawState {
    bool running = false;
    QVGL::ViewPort* viewport = nullptr;
    std::vector<Font> fonts;
    TextSlot* slots = nullptr;
    int slotCount = 0;
    gpu::Texture* deferred[kDeferredLists][kDeferredPerList] = {};
    int deferredCount[kDeferredLists] = {};
    int currentList = 0;
    Mask masks[kMaxMasks] = {};
    int maskCount = 0;
    bool skipMaskClear = false;
    HostDraw host;
};
DrawState* g_draw = nullptr;

std::string FamilyName(port::font::Face*, const void* data, size_t size, uint16_t language);

uint32_t Channel(float value) {
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    return uint32_t(value * 255.0f + 0.5f);
}

// A colour through the current colour transform (multipliers, then offsets in 0..1).
uint32_t Transformed(uint32_t argb) {
    const float* c = g_draw->host.colour;
    const float in[4] = {float(argb >> 24) / 255.0f, float((argb >> 16) & 0xFF) / 255.0f,
                         float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f};
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
        out = out << 8 | Channel(in[k] * c[k] + c[4 + k]);
    return out;
}

void Through(const float m[6], float x, float y, float* ox, float* oy) {
    *ox = m[0] * x + m[2] * y + m[4];
    *oy = m[1] * x + m[3] * y + m[5];
}

gpu::Device* Gpu() {
    return QVGL::Device::Get();
}

void BeginQuads(bool textured, int mode) {
    gpu::Device* d = Gpu();
    d->SetRenderState(gpu::RS_ZENABLE, 1);
    d->SetRenderState(gpu::RS_CULLMODE, gpu::CULL_NONE);
    d->SetRenderState(gpu::RS_LIGHTING, 0);
    d->SetRenderState(gpu::RS_FOGENABLE, 0);
    d->SetRenderState(gpu::RS_ALPHATESTENABLE, 0);
    d->SetRenderState(gpu::RS_ALPHABLENDENABLE, mode == 0 ? 1 : 0);
    d->SetRenderState(gpu::RS_SRCBLEND, gpu::BLEND_SRCALPHA);
    d->SetRenderState(gpu::RS_DESTBLEND, gpu::BLEND_INVSRCALPHA);
    // Masks write depth wherever they are; content passes only where the masks let it.
    d->SetRenderState(gpu::RS_ZFUNC, mode == 0 ? gpu::CMP_LESSEQUAL : gpu::CMP_ALWAYS);
    d->SetRenderState(gpu::RS_ZWRITEENABLE, mode == 0 ? 0 : 1);
    d->SetRenderState(gpu::RS_COLORWRITEENABLE, mode == 0 ? 0xF : 0);
    d->SetTextureStageState(0, gpu::TSS_COLOROP,
                            textured ? gpu::TOP_MODULATE : gpu::TOP_SELECTARG1);
    d->SetTextureStageState(0, gpu::TSS_COLORARG1, textured ? gpu::TA_TEXTURE : gpu::TA_DIFFUSE);
    d->SetTextureStageState(0, gpu::TSS_COLORARG2, gpu::TA_DIFFUSE);
    d->SetTextureStageState(0, gpu::TSS_ALPHAOP,
                            textured ? gpu::TOP_MODULATE : gpu::TOP_SELECTARG1);
    d->SetTextureStageState(0, gpu::TSS_ALPHAARG1, textured ? gpu::TA_TEXTURE : gpu::TA_DIFFUSE);
    d->SetTextureStageState(0, gpu::TSS_ALPHAARG2, gpu::TA_DIFFUSE);
    d->SetTextureStageState(0, gpu::TSS_MAGFILTER, gpu::TEXF_POINT);
    d->SetTextureStageState(0, gpu::TSS_MINFILTER, gpu::TEXF_POINT);
    d->SetTextureStageState(0, gpu::TSS_TEXTURETRANSFORMFLAGS, 0);
    d->SetTextureStageState(1, gpu::TSS_COLOROP, gpu::TOP_DISABLE);
    d->SetTextureStageState(1, gpu::TSS_ALPHAOP, gpu::TOP_DISABLE);
    QVGL::Device::SetVertexShaderHandle(textured ? kFvfTextured : kFvfColour);
}

void EndQuads() {
    gpu::Device* d = Gpu();
    d->SetTexture(0, nullptr);
    d->SetRenderState(gpu::RS_COLORWRITEENABLE, 0xF);
    // The library's render-state cache no longer knows what the device holds.
    QVGL::GeoPrimState::ResetCache();
}

float DepthOf(int mode) {
    return mode == 0 ? kContentZ : kMaskZ;
}

// A rectangle of the box (pixel edges) through the matrix; pixel centres lie on whole
// coordinates at the device, hence the half-pixel shift.
void DrawRect(const float m[6], float x0, float y0, float x1, float y1, uint32_t argb, int mode,
              gpu::Texture* texture = nullptr, float u1 = 0, float v1 = 0) {
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {0, u1, u1, 0}, vs[4] = {0, 0, v1, v1};
    const float z = DepthOf(mode);
    BeginQuads(texture != nullptr, mode);
    QVGL::Device::SetPrimitiveType(gpu::PT_TRIANGLEFAN);
    if (texture) {
        Gpu()->SetTexture(0, texture);
        TexturedVertex v[4];
        for (int k = 0; k < 4; ++k) {
            Through(m, xs[k], ys[k], &v[k].x, &v[k].y);
            v[k] = {v[k].x - 0.5f, v[k].y - 0.5f, z, 1, argb, us[k], vs[k]};
        }
        QVGL::Device::DrawPrimitiveUP(4, v, sizeof(TexturedVertex));
    } else {
        ColourVertex v[4];
        for (int k = 0; k < 4; ++k) {
            Through(m, xs[k], ys[k], &v[k].x, &v[k].y);
            v[k] = {v[k].x - 0.5f, v[k].y - 0.5f, z, 1, argb};
        }
        QVGL::Device::DrawPrimitiveUP(4, v, sizeof(ColourVertex));
    }
    EndQuads();
}

void DrawText(TextSlot* slot, const float m[6], int mode) {
    const float x0 = float(slot->x0), y0 = float(slot->y0);
    const float x1 = float(slot->x1), y1 = float(slot->y1);
    if (mode != 0) {
        // As a mask, a field covers its box.
        DrawRect(m, x0, y0, x1, y1, 0xFFFFFFFFu, mode);
        return;
    }
    if (slot->backgroundOn) DrawRect(m, x0, y0, x1, y1, Transformed(slot->backgroundColour), 0);
    if (slot->texture) {
        const float w = float(slot->x1 - slot->x0), h = float(slot->y1 - slot->y0);
        DrawRect(m, x0, y0, x1, y1, Transformed(0xFFFFFFFFu), 0, slot->texture,
                 w / float(slot->textureWidth), h / float(slot->textureHeight));
    }
    if (slot->borderOn) {
        // A one-pixel outline inside the box's edges.
        const uint32_t c = Transformed(slot->borderColour);
        DrawRect(m, x0, y0, x1, y0 + 1, c, 0);
        DrawRect(m, x0, y1 - 1, x1, y1, c, 0);
        DrawRect(m, x0, y0, x0 + 1, y1, c, 0);
        DrawRect(m, x1 - 1, y0, x1, y1, c, 0);
    }
}

void DrawModel(void* model, const float m[6]) {
    if (!model) return;
    Matrix44 world{};
    const float rows[4][4] = {
        {m[0], m[1], 0, 0}, {m[2], m[3], 0, 0}, {0, 0, 1, 0}, {m[4], m[5], 0, 1}};
    std::memcpy(world.m, rows, sizeof rows);
    static_cast<QVGL::Model*>(model)->Draw(world);
}

void RebuildMasks() {
    if (!Gpu()) return;
    if (g_draw->maskCount == 0) {
        if (!g_draw->skipMaskClear && g_draw->viewport) g_draw->viewport->Clear(gpu::CLEAR_ZBUFFER);
        return;
    }
    // Reset the whole viewport to "outside every mask", then open each mask's area.
    float x = 0, y = 0, w = 0, h = 0, minZ = 0, maxZ = 1;
    if (g_draw->viewport) g_draw->viewport->GetViewport(&x, &y, &w, &h, &minZ, &maxZ);
    BeginQuads(false, 1);
    QVGL::Device::SetPrimitiveType(gpu::PT_TRIANGLEFAN);
    const ColourVertex reset[4] = {{x - 0.5f, y - 0.5f, kMaskResetZ, 1, 0},
                                   {x + w - 0.5f, y - 0.5f, kMaskResetZ, 1, 0},
                                   {x + w - 0.5f, y + h - 0.5f, kMaskResetZ, 1, 0},
                                   {x - 0.5f, y + h - 0.5f, kMaskResetZ, 1, 0}};
    QVGL::Device::DrawPrimitiveUP(4, reset, sizeof(ColourVertex));
    EndQuads();
    for (int i = 0; i < g_draw->maskCount; ++i) {
        const Mask& mask = g_draw->masks[i];
        if (mask.isText)
            DrawText(static_cast<TextSlot*>(mask.object), mask.matrix, 1);
        else
            DrawModel(mask.object, mask.matrix);
    }
}

void MaskChange(bool isText, void* object, int mode) {
    if (mode == 1) {
        if (g_draw->maskCount >= kMaxMasks) {
            VexHost_trace("Vex: more than %d masks at once: mask not added\n", kMaxMasks);
            return;
        }
        Mask& mask = g_draw->masks[g_draw->maskCount++];
        mask.isText = isText;
        mask.object = object;
        std::memcpy(mask.matrix, g_draw->host.matrix, sizeof mask.matrix);
    } else {
        for (int i = 0; i < g_draw->maskCount; ++i) {
            if (g_draw->masks[i].object != object) continue;
            std::memmove(&g_draw->masks[i], &g_draw->masks[i + 1],
                         sizeof(Mask) * size_t(g_draw->maskCount - i - 1));
            --g_draw->maskCount;
            break;
        }
    }
    RebuildMasks();
}

void HostDraw::DrawShape(void* geometry, int mode) {
    if (mode == 0) {
        if (Gpu()) DrawModel(geometry, matrix);
        return;
    }
    MaskChange(false, geometry, mode);
}

// UTF-8 to 16-bit characters. What 16 bits cannot hold (four-byte sequences) and malformed
// bytes become U+FFFD, so no byte is ever read past the text or misread.
std::vector<uint16_t> ToUtf16(const char* text) {
    std::vector<uint16_t> out;
    const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    while (*p) {
        uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            out.push_back(0xFFFD);
            continue;
        }
        bool bad = false;
        for (int k = 0; k < more; ++k) {
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            c = c << 6 | (*p++ & 0x3F);
        }
        if (bad || c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        out.push_back(uint16_t(c == 160 ? 32 : c));
    }
    return out;
}

int Measure(port::font::Face* face, const uint16_t* begin, const uint16_t* end, int size) {
    std::vector<uint16_t> piece(begin, end);
    piece.push_back(0);
    int width = 0;
    port::font::measureText(face, piece.data(), size, &width, nullptr);
    return width;
}

struct Line {
    int begin, end, width;
};

// Breaks the text into lines: at line ends, and with word wrap where the next character would
// reach the available width (at the last space or tab, or inside a word that alone is too wide).
std::vector<Line> BreakLines(port::font::Face* face, const std::vector<uint16_t>& text, int size,
                             bool wordWrap, int available) {
    std::vector<Line> lines;
    const int n = int(text.size());
    int start = 0;
    while (start <= n) {
        int end = start;
        int lastBreak = -1;
        while (end < n && text[size_t(end)] != '\n' && text[size_t(end)] != '\r') {
            if (wordWrap &&
                Measure(face, &text[size_t(start)], &text[size_t(end)] + 1, size) >= available &&
                end > start) {
                if (lastBreak > start) end = lastBreak;
                break;
            }
            if (text[size_t(end)] == ' ' || text[size_t(end)] == '\t') lastBreak = end;
            ++end;
        }
        Line line{start, end, 0};
        line.width = end > start ? Measure(face, &text[size_t(start)],
                                           &text[size_t(start)] + (end - start), size)
                                 : 0;
        lines.push_back(line);
        if (end >= n) break;
        if (text[size_t(end)] == '\r') {
            start = end + 1;
            if (start < n && text[size_t(start)] == '\n') ++start;
        } else if (text[size_t(end)] == '\n') {
            start = end + 1;
        } else {
            start = end;
            while (start < n && (text[size_t(start)] == ' ' || text[size_t(start)] == '\t'))
                ++start;
        }
        if (start >= n && (text[size_t(end)] == '\n' || text[size_t(end)] == '\r')) {
            lines.push_back({n, n, 0});
            break;
        }
    }
    return lines;
}

int PowerOfTwo(int v) {
    int p = 2;
    while (p < v && p < (1 << 14))
        p <<= 1;
    return p;
}

void QueueTexture(gpu::Texture* texture) {
    if (!texture) return;
    const int list = g_draw->currentList;
    if (g_draw->deferredCount[list] >= kDeferredPerList) {
        VexHost_trace("Vex: more than %d text textures released in one frame: freed at once\n",
                      kDeferredPerList);
        texture->Release();
        return;
    }
    g_draw->deferred[list][g_draw->deferredCount[list]++] = texture;
}

int FontFor(const char* name) {
    if (!name) return 0;
    for (size_t i = 0; i < g_draw->fonts.size(); ++i)
        if (g_draw->fonts[i].english == name || g_draw->fonts[i].japanese == name) return int(i);
    for (size_t i = 0; i < g_draw->fonts.size(); ++i)
        if (!g_draw->fonts[i].alias.empty() && g_draw->fonts[i].alias == name) return int(i);
    return 0;
}

void Answer(const TextSlot* slot, VexTextLayoutRequest* request) {
    request->lineCount = slot->maxScroll;
    if (request->scroll > slot->maxScroll) request->scroll = slot->maxScroll;
    request->textWidth = float(slot->contentWidth);
    request->textHeight = float(slot->contentHeight);
}

void CopySettings(TextSlot* slot, const VexTextLayoutRequest* request) {
    slot->backgroundOn = request->backgroundOn != 0;
    slot->borderOn = request->borderOn != 0;
    slot->backgroundColour = request->backgroundColour;
    slot->borderColour = request->borderColour;
}

TextSlot* SlotOf(void* rendering) {
    if (!g_draw || !rendering) return nullptr;
    auto* slot = static_cast<TextSlot*>(rendering);
    const std::ptrdiff_t at = slot - g_draw->slots;
    return at >= 0 && at < g_draw->slotCount && slot->inUse ? slot : nullptr;
}

// The big-endian 16-bit family name of the "name" table for platform 3, encoding 1, as UTF-8.
std::string FamilyName(port::font::Face*, const void* data, size_t size, uint16_t language) {
    const auto* b = static_cast<const uint8_t*>(data);
    auto u16 = [&](size_t at) { return at + 2 <= size ? uint16_t(b[at] << 8 | b[at + 1]) : 0; };
    auto u32 = [&](size_t at) {
        return at + 4 <= size ? uint32_t(u16(at)) << 16 | u16(at + 2) : 0u;
    };
    const uint16_t tables = u16(4);
    for (uint16_t t = 0; t < tables; ++t) {
        const size_t record = 12 + size_t(t) * 16;
        if (u32(record) != 0x6E616D65u) continue; // "name"
        const size_t at = u32(record + 8);
        const uint16_t count = u16(at + 2), strings = u16(at + 4);
        for (uint16_t i = 0; i < count; ++i) {
            const size_t r = at + 6 + size_t(i) * 12;
            if (u16(r) != 3 || u16(r + 2) != 1 || u16(r + 4) != language || u16(r + 6) != 1)
                continue;
            const size_t length = u16(r + 8), offset = at + strings + u16(r + 10);
            std::string out;
            for (size_t k = 0; k + 1 < length && k < 256 && offset + k + 2 <= size; k += 2) {
                const uint16_t c = u16(offset + k);
                if (c < 0x80) {
                    out += char(c);
                } else if (c < 0x800) {
                    out += char(0xC0 | (c >> 6));
                    out += char(0x80 | (c & 0x3F));
                } else {
                    out += char(0xE0 | (c >> 12));
                    out += char(0x80 | ((c >> 6) & 0x3F));
                    out += char(0x80 | (c & 0x3F));
                }
            }
            return out;
        }
    }
    return std::string();
}

} // namespace

bool VexHostDraw_start(QVGL::ViewPort* viewport, const VexFontTable* fonts, int textSlots) {
    if (g_draw) return false;
    g_draw = new (std::nothrow) DrawState();
    if (!g_draw) return false;
    g_draw->viewport = viewport;
    g_draw->slots = new (std::nothrow) TextSlot[size_t(textSlots)];
    g_draw->slotCount = textSlots;
    if (!g_draw->slots) {
        VexHostDraw_stop();
        return false;
    }
    for (int i = 0; fonts && i < fonts->count && i < kVexMaxFonts; ++i) {
        const char* why = nullptr;
        port::font::Face* face = port::font::load(fonts->data[i], fonts->size[i], &why);
        if (!face) {
            VexHost_trace("Vex: UI font %d cannot be used: %s\n", i, why ? why : "unknown");
            continue;
        }
        Font font;
        font.face = face;
        font.english = FamilyName(face, fonts->data[i], fonts->size[i], 1033);
        font.japanese = FamilyName(face, fonts->data[i], fonts->size[i], 1041);
        if (fonts->alias[i]) font.alias = fonts->alias[i];
        g_draw->fonts.push_back(font);
    }
    g_draw->running = true;
    return true;
}

void VexHostDraw_stop() {
    if (!g_draw) return;
    for (int list = 0; list < kDeferredLists; ++list)
        for (int i = 0; i < g_draw->deferredCount[list]; ++i)
            g_draw->deferred[list][i]->Release();
    for (int i = 0; g_draw->slots && i < g_draw->slotCount; ++i)
        if (g_draw->slots[i].texture) g_draw->slots[i].texture->Release();
    for (Font& font : g_draw->fonts)
        port::font::release(font.face);
    delete[] g_draw->slots;
    delete g_draw;
    g_draw = nullptr;
}

bool VexHostDraw_hasFonts() {
    return g_draw && !g_draw->fonts.empty();
}

const char* VexHostDraw_fontName(int font) {
    if (!g_draw || font < 0 || size_t(font) >= g_draw->fonts.size()) return nullptr;
    return g_draw->fonts[size_t(font)].english.c_str();
}

void* CreateTextRendering(VexTextLayoutRequest* request) {
    if (!g_draw || !request || g_draw->fonts.empty()) return nullptr;
    TextSlot* previous = SlotOf(request->previous);
    if (!(request->changeFlags & VexTextChange::kNewTexture) && previous) {
        if (!(request->changeFlags & VexTextChange::kAutosize)) CopySettings(previous, request);
        Answer(previous, request);
        return previous;
    }
    TextSlot* slot = nullptr;
    for (int i = 0; i < g_draw->slotCount; ++i)
        if (!g_draw->slots[i].inUse) {
            slot = &g_draw->slots[i];
            break;
        }
    if (!slot) {
        VexHost_trace("Vex: all %d text renderings are in use: text not drawn\n",
                      g_draw->slotCount);
        return nullptr;
    }
    // Text is rendered at its own size whatever its height.
    const int size = std::max(1, std::min(512, int(request->fontHeight)));
    port::font::Face* face = g_draw->fonts[size_t(FontFor(request->font))].face;
    int boxWidth = int(request->bounds[2] - request->bounds[0]);
    int boxHeight = int(request->bounds[3] - request->bounds[1]);
    const std::vector<uint16_t> text = ToUtf16(request->text);
    int lineHeight = 0;
    const uint16_t space[2] = {' ', 0};
    port::font::measureText(face, space, size, nullptr, &lineHeight);
    lineHeight = std::max(1, lineHeight);
    const bool wrap = request->wordWrap != 0;
    std::vector<Line> lines =
        BreakLines(face, text, size, wrap, std::max(1, boxWidth - 2 * kMargin));
    int widest = 0;
    for (const Line& line : lines)
        widest = std::max(widest, line.width);
    const int textHeight = int(lines.size()) * lineHeight;
    int contentWidth = std::max(0, boxWidth), contentHeight = std::max(0, boxHeight);
    if (request->autosize != 3) {
        const int measuredWidth = wrap ? boxWidth : widest + 2 * kMargin;
        const int measuredHeight = textHeight + 2 * kMargin;
        request->bounds[2] = request->bounds[0] + float(measuredWidth);
        request->bounds[3] = request->bounds[1] + float(measuredHeight);
        boxWidth = measuredWidth;
        boxHeight = measuredHeight;
        contentWidth = measuredWidth;
        contentHeight = measuredHeight;
    }
    const int textureWidth = PowerOfTwo(contentWidth), textureHeight = PowerOfTwo(contentHeight);
    // Coverage, then the 4444 texture in the text colour.
    std::vector<uint8_t> coverage(size_t(textureWidth) * size_t(textureHeight), 0);
    const int visible = std::max(1, (boxHeight - 2 * kMargin) / lineHeight);
    const int total = int(lines.size());
    const int maxScroll = std::max(1, total - visible + 1);
    int first = std::max(1, request->scroll);
    if (first > maxScroll) first = maxScroll;
    for (int k = 0; k < visible && first - 1 + k < total; ++k) {
        const Line& line = lines[size_t(first - 1 + k)];
        int pen = kMargin;
        const int room = boxWidth - line.width - kMargin;
        if (request->alignment == 1) pen = room;
        if (request->alignment == 2) pen = kMargin + (room - kMargin) / 2;
        std::vector<uint16_t> piece(text.begin() + line.begin, text.begin() + line.end);
        piece.push_back(0);
        port::font::drawText(face, piece.data(), size, coverage.data(),
                             std::min(textureWidth, std::max(1, contentWidth)), textureHeight, pen,
                             kMargin + k * lineHeight, nullptr, nullptr);
    }
    gpu::Texture* texture = nullptr;
    if (Gpu()) {
        Gpu()->CreateTexture(uint32_t(textureWidth), uint32_t(textureHeight), 1, 0,
                             gpu::FMT_A4R4G4B4, gpu::POOL_MANAGED, &texture);
    }
    if (texture) {
        gpu::LockedRect locked{};
        if (texture->LockRect(0, &locked, nullptr, 0) == 0) {
            const uint32_t c = request->textColour;
            const uint16_t rgb =
                uint16_t(((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF));
            for (int y = 0; y < textureHeight; ++y) {
                auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                        size_t(y) * size_t(locked.Pitch));
                for (int x = 0; x < textureWidth; ++x) {
                    const int pitch = std::min(textureWidth, std::max(1, contentWidth));
                    const uint8_t a =
                        x < pitch ? coverage[size_t(y) * size_t(pitch) + size_t(x)] : 0;
                    row[x] = uint16_t((a >> 4) << 12 | rgb);
                }
            }
            texture->UnlockRect(0);
        }
    }
    *slot = TextSlot();
    slot->inUse = true;
    slot->texture = texture;
    slot->x0 = int(request->bounds[0]);
    slot->y0 = int(request->bounds[1]);
    slot->x1 = slot->x0 + boxWidth;
    // The box stops two pixels above the field's bottom edge.
    slot->y1 = slot->y0 + boxHeight - 2;
    slot->contentWidth = contentWidth;
    slot->contentHeight = contentHeight;
    slot->textureWidth = textureWidth;
    slot->textureHeight = textureHeight;
    slot->alignment = request->alignment;
    slot->autosize = request->autosize;
    slot->fontHeight = request->fontHeight;
    slot->maxScroll = maxScroll;
    slot->textColour = request->textColour;
    CopySettings(slot, request);
    Answer(slot, request);
    return slot;
}

void ReleaseTextRendering(void* rendering, uint32_t changeFlags) {
    TextSlot* slot = SlotOf(rendering);
    if (!slot || !(changeFlags & VexTextChange::kNewTexture)) return;
    if (Gpu()) Gpu()->SetTexture(0, nullptr);
    QueueTexture(slot->texture);
    *slot = TextSlot();
}

void DrawTextRendering(void* rendering, int mode) {
    TextSlot* slot = SlotOf(rendering);
    if (!slot) return;
    if (mode != 0) {
        MaskChange(true, slot, mode);
        return;
    }
    if (Gpu()) DrawText(slot, g_draw->host.matrix, 0);
}

int VexHostDraw_renderingsInUse() {
    int n = 0;
    for (int i = 0; g_draw && i < g_draw->slotCount; ++i)
        n += g_draw->slots[i].inUse ? 1 : 0;
    return n;
}

int VexHostDraw_texturesWaiting() {
    int n = 0;
    for (int list = 0; g_draw && list < kDeferredLists; ++list)
        n += g_draw->deferredCount[list];
    return n;
}

const void* VexHostDraw_texture(const void* rendering) {
    const TextSlot* slot = SlotOf(const_cast<void*>(rendering));
    return slot ? slot->texture : nullptr;
}

void FlushDeferredTextures() {
    if (!g_draw) return;
    g_draw->currentList = (g_draw->currentList + 1) % kDeferredLists;
    const int list = g_draw->currentList;
    for (int i = 0; i < g_draw->deferredCount[list]; ++i)
        g_draw->deferred[list][i]->Release();
    g_draw->deferredCount[list] = 0;
}

void VexHostDraw_setStageTransform(float scaleX, float scaleY, float offsetX, float offsetY) {
    if (!g_draw) return;
    const float stage[4] = {scaleX, scaleY, offsetX, offsetY};
    std::memcpy(g_draw->host.stage, stage, sizeof stage);
}

void VEX_setSkipMaskClear(bool skip) {
    if (g_draw) g_draw->skipMaskClear = skip;
}

VexDrawHost* VexHostDraw_host() {
    return g_draw ? &g_draw->host : nullptr;
}

void TransformPoint(float x, float y, float* outX, float* outY) {
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    Through(g_draw ? g_draw->host.matrix : identity, x, y, outX, outY);
}
