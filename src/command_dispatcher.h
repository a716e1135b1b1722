#pragma once
// Routes the page's named commands to their native bodies.
//
// Every call gets exactly one reply, on the main thread: inline commands answer before
// `dispatch` returns; task commands answer later through TaskRuntime::post_to_main.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "command_reply.h"
#include "command_runtime.h"

namespace velkor {

// A JSON object of arguments (an empty object when the page passed nothing), or a raw body.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;
using ReplyFn = std::function<void(CommandReply)>;

class CommandDispatcher {
 public:
  CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels, SystemShell& shell);

  void dispatch(std::string_view name, CommandPayload payload, ReplyFn reply);

 private:
  AppState& state_;
  TaskRuntime& runtime_;
  ChannelSink channels_;
  SystemShell& shell_;
};

}  // namespace velkor
