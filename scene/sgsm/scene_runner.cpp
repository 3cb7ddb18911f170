/*
 * Loads, binds and draws a compiled scene. SGSM_requestSceneFiles() walks the steps, creates
 * objects for the nodes to load and asks the file source for their models and textures; the
 * completion callbacks build these once the last file of a record is in.
 * SGSM_asynchLoadSceneAllLoaded() then binds once and lists the render slots that
 * SGSM_drawPasses() walks. After that, SGSM_updateSceneFiles() reloads what changed, and
 * SGSM_bindScene() or SGSM_runScene() follow the variables. Scenes share one global Runner, and a
 * purge marks its loads in flight as orphaned so that late callbacks leave the scene alone.
 */
#include "scene/sgsm/scene_runner.h"

#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_trace.h"
#include "scene/system/pass_times.h"
#include "scene/system/texture_pages.h"
#include "system/asynch_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- File source ---------------------------------------------------------------------------

int loaderRequest(const char* tag, const char* name, int memFlags, SGSMLoadDone done, void* user) {
    return System::AsynchLoader::RequestLoad(tag, name, 10, memFlags, done, user, 0);
}
int loaderRequestInto(const char* name, void* buffer, int size, SGSMLoadDone done, void* user) {
    return System::AsynchLoader::RequestLoadInto(name, buffer, size, 10, done, user);
}
int loaderExists(const char* name) {
    return System::AsynchLoader::FileExists(name);
}
int loaderFileSize(const char* name) {
    return System::AsynchLoader::FileSize(name);
}
void loaderRelease(void* data) {
    System::AsynchLoader::Release(data);
}

const SGSMFileSource kLoaderSource = {loaderRequest, loaderRequestInto, loaderExists,
                                      loaderFileSize, loaderRelease};
const SGSMFileSource* gSource = &kLoaderSource;

// ---- Load records --------------------------------------------------------------------------

// The pools of the first load pass and of later ones; a pass that would need more requests in
// flight leaves the rest out and says so.
constexpr int kModelLoadsFirst = 350, kModelLoadsLater = 100;
constexpr int kTextureLoadsFirst = 790, kTextureLoadsLater = 100;
constexpr int kShapeStoreFirst = 60, kShapeStoreLater = 20;

struct ModelLoad;
// One file of a ModelLoad; its address is the load callback's user pointer, so the callback finds
// both the place and the record. A file that failed also counts as arrived, with data null and
// size 0.
struct ModelSlot {
    ModelLoad* owner;
    void* data;
    int size;
    bool expected, arrived;
};
// Lives from requestModel() until its last expected slot arrives, when onModelLoaded() deletes it.
// Its scene, node and model pointers may be followed only while orphaned is false.
struct ModelLoad {
    SGSMScene* scene;
    SGSMNode* node;
    SGSMModel* model;
    bool first;
    bool hasCompanion;
    std::string name;
    bool hasMorph;
    std::string targetName;
    ModelSlot slots[4]; // the model file, its companion, the morph target, its companion
    // Set when the scene is purged while the files are in flight: the record then only gives
    // back what arrives (and the buffer it was loading into, which it now owns).
    bool orphaned;
    uint8_t* ownBuffer;
};

// A built morph target, shared by the models whose target file is the same data.
struct MorphTarget {
    SGRMorphEntry* built;
    void* data;
    int references;
};
// A morph model: its record, its target and the weights last applied.
struct MorphModel {
    SGSMModel* model;
    int target;
    std::vector<float> stored;
};
constexpr int kMorphModels = 64;
// At most this many weights are read from a morph model's variables (the head's weights).
constexpr int32_t kMaxMorphWeights = 65;

// Gathers the files of one texture set until arrived reaches expected. files, names and loading
// have an entry for each texture of the set, loaded or not, so one index means the same texture in
// all of them.
struct ShapeStore {
    SGSMScene* scene;
    bool orphaned;
    SGSMNode* node;
    SGSMTextureSet* set;
    std::vector<TexturePageFile> files;
    std::vector<bool> loading;
    int arrived, expected;
    bool first;
    std::vector<std::string> names = {}; // of the files, for the page builder's messages
};
struct TextureLoad {
    ShapeStore* store;
    int index;
};

struct NodeLoadHook {
    void* init;
    SGSMNodeLoadHook hook;
};

struct Runner {
    std::vector<NodeLoadHook> loadHooks;
    std::vector<ModelLoad*> modelsInFlight;
    std::vector<ShapeStore*> storesInFlight;
    int modelLoads = 0, textureLoads = 0, shapeStores = 0;
    int modelLimit = kModelLoadsFirst, textureLimit = kTextureLoadsFirst,
        shapeLimit = kShapeStoreFirst;
    std::vector<void*> deferred; // argument-free texture buffers, released at purge
    MorphTarget morphTargets[kSGRMorphEntries] = {};
    std::vector<MorphModel> morphModels;
    // 1: built targets are dropped at each bind or run, so weights are applied when a target
    // arrives and not again. 0: targets are kept and later binds follow the weights.
    int morphMode = 1;
    std::vector<char> modelNames;
};
Runner gRunner;

