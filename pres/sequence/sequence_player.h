// The player of scripted sequences: takes a script of the library through Requested, Loading,
// Ready, Playing and Ending, streams its clip archives and runs its steps (screen transitions,
// events and clips) one after another.
//
// What a clip does on the pitch (casting and animating actors, the clip's cameras and ball) and
// what the player asks of the match go through SequenceServices.
#pragma once
#include "pres/sequence/clip_events.h"
#include "pres/sequence/clip_streams.h"
#include "pres/sequence/reorientation.h"
#include "pres/sequence/script_library.h"

namespace PRES {

struct SequenceServices {
    virtual ~SequenceServices() = default;
    virtual int MatchTick() = 0;
    virtual bool AnimationFrozen() = 0;
    // Holds the match for the script (on) or releases it.
    virtual void ScriptHold(bool on) = 0;
    // The match facts of the evaluation (kind and sub-kind are filled by the player).
    virtual void FillContext(ScriptContext* context) = 0;
    virtual void StartTransition(int row, float seconds) = 0;
    virtual void FireMatchEvent(int id) = 0;
    virtual void SaveMatchScene() = 0;
    virtual void ClearSceneEffects() = 0;
    virtual void ResetFigures(bool place) = 0;
    virtual void PresentationModeTwo() = 0;
    // A clip starts with its archive in memory; false when its actors could not be set up.
    virtual bool StartClip(const char* name, const ClipSlot& archive, int firstFrame,
                           int lastFrame) = 0;
    // The clip's frames (from, to] passed in this update.
    virtual void ClipFrames(int from, int to) = 0;
    virtual void ClipEnded() = 0;
};

class SequencePlayer {
  public:
    enum State { IDLE = 0, REQUESTED = 1, LOADING = 2, READY = 3, PLAYING = 4, ENDING = 5 };

    SequencePlayer(ScriptLibrary* library, ClipArchiveSource* archives, SequenceServices* services);

    bool Request(ScriptEntry* entry);
    bool Go(bool repeat);
    void Stop();
    void Update();

    State GetState() const { return state_; }
    bool IsRunning() const { return state_ != IDLE; }
    bool IsOnScreen() const { return state_ == PLAYING || state_ == ENDING; }
    int ScriptKind() const { return requested_ ? requested_->kind : -1; }
    int ScriptSubKind() const { return requested_ ? requested_->subKind : -1; }
    const ClipStreams& Streams() const { return streams_; }
    ClipEventDispatch& Events() { return events_; }
    const ClipClock& Clock() const { return clock_; }
    int StepIndex() const { return stepIndex_; }

  private:
    bool Test();
    void Enter(State s);
    void Finish();
    void BuildSteps();
    bool RunSequencer();
    void StartStep(const ScriptNode* step);
    void StartClip(const ScriptNode* step);
    int SlotOfStep(int stepIndex) const;

    ScriptLibrary* library_;
    SequenceServices* services_;
    ClipStreams streams_;
    ClipEventDispatch events_;
    ClipClock clock_;
    State state_ = IDLE;
    ScriptEntry* requested_ = nullptr;
    ScriptDescriptor* descriptor_ = nullptr;
    int stepIndex_ = 0;
    const ScriptNode* current_ = nullptr;
    int currentSlot_ = -1;
    bool goFlag_ = false;
};

} // namespace PRES
