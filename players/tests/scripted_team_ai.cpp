/*
 * Answers the player states' team questions from tables that tests hand over, through one shared
 * object that stands in as the installed team AI. A setter first makes sure that object is
 * installed, then copies its table in and raises that concern's flag. A question arriving through
 * the virtual interface is then settled by the flag of its concern and, if that is up, by the
 * table's entry or the neutral answer. With the flag down it goes to the AI installed before.
 * Flags and tables last until a setter finds another AI in place, which drops every concern set
 * earlier.
 */
#include "players/tests/scripted_team_ai.h"

namespace AI {
namespace {
// One scripted team AI: each concern is scripted (its table, null entries neutral) or passed on
// to the team AI installed before it.
class ScriptedTeamAi final : public PlayerTeamAi {
  public:
    PlayerTeamServices services{};
    // Kept apart from the table because an empty table and no table mean different things. With
    // this true and every entry null, openness gives the neutral answer; with it false, the same
    // call goes to base. The other flags work the same way.
    bool servicesSet = false;
    BallControlHooks ball{};
    bool ballSet = false;
    TackleTeamHooks tackle{};
    bool tackleSet = false;
    TackleHumanHooks human{};
    bool humanSet = false;
    SkillTeamHooks skill{};
    bool skillSet = false;
    KeeperTeamHooks keeper{};
    bool keeperSet = false;
    // The AI that was installed when this object last took its place. It is not owned, so it has
    // to outlive its use here. It starts null, and scripted() fills it in before installing the
    // object, so that a question can be passed on from the first call.
    PlayerTeamAi* base = nullptr;