bool changed(const std::vector<SGSMArgument>& arguments) {
    for (const SGSMArgument& a : arguments)
        if (*a.variable != a.last) return true;
    return false;
}
void remember(std::vector<SGSMArgument>& arguments) {
    for (SGSMArgument& a : arguments)
        a.last = *a.variable;
}

// The first character of the group is skipped: "_stad" gives "SGSM::stad". A null or empty group
// gives "SGSM::none".
std::string loadTag(const SGSMNode& node) {
    return std::string("SGSM::") + (node.group && node.group[0] ? node.group + 1 : "none");
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void* ownedCopy(const void* bytes, uint32_t size) {
    void* p = std::malloc(size);
    if (p) std::memcpy(p, bytes, size);
    return p;
}

// ---- Morphs --------------------------------------------------------------------------------

// The weights a morph model asks for now (none when it names no count).
std::vector<float> currentWeights(const SGSMModel& m) {
    int32_t count = m.morphCount ? *m.morphCount : 0;
    if (count < 0) count = 0;
    if (count > kMaxMorphWeights) count = kMaxMorphWeights;
    if (SGSM_isConstant(m.morphWeights) && count > 1) count = 1; // one shared value only
    return std::vector<float>(m.morphWeights, m.morphWeights + count);
}

// Sends the weights to the model when their number or bytes differ from those last applied.
// Callers make sure mm.target is not -1, as it is used as an index. When the target or model is
// missing, stored is left alone, so the next call tries again.
void applyWeights(MorphModel& mm) {
    const std::vector<float> now = currentWeights(*mm.model);
    if (now.size() == mm.stored.size() &&
        (now.empty() || std::memcmp(now.data(), mm.stored.data(), now.size() * 4) == 0))
        return;
    MorphTarget& t = gRunner.morphTargets[mm.target];
    if (!t.built || !mm.model->model) return;
    SGR_applyMorph(mm.model->model, t.built, int(now.size()), now.data());
    mm.stored = now;
}

// Drops every built target (its models keep the shape they have).
void dropMorphTargets() {
    // Each arrival of the shared data took a reference, and each is given back with its own
    // release. Clearing the entry then marks the slot as free for morphTargetArrived().
    for (MorphTarget& t : gRunner.morphTargets) {
        if (t.built) SGR_destroyMorphModel(t.built);
        for (int i = 0; i < t.references && t.data; ++i)
            gSource->release(t.data);
        t = MorphTarget{};
    }
    for (MorphModel& mm : gRunner.morphModels)
        mm.target = -1;
}

// Takes over data. If a built target already uses the same pointer, that target gains a reference;
// otherwise a free entry is built from it. The weight variables are read and applied straight
// away, since in morph mode 1 the target is gone at the next bind or run.
void morphTargetArrived(ModelLoad* r, void* data, uint32_t size) {
    SGSMModel& m = *r->model;
    int index = -1;
    for (int i = 0; i < kSGRMorphEntries && index < 0; ++i)
        if (gRunner.morphTargets[i].built && gRunner.morphTargets[i].data == data) index = i;
    if (index >= 0) {
        ++gRunner.morphTargets[index].references;
    } else {
        for (int i = 0; i < kSGRMorphEntries && index < 0; ++i)
            if (!gRunner.morphTargets[i].built) index = i;
        SGRMorphEntry* built =
            index >= 0 ? SGR_buildMorphModel(data, size, nullptr, r->targetName.c_str(), 0)
                       : nullptr;
        if (!built) {
            SGSM_trace("SGSM: morph target '%s' left out\n", r->targetName.c_str());
            gSource->release(data);
            return;
        }
        gRunner.morphTargets[index] = MorphTarget{built, data, 1};
    }
    MorphModel* mm = nullptr;
    for (MorphModel& existing : gRunner.morphModels)
        if (existing.model == &m) mm = &existing;
    if (!mm) {
        if (int(gRunner.morphModels.size()) >= kMorphModels) {
            SGSM_trace("SGSM: too many morph models; '%s' keeps its base shape\n", r->name.c_str());
            return;
        }
        gRunner.morphModels.push_back({&m, index, {}});
        mm = &gRunner.morphModels.back();
    }
    mm->target = index;
    // Weights equal to the old ones must still be applied to the new target, so the record of the
    // last ones is emptied.
    mm->stored.clear();
    applyWeights(*mm);
}

// "head.ord" gives "headmorph_base.ord"; a format "face%02d.ord" gives "facemorph_base.ord".
std::string morphFileName(const char* name, bool withArguments, const char* insert) {
    const std::string n = name;
    const size_t cut = n.find(withArguments ? '%' : '.');
    const size_t dot = n.find('.');
    return n.substr(0, cut) + insert + (dot == std::string::npos ? "" : n.substr(dot));
}

// ---- Models --------------------------------------------------------------------------------

void applyModelSwitches(SGSMModel& m, bool force) {
    if (!m.model) return;
    // force is set on the first build and the first bind, when the remembered values do not yet
    // describe the model; later calls send just what changed.
    if (m.visibleIf && (force || *m.visibleIf != m.visibleLast)) {
        SGR_setModelEnabled(m.model, *m.visibleIf);
        m.visibleLast = *m.visibleIf;
    }
    for (SGSMPartSwitch& s : m.partSwitches)
        if (force || *s.variable != s.last) {
            if (s.part) SGR_setPartEnabled(m.model, s.part, *s.variable);
            s.last = *s.variable;
        }
}

int gPlaceholdersUsed = 0;

// The file's data, or a placeholder (reported) when nothing usable arrived. A model without
// arguments takes the loader's buffer or its own copy of the placeholder; one with arguments
// has its buffer already.
void modelBuilt(ModelLoad* r) {
    SGSMModel& m = *r->model;
    SGSMNode& n = *r->node;
    uint32_t placeholderSize = 0;
    const uint8_t* placeholder = SGSM_placeholderModel(&placeholderSize);
    void* data = r->slots[0].size > 0 ? r->slots[0].data : nullptr;
    uint32_t size = uint32_t(r->slots[0].size);
    // Companion files are given back without being read; building uses slot 0 and the morph target
    // in slot 2.
    if (r->hasCompanion && r->slots[1].data) gSource->release(r->slots[1].data);
    if (r->hasCompanion && r->hasMorph && r->slots[3].data) gSource->release(r->slots[3].data);
    bool placeholderUsed = false;
    auto usePlaceholder = [&] {
        placeholderUsed = true;
        ++gPlaceholdersUsed;
        SGSM_trace("SGSM: couldn't load '%s', using dummy geometery\n", r->name.c_str());
        // bufferSize also tells who owns m.data: non-zero means memory of the runner, freed with
        // std::free, and zero means a loader buffer for release. That is why the copied
        // placeholder sets it. A buffer made for arguments has room for the placeholder because
        // requestModel() never allocates less.
        if (m.bufferSize) {
            std::memcpy(m.data, placeholder, placeholderSize);
        } else {
            m.data = static_cast<uint8_t*>(ownedCopy(placeholder, placeholderSize));
            m.bufferSize = m.data ? placeholderSize : 0;
        }
        data = m.data;
        size = placeholderSize;
    };
    if (!data) {
        // With arguments the load went into m.data itself, which the placeholder is about to
        // overwrite, so that buffer must not be released.
        if (m.arguments.empty() && r->slots[0].data) gSource->release(r->slots[0].data);
        usePlaceholder();
    } else if (m.arguments.empty()) {
        m.data = static_cast<uint8_t*>(data);
    }
    m.dataSize = size;
    if (r->first) {
        m.model = data ? SGR_buildModel(n.object, m.lodGroup, m.pass, data, size, nullptr,
                                        r->name.c_str(), 0)
                       : nullptr;
        if (!m.model && data && !placeholderUsed) {
            // A damaged file (the object loader said why): the placeholder takes its place.
            if (m.arguments.empty()) {
                gSource->release(m.data);
                m.data = nullptr;
                m.bufferSize = 0;
            }
            usePlaceholder();
            m.model = data ? SGR_buildModel(n.object, m.lodGroup, m.pass, data, size, nullptr,
                                            r->name.c_str(), 0)
                           : nullptr;
        }
    } else if (m.model && !SGR_rebuildModel(n.object, m.model, data, size)) {
        // A later pass reloads models with arguments, whose own buffer is still there: the
        // placeholder overwrites the refused file in it and the rebuild is repeated.
        usePlaceholder();
        SGR_rebuildModel(n.object, m.model, data, size);
    }
    remember(m.arguments);
    applyModelSwitches(m, r->first);
    if (r->hasMorph && r->slots[2].data) {
        if (m.model)
            morphTargetArrived(r, r->slots[2].data, uint32_t(r->slots[2].size));
        else
            gSource->release(r->slots[2].data);
    } else if (r->hasMorph && r->first && m.model) {
        SGSM_trace("SGSM: morph target '%s' cannot be loaded: '%s' keeps its base shape\n",
                   r->targetName.c_str(), r->name.c_str());
    }
    if (!m.model) return;
    const float nearSize = *m.rangeNear, farSize = *m.rangeFar;
    if (r->first || nearSize != m.rangeNearLast || farSize != m.rangeFarLast) {
        SGR_setModelRange(m.model, nearSize, farSize);
        m.rangeNearLast = nearSize;
        m.rangeFarLast = farSize;
    }
    if (r->first) {
        SGR_setModelMatrixSource(m.model, static_cast<const Matrix44*>(m.matrix));
        // Handles are bound once, on the first build. An export without an element still writes a
        // word, the one SGR_handleWord() gives for a null handle; an export without a target
        // writes nothing.
        for (SGSMExport& e : m.exports) {
            SGRHandle* h = e.element ? SGR_bindModelSymbol(m.model, e.element) : nullptr;
            if (e.target) *e.target = SGR_handleWord(h);
        }
        if (m.stateOverride)
            SGSM_trace("SGSM: '%s' names a render-state override, which is not supported\n",
                       r->name.c_str());
    }
}

template <class T> void forget(std::vector<T*>& list, T* item) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item) {
            list.erase(list.begin() + long(i));
            return;
        }
}

