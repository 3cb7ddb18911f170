#include "ui/runtime/vex_target_path.h"

#include "ui/runtime/vex_player.h"

#include <cstring>

bool VexTargetPath::Parse(VexValue* start, VexValue* scope, const char* path, VexValue** object,
                          QVStringC& variable) {
    variable.Clear();
    *object = nullptr;
    if (!path) return false;
    const bool rooted = path[0] == '/';
    VexValue* current = start;
    const char* p = path;
    if (rooted) {
        VexPlayer* player = VexPlayer::Get();
        current = player ? player->Level(0) : nullptr;
        ++p;
    }
    // Segments are gathered whole, whatever their length.
    QVStringC segment;
    bool resolvedAny = false;
    VexValue* segmentScope = scope;
    // The scope object is the target of the first segment only.
    auto resolve = [&](VexValue* from) -> VexValue* {
        return VexObject::ResolveName(from, segment, segmentScope ? segmentScope : from);
    };
    const char* segmentStart = p;
    for (;; ++p) {
        const char c = *p;
        const bool dotEnd = c == '.' && p[1] != '.' && (p == segmentStart || p[-1] != '.');
        if (c == '/' || dotEnd || c == 0 || c == ':') {
            segment = QVStringC(segmentStart, static_cast<int>(p - segmentStart));
            if (c == 0) {
                variable = segment;
                *object = (scope && !resolvedAny) ? scope : current;
                return rooted;
            }
            if (c == ':') {
                // An empty segment before the ":" names the object reached so far ("/:x").
                VexValue* found = segment.Size() > 0 && current ? resolve(current) : current;
                if (found) {
                    *object = found;
                    variable = QVStringC(p + 1);
                    return rooted;
                }
                // Not found: go on after the ":" with a new segment, without the scope object.
                segmentScope = nullptr;
                segmentStart = p + 1;
                continue;
            }
            if (segment.Size() > 0) {
                VexValue* found = current ? resolve(current) : nullptr;
                if (!found) {
                    *object = nullptr;
                    return rooted;
                }
                current = found;
                resolvedAny = true;
                segmentScope = nullptr;
            }
            segmentStart = p + 1;
        }
    }
}

void VexTargetPath::Build(VexCIH* instance, QVStringC& path, bool dotted) {
    if (!instance) return;
    // Iterative over the ancestors so that deep trees cannot exhaust the stack.
    VexCIH* chain[256];
    int depth = 0;
    for (VexCIH* i = instance; i && depth < 256; i = i->Parent())
        chain[depth++] = i;
    VexCIH* root = chain[depth - 1];
    if (root->Parent()) {
        // Deeper than the chain buffer: an unreachable depth for menus; write what is held.
        path.Append("...");
    } else if (dotted || root->Number() != 0) {
        QVStringC level;
        level.Format("_level%d", root->Number());
        path.Append(level);
    }
    for (int d = depth - 2; d >= 0; --d) {
        VexCIH* node = chain[d];
        if (node->Name().Size() == 0) {
            QVStringC name;
            name.Format("instance%ld", static_cast<long>(node->Number()));
            node->SetName(name);
            if (VexCIH* parent = node->Parent())
                if (VexHash* hash = parent->GetMemberHash()) hash->Set(name, node);
        }
        path.Append(dotted ? "." : "/");
        path.Append(node->Name());
    }
}

void VexTargetPath::Slash(VexCIH* instance, QVStringC& path) {
    path.Clear();
    Build(instance, path, false);
    if (path.Size() == 0) path = QVStringC("/");
}

void VexTargetPath::Dotted(VexCIH* instance, QVStringC& path) {
    path.Clear();
    Build(instance, path, true);
}
