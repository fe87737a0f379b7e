#include "platform/instance_command.h"

#include "core/json.h"

namespace tarnwick {

std::string encodeInstanceCommand(const InstanceCommand& command) {
    OrderedJson out;
    out["command"] = command.command;
    if (!command.args.empty()) out["args"] = command.args;
    return out.dump() + "\n";
}

Result<InstanceCommand> decodeInstanceCommand(std::string_view line) {
    auto parsed = parseJson(line);
    if (!parsed) return parsed.error();
    InstanceCommand command;
    JsonFields fields(*parsed);
    fields.read("command", command.command).read("args", command.args);
    if (auto status = fields.status(); !status) return status.error();
    if (command.command.empty()) return makeError("missing \"command\"");
    return command;
}

}  // namespace tarnwick
