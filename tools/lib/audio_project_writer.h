// Writes audio project images (the named signals, events and parameters that the audio module
// registry, sound/snd/aems.h, registers), from calls or from a readable text source:
//   module 0x2633          the module id (the game's names carry 0x2633; the default)
//   signal NAME            a signal entry
//   event NAME             an event entry
//   parameter NAME VALUE   a parameter entry with its starting value
// Blank lines and lines starting with '#' are skipped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

class AudioProjectWriter {
  public:
    void setModuleId(uint16_t id) { moduleId_ = id; }
    // hash -1: the registry's own hash of the name.
    void addSignal(const std::string& name, int hash = -1);
    void addEvent(const std::string& name, int hash = -1);
    void addParameter(const std::string& name, int32_t value = 0, int hash = -1);
    std::vector<uint8_t> image() const;

  private:
    struct Entry {
        std::string name;
        uint16_t hash;
        int32_t value;
    };
    uint16_t moduleId_ = 0x2633;
    std::vector<Entry> tables_[3];
};

// Writes parameter maps (sound/snd/snd_module.h): entries that watch an event and fire signals
// at its post, with its arguments, and at its release. An empty signal name is not flagged.
// Text form, one entry a line: watch EVENT [start=SIGNAL] [args=SIGNAL] [end=SIGNAL]
class ParameterMapWriter {
  public:
    void add(const std::string& event, const std::string& start, const std::string& arguments,
             const std::string& end, uint16_t moduleId = 0x2633);
    std::vector<uint8_t> image() const;

  private:
    struct Entry {
        std::string names[4];
        uint16_t moduleId;
    };
    std::vector<Entry> entries_;
};
bool buildParameterMap(const std::string& text, std::vector<uint8_t>* image, std::string* error);

// Builds an image from the text; false with a message naming the line on an error.
bool buildAudioProject(const std::string& text, std::vector<uint8_t>* image, std::string* error);

} // namespace Tools
