// The least of the player that the values, names and paths reach: display instances with their
// parent, number, name, depth and member table, and the list of levels. The display lists,
// timelines and drawing come with the player proper, behind these same calls.
#pragma once
#include "ui/values/vex_object.h"

class VexCIH : public VexCollectableValue {
  public:
    // Bit 0 of the flags word: the script set the instance's prototype.
    static constexpr uint32_t kScriptSetPrototype = 1;

    int GetMemberCount() override;
    VexValue* GetMemberAt(int index) override;
    VexHash* GetMemberHash() override { return hash_; }
    // Instances with members (sprites and movies) are objects to scripts: targets of paths and
    // of the scope actions.
    bool IsObject() override { return hash_ != nullptr; }
    void ReleaseMembers() override;
    ~VexCIH() override;

    VexCIH* Parent() const { return static_cast<VexCIH*>(VexTagged_value(parent_)); }
    int Number() const { return number_; }
    int Depth() const { return depth_; }
    const QVStringC& Name() const { return name_; }
    void SetName(const QVStringC& name) { name_ = name; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    int ChildCount() const { return children_ ? children_->GetNumValues() : 0; }
    VexCIH* ChildAt(int i) const { return static_cast<VexCIH*>(children_->At(i)); }

  protected:
    VexCIH(uint32_t kind, int depth, int number);
    friend class VexPlayer;
    friend struct VexDisplayList;

    VexTagged parent_ = 0;
    int number_;
    int depth_;
    QVStringC name_;
    VexHash* hash_ = nullptr; // instances that hold a movie (sprites, movies)
    uint32_t flags_ = 0;
    VexValueVector* children_ = nullptr; // counted references, in placement order
};

// A level's root: a count reaching 0 destroys it at once, without the release-at-end list.
class VexLevelCIH : public VexCIH {
  public:
    void Release() override;

  private:
    VexLevelCIH(uint32_t kind, int number) : VexCIH(kind, 0, number) {}
    friend class VexPlayer;
};

struct VexDisplayList {
    // Places a new instance of the kind under the parent at the depth; a non-empty name enters it
    // into the parent's member table. Null when the parent cannot hold children or on failure.
    static VexCIH* Place(VexCIH* parent, int depth, const QVStringC& name, uint32_t kind,
                         int number = 0);
};

class VexPlayer {
  public:
    static constexpr int kMaxLevels = 64;

    // Makes the player (at most one); registers it as a root provider of the collector.
    static VexPlayer* Create();
    static VexPlayer* Get();
    static void Destroy();

    VexCIH* Level(int number) const;
    // The level, or a new empty level (kind 19) entered under the number; null when the number
    // is negative or the level list is full.
    VexCIH* LevelOrEmpty(int number);
    // Makes a level that runs a movie (kind 18) in place of whatever the number held.
    VexCIH* CreateMovieLevel(int number);
    bool InsertLevel(int number, VexCIH* instance);
    void UnloadLevels();

    static int GCRootCount(void* context);
    static VexValue* GCRootAt(void* context, int index);

  private:
    struct LevelEntry {
        int number;
        VexCIH* instance;
    };
    LevelEntry levels_[kMaxLevels] = {};
    int levelCount_ = 0;
};
