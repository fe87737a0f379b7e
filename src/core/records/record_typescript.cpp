#include "core/records/record_typescript.h"

namespace tarnwick {

void RecordDescriber::member(Key key, std::string_view type, Omit omit) {
    // Keys that are no identifiers ("_comment" is one) are quoted only when they must be.
    bool identifier = !key.name.empty();
    for (char c : key.name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) identifier = false;
    }
    std::string name = identifier ? std::string(key.name) : "'" + std::string(key.name) + "'";
    body_ += "  " + name + (omit == Omit::WhenEmpty ? "?: " : ": ") + std::string(type) + ";\n";
}

std::string TypeScriptRecords::text() const {
    std::string out;
    for (const auto& interface : interfaces_) {
        if (!out.empty()) out += "\n";
        out += interface;
    }
    return out;
}

}  // namespace tarnwick
