/*
 * Builds the binary image of an audio module from a line-based text description. buildAudioModule
 * parses the text into choice lists and handlers, passes them to an AudioModuleWriter in the order
 * read and calls image(), which lays them out in one byte buffer. Each handler gets a table entry,
 * an assembled program and a template of its instance data. layoutOf supplies the offsets within
 * that data to both the assembler and the template, so the two agree. Call slots, choice list
 * references and named handles are noted while the handlers are written and become tables near the
 * end, ahead of the banks.
 */
#include "tools/lib/audio_module_writer.h"

#include "sound/snd/aems.h"

#include <map>
#include <sstream>

namespace Tools {

namespace {

using Bytes = std::vector<uint8_t>;

// Writes little-endian whatever the host's byte order. The four bytes must already exist, because
// nothing here grows the buffer.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void append32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}
// Returns the padded size, which is the offset where the next append lands: a buffer of 0x59 bytes
// grows to 0x5C.
size_t align4(Bytes& b) {
    while (b.size() % 4)
        b.push_back(0);
    return b.size();
}

// Offsets from the start of one instance, not of the image. release and args stay 0 when the
// handler has no such block; a real block cannot start there, since the first 0x18 bytes come
// before all of them.
struct Layout {
    uint32_t release = 0, args = 0, state = 0, backref = 0, size = 0;
    std::vector<uint32_t> params, signals;
};

// The blocks follow one another in a fixed order. With release, one parameter, two arguments, a
// signal of one value and 0x10 state bytes, release is at 0x18, the parameter at 0x2C, args at
// 0x48, the signal at 0x64, state at 0x84 and backref at 0x94, for a size of 0xA4. Changing the
// order or a block size here moves the operands and the template together.
Layout layoutOf(const AudioModuleWriter::Handler& h) {
    Layout l;
    uint32_t at = 0x18;
    if (h.watchRelease) {
        l.release = at;
        at += 0x14;
    }
    for (size_t i = 0; i < h.parameters.size(); ++i, at += 28)
        l.params.push_back(at);
    if (h.takeArguments) {
        l.args = at;
        at += 0x14 + 4u * h.argumentCount;
    }
    for (const auto& s : h.signals) {
        l.signals.push_back(at);
        at += 0x1C + 4u * s.second;
    }
    l.state = at;
    l.backref = at + h.stateBytes;
    l.size = l.backref + 16;
    return l;
}

// Resolves an instance offset operand.
bool operand(const std::string& text, const Layout& l, uint32_t* out) {
    // Splits at the first '+', so "param0+4" means four bytes into parameter 0. Malformed numbers
    // throw out of here, and assemble turns the exception into its "bad number" message.
    std::string base = text;
    int64_t plus = 0;
    const size_t p = text.find('+');
    if (p != std::string::npos) {
        base = text.substr(0, p);
        plus = std::stoll(text.substr(p + 1), nullptr, 0);
    }
    // Matches a name followed by an index, such as "signal1". A bare name or an index past the
    // handler's own list fails, so a program can't refer to a parameter or signal that was not
    // declared.
    auto indexed = [&](const char* name, const std::vector<uint32_t>& v, uint32_t* r) {
        const size_t n = std::string(name).size();
        if (base.compare(0, n, name) != 0 || base.size() == n) return false;
        const size_t i = std::stoul(base.substr(n));
        if (i >= v.size()) return false;
        *r = v[i];
        return true;
    };
    // A plain number counts from the start of the state, not of the instance: with the state at
    // 0x84, "8" gives 0x8C. Base 0 parsing accepts 0x for hex and reads a leading 0 as octal.
    uint32_t r = 0;
    if (base == "release")
        r = l.release;
    else if (base == "args")
        r = l.args;
    else if (base == "backref")
        r = l.backref;
    else if (indexed("param", l.params, &r) || indexed("signal", l.signals, &r))
        ;
    else if (!base.empty() && (std::isdigit(uint8_t(base[0])) || base[0] == '-'))
        r = l.state + uint32_t(std::stoll(base, nullptr, 0));
    else
        return false;
    *out = uint32_t(int64_t(r) + plus);
    return true;
}

// Assembles a program: its bytes, and the offsets (within them) of CALL slot operands.
bool assemble(const std::string& text, const Layout& l, Bytes* code, std::vector<uint32_t>* calls,
              std::string* error) {
    // A label's value is a byte offset from the start of the code. Defining a name again replaces
    // the earlier value, and since jumps are resolved last, the final definition serves every jump
    // to that name.
    std::map<std::string, uint32_t> labels;
    // Positions of jump operands still to be filled in, with the label each one wants. This is
    // what lets a jump name a label further down.
    std::vector<std::pair<uint32_t, std::string>> fixups;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string op, a, b;
        // Only the words an instruction needs are read and the rest of the line is ignored. A
        // label therefore needs a line of its own, as an instruction after it would be dropped.
        if (!(words >> op) || op[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            if (error) *error = "program line " + std::to_string(number) + ": " + why;
            return false;
        };
        try {
            if (op.back() == ':') {
                labels[op.substr(0, op.size() - 1)] = uint32_t(code->size());
            } else if (op == "end") {
                code->push_back(0);
            } else if (op == "call") {
                uint32_t node;
                if (!(words >> a >> b) || !operand(b, l, &node)) return fail("call SLOT NODE");
                code->push_back(1);
                // Recorded after the opcode byte is pushed, so it points at the slot operand
                // itself. image() later turns it into an image offset.
                calls->push_back(uint32_t(code->size()));
                append32(*code, uint32_t(std::stoul(a, nullptr, 0)));
                append32(*code, node);
            } else if (op == "load" || op == "store") {
                uint32_t at;
                if (!(words >> a) || !operand(a, l, &at)) return fail(op + " needs an offset");
                code->push_back(op == "load" ? 2 : 3);
                append32(*code, at);
            } else if (op == "const") {
                if (!(words >> a)) return fail("const needs a value");
                code->push_back(4);
                append32(*code, uint32_t(std::stoll(a, nullptr, 0)));
            } else if (op == "jz" || op == "jmp") {
                if (!(words >> a)) return fail(op + " needs a label");
                code->push_back(op == "jz" ? 5 : 6);
                fixups.push_back({uint32_t(code->size()), a});
                append32(*code, 0);
            } else {
                return fail("unknown instruction '" + op + "'");
            }
        } catch (const std::exception&) {
            return fail("bad number");
        }
    }
    // Runs once all labels are known. In "jz skip", "const 1", "skip:" each instruction takes five
    // bytes, so the operand at offset 1 receives 10.
    for (const auto& f : fixups) {
        auto it = labels.find(f.second);
        if (it == labels.end()) {
            if (error) *error = "program: unknown label '" + f.second + "'";
            return false;
        }
        put32(*code, f.first, it->second);
    }
    return true;
}

} // namespace

// Uses the same layout as image(), so a caller can convert a state offset into an instance offset
// by adding this.
uint32_t AudioModuleWriter::stateStart(const Handler& h) {
    return layoutOf(h).state;
}

// The returned index is what a word's choices field holds to refer to this list.
int AudioModuleWriter::addChoices(std::vector<Choice> choices) {
    choices_.push_back(std::move(choices));
    return int(choices_.size() - 1);
}

// Appends each part in turn and patches its offset into the header or the handler's entry once it
// is known. *out is assigned only on success, so a failed call leaves it as it was.
bool AudioModuleWriter::image(std::vector<uint8_t>* out, std::string* error) const {
    // The header is reserved zero-filled first, since most of its fields are offsets of parts not
    // yet placed. Fields not set below stay 0.
    Bytes img(0x58, 0);
    put16(img, 0x0A, uint32_t(handlers_.size()));
    put32(img, 0x40, 0xFFFFFFFF);
    put32(img, 0x44, 0xFFFFFFFF);
    // Choice lists.
    std::vector<uint32_t> choiceAt;
    for (const auto& list : choices_) {
        // Each list is a count followed by 12-byte records. Lists go in before the handlers
        // because the templates store their offsets.
        choiceAt.push_back(uint32_t(align4(img)));
        append32(img, uint32_t(list.size()));
        for (const Choice& c : list) {
            img.push_back(c.kind);
            img.push_back(c.priority);
            img.push_back(0);
            img.push_back(0);
            append32(img, c.first);
            append32(img, c.second);
        }
    }
    // A named handle: the image offset of its eight bytes, the name to bind and the kind, which is
    // 0 for a parameter, 1 for an event and 2 for a signal.
    struct Binding {
        uint32_t handle;
        std::string name;
        uint8_t kind;
    };
    std::vector<Binding> bindings;
    std::vector<uint32_t> imports, relocations;
    // Handler table.
    const uint32_t table = uint32_t(align4(img));
    put32(img, 0x1C, table);
    std::vector<uint32_t> entryAt;
    // All entries are reserved before any program or template is appended, which keeps the table
    // contiguous. Entries vary in size with their players and posts, so their starts are
    // remembered in entryAt rather than computed from an index.
    for (const Handler& h : handlers_) {
        entryAt.push_back(uint32_t(img.size()));
        img.resize(img.size() + 0x3C + 4 * (h.players.size() + h.posts.size()), 0);
    }
    for (size_t i = 0; i < handlers_.size(); ++i) {
        const Handler& h = handlers_[i];
        const Layout l = layoutOf(h);
        const uint32_t e = entryAt[i];
        Bytes code;
        std::vector<uint32_t> calls;
        if (!assemble(h.program, l, &code, &calls, error)) return false;
        if (code.empty() || code.back() != 0) code.push_back(0);
        const uint32_t program = uint32_t(align4(img));
        append32(img, uint32_t(code.size()));
        // The 4 skips the length word stored ahead of the code, making this the image offset of
        // the slot operand.
        for (uint32_t c : calls)
            imports.push_back(program + 4 + c);
        img.insert(img.end(), code.begin(), code.end());
        const uint32_t tmpl = uint32_t(align4(img));
        img.resize(img.size() + l.size, 0);
        // Words are applied in order, so a later one overwrites an earlier one at the same place.
        // The handle and player marks written further down override both.
        for (const Word& w : h.words) {
            // The second test catches wraparound: at 0xFFFFFFFE with width 4 the sum is 2, which
            // would pass the first test alone.
            if (w.at + uint32_t(w.width) > h.stateBytes || w.at + uint32_t(w.width) < w.at) {
                if (error) *error = "handler " + h.event + ": a word lies past its state";
                return false;
            }
            const uint32_t at = tmpl + l.state + w.at;
            uint32_t v = uint32_t(w.value);
            // A word that refers to a choice list holds the list's image offset instead of its
            // value, and its own position goes into the relocation table.
            if (w.choices >= 0) {
                v = choiceAt.at(size_t(w.choices));
                relocations.push_back(at);
            }
            for (int k = 0; k < w.width; ++k)
                img[at + k] = uint8_t(v >> (8 * k));
        }
        for (size_t k = 0; k < h.parameters.size(); ++k) {
            // The second word of each handle starts as stale, here and for signals, binds and the
            // event handle. The binding recorded beside it names what the handle stands for.
            put32(img, tmpl + l.params[k] + 4, uint32_t(AEMS_ERR_STALE));
            bindings.push_back({tmpl + l.params[k], h.parameters[k], 0});
        }
        if (h.takeArguments) img[tmpl + l.args + 0x10] = h.argumentCount;
        for (size_t k = 0; k < h.signals.size(); ++k) {
            put32(img, tmpl + l.signals[k] + 4, uint32_t(AEMS_ERR_STALE));
            img[tmpl + l.signals[k] + 0x18] = h.signals[k].second;
            bindings.push_back({tmpl + l.signals[k], h.signals[k].first, 2});
        }
        for (const auto& b : h.binds) {
            if (b.at + 8 > h.stateBytes || b.at + 8 < b.at) {
                if (error) *error = "handler " + h.event + ": a handle lies past its state";
                return false;
            }
            put32(img, tmpl + l.state + b.at + 4, uint32_t(AEMS_ERR_STALE));
            bindings.push_back({tmpl + l.state + b.at, b.name, b.kind});
        }
        if (h.endFlag) put32(img, tmpl + l.backref + 0x0C, 1);
        for (uint32_t p : h.players)
            img[tmpl + l.state + p + 0x10] = 0xFF; // no kind active
        // The event's handle sits inside the table entry at e + 4, so its stale word is at e + 8,
        // the same shape as the handles in the template.
        put32(img, e + 0x08, uint32_t(AEMS_ERR_STALE));
        bindings.push_back({e + 4, h.event, 1});
        put16(img, e + 0x1E, h.maxLive);
        put16(img, e + 0x20, uint32_t(h.parameters.size()));
        put16(img, e + 0x22, uint32_t(h.signals.size()));
        img[e + 0x24] = uint8_t(h.players.size());
        img[e + 0x25] = h.watchRelease ? 1 : 0;
        img[e + 0x26] = h.takeArguments ? 1 : 0;
        img[e + 0x27] = uint8_t(h.posts.size());
        // The program and template offsets count from the start of the image, while the backref
        // and the player and post offsets below count from the start of the instance.
        put32(img, e + 0x28, program);
        put32(img, e + 0x2C, tmpl);
        put32(img, e + 0x30, l.size);
        put32(img, e + 0x34, l.backref);
        // Player offsets come first, then posts, with no gap; the counts at 0x24 and 0x27 tell
        // them apart. The space was reserved with the entry, so both lists must keep the lengths
        // used there.
        uint32_t at = e + 0x3C;
        for (uint32_t p : h.players)
            put32(img, (at += 4) - 4, l.state + p);
        for (uint32_t p : h.posts)
            put32(img, (at += 4) - 4, l.state + p);
    }
    // Tables and name records.
    put32(img, 0x30, uint32_t(align4(img)));
    append32(img, uint32_t(imports.size()));
    for (uint32_t v : imports)
        append32(img, v);
    put32(img, 0x34, uint32_t(img.size()));
    append32(img, uint32_t(relocations.size()));
    for (uint32_t v : relocations)
        append32(img, v);
    const uint32_t bindingAt = uint32_t(img.size());
    put32(img, 0x38, bindingAt);
    append32(img, uint32_t(bindings.size()));
    // The fixed 12-byte records are reserved together and the variable-length name records follow
    // them. Each name record is the module id, a 16-bit hash of the name and the name with its
    // terminating zero, and is not aligned.
    img.resize(img.size() + 12 * bindings.size(), 0);
    for (size_t k = 0; k < bindings.size(); ++k) {
        const uint32_t rec = uint32_t(img.size());
        img.push_back(uint8_t(moduleId_));
        img.push_back(uint8_t(moduleId_ >> 8));
        const uint16_t hash = AEMS_hashName(bindings[k].name.c_str());
        img.push_back(uint8_t(hash));
        img.push_back(uint8_t(hash >> 8));
        img.insert(img.end(), bindings[k].name.begin(), bindings[k].name.end());
        img.push_back(0);
        const size_t e = bindingAt + 4 + 12 * k;
        put32(img, e, bindings[k].handle);
        put32(img, e + 4, rec);
        img[e + 8] = bindings[k].kind;
    }
    // Records the padded size of everything before the banks. It has to be taken here, before a
    // bank is appended.
    put32(img, 0x18, uint32_t(align4(img)));
    for (int b = 0; b < 2; ++b) {
        // An empty bank leaves its offset and size in the header at 0.
        if (banks_[b].empty()) continue;
        put32(img, 0x20 + 8 * b, uint32_t(align4(img)));
        put32(img, 0x24 + 8 * b, uint32_t(banks_[b].size()));
        img.insert(img.end(), banks_[b].begin(), banks_[b].end());
    }
    *out = std::move(img);
    return true;
}

// Reads one directive per line, with '#' starting a comment line. Parsing stops at the first
// error, reported with its line number; errors from the assembler count lines from the start of
// the handler's program text instead.
bool buildAudioModule(const std::string& text, const std::vector<uint8_t> banks[2],
                      std::vector<uint8_t>* image, std::string* error) {
    AudioModuleWriter w;
    std::map<std::string, int> lists;
    std::vector<std::vector<AudioModuleWriter::Choice>> choices;
    std::vector<AudioModuleWriter::Handler> handlers;
    int list = -1;
    bool inProgram = false;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    auto num = [](const std::string& t) { return std::stoll(t, nullptr, 0); };
    try {
        while (std::getline(in, line)) {
            ++number;
            std::istringstream words(line);
            std::string word;
            if (inProgram) {
                // Program lines are kept as they stand, blank ones included, so the assembler's
                // line numbers match the text. handlers.back() exists here because "program" is
                // accepted only after a handler.
                if ((words >> word) && word == "endprogram")
                    inProgram = false;
                else
                    handlers.back().program += line + "\n";
                continue;
            }
            if (!(words >> word) || word[0] == '#') continue;
            std::vector<std::string> rest;
            for (std::string t; words >> t;)
                rest.push_back(t);
            // Finds the first word of the form key=value and returns the part after the '='.
            // Options may stand anywhere among the line's words.
            auto option = [&](const std::string& key, std::string* value) {
                for (const std::string& t : rest)
                    if (t.rfind(key + "=", 0) == 0) {
                        *value = t.substr(key.size() + 1);
                        return true;
                    }
                return false;
            };
            std::string v;
            if (word == "module") {
                if (rest.empty()) return fail("module needs an id");
                w.setModuleId(uint16_t(std::stoul(rest[0], nullptr, 16)));
            } else if (word == "choices") {
                if (rest.empty()) return fail("choices needs a name");
                // Reusing a name points later players at the new list, while players already read
                // keep the index they looked up.
                lists[rest[0]] = list = int(choices.size());
                choices.emplace_back();
            } else if (word == "sound" || word == "stream" || word == "loop") {
                if (list < 0 || rest.empty() || (word == "loop" && rest.size() < 2))
                    return fail(word + " needs a choice list and its offsets");
                AudioModuleWriter::Choice c{uint8_t(word == "sound"    ? 0
                                                    : word == "stream" ? 1
                                                                       : 2),
                                            0, uint32_t(num(rest[0])),
                                            word == "loop" ? uint32_t(num(rest[1])) : 0};
                if (option("priority", &v)) c.priority = uint8_t(num(v));
                choices[size_t(list)].push_back(c);
            } else if (word == "handler") {
                if (rest.empty()) return fail("handler needs an event");
                // Closes the current choice list, so a sound after this line needs a new "choices"
                // line first.
                list = -1;
                AudioModuleWriter::Handler h;
                h.event = rest[0];
                if (option("max", &v)) h.maxLive = uint16_t(num(v));
                if (option("args", &v)) {
                    h.takeArguments = true;
                    h.argumentCount = uint8_t(num(v));
                }
                if (option("state", &v)) h.stateBytes = uint32_t(num(v));
                for (const std::string& t : rest)
                    h.watchRelease |= t == "release";
                handlers.push_back(h);
            } else if (handlers.empty()) {
                return fail("'" + word + "' outside a handler");
            } else if (word == "parameter" && !rest.empty()) {
                handlers.back().parameters.push_back(rest[0]);
            } else if (word == "signal" && rest.size() >= 2) {
                handlers.back().signals.push_back({rest[0], uint8_t(num(rest[1]))});
            } else if (word == "post" && !rest.empty()) {
                handlers.back().posts.push_back(uint32_t(num(rest[0])));
            } else if (word == "end-flag") {
                handlers.back().endFlag = true;
            } else if (word == "player" && rest.size() >= 2) {
                auto it = lists.find(rest[1]);
                if (it == lists.end()) return fail("unknown choice list '" + rest[1] + "'");
                AudioModuleWriter::Handler& h = handlers.back();
                const uint32_t at = uint32_t(num(rest[0]));
                h.players.push_back(at);
                // A player expands into plain words: the reference to its choice list at 0x04, a 1
                // at 0x18 and the item count at 0x0E. image() checks them against the state size
                // like any other word.
                h.words.push_back({at + 0x04, 0, 4, it->second});
                h.words.push_back({at + 0x18, 1});
                int items = 0;
                for (const std::string& t : rest)
                    if (t.rfind("item=", 0) == 0) {
                        const size_t colon = t.find(':');
                        if (colon == std::string::npos) return fail("item=INDEX:VALUE");
                        // Items are 12 bytes apart, with the index in the first byte and the value
                        // at 8. For a player at 0x10, "item=0:5 item=2:7" puts the items at 0x2C
                        // and 0x38 and the values at 0x34 and 0x40, so the state needs at least
                        // 0x44 bytes.
                        const uint32_t item = at + 0x1C + 12 * uint32_t(items++);
                        h.words.push_back({item, int32_t(num(t.substr(5, colon - 5))), 1});
                        h.words.push_back({item + 8, int32_t(num(t.substr(colon + 1)))});
                    }
                h.words.push_back({at + 0x0E, items, 1});
            } else if (word == "word" && rest.size() >= 2) {
                int width = 4;
                if (option("width", &v)) width = int(num(v));
                if (width != 1 && width != 2 && width != 4) return fail("width is 1, 2 or 4");
                handlers.back().words.push_back(
                    {uint32_t(num(rest[0])), int32_t(num(rest[1])), width});
            } else if (word == "bind" && rest.size() >= 3) {
                const uint8_t kind = rest[1] == "parameter" ? 0 : rest[1] == "event" ? 1 : 2;
                if (kind == 2 && rest[1] != "signal")
                    return fail("bind AT parameter|event|signal NAME");
                handlers.back().binds.push_back({uint32_t(num(rest[0])), kind, rest[2]});
            } else if (word == "program") {
                inProgram = true;
            } else {
                return fail("unknown or incomplete '" + word + "'");
            }
        }
    } catch (const std::exception&) {
        return fail("bad number");
    }
    if (inProgram) return fail("program without endprogram");
    // Lists are added in the order they were read, so the indices the player words already hold
    // match those the writer assigns.
    for (auto& c : choices)
        w.addChoices(c);
    for (auto& h : handlers)
        w.addHandler(h);
    // banks may be null, which gives a module without banks.
    for (int b = 0; b < 2; ++b)
        if (banks && !banks[b].empty()) w.setBank(b, banks[b]);
    return w.image(image, error);
}

} // namespace Tools