    // The usual shape of a method here. The qualified PlayerTeamAi:: call runs the base class's
    // own body without virtual dispatch; unqualified, it would call this override again without
    // end. It also differs from base->, which asks the earlier AI. The question belongs to
    // services, so setting only a tackle table leaves it with base.
    bool tryStartTackle(MatchPlayer* a) override {
        if (servicesSet)
            return services.tryStartTackle ? services.tryStartTackle(a)
                                           : PlayerTeamAi::tryStartTackle(a);
        return base->tryStartTackle(a);
    }
    bool mayChallengeNow(MatchPlayer* a, MatchPlayer* b, bool c) override {
        if (servicesSet)
            return services.mayChallengeNow ? services.mayChallengeNow(a, b, c)
                                            : PlayerTeamAi::mayChallengeNow(a, b, c);
        return base->mayChallengeNow(a, b, c);
    }
    int shouldTakeLooseBall(MatchPlayer* a) override {
        if (tackleSet)
            return tackle.shouldTakeLooseBall ? tackle.shouldTakeLooseBall(a)
                                              : PlayerTeamAi::shouldTakeLooseBall(a);
        return base->shouldTakeLooseBall(a);
    }
    bool hasPressOrder(const MatchPlayer* a) override {
        if (tackleSet)
            return tackle.hasPressOrder ? tackle.hasPressOrder(a) : PlayerTeamAi::hasPressOrder(a);
        return base->hasPressOrder(a);
    }
    // Two tables carry this question, and the tackle one settles it alone when set. With both set,
    // tackle.hasDefensiveTask null and services.hasDefensiveTask returning true, the answer is
    // still the neutral one.
    bool hasDefensiveTask(const MatchPlayer* a) override {
        if (tackleSet)
            return tackle.hasDefensiveTask ? tackle.hasDefensiveTask(a)
                                           : PlayerTeamAi::hasDefensiveTask(a);
        if (servicesSet)
            return services.hasDefensiveTask ? services.hasDefensiveTask(a)
                                             : PlayerTeamAi::hasDefensiveTask(a);
        return base->hasDefensiveTask(a);
    }
    int pressing(int a) override {
        if (tackleSet) return tackle.pressing ? tackle.pressing(a) : PlayerTeamAi::pressing(a);
        return base->pressing(a);
    }
    int mentality(int a) override {
        if (tackleSet) return tackle.mentality ? tackle.mentality(a) : PlayerTeamAi::mentality(a);
        return base->mentality(a);
    }
    int lastHalfwayCrossTick() override {
        if (tackleSet)
            return tackle.lastHalfwayCrossTick ? tackle.lastHalfwayCrossTick()
                                               : PlayerTeamAi::lastHalfwayCrossTick();
        return base->lastHalfwayCrossTick();
    }
    bool startRunTo(MatchPlayer* a, const Vector3& b) override {
        // A services table outranks ball control's here even if its startRunTo is null, so a test
        // that wants to catch runs through the ball table must leave the services table unset.
        if (servicesSet)
            return services.startRunTo ? services.startRunTo(a, b) : PlayerTeamAi::startRunTo(a, b);
        // Ball control's scripted run, when it has one, asks for no answer; else the run is the
        // orders' one.
        if (ballSet && ball.startRunTo) {
            ball.startRunTo(a, b);
            return false;
        }
        // Unlike the other ball entries, a null startRunTo does not mean neutral: with ballSet
        // true and no entry, the run still goes to the earlier AI.
        return base->startRunTo(a, b);
    }
    // Whoever is asked writes the result behind the pointer; the method itself puts nothing in *b.
    // A scripted entry therefore has to fill it in whenever its return value tells the caller to
    // read it. The same holds for the other methods with result pointers.
    bool offsideLine(int a, float* b) override {
        if (servicesSet)
            return services.offsideLine ? services.offsideLine(a, b)
                                        : PlayerTeamAi::offsideLine(a, b);
        return base->offsideLine(a, b);
    }
    bool formationTarget(const MatchPlayer* a, Vector3* b) override {
        if (servicesSet)
            return services.formationTarget ? services.formationTarget(a, b)
                                            : PlayerTeamAi::formationTarget(a, b);
        return base->formationTarget(a, b);
    }
    // PersonsThrowIn scripts this with three candidates: index 1 gives man(0, 5) and index 3 gives
    // null. The index is handed on unchecked, so an entry has to deal with values outside its
    // range, as that one does.
    MatchPlayer* throwInReceiver(int a) override {
        if (servicesSet)
            return services.throwInReceiver ? services.throwInReceiver(a)
                                            : PlayerTeamAi::throwInReceiver(a);
        return base->throwInReceiver(a);
    }
    MatchPlayer* throwInMarker(int a) override {
        if (servicesSet)
            return services.throwInMarker ? services.throwInMarker(a)
                                          : PlayerTeamAi::throwInMarker(a);
        return base->throwInMarker(a);
    }
    // Asked of the tackle table first, where the entry is called findControllingOpponent, then of
    // the keeper table. A keeper test that scripts controllingOpponent gets no calls once a tackle
    // table is set, even one whose own entry is null.
    MatchPlayer* controllingOpponent(const MatchPlayer* a) override {
        if (tackleSet)
            return tackle.findControllingOpponent ? tackle.findControllingOpponent(a)
                                                  : PlayerTeamAi::controllingOpponent(a);
        if (keeperSet)
            return keeper.controllingOpponent ? keeper.controllingOpponent(a)
                                              : PlayerTeamAi::controllingOpponent(a);
        return base->controllingOpponent(a);
    }
    float threatFrontage(const MatchPlayer* a, float b) override {
        if (keeperSet)
            return keeper.threatFrontage ? keeper.threatFrontage(a, b)
                                         : PlayerTeamAi::threatFrontage(a, b);
        return base->threatFrontage(a, b);
    }
    float neighbourFrontage(const MatchPlayer* a, float b) override {
        if (keeperSet)
            return keeper.neighbourFrontage ? keeper.neighbourFrontage(a, b)
                                            : PlayerTeamAi::neighbourFrontage(a, b);
        return base->neighbourFrontage(a, b);
    }
    bool bordersRegion(const MatchPlayer* a, const MatchPlayer* b) override {
        if (keeperSet)
            return keeper.bordersRegion ? keeper.bordersRegion(a, b)
                                        : PlayerTeamAi::bordersRegion(a, b);
        return base->bordersRegion(a, b);
    }
    // For a void question the neutral answer is to do nothing, so a null entry returns early
    // without a call to base. The flag is read afresh here and in destroyBlockSet: a tackle table
    // set between the two calls would send the create to base and the destroy to the table.
    void createBlockSet() override {
        if (tackleSet) {
            if (tackle.createBlockSet) tackle.createBlockSet();
            return;
        }
        base->createBlockSet();
    }
    void destroyBlockSet() override {
        if (tackleSet) {
            if (tackle.destroyBlockSet) tackle.destroyBlockSet();
            return;
        }
        base->destroyBlockSet();
    }
    // Goes together with blockClip. A table that scripts a count of 2 but leaves blockClip null
    // announces two clips and then answers each request with the neutral one, so script both or
    // neither.
    int blockClipCount() override {
        if (tackleSet)
            return tackle.blockClipCount ? tackle.blockClipCount() : PlayerTeamAi::blockClipCount();
        return base->blockClipCount();
    }
    const Animation::Sequence* blockClip(int a, float* b, float* c) override {
        if (tackleSet)
            return tackle.blockClip ? tackle.blockClip(a, b, c) : PlayerTeamAi::blockClip(a, b, c);
        return base->blockClip(a, b, c);
    }
    void onBallDecision(MatchPlayer* a) override {
        if (ballSet) {
            if (ball.onBallDecision) ball.onBallDecision(a);
            return;
        }
        base->onBallDecision(a);
    }
    MatchPlayer* receiverCandidate(int a) override {
        if (ballSet)
            return ball.receiverCandidate ? ball.receiverCandidate(a)
                                          : PlayerTeamAi::receiverCandidate(a);
        return base->receiverCandidate(a);
    }
    bool carrierDecision(MatchPlayer* a, bool b, int c, MatchPlayer* d, float* e) override {
        if (ballSet)
            return ball.carrierDecision ? ball.carrierDecision(a, b, c, d, e)
                                        : PlayerTeamAi::carrierDecision(a, b, c, d, e);
        return base->carrierDecision(a, b, c, d, e);
    }
    bool ballAhead(MatchPlayer* a, float b) override {
        if (ballSet) return ball.ballAhead ? ball.ballAhead(a, b) : PlayerTeamAi::ballAhead(a, b);
        return base->ballAhead(a, b);
    }
    bool shotTest(const MatchPlayer* a, const Vector3& b) override {
        if (ballSet) return ball.shotTest ? ball.shotTest(a, b) : PlayerTeamAi::shotTest(a, b);
        return base->shotTest(a, b);
    }
    // The only question the skill table answers; skillReleased, despite its name, is scripted
    // through the ball table.
    bool flickTest(const MatchPlayer* a, const MatchPlayer* b, float c, float d) override {
        if (skillSet)
            return skill.flickTest ? skill.flickTest(a, b, c, d)
                                   : PlayerTeamAi::flickTest(a, b, c, d);
        return base->flickTest(a, b, c, d);
    }
    void startOpponentTrap(const MatchPlayer* a) override {
        if (ballSet) {
            if (ball.startOpponentTrap) ball.startOpponentTrap(a);
            return;
        }
        base->startOpponentTrap(a);
    }
    bool firstTouchDirection(MatchPlayer* a, float* b) override {
        if (ballSet)
            return ball.firstTouchDirection ? ball.firstTouchDirection(a, b)
                                            : PlayerTeamAi::firstTouchDirection(a, b);
        return base->firstTouchDirection(a, b);
    }
    bool placeFirstTouch(const MatchPlayer* a, float b, float c, const Vector3& d, float e,
                         float* f, float* g, float* h) override {
        if (ballSet)
            return ball.placeFirstTouch ? ball.placeFirstTouch(a, b, c, d, e, f, g, h)
                                        : PlayerTeamAi::placeFirstTouch(a, b, c, d, e, f, g, h);
        return base->placeFirstTouch(a, b, c, d, e, f, g, h);
    }
    void registerKick(MatchPlayer* a, MatchPlayer* b, int c) override {
        if (ballSet) {
            if (ball.registerKick) ball.registerKick(a, b, c);
            return;
        }
        base->registerKick(a, b, c);
    }
    MatchPlayer* nameReceiver(MatchPlayer* a, const Vector3& b, int c) override {
        if (ballSet)
            return ball.nameReceiver ? ball.nameReceiver(a, b, c)
                                     : PlayerTeamAi::nameReceiver(a, b, c);
        return base->nameReceiver(a, b, c);
    }
    // The flags word is the caller's and is changed in place. With a ball table set and this entry
    // null, *a stays as it came and base adds nothing to it.
    void addShotFlags(int32_t* a, const MatchPlayer* b) override {
        if (ballSet) {
            if (ball.addShotFlags) ball.addShotFlags(a, b);
            return;
        }
        base->addShotFlags(a, b);
    }
    bool aimedPassActive() override {
        if (ballSet)
            return ball.aimedPassActive ? ball.aimedPassActive() : PlayerTeamAi::aimedPassActive();
        return base->aimedPassActive();
    }
    MatchPlayer* findSmartReceiver(const MatchPlayer* a, float b) override {
        if (ballSet)
            return ball.findSmartReceiver ? ball.findSmartReceiver(a, b)
                                          : PlayerTeamAi::findSmartReceiver(a, b);
        return base->findSmartReceiver(a, b);
    }
    // Decided by the services table, while findSmartReceiver belongs to the ball table. A test
    // that scripts only one of them still gets the other from base.
    MatchPlayer* smartReceiver(MatchPlayer* a, float b, const float* c, int d) override {
        if (servicesSet)
            return services.smartReceiver ? services.smartReceiver(a, b, c, d)
                                          : PlayerTeamAi::smartReceiver(a, b, c, d);
        return base->smartReceiver(a, b, c, d);
    }
    bool leadSmartTarget(const MatchPlayer* a, const MatchPlayer* b, Vector3* c, int* d,
                         bool* e) override {
        if (ballSet)
            return ball.leadSmartTarget ? ball.leadSmartTarget(a, b, c, d, e)
                                        : PlayerTeamAi::leadSmartTarget(a, b, c, d, e);
        return base->leadSmartTarget(a, b, c, d, e);
    }
    bool leadThroughTarget(const MatchPlayer* a, const MatchPlayer* b, Vector3* c, int* d,
                           bool* e) override {
        if (ballSet)
            return ball.leadThroughTarget ? ball.leadThroughTarget(a, b, c, d, e)
                                          : PlayerTeamAi::leadThroughTarget(a, b, c, d, e);
        return base->leadThroughTarget(a, b, c, d, e);
    }
    bool leadCross(const MatchPlayer* a, const MatchPlayer* b, float c, Vector3* d, int* e,
                   bool* f) override {
        if (ballSet)
            return ball.leadCross ? ball.leadCross(a, b, c, d, e, f)
                                  : PlayerTeamAi::leadCross(a, b, c, d, e, f);
        return base->leadCross(a, b, c, d, e, f);
    }
    bool retargetShot(const MatchPlayer* a, float b, Vector3* c, int* d) override {
        if (ballSet)
            return ball.retargetShot ? ball.retargetShot(a, b, c, d)
                                     : PlayerTeamAi::retargetShot(a, b, c, d);
        return base->retargetShot(a, b, c, d);
    }
    float passLaneScore(const MatchPlayer* a, const Vector3& b, const Vector3& c,
                        float d) override {
        if (servicesSet)
            return services.passLaneScore ? services.passLaneScore(a, b, c, d)
                                          : PlayerTeamAi::passLaneScore(a, b, c, d);
        return base->passLaneScore(a, b, c, d);
    }
    float openness(const MatchPlayer* a) override {
        if (servicesSet)
            return services.openness ? services.openness(a) : PlayerTeamAi::openness(a);
        return base->openness(a);
    }
    // This and ballFromSetPlay are separate entries under one flag. Nothing here keeps their
    // answers in step, so a script that answers one has to set the other to suit.
    bool setPlayRunning(int* a) override {
        if (ballSet)
            return ball.setPlayRunning ? ball.setPlayRunning(a) : PlayerTeamAi::setPlayRunning(a);
        return base->setPlayRunning(a);
    }
    bool ballFromSetPlay() override {
        if (ballSet)
            return ball.ballFromSetPlay ? ball.ballFromSetPlay() : PlayerTeamAi::ballFromSetPlay();
        return base->ballFromSetPlay();
    }
    bool judgeShot(MatchPlayer* a, float* b) override {
        if (keeperSet)
            return keeper.judgeShot ? keeper.judgeShot(a, b) : PlayerTeamAi::judgeShot(a, b);
        return base->judgeShot(a, b);
    }
    bool findReceiverInDirection(MatchPlayer* a, KeeperDistributionPlan* b, float c) override {
        if (keeperSet)
            return keeper.findReceiverInDirection ? keeper.findReceiverInDirection(a, b, c)
                                                  : PlayerTeamAi::findReceiverInDirection(a, b, c);
        return base->findReceiverInDirection(a, b, c);
    }
    // Dropped without a word to base when the keeper table lacks this entry. A test that scripts
    // only judgeShot therefore also cuts base off from keeperHasBall and expectReceiver.
    void keeperHasBall(MatchPlayer* a) override {
        if (keeperSet) {
            if (keeper.keeperHasBall) keeper.keeperHasBall(a);
            return;
        }
        base->keeperHasBall(a);
    }
    void expectReceiver(MatchPlayer* a) override {
        if (keeperSet) {
            if (keeper.expectReceiver) keeper.expectReceiver(a);
            return;
        }
        base->expectReceiver(a);
    }
    // The human table outranks services. With human.wantsChallenge null and
    // services.wantsChallenge returning true, the result is the neutral answer, not true.
    bool wantsChallenge(const MatchPlayer* a) override {
        if (humanSet)
            return human.wantsChallenge ? human.wantsChallenge(a) : PlayerTeamAi::wantsChallenge(a);
        if (servicesSet)
            return services.wantsChallenge ? services.wantsChallenge(a)
                                           : PlayerTeamAi::wantsChallenge(a);
        return base->wantsChallenge(a);
    }
    bool wantsKickOff(const MatchPlayer* a) override {
        if (servicesSet)
            return services.wantsKickOff ? services.wantsKickOff(a) : PlayerTeamAi::wantsKickOff(a);
        return base->wantsKickOff(a);
    }
    bool isButton7Down(const MatchPlayer* a) override {
        if (humanSet)
            return human.isButton7Down ? human.isButton7Down(a) : PlayerTeamAi::isButton7Down(a);
        return base->isButton7Down(a);
    }
    bool isButton11Down(const MatchPlayer* a) override {
        if (humanSet)
            return human.isButton11Down ? human.isButton11Down(a) : PlayerTeamAi::isButton11Down(a);
        // The ball table's entry for this button is holdButton. It is reached only while humanSet
        // is false, so a test that sets both tables must script button 11 in the human one.
        if (ballSet) return ball.holdButton ? ball.holdButton(a) : PlayerTeamAi::isButton11Down(a);
        return base->isButton11Down(a);
    }
    bool wantsHardTackle(const MatchPlayer* a) override {
        if (humanSet)
            return human.wantsHardTackle ? human.wantsHardTackle(a)
                                         : PlayerTeamAi::wantsHardTackle(a);
        return base->wantsHardTackle(a);
    }
    bool stickDirection(const MatchPlayer* a, float* b) override {
        if (humanSet)
            return human.stickDirection ? human.stickDirection(a, b)
                                        : PlayerTeamAi::stickDirection(a, b);
        return base->stickDirection(a, b);
    }
    bool skillReleased(const MatchPlayer* a) override {
        if (ballSet)
            return ball.skillReleased ? ball.skillReleased(a) : PlayerTeamAi::skillReleased(a);
        return base->skillReleased(a);
    }
    // The services flag also governs giveToPlayer, pullControlTo and switchInPlay. A table set
    // just to name throw-in receivers, as in PersonsThrowIn, therefore keeps these calls from base
    // as well.
    void giveToPlayer(int a, MatchPlayer* b) override {
        if (servicesSet) {
            if (services.giveToPlayer) services.giveToPlayer(a, b);
            return;
        }
        base->giveToPlayer(a, b);
    }
    bool pullControlTo(MatchPlayer* a, MatchPlayer* b) override {
        if (servicesSet)
            return services.pullControlTo ? services.pullControlTo(a, b)
                                          : PlayerTeamAi::pullControlTo(a, b);
        return base->pullControlTo(a, b);
    }
    bool switchInPlay(MatchPlayer* a, bool b) override {
        if (servicesSet)
            return services.switchInPlay ? services.switchInPlay(a, b)
                                         : PlayerTeamAi::switchInPlay(a, b);
        return base->switchInPlay(a, b);
    }
    void powerBarMode(int a, int b) override {
        if (servicesSet) {
            if (services.powerBarMode) services.powerBarMode(a, b);
            return;
        }
        base->powerBarMode(a, b);
    }
};

// The single instance, with static lifetime so it can stay installed between tests. Its flags and
// tables carry over for as long as it does, so a test starts unscripted only if another AI was
// installed in between.
ScriptedTeamAi g_scripted;

// The scripted team AI in place; when another was installed since, it becomes the one passed on
// to and every concern starts unscripted.
ScriptedTeamAi& scripted() {
    // Compares addresses, so a second setter in a row finds the object in place and keeps the
    // earlier concerns: after services and then ball, both flags are true. Had another AI been
    // installed between the two calls, servicesSet would be cleared and only ballSet would end up
    // true.
    if (&PLAYERS_teamAi() != &g_scripted) {
        ScriptedTeamAi& s = g_scripted;
        // Dropping the flags is enough. The old tables keep their pointers, but no method reads a
        // table whose flag is false, and a setter replaces the whole table before raising its flag
        // again.
        s.servicesSet = false;
        s.ballSet = false;
        s.tackleSet = false;
        s.humanSet = false;
        s.skillSet = false;
        s.keeperSet = false;
        // Has to be read before the installation below. Afterwards PLAYERS_teamAi() would give
        // this object, base would point to itself, and the first question passed on would call
        // itself without end.
        s.base = &PLAYERS_teamAi();
        PLAYERS_setTeamAi(&g_scripted);
    }
    return g_scripted;
}

} // namespace

void PLAYERS_setTeamServices(const PlayerTeamServices* table) {
    // Comes first in each setter because it may clear every flag; called after the flag was
    // raised, it could wipe out the concern just set.
    ScriptedTeamAi& s = scripted();
    // Copies the struct, so the caller's table may go away after the call, and later edits to it
    // have no effect until it is set again. The empty braces value-initialise every function
    // pointer to null.
    s.services = table ? *table : PlayerTeamServices{};
    // Raised for a null table too, so null does not hand the concern back to base. That takes
    // installing another team AI and then calling a setter, which drops the other concerns as
    // well.
    s.servicesSet = true;
}
void BALLCONTROL_setHooks(const BallControlHooks* table) {
    ScriptedTeamAi& s = scripted();
    // Replaces the table whole and merges nothing: an entry given in an earlier call and missing
    // from this one becomes null.
    s.ball = table ? *table : BallControlHooks{};
    s.ballSet = true;
}
// Takes hasDefensiveTask from the services table and controllingOpponent from the keeper table.
// The order of the setter calls makes no difference to this, as the ranking is fixed in the
// methods.
void TACKLE_setTeamHooks(const TackleTeamHooks* table) {
    ScriptedTeamAi& s = scripted();
    s.tackle = table ? *table : TackleTeamHooks{};
    s.tackleSet = true;
}
void TACKLE_setHumanHooks(const TackleHumanHooks* table) {
    ScriptedTeamAi& s = scripted();
    s.human = table ? *table : TackleHumanHooks{};
    s.humanSet = true;
}
void SKILL_setTeamHooks(const SkillTeamHooks* table) {
    ScriptedTeamAi& s = scripted();
    s.skill = table ? *table : SkillTeamHooks{};
    s.skillSet = true;
}
void KEEPER_setTeamHooks(const KeeperTeamHooks* table) {
    ScriptedTeamAi& s = scripted();
    s.keeper = table ? *table : KeeperTeamHooks{};
    s.keeperSet = true;
}

} // namespace AI
