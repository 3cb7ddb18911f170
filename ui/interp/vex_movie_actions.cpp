// Movie control: timelines of clips, movie and variable loads, the host's external commands,
// clip copies, trace, random numbers and the clock.
#include "ui/interp/vex_action_load.h"
#include "ui/interp/vex_actions.h"
#include "ui/interp/vex_movie_actions.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_random.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/values/vex_convert.h"
#include "ui/values/vex_host.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {
using VexActions::Drop;
using VexActions::Push;

constexpr char kMcCommandPrefix[] = "FSCommand:";
// The length leaves out the terminator, so url + 10 is the command's own text: "FSCommand:quit"
// hands "quit" to the host.
constexpr size_t kMcCommandPrefixLength = 10;
// URLs were copied into a 260-byte buffer: longer ones are refused rather than cut.
constexpr size_t kMcMaxUrl = 259;

QVStringC McText(VexValue* v) {
    QVStringC s;
    VexValue::ToString(v, s);
    return s;
}

VexCIH* McTimeline(VexValue* target) {
    return target ? target->c_cih(true) : nullptr;
}

// Matches only at the start of the URL and with exact case, unlike the suffix test for movie
// names.
bool McIsCommand(const char* url) {
    return std::strncmp(url, kMcCommandPrefix, kMcCommandPrefixLength) == 0;
}

// The movie name of a URL that ends in ".swf" (letters in any case), without the suffix.
bool McMovieName(const char* url, std::string* name) {
    // "menu.SWF" has 8 characters, so the suffix is compared from offset 4 and the name becomes
    // "menu". On false the name is left untouched, which McGetUrl2 relies on for an empty URL.
    const size_t n = std::strlen(url);
    if (n < 4 || strcasecmp(url + n - 4, ".swf") != 0) return false;
    name->assign(url, n - 4);
    return true;
}

void McExternalCommand(const char* url, const char* target) {
    const VexUserFunctions* host = VexHost_table();
    if (host && host->ExternalCommand)
        host->ExternalCommand(url + kMcCommandPrefixLength, target);
    else
        VexHost_trace("Vex: external command %s not handled: no host\n",
                      url + kMcCommandPrefixLength);
}

bool McUrlFits(const char* url) {
    if (std::strlen(url) <= kMcMaxUrl) return true;
    VexHost_trace("Vex: URL of more than %zu bytes ignored\n", kMcMaxUrl);
    return false;
}

void McNextFrame(VexActionInterpreter&, ActionFrame& f) {
    // The timeline is left stopped on the frame it reaches; without a timeline the action does
    // nothing.
    if (VexCIH* t = McTimeline(f.thisTarget)) {
        t->GotoFrame(t->CurrentFrame() + 1);
        t->SetPlaying(false);
    }
}
void McPreviousFrame(VexActionInterpreter&, ActionFrame& f) {
    if (VexCIH* t = McTimeline(f.thisTarget)) {
        t->GotoFrame(t->CurrentFrame() - 1);
        t->SetPlaying(false);
    }
}
void McSetPlaying(ActionFrame& f, bool playing) {
    VexCIH* t = f.thisTarget ? f.thisTarget->c_cih(false) : nullptr;
    // Play and stop pass over a missing clip and an empty level, the kind that is excluded here by
    // its index.
    if (t && t->getVtblIndex() != VEX_KIND_CIH_EMPTY_LEVEL) t->SetPlaying(playing);
}
void McPlay(VexActionInterpreter&, ActionFrame& f) {
    McSetPlaying(f, true);
}
void McStop(VexActionInterpreter&, ActionFrame& f) {
    McSetPlaying(f, false);
}
void McNoEffect(VexActionInterpreter&, ActionFrame&) {}

