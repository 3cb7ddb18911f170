// Writes audio module images (sound/snd/snd_module.h describes the format): handlers answering
// registry events, their instance templates and programs, choice lists for player nodes, the
// import, relocation and binding tables, and up to two sample banks.
//
// A handler's program is written in a small assembly text, one instruction a line:
//   call SLOT NODE | load AT | store AT | const VALUE | jz LABEL | jmp LABEL | end | LABEL:
// NODE and AT are instance offsets: a number counts from the start of the handler's own state
// (after its inputs area); `release`, `args`, `param N`, `signal N` (as param0, signal1) name
// the inputs and `backref` the back-reference block, each optionally +N.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

class AudioModuleWriter {
  public:
    struct Choice {
        uint8_t kind; // 0 bank sound, 1 stream part, 2 stream intro and loop
        uint8_t priority;
        uint32_t first, second;
    };
    struct Word {
        uint32_t at; // from the start of the handler's own state
        int32_t value;
        int width = 4;
        int choices = -1; // >= 0: the value is the resident offset of that choice list
    };
    struct Handler {
        std::string event;
        uint16_t maxLive = 1;
        bool watchRelease = false;
        bool takeArguments = false;
        uint8_t argumentCount = 0;
        std::vector<std::string> parameters;
        std::vector<std::pair<std::string, uint8_t>> signals; // name, value count
        uint32_t stateBytes = 128;
        std::vector<uint32_t> players; // own-state offsets of player nodes
        std::vector<uint32_t> posts;   // own-state offsets of event-post nodes
        std::vector<Word> words;       // initial values in the template
        struct Bind {
            uint32_t at;  // own-state offset of an 8-byte handle (a node of slot 5, 38 or 39)
            uint8_t kind; // 0 parameter, 1 event, 2 signal
            std::string name;
        };
        std::vector<Bind> binds;
        bool endFlag = false; // the template's end flag
        std::string program;
    };
    void setModuleId(uint16_t id) { moduleId_ = id; }
    int addChoices(std::vector<Choice> choices);
    void addHandler(Handler h) { handlers_.push_back(std::move(h)); }
    void setBank(int which, std::vector<uint8_t> bank) { banks_[which] = std::move(bank); }
    // The image; false with a message for a program that does not assemble.
    bool image(std::vector<uint8_t>* out, std::string* error) const;

    // Where a handler's own state starts in its instance.
    static uint32_t stateStart(const Handler& h);

  private:
    uint16_t moduleId_ = 0x2633;
    std::vector<std::vector<Choice>> choices_;
    std::vector<Handler> handlers_;
    std::vector<uint8_t> banks_[2];
};

// Builds a module image from its text source; false with a message naming the line. Lines:
//   module ID                                   module id of the names (hex; default 2633)
//   choices NAME                                starts a choice list; then its entries:
//     sound INDEX | stream OFFSET | loop INTRO LOOP   [priority=P]
//   handler EVENT [max=N] [release] [args=N] [state=BYTES]    starts a handler; then:
//     parameter NAME | signal NAME COUNT | post AT | end-flag
//     player AT CHOICES [item=INDEX:VALUE]...    a player node over that choice list, asked to play
//     word AT VALUE [width=W]                    an initial value in the handler's own state
//     bind AT parameter|event|signal NAME        a handle in the own state, bound by name
//     program ... endprogram                     the program, in the assembly above
// Banks are not part of the text: give them with `banks` (first, second; empty for none).
bool buildAudioModule(const std::string& text, const std::vector<uint8_t> banks[2],
                      std::vector<uint8_t>* image, std::string* error);

} // namespace Tools