void onModelLoaded(void* data, int size, int, void* user) {
    auto* slot = static_cast<ModelSlot*>(user);
    ModelLoad* r = slot->owner;
    slot->data = data;
    slot->size = data ? size : 0;
    slot->arrived = true;
    // With two files expected, the first arrival returns here and the second goes on to build. The
    // order of arrival does not matter.
    for (const ModelSlot& s : r->slots)
        if (s.expected && !s.arrived) return;
    if (r->orphaned) {
        // ownBuffer came from the runner, not the source, so it is left out of the releases and
        // freed on its own. The scene may be gone by now, and nothing here follows a pointer to
        // it.
        for (int i = 0; i < 4; ++i)
            if (r->slots[i].data && r->slots[i].data != r->ownBuffer)
                gSource->release(r->slots[i].data);
        std::free(r->ownBuffer);
    } else {
        modelBuilt(r);
    }
    --gRunner.modelLoads;
    forget(gRunner.modelsInFlight, r);
    delete r;
}

// Starts the loads of one model: on the first pass, and later only when it has arguments and one
// of them changed. A record made here is finished by onModelLoaded(), even when no request could
// be made.
void requestModel(SGSMScene* scene, SGSMNode& n, SGSMModel& m, bool first) {
    if (!m.name) {
        SGSM_trace("SGSM: a model record of '%s' has no file name\n", n.tag ? n.tag : "");
        return;
    }
    const bool morph = m.morphCount && *m.morphCount > 0;
    char name[1024];
    if (m.arguments.empty()) {
        if (!first) return;
        std::snprintf(name, sizeof name, "%s",
                      morph ? morphFileName(m.name, false, "morph_base").c_str() : m.name);
    } else {
        if (!first && !changed(m.arguments)) return;
        if (morph)
            std::snprintf(name, sizeof name, "%s",
                          morphFileName(m.name, true, "morph_base").c_str());
        else if (!SGSM_formatName(m.name, m.arguments.data(), uint32_t(m.arguments.size()), name,
                                  sizeof name)) {
            SGSM_trace("SGSM: model name '%s' is not a usable format\n", m.name);
            return;
        }
    }
    // Refused before anything is allocated or remembered, so a changed model is still seen as
    // changed in the next pass.
    if (gRunner.modelLoads >= gRunner.modelLimit) {
        SGSM_trace("SGSM: too many model loads in one pass; '%s' left out\n", name);
        return;
    }
    uint32_t placeholderSize = 0;
    SGSM_placeholderModel(&placeholderSize);
    const int fileSize = gSource->fileSize(name);
    if (!m.arguments.empty()) {
        if (first) {
            // The buffer has room for the larger of file and placeholder: a 500-byte file with a
            // 2000-byte placeholder gets 2000 bytes. A file size of zero or less still gives room
            // for the placeholder.
            const uint32_t size =
                fileSize > int(placeholderSize) ? uint32_t(fileSize) : placeholderSize;
            m.data = static_cast<uint8_t*>(std::calloc(1, size));
            m.bufferSize = m.data ? size : 0;
        } else if (fileSize > int(m.bufferSize)) {
            // The buffer made at the first pass is all this model has; a larger file would
            // overflow it.
            SGSM_trace("SGSM: '%s' (%d bytes) does not fit its model's %u-byte buffer; the "
                       "model keeps its shape\n",
                       name, fileSize, m.bufferSize);
            // Remembering the arguments keeps this message from coming back in each pass until
            // they change again.
            remember(m.arguments);
            return;
        }
        if (!m.data) return;
    }
    auto* r = new ModelLoad{};
    gRunner.modelsInFlight.push_back(r);
    r->scene = scene;
    r->node = &n;
    r->model = &m;
    r->first = first;
    r->name = name;
    // The companion differs in its last letter: "head.ord" goes with "head.orp". Names that do not
    // end in "ord" have none.
    r->hasCompanion = endsWith(r->name, "ord");
    for (ModelSlot& s : r->slots)
        s.owner = r;
    r->hasMorph = morph;
    r->targetName = morph ? morphFileName(m.name, !m.arguments.empty(), "morph_target") : "";
    // All expected flags are set before the first request. A request that fails completes its slot
    // at once, and the record would be taken for finished, and deleted, if the later slots were
    // not marked yet.
    r->slots[0].expected = true;
    r->slots[1].expected = r->hasCompanion;
    r->slots[2].expected = morph;
    r->slots[3].expected = morph && r->hasCompanion;
    ++gRunner.modelLoads;
    const std::string tag = loadTag(n);
    std::string companion = r->name;
    if (r->hasCompanion) companion.back() = 'p';
    const bool into = !m.arguments.empty();
    if (morph) {
        std::string targetCompanion = r->targetName;
        if (r->hasCompanion) targetCompanion.back() = 'p';
        const int flags = gRunner.morphMode == 1 ? 0x100 : 0;
        if (!gSource->request(tag.c_str(), r->targetName.c_str(), flags, onModelLoaded,
                              &r->slots[2]))
            onModelLoaded(nullptr, 0, 0, &r->slots[2]);
        if (r->hasCompanion && !gSource->request(tag.c_str(), targetCompanion.c_str(), 0x100,
                                                 onModelLoaded, &r->slots[3]))
            onModelLoaded(nullptr, 0, 0, &r->slots[3]);
    }
    // A request that cannot be made completes at once with nothing, so the record is finished
    // either way.
    if (r->hasCompanion &&
        !gSource->request(tag.c_str(), companion.c_str(), 0x100, onModelLoaded, &r->slots[1]))
        onModelLoaded(nullptr, 0, 0, &r->slots[1]);
    // The model file goes last: slot 0 is always expected, so the record cannot be complete, and
    // so deleted, before this point. After this request r must not be touched again, apart from
    // the case where no load was started.
    const int handle =
        into ? gSource->requestInto(name, m.data, int(m.bufferSize), onModelLoaded, &r->slots[0])
             : gSource->request(tag.c_str(), name, 0, onModelLoaded, &r->slots[0]);
    if (!handle) onModelLoaded(nullptr, 0, 0, &r->slots[0]);
}

