/*
 * Answers every call, whatever its name or payload, with the failure "Command NAME not found"
 * before dispatch returns; the constructor only keeps the state, runtime, sink and shell.
 */
#include "command_dispatcher.h"

#include <utility>

namespace velkor {

CommandDispatcher::CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels,
                                     SystemShell& shell)
    : state_(state), runtime_(runtime), channels_(std::move(channels)), shell_(shell) {}

void CommandDispatcher::dispatch(std::string_view name, CommandPayload, ReplyFn reply) {
  reply(CommandReply::failure("Command " + std::string(name) + " not found"));
}

}  // namespace velkor
