// Changes of possession and possession spells of a match, counted as published statistics count
// them: a change is the other side taking the ball in play. A touch by the side already in
// possession, a deflection or a ball nobody has is no change; a spell runs from a side's first
// touch until the other side has the ball or play stops, the loose ball between included.
#pragma once
#include <vector>

class PossessionSpells {
  public:
    void reset();
    // One simulation step: whether the ball is in play and the side that owns it (-1 nobody).
    // True when this step is a change of possession.
    bool step(bool inPlay, int ownerSide);
    // Closes the spell still running (the final whistle).
    void finish();
    int changes() const { return changes_; }
    int spellCount() const { return int(spells_.size()); }
    // The median length of the closed spells in steps (0 with none).
    double medianSteps() const;

  private:
    void close();
    int changes_ = 0;
    int side_ = -1;
    int steps_ = 0;
    std::vector<int> spells_;
};