// ---- Textures ------------------------------------------------------------------------------

void onTextureLoaded(void* data, int size, int, void* user) {
    auto* load = static_cast<TextureLoad*>(user);
    ShapeStore* store = load->store;
    // The page builder checks the file against its size before it follows any offset in it.
    TexturePageFile& file = store->files[size_t(load->index)];
    file.data = data;
    file.size = data && size > 0 ? size_t(size) : 0;
    // Points into the store's own strings, which stay put because names is sized before the first
    // request and lives until the set is built.
    file.name = store->names[size_t(load->index)].c_str();
    ++store->arrived;
    --gRunner.textureLoads;
    delete load;
    if (store->arrived < store->expected) return;
    forget(gRunner.storesInFlight, store);
    if (store->orphaned) {
        for (const TexturePageFile& f : store->files)
            if (f.data) gSource->release(f.data);
        --gRunner.shapeStores;
        delete store;
        return;
    }
    SGSMTextureSet& set = *store->set;
    SGSMNode& node = *store->node;
    const int count = int(set.textures.size());
    // The first pass makes the pages from all files of the set. Later passes swap in what was
    // reloaded, and the textures not reloaded have entries with null data. A set that was never
    // built stays unbuilt, and its later files are just disposed of below.
    if (store->first) {
        set.built =
            SGSM_createTexturePages(set.name ? set.name : "", 0, count, store->files.data());
    } else if (set.built) {
        SGSM_swapTexturePages(set.built, count, store->files.data(), nullptr);
    }
    if (set.built) SGR_addTextureSet(node.object, set.built);
    // Textures not loaded this time have no buffer and keep their remembered arguments. A buffer
    // loaded without arguments is kept on the deferred list until a purge; one loaded with
    // arguments goes back now.
    for (size_t i = 0; i < set.textures.size(); ++i) {
        if (!store->loading[i]) continue;
        remember(set.textures[i].arguments);
        void* buffer = store->files[i].data;
        if (!buffer) continue;
        if (set.textures[i].arguments.empty())
            gRunner.deferred.push_back(buffer);
        else
            gSource->release(buffer);
    }
    --gRunner.shapeStores;
    delete store;
}

