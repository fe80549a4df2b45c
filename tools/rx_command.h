// rqvel-modem rx: the offline demodulator (a WAV file in, the messages it holds out).
#pragma once

namespace rqvel {

// argv[0] is "rx". Exit status: 0 a message was decoded, 1 none was, 2 bad usage or input,
// 3 the output could not be written.
int runRxCommand(int argc, char** argv);

}  // namespace rqvel
