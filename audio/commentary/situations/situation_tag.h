// Which situation analyser is speaking: every analyser runs inside a scope of its family, so
// whatever it asks of the speech entry (directly, through the queues or through the run-of-play
// naming it calls) can be traced back to the kind of moment that asked.
#pragma once
#include "audio/commentary/situations/situation_family.h"

// The family of the analyser running now; None between analysers.
SituationFamily SITUATION_currentFamily();

class SituationScope {
  public:
    explicit SituationScope(SituationFamily family);
    ~SituationScope();
    SituationScope(const SituationScope&) = delete;
    SituationScope& operator=(const SituationScope&) = delete;

  private:
    SituationFamily saved_;
};

// An analyser entry wrapped in its family's scope, for the analyser table and the pending
// check: SituationTagged<SituationFamily::Kick, &AiAUDIO_onBallKicked>::call.
template <SituationFamily F, auto Fn> struct SituationTagged;
template <SituationFamily F, typename R, typename... A, R (*Fn)(A...)>
struct SituationTagged<F, Fn> {
    static R call(A... args) {
        SituationScope scope(F);
        return Fn(args...);
    }
};