void requestTextures(SGSMScene* scene, SGSMNode& n, bool first) {
    const std::string tag = loadTag(n);
    for (SGSMTextureSet& set : n.textureSets) {
        std::vector<bool> loading(set.textures.size(), false);
        int expected = 0;
        for (size_t i = 0; i < set.textures.size(); ++i) {
            const SGSMTextureEntry& e = set.textures[i];
            loading[i] = e.name && (first || (!e.arguments.empty() && changed(e.arguments)));
            expected += loading[i] ? 1 : 0;
        }
        if (!expected) continue;
        // A set goes out whole or not at all. With 786 of 790 texture loads in use, a set of four
        // still fits and a set of five is left out; its arguments are not remembered, so a changed
        // one is still seen as changed later.
        if (gRunner.shapeStores >= gRunner.shapeLimit ||
            gRunner.textureLoads + expected > gRunner.textureLimit) {
            SGSM_trace("SGSM: too many texture loads in one pass; set '%s' left out\n",
                       set.name ? set.name : "");
            continue;
        }
        auto* store = new ShapeStore{scene, false, &n, &set, {}, loading, 0, expected, first};
        gRunner.storesInFlight.push_back(store);
        // Both lists are sized before the first request, since a failed one calls back within the
        // loop and uses them.
        store->files.assign(set.textures.size(), TexturePageFile{nullptr});
        store->names.assign(set.textures.size(), std::string());
        ++gRunner.shapeStores;
        for (size_t i = 0; i < set.textures.size(); ++i) {
            // Tests the local vector and not store->loading: when the last expected file completes
            // at once, the store is deleted while this loop still runs.
            if (!loading[i]) continue;
            const SGSMTextureEntry& e = set.textures[i];
            char name[1024];
            if (!SGSM_formatName(e.name, e.arguments.data(), uint32_t(e.arguments.size()), name,
                                 sizeof name)) {
                SGSM_trace("SGSM: texture name '%s' is not a usable format\n", e.name);
                name[0] = 0;
            }
            store->names[i] = name;
            auto* load = new TextureLoad{store, int(i)};
            ++gRunner.textureLoads;
            // For names starting with "PlayerTexObj" that have arguments, the file is looked up
            // first, and a missing one completes with no data without a request being made.
            int handle = 0;
            if (!name[0] || (!e.arguments.empty() && std::strncmp(name, "PlayerTexObj", 12) == 0 &&
                             !gSource->exists(name)))
                handle = 0;
            else
                handle = gSource->request(tag.c_str(), name, e.arguments.empty() ? 0x400 : 0x500,
                                          onTextureLoaded, load);
            if (!handle) onTextureLoaded(nullptr, 0, 0, load);
        }
    }
}