void McGotoFrame(VexActionInterpreter& i, ActionFrame& f) {
    int32_t frame;
    // The operand is read before the timeline is looked up, because the position must move past
    // the word even when there is no clip to move.
    if (!VexActions::AlignedWord(f, &frame)) return;
    if (VexCIH* t = McTimeline(f.thisTarget)) {
        t->GotoFrame(frame);
        t->SetPlaying(false);
    }
    VexActions::EndStatement(i);
}

// The clip and frame that a frame value names: a string is a label (with an optional path to
// the clip), an integer a frame of the this target. False when it names none.
bool McFrameOf(ActionFrame& f, VexValue* value, VexCIH** clip, int* frame) {
    if (value->isString()) {
        // The split separates the clip's path from the label, resolving the path against the this
        // target and the current scope target.
        const VexVariables::Split split = VexVariables::SplitTargetPath(
            f.thisTarget, f.scopeTarget, value->c_string()->GetString());
        // Only sprites and movies are accepted, since the label is looked up on the clip itself. A
        // negative frame from FrameOfLabel means the label is unknown and makes the whole lookup
        // fail.
        VexCIH* x = split.target ? split.target->c_cih(false) : nullptr;
        if (!x ||
            (x->getVtblIndex() != VEX_KIND_CIH_SPRITE && x->getVtblIndex() != VEX_KIND_CIH_MOVIE))
            return false;
        *frame = x->FrameOfLabel(split.name.c_str());
        *clip = x;
        return *frame >= 0;
    }
    // A number carries no path, so it refers to the this target even while a scope target is set.
    if (value->isInteger()) {
        *clip = McTimeline(f.thisTarget);
        *frame = value->c_integer()->GetInt();
        return *clip != nullptr;
    }
    return false;
}

void McGotoFrame2(VexActionInterpreter& i, ActionFrame& f) {
    int32_t play;
    if (!VexActions::AlignedWord(f, &play)) return;
    // The popped value still owns the stack's reference and is read by McFrameOf, so it is dropped
    // only after the jump.
    VexValue* value = i.stackGetPop();
    VexCIH* clip = nullptr;
    int frame = -1;
    if (McFrameOf(f, value, &clip, &frame)) {
        clip->GotoFrame(frame);
        clip->SetPlaying(play != 0);
    }
    Drop(value);
}

void McCall(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* value = i.stackGetPop();
    // The frame's actions run inside this call and may release temporaries, so the value gets a
    // reference of its own. Drop then gives back the one that came from the stack, and the last
    // Release ends the hold.
    value->AddRef();
    Drop(value);
    VexCIH* clip = nullptr;
    int frame = -1;
    if (McFrameOf(f, value, &clip, &frame)) {
        // The called actions may remove the clip from the display, so it is held until they
        // return.
        clip->AddRef();
        clip->RunFrameActions(frame);
        clip->Release();
    }
    value->Release();
}

void McGetUrl(VexActionInterpreter& i, ActionFrame& f) {
    int32_t urlWord, targetWord;
    // Both words are consumed before anything is decided, so every later exit leaves the position
    // at the next code.
    if (!VexActions::AlignedWord(f, &urlWord) || !VexActions::AlignedWord(f, &targetWord)) return;
    const VexActionImage* image = i.Image();
    // A zero word stands for an empty text and is not looked up in the image. A null from Text is
    // therefore a bad operand, and the list stops.
    const char* url = urlWord && image ? image->Text(static_cast<uint32_t>(urlWord)) : "";
    const char* target = targetWord && image ? image->Text(static_cast<uint32_t>(targetWord)) : "";
    if (!url || !target) {
        VexActions::Stop(f, "text operand outside the image");
        return;
    }
    if (!McUrlFits(url)) return;
    std::string name;
    // The order of tests decides the kind of load: command first, then movie name, then an empty
    // URL, which loads the empty name into the target. Any other URL has no effect in this action;
    // only McGetUrl2 loads variables.
    if (McIsCommand(url))
        McExternalCommand(url, target);
    else if (McMovieName(url, &name))
        VexMovieRegistry::LoadInto(name.c_str(), target);
    else if (!*url)
        VexMovieRegistry::LoadInto("", target);
}

