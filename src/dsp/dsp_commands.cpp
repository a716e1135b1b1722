/*
 * Adapts the command bridge to Dsp: each body reads its arguments by the keys the command table
 * lists, calls one Dsp method and turns the Result into a reply.
 */
#include "dsp/dsp_commands.h"

#include <exception>
#include <string>
#include <utility>

namespace velkor::dsp {

CommandReply begin_command(Dsp& dsp, const CommandArgs& args) {
  return reply_of(dsp.begin(args.u32("id"), args.u32("rate"), args.u64("frames"), args.f32("minHz")));
}

CommandReply upload_command(Dsp& dsp, CommandArgs& args) {
  const std::vector<std::uint8_t>* body = args.raw_body();
  // A missing binary body fails before Dsp is locked.
  if (!body) return CommandReply::failure(std::string(expected_binary_pcm));
  return reply_of(dsp.upload(*body));
}

CommandReply run_command(Dsp& dsp, const CommandArgs& args) {
  const Channel& channel = args.channel("progress");
  // A page that stopped listening must not stop the run: a failed send is dropped.
  const ProgressFn progress = [&channel](std::uint8_t percent) {
    try {
      channel.send(percent);
    } catch (...) {
    }
  };
  return reply_of(dsp.run(args.u32("id"), progress));
}

CommandReply read_command(Dsp& dsp, const CommandArgs& args) {
  auto block = dsp.read(args.u32("id"), args.u64("offset"), args.u64("frames"));
  if (!block) return CommandReply::failure(block.error());
  // A successful read goes out as raw bytes, not JSON.
  return CommandReply::raw(std::move(block).value());
}

CommandReply cancel_command(Dsp& dsp, const CommandArgs& args) { return reply_of(dsp.cancel(args.u32("id"))); }

}  // namespace velkor::dsp