void applySwaps(SGSMNode& n) {
    for (SGSMTextureSet& set : n.textureSets) {
        if (!set.built) continue;
        for (SGSMSwap& s : set.swaps) {
            const int32_t value = *s.selector;
            if (value == s.last) continue;
            TexturePage* page = SGSM_findPageById(set.built, uint32_t(value));
            // The rest of the set's swaps wait too when a page is missing; other sets go on. last
            // keeps its old value, which is what brings the swap back.
            if (!page) break; // tried again next time
            SGR_replaceTexture(n.object, uint32_t(s.target), page);
            s.last = value;
            ++s.changes;
        }
    }
}

// ---- Passes --------------------------------------------------------------------------------

void loadPass(SGSMScene* scene, bool first) {
    gRunner.modelLimit = first ? kModelLoadsFirst : kModelLoadsLater;
    gRunner.textureLimit = first ? kTextureLoadsFirst : kTextureLoadsLater;
    gRunner.shapeLimit = first ? kShapeStoreFirst : kShapeStoreLater;
    for (SGSMStep& step : scene->steps) {
        if (step.kind != 0) {
            // Load callbacks run in step order among the nodes, on the first pass; the first bind
            // pass runs them again.
            if (first && step.callback) reinterpret_cast<SGSMLoadCallback>(step.callback)();
            continue;
        }
        SGSMNode& n = scene->nodes[step.node];
        if (first) {
            if (n.active) continue; // a node named by two steps loads once
            // A node skipped here stays inactive: later passes create no objects, so a change of
            // loadIf has no effect until the scene is purged and requested again.
            if (n.loadIf && *n.loadIf != n.loadIfValue) continue;
            n.object = SGR_createObject(n.tag);
            if (!n.object) continue;
            n.active = 1;
            if (n.hasBounds) SGR_setBounds(n.object, n.boundsCentre, n.boundsRadius);
            SGR_setPose(n.object, static_cast<const Matrix44*>(n.pose));
            SGR_setTransform(n.object, static_cast<const Matrix44*>(n.transform));
            for (const NodeLoadHook& h : gRunner.loadHooks)
                if (n.init && h.init == n.init) h.hook(n.object, n.user);
        }
        if (!n.active) continue;
        if (n.visibleIf && (first || *n.visibleIf != n.visibleLast)) {
            SGR_setEnabled(n.object, *n.visibleIf);
            n.visibleLast = *n.visibleIf;
        }
        requestTextures(scene, n, first);
        for (SGSMModel& m : n.models)
            requestModel(scene, n, m, first);
    }
    if (first) scene->firstLoadDone = 1;
}

void bindPass(SGSMScene* scene, bool first) {
    if (gRunner.morphMode == 1) dropMorphTargets();
    for (SGSMStep& step : scene->steps) {
        if (step.kind != 0) {
            if (first && step.callback) reinterpret_cast<SGSMLoadCallback>(step.callback)();
            continue;
        }
        SGSMNode& n = scene->nodes[step.node];
        if (!n.active) continue;
        for (SGSMModel& m : n.models) {
            applyModelSwitches(m, first);
            // In mode 0 the target is still there, so changed weights reshape the model without a
            // load. The first bind has no need, as the arrival of the target already applied them.
            if (gRunner.morphMode == 0 && !first)
                for (MorphModel& mm : gRunner.morphModels)
                    if (mm.model == &m && mm.target >= 0) applyWeights(mm);
        }
        applySwaps(n);
        if (first && n.init) reinterpret_cast<SGSMNodeFunction>(n.init)(n.object, n.user);
    }
}

void buildRenderSlots(SGSMScene* scene) {
    scene->slots.clear();
    // This number is only reported. With 2 passes and 3 nodes it is 2 + (2 + 2) * 3 = 14.
    const size_t potential = scene->passCount + size_t(scene->passCount + 2) * scene->nodes.size();
    for (uint32_t p = 0; p < scene->passCount; ++p) {
        // The pass marker goes first, since the drawing loop takes its current pass from it.
        // Behind it come the active nodes in order, with a node's pass function before its models.
        scene->slots.push_back({int32_t(p), 2});
        for (size_t i = 0; i < scene->nodes.size(); ++i) {
            const SGSMNode& n = scene->nodes[i];
            if (!n.active) continue;
            if (n.passFunction && n.passFunctionPass == int32_t(p))
                scene->slots.push_back({int32_t(i), 1});
            for (const SGSMModel& m : n.models)
                if (m.pass == int32_t(p)) {
                    scene->slots.push_back({int32_t(i), 0});
                    break;
                }
        }
    }
    SGSM_note("SGSM: allocated %d render slots out of a potential %d\n", int(scene->slots.size()),
              int(potential));
    for (SGSMNode& n : scene->nodes)
        if (n.active) SGR_sortPartsByPass(n.object);
}

} // namespace

void SGSM_setFileSource(const SGSMFileSource* source) {
    // Buffers are released through whichever source is set at that time, so change it while no
    // files are held or in flight.
    gSource = source ? source : &kLoaderSource;
}

const SGSMFileSource* SGSM_getFileSource() {
    return gSource;
}