void McGetUrl2(VexActionInterpreter& i, ActionFrame& f) {
    // The target lies on top with the URL below it. Both get an extra reference for the length of
    // the call, as loading can reach code that changes values; the operands stay on the stack
    // until the common pop at the end, whichever branch ran.
    VexValue* targetValue = i.stackAt(0);
    VexValue* urlValue = i.stackAt(1);
    targetValue->AddRef();
    urlValue->AddRef();
    const QVStringC url = McText(urlValue);
    QVStringC target = McText(targetValue);
    std::string name;
    if (!McUrlFits(url.c_str())) {
        // Ignored, operands popped below.
    } else if (McIsCommand(url.c_str())) {
        // The target text goes to the host as written, without being resolved to a clip.
        McExternalCommand(url.c_str(), target.c_str());
    } else if (McMovieName(url.c_str(), &name) || url.Size() == 0) {
        // An empty URL comes here with the name still empty. If the target text names a clip, it
        // is replaced by that clip's dotted path, so the load no longer depends on the scope of
        // this action; otherwise the text is passed on unchanged.
        VexValue* named =
            VexVariables::LookupVariablePath(f.thisTarget, f.scopeTarget, target, true);
        if (named->isCIH(false)) {
            target.Clear();
            VexTargetPath::Dotted(named->c_cih(false), target);
        }
        VexMovieRegistry::LoadInto(name.c_str(), target.c_str());
    } else {
        // A target given as text is looked up as a path, while any other value is itself the
        // object that receives the variables.
        VexValue* object =
            targetValue->isString()
                ? VexVariables::LookupVariablePath(f.thisTarget, f.scopeTarget, target, true)
                : targetValue;
        VexMovieActions::LoadVariablesInto(object, f.scopeTarget, urlValue);
    }
    i.stackPop(2);
    targetValue->Release();
    urlValue->Release();
}

void McCloneSprite(VexActionInterpreter& i, ActionFrame& f) {
    // From the top the operands are depth, name and source. They are read in place and popped
    // after the copy, so the stack keeps them alive meanwhile.
    VexValue* depth = i.stackAt(0);
    VexValue* name = i.stackAt(1);
    VexValue* source = i.stackAt(2);
    VexMovieActions::DuplicateInstance(f.thisTarget, f.scopeTarget, source, name,
                                       VexValue::ToInteger(depth), nullptr);
    i.stackPop(3);
}

void McRemoveSprite(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* target = i.stackAt(0);
    VexValue* found = VexVariables::ResolveTargetValue(f.thisTarget, f.scopeTarget, target);
    // A target that resolves to something other than a clip is ignored, but the operand is still
    // popped.
    if (found && found->isCIH(false)) VexDisplayList::Remove(found->c_cih(false));
    i.stackPop(1);
}

void McTrace(VexActionInterpreter& i, ActionFrame&) {
    const QVStringC text = McText(i.stackAt(0));
    const VexUserFunctions* host = VexHost_table();
    if (host && host->Trace) {
        QVStringC line("VexTrace: ");
        line.Append(text);
        line.Append("\n");
        // The line is passed as an argument to "%s", so percent signs in the script's text are
        // printed and not taken as formats.
        host->Trace("%s", line.c_str());
    }
    i.stackPop(1);
}

// A maximum of 0 (or one whose integer is 0) has no number below it: the result is 0.
void McRandomNumber(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* top = i.stackAt(0);
    int32_t result = 0;
    if (!top->isUndefined()) {
        // The remainder keeps the result below the maximum: a maximum of 10 and a draw of 37 give
        // 7. The draw happens even for a maximum of 0, so the generator advances there too; an
        // undefined operand gives 0 without a draw.
        const uint32_t max = static_cast<uint32_t>(VexValue::ToInteger(top));
        const uint32_t drawn = VEX_random();
        result = max ? static_cast<int32_t>(drawn % max) : 0;
    }
    i.stackPop(1);
    Push(i, f, VexInteger::Create(result));
}

