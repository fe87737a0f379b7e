/*
 * Turns an InstanceCommand into one JSON line and back, refusing a line that is not an object.
 */
#include "platform/instance_command.h"

namespace tarnwick {

std::string encodeInstanceCommand(const InstanceCommand& command) {
    return encodeRecord(command).dump() + "\n";
}

Result<InstanceCommand> decodeInstanceCommand(std::string_view line) {
    auto parsed = parseJson(line);
    if (!parsed) return parsed.error();
    if (!parsed->is_object()) return errorf("expected a JSON object, got {}", parsed->type_name());
    auto command = decodeRecord<InstanceCommand>(*parsed);
    if (!command) return command.error();
    // An empty command string is refused here, whatever decodeRecord accepted.
    if (command->command.empty()) return makeError("missing \"command\"");
    return command;
}

}  // namespace tarnwick