bool SGSM_fileSourceIsLoader() {
    return gSource == &kLoaderSource;
}

int SGSM_placeholderModelsUsed() {
    return gPlaceholdersUsed;
}

void SGSM_requestSceneFiles(SGSMScene* scene) {
    if (scene && !scene->firstLoadDone) loadPass(scene, true);
}

void SGSM_updateSceneFiles(SGSMScene* scene) {
    if (scene && scene->firstLoadDone) loadPass(scene, false);
}

// Does not wait or check: the caller has to see SGSM_requestsInFlight() at zero first. Later calls
// do nothing until a purge. The slots are built after binding and list the nodes active at that
// time.
void SGSM_asynchLoadSceneAllLoaded(SGSMScene* scene) {
    if (!scene || scene->firstBindDone) return;
    bindPass(scene, true);
    scene->firstBindDone = 1;
    buildRenderSlots(scene);
}

void SGSM_bindScene(SGSMScene* scene) {
    if (scene && scene->firstBindDone) bindPass(scene, false);
}

// A lighter step than SGSM_bindScene(): texture swaps are followed, visibility and part switches
// are not.
void SGSM_runScene(SGSMScene* scene, int) {
    if (!scene) return;
    if (gRunner.morphMode == 1) dropMorphTargets();
    for (SGSMStep& step : scene->steps)
        if (step.kind == 0 && scene->nodes[step.node].active) applySwaps(scene->nodes[step.node]);
}

void SGSM_drawPasses(SGSMScene* scene) {
    if (!scene) return;
    // With the frame timer on, the object updates and each pass are charged on their own, and
    // the caller's stage goes on afterwards.
    const char* outerStage = RMPASSTIME_mark("objects");
    // Visibility is checked again here, so a variable changed since the last bind takes effect in
    // this frame. Hidden nodes are not updated.
    for (SGSMNode& n : scene->nodes) {
        if (!n.active) continue;
        if (n.visibleIf && *n.visibleIf != n.visibleLast) {
            SGR_setEnabled(n.object, *n.visibleIf);
            n.visibleLast = *n.visibleIf;
        }
        if (!n.visibleIf || *n.visibleIf) SGR_updateObject(n.object);
    }
    int32_t pass = 0;
    for (const SGSMRenderSlot& slot : scene->slots) {
        if (slot.kind == 2) {
            pass = slot.value;
            const bool named = pass >= 0 && size_t(pass) < scene->passNames.size() &&
                               scene->passNames[size_t(pass)];
            RMPASSTIME_mark(named ? scene->passNames[size_t(pass)] : "unnamed");
            // The passes before this one are drawn while this one is queued.
            SGR_handOnQueuedDrawing();
            continue;
        }
        // The mask has 32 bits: a pass from 32 on is not drawn, and the test comes first because
        // shifting by 32 or more is undefined.
        if (pass >= 32 || !(scene->passMask & (1u << pass))) continue;
        SGSMNode& n = scene->nodes[size_t(slot.value)];
        if (n.visibleIf && !*n.visibleIf) continue;
        if (slot.kind == 0)
            SGR_drawObjectPass(n.object, pass);
        else
            reinterpret_cast<SGSMNodeFunction>(n.passFunction)(n.object, n.user);
    }
    RMPASSTIME_mark(outerStage);
}

void SGSM_purgeScene(SGSMScene* scene) {
    if (!scene) return;
    // Loads still in flight finish on their own and touch nothing of the scene.
    for (ModelLoad* r : gRunner.modelsInFlight)
        if (r->scene == scene && !r->orphaned) {
            r->orphaned = true;
            // The buffer moves to the record because a load may still be writing into it; freeing
            // it below would pull it away. Emptying the model's fields keeps the loop over the
            // nodes from freeing it.
            if (r->model->bufferSize) {
                r->ownBuffer = r->model->data;
                r->model->data = nullptr;
                r->model->bufferSize = 0;
            }
        }
    for (ShapeStore* st : gRunner.storesInFlight)
        if (st->scene == scene) st->orphaned = true;
    for (void* buffer : gRunner.deferred)
        gSource->release(buffer);
    gRunner.deferred.clear();
    for (SGSMNode& n : scene->nodes) {
        if (!n.active) continue;
        if (n.purge) reinterpret_cast<SGSMNodeFunction>(n.purge)(n.object, n.user);
        for (SGSMModel& m : n.models) {
            if (m.bufferSize)
                std::free(m.data);
            else if (m.data)
                gSource->release(m.data);
            m.data = nullptr;
            m.bufferSize = m.dataSize = 0;
            m.model = nullptr;
        }
        n.active = 0;
        n.object = nullptr;
    }
    scene->slots.clear();
    dropMorphTargets();
    gRunner.morphModels.clear();
    scene->firstLoadDone = scene->firstBindDone = 0;
}

void SGSM_setMorphMode(int mode) {
    // The mode also decides the flags of later morph target requests, 0x100 in mode 1 and 0
    // otherwise, so it belongs before the scene's files are requested.
    gRunner.morphMode = mode;
}

void SGSM_destroyScene(SGSMScene* scene) {
    SGSM_purgeScene(scene);
    delete scene;
}