void McGetTime(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexInteger::Create(VexRuntime_clock()));
}
} // namespace

void VexMovieActions::LoadVariablesInto(VexValue* target, VexValue* scope, VexValue* url) {
    const VexUserFunctions* host = VexHost_table();
    char* text = nullptr;
    // The presence of a URL alone selects the host function. When a URL is given and the host has
    // no LoadVariables, the other function is not tried and nothing is loaded.
    if (url && !url->isUndefined()) {
        const QVStringC u = McText(url);
        if (host && host->LoadVariables) text = host->LoadVariables(u.c_str());
    } else if (host && host->LoadVariablesNoUrl) {
        text = host->LoadVariablesNoUrl();
    }
    if (!text) {
        VexHost_trace("Vex: no variables loaded\n");
        return;
    }
    QVStringC name, value;
    // The parser returns where the next pair starts; a null or the end of the text finishes the
    // loop. Pairs without a name are skipped, and name and value are reused from pair to pair.
    for (const char* at = text; at && *at;) {
        at = VexParseQueryPair(at, name, value);
        if (name.Size() == 0) continue;
        VexString* v = VexString::Create(value);
        if (v) VexVariables::AssignVariablePath(target, scope, name, v, true, true);
    }
    // The host's text belongs to this function once returned, so it is freed through the host
    // after the last pair has been copied out.
    VexHost_free(text);
}

void VexMovieActions::DuplicateInstance(VexValue* self, VexValue* scope, VexValue* source,
                                        VexValue* name, int depth, VexValue* init) {
    VexValue* found = VexVariables::ResolveTargetValue(self, scope, source);
    VexCIH* original = found ? found->c_cih(false) : nullptr;
    // The copy is placed under the original's parent, so a clip without a parent cannot be
    // duplicated.
    if (!original || !original->Parent()) return;
    if (!original->Definition()) {
        // An instance with no character of its own (made by the host) is copied bare.
        VexCIH* copy = VexDisplayList::Place(original->Parent(), depth, McText(name),
                                             original->getVtblIndex(), original->Number());
        if (copy) copy->SetFlags(original->Flags());
        return;
    }
    // The copy shows the same character with the same transforms and clip actions.
    VexPlaceArgs args;
    // The new instance takes depth and name from the caller and the rest of its appearance from
    // the original as it is now, including changes scripts made to its matrix or colour.
    args.depth = depth;
    args.character = original->Definition();
    args.name = McText(name);
    args.matrix = original->Matrix();
    args.colour = original->ColourTransform();
    args.clipActions = original->ClipActionTable();
    args.ownsDefinition = original->OwnsDefinition();
    args.replace = true;
    args.members = init;
    VexCIH* copy = VexDisplayList::PlaceOrModify(original->Parent(), nullptr, args);
    // Flags are not part of the placement arguments, so they are copied once the new instance
    // exists.
    if (copy) copy->SetFlags(original->Flags());
}

void VexActions::InstallMovieControl(ActionHandler* t) {
    t[0x04] = McNextFrame;
    t[0x05] = McPreviousFrame;
    t[0x06] = McPlay;
    t[0x07] = McStop;
    // These codes need an entry although they do nothing, because RunActions stops a list at a
    // code without a handler.
    for (uint8_t code : {0x08, 0x09, 0x27, 0x28, 0x8A})
        t[code] = McNoEffect;
    t[0x24] = McCloneSprite;
    t[0x25] = McRemoveSprite;
    t[0x26] = McTrace;
    t[0x30] = McRandomNumber;
    t[0x34] = McGetTime;
    t[0x81] = McGotoFrame;
    t[0x83] = McGetUrl;
    t[0x9A] = McGetUrl2;
    t[0x9E] = McCall;
    t[0x9F] = McGotoFrame2;
}
