#pragma once
// The command bodies of the separation job host: read arguments in, Dsp calls, replies out.

#include "commands/command_args.h"
#include "commands/command_reply.h"
#include "dsp/job_host.h"

namespace velkor::dsp {

CommandReply begin_command(Dsp& dsp, const CommandArgs& args);
CommandReply upload_command(Dsp& dsp, CommandArgs& args);
// Blocks for the whole separation; runs as a task on a pool thread.
CommandReply run_command(Dsp& dsp, const CommandArgs& args);
CommandReply read_command(Dsp& dsp, const CommandArgs& args);
CommandReply cancel_command(Dsp& dsp, const CommandArgs& args);

}  // namespace velkor::dsp