// Searches the pass names, not the scene's nodes: the result is a pass index for
// SGSM_enableNode(). With equal names the first wins; -1 when there is none.
int SGSM_findNode(const SGSMScene* scene, const char* name) {
    if (!scene || !name) return -1;
    for (size_t i = 0; i < scene->passNames.size(); ++i)
        if (scene->passNames[i] && std::strcmp(scene->passNames[i], name) == 0) return int(i);
    return -1;
}

int SGSM_getNodeCount(const SGSMScene* scene) {
    return scene ? int(scene->passNames.size()) : 0;
}

// The index is a bit of the pass mask; one outside 0 to 31 is ignored.
void SGSM_enableNode(SGSMScene* scene, int index, int on) {
    if (!scene || index < 0 || index > 31) return;
    if (on)
        scene->passMask |= 1u << index;
    else
        scene->passMask &= ~(1u << index);
}

void SGSM_enableNodeRange(SGSMScene* scene, int first, int last, int on) {
    for (int i = first; i <= last && i <= 31; ++i)
        SGSM_enableNode(scene, i, on);
}

uint32_t SGSM_getPassMask(const SGSMScene* scene) {
    return scene ? scene->passMask : 0;
}

void SGSM_setPassMask(SGSMScene* scene, uint32_t mask) {
    if (scene) scene->passMask = mask;
}

// A model counts once however many files it waits for; textures count by file. Zero means the
// loads of all scenes have completed.
int SGSM_requestsInFlight() {
    return gRunner.modelLoads + gRunner.textureLoads;
}

// Expands a printf-like format step by step, so that snprintf only meets conversions that take one
// int. "face%02d.ord" with 7 gives "face07.ord". It fails, leaving out untouched, on other
// conversions, too few arguments or a result that does not fit; surplus arguments are ignored.
bool SGSM_formatName(const char* format, const SGSMArgument* arguments, uint32_t count, char* out,
                     uint32_t size) {
    if (!format || !out || !size) return false;
    std::string result;
    uint32_t used = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        if (p[1] == '%') {
            result += '%';
            ++p;
            continue;
        }
        std::string conversion = "%";
        ++p;
        while (*p && std::strchr("-+ #0", *p))
            conversion += *p++;
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p - '0');
            conversion += *p++;
        }
        // Length and precision marks are refused, as they are not in the list. A width of at most
        // 64 keeps a piece within its 80 bytes.
        if (width > 64 || !*p || !std::strchr("diuxXc", *p) || used >= count) return false;
        conversion += *p;
        char piece[80];
        std::snprintf(piece, sizeof piece, conversion.c_str(), *arguments[used++].variable);
        result += piece;
    }
    if (result.size() + 1 > size) return false;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

SGSMScene* SGSM_asynchLoadScene(const void* image, size_t size, SGSMResolver resolver,
                                SGSMResolver functions, SGSMResolver callbacks) {
    SGSMScene* scene = SGSM_loadScene(image, size, resolver, functions, callbacks);
    SGSM_requestSceneFiles(scene);
    return scene;
}

void SGSM_varListClear(SGSMVarList* list) {
    if (list) *list = SGSMVarList{};
}

bool SGSM_varListAdd(SGSMVarList* list, const int32_t* variable) {
    if (!list || list->count >= 4) return false;
    list->variables[list->count++] = variable;
    return true;
}

namespace {

// Compares addresses in order, not values: two variables that happen to be equal do not match. An
// empty list matches names without arguments.
bool sameVariables(const std::vector<SGSMArgument>& arguments, const SGSMVarList& list) {
    if (arguments.size() != size_t(list.count)) return false;
    for (size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i].variable != list.variables[i]) return false;
    return true;
}

bool existsFormatted(const char* format, const std::vector<SGSMArgument>& arguments) {
    char name[512];
    return SGSM_formatName(format, arguments.data(), uint32_t(arguments.size()), name,
                           sizeof name) &&
           gSource->exists(name);
}

} // namespace

// The first model or texture with these variables decides, taken in step order and, within a node,
// models before textures. The name is made from the current values; false also means that nothing
// matched.
bool SGSM_fileExistsFor(const SGSMScene* scene, const SGSMVarList* list) {
    if (!scene || !list) return false;
    for (const SGSMStep& step : scene->steps) {
        if (step.kind != 0) continue;
        const SGSMNode& n = scene->nodes[step.node];
        for (const SGSMModel& m : n.models)
            if (m.name && sameVariables(m.arguments, *list))
                return existsFormatted(m.name, m.arguments);
        for (const SGSMTextureSet& set : n.textureSets)
            for (const SGSMTextureEntry& e : set.textures)
                if (e.name && sameVariables(e.arguments, *list))
                    return existsFormatted(e.name, e.arguments);
    }
    return false;
}

// One hook per init address: a second call replaces it and a null hook removes it. A null init is
// not stored.
void SGSM_setNodeLoadHook(void* init, SGSMNodeLoadHook hook) {
    auto& hooks = gRunner.loadHooks;
    for (size_t i = 0; i < hooks.size(); ++i)
        if (hooks[i].init == init) {
            if (hook)
                hooks[i].hook = hook;
            else
                hooks.erase(hooks.begin() + long(i));
            return;
        }
    if (hook && init) hooks.push_back({init, hook});
}
