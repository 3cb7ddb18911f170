#include "pres/sequence/sequence_player.h"

#include <cstdio>

namespace PRES {

SequencePlayer::SequencePlayer(ScriptLibrary* library, ClipArchiveSource* archives,
                               SequenceServices* services)
    : library_(library), services_(services), streams_(archives) {}

bool SequencePlayer::Request(ScriptEntry* entry) {
    if (state_ != IDLE || !entry) return false;
    requested_ = entry;
    state_ = REQUESTED;
    return true;
}

bool SequencePlayer::Go(bool repeat) {
    if (state_ != READY) return false;
    services_->ScriptHold(true);
    goFlag_ = repeat;
    Enter(PLAYING);
    return true;
}

void SequencePlayer::Stop() {
    const bool go = goFlag_;
    goFlag_ = false;
    if (state_ != IDLE && state_ != ENDING) {
        Enter(ENDING);
        streams_.ScheduleRelease(currentSlot_);
        currentSlot_ = -1;
        streams_.StopAll();
        events_.SwitchOffCues();
    } else if (go) {
        services_->FireMatchEvent(23);
    }
}

void SequencePlayer::Update() {
    streams_.Service(false);
    // One update may pass several states (a first clip already in memory goes from Requested
    // to Ready at once).
    while (state_ != IDLE && Test()) {
        if (state_ == ENDING) {
            state_ = IDLE;
            Finish();
        } else {
            Enter(static_cast<State>(state_ + 1));
        }
    }
}

bool SequencePlayer::Test() {
    switch (state_) {
    case REQUESTED:
        if (streams_.AnyCountingDown()) return false;
        BuildSteps();
        return true;
    case LOADING:
        // The first clip's read is waited for here rather than polled: how long a read takes
        // is the machine's business, and the sequence (which moves the players) must start at
        // the same update on every run and every peer, however fast the game runs.
        if (streams_.Count() > 0 && streams_.Slot(0).loading) streams_.Service(true);
        // A first clip that cannot be read does not hold the sequence: it is skipped when its
        // turn comes.
        return streams_.Count() == 0 || streams_.Slot(0).loaded || streams_.Slot(0).failed;
    case READY:
        return goFlag_;
    case PLAYING:
        return RunSequencer();
    case ENDING:
        events_.SwitchOffCues();
        return true;
    default:
        return false;
    }
}

void SequencePlayer::Enter(State s) {
    state_ = s;
    switch (s) {
    case LOADING: {
        currentSlot_ = -1;
        const char* names[kScriptMaxSteps];
        int count = 0;
        for (int i = 0; i < descriptor_->stepCount; ++i)
            if (const ScriptNode* n = descriptor_->steps[i]; n->clip)
                names[count++] = library_->String(SCRIPT_word(n->clip, 0));
        streams_.Rebuild(names, count);
        streams_.Service(false);
        break;
    }
    case PLAYING:
        services_->SaveMatchScene();
        break;
    case ENDING:
        if (goFlag_)
            services_->ResetFigures(true);
        else
            services_->FireMatchEvent(23);
        break;
    default:
        break;
    }
}

void SequencePlayer::Finish() {
    if (goFlag_ && requested_) {
        state_ = REQUESTED;
        return;
    }
    services_->ScriptHold(false);
}

void SequencePlayer::BuildSteps() {
    streams_.ScheduleRelease(currentSlot_);
    currentSlot_ = -1;
    ScriptContext context;
    services_->FillContext(&context);
    context.kind = requested_->kind;
    context.subKind = requested_->subKind;
    descriptor_ = library_->Expand(requested_);
    library_->Evaluate(descriptor_, context);
    stepIndex_ = 0;
    current_ = nullptr;
}

int SequencePlayer::SlotOfStep(int stepIndex) const {
    int slot = 0;
    for (int i = 0; i < stepIndex; ++i)
        slot += descriptor_->steps[i]->clip ? 1 : 0;
    return slot;
}

bool SequencePlayer::RunSequencer() {
    if (!descriptor_ || stepIndex_ >= descriptor_->stepCount) return true;
    if (!current_) {
        current_ = descriptor_->steps[stepIndex_];
        StartStep(current_);
    }
    if (current_->clip) {
        int from = 0, to = 0;
        if (!clock_.ended &&
            clock_.Update(services_->MatchTick(), services_->AnimationFrozen(), &from, &to)) {
            services_->ClipFrames(from, to);
            if (clock_.ended) services_->ClipEnded();
        }
        if (!clock_.ended) return false;
    }
    current_ = nullptr;
    if (++stepIndex_ < descriptor_->stepCount) return false;
    services_->PresentationModeTwo();
    return true;
}

void SequencePlayer::StartStep(const ScriptNode* step) {
    if (step->transition) {
        services_->StartTransition(SCRIPT_word(step->transition, 0),
                                   static_cast<float>(SCRIPT_word(step->transition, 1)) / 60.0f);
    } else if (step->event) {
        events_.Dispatch(SCRIPT_word(step->event, 0), SCRIPT_word(step->event, 1),
                         SCRIPT_word(step->event, 2), SCRIPT_word(step->event, 3));
    } else {
        StartClip(step);
    }
}

void SequencePlayer::StartClip(const ScriptNode* step) {
    const int slot = SlotOfStep(stepIndex_);
    if (currentSlot_ >= 0 && currentSlot_ != slot) streams_.ScheduleRelease(currentSlot_);
    services_->ClearSceneEffects();
    currentSlot_ = slot;
    // Waits for the archive; a slot held back by the previous clip's archive frees within the
    // release countdown, and one that is no longer wanted never comes.
    for (int i = 0; i <= kClipReleaseUpdates + 1 && !streams_.Slot(slot).loaded &&
                    !streams_.Slot(slot).failed && streams_.Slot(slot).wanted;
         ++i)
        streams_.Service(true);
    const char* name = library_->String(SCRIPT_word(step->clip, 0));
    const int first = SCRIPT_word(step->clip, 1), last = SCRIPT_word(step->clip, 2);
    clock_.Start(services_->MatchTick(), first, last);
    if (!streams_.Slot(slot).loaded ||
        !services_->StartClip(name, streams_.Slot(slot), first, last)) {
        // The clip cannot play: the sequence goes on with its next step.
        std::fprintf(stderr, "scripted sequence: clip %s skipped\n", name);
        clock_.ended = true;
    }
}

} // namespace PRES
