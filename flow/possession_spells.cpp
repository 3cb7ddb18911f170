/*
 * Splits a match into possession spells step by step, counting changes of side and keeping each
 * closed spell's length for the median.
 */
#include "flow/possession_spells.h"

#include <algorithm>

void PossessionSpells::reset() {
    changes_ = 0;
    side_ = -1;
    steps_ = 0;
    spells_.clear();
}

void PossessionSpells::close() {
    if (side_ >= 0 && steps_ > 0) spells_.push_back(steps_);
    side_ = -1;
    steps_ = 0;
}

bool PossessionSpells::step(bool inPlay, int ownerSide) {
    if (!inPlay) {
        // A stoppage ends the spell: the restart starts a new one, whoever takes it.
        close();
        return false;
    }
    bool changed = false;
    // Side 0 for 3 steps, nobody for 2, then side 1: a spell of 5 is stored and one change
    // counted.
    if ((ownerSide == 0 || ownerSide == 1) && ownerSide != side_) {
        changed = side_ >= 0;
        if (changed) ++changes_;
        // Must run before the new side is set, since it clears side_.
        close();
        side_ = ownerSide;
    }
    if (side_ >= 0) ++steps_;
    return changed;
}

void PossessionSpells::finish() {
    close();
}

double PossessionSpells::medianSteps() const {
    if (spells_.empty()) return 0.0;
    std::vector<int> sorted = spells_;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    if (sorted.size() % 2) return sorted[mid];
    return (sorted[mid - 1] + sorted[mid]) / 2.0;
}
