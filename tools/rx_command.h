// rqvel-modem rx: the offline demodulator (a recording in, the messages it holds out).
#pragma once

namespace rqvel {

// argv[0] is "rx". Exit status as in cli::ExitStatus: 0 messages decoded and complete, 1 none,
// 2 bad usage or input, 3 the output could not be written, 4 a message was cut short.
int runRxCommand(int argc, char** argv);

}  // namespace rqvel
