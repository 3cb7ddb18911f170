// Reading a structured native's reply in the tests: the value of one property.
#pragma once
#include <string>

namespace frontend_test {

// The value of "&name=" in a reply (escapes kept), or "?" when the reply lacks it.
inline std::string replyValue(const std::string& reply, const std::string& name) {
    const std::string key = "&" + name + "=";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return "?";
    const size_t from = at + key.size();
    return reply.substr(from, reply.find('&', from) - from);
}

} // namespace frontend_test
